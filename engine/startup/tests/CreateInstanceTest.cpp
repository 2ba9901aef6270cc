// Component creation by interface id.
#include "base/Environment.h"
#include "base/EventSystem.h"
#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"
#include "effects/hud/HealthBars.h"
#include "effects/vector/VectorSystem.h"
#include "engine/startup/Creators.h"
#include "engine/Global.h"
#include "engine/startup/PhysicsBridge.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "engine/rsc/RscSystem.h"
#include "game/logic/GameLogic.h"
#include "net/service/Chat.h"
#include "net/service/NetClient.h"
#include "net/service/FrameworkServer.h"
#include "ui/App.h"
#include "input/InputService.h"
#include "render/device/Brell3DHal.h"
#include "render/device/ImageHelper.h"
#include "script/Console.h"
#include "script/ScriptSystem.h"
#include "sound/CSoundSystem.h"
#include "sound/DummySoundSystem.h"
#include "terrain/col/CollisionInstanceMill.h"
#include "terrain/tem/TerrainModifierService.h"
#include "terrain/tmf/TerrainModificationFactory.h"
#include "terrain/tof/TerrainInstanceMill.h"
#include "ui/SurfaceManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Sets the process-wide server flag for its own lifetime and puts the old value back when
// destroyed, so one row's client or server choice never reaches the next row or a later test.
struct SServerGuard
{
	// The member initialiser reads the old flag before the body overwrites it.
	explicit SServerGuard(bool server) : saved(base::blGlobal.bIsServer) { base::blGlobal.bIsServer = server; }
	~SServerGuard() { base::blGlobal.bIsServer = saved; }
	bool saved;
};

// Registers an object in the process's registry while it lives.
struct SRegisteredInterface
{
	SRegisteredInterface(base::EINTERFACEID id, base::IBComInterface* object) : id(id)
	{
		base::InstanceMill.RegisterObject(id, object);
	}
	// Registers null under the same id, so the registry keeps no pointer to an object that may
	// already be gone.
	~SRegisteredInterface() { base::InstanceMill.RegisterObject(id, nullptr); }
	base::EINTERFACEID id;
};

// Gives the row table a plain function pointer that is true when the object's dynamic type is T or
// derives from T.
template <class T>
bool Is(base::IBComInterface* object)
{
	return dynamic_cast<T*>(object) != nullptr;
}

// The engine's creators, as its start-up sets them.
class CreateInstance : public testing::Test
{
protected:
	// Runs before each test, so a test run on its own still finds the creators in place.
	void SetUp() override { engine::RegisterCreators(); }
};

}  // namespace

TEST_F(CreateInstance, EveryIdCreatesItsClassOrNullWithUnknownId)
{
	// One expected outcome per id and server setting; a null predicate means the id must give a
	// null object and exactly one "Unknown ID" assert.
	struct SRow
	{
		unsigned id;
		bool server;
		bool (*is)(base::IBComInterface*);  // null: no creation
	};
	// Ids 1, 9 and 23 appear twice because the server flag picks a different class for them; 1000
	// checks an id far beyond the listed ones.
	const SRow rows[] = {
	    {0, false, Is<CMsgSys>},
	    {1, false, Is<NetClient>},
	    {1, true, Is<CFrameworkServer>},
	    {2, false, Is<rsc::CCbsRscSystem>},
	    {3, false, nullptr},
	    {4, false, Is<ImageHelper>},
	    {5, false, Is<CBrellInput>},
	    {6, false, Is<C2DVectorSystem>},
	    {7, false, Is<CGameLogicParser>},
	    {8, false, nullptr},
	    {9, false, Is<CSoundSystem>},
	    {9, true, Is<CDummySoundSystem>},
	    {10, false, nullptr},
	    {11, false, Is<CGameConsole>},
	    {12, false, Is<CKillMessageConsole>},
	    {13, false, Is<CXMLParser>},
	    {14, false, nullptr},
	    {15, false, nullptr},
	    {16, false, nullptr},
	    {17, false, nullptr},
	    {18, false, Is<tem::CTerrainModifier>},
	    {19, false, Is<tmf::CTerrainModificationFactory>},
	    {20, false, Is<tof::CTerrainInstanceMill>},
	    {21, false, Is<col::CCollisionInstanceMill>},
	    {22, false, Is<CSurfaceManager>},
	    {23, false, Is<CChatClient>},
	    {23, true, Is<CChatServer>},
	    {24, false, Is<O2DS::C2DApp>},
	    {25, false, nullptr},
	    {26, false, nullptr},
	    {27, false, nullptr},
	    {28, false, nullptr},
	    {29, false, Is<CEnvironment>},
	    {30, false, Is<events::CEventSystem>},
	    {31, false, nullptr},
	    {32, false, nullptr},
	    {1000, false, nullptr},
	};
	// A local mill serves as the factory; the environment and any self-registration go into the
	// global base::InstanceMill instead.
	base::CInstanceMill mill;
	// The consoles take the environment of the process's registry.
	CEnvironment environment;
	// Stays registered across all rows and is removed only when the test ends.
	const SRegisteredInterface registered(base::IID_ENVIRONMENT, &environment);
	for (const SRow& row : rows) {
		// Constructed inside the loop, so the flag is restored at the end of every row, including
		// rows that leave early through continue.
		SServerGuard server(row.server);
		// The resource system keeps its groups in the game database, and so
		// does the sound system its folders.
		const bool database = row.id == base::IID_RSCSYSTEM || row.id == base::IID_SOUNDSYSTEM;
		// Only these two ids get a database, made before creation and deleted after the object is
		// released.
		if (database)
			gdb::IGameDataBase::CreateSingleton();
		// Starts after the database exists, so it counts only asserts raised from creation on.
		CAssertWatch watch;
		// Starts out non-null, so the null check below proves that CreateInstance wrote null
		// rather than leaving the value untouched.
		void* out = &mill;
		// A return of 0 is expected even for unknown ids; the failure shows only as a null object
		// and the assert.
		EXPECT_EQ(mill.CreateInstance(static_cast<base::EINTERFACEID>(row.id), &out, nullptr), 0) << row.id;
		auto* object = static_cast<base::IBComInterface*>(out);
		if (!row.is) {
			EXPECT_EQ(out, nullptr) << row.id;
			EXPECT_EQ(watch.Raised(), 1u) << row.id;
			EXPECT_EQ(watch.Last(), "Unknown ID") << row.id;
			continue;
		}
		// Stops the whole test at the first null object, so the rows after it go unchecked.
		ASSERT_NE(object, nullptr) << row.id;
		// The suffix tells the two rows of a shared id apart in a failure message.
		EXPECT_TRUE(row.is(object)) << row.id << (row.server ? " server" : " client");
		// A client's sound system asks for the resource system and the console,
		// which no one registered here.
		const std::vector<std::string> none, soundAsks = {"BComQueryInterface 2 failed (pObject=NULL)",
		                                                   "BComQueryInterface 11 failed (pObject=NULL)"};
		// The server's sound row makes the dummy system, which raises no asserts.
		const bool sound = row.id == base::IID_SOUNDSYSTEM && !row.server;
		// The terrain service asks for the components it works with; only the
		// environment is registered.
		const std::vector<std::string> terrainAsks = {
		    "Could not obtain pointer to MessageSystem!", "Could not obtain pointer to TerrainModificationFactory!",
		    "Could not obtain pointer to TerrainInstanceMill!", "Could not obtain pointer to NetworkService!",
		    "Could not obtain pointer to Event System!", "Could not create modifications folder.",
		    "Could not create states folder."};
		// So does the terrain object factory.
		const std::vector<std::string> terrainObjectsAsks = {"Could not obtain pointer to MS.",
		                                                     "Could not obtain pointer to Network Service."};
		// Chooses the expected assert texts for the row; vectors are compared element by element,
		// so the order of the texts matters too; every row not picked out here must raise none.
		EXPECT_EQ(watch.Texts(), sound                                     ? soundAsks
		                         : row.id == base::IID_TERRAINMODIFIER    ? terrainAsks
		                         : row.id == base::IID_TERRAININSTANCEMILL ? terrainObjectsAsks
		                                                                   : none)
		    << row.id;
		// The factory registers nothing; the caller does.
		EXPECT_FALSE(mill.BComInterfaceExists(static_cast<base::EINTERFACEID>(row.id))) << row.id;
		// Creating the surface manager adds no reference (its count stays 1, as the third test
		// checks), so releasing it here would drop the shared manager's only reference.
		if (row.id != base::IID_SURFACEMANAGER)
			object->Release();
		if (database)
			gdb::IGameDataBase::DeleteSingleton();
	}
}

TEST_F(CreateInstance, InitialisesConsolesAndOpensTheDisplayRightAfterConstruction)
{
	base::CInstanceMill mill;
	void* out = nullptr;

	// The text goes in the third, char* parameter, hence the const_cast.
	mill.CreateInstance(base::IID_GAMECONSOLE, &out, const_cast<char*>("pal1"));
	auto* console = dynamic_cast<CGameConsole*>(static_cast<base::IBComInterface*>(out));
	ASSERT_NE(console, nullptr);
	// Initialised by creation alone; the caller makes no further call first.
	EXPECT_TRUE(console->IsInitialised());
	EXPECT_NE(console->GetCommand("quit", nullptr), nullptr);
	console->Release();

	mill.CreateInstance(base::IID_KILLMESSAGECONSOLE, &out, const_cast<char*>("pal1"));
	auto* kills = dynamic_cast<CKillMessageConsole*>(static_cast<base::IBComInterface*>(out));
	ASSERT_NE(kills, nullptr);
	EXPECT_TRUE(kills->IsInitialised());
	ASSERT_NE(kills->GetTicker(), nullptr);
	EXPECT_FLOAT_EQ(kills->GetTicker()->GetPeriod(), 1.0f);
	// The ticker is registered with CTickControl at construction, with a period of 1.
	EXPECT_TRUE(CTickControl::Owns(kills->GetTicker()));
	EXPECT_EQ(kills->GetCommandCount(), 0u);  // no commands of its own
	kills->Release();

	mill.CreateInstance(base::IID_2DAPP, &out, nullptr);
	auto* application = dynamic_cast<O2DS::C2DApp*>(static_cast<base::IBComInterface*>(out));
	ASSERT_NE(application, nullptr);
	// Creating the application makes it the one that GetApp returns.
	EXPECT_EQ(O2DS::C2DApp::GetApp(), application);
	ASSERT_NE(application->GetRoot(), nullptr);
	EXPECT_EQ(application->GetNamedWnd("shell"), application->GetRoot());
	application->Release();
	// Releasing the application clears the global pointer again.
	EXPECT_EQ(O2DS::C2DApp::GetApp(), nullptr);
}

TEST_F(CreateInstance, SelfRegisteringAndSharedComponents)
{
	base::CInstanceMill mill;
	void* out = nullptr;

	// The image helper registers itself in the global registry and leaves it
	// when it goes.
	ASSERT_FALSE(base::InstanceMill.BComInterfaceExists(base::IID_IMAGEHELPER));
	// Created through the local mill, yet it shows up in the global registry.
	mill.CreateInstance(base::IID_IMAGEHELPER, &out, nullptr);
	ASSERT_NE(out, nullptr);
	EXPECT_TRUE(base::InstanceMill.BComInterfaceExists(base::IID_IMAGEHELPER));
	static_cast<base::IBComInterface*>(out)->Release();
	EXPECT_FALSE(base::InstanceMill.BComInterfaceExists(base::IID_IMAGEHELPER));

	// Id 22 hands out the one surface manager without a reference.
	void* first = nullptr;
	void* second = nullptr;
	// Both calls give the same object, and neither call adds a reference.
	mill.CreateInstance(base::IID_SURFACEMANAGER, &first, nullptr);
	mill.CreateInstance(base::IID_SURFACEMANAGER, &second, nullptr);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first, second);
	EXPECT_EQ(dynamic_cast<CSurfaceManager*>(static_cast<base::IBComInterface*>(first))->GetRefCnt(), 1);

	// A network service made while a message system is registered listens to
	// it and stops when it goes.
	mill.CreateInstance(base::IID_MSGSYS, &out, nullptr);
	auto* msgsys = dynamic_cast<CMsgSys*>(static_cast<base::IBComInterface*>(out));
	ASSERT_NE(msgsys, nullptr);
	// Must be registered before the network service is made, because the service looks it up at
	// creation.
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, msgsys);
	mill.CreateInstance(base::IID_NETWORKSERVICE, &out, nullptr);
	auto* service = dynamic_cast<INetworkService*>(static_cast<base::IBComInterface*>(out));
	ASSERT_NE(service, nullptr);
	// One reference comes from creation and one is taken by the service.
	EXPECT_EQ(msgsys->GetRefCnt(), 2);
	delete service;
	EXPECT_EQ(msgsys->GetRefCnt(), 1);
	// Unregistered before the final release, so the registry never points at a destroyed message
	// system.
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, nullptr);
	msgsys->Release();
}

TEST_F(CreateInstance, GettersHandOutTheSingletonsWithoutReferences)
{
	base::CInstanceMill mill;
	// Before any singleton exists, these getters give null; the database getter simply mirrors the
	// static pointer, whatever it holds.
	EXPECT_EQ(mill.getBrell3DHal(), nullptr);
	EXPECT_EQ(mill.getScriptSystem(), nullptr);
	EXPECT_EQ(mill.getIndicatorRenderer(), nullptr);
	EXPECT_EQ(mill.getGameDatabase(), gdb::IGameDataBase::m_pSingleton);

	S2DInit init = {640, 480, 32, 1, 0, 0, "test"};
	const bool wasNull = base::blGlobal.bNullDevice;
	// The null-device flag is set only around the device creation and restored straight after, so
	// the rest of the process keeps its own setting.
	base::blGlobal.bNullDevice = true;
	ASSERT_TRUE(IBrell3DHal::CreateSingleton(&init));
	base::blGlobal.bNullDevice = wasNull;
	IScriptSystem::CreateSingleton();
	HealthBarMgr::CreateSingleton();
	StartMCUniverse();
	EXPECT_EQ(mill.getBrell3DHal(), IBrell3DHal::m_pSingleton);
	// The getter hands out the device without adding a reference.
	EXPECT_EQ(mill.getBrell3DHal()->GetRefCnt(), 1);
	EXPECT_EQ(mill.getScriptSystem(), IScriptSystem::m_pSingleton);
	EXPECT_EQ(mill.getIndicatorRenderer(), HealthBarMgr::m_pSingleton);
	EXPECT_EQ(mill.getMCUniverse(), GetMCUniverse());
	// Deleted in the reverse order of creation; afterwards the device getter is null again.
	HealthBarMgr::DeleteSingleton();
	IScriptSystem::DeleteSingleton();
	IBrell3DHal::DeleteSingleton();
	EXPECT_EQ(mill.getBrell3DHal(), nullptr);
}
