// Applying the configuration: the "\Config" properties, their records, the
// process-wide pointers, the processor flags and the "scfg" handler.
#include "engine/startup/ApplyConfig.h"

#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/NetworkService.h"
#include "net/service/FrameworkServer.h"
#include "render/device/Brell3DHal.h"
#include "render/device/TextureManager.h"
#include "render/scene/Brell3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A record member's value beside the value it should have.
struct SValueRow
{
	// Members of any numeric type are widened to double so that one table can hold them all.
	const char* member;
	double actual;
	double expected;
};

// T is any type that static_cast can turn into a double, bools and chars included.
template <class T> SValueRow Row(const char* member, T actual, double expected)
{
	return {member, static_cast<double>(actual), expected};
}

// A configuration record, a game database, the null device and the scene
// renderer (texture manager id 10); a server test adds the message system
// (id 0) and the server's network service (id 1).
class ApplyConfig : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// blGlobal is saved as raw bytes and restored the same way in TearDown, so each test
		// starts from the process's values whatever ApplyFrameworkConfig wrote.
		memcpy(&m_SavedGlobal, &base::blGlobal, sizeof m_SavedGlobal);
		m_bSavedSSE = base::osGlobal.bSSE;
		m_bSavedSSE2 = base::osGlobal.bSSE2;
		m_bSaved3DNow = base::osGlobal.b3DNow;
		m_pSavedConfig = base::pFrameworkConfig;
		// ApplyFrameworkConfig reads its keys through base::pFrameworkConfig, pointed here at the
		// fixture's own m_Config.
		base::pFrameworkConfig = &m_Config;
		base::blGlobal.bIsServer = false;
		base::blGlobal.bNullDevice = true;  // no OpenGL for the configuration

		gdb::IGameDataBase::CreateSingleton();
		m_pDatabase = gdb::IGameDataBase::m_pSingleton;
		S2DInit init{800, 600, 32, 1, 0, 0, "test"};
		ASSERT_TRUE(IBrell3DHal::CreateSingleton(&init));
		// Instancing is reported as supported, so InstancedMeshes.Enable follows the key unless a
		// test clears this flag.
		IBrell3DHal::m_pSingleton->instancingSupported = 1;
		IBrell3D::CreateSingleton();
	}

	void TearDown() override
	{
		// Registry entries are cleared before Release so the registry never holds a released
		// object. The singletons then go in the reverse of SetUp's order: renderer, device,
		// database.
		if (m_pNetwork) {
			base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, nullptr);
			m_pNetwork->Release();
		}
		if (m_pMsgSys) {
			base::InstanceMill.RegisterObject(base::IID_MSGSYS, nullptr);
			m_pMsgSys->Release();
		}
		IBrell3D::DeleteSingleton();
		IBrell3DHal::DeleteSingleton();
		gdb::IGameDataBase::DeleteSingleton();
		base::pFrameworkConfig = m_pSavedConfig;
		base::osGlobal.bSSE = m_bSavedSSE;
		base::osGlobal.bSSE2 = m_bSavedSSE2;
		base::osGlobal.b3DNow = m_bSaved3DNow;
		memcpy(&base::blGlobal, &m_SavedGlobal, sizeof m_SavedGlobal);
	}

	// Switches to server mode and registers the two services the server path uses under their ids;
	// TearDown unregisters and releases them.
	void BecomeServer()
	{
		base::blGlobal.bIsServer = true;
		m_pMsgSys = new CMsgSys();
		base::InstanceMill.RegisterObject(base::IID_MSGSYS, m_pMsgSys);
		m_pNetwork = new CFrameworkServer();
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, m_pNetwork);
	}

	// Valid only after ApplyFrameworkConfig has set blGlobal's record pointers.
	gdb::T_CONFIG& Config() { return *static_cast<gdb::T_CONFIG*>(base::blGlobal.pConfig); }
	gdb::T_SERVERCONFIG& ServerConfig() { return *static_cast<gdb::T_SERVERCONFIG*>(base::blGlobal.pServerConfig); }

	base::CFrameworkConfig m_Config;
	gdb::IGameDataBase* m_pDatabase = nullptr;
	CMsgSys* m_pMsgSys = nullptr;
	INetworkService* m_pNetwork = nullptr;

private:
	base::SGlobal m_SavedGlobal;
	bool m_bSavedSSE = false;
	bool m_bSavedSSE2 = false;
	bool m_bSaved3DNow = false;
	base::CFrameworkConfig* m_pSavedConfig = nullptr;
};

TEST_F(ApplyConfig, ClientRecordsAndPointers)
{
	m_Config.bShowBCheck = 1;
	m_Config.MipMapLOD = 3;
	m_Config.netrate = 5000;
	m_Config.Render_InstancedMeshes = 1;
	m_Config.mission = std::string(100, 'm').c_str();
	m_Config.soundprovider = "OpenAL";
	m_Config.ShadowMap = 1;
	m_Config.ShadowMapRes = 3;
	base::blGlobal.StateFlags = base::SGlobal::ResetAfterRestore | base::SGlobal::AppActive;
	base::blGlobal.bDebugOverlay = true;

	ApplyFrameworkConfig();

	base::SGlobal& g = base::blGlobal;
	const gdb::PropertyId configId = m_pDatabase->GetPropertyID("\\Config\\Config");
	ASSERT_NE(configId, 0);
	// The configuration record lives at "\Config\Config", and its id and data pointer are copied
	// into blGlobal.
	EXPECT_EQ(g.idConfig, static_cast<uint32_t>(configId));
	ASSERT_NE(g.pConfig, nullptr);
	EXPECT_EQ(m_pDatabase->GetPropertyFCC(configId), gdb::fccT_CONFIG);
	EXPECT_EQ(g.idGDBDebug, static_cast<uint32_t>(m_pDatabase->GetPropertyID("\\Config\\GDBDebug")));
	ASSERT_NE(g.pGDBDebug, nullptr);
	EXPECT_EQ(+static_cast<gdb::T_GDBDEBUG*>(g.pGDBDebug)->LogChanges, 0);
	// bShowBCheck 1 turns into bCheckMsgBox. The debug overlay is switched off, and
	// ResetAfterRestore is cleared while AppActive stays.
	EXPECT_TRUE(g.bCheckMsgBox);
	EXPECT_FALSE(g.bDebugOverlay);
	EXPECT_EQ(g.StateFlags, static_cast<uint32_t>(base::SGlobal::AppActive));

	// The record is written in place: no time stamp, still uninitialised.
	EXPECT_TRUE(m_pDatabase->GetPropertyLockFlags(configId) & gdb::kLockNotInitialised);

	const gdb::T_CONFIG& c = Config();
	// The group before "From the keys" holds values the record gets without any key set here.
	// SpeedXInv and RangeXInv are the reciprocals of SpeedX and RangeX, 1 / 1.5, about 0.667.
	const SValueRow rows[] = {
	    Row("TimeModifier", c.TimeModifier, 100),
	    Row("RenderShotFX", c.RenderShotFX, 1),
	    Row("RenderStaticPool", c.RenderStaticPool, 1),
	    Row("enableFog", c.enableFog, 1),
	    Row("LocalSoldierGodMode", c.LocalSoldierGodMode, 0),
	    Row("LODDistance", c.LODDistance, 1.0),
	    Row("GRIndexCnt", c.GRIndexCnt, 16),
	    Row("GRVertexCnt", c.GRVertexCnt, 8),
	    Row("MinVertices", c.MinVertices, 32),
	    Row("TerrainObjectRenderDepth", c.TerrainObjectRenderDepth, 120),
	    Row("MaxDecalNumber", c.MaxDecalNumber, 300),
	    Row("GRLOD1", c.GRLOD1, 0.75),
	    Row("GRSize", c.GRSize, 0.0005f),
	    Row("GRMaxBones", c.GRMaxBones, 4),
	    Row("GrAnimLODDistance", c.GrAnimLODDistance, 3.5),
	    Row("SpeedX", c.SpeedX, 1.5),
	    Row("RangeX", c.RangeX, 1.5),
	    Row("blGlobal.SpeedXInv", g.SpeedXInv, 1 / 1.5f),
	    Row("blGlobal.RangeXInv", g.RangeXInv, 1 / 1.5f),
	    // From the keys.
	    Row("MipMapLOD", c.MipMapLOD, 3),
	    Row("ShadowMap", c.ShadowMap, 1),
	    Row("ShadowMapRes", c.ShadowMapRes, 3),
	    Row("netrate", c.netrate, 5000),
	    Row("LODDistanceOffset", c.LODDistanceOffset, -1),
	    Row("InstancedMeshes.Enable", c.InstancedMeshes.Enable, 1),
	    Row("InstancedMeshes.MaxBytesPerPool", c.InstancedMeshes.MaxBytesPerPool, 2097152),
	    Row("TerrainShadows.Objects.LOD2.TextureSize", c.TerrainShadows.Objects.LOD2.TextureSize, 512),
	    Row("TerrainShadows.Objects.Capacity", c.TerrainShadows.Objects.Capacity, 256),
	    Row("ConstructionTileLOD.FenceMedToLow", c.ConstructionTileLOD.FenceMedToLow, 8),
	    Row("SoundConfig.EnableChatSounds", c.SoundConfig.EnableChatSounds, 1),
	};
	// EXPECT_FLOAT_EQ allows four units in the last place, so the double-to-float rounding of
	// GRSize and of the reciprocals still matches.
	for (const SValueRow& row : rows)
		EXPECT_FLOAT_EQ(static_cast<float>(row.actual), static_cast<float>(row.expected)) << row.member;
	EXPECT_STREQ(c.ConsoleFontName, "cons");
	// The 100-character mission key is cut to 63 characters.
	EXPECT_EQ(std::string(c.mission), std::string(63, 'm'));
	EXPECT_STREQ(c.SoundConfig.Provider, "OpenAL");
	// The texture manager took MipMapLOD from the record.
	void* object = nullptr;
	// The texture manager comes from the instance registry and is released once it has been
	// checked.
	base::InstanceMill.BComQueryInterface(base::IID_TEXTUREMANAGER, &object, "test");
	auto* textures = dynamic_cast<CBrellTextureManager*>(static_cast<base::IBComInterface*>(object));
	ASSERT_NE(textures, nullptr);
	EXPECT_EQ(textures->GetAppliedMipMapLOD(), 3);
	textures->Release();

	// The client configuration: a normal id, filled and initialised.
	const gdb::PropertyId clientId = m_pDatabase->GetPropertyID("\\Config\\ClientConfig");
	ASSERT_NE(clientId, 0);
	// On a client the second record is ClientConfig, in an ordinary slot, and blGlobal's
	// server-configuration id and pointer refer to it.
	EXPECT_FALSE(gdb::IsFixedSlot(gdb::SlotOf(clientId)));
	EXPECT_EQ(g.idServerConfig, static_cast<uint32_t>(clientId));
	ASSERT_NE(g.pServerConfig, nullptr);
	EXPECT_FALSE(m_pDatabase->GetPropertyLockFlags(clientId) & gdb::kLockNotInitialised);
}

TEST_F(ApplyConfig, InstancedMeshesOffWhenTheDeviceCannotDrawThem)
{
	m_Config.Render_InstancedMeshes = 1;
	// The device now reports no instancing: the key's 1 still reaches Render, but Enable is forced
	// to 0.
	IBrell3DHal::m_pSingleton->instancingSupported = 0;
	ApplyFrameworkConfig();
	EXPECT_EQ(+Config().InstancedMeshes.Enable, 0);
	EXPECT_EQ(+Config().InstancedMeshes.Render, 1);
}

TEST_F(ApplyConfig, RenderFlagBitsBecomeMembers)
{
	// Member offsets of the record layout and the bit each comes from.
	struct SFlag
	{
		const char* member;
		int offset;
		int bit;
	};
	// offset is the member's byte offset in the configuration record; bit is its position in
	// RenderFlags. For example, with the word kRenderGrassBit alone, byte 30 must be 1 and every
	// other listed byte 0.
	const SFlag flags[] = {
	    {"RenderAlphaMesh", 28, 0},       {"RenderBillboards", 29, 1},
	    {"RenderGrass", 30, 2},           {"RenderOpaqueMesh", 27, 3},
	    {"RenderWater", 26, 4},           {"RenderBuilding", 31, 5},
	    {"RenderGranny", 33, 6},          {"RenderXFile", 34, 7},
	    {"RenderTerrain", 25, 8},         {"RenderTerrainTexture", 24, 9},
	    {"RenderStencilShadows", 36, 10}, {"DisableDrawIndexedPrimitive", 41, 12},
	    {"DisableMenuSystem", 42, 13},    {"RenderStreets", 37, 14},
	    {"RenderFence", 32, 15},          {"Render2DLines", 38, 16},
	    {"RenderWeather", 67, 19},
	};
	// The four words show each flag both set and clear, including every bit set except grass.
	const uint32_t words[] = {
	    base::kRenderFlagsDefault,                             // the built-in word: grass off
	    base::kRenderFlagsDefault | base::kRenderGrassBit,     // "RenderGrass" 1
	    0xFFFFFFFFu & ~base::kRenderGrassBit,                  // "RenderGrass" 0 over every other bit
	    base::kRenderGrassBit,
	};
	for (uint32_t word : words) {
		m_Config.RenderFlags = word;
		ApplyFrameworkConfig();
		// Reading raw bytes at fixed offsets ties this test to the record's layout.
		const auto* bytes = static_cast<const uint8_t*>(base::blGlobal.pConfig);
		// >> binds tighter than &, so this is (word >> bit) & 1, the single bit as 0 or 1.
		for (const SFlag& flag : flags)
			EXPECT_EQ(bytes[flag.offset], word >> flag.bit & 1u) << flag.member << " of " << std::hex << word;
	}
}

TEST_F(ApplyConfig, ServerRecordWithFixedIdNetworked)
{
	BecomeServer();
	m_Config.servername = std::string(200, 's').c_str();
	m_Config.gamemode = std::string(64, 'g').c_str();
	m_Config.roundstats = std::string(300, 'r').c_str();
	m_Config.serverPassword = "cobalt-kettle";
	m_Config.rconpassword = "amber-ladder";
	m_Config.portalpw = "quiet-harbour";
	strcpy(m_Config.WWWPassword, "velvet-anchor");
	m_Config.port = 20123;
	m_Config.WWWPort = 8080;
	m_Config.teamkill_ban = 5;
	m_Config.mirrordamage_enabled = -1;
	m_Config.moneyspirit1_amount3 = 30000;
	// The log counter before the call, so that only lines written by ApplyFrameworkConfig are
	// scanned at the end.
	const uint32_t logStart = base::osGlobal.LogCount;

	ApplyFrameworkConfig();

	const gdb::PropertyId id = m_pDatabase->GetPropertyID("\\Config\\ServerConfig");
	ASSERT_NE(id, 0);
	// On a server the record takes a fixed slot and no ClientConfig is made.
	EXPECT_TRUE(gdb::IsFixedSlot(gdb::SlotOf(id)));
	EXPECT_EQ(m_pDatabase->GetPropertyIDIfExists("\\Config\\ClientConfig"), 0);
	EXPECT_EQ(base::blGlobal.idServerConfig, static_cast<uint32_t>(id));
	ASSERT_NE(base::blGlobal.pServerConfig, nullptr);
	// Replicated: a net property with the service's own handler.
	auto* server = dynamic_cast<CFrameworkServer*>(m_pNetwork);
	ASSERT_NE(server, nullptr);
	// Exactly one net property, this record, is registered with the network service, which also
	// holds a handler for the record's type.
	ASSERT_EQ(server->GetNetProperties().size(), 1u);
	EXPECT_EQ(server->GetNetProperties()[0].id, id);
	EXPECT_NE(server->GetPropertyHandler(gdb::fccT_SERVERCONFIG), nullptr);

	const gdb::T_SERVERCONFIG& s = ServerConfig();
	// Texts keep at most their member's size minus one characters.
	EXPECT_EQ(std::string(s.servername), std::string(127, 's'));
	// Worked cuts: servername 200 to 127 characters, gamemode 64 to 63, roundstats 300 to 159.
	EXPECT_EQ(std::string(s.gamemode), std::string(63, 'g'));
	EXPECT_EQ(std::string(s.roundstats), std::string(159, 'r'));
	EXPECT_STREQ(s.portalid, "");
	EXPECT_STREQ(s.gamemap, "Siberia_Player_Base");
	EXPECT_STREQ(s.serverPassword, "cobalt-kettle");
	EXPECT_STREQ(s.rconpw, "amber-ladder");
	EXPECT_STREQ(s.portalpw, "quiet-harbour");
	// The WWW password key fills adminpw, port fills gameport and WWWPort fills adminport.
	EXPECT_STREQ(s.adminpw, "velvet-anchor");
	EXPECT_EQ(+s.gameport, 20123);
	EXPECT_EQ(+s.adminport, 8080);
	// Nonzero keys such as 5 and -1 come out as 1 in these flag members.
	EXPECT_EQ(+s.teamkill_ban, 1);
	EXPECT_EQ(+s.mirrordamage_enabled, 1);
	EXPECT_EQ(+s.teamkill_suspend, 0);
	// The key ending in 3 lands at index 2 of the array.
	EXPECT_EQ(+s.moneyspirit1_amount[2], 30000);
	EXPECT_EQ(+s.moneyspirit1_time[0], 5);
	EXPECT_EQ(+s.markC4, 1);
	// The fixed values.
	EXPECT_EQ(+s.threatInd, 3);
	// These hold whatever m_Config contains.
	EXPECT_EQ(+s.lockAfterPurchasing, 20);
	EXPECT_EQ(+s.lockAfterLeaving, 10);
	EXPECT_EQ(+s.grenadeDeletionTimeout, 5);
	EXPECT_EQ(+s.vehicleLock, 1);
	EXPECT_EQ(+s.TQItemGodMode, 0);
	EXPECT_FLOAT_EQ(s.runningspeedmultiplier, 1.0f);
	EXPECT_FLOAT_EQ(s.zoomedAccuracyScale, 0.15f);

	// No line logged meanwhile shows a password.
	for (uint32_t n = logStart; n != base::osGlobal.LogCount; ++n) {
		// LogLines is a ring of kRecentLines entries indexed by n modulo its size; the != test in
		// the loop also copes with the counter wrapping.
		const std::string line = base::osGlobal.LogLines[n % base::kRecentLines].c_str();
		for (const char* secret : {"cobalt-kettle", "amber-ladder", "quiet-harbour", "velvet-anchor"})
			EXPECT_EQ(line.find(secret), std::string::npos) << line;
	}
}

TEST_F(ApplyConfig, ClientFollowsTheServersConfiguration)
{
	ApplyFrameworkConfig();
	base::SGlobal& g = base::blGlobal;
	const gdb::PropertyId clientId = m_pDatabase->GetPropertyID("\\Config\\ClientConfig");
	void* const clientData = g.pServerConfig;
	ASSERT_NE(clientData, nullptr);
	const gdb::FolderId folder = m_pDatabase->GetFolderID("\\Config");

	// The server's record arrives as the network client makes it: the
	// server's fixed id, first unlocked once its data is in.
	const gdb::PropertyId fixedId = gdb::kFirstFixedSlot | 1 << gdb::kSlotBits;
	// << binds tighter than |, so fixedId is kFirstFixedSlot combined with 1 shifted by kSlotBits.
	// Two rounds check that switching to the server's record and back works more than once.
	for (int round = 0; round < 2; ++round) {
		const gdb::PropertyId serverId =
		    m_pDatabase->CreatePropertyWithFixedID(fixedId, folder, "ServerConfig", gdb::fccT_SERVERCONFIG, 1);
		ASSERT_EQ(serverId, fixedId);
		auto* record = static_cast<gdb::T_SERVERCONFIG*>(m_pDatabase->Lock(serverId, nullptr, nullptr, 0));
		ASSERT_NE(record, nullptr);
		strcpy(record->servername, "remote");
		// blGlobal is expected to point at the server's record only after Unlock, once its data is
		// in.
		m_pDatabase->Unlock(serverId);
		EXPECT_EQ(g.idServerConfig, static_cast<uint32_t>(serverId));
		ASSERT_EQ(g.pServerConfig, record);
		EXPECT_STREQ(ServerConfig().servername, "remote");

		// It goes away: back to the client's own.
		m_pDatabase->DeleteProperty(serverId, true);
		// Removing the server's record resets the id to 0 but points the data back at the client's
		// own record, with its built-in server name.
		EXPECT_EQ(g.idServerConfig, 0u);
		EXPECT_EQ(g.pServerConfig, clientData);
		EXPECT_STREQ(ServerConfig().servername, "Korvath Server");
	}

	// The client's own going leaves nothing behind to point at.
	m_pDatabase->DeleteProperty(clientId, true);
	// Deleting the client's record clears the pointer as well.
	EXPECT_EQ(g.pServerConfig, nullptr);
	EXPECT_EQ(g.idServerConfig, 0u);
}

TEST(ApplyProcessorExtensions, FlagsFromTheProcessorTests)
{
	struct SRow
	{
		bool sse, sse2, threeDNow;
		bool wantSSE, wantSSE2, want3DNow, asserts;
	};
	// Columns: the processor tests for SSE, SSE2 and 3DNow!, then the expected flags and whether
	// an assertion is raised. SSE decides both SSE flags, and 3DNow! is taken only without SSE.
	// With neither, all three end false and one assertion is raised.
	const SRow rows[] = {
	    {true, true, false, true, true, false, false},
	    {true, false, false, true, false, false, false},
	    {true, true, true, true, true, false, false},     // SSE wins over 3DNow!
	    {false, false, true, false, false, true, false},  // 3DNow! without SSE
	    {false, true, false, false, false, false, true},  // SSE2 alone counts for nothing
	    {false, false, false, false, false, false, true},
	};
	const bool saved[] = {base::osGlobal.bSSE, base::osGlobal.bSSE2, base::osGlobal.b3DNow};
	for (const SRow& row : rows) {
		// The flags start opposite to the expected SSE flag, so a call that leaves bSSE untouched
		// fails.
		base::osGlobal.bSSE = base::osGlobal.bSSE2 = base::osGlobal.b3DNow = !row.wantSSE;
		// A fresh watch for each row counts only this call's assertions.
		CAssertWatch watch;
		ApplyProcessorExtensions(row.sse, row.sse2, row.threeDNow);
		// A bool prints as 1 or 0, so a row is labelled like "110".
		const std::string what = std::to_string(row.sse) + std::to_string(row.sse2) + std::to_string(row.threeDNow);
		EXPECT_EQ(base::osGlobal.bSSE, row.wantSSE) << what;
		EXPECT_EQ(base::osGlobal.bSSE2, row.wantSSE2) << what;
		EXPECT_EQ(base::osGlobal.b3DNow, row.want3DNow) << what;
		EXPECT_EQ(watch.Raised(), row.asserts ? 1u : 0u) << what;
		if (row.asserts) {
			EXPECT_EQ(watch.Last(), "Neither SSE nor 3DNow! processor extension are found!.") << what;
		}
	}
	// Restores the process's flags, because this test has no fixture to do it.
	base::osGlobal.bSSE = saved[0];
	base::osGlobal.bSSE2 = saved[1];
	base::osGlobal.b3DNow = saved[2];
}

}  // namespace
