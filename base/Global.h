// The process-wide state records shared by every subsystem of the engine and
// by the launchers: base::blGlobal (game clock, quit flag, role flags, mouse,
// device state) and base::osGlobal (system handles, window geometry, key
// state table, build text and the rings of recent log and check lines).
//
// Both are static data for the whole process and belong to the main thread;
// the crash handler reads them from whichever thread fails. blGlobal is
// cleared by CApp::Close; osGlobal and its rings live until the process ends.
#pragma once

#include "base/String.h"

#include <cstdint>

class CRandom;

namespace base {

constexpr int kInstallPathChars = 256;
constexpr int kMapNameChars = 128;
constexpr int kInitStringChars = 128;
constexpr int kRecentLines = 128;  // log and check rings
constexpr int kKeyCount = 256;

// Key state table bits.
constexpr uint8_t KEY_TOGGLE = 0x01;
constexpr uint8_t KEY_PRESSED = 0x40;  // pressed since the previous frame
constexpr uint8_t KEY_DOWN = 0x80;

struct SGlobal
{
	// Module bits of m_iResetMask: device resources that must be reset.
	enum EModule : uint32_t
	{
		EModule_InstancedMeshes = 1u << 13,
		EModule_All = 0xFFFFFFFFu,
	};
	// StateFlags bits.
	enum EStateFlag : uint32_t
	{
		DeviceLost = 1u << 0,
		AppActive = 1u << 1,
		ResetAfterRestore = 1u << 2,
	};

	uint32_t bResetTimeFlag;
	uint32_t ActTime;
	uint32_t GameTime;
	uint32_t GameTimeLogic;
	uint32_t LogicTickLength;
	float    LogicTickLengthInv;
	int32_t  TimeScale;
	uint32_t LastCalcFPSTime;
	uint32_t LastTickCount;
	uint32_t TCs;
	uint32_t quit;
	float    FrameRate;
	uint32_t FrameCnt;
	uint32_t Frames;
	char     InstallDirectory0[kInstallPathChars];
	char     InstallDirectory1[kInstallPathChars];
	char     InstallDirectory2[kInstallPathChars];
	char     InstallDirectory3[kInstallPathChars];
	int32_t  MouseX;
	int32_t  MouseY;
	uint32_t MouseButton;
	bool     bCursorForced;
	bool     bMouseShown;
	bool     bMouseCaptured;
	bool     bIsServer;
	bool     bIsAuthority;
	bool     bDebugOverlay;
	bool     bNullDevice;
	char     CurrentMap[kMapNameChars];
	char     GameMode[kMapNameChars];
	bool     bEditorHost;
	bool     bInNetworkSession;
	bool     bGameStartFinished;
	uint32_t idConfig;
	void*    pConfig;
	void*    pServerConfig;
	uint32_t idServerConfig;
	void*    pGDBDebug;
	uint32_t idGDBDebug;
	bool     bNoDrawIndexedPrimitive;
	char     InitString[kInitStringChars];
	bool     bWireframe;
	bool     bPauseTime;
	bool     bRenderCollision;
	CRandom* pRandom;
	bool     bClosing;
	float    SpeedX;
	float    SpeedXInv;
	float    RangeX;
	float    RangeXInv;
	bool     bCheckMsgBox;
	uint32_t StateFlags;
	uint32_t m_iResetMask;
	// Debug views the console switches; the collision-sphere view is
	// bRenderCollision.
	bool     bItemDebug;
	bool     bVehicleDebug;
	bool     bShowFrameRate;
	// The session was found on the local network (set by the network client
	// and its scripts).
	bool     bIsLanGame;
	// Logged in to a server, and in its game (phase 100); the network
	// client's.
	bool     bIsOnline;
	bool     bIsInGame;
	// The local copies in "\Config" of the accounting and scoring records
	// (property ids, 0 when none), kept by the game logic for the rules.
	int32_t  idLocalAccounting;
	int32_t  idLocalScoring;
	// A mode of a game plug-in's own (the record is handed to plug-ins; the
	// engine only clears it): while set, InitCamera puts the eye at height 0.
	uint8_t  bSpecialMode;
	// The camera record last initialised and its property id, kept by the
	// scene graph driver.
	void*    pCurrentCamera;
	uint32_t idCurrentCamera;
};

struct SosGlobal
{
	SosGlobal();

	void*    hInstance;
	void*    hWnd;
	void*    hIcon;
	int      nCmdShow;
	char*    pCommandLine;
	char     WindowTitle[128];
	int32_t  ClientOrigin[2];
	int32_t  ClientWidth;
	int32_t  ClientHeight;
	int32_t  ClientRect[4];  // left, top, right, bottom in screen coordinates
	int32_t  WindowWidth;
	int32_t  WindowHeight;
	int      bCloseAllowed;
	bool     bKeyStateValid;
	uint8_t  KeyState[kKeyCount];
	uint8_t  PrevKeyState[kKeyCount];
	int      bNoDebugText;
	char     BuildText[64];
	int      BuildNumber;
	bool     bSSE;
	bool     bSSE2;
	bool     b3DNow;
	bool     bFullscreen;
	uint32_t LogCount;  // log lines ever stored in LogLines
	CString  LogLines[kRecentLines];
	uint32_t CheckCount;
	CString  CheckLines[kRecentLines];
	int      bStarted;  // set by the launcher while the engine runs
	float    ScaleX2D;  // window width / 640, written by the 3D device
	float    ScaleY2D;  // window height / 480
};

extern SGlobal blGlobal;
extern SosGlobal osGlobal;

}  // namespace base
