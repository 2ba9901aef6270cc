#include "OdeExtension/MCOde.h"

#include "OdeExtension/MCReport.h"

#include <ode/error.h>
#include <ode/odeinit.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

bool s_bOpen = false;

// ODE calls these and, for errors and debug checks, ends the process after
// they return: the text must be out first.
void LogODEMessage(const char* kind, int number, const char* format, va_list args)
{
	char text[kMCFormatChars + 1] = "";
	if (format)
		vsnprintf(text, sizeof text, format, args);
	MCReport("ODE", number, "%s: %s", kind, text);
}

void OnODEError(int number, const char* format, va_list args)
{
	LogODEMessage("ODE error", number, format, args);
}

void OnODEDebug(int number, const char* format, va_list args)
{
	LogODEMessage("ODE internal error", number, format, args);
}

void OnODEMessage(int number, const char* format, va_list args)
{
	LogODEMessage("ODE message", number, format, args);
}

}  // namespace

void MCOpenODE()
{
	if (s_bOpen)
		return;
	dSetErrorHandler(&OnODEError);
	dSetDebugHandler(&OnODEDebug);
	dSetMessageHandler(&OnODEMessage);
	if (!dCheckConfiguration("ODE_double_precision")) {
		// The library on this machine was not built for the structures
		// MotionCore hands it: anything further would corrupt memory.
		MC_REPORT("MotionCore: the Open Dynamics Engine is not the double-precision build (%s)", dGetConfiguration());
		abort();
	}
	dInitODE2(0);
	if (!dAllocateODEDataForThread(dAllocateMaskAll))
		MC_REPORT("MotionCore: ODE could not set up this thread; trimesh collisions will fail");
	s_bOpen = true;
}

void MCCloseODE()
{
	if (!s_bOpen)
		return;
	s_bOpen = false;
	dCloseODE();
}

bool MCIsODEOpen()
{
	return s_bOpen;
}
