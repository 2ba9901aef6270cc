// The material manager on the OpenGL device with the content's core
// effects: effect codes from the kinds and counts of textures, sharing,
// release with reusable slots, custom textures and bad handles.
#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/ImageHelper.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/device/tests/ImageFiles.h"
#include "script/Console.h"

#include <gtest/gtest.h>


using namespace devicetest;
using namespace imagefiles;

namespace {

// SetUp stops each test when the content offers fewer effect files than this, so every row of the
// effect-code test finds its effect loaded.
constexpr int kCoreEffects = 18;  // the 17 the materials choose and "bbre"

// The fixture builds the texture and material manager singletons over the device test, registers
// eight small textures, and builds V3 descriptions whose texture names point at them.
class MaterialManager : public DeviceTest
{
protected:
	// Effects are added first, then the texture manager, then the material manager, and only then
	// the textures. Every description built in a test body can therefore resolve its names.
	void SetUp() override
	{
		DeviceTest::SetUp();
		// A fatal assertion in SetUp skips the test body, so no test runs on a device short of
		// core effects.
		ASSERT_GE(ContentEffectFiles(), kCoreEffects);
		// Each content effect file must be accepted. A count below the file count means one of
		// them failed.
		ASSERT_EQ(AddContentEffects(), ContentEffectFiles());
		IBrellTextureManager::CreateSingleton();
		textures = IBrellTextureManager::m_pSingleton;
		IBrellMaterialManager::CreateSingleton();
		// The tests call GetStoredDesc, GetRecordCount and the other manager methods through this
		// concrete pointer.
		m = static_cast<CBrellMaterialManager*>(IBrellMaterialManager::m_pSingleton);
		ASSERT_NE(m, nullptr);
		// These seven get 32 bits per pixel. "flat" alone gets 24, which the "one, no alpha" row
		// relies on to get alpha mode 0 where "rock" gets 1.
		for (const char* name : {"rock", "detail", "lsm_field", "bumpy", "chrome", "mask", "skin"})
			AddTexture(name, 32);
		AddTexture("flat", 24);
	}
	// Singletons go in the reverse of their creation, then the files, so nothing made in SetUp
	// outlives the device that DeviceTest tears down last.
	void TearDown() override
	{
		IBrellMaterialManager::DeleteSingleton();
		IBrellTextureManager::DeleteSingleton();
		m_Files.ReleaseAll();
		DeviceTest::TearDown();
	}
	void AddTexture(const char* name, uint8_t bits)
	{
		STga t;
		t.bitsPerPixel = bits;
		// Four pixels' worth of bytes, each 0x80: 32 bits give 16 bytes and 24 bits give 12.
		t.pixels.assign(4u * bits / 8, 0x80);
		base::IFile* file = m_Files.Open(std::string(name) + ".tga", Tga(t));
		STextureDesc desc = {103, TP_MANAGED, 0, 0, 1, 0, {}};
		// snprintf cuts a name longer than the field and always terminates it.
		snprintf(desc.name, sizeof desc.name, "%s", name);
		textures->AddTexture(name, &desc, file);
	}
	// The file name gets a textures folder and a .tga suffix. The entries test shows the manager
	// maps it back to the texture added under the bare name.
	static void Entry(SMaterialTextureEntry& e, uint32_t kind, const char* name, uint32_t channel = 0)
	{
		e.kind = kind;
		snprintf(e.fileName, sizeof e.fileName, "textures\\%s.tga", name);
		e.channel = channel;
	}
	// Diffuse textures take channels 1, 2, 3 in the order given. Reflections are "chrome" then
	// "mask" on channel 1, with at most two written. A bump is always "bumpy" on channel 0.
	static SMaterialDescV3 Desc(std::initializer_list<std::pair<uint32_t, const char*>> diffuse, uint32_t reflections = 0,
	                            uint32_t bumps = 0, const char* name = "mat")
	{
		SMaterialDescV3 d = {};
		d.name = name;
		d.ambient = 0xFF202020;
		d.diffuse = 0xFFC0C0C0;
		// The manager picks the final alpha mode; the rows of the effect-code test check what it
		// picked.
		d.alphaMode = kDerivedAlphaMode;
		for (const auto& [kind, file] : diffuse) {
			const uint32_t i = d.diffuseCount++;
			Entry(d.diffuseTextures[i], kind, file, i + 1);
		}
		const char* reflection[2] = {"chrome", "mask"};
		for (uint32_t i = 0; i < reflections && i < 2; ++i)
			Entry(d.reflectionTextures[i], 1, reflection[i], 1);
		// The count is stored as passed, even above two, so a test can set a count beyond the
		// written entries.
		d.reflectionCount = reflections;
		if (bumps)
			Entry(d.bumpTextures[0], 1, "bumpy");
		d.bumpCount = bumps;
		return d;
	}
	// GetMaterial adds a reference, as the sharing test's count of 2 shows. Made gives it back at
	// once and returns the description, which stays valid while the manager holds its own
	// reference.
	const SMaterialDesc* Made(int32_t handle)
	{
		IBrellMaterial* material = m->GetMaterial(handle);
		if (!material)
			return nullptr;
		material->Release();
		return material->GetDescPtr();
	}

	IBrellTextureManager* textures = nullptr;
	CBrellMaterialManager* m = nullptr;
	ImageHelper m_Helper;
	CTestFiles m_Files;
};

// Turns a four-character code into text, so a failed comparison prints readable codes.
std::string Code(uint32_t code) { return SFourCCText(code).c_str(); }

}  // namespace

// Each row lists its entries' codes in order: one diffuse, one reflection and one bump give d__m,
// r__m and bump. A "_fcc:" suffix in the name sets the code directly, and "ab" is padded with
// spaces to four characters. No textures still yields a handle, with zero entries.
TEST_F(MaterialManager, EffectCodesFollowTheKindsAndCountsOfTextures)
{
	struct SRow
	{
		const char* name;
		SMaterialDescV3 desc;
		uint32_t variant;
		std::vector<std::string> codes;
		uint32_t alphaMode;
	};
	const SRow rows[] = {
	    {"one", Desc({{1, "rock"}}), 0, {"d__m"}, 1},
	    {"one, no alpha", Desc({{1, "flat"}}), 0, {"d__m"}, 0},
	    {"one, variant", Desc({{1, "rock"}}), 1, {"d__v"}, 1},
	    {"billboard", Desc({{8, "rock"}}), 0, {"bibo"}, 1},
	    {"billboard, variant", Desc({{8, "rock"}}), 1, {"bibv"}, 1},
	    {"detail", Desc({{1, "rock"}, {2, "detail"}}), 0, {"dm_m"}, 1},
	    {"light map", Desc({{1, "rock"}, {2, "lsm_field"}}), 0, {"dmam"}, 1},
	    {"light map, variant", Desc({{1, "rock"}, {2, "lsm_field"}}), 1, {"dmav"}, 1},
	    {"bump", Desc({{1, "rock"}, {4, "bumpy"}}), 0, {"db_m"}, 0},
	    {"detail and bump", Desc({{1, "rock"}, {2, "detail"}, {4, "bumpy"}}), 1, {"dmbv"}, 0},
	    {"reflection", Desc({{1, "rock"}}, 1), 0, {"d__m", "r__m"}, 1},
	    {"masked reflection, variant", Desc({{1, "rock"}}, 2), 1, {"d__v", "rm_v"}, 1},
	    {"reflection alone", Desc({}, 1), 0, {"r__m"}, 0},
	    {"bump map", Desc({{1, "rock"}}, 1, 1), 0, {"d__m", "r__m", "bump"}, 1},
	    {"no textures", Desc({}), 0, {}, 0},
	    {"code from the name", Desc({{1, "rock"}}, 0, 0, "stone_fcc:dmam"), 0, {"dmam"}, 1},
	    {"short code", Desc({{1, "rock"}}, 0, 0, "x_fcc:ab"), 0, {"ab  "}, 1},
	};
	for (const SRow& row : rows) {
		SMaterialDescV3 desc = row.desc;
		// The variant is set on a copy, so the shared row descriptions stay unchanged between
		// iterations.
		desc.variant = row.variant;
		const int32_t handle = m->AddMaterialV3(&desc);
		ASSERT_GE(handle, 0) << row.name;
		const SMaterialDesc* made = Made(handle);
		ASSERT_NE(made, nullptr) << row.name;
		ASSERT_EQ(made->entryCount, row.codes.size()) << row.name;
		for (size_t i = 0; i < row.codes.size(); ++i)
			EXPECT_EQ(Code(made->entries[i].effectCode), row.codes[i]) << row.name << " entry " << i;
		EXPECT_EQ(made->alphaMode, row.alphaMode) << row.name;
		EXPECT_EQ(made->diffuse, 0xFFC0C0C0u);
		EXPECT_EQ(made->ambient, 0xFF202020u);
		EXPECT_EQ(desc.diffuseEntry, 0u) << "the caller's description is not changed";
	}
}

// With all three lists filled, the stored description places diffuse at entry 0, reflection at 1
// and bump at 2. The test reads each entry by these indices.
TEST_F(MaterialManager, EntriesCarryTheirTexturesChannelsAndMatrices)
{
	SMaterialDescV3 desc = Desc({{1, "rock"}, {2, "detail"}, {4, "bumpy"}}, 2, 1);
	const int32_t handle = m->AddMaterialV3(&desc);
	const SMaterialDesc* made = Made(handle);
	ASSERT_NE(made, nullptr);
	const SMaterialDescV3* stored = m->GetStoredDesc(handle);
	ASSERT_NE(stored, nullptr);
	EXPECT_EQ(stored->diffuseEntry, 0u);
	EXPECT_EQ(stored->reflectionEntry, 1u);
	EXPECT_EQ(stored->bumpEntry, 2u);
	// The handles are the texture manager's entries, the textures its own.
	const SMaterialEntry& diffuse = made->entries[0];
	for (uint32_t i = 0; i < 3; ++i) {
		EXPECT_EQ(static_cast<int>(stored->diffuseTextures[i].handle), textures->GetTextureIndex(i == 0 ? "rock" : i == 1 ? "detail" : "bumpy"));
		EXPECT_EQ(diffuse.textures[i], textures->GetEntry(static_cast<int>(stored->diffuseTextures[i].handle))->texture);
		EXPECT_EQ(diffuse.channels[i], i + 1);
	}
	const SMaterialEntry& reflection = made->entries[1];
	// Only the low byte of matrixPresent is compared.
	EXPECT_EQ(reflection.matrixPresent & 0xFF, 1u);
	EXPECT_FLOAT_EQ(reflection.matrix.m[0][0], 0.4f);
	EXPECT_FLOAT_EQ(reflection.matrix.m[1][1], 0.4f);
	EXPECT_FLOAT_EQ(reflection.matrix.m[2][2], 1.0f);
	EXPECT_FLOAT_EQ(reflection.matrix.m[3][0], 0.5f);
	EXPECT_FLOAT_EQ(reflection.matrix.m[3][1], 0.5f);
	EXPECT_EQ(reflection.channels[0], 1u);
	// The second reflection texture, "mask", lands in the entry's second stage.
	EXPECT_NE(reflection.textures[1], nullptr);
	// The bump effect samples "cub0": its entry has a normalisation cube map.
	const SMaterialEntry& bump = made->entries[2];
	EXPECT_NE(bump.cubeTexture, nullptr);
	EXPECT_EQ(bump.cubeTexture->GetRefCnt(), 1);  // held by the material alone
	EXPECT_FLOAT_EQ(bump.matrix.m[0][0], 1.0f);
	EXPECT_EQ(bump.matrixPresent & 0xFF, 1u);
	EXPECT_EQ(bump.textures[0], textures->GetEntry(textures->GetTextureIndex("bumpy"))->texture);
}

// Diffuse kinds 1, 4, 2 in this order match no effect. The manager asserts and returns -1 rather
// than making a material.
TEST_F(MaterialManager, CombinationsWithoutAnEffectMakeNoMaterial)
{
	CAssertWatch watch;
	SMaterialDescV3 wrong = Desc({{1, "rock"}, {4, "bumpy"}, {2, "detail"}});
	EXPECT_EQ(m->AddMaterialV3(&wrong), -1);
	EXPECT_TRUE(watch.Saw("CBrellMaterialManager::CreateMaterialV3 (Diffuse)\nContinue to see infos about the mesh"));
	SMaterialDescV3 four = Desc({{1, "rock"}, {2, "detail"}, {4, "bumpy"}, {1, "skin"}});
	EXPECT_EQ(m->AddMaterialV3(&four), -1);
	// Counts beyond their lists are refused before anything is read.
	for (auto change : {+[](SMaterialDescV3& d) { d.diffuseCount = 5; }, +[](SMaterialDescV3& d) { d.reflectionCount = 3; },
	                    +[](SMaterialDescV3& d) { d.bumpCount = 0x7FFFFFFF; }}) {
		SMaterialDescV3 d = Desc({{1, "rock"}});
		change(d);
		EXPECT_EQ(m->AddMaterialV3(&d), -1);
	}
	// None of the refused descriptions left a record behind.
	EXPECT_EQ(m->GetRecordCount(), 0);
	// A file name without its terminator is read within its field.
	SMaterialDescV3 unterminated = Desc({{1, "rock"}});
	// All kMaterialFileNameChars bytes are 'r' with no terminator; the material is still made.
	memset(unterminated.diffuseTextures[0].fileName, 'r', kMaterialFileNameChars);
	EXPECT_GE(m->AddMaterialV3(&unterminated), 0);
}

// Texture and material names compare without case, while a different channel or power gives a new
// material.
TEST_F(MaterialManager, EqualDescriptionsShareOneMaterial)
{
	SMaterialDescV3 desc = Desc({{1, "rock"}});
	const int32_t a = m->AddMaterialV3(&desc);
	SMaterialDescV3 same = Desc({{1, "ROCK"}}, 0, 0, "MAT");  // names compare without case
	EXPECT_EQ(m->AddMaterialV3(&same), a);
	IBrellMaterial* material = m->GetMaterial(a);
	EXPECT_EQ(material->GetRefCnt(), 2);  // the manager's and this one
	material->Release();
	SMaterialDescV3 otherChannel = desc;
	otherChannel.diffuseTextures[0].channel = 7;
	EXPECT_NE(m->AddMaterialV3(&otherChannel), a);
	SMaterialDescV3 otherPower = desc;
	otherPower.power = 2.0f;
	EXPECT_NE(m->AddMaterialV3(&otherPower), a);

	// Plain descriptions share by equality, unless a new one is forced.
	SMaterialDesc plain = {};
	plain.entryCount = 1;
	plain.entries[0].effectCode = MakeFourCC("d__m");
	// The plain material's type 3 is given at creation, and GetMaterialType reports it back.
	// Passing true forces a new handle even for an equal description.
	const int32_t p = m->AddMaterial(&plain, 3, false);
	EXPECT_EQ(m->AddMaterial(&plain, 3, false), p);
	EXPECT_NE(m->AddMaterial(&plain, 3, true), p);
	EXPECT_EQ(m->GetMaterialType(p, 0, 0), 3u);
	// A plain material's empty description is no partner for sharing.
	SMaterialDescV3 empty = {};
	EXPECT_NE(m->AddMaterialV3(&empty), p);
}

// The manager holds one reference and each GetMaterial adds one. ReleaseMaterial returns the count
// before it drops one: 2 here, then 1, which empties the slot, then kNoMaterial.
TEST_F(MaterialManager, ReleasedMaterialsEmptyTheirSlotAndOtherHandlesStay)
{
	SMaterialDescV3 descs[3] = {Desc({{1, "rock"}}), Desc({{1, "skin"}}), Desc({{1, "flat"}})};
	int32_t handles[3];
	for (int i = 0; i < 3; ++i)
		handles[i] = m->AddMaterialV3(&descs[i]);
	IBrellMaterial* later = m->GetMaterial(handles[2]);
	// Held elsewhere too: the count before is returned, the record stays.
	m->GetMaterial(handles[1]);  // a second reference, given back below
	EXPECT_EQ(m->ReleaseMaterial(handles[1]), 2);
	IBrellMaterial* still1 = m->GetMaterial(handles[1]);
	ASSERT_NE(still1, nullptr);
	still1->Release();
	// The last reference goes: the slot is empty.
	EXPECT_EQ(m->ReleaseMaterial(handles[1]), 1);
	EXPECT_EQ(m->ReleaseMaterial(handles[1]), kNoMaterial);
	EXPECT_EQ(m->GetMaterial(handles[1]), nullptr);
	// The material after it keeps its handle; the slot takes the next one.
	IBrellMaterial* still = m->GetMaterial(handles[2]);
	EXPECT_EQ(still, later);
	still->Release();
	later->Release();
	SMaterialDescV3 next = Desc({{8, "skin"}});
	// The emptied slot is reused by the next add, so the record count stays at 3.
	EXPECT_EQ(m->AddMaterialV3(&next), handles[1]);
	EXPECT_EQ(m->GetRecordCount(), 3);
}

// Every custom slot but slot 1 holds 0xFFFFFFFF, so only the "detail" texture is named for
// swapping with "skin".
TEST_F(MaterialManager, CustomTexturesSwapAndBadHandlesAnswerNothing)
{
	SMaterialDescV3 desc = Desc({{1, "rock"}, {2, "detail"}});
	const int32_t h = m->AddMaterialV3(&desc);
	const SMaterialDescV3* stored = m->GetStoredDesc(h);
	SCustomTexture custom = {};
	for (uint32_t& s : custom.standard)
		s = 0xFFFFFFFF;
	custom.standard[1] = stored->diffuseTextures[1].handle;
	custom.replacement[1] = static_cast<uint32_t>(textures->GetTextureIndex("skin"));
	IBrellMaterial* material = m->GetMaterial(h);
	// The original stage-1 texture is kept so the test can check that RestoreTextures puts it
	// back.
	IBrellTexture* detail = material->GetTexture(0, 1);
	EXPECT_TRUE(m->IsCustomTextureInMaterial(h, &custom));
	m->ReplaceTextures(h, &custom);
	IBrellTexture* skin = textures->GetEntry(textures->GetTextureIndex("skin"))->texture;  // loaded by the swap
	ASSERT_NE(skin, nullptr);
	EXPECT_EQ(material->GetTexture(0, 1), skin);
	m->RestoreTextures(h, &custom);
	EXPECT_EQ(material->GetTexture(0, 1), detail);
	// ReplaceTextureByName matches the full file name as the entry stored it, folder and suffix
	// included. An unknown name returns false.
	EXPECT_TRUE(m->ReplaceTextureByName("textures\\rock.tga", "skin"));
	EXPECT_EQ(material->GetTexture(0, 0), skin);
	EXPECT_FALSE(m->ReplaceTextureByName("textures\\none.tga", "skin"));
	material->Release();

	CAssertWatch watch;
	// A null custom texture asserts and changes nothing.
	m->ReplaceTextures(h, nullptr);
	EXPECT_TRUE(watch.Saw("CBrellMaterialManager::ReplaceTextures [Tavish]\npCustomTexture == 0"));
	EXPECT_FALSE(m->IsCustomTextureInMaterial(h, nullptr));
	EXPECT_TRUE(watch.Saw("CBrellMaterialManager::IsCustomTextureInMaterial [Tavish]\npCustomTexture == 0"));
	// -1, a far index and the index one past the last record all answer nothing, and none of the
	// calls may crash.
	for (int32_t bad : {-1, 99, m->GetRecordCount()}) {
		EXPECT_EQ(m->GetMaterial(bad), nullptr);
		EXPECT_FALSE(m->IsCustomTextureInMaterial(bad, &custom));
		m->ReplaceTextures(bad, &custom);
		m->RestoreTextures(bad, &custom);
		EXPECT_EQ(m->GetMaterialType(bad, 0, 0), 0u);
		EXPECT_EQ(m->ReleaseMaterial(bad), kNoMaterial);
	}
}

// The material is still made: its stage is empty, and the stored handle is 0xFFFFFFFF.
TEST_F(MaterialManager, AMissingTextureLeavesAnEmptyStage)
{
	// No "MissingTextureDefault": the fallback index is -1 and reads nothing.
	CAssertWatch watch;
	SMaterialDescV3 desc = Desc({{1, "nowhere"}});
	const int32_t h = m->AddMaterialV3(&desc);
	ASSERT_GE(h, 0);
	EXPECT_EQ(Made(h)->entries[0].textures[0], nullptr);
	EXPECT_EQ(m->GetStoredDesc(h)->diffuseTextures[0].handle, 0xFFFFFFFFu);
	EXPECT_TRUE(watch.Saw("CBrellTextureManager::GetTexture - Texture nowhere not found"));
}

TEST_F(MaterialManager, MaterialTypesArePrintedWhenSoConfigured)
{
	// GetMaterialType prints through the registered console only when ShowMaterialType is set, so
	// the test installs both.
	auto* console = new CGameConsole();
	console->InitInstance();
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, console);
	gdb::T_CONFIG config = {};
	config.ShowMaterialType = 1;
	void* saved = base::blGlobal.pConfig;
	// The config lives on this stack frame, so the previous pointer must be restored before the
	// test returns.
	base::blGlobal.pConfig = &config;
	SMaterialDescV3 desc = Desc({{1, "rock"}});
	const int32_t h = m->AddMaterialV3(&desc);
	m->GetMaterialType(h, 0, 0);
	std::string output;
	// Stripped line text is joined line by line, so the searches below can match across the whole
	// output.
	for (const SConsoleLine& line : console->GetLines())
		output += std::string(line.stripped.c_str()) + "\n";
	EXPECT_NE(output.find("GetMaterialType Texture:rock  Type:0"), std::string::npos) << output;
	// Both lines are expected: one naming "rock" and one with an unknown texture, each with type
	// 0.
	EXPECT_NE(output.find("GetMaterialType Texture: --unknown--  Type:0"), std::string::npos) << output;
	base::blGlobal.pConfig = saved;
	// Unregistering the console before the release keeps later tests from reaching a freed object.
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
	console->Release();
}
