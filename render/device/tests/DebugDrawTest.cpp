// The device's 2D and debug drawing (screen quads, 3D lines, the displayed
// texture and its debug save), and frames of the content: a quad for each
// core effect through the texture and material managers, and DXT images.
// Frames are compared with golden images.
#include "base/Brell3DMath.h"
#include "base/Environment.h"
#include "base/InstanceMill.h"
#include "base/Variant.h"
#include "render/device/ImageHelper.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/device/tests/ImageFiles.h"

#include <gtest/gtest.h>
#include <squish.h>


using namespace devicetest;
using namespace imagefiles;

namespace {

// Every render state, the stage states of stages 0 and 1, the stage
// textures and the vertex shader of the graphics layer.
std::vector<uint32_t> GfxState(gfx::CDevice* g)
{
	// The order is fixed, so two snapshots compare element by element.
	std::vector<uint32_t> state;
	for (uint32_t s = 0; s < gfx::RS_COUNT; ++s)
		state.push_back(g->GetRenderState(static_cast<gfx::ERenderState>(s)));
	for (uint32_t stage = 0; stage < 2; ++stage)
		for (uint32_t t = 0; t < gfx::TSS_COUNT; ++t)
			state.push_back(g->GetTextureStageState(stage, static_cast<gfx::ETextureStageState>(t)));
	for (uint32_t stage = 0; stage < 2; ++stage)
		state.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g->GetTexture(stage))));
	state.push_back(g->GetVertexShader());
	return state;
}

IBrellTexture* ColourTexture(IBrell3DHal* d, std::initializer_list<uint32_t> pixels, uint32_t w, uint32_t h)
{
	// The texture has no mip levels beyond the one surface filled here.
	const STextureDesc desc = {TF_ARGB8888, TP_MANAGED, w, h, 1, 0, "colours"};
	IBrellTexture* t = nullptr;
	d->CreateTexture(&desc, &t);
	IBrellSurface* s = t->GetSurfaceLevel(0);
	SGfxRect r = {};
	s->LockRect(&r, nullptr, 0);
	uint32_t i = 0;
	for (uint32_t p : pixels) {
		// Pixels fill rows in order: i / w is the row, reached through the locked pitch in bytes,
		// and i % w the column; for w = 2, i = 3 is row 1, column 1.
		reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.bits) + (i / w) * r.pitch)[i % w] = p;
		++i;
	}
	s->UnlockRect();
	// GetSurfaceLevel returned a reference of its own, released once the pixels are written; the
	// caller owns the texture's reference.
	s->Release();
	return t;
}

class DebugDraw : public DeviceTest
{
};

}  // namespace

TEST_F(DebugDraw, ScreenQuadsBlendAndPutEveryStateBack)
{
	// A dark background shows where the blended quads mix with it.
	d->Clear(0, nullptr, CLEAR_TARGET, 0xFF202040, 1.0f, 0);
	gfx::CDevice* g = d->Gfx();
	const std::vector<uint32_t> before = GfxState(g);
	// Each corner has its own colour and alpha, including one fully clear corner.
	const uint32_t corners[4] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x00FFFFFF};
	d->Draw2DQuad(8, 4, 48, 32, corners, 0, false);
	// Drawing a quad must leave every snapshot state as it was.
	EXPECT_EQ(GfxState(g), before);
	d->Draw2DQuad(0, 40, 16, 8, nullptr, 0xFFFFFF00, true);
	d->Draw2DQuad(20, 40, 16, 8, nullptr, 0x80FFFFFF, false);  // one colour, blended
	EXPECT_EQ(GfxState(g), before);
	// Pixel (2, 44) lies in the quad at x 0 to 16, y 40 to 48, drawn in yellow.
	EXPECT_EQ(Rgb(Pixel(2, 44)), 0xFFFF00u);
	EXPECT_TRUE(MatchesGolden("corner_quad"));

	// Outside a scene nothing at all happens.
	d->EndScene();
	const uint64_t draws = gfx::Counters().draws;
	d->Draw2DQuad(0, 0, 4, 4, nullptr, 0xFFFFFFFF, true);
	EXPECT_EQ(gfx::Counters().draws, draws);
	// The scene is opened again for the rest of the fixture's frame.
	d->BeginScene();
}

TEST_F(DebugDraw, LinesDrawInSceneCoordinatesAndLeaveTheirStates)
{
	base::_SMatrix identity;
	base::CBrell3DMath::SetIdentityMatrix(identity);
	// With identity transforms the line ends are clip coordinates, so the lines cross the target
	// corner to corner.
	for (ETransformType t : {TT_WORLD, TT_VIEW, TT_PROJECTION})
		d->SetTransform(t, &identity);
	d->RenderLine(base::SVector3D(-0.9f, -0.9f, 0.5f), base::SVector3D(0.9f, 0.9f, 0.5f), 0xFF00FF00);
	d->RenderLine(base::SVector3D(-0.9f, 0.9f, 0.5f), base::SVector3D(0.9f, -0.6f, 0.5f), 0xFFFF4040);
	EXPECT_EQ(d->Gfx()->GetTextureStageState(0, gfx::TSS_COLOROP), 2u);  // select the first argument, kept
	EXPECT_EQ(d->Gfx()->GetVertexShader(), 0x42u);
	EXPECT_TRUE(MatchesGolden("line"));
}

TEST_F(DebugDraw, TheQueuedTextureIsShownOnceAndEmptiesTheQueue)
{
	d->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
	IBrellTexture* t = ColourTexture(d, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}, 2, 2);
	const uint64_t draws = gfx::Counters().draws;
	// With nothing queued RenderTexture draws nothing.
	d->RenderTexture();  // nothing queued
	EXPECT_EQ(gfx::Counters().draws, draws);
	const std::vector<uint32_t> before = GfxState(d->Gfx());
	// This only queues the texture; the draw happens in RenderTexture.
	d->SetDisplayedTexture(t, 16, 8, 32, 32);
	d->RenderTexture();
	EXPECT_EQ(gfx::Counters().draws, draws + 1);
	EXPECT_EQ(GfxState(d->Gfx()), before);
	d->RenderTexture();  // the queue is empty again
	EXPECT_EQ(gfx::Counters().draws, draws + 1);
	// Rendering empties the queue, so the second call adds no draw.
	EXPECT_EQ(d->DisplayedTexture().texture, nullptr);
	EXPECT_TRUE(MatchesGolden("displayed_texture"));
	t->Release();
}

TEST_F(DebugDraw, TheDebugSaveWritesEachNewTextureOnce)
{
	auto* environment = new CEnvironment();
	// The save reads its switch from the environment, so an environment object must be registered
	// first.
	base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, environment);
	ImageHelper helper;
	// The file lies above the install folder, as the screenshots do.
	const std::string savedRoot = base::blGlobal.InstallDirectory0;
	std::filesystem::create_directories(Folder() / "install");
	// The install folder is moved into the test folder, so the file, one level above it, lands in
	// Folder().
	snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", (Folder() / "install").c_str());
	const std::filesystem::path path = Folder() / "pillepalle.tga";
	IBrellTexture* a = ColourTexture(d, {0xFF112233}, 1, 1);
	IBrellTexture* b = ColourTexture(d, {0xFF445566}, 1, 1);
	d->SetDisplayedTextureRect(a, 0, 0, 8, 8, 0, 0, 1, 1);
	// Without the variable nothing is written.
	EXPECT_FALSE(std::filesystem::exists(path));  // the variable is not set
	environment->setenv(CBrell3DHalBase::kSaveDisplayedTextureVariable, base::CVariant(1));
	d->SetDisplayedTextureRect(a, 0, 0, 8, 8, 0, 0, 1, 1);
	ASSERT_TRUE(std::filesystem::exists(path)) << path;
	// An 18-byte TGA header plus one 4-byte pixel of the 1 x 1 texture.
	EXPECT_EQ(std::filesystem::file_size(path), 18u + 4u);
	std::filesystem::remove(path);
	// The same texture as the last one written is not written again.
	d->SetDisplayedTextureRect(a, 0, 0, 8, 8, 0, 0, 1, 1);
	EXPECT_FALSE(std::filesystem::exists(path));  // written last already
	// A texture not yet written is saved even after one was.
	d->SetDisplayedTextureRect(b, 0, 0, 8, 8, 0, 0, 1, 1);
	EXPECT_TRUE(std::filesystem::exists(path));
	std::filesystem::remove(path);
	// With the variable at 0 saving stops again.
	environment->setenv(CBrell3DHalBase::kSaveDisplayedTextureVariable, base::CVariant(0));
	d->SetDisplayedTextureRect(a, 0, 0, 8, 8, 0, 0, 1, 1);
	EXPECT_FALSE(std::filesystem::exists(path));
	// Draws the queue left by the calls above before the textures are released.
	d->RenderTexture();
	a->Release();
	b->Release();
	// The environment is unregistered and the install folder restored, so later tests see the old
	// global state.
	base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, nullptr);
	environment->Release();
	snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", savedRoot.c_str());
}

// --- Frames of the content ---

namespace {

// Every content quad writes all five parts of this format, whatever its effect reads.
constexpr uint32_t kQuadFormat = VF_POSITION | VF_NORMAL | VF_DIFFUSE | VF_TEX0 | VF_TEX1;

class ContentFrames : public DeviceTest
{
protected:
	void SetUp() override
	{
		DeviceTest::SetUp();
		ForgetRejectedImages();
		base::_SMatrix identity;
		base::CBrell3DMath::SetIdentityMatrix(identity);
		// Identity transforms let the quads be written straight in clip space.
		for (ETransformType t : {TT_WORLD, TT_VIEW, TT_PROJECTION})
			d->SetTransform(t, &identity);
	}
	void TearDown() override
	{
		// Releases every in-memory file opened through File during the test.
		m_Files.ReleaseAll();
		DeviceTest::TearDown();
	}
	// The file stays open in m_Files until TearDown, so the managers may read it later.
	base::IFile* File(const std::string& name, const std::vector<uint8_t>& bytes) { return m_Files.Open(name, bytes); }
	CTestFiles m_Files;
	ImageHelper m_Helper;
};

}  // namespace

TEST_F(ContentFrames, AQuadForEachCoreEffect)
{
	// Seventeen quads are drawn below, one for each core effect in the table.
	ASSERT_GE(ContentEffectFiles(), 17);
	ASSERT_EQ(AddContentEffects(), ContentEffectFiles());  // every content effect compiles
	IBrellTextureManager::CreateSingleton();
	IBrellMaterialManager::CreateSingleton();
	IBrellTextureManager* textures = IBrellTextureManager::m_pSingleton;
	IBrellMaterialManager* materials = IBrellMaterialManager::m_pSingleton;
	const std::pair<const char*, std::vector<uint32_t>> images[] = {
	    {"colours", {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
	    {"grey", {0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080}},
	    {"lsm_light", {0xFFC0C0C0, 0xFF404040, 0xFFC0C0C0, 0xFF404040}},
	    {"normal", {0xFF8080FF, 0xFFC080C0, 0xFF40C0C0, 0xFF8080FF}},
	    {"env", {0xFFFFA040, 0xFF4080FF, 0xFFFFA040, 0xFF4080FF}},
	    {"mask", {0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF}},
	};
	for (const auto& [name, pixels] : images) {
		STga t;
		for (uint32_t p : pixels)
			for (uint8_t b : Bgra({p}))
				t.pixels.push_back(b);
		STextureDesc desc = {103, TP_MANAGED, 0, 0, 1, 0, {}};
		snprintf(desc.name, sizeof desc.name, "%s", name);
		// The manager finds each image by this name and reads it from the in-memory file.
		textures->AddTexture(name, &desc, File(std::string(name) + ".tga", Tga(t)));
	}
	// One core material: its diffuse textures as kind and image, its reflection images, a bump
	// texture and the variant flag.
	struct SQuad
	{
		std::vector<std::pair<uint32_t, const char*>> diffuse;
		std::vector<const char*> reflection;
		bool bump;
		bool variant;
	};
	const SQuad quads[] = {
	    {{{1, "colours"}}, {}, false, false},                               // d__m
	    {{{1, "colours"}}, {}, false, true},                                // d__v
	    {{{8, "colours"}}, {}, false, false},                               // bibo
	    {{{8, "colours"}}, {}, false, true},                                // bibv
	    {{{1, "colours"}, {2, "grey"}}, {}, false, false},                  // dm_m
	    {{{1, "colours"}, {2, "grey"}}, {}, false, true},                   // dm_v
	    {{{1, "colours"}, {2, "lsm_light"}}, {}, false, false},             // dmam
	    {{{1, "colours"}, {2, "lsm_light"}}, {}, false, true},              // dmav
	    {{{1, "colours"}, {4, "normal"}}, {}, false, false},                // db_m
	    {{{1, "colours"}, {4, "normal"}}, {}, false, true},                 // db_v
	    {{{1, "colours"}, {2, "grey"}, {4, "normal"}}, {}, false, false},   // dmbm
	    {{{1, "colours"}, {2, "grey"}, {4, "normal"}}, {}, false, true},    // dmbv
	    {{}, {"env"}, false, false},                                        // r__m
	    {{}, {"env"}, false, true},                                         // r__v
	    {{}, {"env", "mask"}, false, false},                                // rm_m
	    {{}, {"env", "mask"}, false, true},                                 // rm_v
	    {{}, {}, true, false},                                              // bump
	};
	constexpr uint32_t kQuads = sizeof quads / sizeof quads[0];
	// Four vertices for each quad, all in one buffer.
	const SVertexBufferDesc vd = {kQuadFormat, 4 * kQuads, RU_WRITEONLY, TP_MANAGED, 0};
	IBrellVertexBuffer* vb = nullptr;
	ASSERT_EQ(d->CreateVertexBuffer(&vd, &vb), 1);
	// Room for six 16-bit indices: one quad, reused for every quad through its base vertex.
	const SIndexBufferDesc id = {RU_WRITEONLY, TP_MANAGED, 6 * 2};
	IBrellIndexBuffer* ib = nullptr;
	ASSERT_EQ(d->CreateIndexBuffer(&id, &ib), 1);
	void* data = nullptr;
	ib->Lock(0, 0, &data, 0);
	const uint16_t six[6] = {0, 1, 2, 0, 2, 3};
	memcpy(data, six, sizeof six);
	ib->Unlock();
	BrellVertexPtr v;
	v.Lock(vb, 0, 4 * kQuads, 0);
	for (uint32_t q = 0; q < kQuads; ++q) {
		// Six cells of 10 x 16 pixels a row, a quad of 8 x 14 in each.
		const float x0 = static_cast<float>(q % 6 * 10 + 1), y0 = static_cast<float>(q / 6 * 16 + 1);
		const float corners[4][4] = {{x0, y0, 0, 0}, {x0 + 8, y0, 1, 0}, {x0 + 8, y0 + 14, 1, 1}, {x0, y0 + 14, 0, 1}};
		for (const auto& c : corners) {
			// Pixels become clip space with y flipped, so row 0 is at the top.
			v.SetPos(c[0] / kWidth * 2 - 1, 1 - c[1] / kHeight * 2, 0.5f);
			v.SetNormal(0, 0, -1);
			v.SetDiffuse(0xFFFFC080);
			v.SetUV0(c[2], c[3]);
			v.SetUV1(c[2], c[3]);
			++v;
		}
	}
	v.Unlock();
	SLight light = {};
	light.Type = 3;
	light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
	light.Direction[0] = 0.3f, light.Direction[1] = -0.4f, light.Direction[2] = 0.87f;
	d->SetLight(1, light);
	d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF606060, 1.0f, 0);
	std::vector<IBrellMaterial*> made;
	for (uint32_t q = 0; q < kQuads; ++q) {
		SMaterialDescV3 desc = {};
		desc.name = "core";
		desc.ambient = 0xFF404040;
		desc.diffuse = 0xFFFFFFFF;
		desc.alphaMode = kDerivedAlphaMode;
		desc.variant = quads[q].variant ? 1 : 0;
		for (const auto& [kind, name] : quads[q].diffuse) {
			SMaterialTextureEntry& e = desc.diffuseTextures[desc.diffuseCount++];
			e.kind = kind;
			snprintf(e.fileName, sizeof e.fileName, "%s.tga", name);
		}
		for (const char* name : quads[q].reflection)
			snprintf(desc.reflectionTextures[desc.reflectionCount++].fileName, kMaterialFileNameChars, "%s.tga", name);
		if (quads[q].bump) {
			snprintf(desc.bumpTextures[0].fileName, kMaterialFileNameChars, "normal.tga");
			desc.bumpCount = 1;
		}
		// A negative handle means the material could not be made; q names the failing quad.
		const int32_t handle = materials->AddMaterialV3(&desc);
		ASSERT_GE(handle, 0) << q;
		IBrellMaterial* material = materials->GetMaterial(handle);
		made.push_back(material);
		// Apply binds the material's effect and textures before the quad is drawn.
		material->Apply(255);
		vb->SetStreamSource(0, 0);
		// The base vertex 4 * q lets the shared indices {0, 1, 2, 0, 2, 3} reach quad q's
		// vertices.
		ib->SetIndices(4 * q);
		d->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, 4, 4 * q, 0, 2);
	}
	EXPECT_EQ(d->indexedDrawCalls, kQuads);  // every effect draws, one pass each
	EXPECT_TRUE(MatchesGolden("core_effects"));
	// Each material was taken from the manager and is released before the singletons are deleted.
	for (IBrellMaterial* material : made)
		material->Release();
	vb->Release();
	ib->Release();
	IBrellMaterialManager::DeleteSingleton();
	IBrellTextureManager::DeleteSingleton();
}

TEST_F(ContentFrames, DXTImagesOnQuads)
{
	// Point filtering keeps each texel's decoded value, unblurred, for the golden image.
	ASSERT_EQ(AddEffect("tex ", OnePassEffect("<state name=\"MinFilter\" stage=\"0\" value=\"Point\"/>"
	                                          "<state name=\"MagFilter\" stage=\"0\" value=\"Point\"/>",
	                                          kScreenVertex,
	                                          "uniform sampler2D tex0; in vec2 vUV; void main() { kqFragColor = texture(tex0, vUV); }")),
	          1u);
	// This effect shows the texture's alpha as grey, so the alpha decoding of each kind can be
	// seen.
	ASSERT_EQ(AddEffect("texa", OnePassEffect("<state name=\"MinFilter\" stage=\"0\" value=\"Point\"/>"
	                                          "<state name=\"MagFilter\" stage=\"0\" value=\"Point\"/>",
	                                          kScreenVertex,
	                                          "uniform sampler2D tex0; in vec2 vUV; void main() { kqFragColor = vec4(texture(tex0, vUV).aaa, 1.0); }")),
	          1u);
	// A 16 x 16 image of colour ramps and an alpha ramp, in each DXT kind.
	std::vector<uint8_t> rgba;
	for (int y = 0; y < 16; ++y)
		for (int x = 0; x < 16; ++x)
			for (int c : {x * 16, y * 16, 255 - x * 8, (x + y) * 8})
				rgba.push_back(static_cast<uint8_t>(c));
	d->Clear(0, nullptr, CLEAR_TARGET, 0xFF303030, 1.0f, 0);
	CQuadBatch batch(6);
	const std::pair<const char*, int> kinds[] = {{"DXT1", squish::kDxt1}, {"DXT3", squish::kDxt3}, {"DXT5", squish::kDxt5}};
	std::vector<IBrellTexture*> made;
	for (int k = 0; k < 3; ++k) {
		SDds dds;
		dds.width = dds.height = 16;
		dds.fourCC = kinds[k].first;
		// squish gives the byte size of the compressed blocks for each kind.
		dds.data.resize(static_cast<size_t>(squish::GetStorageRequirements(16, 16, kinds[k].second)));
		squish::CompressImage(rgba.data(), 16, 16, dds.data.data(), kinds[k].second);
		const STextureDesc desc = {TF_ARGB8888, TP_MANAGED, 1, 1, 1, 0, "dxt"};
		IBrellTexture* t = nullptr;
		d->CreateTexture(&desc, &t);
		// LoadTexture reads the compressed DDS file into the texture made just above.
		m_Helper.LoadTexture(File(std::string(kinds[k].first) + ".dds", Dds(dds)), t);
		made.push_back(t);
		// Columns of 16 pixels, 20 apart, start at x 4, 24 and 44; the top row shows colour, the
		// lower row alpha.
		const float x0 = static_cast<float>(4 + 20 * k);
		batch.Set(2 * k, x0, 4, x0 + 16, 20, 0xFFFFFFFF);
		batch.Set(2 * k + 1, x0, 26, x0 + 16, 42, 0xFFFFFFFF);
		IBrellMaterial* colour = MakeMaterial("tex ", t);
		colour->Apply(255);
		// Each slot is drawn right after its material is applied, so each quad uses its own
		// effect.
		batch.Draw(2 * k, 1);
		IBrellMaterial* alpha = MakeMaterial("texa", t);
		alpha->Apply(255);
		batch.Draw(2 * k + 1, 1);
		colour->Release();
		alpha->Release();
	}
	EXPECT_TRUE(MatchesGolden("dxt_mosaic"));
	for (IBrellTexture* t : made)
		t->Release();
}
