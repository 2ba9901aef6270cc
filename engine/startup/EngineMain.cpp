// The engine module: the start-up that creates every service in one fixed
// order, the per-frame function, and the close procedure that destroys them
// again in a fixed order. The module state keeps exactly the objects the
// start-up created, so the close releases those and nothing else.
#include "engine/startup/EngineMain.h"

#include "base/Environment.h"
#include "base/EventSystem.h"
#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/Profiler.h"
#include "base/Variant.h"
#include "effects/decals/DecalMgr.h"
#include "effects/hud/HealthBars.h"
#include "effects/vector/VectorObject.h"
#include "effects/vector/VectorSystem.h"
#include "engine/App.h"
#include "engine/startup/ApplyConfig.h"
#include "engine/startup/Creators.h"
#include "engine/Global.h"
#include "engine/startup/PhysicsBridge.h"
#include "engine/startup/ProfileReport.h"
#include "engine/startup/SceneServices.h"
#include "engine/startup/Singletons.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/gdb/PlugIn.h"
#include "engine/rsc/RscSystem.h"
#include "game/items/ItemMgr.h"
#include "game/items/ItemScene.h"
#include "net/service/Chat.h"
#include "render/scene/BlendingMgr.h"
#include "render/scene/SceneGraphParser.h"
#include "game/logic/GameLogic.h"
#include "game/logic/GameStateTypes.h"
#include "ui/App.h"
#include "input/BrellInput.h"
#include "net/transport/DataPacket.h"
#include "net/transport/NetTrafficStats.h"
#include "platform/heapwarden/Heapwarden.h"
#include "platform/os/Cpu.h"
#include "platform/os/Gpu.h"
#include "platform/os/Os.h"
#include "platform/os/Process.h"
#include "platform/os/Registry.h"
#include "platform/window/Messages.h"
#include "platform/window/Window.h"
#include "render/device/Brell3DHal.h"
#include "render/device/ImageHelper.h"
#include "render/scene/Brell3D.h"
#include "render/scene/VertexChannelData.h"
#include "script/Console.h"
#include "script/ScriptSystem.h"
#include "sound/SoundSystem.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionMeshManager.h"
#include "ui/SurfaceManager.h"

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using base::EINTERFACEID;

namespace {

// The command line copy holds at most 1003 characters; snprintf cuts longer lines, and at most 16
// words are parsed from it.
constexpr int kStartUpCommandLineChars = 1003;
constexpr int kStartUpWords = 16;
constexpr unsigned kEndScreenStepMs = 25;
constexpr unsigned kServerIdleSleepMs = 4;
constexpr unsigned kCpuProbeMs = 250;
// Screenshot numbers run from 000 to 999; when all of them exist, the last name tried (999) is
// used.
constexpr int kMaxScreenshotsPerName = 1000;
// The event number fired into the plug-ins folder once each frame.
constexpr uint32_t kPlugInTickEvent = 10;
constexpr const char* kFrameworkRegistryKey = "Software\\Brell\\Framework";
constexpr int32_t kStatisticsTop = 100;  // the device's frame statistics, in debug text lines
constexpr int32_t kStatisticsLine = 16;

// --- Engine module state ---

base::IBComInterface* g_Objects[base::kInterfaceSlots] = {};
// Made by the start-up. CAppCloseAfterQuit calls its ShutDown function and releases it.
CScript* g_pMainScript = nullptr;
// STARTING during ShutDownGame, RUNNING after it, CLOSING in the close. AddFileCallback acts only
// while starting or closing.
int g_Phase = APP_PHASE_NONE;
gdb::SCachedFolder g_PlugInsFolder;
// Screenshot state machine that moves one step a frame: 3 to 2 to 1 to 0.
int g_CaptureMode = 0;
// Written only by the signal handler, and sig_atomic_t keeps that write well defined; CAppMain
// reads it and clears it.
volatile sig_atomic_t g_bQuitSignal = 0;

// Returns what follows the last slash or backslash, so "engine\\startup/EngineMain.cpp" gives
// "EngineMain.cpp".
constexpr const char* BaseName(const char* path)
{
	const char* name = path;
	for (const char* p = path; *p; ++p)
		if (*p == '/' || *p == '\\')
			name = p + 1;
	return name;
}

// Logs the source file's base name and line, so the log shows how far the start-up or the close
// got.
#define APP_CHECKPOINT() \
	logging.Log(base::LOG_APPSTARTUP, "AppStartUp reached Filename:%s Line:%d", BaseName(__FILE__), __LINE__)

// Names used in error messages, indexed by id. Ids without a component show as "id N", and ids at
// or above kInterfaceSlots give "unknown".
const char* InterfaceName(EINTERFACEID id)
{
	static const char* const kNames[base::kInterfaceSlots] = {
		"message system", "network service", "resource system", "3D device", "image helper", "input service",
		"vector drawing system", "game-logic object", "id 8", "sound system", "texture manager", "game console",
		"kill-message view", "XML command object", "material manager", "animation manager", "id 16", "id 17",
		"terrain modifier", "terrain modification factory", "terrain object factory", "collision factory",
		"surface manager", "chat and message object", "user-interface application", "id 25", "id 26", "id 27",
		"object database", "environment", "event system", "id 31"};
	return id < base::kInterfaceSlots ? kNames[id] : "unknown";
}

template <class T>
T* Object(EINTERFACEID id)
{
	// dynamic_cast from IBCom means an empty slot or a wrong T gives null. No reference is taken.
	return dynamic_cast<T*>(static_cast<base::IBCom*>(g_Objects[id]));
}

// Creates the component of an id and registers it; a component that cannot
// be made is reported by name and fails the start-up.
bool CreateAndRegister(EINTERFACEID id, void* parameter = nullptr)
{
	void* object = nullptr;
	// The result is judged only by whether object was set.
	base::InstanceMill.CreateInstance(id, &object, parameter);
	if (!object) {
		logging.Log(base::LOG_ERROR, "start-up: the %s (id %u) could not be created", InterfaceName(id),
		            static_cast<unsigned>(id));
		return false;
	}
	// The reference from creation is the one this slot keeps; DeleteObject later deletes the
	// object through it.
	g_Objects[id] = static_cast<base::IBComInterface*>(object);
	base::InstanceMill.RegisterObject(id, g_Objects[id]);
	return true;
}

bool Require(bool ok, const char* what)
{
	if (!ok)
		logging.Log(base::LOG_ERROR, "start-up: %s could not be created", what);
	return ok;
}

// Deletes a component through its virtual destructor, whatever its
// reference count, and forgets it.
void DeleteObject(EINTERFACEID id)
{
	// The slot is cleared before the delete, so nothing reached through g_Objects during
	// destruction sees the dying object.
	if (base::IBCom* object = static_cast<base::IBCom*>(g_Objects[id])) {
		g_Objects[id] = nullptr;
		// The surface manager is only forgotten, not deleted: the start-up took it from
		// CSurfaceManager::GetSurfaceManager, not from the factory.
		if (id != base::IID_SURFACEMANAGER)
			delete object;
	}
}

gdb::T_CONFIG* Config() { return static_cast<gdb::T_CONFIG*>(base::blGlobal.pConfig); }

void OnQuitSignal(int) { g_bQuitSignal = 1; }

void InstallQuitSignals()
{
	// Empty mask and no flags; SIGINT and SIGTERM only set the flag, and the frame does the actual
	// closing.
	struct sigaction action{};
	action.sa_handler = &OnQuitSignal;
	sigemptyset(&action.sa_mask);
	sigaction(SIGINT, &action, nullptr);
	sigaction(SIGTERM, &action, nullptr);
}

// Pumps at most one waiting message of the main window.
void PumpOneMessage()
{
	void* hWnd = base::osGlobal.hWnd;
	if (!hWnd)
		return;
	win::UpdateWindow(hWnd);
	win::SMsg msg{};
	// PM_REMOVE takes the message off the queue; at most one message is handled per call.
	if (win::PeekMessage(msg, hWnd, 0, 0, win::PM_REMOVE)) {
		win::TranslateMessage(msg);
		win::DispatchMessage(msg);
	}
}

// Called by the resource system whenever it adds a file.
void AddFileCallback(int value)
{
	// Outside start-up and close, the frame function pumps messages itself.
	if (g_Phase != APP_PHASE_STARTING && g_Phase != APP_PHASE_CLOSING)
		return;
	PumpOneMessage();
	// A nonzero value is passed on as the loading bar's flag.
	if (IBrell3D::m_pSingleton)
		IBrell3D::m_pSingleton->ShowLoadingBar(value != 0);
}

void RunIntroVideos()
{
	const base::CString root = CApp::CreatePathName("$0\\");
	static const char* const kVideos[] = {
		"art\\videos\\sin.vid /u1 /i102 /w-1 /h-1 /c /d208",
		"art\\videos\\gin.vid /u1 /i102 /w-1 /h-1 /c /d208",
	};
	const base::CFrameworkConfig* config = base::pFrameworkConfig;
	// A configured player replaces the default one. The videos play one after the other, and a
	// player that does not start is only logged.
	const char* player = config && !config->IntroVideoPlayer.empty() ? config->IntroVideoPlayer.c_str() : "bin\\binkplay.exe";
	for (const char* video : kVideos) {
		if (!os::RunAndWait(player, video, root.c_str()))
			logging.Log(base::LOG_INFO, "intro video player \"%s\" not started", player);
	}
}

bool WindowedByRegistry(int windowMode)
{
	// windowMode 1 forces a window, any value other than 0 or 1 forces full screen, and 0 asks the
	// registry. There, only a "fullscreen" value of 0 means windowed; a missing value counts as
	// full screen.
	if (windowMode == 1)
		return true;
	if (windowMode != 0)
		return false;
	uint32_t value = 1;
	return os::RegQueryDword(kFrameworkRegistryKey, "fullscreen", value) && value == 0;
}

// A hidden item's scene object loses the decals that hang on it.
void RemoveItemDecals(gdb::PropertyId sgp)
{
	if (CDecalMgr::m_pSingleton)
		CDecalMgr::m_pSingleton->removeDecals(static_cast<long>(sgp));
}

}  // namespace

int GetAppPhase() { return g_Phase; }

int ActivateSingleplayer() { return kActivateSingleplayerValue; }

// Both end the process with status 0 straight away.
[[noreturn]] int CAppInit(char*) { std::exit(0); }
[[noreturn]] int CloseGame(char*) { std::exit(0); }

// --- Start-up ---

namespace {

// The services in their fixed order; false at the first that fails.
bool CreateServices(char* commandLine)
{
	// The order matters: each later service may reach the ones made before it. Any failure returns
	// false, and ShutDownGame then releases what exists.
	base::SGlobal& bl = base::blGlobal;
	base::SosGlobal& osg = base::osGlobal;

	APP_CHECKPOINT();
	// The environment comes first, then the event system.
	if (!CreateAndRegister(base::IID_ENVIRONMENT))
		return false;
	// The close keeps the event system until the process ends; one left by
	// an earlier start-up of this process gives way to the new one: the
	// start-up gives back the reference it made it with.
	if (base::IBComInterface* earlier = g_Objects[base::IID_EVENTSYSTEM]) {
		// The slot and the registry entry are cleared before the release, so neither points at the
		// object being released.
		g_Objects[base::IID_EVENTSYSTEM] = nullptr;
		base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, nullptr);
		earlier->Release();
	}
	if (!CreateAndRegister(base::IID_EVENTSYSTEM))
		return false;

	APP_CHECKPOINT();
	// A record left by an earlier start-up of this process gives way.
	delete base::pFrameworkConfig;
	base::pFrameworkConfig = new base::CFrameworkConfig();
	base::CFrameworkConfig& config = *base::pFrameworkConfig;

	char line[kStartUpCommandLineChars + 1];
	snprintf(line, sizeof line, "%s", commandLine ? commandLine : "");
	// Lower-cased, so the "-user:server" test and LoadIni both see lower-case words.
	os::StrLwr(line);
	char* words[kStartUpWords] = {};
	const int wordCount = base::CString::Parse(line, words, kStartUpWords, ' ');
	const base::CString configFolder = CApp::CreatePathName("$0\\Bin\\Config\\");

	bool server = false;
	// Only the first 12 characters are compared, so "-user:server2" also counts as a server.
	for (int i = 0; i < wordCount; ++i)
		if (words[i] && strncmp(words[i], "-user:server", 12) == 0)
			server = true;
	uint32_t vendor = base::kNoDisplayAdapter, device = 0, textures = 0;
	// A server skips the display-adapter query and passes kNoDisplayAdapter with zero device and
	// texture counts.
	if (!server) {
		const os::SDisplayAdapter adapter = os::QueryDisplayAdapter();
		vendor = adapter.VendorId;
		device = adapter.DeviceId;
		textures = adapter.MaxSimultaneousTextures;
	}
	APP_CHECKPOINT();
	config.LoadIni(configFolder.c_str(), wordCount, words, vendor, device, textures);

	snprintf(osg.WindowTitle, sizeof osg.WindowTitle, "Viewer: %s", config.szMainScript);
	// Server mode is decided by the main script's name, compared without case, not by the
	// command-line word.
	bl.bIsServer = os::StrICmp(config.szMainScript, "Server") == 0;
	bl.bInNetworkSession = bl.bIsServer;
	bl.bIsAuthority = true;
	if (bl.bIsServer)
		os::SetHeadless(true);

	if (config.bPlayIntro && !bl.bIsServer)
		RunIntroVideos();

	APP_CHECKPOINT();
	logging.LogFile(nullptr);
	bprof::IBrellProfile::CreateInstance();
	if (bprof::IBrellProfile::pProfiler)
		bprof::IBrellProfile::pProfiler->SetTextSink(&engine::ProfileTextSink());
	StartMCUniverse();

	S2DInit init{};
	init.width = static_cast<uint32_t>(config.screenWidth);
	init.height = static_cast<uint32_t>(config.screenHeight);
	init.bits = static_cast<uint32_t>(config.screenBPP);
	const bool windowed = WindowedByRegistry(config.windowMode);
	init.windowed = windowed;
	// %.63s caps the build text at 63 characters.
	snprintf(init.caption, sizeof init.caption, "Korvath %.63s %s", osg.BuildText, bl.bIsServer ? "Server Loading" : "");
	osg.bFullscreen = !windowed;

	APP_CHECKPOINT();
	if (!Require(IBrell3DHal::CreateSingleton(&init), "the 3D device"))
		return false;
	APP_CHECKPOINT();
	gdb::IGameDataBase::CreateSingleton();
	if (!Require(gdb::IGameDataBase::m_pSingleton != nullptr, "the game database"))
		return false;

	APP_CHECKPOINT();
	// The image helper registers itself.
	void* imageHelper = nullptr;
	// The slot is filled before the check, so a null result leaves it null for the close.
	base::InstanceMill.CreateInstance(base::IID_IMAGEHELPER, &imageHelper, &init);
	g_Objects[base::IID_IMAGEHELPER] = static_cast<base::IBComInterface*>(imageHelper);
	if (!Require(imageHelper != nullptr, "the image helper"))
		return false;
	if (!CreateAndRegister(base::IID_MSGSYS))
		return false;

	APP_CHECKPOINT();
	rsc::CCbsRscSystem::CreateSingleton();
	if (!Require(rsc::CCbsRscSystem::m_pSingleton != nullptr, "the resource system"))
		return false;
	if (!CreateAndRegister(base::IID_NETWORKSERVICE))
		return false;

	APP_CHECKPOINT();
	CDecalMgr::createSingleton();
	// Set once the decal manager exists; the close clears it before deleting that manager.
	game::SetSceneDecalRemover(&RemoveItemDecals);
	if (!CreateAndRegister(base::IID_TERRAININSTANCEMILL) || !CreateAndRegister(base::IID_TERRAINMODIFICATIONFACTORY))
		return false;
	IScriptSystem::CreateSingleton();
	if (!Require(IScriptSystem::m_pSingleton != nullptr, "the script system") ||
	    !CreateAndRegister(base::IID_TERRAINMODIFIER))
		return false;

	APP_CHECKPOINT();
	IBrell3D::CreateSingleton();
	// Vector models (".v2d") are the vector system's objects.
	if (IBrell3D::m_pSingleton)
		IBrell3D::m_pSingleton->RegisterObjectCreator(base::FILEFORMAT_V2D, Create2DVectorObjectInterface);
	HealthBarMgr::CreateSingleton();
	if (!Require(IBrell3D::m_pSingleton != nullptr, "the 3D renderer") ||
	    !CreateAndRegister(base::IID_COLLISIONINSTANCEMILL))
		return false;

	APP_CHECKPOINT();
	// Runs only once the database, message system, network service, device and renderer exist,
	// which ApplyFrameworkConfig requires.
	ApplyFrameworkConfig();

	if (!bl.bIsServer) {
		// A client shows its loading screen and gets the resource system's add-file callback; a
		// server gets neither.
		IBrell3D::m_pSingleton->ShowLoadingScreen("$0\\Art\\2DImages\\KorvathStartScreen.tga", true);
		if (auto* resources = base::QueryRegistered<rsc::ICbsRscSystem>(base::IID_RSCSYSTEM, "ShutDownGame")) {
			resources->SetAddFileCallback(&AddFileCallback);
			resources->Release();
		}
	}

	APP_CHECKPOINT();
	if (!CreateAndRegister(base::IID_INPUT) || !CreateAndRegister(base::IID_2DVECTORSYSTEM))
		return false;
	if (IMCUniverse* universe = physics::GetMCUniverseInternal()) {
		C2DVectorSystem* vectors = Object<C2DVectorSystem>(base::IID_2DVECTORSYSTEM);
		// The physics universe's object gets the vector system as renderer user data, or null if
		// the slot does not hold a C2DVectorSystem.
		universe->GetObject()->SetUserData(vectors ? static_cast<IMCRenderer*>(vectors) : nullptr);
	}

	APP_CHECKPOINT();
	g_Objects[base::IID_SURFACEMANAGER] = CSurfaceManager::GetSurfaceManager();
	base::InstanceMill.RegisterObject(base::IID_SURFACEMANAGER, g_Objects[base::IID_SURFACEMANAGER]);
	if (!CreateAndRegister(base::IID_2DAPP))
		return false;
	// The close removes this receiver before deleting the application.
	if (IBrellInput* input = Object<IBrellInput>(base::IID_INPUT))
		input->AddReceiver(Object<O2DS::C2DApp>(base::IID_2DAPP));

	APP_CHECKPOINT();
	// static, so the text outlives this call; both consoles are given the same parameter.
	static char palette[] = "pal1";
	if (!CreateAndRegister(base::IID_GAMECONSOLE, palette) ||
	    !CreateAndRegister(base::IID_KILLMESSAGECONSOLE, palette))
		return false;
	LaunchMC();
	if (!CreateAndRegister(base::IID_XMLPARSER))
		return false;

	APP_CHECKPOINT();
	ISoundSystem::CreateSingleton();
	ICollisionGrid::CreateSingleton();
	ISceneGraphParser::CreateSingleton();
	if (ISceneGraphParser::m_pSingleton)
		SetSceneDataFolders(*ISceneGraphParser::m_pSingleton);
	IBlendingMgr::CreateSingleton();
	if (!Require(ISoundSystem::m_pSingleton != nullptr, "the sound system") ||
	    !CreateAndRegister(base::IID_GAMELOGICPARSER) || !CreateAndRegister(base::IID_CHAT))
		return false;

	APP_CHECKPOINT();
	// No null checks are made here: each of these slots was filled by a CreateAndRegister that
	// returned true above.
	Object<INetworkService>(base::IID_NETWORKSERVICE)->RegisterConsoleCommands();
	Object<CChatBase>(base::IID_CHAT)->Start();
	Object<CGameLogicParser>(base::IID_GAMELOGICPARSER)->Start();
	IScriptSystem::m_pSingleton->LoadExtensions("$0\\bin\\plugin");
	IScriptSystem::m_pSingleton->Init();
	ISoundSystem::m_pSingleton->Init();

	APP_CHECKPOINT();
	CApp::StartGameTime(0);
	// The main script's Init may open the game port: the packet pool must be
	// there before the first datagram, which can come before the first frame.
	if (!g_pDataPacketPoll)
		new cDataPacketPoll();

	char scriptName[base::kMainScriptChars + 8];
	// A main script named "Server" gives "Server:py", which is looked up in "Scripts".
	snprintf(scriptName, sizeof scriptName, "%s:py", config.szMainScript);
	base::IFile* scriptFile = rsc::CCbsRscSystem::m_pSingleton->GetFile("Scripts", scriptName, nullptr);
	// Raised when the file is missing; the start-up then goes on without a main script.
	app.BrellAssert(scriptFile == nullptr, "cannot load main script resource \"%s\"", scriptName);
	if (scriptFile) {
		g_pMainScript = IScriptSystem::m_pSingleton->CreateScript(scriptFile);
		IScriptSystem::m_pSingleton->SetMainScript(g_pMainScript);
	}
	// The text reaches Init as a value; ResultToInt releases the result.
	if (g_pMainScript)
		g_pMainScript->ResultToInt(g_pMainScript->CallFunction("Init", "(s)", bl.InitString));

	APP_CHECKPOINT();
	app.UpdateClientRect();
	app.MouseCapture(true);

	const uint64_t tsc = os::ReadTimeStampCounter();
	CAppTimer::Sleep(kCpuProbeMs);
	// The cycles counted across a 250 ms sleep give the clock rate. The log rounds to the nearest
	// MHz: 2,400,400,000 Hz prints 2400.
	const uint64_t hertz = os::CyclesPerSecond(os::ReadTimeStampCounter() - tsc, kCpuProbeMs);
	logging.Log(base::LOG_INFO, "CPU FREQUENCY approx. %" PRIu64 " (%" PRIu64 " MHz)", hertz, (hertz + 500000) / 1000000);

	bl.bGameStartFinished = true;
	ISoundSystem::m_pSingleton->RegisterTicker();
	if (bl.bIsServer && osg.hWnd) {
		char caption[160];
		snprintf(caption, sizeof caption, "Korvath %.63s Server Running", osg.BuildText);
		win::SetWindowText(osg.hWnd, caption);
	}
	return true;
}

}  // namespace

// The start-up entry point. It returns 1 when every service was made, otherwise 0 after releasing
// the services made so far.
int ShutDownGame(char* commandLine)
{
	g_Phase = APP_PHASE_STARTING;
	g_bQuitSignal = 0;
	app.SetCloseProc(&CAppClose);
	// A close asked for while the services are being made waits until the end.
	app.SetCloseDeferred(true);
	InstallQuitSignals();
	engine::RegisterCreators();

	const bool ok = CreateServices(commandLine);
	app.SetStartUpFinished();
	// The phase becomes RUNNING before the result is checked, and CLOSING only on failure.
	g_Phase = APP_PHASE_RUNNING;
	APP_CHECKPOINT();
	if (!ok) {
		logging.Log(base::LOG_ERROR, "start-up failed: releasing the services made so far");
		g_Phase = APP_PHASE_CLOSING;
		// CAppCloseAfterQuit rather than CAppClose, so no end screens are shown, no companion
		// program is started and the packet pool is not deleted.
		CAppCloseAfterQuit();
		app.SetCloseDeferred(false);
		return 0;
	}
	app.SetCloseDeferred(false);
	return 1;
}

// --- Per frame ---

namespace {

void WriteScreenshot(const char* prefix)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	ImageHelper* helper = Object<ImageHelper>(base::IID_IMAGEHELPER);
	if (!device || !helper)
		return;
	IBrellSurface* surface = device->GetBackBuffer();
	if (!surface)
		return;
	char name[64];
	base::CString path;
	// The first free name is taken: Pic000-<logic time>.tga, then Pic001-... and so on.
	for (int counter = 0; counter < kMaxScreenshotsPerName; ++counter) {
		snprintf(name, sizeof name, "$0\\..\\%s%03d-%lu.tga", prefix, counter,
		         static_cast<unsigned long>(base::blGlobal.GameTimeLogic));
		path = CApp::CreatePathName(name);
		if (!CApp::FileExists(path.c_str()))
			break;
	}
	// The file and the surface are released whatever SaveTexture returns.
	base::CStdFile* file = new base::CStdFile(path.c_str());
	if (!helper->SaveTexture(file, surface))
		logging.Log(base::LOG_WARN, "screenshot \"%s\" could not be written", path.c_str());
	file->Release();
	surface->Release();
}

bool KeyPressed(int vk) { return base::osGlobal.KeyState[vk] & base::KEY_PRESSED; }
bool KeyDown(int vk) { return base::osGlobal.KeyState[vk] & base::KEY_DOWN; }

}  // namespace

int CAppMain(bool pumpMessages)
{
	base::SGlobal& bl = base::blGlobal;
	gdb::T_CONFIG* config = Config();

	// SIGINT and SIGTERM close the game as the window's close button does.
	if (g_bQuitSignal) {
		g_bQuitSignal = 0;
		logging.Log(base::LOG_INFO, "quit signal received: closing");
		base::osGlobal.bCloseAllowed = 1;
		app.Quit();
		// Without a window there is nothing for the close to go through, so quit is set directly.
		if (!base::osGlobal.hWnd)
			bl.quit = 1;
	}

	if (config)
		config->bFlipMouseButton = 0;
	if (CEnvironment* environment = Object<CEnvironment>(base::IID_ENVIRONMENT))
		environment->setenv("bFlipMouseButton", base::CVariant(static_cast<int>(config ? config->bFlipMouseButton : 0)));

	// The packet pool is made here if no start-up made one.
	if (!g_pDataPacketPoll)
		new cDataPacketPoll();
	bl.bNoDrawIndexedPrimitive = config && config->DisableDrawIndexedPrimitive != 0;

	if (pumpMessages) {
		app.PollMsgQueue();
		if (bl.quit)
			return 0;
	}

	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	// The folder id is cached in g_PlugInsFolder; each frame fires event 10 into that folder.
	if (const gdb::FolderId plugIns = gdb::CachedFolderID(database, g_PlugInsFolder, gdb::kPlugInsFolderPath))
		database->FireEventInFolder(plugIns, static_cast<gdb::EgdbEvent>(kPlugInTickEvent));

	// Input and sound are queried with a reference and released after the loop; logic is borrowed
	// without one.
	IBrellInput* input = base::QueryRegistered<IBrellInput>(base::IID_INPUT, "CAppMain");
	ISoundSystem* sound = base::QueryRegistered<ISoundSystem>(base::IID_SOUNDSYSTEM, "CAppMain");
	CGameLogicParser* logic = Object<CGameLogicParser>(base::IID_GAMELOGICPARSER);
	int ticks = 0;
	// Logic runs in fixed steps until logic time passes game time plus one tick. With GameTime
	// 1000, tick 64 and logic time 900, ticks run at 900, 964 and 1028, and the loop stops at
	// 1092.
	while (bl.GameTimeLogic <= bl.GameTime + bl.LogicTickLength && !bl.quit) {
		if (input)
			input->Update(CAppTimer::GetAppTime());
		if (sound)
			sound->AllowListenerUpdate();
		const uint32_t start = CAppTimer::GetAppTime();
		const uint64_t cycles = os::ReadTimeStampCounter();
		if (logic)
			logic->Tick();
		logging.Log(base::LOG_HALVAR, "GAMELOGIC TICK took %dms cpu %d", static_cast<int>(CAppTimer::GetAppTime() - start),
		            static_cast<int>(os::ReadTimeStampCounter() - cycles));
		// A tick length of 0 falls back to 64, so the loop always advances.
		bl.GameTimeLogic += bl.LogicTickLength ? bl.LogicTickLength : 64;
		++ticks;
	}
	if (sound)
		sound->Release();
	if (input)
		input->Release();
	if (ticks > 0)
		logging.Log(ticks > 1 ? base::LOG_NET : base::LOG_HALVAR, "GAMELOGIC BURST %d", ticks);

	// A server renders only after a tick and rests 4 ms in a frame without
	// one. A frame that paces itself rests on to the next frame's start in
	// the same sleep, so that the next pump need not wake once more.
	const bool render = !bl.bIsServer || ticks > 0;
	if (bl.bIsServer ? ticks == 0 : config && config->bFlipMouseButton) {
		if (pumpMessages)
			CApp::SleepIntoNextFrame(kServerIdleSleepMs);
		else
			CAppTimer::Sleep(kServerIdleSleepMs);
	}

	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	// Device loss is checked only while it is not already flagged; finding it marks every module
	// for reset.
	if (device && !(bl.StateFlags & base::SGlobal::DeviceLost) && device->CheckDeviceLost()) {
		bl.StateFlags |= base::SGlobal::DeviceLost;
		bl.m_iResetMask = base::SGlobal::EModule_All;
	}
	const bool deviceUsable = !(bl.StateFlags & (base::SGlobal::DeviceLost | base::SGlobal::ResetAfterRestore));
	// A full-screen game that is not active counts as invisible; a windowed one always does.
	const bool visible = (bl.StateFlags & base::SGlobal::AppActive) || !base::osGlobal.bFullscreen;

	if (render && deviceUsable && visible) {
		// A CreateDIPLog of 1 becomes -1 for this scene run and is set to 0 afterwards, so one
		// request covers one rendered frame.
		if (config && config->CreateDIPLog == 1)
			config->CreateDIPLog = -1;
		memory::MemMemory.Stats();
		if (ISceneGraphParser::m_pSingleton)
			ISceneGraphParser::m_pSingleton->Run(bl.GameTime, bl.TCs);
		if (config)
			config->CreateDIPLog = 0;
	}
	engine::UpdateProfileReport(render && deviceUsable && visible);

	// The crash log and the status screen show the map and mode in play.
	if (logic)
		game::CopyGameStateNames(logic->GetGameStateID(), bl.CurrentMap, bl.GameMode);

	// Left Alt with F7 toggles the debug overlay.
	if (KeyPressed(VK_F7) && KeyDown(VK_LMENU))
		bl.bDebugOverlay = !bl.bDebugOverlay;

	if (device) {
		if (!base::osGlobal.bNoDebugText) {
			device->DebugTextOut(0, kStatisticsTop, "Prim:  %d     ", static_cast<int>(device->primitiveCount));
			device->DebugTextOut(0, kStatisticsTop + kStatisticsLine, "Calls: %d (%d + %d)    ",
			                     static_cast<int>(device->indexedDrawCalls + device->drawCalls),
			                     static_cast<int>(device->indexedDrawCalls), static_cast<int>(device->drawCalls));
			device->DebugTextOut(0, kStatisticsTop + 2 * kStatisticsLine, "VBs:   %d     ", static_cast<int>(device->streamSwitches));
			device->DebugTextOut(0, kStatisticsTop + 3 * kStatisticsLine, "IBs:   %d     ",
			                     static_cast<int>(device->indexBufferSwitches));
			device->DebugTextOut(0, kStatisticsTop + 4 * kStatisticsLine, "MatX:  %d     ",
			                     static_cast<int>(device->materialSwitches));
		}
		// The counters are cleared every frame, shown or not, so each display shows a single
		// frame's counts.
		device->primitiveCount = 0;
		device->indexedDrawCalls = 0;
		device->drawCalls = 0;
		device->streamSwitches = 0;
		device->indexBufferSwitches = 0;
		device->materialSwitches = 0;
	}

	const bool flip = config && config->bFlipMouseButton;
	if (KeyPressed(VK_F11)) {
		if (KeyDown(VK_LSHIFT)) {
			if (flip)
				g_CaptureMode = 3;
		} else if (KeyDown(VK_LCONTROL)) {
			if (flip)
				bl.bWireframe = !bl.bWireframe;
		} else {
			// F11 on its own starts a plain screenshot.
			g_CaptureMode = 1;
		}
	}
	// Mode 3 turns on wireframe and pauses time. The next frame writes "Wire" and goes to 1, which
	// writes "Pic", returns to solid fill and resumes time.
	switch (g_CaptureMode) {
	case 1:
		WriteScreenshot("Pic");
		bl.bPauseTime = false;
		bl.bWireframe = false;
		g_CaptureMode = 0;
		break;
	case 2:
		WriteScreenshot("Wire");
		bl.bPauseTime = true;
		bl.bWireframe = false;
		g_CaptureMode = 1;
		break;
	case 3:
		bl.bPauseTime = true;
		bl.bWireframe = true;
		g_CaptureMode = 2;
		break;
	default:
		break;
	}

	// Raised when a device exists but reports its instance invalid; having no device does not
	// raise it.
	app.BrellAssert(device && !device->IsInstanceValid(), "[qx] CAppMain -> Invalid D3DDevice !!! [*panic*]");
	if (device && visible) {
		// A failed Present marks the device lost, and a good one clears that flag;
		// ResetAfterRestore is left as it is.
		if (!device->Present(nullptr, nullptr)) {
			bl.StateFlags |= base::SGlobal::DeviceLost;
			bl.m_iResetMask = base::SGlobal::EModule_All;
		} else {
			bl.StateFlags &= ~static_cast<uint32_t>(base::SGlobal::DeviceLost);
		}
	}
	// The fill mode is set after Present, so a wireframe change shows from the next frame.
	if (device)
		device->SetRenderState(RS_FILLMODE, bl.bWireframe ? FILL_WIREFRAME : FILL_SOLID);

	// A one-shot dump of "\GameLogic"; the flag is cleared after one dump.
	if (config && config->dumpGameUnits && database) {
		char target[] = "$0\\Dump";
		char prefix[] = "GameLogic_";
		database->DumpFolder(database->GetFolderID("\\GameLogic"), target, prefix);
		config->dumpGameUnits = 0;
	}
	if (config)
		bl.TimeScale = static_cast<int8_t>(config->TimeModifier);

	if (pumpMessages) {
		if (IMCUniverse* universe = physics::GetMCUniverseInternal())
			universe->SetCollisionSphereParam(bl.ActTime);
	}
	return 0;
}

// --- Close ---

namespace {

// Shows each end screen until its time runs out or a key is pressed, pumping one message and
// redrawing the bar every 25 ms.
void ShowEndScreens()
{
	uint8_t remembered[base::kKeyCount];
	win::GetKeyboardState(remembered);
	const base::CFrameworkConfig* config = base::pFrameworkConfig;
	// A showEndScreenTimeMS of 0 or less gives 0 ms, so each screen is shown and replaced at once.
	const uint32_t showMs = config && config->showEndScreenTimeMS > 0 ? static_cast<uint32_t>(config->showEndScreenTimeMS) : 0;
	// Screens are numbered from 1 up to the first file that does not exist.
	for (int n = 1;; ++n) {
		char name[64];
		snprintf(name, sizeof name, "$0\\Art\\2DImages\\KorvathEndScreen%d.tga", n);
		const base::CString path = CApp::CreatePathName(name);
		if (!CApp::FileExists(path.c_str()) || !IBrell3D::m_pSingleton)
			break;
		IBrell3D::m_pSingleton->ShowLoadingScreen(path.c_str(), false);
		const uint32_t start = CAppTimer::GetAppTime();
		while (CAppTimer::GetAppTime() - start < showMs) {
			CAppTimer::Sleep(kEndScreenStepMs);
			PumpOneMessage();
			IBrell3D::m_pSingleton->ShowLoadingBar(false);
			uint8_t now[base::kKeyCount];
			win::GetKeyboardState(now);
			bool pressed = false;
			for (int k = 0; k < base::kKeyCount; ++k)
				pressed |= ((now[k] ^ remembered[k]) & base::KEY_TOGGLE) != 0;
			memcpy(remembered, now, sizeof now);
			if (pressed)
				break;
		}
	}
}

}  // namespace

// The full close: end screens and the companion program on a client, then CAppCloseAfterQuit, then
// the packet pool.
int CAppClose()
{
	g_Phase = APP_PHASE_CLOSING;
	APP_CHECKPOINT();
	if (!base::blGlobal.bIsServer) {
		ShowEndScreens();
		APP_CHECKPOINT();
		const base::CFrameworkConfig* config = base::pFrameworkConfig;
		const char* companion = config && !config->CompanionProgram.empty() ? config->CompanionProgram.c_str()
		                                                                     : "$0\\Bin\\Linkfold.exe";
		const base::CString program = CApp::CreatePathName(companion);
		if (CApp::FileExists(program.c_str()))
			CApp::StartProcess(program.c_str());
	}
	APP_CHECKPOINT();
	CAppCloseAfterQuit();
	if (g_pDataPacketPoll)
		delete g_pDataPacketPoll;
	APP_CHECKPOINT();
	return 0;
}

// Calls the main script's ShutDown, clears the items and stops the subsystems, then deletes the
// services roughly in the reverse of their creation. The event system is kept, and every other
// empty slot has its registry entry cleared.
int CAppCloseAfterQuit()
{
	APP_CHECKPOINT();
	if (g_pMainScript) {
		g_pMainScript->ResultToInt(g_pMainScript->CallFunction("ShutDown", "()"));
		g_pMainScript->Release();
		g_pMainScript = nullptr;
		if (IScriptSystem::m_pSingleton)
			IScriptSystem::m_pSingleton->SetMainScript(nullptr);
	}
	if (CItemMgr::m_pSingleton)
		CItemMgr::m_pSingleton->ClearAllItems();
	logging.Log(base::LOG_INFO, "releasing subsystems");

	APP_CHECKPOINT();
	if (IScriptSystem::m_pSingleton) {
		IScriptSystem::m_pSingleton->FreeExtensions();
		IScriptSystem::m_pSingleton->Finalize();
	}
	if (gdb::IGameDataBase::m_pSingleton)
		gdb::IGameDataBase::m_pSingleton->ReleasePlugIns();
	if (O2DS::C2DApp* ui = Object<O2DS::C2DApp>(base::IID_2DAPP))
		ui->ShutDown();
	if (ISoundSystem::m_pSingleton)
		ISoundSystem::m_pSingleton->ShutdownDriver();
	if (CChatBase* chat = Object<CChatBase>(base::IID_CHAT))
		chat->Stop();
	if (INetworkService* network = Object<INetworkService>(base::IID_NETWORKSERVICE))
		network->Stop();

	APP_CHECKPOINT();
	DeleteObject(base::IID_CHAT);
	DeleteObject(base::IID_GAMELOGICPARSER);
	IBlendingMgr::DeleteSingleton();
	ISceneGraphParser::DeleteSingleton();
	ICollisionGrid::DeleteSingleton();
	col::ICollisionMeshManager::Release();  // it holds the terrain service
	ISoundSystem::DeleteSingleton();
	DeleteObject(base::IID_XMLPARSER);
	DeleteObject(base::IID_GAMECONSOLE);
	DeleteObject(base::IID_KILLMESSAGECONSOLE);

	APP_CHECKPOINT();
	// Removed before DeleteObject, so the input service keeps no pointer to a deleted receiver.
	if (IBrellInput* input = Object<IBrellInput>(base::IID_INPUT))
		input->RemoveReceiver(Object<O2DS::C2DApp>(base::IID_2DAPP));
	DeleteObject(base::IID_2DAPP);
	// The surface manager is shut down here and then only forgotten by DeleteObject.
	if (g_Objects[base::IID_SURFACEMANAGER])
		static_cast<CSurfaceManager*>(static_cast<base::IBCom*>(g_Objects[base::IID_SURFACEMANAGER]))->ShutDown();
	DeleteObject(base::IID_SURFACEMANAGER);
	DeleteObject(base::IID_2DVECTORSYSTEM);
	DeleteObject(base::IID_COLLISIONINSTANCEMILL);
	IBrell3D::DeleteSingleton();
	DeleteObject(base::IID_TERRAINMODIFIER);
	IScriptSystem::DeleteSingleton();
	DeleteObject(base::IID_TERRAINMODIFICATIONFACTORY);
	DeleteObject(base::IID_TERRAININSTANCEMILL);
	game::SetSceneDecalRemover(nullptr);
	CDecalMgr::deleteSingleton();
	// Its quad list holds buffers of the device, which goes below.
	HealthBarMgr::DeleteSingleton();

	APP_CHECKPOINT();
	DeleteObject(base::IID_NETWORKSERVICE);
	// The traffic totals are written once the network service is gone.
	NetTrafficStats().WriteOverall();
	rsc::CCbsRscSystem::DeleteSingleton();
	DeleteObject(base::IID_MSGSYS);
	DeleteObject(base::IID_IMAGEHELPER);
	gdb::IGameDataBase::DeleteSingleton();
	DeleteObject(base::IID_INPUT);
	IBrell3DHal::DeleteSingleton();
	StopMCUniverse();
	delete bprof::IBrellProfile::pProfiler;
	bprof::IBrellProfile::pProfiler = nullptr;
	DeleteObject(base::IID_ENVIRONMENT);
	_C_VERTEX_CHANNEL_DATA::ListInstances();

	// The registry keeps no entry for an object that is gone.
	for (unsigned id = 0; id < base::kInterfaceSlots; ++id)
		if (id != base::IID_EVENTSYSTEM && !g_Objects[id])
			base::InstanceMill.RegisterObject(static_cast<EINTERFACEID>(id), nullptr);
	// Reset so that a later start-up looks the plug-ins folder up again and starts with no capture
	// in progress.
	g_PlugInsFolder = {};
	g_CaptureMode = 0;
	logging.Log(base::LOG_INFO, "all done");
	APP_CHECKPOINT();
	return 1;
}
