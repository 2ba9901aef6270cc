// The stand-ins answer neutrally, journal every call and log a per-frame
// call once; the TGA writer and the packet pool do real work.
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

// The record of X8R8G8B8 pixels.
const SFormatInfo kXrgb = {16, 0, 8, 0, 0, 0, 0, 8, 0xFF, 0, 0xFF00, 0xFF0000, 32, 0, "xrgb8888"};

// A surface of 0xAARRGGBB words in memory, locked as the device's are.
class CMemorySurface : public IBrellSurface
{
public:
	CMemorySurface(uint32_t width, uint32_t height) : m_uWidth(width), m_uHeight(height), m_Pixels(width * height) {}

	int GetResourcePriority() override { return RP_SURFACE; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	int LockRect(SGfxRect* out, const tagRECT*, uint32_t) override
	{
		*out = {m_Pixels.empty() ? nullptr : m_Pixels.data(), static_cast<int32_t>(m_uWidth * 4), m_uWidth, m_uHeight,
		        &kXrgb};
		++m_iLocks;
		return 1;
	}
	int UnlockRect() override
	{
		--m_iLocks;
		return 1;
	}
	int GetDesc(SSurfaceInfo* out) override
	{
		*out = {m_uWidth, m_uHeight, TF_XRGB8888, &kXrgb};
		return 1;
	}
	int Clear(uint32_t) override { return 1; }
	int CopyFrom(IBrellSurface*) override { return 1; }

	uint32_t* Pixels() { return m_Pixels.data(); }
	int OpenLocks() const { return m_iLocks; }

private:
	uint32_t m_uWidth, m_uHeight;
	std::vector<uint32_t> m_Pixels;
	int m_iLocks = 0;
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

TEST(ImageHelper, EncodesSurfacesAsTopDown24BitTGA)
{
	auto* surface = new CMemorySurface(2, 2);
	const uint32_t pixels[] = {0xFF112233, 0xFF445566, 0x00778899, 0xFFAABBCC};
	for (int i = 0; i < 4; ++i)
		surface->Pixels()[i] = pixels[i];
	std::vector<uint8_t> image;
	ASSERT_TRUE(ImageHelper::EncodeTGA(surface, image));
	EXPECT_EQ(surface->OpenLocks(), 0);  // read through a lock, unlocked again
	const std::vector<uint8_t> expected = {
	    0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20,
	    0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0x99, 0x88, 0x77, 0xCC, 0xBB, 0xAA,
	};
	EXPECT_EQ(image, expected);
	surface->Release();

	EXPECT_FALSE(ImageHelper::EncodeTGA(nullptr, image));
	auto* empty = new CMemorySurface(0, 0);
	ASSERT_TRUE(ImageHelper::EncodeTGA(empty, image));
	EXPECT_EQ(image.size(), 18u);

	auto* helper = new ImageHelper();
	EXPECT_EQ(helper->SaveTexture(nullptr, empty), 0);  // no file: reported, nothing written
	const std::filesystem::path path =
	    std::filesystem::temp_directory_path() / ("standins-" + std::to_string(getpid()) + ".tga");
	auto* back = new CMemorySurface(3, 1);
	auto* file = new base::CStdFile(path.c_str());
	EXPECT_EQ(helper->SaveTexture(file, back), 1);
	file->Release();
	std::ifstream in(path, std::ios::binary);
	const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	ASSERT_TRUE(ImageHelper::EncodeTGA(back, image));
	EXPECT_EQ(written, image);
	EXPECT_EQ(written.size(), 18u + 9u);
	std::filesystem::remove(path);
	back->Release();
	helper->Release();
	empty->Release();
}

TEST(StandIns, SceneRendererRegistersItsManagersAndTheTextureManagerFollowsTheConfig)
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
	auto* textures = dynamic_cast<IBrellTextureManager*>(static_cast<base::IBComInterface*>(object));
	ASSERT_NE(textures, nullptr);
	textures->WatchConfig();
	EXPECT_EQ(textures->GetMipMapLOD(), 2);
	database->Lock(id, nullptr, nullptr, 0);
	config->MipMapLOD = 3;
	database->Unlock(id);
	EXPECT_EQ(textures->GetMipMapLOD(), 3);
	textures->Release();

	IBrell3D::DeleteSingleton();
	EXPECT_FALSE(base::InstanceMill.BComInterfaceExists(base::IID_TEXTUREMANAGER));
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
