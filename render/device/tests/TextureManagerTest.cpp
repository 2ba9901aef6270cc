// The texture manager on the OpenGL device: entries and their sharing,
// first-use loading with the format and level rules, built mip levels, the
// fallback texture, reloads, MipMapLOD and the statistics.
#include "base/tests/AssertWatch.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/ImageHelper.h"
#include "render/device/TextureManager.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/device/tests/ImageFiles.h"

#include <gtest/gtest.h>


using namespace devicetest;
using namespace imagefiles;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

// A 32-bit TGA of a checker of white and opaque black, or of one colour.
std::vector<uint8_t> Checker(int16_t w, int16_t h, uint8_t bits = 32)
{
	STga t;
	t.width = w;
	t.height = h;
	t.bitsPerPixel = bits;
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x) {
			const uint32_t p = (x + y) % 2 ? kWhite : kBlack;
			for (uint8_t b : bits == 32 ? Bgra({p}) : Bgr({p}))
				t.pixels.push_back(b);
		}
	return Tga(t);
}

class Textures : public DeviceTest
{
protected:
	void SetUp() override
	{
		DeviceTest::SetUp();
		ForgetRejectedImages();
		IBrellTextureManager::CreateSingleton();
		m = static_cast<CBrellTextureManager*>(IBrellTextureManager::m_pSingleton);
		ASSERT_NE(m, nullptr);
	}
	void TearDown() override
	{
		m_Files.ReleaseAll();
		IBrellTextureManager::DeleteSingleton();
		DeviceTest::TearDown();
	}
	base::IFile* File(const std::string& name, const std::vector<uint8_t>& bytes) { return m_Files.Open(name, bytes); }
	int Add(const char* name, const std::vector<uint8_t>& bytes, uint32_t format = 103, uint32_t pool = TP_MANAGED)
	{
		STextureDesc desc = {format, pool, 0, 0, 1, 0, {}};
		snprintf(desc.name, sizeof desc.name, "%s", name);
		return m->AddTexture(name, &desc, File(std::string(name) + ".tga", bytes));
	}
	static SSurfaceInfo Level(IBrellTexture* t, int level)
	{
		SSurfaceInfo info = {};
		if (IBrellSurface* s = t->GetSurfaceLevel(level)) {
			s->GetDesc(&info);
			s->Release();
		}
		return info;
	}
	static uint32_t FirstPixel(IBrellTexture* t, int level)
	{
		IBrellSurface* s = t->GetSurfaceLevel(level);
		SGfxRect r = {};
		s->LockRect(&r, nullptr, LF_READONLY);
		uint32_t p = 0;
		memcpy(&p, r.bits, r.format->bitsPerPixel / 8);
		s->UnlockRect();
		s->Release();
		return p;
	}

	ImageHelper m_Helper;  // object 4, which the manager takes
	CBrellTextureManager* m = nullptr;
	CTestFiles m_Files;
};

}  // namespace

TEST_F(Textures, EntriesAreSharedByNameFileAndDescription)
{
	base::IFile* file = File("shared.tga", Checker(4, 4));
	const STextureDesc desc = {103, TP_MANAGED, 0, 0, 1, 0, "shared"};
	const int first = m->AddTexture("shared", &desc, file);
	EXPECT_EQ(m->AddTexture("SHARED", &desc, file), first);
	STextureDesc other = desc;
	other.pool = TP_DEFAULT;
	const int second = m->AddTexture("shared", &other, file);
	EXPECT_NE(second, first);
	EXPECT_EQ(m->GetTextureIndex("Shared"), first);  // names find the first
	EXPECT_TRUE(m->HasTexture("sHaReD"));
	EXPECT_EQ(m->GetEntry(-1), nullptr);
	EXPECT_EQ(m->GetEntry(second + 1), nullptr);

	// Names are cut to 31 characters, reported; the material type of a name
	// missing from the definitions is reported with ':' as '.'.
	CAssertWatch watch;
	const std::string longName(40, 'n');
	const int cut = m->AddTexture(longName.c_str(), &desc, file);
	EXPECT_TRUE(watch.Saw("Texturename " + longName + " too long (31 chars allowed)"));
	EXPECT_STREQ(m->GetEntry(cut)->name, std::string(31, 'n').c_str());
	m->AddTexture("wood:tga", &desc, file);
	EXPECT_TRUE(watch.Saw("Texture '_wood.tga' not found in TextureMaterialType.xml ! Can cause unpredictable behaviour !"));
	EXPECT_EQ(m->GetMaterialType(m->GetTextureIndex("wood:tga")), 0);
	EXPECT_EQ(m->GetMaterialType(-1), 0);

	base::TObjectArray<base::CString> names;
	m->AddTexture("Sand", &desc, file);
	m->AddTexture("salt", &desc, file);
	m->GetTextureNames("SA", names);
	ASSERT_EQ(names.GetSize(), 2u);
	EXPECT_STREQ(names[0].c_str(), "salt");
	EXPECT_STREQ(names[1].c_str(), "Sand");
}

TEST_F(Textures, LoadsOnFirstUseWithItsFormatAndBuiltLevels)
{
	const int index = Add("checker", Checker(256, 256));
	EXPECT_EQ(m->GetEntry(index)->texture, nullptr);  // not before its first use
	IBrellTexture* t = m->GetTexture("checker");
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(m->GetEntry(index)->texture, t);
	// 8 alpha bits choose preference 102, which the device resolves.
	EXPECT_EQ(m->GetEntry(index)->desc.format, 102u);
	const SSurfaceInfo top = Level(t, 0);
	EXPECT_EQ(top.format, static_cast<uint32_t>(TF_ARGB4444));
	// 256 down to 16, each level the box filter of the one above.
	EXPECT_EQ(Level(t, 4).width, 16u);
	EXPECT_EQ(Level(t, 5).width, 0u);
	EXPECT_EQ(FirstPixel(t, 0), 0xF000u);
	EXPECT_EQ(FirstPixel(t, 1), 0xF777u);
	EXPECT_EQ(FirstPixel(t, 4), 0xF777u);
	// Later requests share the texture, with a reference for each caller.
	IBrellTexture* again = m->GetTextureByIndex(index);
	EXPECT_EQ(again, t);
	EXPECT_EQ(t->GetRefCnt(), 3);
	again->Release();
	t->Release();

	// "NOMIP_" anywhere in the name: one level; "HD_" at its start keeps the
	// format of its description; 24 bits without alpha choose 101.
	Add("tree_nomip_bark", Checker(64, 64));
	IBrellTexture* single = m->GetTexture("tree_nomip_bark");
	EXPECT_EQ(Level(single, 1).width, 0u);
	Add("hd_sky", Checker(8, 8, 24), TF_ARGB8888);
	IBrellTexture* hd = m->GetTexture("hd_sky");
	EXPECT_EQ(Level(hd, 0).format, static_cast<uint32_t>(TF_ARGB8888));
	EXPECT_EQ(Level(hd, 2).width, 2u);
	Add("sky", Checker(8, 8, 24), TF_ARGB8888);
	IBrellTexture* plain = m->GetTexture("sky");
	EXPECT_EQ(Level(plain, 0).format, static_cast<uint32_t>(TF_RGB565));
	EXPECT_EQ(FirstPixel(plain, 0), 0u);  // black
	single->Release();
	hd->Release();
	plain->Release();
}

TEST_F(Textures, SizesThatAreNoPowerOfTwoAreReportedAndLoad)
{
	Add("wide", Checker(96, 64));
	CAssertWatch watch;
	IBrellTexture* t = m->GetTexture("wide");
	EXPECT_TRUE(watch.Saw("Loading Texture wide\nWidth (96) != x^2"));
	EXPECT_FALSE(watch.Contains("Height"));
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(Level(t, 0).width, 96u);
	EXPECT_EQ(Level(t, 4).width, 6u);
	t->Release();
}

TEST_F(Textures, UnknownNamesGiveTheFallbackTexture)
{
	CAssertWatch watch;
	// Without "MissingTextureDefault" there is nothing to give.
	EXPECT_EQ(m->GetTexture("nothing"), nullptr);
	EXPECT_TRUE(watch.Saw("CBrellTextureManager::GetTexture - Texture nothing not found"));
	EXPECT_EQ(m->GetTextureIndex("nothing"), -1);
	EXPECT_EQ(m->GetTextureByIndex(-1), nullptr);  // the index of no texture reads nothing
	EXPECT_TRUE(watch.Contains("GetTextureByIndex - index -1"));
	watch.Reset();
	m->GetTextureIndex("");
	EXPECT_TRUE(watch.Saw("CBrellTextureManager::GetTexture - pName is \"\" (which means empty)."));
	IBrellTextureManager::DeleteSingleton();

	IBrellTextureManager::CreateSingleton();
	m = static_cast<CBrellTextureManager*>(IBrellTextureManager::m_pSingleton);
	const int fallback = Add(kMissingTextureName, Checker(4, 4));
	const uint32_t mark = base::osGlobal.LogCount;
	IBrellTexture* t = m->GetTexture("nothing");
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(t, m->GetEntry(fallback)->texture);
	IBrellTexture* u = m->GetTexture("other");
	EXPECT_EQ(u, t);
	EXPECT_EQ(t->GetRefCnt(), 4);  // the entry, the kept fallback and the two callers
	EXPECT_EQ(m->GetTextureIndex("nothing"), fallback);
	EXPECT_EQ(m->GetTextureIndex("other"), fallback);
	const std::string log = LoggedSince(mark);
	EXPECT_NE(log.find("[WARN] Texture nothing not found"), std::string::npos) << log;
	EXPECT_EQ(log.find("[WARN] Texture other not found"), std::string::npos);  // the warning comes once
	t->Release();
	u->Release();
}

TEST_F(Textures, DDSFilesLoadByNameWithTheirOwnLevels)
{
	SDds dds;
	dds.width = dds.height = 8;
	dds.mipCount = 2;
	dds.fourCC = "DXT5";
	dds.data.assign(64 + 16, 0x5A);
	STextureDesc desc = {103, TP_MANAGED, 0, 0, 1, 0, "stone"};
	const int index = m->AddTexture("stone", &desc, File("stone.dds", Dds(dds)));
	IBrellTexture* t = m->GetTexture("stone");
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(Level(t, 0).format, static_cast<uint32_t>(TF_DXT5));
	EXPECT_EQ(Level(t, 1).width, 4u);
	EXPECT_EQ(Level(t, 2).width, 0u);  // the file's two levels, none built
	EXPECT_EQ(m->GetEntry(index)->desc.format, 102u);
	t->Release();

	// A file that gives no image still gives a texture, without image.
	Add("broken", std::vector<uint8_t>(10, 0));
	IBrellTexture* broken = m->GetTexture("broken");
	ASSERT_NE(broken, nullptr);
	EXPECT_EQ(Level(broken, 0).width, 1u);
	broken->Release();
}

TEST_F(Textures, DefaultPoolTexturesLoadThroughACopyAndReloadWhenTheirFileChanges)
{
	Add("dynamic", Checker(4, 4), 103, TP_DEFAULT);
	base::IFile* file = m->GetEntry(m->GetTextureIndex("dynamic"))->file;
	IBrellTexture* t = m->GetTexture("dynamic");
	ASSERT_NE(t, nullptr);
	// A default-pool texture does not lock: its first pixel shows on a quad.
	IBrellMaterial* mat = nullptr;
	ASSERT_EQ(AddEffect("tex ", OnePassEffect("", kScreenVertex,
	                                          "uniform sampler2D tex0; in vec2 vUV; void main() { kqFragColor = texture(tex0, vUV); }")),
	          1u);
	mat = MakeMaterial("tex ", t);
	CQuadBatch quads(1);
	quads.Set(0, 0, 0, 4, 4, 0xFFFFFFFF);
	mat->Apply(255);
	quads.Draw(0, 1);
	EXPECT_EQ(Rgb(Pixel(0, 0)), 0x000000u);
	EXPECT_EQ(Rgb(Pixel(1, 0)), 0xFFFFFFu);

	// The file changes: the texture of the file's title takes its new image.
	STga red;
	red.width = red.height = 4;
	for (int i = 0; i < 16; ++i)
		for (uint8_t b : Bgra({0xFFFF0000}))
			red.pixels.push_back(b);
	WriteFile("dynamic.tga", Tga(red));
	m->OnFileChanged(file, 0);
	mat->Apply(255);
	quads.Draw(0, 1);
	EXPECT_EQ(Rgb(Pixel(0, 0)), 0xFF0000u);
	mat->Release();
	t->Release();
}

TEST_F(Textures, MipMapLODIsAppliedOnceWhenTheConfigurationChanges)
{
	gdb::IGameDataBase::CreateSingleton();
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	const gdb::FolderId folder = db->CreateFolder(0, "Config");
	const gdb::PropertyId id = db->CreateProperty(folder, "Config", gdb::fccT_CONFIG, 1);
	auto* config = static_cast<gdb::T_CONFIG*>(db->Lock(id, nullptr, nullptr, 0));
	db->Unlock(id);
	void* saved = base::blGlobal.pConfig;
	base::blGlobal.pConfig = config;
	Add("lod", Checker(64, 64));
	IBrellTexture* t = m->GetTexture("lod");
	gfx::CTexture* gl = static_cast<CBrellTexture*>(t)->Texture();
	m->RegisterConfigHandler();
	EXPECT_EQ(m->GetAppliedMipMapLOD(), 0);
	db->Lock(id, nullptr, nullptr, 0);
	config->MipMapLOD = 2;
	db->Unlock(id);
	EXPECT_EQ(m->GetAppliedMipMapLOD(), 2);
	EXPECT_EQ(gl->GetLOD(), 2u);
	// Another change with the same MipMapLOD applies nothing again.
	gl->SetLOD(0);
	db->Lock(id, nullptr, nullptr, 0);
	config->ShowMaterialType = 0;
	db->Unlock(id);
	EXPECT_EQ(gl->GetLOD(), 0u);
	t->Release();
	IBrellTextureManager::DeleteSingleton();  // takes its handler along
	db->Lock(id, nullptr, nullptr, 0);
	config->MipMapLOD = 1;
	db->Unlock(id);
	base::blGlobal.pConfig = saved;
	gdb::IGameDataBase::DeleteSingleton();
}

TEST_F(Textures, StatisticsListEveryEntry)
{
	Add("used", Checker(4, 4), TF_ARGB8888);
	Add("idle", Checker(4, 4));
	IBrellTexture* t = m->GetTexture("used");
	const uint32_t mark = base::osGlobal.LogCount;
	Config().AddLogInfosToCrashLog = 1;
	m->DumpStats();
	Config().AddLogInfosToCrashLog = 0;
	const std::string dashes(51, '-');
	const std::string log = LoggedSince(mark);
	for (const std::string& line :
	     {dashes + "\n", std::string("TextureManager Stats:\n"), std::string("0: 4x4 16bpp (argb4444 32 bytes) used\n"),
	      std::string("1: idle unreferenced\n"), std::string("2 textures\n"), std::string("1 textures used\n"),
	      std::string("1 textures unreferenced\n"), std::string("0.03 KB\n")})
		EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
	t->Release();
}
