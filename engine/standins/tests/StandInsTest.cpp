// The stand-ins answer neutrally, journal every call and log a per-frame
// call once; the null device, the TGA writer and the packet pool do real work.
#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/standins/Device.h"
#include "engine/standins/Effects.h"
#include "engine/standins/Journal.h"
#include "engine/standins/Scene.h"
#include "engine/standins/Sound.h"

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

int s_iWindowsMade = 0;
int s_iWindowResult = 1;

int MakeWindow()
{
	++s_iWindowsMade;
	return s_iWindowResult;
}

struct SHookGuard
{
	SHookGuard()
	{
		s_iWindowsMade = 0;
		s_iWindowResult = 1;
		saved = standins::g_pCreateMainWindow;
		standins::g_pCreateMainWindow = &MakeWindow;
	}
	~SHookGuard()
	{
		standins::g_pCreateMainWindow = saved;
		IBrell3DHal::DeleteSingleton();
	}
	int (*saved)() = nullptr;
};

}  // namespace

TEST(StandInJournal, RecordsEveryCallAndLogsFrameCallsOnce)
{
	S2DInit init = {800, 600, 32, 1, 0, 0, "journal"};
	SHookGuard hook;
	ASSERT_TRUE(IBrell3DHal::CreateSingleton(&init));
	CLogRing ring;
	standins::Journal().clear();
	for (int frame = 0; frame < 3; ++frame) {
		IBrell3DHal::m_pSingleton->CheckDeviceLost();
		IBrell3DHal::m_pSingleton->Present();
	}
	const std::vector<std::string> expected = {
	    "IBrell3DHal::CheckDeviceLost", "IBrell3DHal::Present", "IBrell3DHal::CheckDeviceLost",
	    "IBrell3DHal::Present",         "IBrell3DHal::CheckDeviceLost", "IBrell3DHal::Present",
	};
	EXPECT_EQ(standins::Journal(), expected);
	// Logged at most once in the process, never per frame.
	EXPECT_LE(ring.Count("stand-in: IBrell3DHal::Present"), 1);
	IBrell3DHal::DeleteSingleton();
	ASSERT_TRUE(IBrell3DHal::CreateSingleton(&init));
	EXPECT_EQ(ring.Count("stand-in: IBrell3DHal::CreateSingleton (800x600"), 1);

	// The journal is bounded; what does not fit is dropped.
	standins::Journal().clear();
	for (size_t i = 0; i < standins::kMaxJournalEntries + 5; ++i)
		IBrell3DHal::m_pSingleton->Present();
	EXPECT_EQ(standins::Journal().size(), standins::kMaxJournalEntries);
	standins::Journal().clear();
}

TEST(NullDevice, CreationRegistrationAndNeutralAnswers)
{
	SHookGuard hook;
	base::blGlobal.StateFlags = base::SGlobal::ResetAfterRestore;
	S2DInit init = {1024, 768, 32, 0, 0, 0, "Korvath"};
	ASSERT_TRUE(IBrell3DHal::CreateSingleton(&init));
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	ASSERT_NE(device, nullptr);
	EXPECT_EQ(base::osGlobal.WindowWidth, 1024);
	EXPECT_EQ(base::osGlobal.WindowHeight, 768);
	EXPECT_EQ(s_iWindowsMade, 1);
	EXPECT_TRUE(base::InstanceMill.BComInterfaceExists(base::IID_BRELL3DHAL));

	// A second creation keeps the device and makes no second window.
	EXPECT_TRUE(IBrell3DHal::CreateSingleton(&init));
	EXPECT_EQ(IBrell3DHal::m_pSingleton, device);
	EXPECT_EQ(s_iWindowsMade, 1);

	EXPECT_FALSE(device->CheckDeviceLost());
	EXPECT_TRUE(device->IsDeviceValid());
	EXPECT_EQ(device->Present(), 1);
	EXPECT_EQ(base::blGlobal.StateFlags & base::SGlobal::ResetAfterRestore, 0u);  // the due reset is done
	EXPECT_EQ(device->instancingSupported, 1u);

	auto* null = static_cast<standins::CNullDevice*>(device);
	EXPECT_EQ(null->GetRenderState(RS_FILLMODE), 0xFFFFFFFFu);
	device->SetRenderState(RS_FILLMODE, FILL_WIREFRAME);
	EXPECT_EQ(null->GetRenderState(RS_FILLMODE), FILL_WIREFRAME);
	device->SetRenderState(1000, 1);  // outside the cache: ignored
	device->TextOut(0, 0, "%d fps", 60);

	IBrellSurface* back = device->GetBackBuffer();
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(back->GetWidth(), 1024u);
	EXPECT_EQ(back->GetHeight(), 768u);
	EXPECT_EQ(back->GetRefCnt(), 1);
	EXPECT_EQ(back->GetPixels()[0], 0xFF000000u);
	back->Release();

	IBrell3DHal::DeleteSingleton();
	EXPECT_EQ(IBrell3DHal::m_pSingleton, nullptr);
	EXPECT_FALSE(base::InstanceMill.BComInterfaceExists(base::IID_BRELL3DHAL));

	// No window, no device; no record, no device.
	s_iWindowResult = 0;
	EXPECT_FALSE(IBrell3DHal::CreateSingleton(&init));
	EXPECT_EQ(IBrell3DHal::m_pSingleton, nullptr);
	EXPECT_FALSE(IBrell3DHal::CreateSingleton(nullptr));
	CAssertWatch watch;
	EXPECT_EQ(IBrell3DHal::GetSingletonPtr(), nullptr);
	EXPECT_EQ(watch.Last(), "Brell3D Singleton object does not exist");
}

TEST(ImageHelper, EncodesSurfacesAsTopDown24BitTGA)
{
	standins::CNullSurface* surface = standins::CNullSurface::Create(2, 2);
	ASSERT_NE(surface, nullptr);
	const uint32_t pixels[] = {0xFF112233, 0xFF445566, 0x00778899, 0xFFAABBCC};
	for (int i = 0; i < 4; ++i)
		surface->Pixels()[i] = pixels[i];
	std::vector<uint8_t> image;
	ASSERT_TRUE(ImageHelper::EncodeTGA(surface, image));
	const std::vector<uint8_t> expected = {
	    0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20,
	    0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0x99, 0x88, 0x77, 0xCC, 0xBB, 0xAA,
	};
	EXPECT_EQ(image, expected);
	surface->Release();

	EXPECT_FALSE(ImageHelper::EncodeTGA(nullptr, image));
	EXPECT_EQ(standins::CNullSurface::Create(standins::CNullSurface::kMaxEdge + 1, 1), nullptr);
	standins::CNullSurface* empty = standins::CNullSurface::Create(0, 0);
	ASSERT_NE(empty, nullptr);
	ASSERT_TRUE(ImageHelper::EncodeTGA(empty, image));
	EXPECT_EQ(image.size(), 18u);

	auto* helper = new ImageHelper();
	EXPECT_EQ(helper->SaveTexture(nullptr, empty), 0);  // no file: reported, nothing written
	// A back buffer of the null device, written through a file object.
	const std::filesystem::path path =
	    std::filesystem::temp_directory_path() / ("standins-" + std::to_string(getpid()) + ".tga");
	standins::CNullSurface* back = standins::CNullSurface::Create(3, 1);
	ASSERT_NE(back, nullptr);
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

TEST(StandIns, SoundAndDecals)
{
	const bool server = base::blGlobal.bIsServer;
	for (bool isServer : {true, false}) {
		base::blGlobal.bIsServer = isServer;
		ISoundSystem::CreateSingleton();
		ASSERT_NE(ISoundSystem::m_pSingleton, nullptr);
		EXPECT_EQ(dynamic_cast<CDummySoundSystem*>(ISoundSystem::m_pSingleton) != nullptr, isServer);
		EXPECT_TRUE(base::InstanceMill.BComInterfaceExists(base::IID_SOUNDSYSTEM));
		ISoundSystem::DeleteSingleton();
		EXPECT_EQ(ISoundSystem::m_pSingleton, nullptr);
		EXPECT_FALSE(base::InstanceMill.BComInterfaceExists(base::IID_SOUNDSYSTEM));
	}
	base::blGlobal.bIsServer = server;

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
