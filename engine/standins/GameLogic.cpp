/*
 * Journals the camera calls and otherwise does nothing. SetCampos keeps its last position in a
 * file-level array, which GetLastCampos copies out. SetCamera and EventHandler only journal, and
 * they log their first call alone.
 */
#include "engine/standins/GameLogic.h"

#include "engine/standins/Journal.h"

#include <new>

using engine::standins::NoteWith;

namespace {
double g_LastCampos[3] = {};
}  // namespace

void CCameraSetup::SetCampos(double x, double y, double z)
{
	NoteWith("CCameraSetup::SetCampos", "(%g, %g, %g)", x, y, z);
	g_LastCampos[0] = x;
	g_LastCampos[1] = y;
	g_LastCampos[2] = z;
}

bool CCameraSetup::SetCamera()
{
	// Each method has its own flag, so the first call of each is logged separately.
	static bool logged = false;
	engine::standins::NoteRepeated("CCameraSetup::SetCamera", logged);
	return false;
}

void CCameraSetup::EventHandler(int, unsigned long, gdb::T_CAMERA*)
{
	static bool logged = false;
	engine::standins::NoteRepeated("CCameraSetup::EventHandler", logged);
}

void engine::standins::GetLastCampos(double out[3])
{
	for (int i = 0; i < 3; ++i)
		out[i] = g_LastCampos[i];
}
