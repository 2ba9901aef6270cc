// The process's exit statuses, which the launchers return, and the reason
// of a failed start that they report:
//   0   a normal close (Ctrl+C, SIGTERM, the window's close, the console's quit)
//   1   the engine could not be started (the launcher's EXIT_FAILURE)
//   3   a damaged item definition (game::kDamagedDefinitionExitStatus)
//   4   a server port could not be opened: the game port (UDP) or the
//       administration port (TCP) is taken, not permitted, or its address is
//       not one of this machine's
//   5   a network setting is no port or no address ("port", "ip", "WWWPort",
//       "WWWBindAddress")
//   70  a crash (dbg::kCrashExitStatus)
// With 4 and 5 the server did not start: the launcher writes so into the
// heartbeat and the status file. Main thread only.
#pragma once

constexpr int kExitPortNotOpened = 4;
constexpr int kExitBadNetworkSetting = 5;
constexpr int kExitReasonChars = 255;

constexpr bool IsStartFailureStatus(int status)
{
	return status == kExitPortNotOpened || status == kExitBadNetworkSetting;
}

// Closes the engine in order with a start failure's status (CApp::
// QuitWithStatus) and keeps its reason, one line of at most
// kExitReasonChars characters; the first reason given is kept.
void QuitWithStartFailure(int status, const char* reason);
// The reason kept ("" when none).
const char* GetStartFailureReason();
