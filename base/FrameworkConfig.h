// The engine's one configuration record, reached through base::pFrameworkConfig.
// Built-in defaults are set by the constructor; the INI chain and the command
// line are loaded once at start-up.
#pragma once

#include <cstdint>

namespace base {

constexpr int kMainScriptChars = 64;

class CFrameworkConfig
{
public:
	CFrameworkConfig();
	virtual ~CFrameworkConfig();

	// Logging (read by base::CLogging).
	uint32_t LogFilter = 8;
	int  AddLogInfosToCrashLog = 1;
	int  lognofile = 0;
	int  lognoconsole = 0;
	int  maxlogs = 10;
	char szMainScript[kMainScriptChars] = {};
	bool bSafeMode = false;

	// Asserts (read by CApp::ShowAssert).
	int bShowBCheck = 0;
	int quitUsingStrC = 0;
};

extern CFrameworkConfig* pFrameworkConfig;

}  // namespace base
