// The engine's entry points for the launchers: the start-up, the per-frame
// function and the close procedure.
//
// Order of use: CApp::Init, ShutDownGame (the start-up, despite its name),
// ActivateSingleplayer, CApp::PollMsgQueue once, CAppMain(true) per frame until
// base::blGlobal.quit is set, then CApp::Close. Closing the main window runs
// CAppClose, which destroys the services in a fixed order. Main thread only.
#pragma once

#include <cstdint>
#include <string>

// The value ActivateSingleplayer returns; a launcher whose copy differs was
// built against another engine and refuses to run.
constexpr int kActivateSingleplayerValue = 0x4B513033;

// Application phases of the engine module.
enum EAppPhase : int
{
	APP_PHASE_NONE = 0,
	APP_PHASE_STARTING = 1,
	APP_PHASE_RUNNING = 2,
	APP_PHASE_CLOSING = 3,
};

// The start-up. Answers 1; 0 when a service could not be created, in which
// case the services made so far are released again and the launcher ends.
int ShutDownGame(char* commandLine);
int ActivateSingleplayer();
// One frame; answers 0.
int CAppMain(bool pumpMessages);
// The close procedure and the ordered shutdown.
int CAppClose();
int CAppCloseAfterQuit();
// End the process at once with exit code 0.
[[noreturn]] int CAppInit(char* unused);
[[noreturn]] int CloseGame(char* unused);

int GetAppPhase();

