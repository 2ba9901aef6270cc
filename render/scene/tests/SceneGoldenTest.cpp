// The passes on the OpenGL device, compared with golden images
// (render/scene/tests/golden): meshes through the material buckets and
// through the pre-transformed list give the same picture, depth-sorted
// objects interleave with billboards back to front, a two-pass item colours
// only its nearest surface, the loading bar at half its steps, and frame
// trees: faded instances of one model, billboards fading in and out.
#include "base/AppTimer.h"
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/ImageHelper.h"
#include "render/device/MaterialManager.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/device/tests/ImageFiles.h"
#include "render/scene/Frame.h"
#include "render/scene/SceneRenderer.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace devicetest;

namespace {

using scenetest::kGoldens;
constexpr uint32_t kMeshFormat = VF_POSITION | VF_NORMAL | VF_DIFFUSE | VF_SPECULAR | VF_TEX0 | VF_TEX1;  // 48 bytes
// Moves the position by World and then ViewProj, and turns the normal by World alone, since w = 0
// drops the translation.
constexpr const char* kWorldVertex =
    "uniform mat4 World, ViewProj; out vec3 vNormal;\n"
    "void main() { gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0)));\n"
    "  vNormal = (World * vec4(kqNormal, 0.0)).xyz; }";
using scenetest::kNoCull;
// Standard alpha blending: source times its alpha plus destination times one minus that alpha.
constexpr const char* kBlend = "<state name=\"AlphaBlendEnable\" value=\"True\"/>"
                               "<state name=\"SrcBlend\" value=\"SrcAlpha\"/>"
                               "<state name=\"DestBlend\" value=\"InvSrcAlpha\"/>";

// A quad of the mesh format: corners at (x, y) with depth z, its normal.
struct SQuad
{
	// Corners (x0, y0) to (x1, y1) at depth z.
	float x0, y0, x1, y1, z;
};

// A mesh of quads in a vertex buffer of its own, with the system copies the
// pre-transformed pass reads: the indices and the vertices in blocks of four
// (positions, normals, then per vertex 8 bytes and two coordinate pairs).
class CQuadMesh
{
public:
	// Each quad takes 4 vertices and 6 16-bit indices (6 * n * 2 bytes). Each takes 48 grouped
	// floats: x at 0–3, y at 4–7, z at 8–11, normals at 12–23 (only z, at 20–23, is set), and
	// 24–47 left zero for the per-vertex 8 bytes and the two coordinate pairs.
	CQuadMesh(std::initializer_list<SQuad> quads, int32_t material)
	{
		const uint32_t n = static_cast<uint32_t>(quads.size());
		const SVertexBufferDesc vd = {kMeshFormat, 4 * n, 0, TP_MANAGED, 0};
		Device()->CreateVertexBuffer(&vd, &data.vertexBuffer);
		const SIndexBufferDesc id = {0, TP_MANAGED, 6 * n * 2};
		Device()->CreateIndexBuffer(&id, &data.indexBuffer);
		grouped.assign(48 * n, 0.0f);
		BrellVertexPtr v;
		v.Lock(data.vertexBuffer, 0, 4 * n, 0);
		uint32_t q = 0;
		for (const SQuad& s : quads) {
			// The corners go round the rectangle, so triangles (0, 1, 2) and (0, 2, 3) split it
			// along one diagonal.
			const float corners[4][2] = {{s.x0, s.y0}, {s.x0, s.y1}, {s.x1, s.y1}, {s.x1, s.y0}};
			float* block = grouped.data() + 48 * q;
			for (int k = 0; k < 4; ++k) {
				v.SetPos(corners[k][0], corners[k][1], s.z);
				v.SetNormal(0.0f, 0.0f, -1.0f);
				++v;
				block[k] = corners[k][0];
				block[4 + k] = corners[k][1];
				block[8 + k] = s.z;
				block[20 + k] = -1.0f;
			}
			// b is the quad's first vertex, and the indices are 16-bit, matching the index
			// buffer's 2-byte entries.
			const uint16_t b = static_cast<uint16_t>(4 * q);
			const uint16_t six[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
			                         b, static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 3)};
			indices.insert(indices.end(), six, six + 6);
			++q;
		}
		v.Unlock();
		void* memory = nullptr;
		data.indexBuffer->Lock(0, 0, &memory, 0);
		// indices.size() * 2 bytes, 12 per quad, fill exactly the 6 * n * 2 bytes the buffer was
		// created with.
		std::memcpy(memory, indices.data(), indices.size() * 2);
		data.indexBuffer->Unlock();
		data.vertexCount = 4 * n;
		data.primitiveCount = 2 * n;
		data.primitiveType = PRIM_TRIANGLELIST;
		data.vertexFormat = kMeshFormat;
		data.vertexStride = 48;
		data.materialId = material;
		data.bufferSlot = -1;
		// These point into grouped and indices, so the mesh must outlive every render item using
		// it, and the vectors must not change after construction.
		data.groupedVertices = grouped.data();
		data.systemIndices = indices.data();
	}
	// Releases the buffers created in the constructor; copying is deleted so that no two meshes
	// release the same buffers.
	~CQuadMesh()
	{
		data.vertexBuffer->Release();
		data.indexBuffer->Release();
	}
	CQuadMesh(const CQuadMesh&) = delete;
	CQuadMesh& operator=(const CQuadMesh&) = delete;

	SMeshRenderData data = {};
	std::vector<float> grouped;
	std::vector<uint16_t> indices;
};

class SceneGolden : public DeviceTest
{
protected:
	void SetUp() override
	{
		DeviceTest::SetUp();
		// Turns on the opaque mesh and billboard paths. The config is installed as
		// blGlobal.pConfig and the previous one is restored in TearDown.
		config.RenderOpaqueMesh = 1;
		config.RenderBillboards = 1;
		m_pSavedConfig = base::blGlobal.pConfig;
		base::blGlobal.pConfig = &config;
		base::_SMatrix identity;
		base::CBrell3DMath::SetIdentityMatrix(identity);
		// Identity world, view and projection transforms let the quads' x, y and z reach the
		// shaders as given.
		for (ETransformType t : {TT_WORLD, TT_VIEW, TT_PROJECTION})
			d->SetTransform(t, &identity);
		// The material colours reach the effects through a white light.
		SLight light = {};
		light.Type = 3;
		light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
		light.Direction[2] = 1.0f;
		// Slot 1 holds the white light, enabled just below.
		d->SetLight(1, light);
		d->LightEnable(1, true);
		IBrell3D::CreateSingleton();
		ASSERT_NE(IBrell3D::m_pSingleton, nullptr);
		// The renderer is cast to CBrell3D for its list and statistics calls.
		renderer = static_cast<CBrell3D*>(IBrell3D::m_pSingleton);
	}
	void TearDown() override
	{
		IBrell3D::DeleteSingleton();
		base::blGlobal.pConfig = m_pSavedConfig;
		DeviceTest::TearDown();
	}
	// The code is the effect's four characters plus the terminating null.
	int32_t Material(const char (&code)[5], uint32_t diffuse) { return scenetest::NewMaterial(code, diffuse); }
	// The content's billboard effect.
	void AddBillboardEffect()
	{
		// The effect file is looked up under KQ_SOURCE_DIR, or the current directory when that is
		// unset; the test stops unless AddEffect returns 1, and the test's own file reference is
		// then dropped.
		const char* source = getenv("KQ_SOURCE_DIR");
		const std::filesystem::path path = std::filesystem::path(source ? source : ".") / "content/Effects/bbre.fx";
		auto* file = new base::CStdFile(path.c_str());
		ASSERT_EQ(d->AddEffect(MakeFourCC("bbre"), -1, file), 1u);
		file->Release();
	}
	// A 2×2 texture in one solid ARGB colour. Rows are addressed through the pitch, since a locked
	// row may be wider than 8 bytes. The caller releases the texture.
	IBrellTexture* Texture(uint32_t argb)
	{
		const STextureDesc desc = {TF_ARGB8888, TP_MANAGED, 2, 2, 1, 0, "solid"};
		IBrellTexture* t = nullptr;
		d->CreateTexture(&desc, &t);
		IBrellSurface* s = t->GetSurfaceLevel(0);
		SGfxRect r = {};
		s->LockRect(&r, nullptr, 0);
		for (uint32_t y = 0; y < 2; ++y)
			for (uint32_t x = 0; x < 2; ++x)
				reinterpret_cast<uint32_t*>(static_cast<char*>(r.bits) + y * r.pitch)[x] = argb;
		s->UnlockRect();
		s->Release();
		return t;
	}

	gdb::T_CONFIG config = {};
	CBrell3D* renderer = nullptr;

private:
	void* m_pSavedConfig = nullptr;
};

}  // namespace

// Both passes feed the same four items and must match the same golden image. The shader's factor f
// = |normal z| makes an unturned quad full colour (0.25 + 0.75 * 1), and the square turned about y
// darker.
TEST_F(SceneGolden, BucketAndPreTransformedMeshesLookAlike)
{
	// Shaded by how squarely the transformed normal faces the viewer.
	ASSERT_EQ(AddEffect("smsh", OnePassEffect(kNoCull, kWorldVertex,
	                                          "uniform vec4 MatDiff0; in vec3 vNormal;\n"
	                                          "void main() { float f = abs(normalize(vNormal).z);\n"
	                                          "  kqFragColor = vec4(MatDiff0.rgb * (0.25 + 0.75 * f), 1.0); }")),
	          1u);
	const int32_t red = Material("smsh", 0xFFE04020), blue = Material("smsh", 0xFF2060E0);
	CQuadMesh square({{-0.2f, -0.2f, 0.2f, 0.2f, 0.5f}}, red);
	CQuadMesh bars({{-0.3f, -0.1f, 0.3f, -0.05f, 0.5f}, {-0.3f, 0.05f, 0.3f, 0.1f, 0.5f}}, blue);
	base::_SMatrix world[3], turn, move;
	base::CBrell3DMath::SetTranslateMatrix(world[0], base::SVector3D(-0.55f, 0.45f, 0.0f));
	base::CBrell3DMath::SetRotateYMatrix(turn, 1.0f);
	base::CBrell3DMath::SetTranslateMatrix(move, base::SVector3D(0.4f, 0.4f, 0.0f));
	base::CBrell3DMath::MatrixMultiply(world[1], move, turn);  // turned, then moved
	base::CBrell3DMath::SetTranslateMatrix(world[2], base::SVector3D(0.0f, -0.5f, 0.0f));
	// The square appears twice, once unturned and once turned. The bars are drawn at world[2] and
	// again at world[0], over the first square.
	const std::pair<const CQuadMesh*, const base::_SMatrix*> items[] = {
	    {&square, &world[0]}, {&square, &world[1]}, {&bars, &world[2]}, {&bars, &world[0]}};
	for (int pass = 0; pass < 2; ++pass) {
		d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
		// Keys 1, 2, 3, 4, one per item.
		float key = 1.0f;
		for (const auto& [mesh, matrix] : items) {
			SRenderItem* item = pass == 0 ? renderer->AddToMaterialBucket(key) : renderer->AddToPreTransformedList(key);
			ASSERT_NE(item, nullptr);
			*item = {&mesh->data, matrix, nullptr, nullptr, nullptr, 255, 0};
			key += 1.0f;
		}
		if (pass == 0) {
			// Bucketed items are drawn by RenderOpaque, which must count all four.
			renderer->RenderOpaque(0);

			EXPECT_EQ(renderer->GetFrameStats().opaque, 4u);
		} else {
			renderer->RenderOpaque(0);  // the pass's counters start here
			renderer->RenderPreTransformedList();
			EXPECT_EQ(renderer->GetFrameStats().preTransformed, 4u);
		}
		EXPECT_TRUE(MatchesGolden("scene_meshes", kGoldens)) << (pass == 0 ? "buckets" : "pre-transformed");
		// Empties the lists, so the second pass draws only its own items.
		renderer->ResetRenderLists();
	}
}

TEST_F(SceneGolden, DepthSortedObjectsInterleaveWithBillboards)
{
	AddBillboardEffect();
	ASSERT_EQ(AddEffect("salf", OnePassEffect(std::string(kNoCull) + kBlend, kWorldVertex,
	                                          "uniform vec4 MatDiff0; void main() { kqFragColor = MatDiff0; }")),
	          1u);
	// The items' alphas reach the effect as the material's diffuse alpha.
	const int32_t red = Material("salf", 0xFFFF2020), blue = Material("salf", 0xFF2040FF);
	CQuadMesh back({{-0.8f, -0.6f, 0.1f, 0.6f, 0.5f}}, red), front({{-0.1f, -0.3f, 0.8f, 0.3f, 0.5f}}, blue);
	base::_SMatrix identity;
	base::CBrell3DMath::SetIdentityMatrix(identity);
	// Objects use keys 5 and 15, and billboards 10 and 20, so back to front the order is green
	// billboard, red quad, yellow billboard, blue quad.
	SRenderItem* item = renderer->AddDepthSortedObject(5.0f);  // nearest: drawn last
	*item = {&front.data, &identity, nullptr, nullptr, nullptr, 160, 0};
	item = renderer->AddDepthSortedObject(15.0f);
	*item = {&back.data, &identity, nullptr, nullptr, nullptr, 200, 0};
	IBrellTexture* white = Texture(0xFFFFFFFF);
	IBrellBillboardRenderer* billboards = renderer->GetBillboardRenderer();
	// The batch uses no material and the white texture, so each billboard's colour argument sets
	// its look.
	ASSERT_TRUE(billboards->BeginBatch(kBillboardNoMaterial, white, IBrellBillboardRenderer::EBillboardFaceType_Quad));
	const base::SVector4D rect(0.0f, 0.0f, 1.0f);
	ASSERT_TRUE(billboards->RenderBillboard(10.0f, identity, base::SVector3D(0.0f, 0.0f, 0.5f), 0.0f, 0.35f, rect,
	                                        0xA0FFFF00));  // between the two
	ASSERT_TRUE(billboards->RenderBillboard(20.0f, identity, base::SVector3D(-0.6f, 0.55f, 0.5f), 0.0f, 0.3f, rect,
	                                        0xFF20C020));  // behind everything
	billboards->EndBatch();
	// Draws sorted objects and billboards together, after which nothing may remain pending.
	renderer->RenderTransparent();
	EXPECT_EQ(renderer->GetPendingSortedItems(), 0);
	EXPECT_TRUE(MatchesGolden("sorted_over_billboards", kGoldens));
	// Releases the texture's reference from Texture.
	white->Release();
}

TEST_F(SceneGolden, ATwoPassItemColoursOnlyItsNearestSurface)
{
	// Depth test with LessEqual on top of blending lets a second pass draw only where the first
	// left the nearest depth.
	ASSERT_EQ(AddEffect("tpas", OnePassEffect(std::string(kNoCull) + kBlend + "<state name=\"ZEnable\" value=\"True\"/>"
	                                          "<state name=\"ZFunc\" value=\"LessEqual\"/>",
	                                          kWorldVertex,
	                                          "uniform vec4 MatDiff0; void main() { kqFragColor = MatDiff0; }")),
	          1u);
	const int32_t green = Material("tpas", 0xFF30E060);
	// A far quad and a near one across it, drawn far first.
	CQuadMesh mesh({{-0.7f, -0.5f, 0.2f, 0.3f, 0.7f}, {-0.2f, -0.3f, 0.7f, 0.5f, 0.3f}}, green);
	base::_SMatrix identity;
	base::CBrell3DMath::SetIdentityMatrix(identity);
	d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF202020, 1.0f, 0);
	*renderer->AddDepthSortedObjectTwoPass(8.0f) = {&mesh.data, &identity, nullptr, nullptr, nullptr, 128, 0};
	renderer->RenderTransparent();
	// Where both quads lie the colour is blended once, as where one lies.
	const uint32_t overlap = Pixel(32, 24), farOnly = Pixel(12, 30), nearOnly = Pixel(50, 14);
	EXPECT_EQ(Rgb(overlap), Rgb(farOnly));
	EXPECT_EQ(Rgb(overlap), Rgb(nearOnly));
	// The overlap must differ from the clear colour, so the equal colours above can't all be just
	// background.
	EXPECT_NE(Rgb(overlap), 0x202020u);
	EXPECT_TRUE(MatchesGolden("two_pass_item", kGoldens));
}

TEST_F(SceneGolden, TheLoadingBarAtHalf)
{
	d->EndScene();  // the loading screen draws whole frames
	// The image helper must exist before the renderer is recreated below.
	ImageHelper* images = new ImageHelper();
	IBrell3D::DeleteSingleton();  // made again with the image helper there
	IBrell3D::CreateSingleton();
	renderer = static_cast<CBrell3D*>(IBrell3D::m_pSingleton);
	imagefiles::STga picture;
	picture.bitsPerPixel = 24;
	picture.width = 4;
	picture.height = 3;
	picture.descriptor = 0x20;
	picture.pixels = imagefiles::Bgr({0xFF204080, 0xFF305090, 0xFF4060A0, 0xFF5070B0, 0xFF206040, 0xFF307050,
	                                  0xFF408060, 0xFF509070, 0xFF802040, 0xFF903050, 0xFFA04060, 0xFFB05070});
	const std::filesystem::path path = WriteFile("start.tga", imagefiles::Tga(picture));
	// The client size is set to the test target's, and the previous values are restored at the
	// end.
	const int32_t savedWidth = base::osGlobal.ClientWidth, savedHeight = base::osGlobal.ClientHeight;
	const bool savedFullscreen = base::osGlobal.bFullscreen;
	base::osGlobal.ClientWidth = kWidth;
	base::osGlobal.ClientHeight = kHeight;
	base::osGlobal.bFullscreen = false;
	// s_Now is static, so the capture-free lambda can read it and still convert to a plain
	// function pointer.
	static uint32_t s_Now = 0;
	CAppTimer::SetClockForTests([] { return s_Now; }, nullptr);
	renderer->ShowLoadingScreen(path.c_str(), true);  // step 1; the clock starts
	ASSERT_NE(renderer->GetLoadingScreen().GetBackground(), nullptr);
	// The loop stops one step short of half, so the frame is drawn only by the call after the
	// clock moves.
	while (renderer->GetLoadingScreen().GetSteps() < kLoadingBarSteps / 2 - 1)
		renderer->ShowLoadingBar(true);  // within the same 20 ms: no frame
	// Advancing by kLoadingRedrawMs lets the next step draw a frame.
	s_Now += kLoadingRedrawMs;
	renderer->ShowLoadingBar(true);
	EXPECT_EQ(renderer->GetLoadingScreen().GetSteps(), kLoadingBarSteps / 2);
	EXPECT_FALSE(d->IsInScene());
	// Half the bar's 64 pixels: green on the left, red on the right.
	const uint32_t left = Pixel(1, kHeight - 2), right = Pixel(30, kHeight - 2), past = Pixel(40, kHeight - 2);
	// The pixels are ARGB, so >> 8 gives green and >> 16 gives red.
	EXPECT_GT(left >> 8 & 0xFF, left >> 16 & 0xFF);
	EXPECT_GT(right >> 16 & 0xFF, right >> 8 & 0xFF);
	EXPECT_NE(Rgb(past), Rgb(left));
	EXPECT_TRUE(MatchesGolden("loading_bar_half", kGoldens));
	CAppTimer::SetClockForTests(nullptr, nullptr);
	base::osGlobal.ClientWidth = savedWidth;
	base::osGlobal.ClientHeight = savedHeight;
	base::osGlobal.bFullscreen = savedFullscreen;
	// The renderer made with the image helper goes before the helper's release.
	IBrell3D::DeleteSingleton();
	images->Release();
}

namespace {

// A frame mesh description of a quad mesh's draw record (the frame takes its
// own references on the buffers).
SMeshDesc FrameMesh(const SMeshRenderData& data)
{
	// The record points at the quad mesh's own buffers and system copies, so that mesh must
	// outlive the frame.
	SMeshDesc d{};
	d.lodFar = d.fadeOutStart = 1000.0f;
	d.vertexCount = data.vertexCount;
	d.primitiveCount = data.primitiveCount;
	d.primitiveType = data.primitiveType;
	d.vertexFormat = data.vertexFormat;
	d.vertexStride = data.vertexStride;
	d.materialId = data.materialId;
	d.bufferSlot = 1;
	d.vertexBuffer = data.vertexBuffer;
	d.indexBuffer = data.indexBuffer;
	d.groupedVertices = data.groupedVertices;
	d.systemIndices = data.systemIndices;
	d.meshObjectType = kMeshObjectRender;
	return d;
}

// Identity pivot; the name is copied up to kFrameNameChars characters.
SFrameDesc FrameDesc(const char* name)
{
	SFrameDesc d = {};
	base::CBrell3DMath::SetIdentityMatrix(d.pivot);
	std::strncpy(d.name, name, kFrameNameChars);
	return d;
}

}  // namespace

TEST_F(SceneGolden, ThreeFadedInstancesOfOneTree)
{
	ASSERT_EQ(AddEffect("salf", OnePassEffect(std::string(kNoCull) + kBlend, kWorldVertex,
	                                          "uniform vec4 MatDiff0; void main() { kqFragColor = MatDiff0; }")),
	          1u);
	const int32_t bark = Material("salf", 0xFF805030), leaves = Material("salf", 0xFF30C040);
	CQuadMesh trunk({{-0.05f, -0.6f, 0.05f, -0.1f, 0.5f}}, bark), crown({{-0.25f, -0.15f, 0.25f, 0.55f, 0.5f}}, leaves);
	const SFrameDesc rootDesc = FrameDesc("tree"), trunkDesc = FrameDesc("trunk"), crownDesc = FrameDesc("crown");
	CFrame* tree = new CFrame(&rootDesc, nullptr, nullptr);
	SMeshDesc trunkMesh = FrameMesh(trunk.data), crownMesh = FrameMesh(crown.data);
	tree->AddChildFrame(&trunkDesc)->AddMesh(&trunkMesh);
	tree->AddChildFrame(&crownDesc)->AddMesh(&crownMesh);
	config.MinVertices = 0;
	d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF404040, 1.0f, 0);
	const struct
	{
		float x, factor;
	} copies[] = {{-0.6f, 1.0f}, {0.0f, 0.6f}, {0.6f, 0.3f}};
	for (const auto& copy : copies) {
		// Each copy is a new instance of the same tree, moved along x and given its own base
		// factor (1, 0.6 or 0.3) before it is selected, transformed and rendered.
		const int id = tree->CreateInstance();
		base::CBrell3DMath::SetTranslateMatrix(*tree->GetMatrixPtr(id, base::MATRIX_WRITE),
		                                       base::SVector3D(copy.x, 0.0f, 0.0f));
		tree->SetBaseTFactor(id, copy.factor, true);
		tree->SelectInstance(id);
		tree->TransformFrame(nullptr);
		tree->RenderFrame(0, nullptr, 10.0f + copy.x, 50.0f, 0, false);
	}
	// Two buckets match the unfaded copy's bark and leaves materials, and four sorted items match
	// the two faded copies' two meshes each.
	EXPECT_EQ(renderer->GetMaterialBuckets().GetCount(), 2);
	EXPECT_EQ(renderer->GetPendingSortedItems(), 4);
	renderer->RenderOpaque(0);
	renderer->RenderTransparent();
	EXPECT_TRUE(MatchesGolden("faded_tree_instances", kGoldens));
	renderer->ResetRenderLists();
	tree->Release();
}

TEST_F(SceneGolden, BillboardsFadeInAndOut)
{
	ASSERT_EQ(AddEffect("bvcl", OnePassEffect(std::string(kNoCull) + kBlend,
	                                          "uniform mat4 World, ViewProj; out vec4 vColour;\n"
	                                          "void main() { gl_Position = kqToGL(ViewProj * (World * "
	                                          "vec4(kqPosition.xyz, 1.0)));\n  vColour = kqDiffuse; }",
	                                          "in vec4 vColour; void main() { kqFragColor = vColour; }")),
	          1u);
	const int32_t material = Material("bvcl", 0xFFFFFFFF);
	const SFrameDesc rootDesc = FrameDesc("bush"), leafDesc = FrameDesc("leaf");
	CFrame* bush = new CFrame(&rootDesc, nullptr, nullptr);
	SBillboardDesc b = {};
	// The corners go round the rectangle like CQuadMesh's: (-0.2, -0.3), (-0.2, 0.3), (0.2, 0.3),
	// (0.2, -0.3).
	const float h[4] = {-0.2f, -0.2f, 0.2f, 0.2f}, v[4] = {-0.3f, 0.3f, 0.3f, -0.3f};
	for (int k = 0; k < 4; ++k)
		b.corners[k] = {h[k], v[k], 0.0f, 0.0f, 0.0f, -1.0f, 0xFFFFC020u, 0.0f, 0.0f};
	// Fade-in runs from 0 to 10 and fade-out from 50 to 60.
	b.fadeInStart = 0.0f;
	b.fadeInEnd = 10.0f;
	b.fadeOutStart = 50.0f;
	b.fadeOutEnd = 60.0f;
	b.materialId = static_cast<uint32_t>(material);
	bush->AddChildFrame(&leafDesc)->AddBillboard(b);
	d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
	const struct
	{
		float x, distance;
	} copies[] = {{-0.6f, 2.5f}, {0.0f, 30.0f}, {0.6f, 57.5f}, {0.0f, 61.0f}};  // the last is past the band
	for (const auto& copy : copies) {
		const int id = bush->CreateInstance();
		base::CBrell3DMath::SetTranslateMatrix(*bush->GetMatrixPtr(id, base::MATRIX_WRITE),
		                                       base::SVector3D(copy.x, 0.0f, 0.5f));
		bush->SelectInstance(id);
		bush->TransformFrame(nullptr);
		bush->RenderFrame(0, nullptr, copy.distance, copy.distance, 0, false);
	}
	// The billboards are drawn from the sorted transparent pass.
	renderer->RenderTransparent();
	EXPECT_TRUE(MatchesGolden("fading_billboards", kGoldens));
	bush->Release();
}
