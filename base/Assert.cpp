/*
 * Formats an assertion text into one static buffer and stamps it with the local time and both game
 * clocks. It then stores it in the ring of recent check lines, logs it, and may pass it to the
 * installed box. BrellAssert and VBrellAssert both end in ShowAssert; SetAssertBox chooses the box
 * it calls.
 */
#include "base/Assert.h"

#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "platform/os/Os.h"

namespace base {

namespace {

char g_AssertBuffer[kAssertChars + 1];
void (*g_pAssertBox)(const char* text) = nullptr;

}  // namespace

void BrellAssert(int failed, const char* format, ...)
{
	if (!failed)
		return;
	va_list args;
	va_start(args, format);
	VBrellAssert(format, args);
	va_end(args);
}

void VBrellAssert(const char* format, va_list args)
{
	os::VsnPrintf(g_AssertBuffer, kAssertChars, format ? format : "", args);
	// The terminator at the last byte is set whatever the formatter wrote, so a cut text still
	// ends.
	g_AssertBuffer[kAssertChars] = 0;
	ShowAssert(g_AssertBuffer);
}

void ShowAssert(const char* text)
{
	if (!text)
		text = "";
	os::SLocalTime t{};
	os::GetLocalTime(t);
	char stamp[kAssertStampChars + 1];
	os::SnPrintf(stamp, kAssertStampChars, "%02d.%02d.%04d %02d:%02d:%02d.%03d (gt %d, gtl %d)", t.Day, t.Month,
	             t.Year, t.Hour, t.Minute, t.Second, t.Millisecond, static_cast<int>(blGlobal.GameTime),
	             static_cast<int>(blGlobal.GameTimeLogic));
	stamp[kAssertStampChars] = 0;

	// The mask wraps the running count onto the ring, assuming kRecentLines is a power of two;
	// with 16 slots, check 17 overwrites slot 0.
	CString& slot = osGlobal.CheckLines[osGlobal.CheckCount & (kRecentLines - 1)];
	slot = stamp;
	slot += ": ";
	slot += text;
	slot += "\n";
	++osGlobal.CheckCount;

	logging.Log(LOG_CHECK, "%s", text);

	const CFrameworkConfig* config = pFrameworkConfig;
	// With no configuration loaded, the box is still shown when bCheckMsgBox is set and a box is
	// installed.
	if ((!config || config->bShowBCheck) && blGlobal.bCheckMsgBox && g_pAssertBox)
		g_pAssertBox(text);
}

void SetAssertBox(void (*show)(const char* text))
{
	g_pAssertBox = show;
}

}  // namespace base
