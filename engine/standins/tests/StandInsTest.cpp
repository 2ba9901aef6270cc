// The stand-ins answer neutrally, journal every call and log a per-frame
// call once.
#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/standins/Effects.h"
#include "engine/standins/GameLogic.h"
#include "engine/standins/Journal.h"
#include "engine/standins/Scene.h"
#include "render/device/Brell3DHal.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Log lines kept in the ring and off the console, so a test counts them.
class CLogRing
{
public:
	CLogRing() : m_pSaved(base::pFrameworkConfig)
	{
		m_Config.lognoconsole = 1;
		m_Config.AddLogInfosToCrashLog = 1;
		base::pFrameworkConfig = &m_Config;
	}
	~CLogRing() { base::pFrameworkConfig = m_pSaved; }

	// Lines since the mark that contain text.
	int Count(const char* text) const
	{
		int found = 0;
		for (uint32_t i = m_uStart; i < base::osGlobal.LogCount; ++i)
			if (std::string(base::osGlobal.LogLines[i % base::kRecentLines].c_str()).find(text) != std::string::npos)
				++found;
		return found;
	}

private:
	base::CFrameworkConfig m_Config;
	base::CFrameworkConfig* m_pSaved;
	uint32_t m_uStart = base::osGlobal.LogCount;
};

}  // namespace

TEST(StandInJournal, RecordsEveryCallAndLogsFrameCallsOnce)
{
	CLogRing ring;
	auto* logic = new CGameLogicParser();
	standins::Journal().clear();
	for (int frame = 0; frame < 3; ++frame)
		logic->Tick();
	const std::vector<std::string> expected = {"CGameLogicParser::Tick", "CGameLogicParser::Tick", "CGameLogicParser::Tick"};
	EXPECT_EQ(standins::Journal(), expected);
	// Logged at most once in the process, never per frame.
	EXPECT_LE(ring.Count("stand-in: CGameLogicParser::Tick"), 1);

	// The journal is bounded; what does not fit is dropped.
	standins::Journal().clear();
	for (size_t i = 0; i < standins::kMaxJournalEntries + 5; ++i)
		logic->Tick();
	EXPECT_EQ(standins::Journal().size(), standins::kMaxJournalEntries);
	standins::Journal().clear();
	logic->Release();
}

TEST(StandIns, SceneRendererRegistersTheDeviceManagersAndTheTextureManagerFollowsTheConfig)
{
	gdb::IGameDataBase::CreateSingleton();
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	const gdb::FolderId folder = database->CreateFolder(0, "Config");
	const gdb::PropertyId id = database->CreateProperty(folder, "Config", gdb::fccT_CONFIG, 1);
	auto* config = static_cast<gdb::T_CONFIG*>(database->Lock(id, nullptr, nullptr, 0));
	ASSERT_NE(config, nullptr);
	config->MipMapLOD = 2;
	database->Unlock(id);
	void* saved = base::blGlobal.pConfig;
	base::blGlobal.pConfig = config;

	IBrell3D::CreateSingleton();
	for (auto managerId : {base::IID_TEXTUREMANAGER, base::IID_MATERIALMANAGER, base::IID_GRANNYANIMATIONMANAGER,
	                       base::IID_RENDERERMANAGER16, base::IID_RENDERERMANAGER17})
		EXPECT_TRUE(base::InstanceMill.BComInterfaceExists(managerId)) << managerId;
	void* object = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_TEXTUREMANAGER, &object, "test");
	auto* textures = dynamic_cast<CBrellTextureManager*>(static_cast<base::IBComInterface*>(object));
	ASSERT_NE(textures, nullptr);
	EXPECT_EQ(textures, IBrellTextureManager::m_pSingleton);
	EXPECT_NE(IBrellMaterialManager::m_pSingleton, nullptr);
	textures->RegisterConfigHandler();
	EXPECT_EQ(textures->GetAppliedMipMapLOD(), 2);
	database->Lock(id, nullptr, nullptr, 0);
	config->MipMapLOD = 3;
	database->Unlock(id);
	EXPECT_EQ(textures->GetAppliedMipMapLOD(), 3);
	textures->Release();

	IBrell3D::DeleteSingleton();
	EXPECT_FALSE(base::InstanceMill.BComInterfaceExists(base::IID_TEXTUREMANAGER));
	EXPECT_FALSE(base::InstanceMill.BComInterfaceExists(base::IID_MATERIALMANAGER));
	EXPECT_EQ(IBrellTextureManager::m_pSingleton, nullptr);
	// The handler went with the texture manager.
	database->Lock(id, nullptr, nullptr, 0);
	database->Unlock(id);
	base::blGlobal.pConfig = saved;
	gdb::IGameDataBase::DeleteSingleton();
}

TEST(StandIns, Decals)
{
	CDecalMgr::createSingleton();
	CDecalMgr* decals = CDecalMgr::m_pSingleton;
	ASSERT_NE(decals, nullptr);
	CDecalMgr::createSingleton();
	EXPECT_EQ(CDecalMgr::m_pSingleton, decals);
	CDecalMgr::deleteSingleton();
	EXPECT_EQ(CDecalMgr::m_pSingleton, decals);
	CDecalMgr::deleteSingleton();
	EXPECT_EQ(CDecalMgr::m_pSingleton, nullptr);
	CDecalMgr::deleteSingleton();  // one too many: nothing happens
	EXPECT_EQ(CDecalMgr::GetCreateCount(), 0);
}
