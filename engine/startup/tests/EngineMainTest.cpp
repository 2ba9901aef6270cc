#include "base/EventSystem.h"
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/tests/AssertWatch.h"
#include "effects/decals/DecalMgr.h"
#include "effects/vector/VectorObject.h"
#include "effects/vector/VectorSystem.h"
#include "engine/App.h"
#include "engine/startup/EngineMain.h"
#include "engine/Global.h"
#include "engine/startup/PhysicsBridge.h"
#include "engine/gdb/GameDataBase.h"
#include "game/items/ItemMgr.h"
#include "game/logic/GameLogic.h"
#include "game/logic/GameStateTypes.h"
#include "net/transport/DataPacket.h"
#include "platform/os/Os.h"
#include "platform/os/Registry.h"
#include "platform/window/Window.h"
#include "platform/window/WindowFake.h"
#include "render/device/NullDevice.h"
#include "render/device/dx8/Brell3DDirectX8.h"
#include "render/device/tests/GoldenImage.h"
#include "render/scene/Brell3D.h"
#include "render/scene/SceneGraphParser.h"
#include "render/scene/SceneRenderer.h"
#include "script/Console.h"
#include "sound/CSoundSystem.h"
#include "sound/DummySoundSystem.h"
#include "terrain/physics/LocalPhysics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

uint32_t g_MainNow = 0;
uint32_t g_MainSleeps = 0;  // calls of the sleep, each a wake of the thread
uint32_t MainFakeNow() { return g_MainNow; }
void MainFakeSleep(unsigned ms)
{
	g_MainNow += ms;
	++g_MainSleeps;
}

// Hears the frame's plug-in event on properties of type "i32 ": how often
// each got it, and the clock and the sleeps so far when the last one came.
// It may spend time of the fake clock there, as a plug-in's work would.
struct SPlugInProbe
{
	explicit SPlugInProbe(gdb::IGameDataBase* database) : db(database)
	{
		handler = db->RegisterEventHandler(gdb::fccINT32, this, &OnEvent);
	}
	~SPlugInProbe() { db->UnregisterEventHandler(handler); }
	SPlugInProbe(const SPlugInProbe&) = delete;
	SPlugInProbe& operator=(const SPlugInProbe&) = delete;
	static void OnEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
	{
		auto* self = static_cast<SPlugInProbe*>(user);
		if (event != gdb::gdbEventPlugInTick)
			return;
		++self->events[id];
		self->at = g_MainNow;
		self->sleepsAt = g_MainSleeps;
		g_MainNow += self->work;
	}

	gdb::IGameDataBase* db;
	int handler = -1;
	std::map<gdb::PropertyId, int> events;
	uint32_t work = 0;  // ms spent in each event
	uint32_t at = 0;
	uint32_t sleepsAt = 0;
};

// The log lines kept in the crash ring since a count, as one text.
std::string LoggedSince(uint32_t count)
{
	std::string text;
	for (uint32_t i = count; i < base::osGlobal.LogCount; ++i)
		text += base::osGlobal.LogLines[i % base::kRecentLines].c_str();
	return text;
}

// Starts the engine as a launcher does, over a fake clock.
class EngineRun : public ::testing::Test
{
protected:
	void SetUp() override
	{
		CAppTimer::SetClockForTests(&MainFakeNow, &MainFakeSleep);
		g_MainNow = 5000;
		// An install of the test's own, named by the registry value
		// "Directory", whose configuration chain logs the check points and
		// network lines and keeps the console quiet.
		m_Base = fs::temp_directory_path() / ("engine_run_" + std::to_string(getpid()));
		fs::remove_all(m_Base);
		m_Root = m_Base / "install";
		fs::create_directories(m_Root / "Bin" / "Config");
		setenv("XDG_CONFIG_HOME", (m_Base / "xdg").c_str(), 1);
		const fs::path registry = os::RegistryFile("Software\\Brell\\Framework");
		fs::create_directories(registry.parent_path());
		WriteText(registry, "[Values]\nDirectory=" + m_Root.string() + "\nfullscreen=dword:00000000\n");
		WriteText(m_Root / "Bin" / "Config" / "Config.ini",
		          "[default]\nlogfilter=APPSTARTUP NET\nlognoconsole=1\nlognofile=1\n");
	}
	void TearDown() override
	{
		Close();
		// The start-up's configuration (no console log) goes with it, so that
		// the program's later tests log as before.
		delete base::pFrameworkConfig;
		base::pFrameworkConfig = nullptr;
		base::osGlobal.hWnd = nullptr;
		base::osGlobal.bKeyStateValid = false;
		os::SetHeadless(false);
		CAppTimer::SetClockForTests(nullptr, nullptr);
		unsetenv("XDG_CONFIG_HOME");
		fs::remove_all(m_Base);
	}
	static void WriteText(const fs::path& path, const std::string& text)
	{
		FILE* f = fopen(path.c_str(), "w");
		ASSERT_NE(f, nullptr) << path;
		fputs(text.c_str(), f);
		fclose(f);
	}

	// CApp::Init, the start-up and the first pump, as a launcher calls them.
	int Start(const char* commandLine)
	{
		snprintf(m_Line, sizeof m_Line, "%s", commandLine);
		app.Init(nullptr, commandLine, 0, 0);
		EXPECT_STREQ(base::blGlobal.InstallDirectory0, m_Root.c_str());
		m_LogStart = base::osGlobal.LogCount;
		const int result = ShutDownGame(m_Line);
		EXPECT_EQ(ActivateSingleplayer(), kActivateSingleplayerValue);
		base::osGlobal.bCloseAllowed = 1;
		app.PollMsgQueue();
		return result;
	}

	// The close of a launcher: quit, the last frame, CApp::Close.
	static void Close()
	{
		if (base::blGlobal.bGameStartFinished && !base::blGlobal.quit) {
			base::osGlobal.bCloseAllowed = 1;
			app.Quit();
			CAppMain(true);
		}
		app.Close();
	}

	fs::path m_Base;
	fs::path m_Root;
	char m_Line[256] = {};
	uint32_t m_LogStart = 0;
};

}  // namespace

TEST_F(EngineRun, ServerStartsFramesAndClosesInOrder)
{
	ASSERT_EQ(Start("-user:server -nulldevice"), 1);
	EXPECT_TRUE(base::blGlobal.bIsServer);
	EXPECT_TRUE(base::blGlobal.bInNetworkSession);
	EXPECT_TRUE(base::blGlobal.bGameStartFinished);
	EXPECT_EQ(GetAppPhase(), APP_PHASE_RUNNING);
	EXPECT_EQ(win::CurrentBackEnd(), win::EBackEnd::Headless);  // a server needs no display
	EXPECT_STREQ(base::pFrameworkConfig->szMainScript, "server");
	EXPECT_NE(CDecalMgr::getSingletonPtr(), nullptr);
	// The packet pool is there before the first frame: the main script's
	// Init opens the game port, and a challenge may come at once.
	EXPECT_NE(g_pDataPacketPoll, nullptr);

	// The local physics and the server's network service are made.
	EXPECT_NE(CMCLocalSystem::m_pSingleton, nullptr);
	EXPECT_TRUE(base::InstanceMill.BComInterfaceExists(base::IID_NETWORKSERVICE));
	// The server's sound service is the silent one, as id 9.
	EXPECT_NE(dynamic_cast<CDummySoundSystem*>(ISoundSystem::m_pSingleton), nullptr);
	EXPECT_TRUE(base::InstanceMill.BComInterfaceExists(base::IID_SOUNDSYSTEM));

	// The consoles and the XML command object, with the physics command and
	// the XML commands on the game console.
	CGameConsole* console = script::QueryConsole(base::IID_GAMECONSOLE);
	ASSERT_NE(console, nullptr);
	EXPECT_EQ(console->GetCommand("mc", nullptr), &MC_Command);
	EXPECT_NE(console->GetCommand("xml-exec", nullptr), nullptr);
	console->Release();
	CGameConsole* kills = script::QueryConsole(base::IID_KILLMESSAGECONSOLE);
	EXPECT_NE(dynamic_cast<CKillMessageConsole*>(kills), nullptr);
	if (kills)
		kills->Release();
	EXPECT_TRUE(base::InstanceMill.BComInterfaceExists(base::IID_XMLPARSER));

	// The physics universe, with its four sphere-list radii, the log sink and
	// the vector drawing system as its debug renderer.
	IMCUniverse* universe = GetMCUniverse();
	EXPECT_EQ(physics::GetMCUniverseInternal(), universe);
	EXPECT_EQ(universe->GetOutput(), GetMCLogSink());
	const float radii[IMCUniverse::kCollisionSphereLists] = {5.0f, 7.0f, 7.0f, 1.5f};
	for (int list = 0; list < IMCUniverse::kCollisionSphereLists; ++list) {
		ASSERT_NE(universe->GetCollisionSphereList(list), nullptr) << list;
		EXPECT_FLOAT_EQ(universe->GetCollisionSphereList(list)->GetCreateMaxRadius(), radii[list]) << list;
	}
	void* vectors = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_2DVECTORSYSTEM, &vectors, "test");
	ASSERT_NE(vectors, nullptr);
	auto* vectorSystem = dynamic_cast<C2DVectorSystem*>(static_cast<base::IBComInterface*>(vectors));
	EXPECT_EQ(universe->GetObject()->GetUserData(), static_cast<IMCRenderer*>(vectorSystem));
	static_cast<base::IBComInterface*>(vectors)->Release();

	// The engine's own services are registered too, and every step left a
	// check-point line with a growing number.
	for (unsigned id : {0u, 1u, 2u, 3u, 4u, 5u, 29u, 30u})
		EXPECT_TRUE(base::InstanceMill.BComInterfaceExists(static_cast<base::EINTERFACEID>(id))) << id;
	// The server draws on the null device.
	EXPECT_NE(dynamic_cast<CNulls3DDirectX8*>(IBrell3DHal::m_pSingleton), nullptr);
	const std::string log = LoggedSince(m_LogStart);
	int checkpoints = 0, lastLine = 0;
	bool growing = true;
	for (size_t at = log.find("AppStartUp reached Filename:EngineMain.cpp Line:"); at != std::string::npos;
	     at = log.find("AppStartUp reached Filename:EngineMain.cpp Line:", at + 1)) {
		const int line = atoi(log.c_str() + at + strlen("AppStartUp reached Filename:EngineMain.cpp Line:"));
		growing &= line > lastLine;
		lastLine = line;
		++checkpoints;
	}
	EXPECT_GE(checkpoints, 10);
	EXPECT_TRUE(growing);
	// No main script resource: one assert, no Init.
	EXPECT_NE(log.find("cannot load main script resource \"server:py\""), std::string::npos);
	EXPECT_EQ(log.find("CScript::ExecPythonString"), std::string::npos);

	// Game-logic ticks of the real game-logic object: two from an even
	// start, then a burst of 15.
	uint32_t tickStart = 1000;
	const auto ticks = [&tickStart] {
		return (base::blGlobal.GameTimeLogic - tickStart) / base::blGlobal.LogicTickLength;
	};
	void* object = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_GAMELOGICPARSER, &object, "test");
	auto* logic = dynamic_cast<CGameLogicParser*>(static_cast<base::IBCom*>(static_cast<base::IBComInterface*>(object)));
	ASSERT_NE(logic, nullptr);
	base::blGlobal.GameTime = 1000;
	base::blGlobal.GameTimeLogic = 1000;
	CAppMain(false);
	EXPECT_EQ(ticks(), 2u);
	EXPECT_EQ(base::blGlobal.GameTimeLogic, 1128u);
	base::blGlobal.GameTime = 2000;
	tickStart = base::blGlobal.GameTimeLogic;
	const uint32_t logBefore = base::osGlobal.LogCount;
	CAppMain(false);
	EXPECT_EQ(ticks(), 15u);
	EXPECT_NE(LoggedSince(logBefore).find("[INFO] GAMELOGIC BURST 15"), std::string::npos);

	// Each frame copies the game state's map and mode (at most 127
	// characters, the record's text need not end) for the crash log.
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	ASSERT_NE(db, nullptr);
	const gdb::PropertyId state = db->CreateProperty(db->CreateFolder(0, "RulesState"), "GameState", fccT_GAMESTATE, 1);
	auto* record = static_cast<T_GAMESTATE*>(db->Lock(state, nullptr, nullptr, 0));
	ASSERT_NE(record, nullptr);
	snprintf(record->gamemap_mapname, sizeof record->gamemap_mapname, "%s", "hill");
	memset(record->gamemodename, 'g', sizeof record->gamemodename);
	db->Unlock(state);
	EXPECT_EQ(logic->GetGameStateID(), state);
	CAppMain(false);
	EXPECT_STREQ(base::blGlobal.CurrentMap, "hill");
	EXPECT_EQ(std::string(base::blGlobal.GameMode), std::string(127, 'g'));
	// A record that is gone leaves the last names.
	db->DeleteProperty(state, true);
	CAppMain(false);
	EXPECT_STREQ(base::blGlobal.CurrentMap, "hill");
	logic->Release();

	// A server frame without a due tick sleeps 4 ms and renders nothing.
	const uint32_t before = g_MainNow;
	CAppMain(false);
	EXPECT_EQ(g_MainNow - before, 4u);
	// The scene driver made the item manager, whose "Items" folder its tick
	// fires into (the order of the tick's events is the driver's own test).
	ASSERT_NE(CItemMgr::m_pSingleton, nullptr);
	EXPECT_NE(CItemMgr::m_pSingleton->GetItemsFolder(), 0);
	base::blGlobal.GameTime = base::blGlobal.GameTimeLogic;  // a tick is due
	CAppMain(false);

	// Close: no end screens, no companion program, the services in order.
	const fs::path traffic = m_Root / "overall_network.csv";
	EXPECT_FALSE(fs::exists(traffic));
	const uint32_t logAtClose = base::osGlobal.LogCount;
	app.Quit();
	CAppMain(true);
	EXPECT_EQ(base::blGlobal.quit, 1u);
	// The traffic file, once, after the network service: its header and zeros.
	const std::string closeLog = LoggedSince(logAtClose);
	const size_t wrote = closeLog.find("cNetTrafficStats: wrote ");
	EXPECT_NE(wrote, std::string::npos);
	EXPECT_EQ(closeLog.find("cNetTrafficStats: wrote ", wrote + 1), std::string::npos);
	EXPECT_LT(closeLog.find("network server destructor"), wrote);
	std::string header;
	for (const char* kind : {"incTraffic", "sendTraffic", "incOverhead", "sendOverhead", "incPackets", "sendPackets"})
		header += std::string(kind) + " ack, " + kind + " rel, " + kind + " unrel , ";
	std::string zeros = "0";
	for (int i = 1; i < 24; ++i)
		zeros += ", 0";
	FILE* f = fopen(traffic.c_str(), "r");
	ASSERT_NE(f, nullptr);
	char line[1024] = {};
	const size_t n = fread(line, 1, sizeof line - 1, f);
	fclose(f);
	EXPECT_EQ(std::string(line, n), header + zeros + "\n");
	EXPECT_EQ(GetAppPhase(), APP_PHASE_CLOSING);
	EXPECT_EQ(CMCLocalSystem::m_pSingleton, nullptr);
	EXPECT_EQ(CDecalMgr::getSingletonPtr(), nullptr);
	EXPECT_EQ(IBrell3DHal::m_pSingleton, nullptr);
	EXPECT_FALSE(base::InstanceMill.BComInterfaceExists(base::IID_BRELL3DHAL));
	EXPECT_EQ(g_pDataPacketPoll, nullptr);  // the packet pool goes last
	// The universe was shut down: no sphere lists until it opens again.
	EXPECT_EQ(universe->GetCollisionSphereList(0), nullptr);
	EXPECT_EQ(ISoundSystem::m_pSingleton, nullptr);
	EXPECT_FALSE(base::InstanceMill.BComInterfaceExists(base::IID_SOUNDSYSTEM));
	EXPECT_FALSE(base::InstanceMill.BComInterfaceExists(base::IID_RSCSYSTEM));
	EXPECT_TRUE(base::InstanceMill.BComInterfaceExists(base::IID_EVENTSYSTEM));  // lives until the process ends
}

// An idle server wakes once a frame: a frame without a due tick rests its
// 4 ms after its work and on to the next frame's start in the same sleep; a
// frame with a tick sleeps the rest of its 10 ms in the next pump, in one
// call. No frame is shorter than 10 ms, and the 64 ms ticks keep their time.
TEST_F(EngineRun, AnIdleServerWakesOnceAFrameAndTicksOnTime)
{
	ASSERT_EQ(Start("-user:server -nulldevice"), 1);
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	ASSERT_NE(db, nullptr);
	SPlugInProbe probe(db);
	const gdb::PropertyId clock = db->CreateProperty(db->CreateFolder(0, "PlugIns"), "Clock", gdb::fccINT32, 1);
	base::blGlobal.GameTimeLogic = base::blGlobal.GameTime + base::blGlobal.LogicTickLength;  // no burst to catch up

	constexpr uint32_t kRunMs = 3000;
	const auto apart = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
	for (const uint32_t work : {0u, 3u, 8u}) {  // the frame's work before its ticks
		probe.work = work;
		CAppMain(true);
		uint32_t frameAt = probe.at, sleepsAt = probe.sleepsAt;
		uint32_t lastTickAt = 0, ticks = 0, longestFrame = 0;
		const uint32_t start = frameAt;
		while (g_MainNow - start < kRunMs) {
			const uint32_t logicBefore = base::blGlobal.GameTimeLogic;
			const int eventsBefore = probe.events[clock];
			CAppMain(true);
			ASSERT_EQ(probe.events[clock], eventsBefore + 1);
			const uint32_t frame = probe.at - frameAt;
			EXPECT_GE(frame, 10u) << "work " << work;
			EXPECT_EQ(probe.sleepsAt - sleepsAt, 1u) << "work " << work;  // one wake from one frame to the next
			longestFrame = std::max(longestFrame, frame);
			frameAt = probe.at;
			sleepsAt = probe.sleepsAt;
			const uint32_t ran = (base::blGlobal.GameTimeLogic - logicBefore) / base::blGlobal.LogicTickLength;
			EXPECT_LE(ran, 1u);
			if (ran == 0) {
				EXPECT_GE(g_MainNow - (probe.at + work), 4u) << "work " << work;  // the rest after the frame's work
			} else {
				if (lastTickAt) {
					EXPECT_LE(apart(probe.at - lastTickAt, 64), 12u) << "work " << work;
				}
				lastTickAt = probe.at;
				ticks += ran;
			}
		}
		EXPECT_LE(apart(ticks * 64, g_MainNow - start), 64u) << "work " << work << ": " << ticks << " ticks";
		EXPECT_LE(longestFrame, std::max(10u, work + 4)) << "work " << work;
	}
}

// The frame's plug-in event reaches a "\PlugIns" folder made after the
// start, and one made again after it was deleted; a folder of another name
// that takes the freed id gets none.
TEST_F(EngineRun, APlugInsFolderMadeAfterTheStartGetsTheFrameEvent)
{
	ASSERT_EQ(Start("-user:server -nulldevice"), 1);
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	ASSERT_NE(db, nullptr);
	ASSERT_EQ(db->GetFolderID("\\PlugIns"), 0);
	SPlugInProbe probe(db);
	CAppMain(true);

	const gdb::FolderId folder = db->CreateFolder(0, "PlugIns");
	const gdb::PropertyId first = db->CreateProperty(folder, "Probe", gdb::fccINT32, 1);
	CAppMain(true);
	CAppMain(true);
	EXPECT_EQ(probe.events[first], 2);

	ASSERT_TRUE(db->DeleteFolder(folder));
	const gdb::FolderId other = db->CreateFolder(0, "Elsewhere");
	ASSERT_EQ(other, folder);  // the freed id again
	const gdb::PropertyId elsewhere = db->CreateProperty(other, "Probe", gdb::fccINT32, 1);
	CAppMain(true);
	EXPECT_EQ(probe.events[elsewhere], 0);

	const gdb::PropertyId again = db->CreateProperty(db->CreateFolder(0, "PlugIns"), "Probe", gdb::fccINT32, 1);
	CAppMain(true);
	EXPECT_EQ(probe.events[again], 1);
	EXPECT_EQ(probe.events[elsewhere], 0);
}

// The close keeps the event system until the process ends; a second start
// in the same process releases it (its listeners hear their events go) and
// makes its own.
TEST_F(EngineRun, ASecondStartReleasesTheEventSystemOfTheFirst)
{
	struct SListener : events::IEventListener
	{
		const char* getName() const override { return "EngineRunListener"; }
		void onEvent(unsigned int, const void*) override {}
		void onUnregisterEvent(unsigned int) override { ++gone; }
		int gone = 0;
	};
	// It lives for the process: a hub that is not released keeps it listed.
	static SListener listener;
	listener.gone = 0;
	ASSERT_EQ(Start("-user:server -nulldevice"), 1);
	auto* first = base::QueryRegistered<events::CEventSystem>(base::IID_EVENTSYSTEM, "test");
	ASSERT_NE(first, nullptr);
	ASSERT_TRUE(first->registerEventListener(first->getEventIDByName("EngineRunEvent", true), &listener));
	first->Release();
	Close();
	EXPECT_TRUE(base::InstanceMill.BComInterfaceExists(base::IID_EVENTSYSTEM));
	EXPECT_EQ(listener.gone, 0);

	CAssertWatch asserts;
	ASSERT_EQ(Start("-user:server -nulldevice"), 1);
	EXPECT_EQ(listener.gone, 1);
	EXPECT_FALSE(asserts.Contains("There is already an instance of CEventSystem."));
	auto* second = base::QueryRegistered<events::CEventSystem>(base::IID_EVENTSYSTEM, "test");
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(second->getEventIDByName("EngineRunEvent"), events::kNoEvent);
	second->Release();
}

TEST_F(EngineRun, ClientOpensItsWindowAndTakesScreenshots)
{
	ASSERT_TRUE(win::Startup(win::EBackEnd::Fake));
	ASSERT_EQ(Start(""), 1);
	EXPECT_FALSE(base::blGlobal.bIsServer);
	// The client draws with OpenGL, here without a display (EGL surfaceless).
	auto* device = dynamic_cast<CBrell3DDirectX8*>(IBrell3DHal::m_pSingleton);
	ASSERT_NE(device, nullptr);
	EXPECT_TRUE(device->IsInstanceValid());
	ASSERT_NE(base::osGlobal.hWnd, nullptr);
	// The start screen: its bar made, the steps counted as files were added.
	auto* scene = dynamic_cast<CBrell3D*>(IBrell3D::m_pSingleton);
	ASSERT_NE(scene, nullptr);
	EXPECT_NE(scene->GetLoadingScreen().GetBar(), nullptr);
	EXPECT_GE(scene->GetLoadingScreen().GetSteps(), 1u);
	EXPECT_EQ(scene->GetObjectCreator(base::FILEFORMAT_V2D), &Create2DVectorObjectInterface);
	// The device gave the window the caption of its creation record.
	EXPECT_EQ(std::string(base::osGlobal.WindowTitle).rfind("Korvath ", 0), 0u) << base::osGlobal.WindowTitle;
	// A client plays through the real sound service, here on OpenAL's null
	// driver, with the 3D provider the default configuration names.
	const auto* sound = dynamic_cast<CSoundSystem*>(ISoundSystem::m_pSingleton);
	ASSERT_NE(sound, nullptr);
	EXPECT_TRUE(sound->HasDigitalDriver());
	EXPECT_TRUE(sound->Has3DProvider());

	// F11 alone saves "Pic000-<logic time>.tga" above the install root; a
	// second picture at the same logic time gets the next counter.
	const fs::path above = m_Base;
	std::vector<fs::path> pictures;
	for (int i = 0; i < 2; ++i) {
		win::fake::KeyDown(VK_F11);
		win::fake::KeyUp(VK_F11);
		CAppMain(true);  // handles the key messages
		const uint32_t logicTime = base::blGlobal.GameTimeLogic;
		CAppMain(false);  // the table shows the key pressed
		char name[64];
		snprintf(name, sizeof name, "Pic%03d-%lu.tga", i, static_cast<unsigned long>(logicTime));
		pictures.push_back(above / name);
		base::blGlobal.GameTimeLogic = logicTime;  // keep the logic time for the second picture
	}
	// Each is the back buffer: a 32-bit bottom-up image of the configured
	// 800 x 600, opaque although the back buffer has no alpha.
	for (const fs::path& p : pictures) {
		EXPECT_TRUE(fs::exists(p)) << p;
		EXPECT_EQ(fs::exists(p) ? fs::file_size(p) : 0u, 18u + 800u * 600u * 4u) << p;
		std::ifstream in(p, std::ios::binary);
		const std::vector<unsigned char> head((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		ASSERT_GE(head.size(), 22u);
		EXPECT_EQ(head[16], 32);
		EXPECT_EQ(head[17], 8);
		EXPECT_EQ(head[21], 0xFF);  // the alpha of the first pixel
		fs::remove(p);
	}

	app.Quit();
	CAppMain(true);
	EXPECT_EQ(base::blGlobal.quit, 1u);
	EXPECT_EQ(IBrell3DHal::m_pSingleton, nullptr);
}

TEST_F(EngineRun, ClientUnderSdlWithoutADisplay)
{
	setenv("SDL_VIDEODRIVER", "dummy", 1);
	ASSERT_EQ(Start("-nulldevice"), 1);
	EXPECT_EQ(win::CurrentBackEnd(), win::EBackEnd::Display);
	EXPECT_NE(base::osGlobal.hWnd, nullptr);
	for (int i = 0; i < 3; ++i)
		CAppMain(true);
	app.Quit();
	CAppMain(true);
	EXPECT_EQ(base::blGlobal.quit, 1u);
	unsetenv("SDL_VIDEODRIVER");
}

TEST_F(EngineRun, ClientDrawsIntoAnSdlWindow)
{
	// SDL's offscreen display gives an OpenGL window: the device draws on its
	// context and presents into it.
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	ASSERT_EQ(Start(""), 1);
	EXPECT_EQ(win::CurrentBackEnd(), win::EBackEnd::Display);
	auto* device = dynamic_cast<CBrell3DDirectX8*>(IBrell3DHal::m_pSingleton);
	ASSERT_NE(device, nullptr);
	EXPECT_TRUE(device->IsInstanceValid());
	for (int i = 0; i < 3; ++i)
		CAppMain(true);
	EXPECT_EQ(device->TestCooperativeLevel(), TCL_READY);
	app.Quit();
	CAppMain(true);
	EXPECT_EQ(base::blGlobal.quit, 1u);
	unsetenv("SDL_VIDEODRIVER");
}

TEST_F(EngineRun, AServiceThatCannotBeMadeFailsTheStartUpCleanly)
{
	// A window of no width cannot be made, and with it no device.
	WriteText(m_Root / "Bin" / "Config" / "Config.ini",
	          "[default]\nlogfilter=APPSTARTUP NET\nlognoconsole=1\nlognofile=1\nscreenWidth=0\n");
	EXPECT_EQ(Start("-user:server -nulldevice"), 0);
	EXPECT_NE(LoggedSince(m_LogStart).find("[ERROR] start-up: the 3D device could not be created"), std::string::npos);
	EXPECT_EQ(IBrell3DHal::m_pSingleton, nullptr);
	EXPECT_FALSE(base::InstanceMill.BComInterfaceExists(base::IID_ENVIRONMENT));
}

// The client's default start as the build lays it out (its scripts, its
// configuration folder, the content pack): the main script sets up the
// sample scene, and a frame of it matches its golden image. The sample's
// content grows, so the golden is written anew (KQ_WRITE_GOLDENS) whenever it
// does.
TEST_F(EngineRun, TheClientsSampleSceneMatchesItsGolden)
{
	const fs::path built = fs::path(os::ExecutablePath()).parent_path().parent_path().parent_path();
	fs::copy(built / "bin" / "python", m_Root / "Bin" / "python", fs::copy_options::recursive);
	fs::copy(built / "bin" / "Config", m_Root / "Bin" / "Config", fs::copy_options::recursive);
	fs::copy_file(built / "korvath1.pak", m_Root / "korvath1.pak");
	if (fs::exists(built / "Art"))
		fs::copy(built / "Art", m_Root / "Art", fs::copy_options::recursive);

	ASSERT_TRUE(win::Startup(win::EBackEnd::Fake));
	ASSERT_EQ(Start(""), 1);
	EXPECT_NE(LoggedSince(m_LogStart).find("python: Client: sample scene of"), std::string::npos);
	for (int frame = 0; frame < 4; ++frame)
		CAppMain(true);
	uint32_t width = 0, height = 0;
	ASSERT_NE(IBrell3DHal::m_pSingleton, nullptr);
	const std::vector<uint32_t> pixels = golden::BackBuffer(*IBrell3DHal::m_pSingleton, width, height);
	const char* source = getenv("KQ_SOURCE_DIR");
	const std::string golden = std::string(source ? source : ".") + "/engine/startup/tests/golden/sample_scene.png";
	EXPECT_TRUE(golden::Compare(pixels, width, height, golden, "sample_scene"));

	// The 3D listener stands at the eye less the scene offset that the
	// script's sgp.InitCamera set, and faces the view.
	auto* sound = dynamic_cast<CSoundSystem*>(ISoundSystem::m_pSingleton);
	ASSERT_NE(sound, nullptr);
	ASSERT_NE(ISceneGraphParser::m_pSingleton, nullptr);
	const base::SVector3D offset = CurrentSceneOffset();
	EXPECT_TRUE(offset.x != 0.0f || offset.z != 0.0f);
	base::pFrameworkConfig->LogFilter |= base::LOG_SOUND;
	const uint32_t mark = base::osGlobal.LogCount;
	CAppMain(true);
	const base::SVector3D eye = *ISceneGraphParser::m_pSingleton->GetCameraPosition();
	const base::SVector3D view = *ISceneGraphParser::m_pSingleton->GetCameraDirection();
	const audio::SVector heard = sound->GetBackend().GetListenerPosition(sound->GetListener());
	EXPECT_NEAR(heard.x, eye.x - offset.x, 1e-3f);
	EXPECT_NEAR(heard.y, eye.y - offset.y, 1e-3f);
	EXPECT_NEAR(heard.z, eye.z - offset.z, 1e-3f);
	char facing[96];
	snprintf(facing, sizeof facing, "sound listener face (%.1f,%.1f,%.1f)", view.x, view.y, view.z);
	EXPECT_NE(LoggedSince(mark).find(facing), std::string::npos) << facing;
}
