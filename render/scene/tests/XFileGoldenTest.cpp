// Hand-made .x models loaded and drawn through their frame trees on the
// OpenGL device, lit, compared with golden images: a box, a door frame and
// its linked twin, a billboard, and a wall with a damaged stand-in shown by
// the second copy's damage level; a door opened by its XML animation; a
// re-textured copy beside a plain one.
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/Ticker.h"
#include "base/XMLParser.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/ImageHelper.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/device/tests/ImageFiles.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/Frame.h"
#include "render/scene/FrameAnimation.h"
#include "render/scene/FrameAnimator.h"
#include "render/scene/ObjectXFile.h"
#include "render/scene/SceneRenderer.h"
#include "render/scene/tests/SceneTestUtil.h"
#include "render/scene/tests/XFileFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace devicetest;
using namespace xfixture;

namespace {

using scenetest::kGoldens;
// The normal is multiplied with w = 0, so the World translation does not reach it. Only rotation
// and scale are applied.
constexpr const char* kLitVertex =
    "uniform mat4 World, ViewProj; out vec3 vNormal;\n"
    "void main() { gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0)));\n"
    "  vNormal = (World * vec4(kqNormal, 0.0)).xyz; }";
using scenetest::kNoCull;

// A fragment shader of one colour under a light from the upper left front.
std::string Lit(const char* colour)
{
	// The shade is 0.3 ambient plus 0.7 times the clamped Lambert term. For a normal of (0,0,-1):
	// the light direction has length √0.9725 ≈ 0.986, the dot product is 0.75 / 0.986 ≈ 0.761, and
	// f ≈ 0.83. The colour string is pasted in as a GLSL vec3 expression.
	return std::string("in vec3 vNormal; void main() { vec3 n = normalize(vNormal);\n"
	                   "  float f = 0.3 + 0.7 * max(dot(n, normalize(vec3(-0.4, 0.5, -0.75))), 0.0);\n"
	                   "  kqFragColor = vec4(") +
	       colour + " * f, 1.0); }";
}

std::string NamedMaterial(const char* code, const char* texture = "white")
{
	// The material name is "part_fcc:" followed by the same code that each test registers with
	// AddEffect. The fields after it are a white face, power 1, zero colours, one diffuse texture
	// (operation 1, channel 0), and no reflection or bump textures.
	return std::string("MaterialList { 1; MaterialV2 { \"part_fcc:") + code +
	       "\"; 1;1;1;1;; 1; 0;0;0;; 0;0;0;; 0; 0; 0; 1;0;0; 1; \"" + texture + "\"; 0; } }\n";
}

// The six faces of a box (millimetres), each with its own normal.
std::string XBoxMesh(SV c, float h, const char* code, const std::string& extra = "")
{
	std::vector<SV> v, n;
	std::vector<std::vector<int>> faces;
	const SV normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
	for (const SV& a : normals) {
		// Two axes across the face.
		const SV u = a.x != 0 ? SV{0, 1, 0} : SV{1, 0, 0};
		// w is the cross product a × u. For a = (1,0,0) and u = (0,1,0) it gives (0,0,1), so u and
		// w span the face.
		const SV w = {a.y * u.z - a.z * u.y, a.z * u.x - a.x * u.z, a.x * u.y - a.y * u.x};
		// Each face's indices are offset by the vertices already written. The box ends up with 24
		// vertices and 12 triangles.
		const int base = int(v.size());
		// These four corners go around the face in order, so indices 0-1-2 and 0-2-3 cover it.
		const float s[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
		for (const auto& k : s) {
			// Each vertex is c + h·(a ± u ± w), so h is half the edge length. With c = (0,120,0)
			// and h = 90, the +x face lies at x = 90 and spans y from 30 to 210.
			v.push_back({c.x + h * (a.x + k[0] * u.x + k[1] * w.x), c.y + h * (a.y + k[0] * u.y + k[1] * w.y),
			             c.z + h * (a.z + k[0] * u.z + k[1] * w.z)});
			// Every face repeats its own normal on all four of its vertices instead of sharing
			// corners, so each face is lit flat.
			n.push_back(a);
		}
		faces.push_back({base, base + 1, base + 2});
		faces.push_back({base, base + 2, base + 3});
	}
	return Mesh(v, faces, Normals(n) + NamedMaterial(code) + extra);
}

// A flat panel facing the viewer (-z).
std::string Panel(float x0, float y0, float x1, float y1, float z, const char* code, const std::string& extra = "")
{
	// The corners go in the same counter-clockwise order as Quad, so QuadFaces fits them, and all
	// normals point to -z.
	return Mesh({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, QuadFaces(),
	            Normals(std::vector<SV>(4, {0, 0, -1})) + NamedMaterial(code) + extra);
}

// Runs the renderer on the test device with the configuration flags it needs. Globals are replaced
// during setup and restored afterwards.
class XFileGolden : public DeviceTest
{
protected:
	void SetUp() override
	{
		DeviceTest::SetUp();
		config.RenderOpaqueMesh = 1;
		config.RenderBillboards = 1;
		config.RenderXFile = 1;
		config.TerrainObjectRenderDepth = 1000;
		// The global config and framework pointers are saved before they are replaced, and
		// TearDown puts them back.
		m_pSavedConfig = base::blGlobal.pConfig;
		base::blGlobal.pConfig = &config;
		m_pSavedFramework = base::pFrameworkConfig;
		base::pFrameworkConfig = nullptr;  // loads at once
		base::_SMatrix identity;
		base::CBrell3DMath::SetIdentityMatrix(identity);
		// All three device transforms are reset to identity before the renderer singleton is
		// created.
		for (ETransformType t : {TT_WORLD, TT_VIEW, TT_PROJECTION})
			d->SetTransform(t, &identity);
		IBrell3D::CreateSingleton();
		// The cast gives access to the CBrell3D calls (material manager, render lists) that the
		// tests use.
		renderer = static_cast<CBrell3D*>(IBrell3D::m_pSingleton);
		char folder[] = "/tmp/xgolden_XXXXXX";
		// mkdtemp fills in the X's of the array in place. If it fails, the files go to "/tmp".
		m_Folder = mkdtemp(folder) ? folder : "/tmp";
	}
	void TearDown() override
	{
		// The handle is released while the renderer singleton still exists, and the singleton is
		// deleted after that.
		if (handle)
			handle->Release();
		IBrell3D::DeleteSingleton();
		base::blGlobal.pConfig = m_pSavedConfig;
		base::pFrameworkConfig = m_pSavedFramework;
		std::filesystem::remove_all(m_Folder);
		DeviceTest::TearDown();
	}

	// The model text written to the folder and loaded.
	IObjectInterfaceBase* Load(const std::string& name, const std::string& body)
	{
		// The templates are prepended, so callers pass only the frames. If fopen fails, nothing is
		// written.
		const std::string model = std::string(kTemplates) + body;
		const std::string path = m_Folder + "/" + name;
		if (FILE* f = std::fopen(path.c_str(), "wb")) {
			std::fwrite(model.data(), 1, model.size(), f);
			std::fclose(f);
		}
		IBrellMaterialManager* materials = nullptr;
		renderer->GetMaterialManager(&materials, 0);
		// The handle is kept in the member so that TearDown releases it.
		handle = new IBrell3DObject();
		auto* file = new base::CStdFile(path.c_str());
		handle->Load(file, materials);
		file->Release();
		void* out = nullptr;
		// out starts as null, so the function returns null if the query does not fill it. Callers
		// assert against this.
		handle->QueryInterface(OBJECTINTERFACE_BASE, &out);
		return static_cast<IObjectInterfaceBase*>(out);
	}
	// Turned about y, tilted towards the viewer, moved.
	static base::_SMatrix Placed(float x, float y, float turnY)
	{
		// The object is turned first, then tilted by the same 0.35 as the first test, then moved
		// to depth 0.5.
		base::_SMatrix turn, tilt, move, turned, world;
		base::CBrell3DMath::SetRotateYMatrix(turn, turnY);
		base::CBrell3DMath::SetRotateXMatrix(tilt, 0.35f);
		base::CBrell3DMath::SetTranslateMatrix(move, base::SVector3D(x, y, 0.5f));
		base::CBrell3DMath::MatrixMultiply(turned, tilt, turn);
		base::CBrell3DMath::MatrixMultiply(world, move, turned);
		return world;
	}
	void Draw(const char* golden)
	{
		// Opaque items are drawn before transparent ones. The lists are reset after the comparison
		// so the next Draw starts empty.
		renderer->RenderOpaque(0);
		renderer->RenderTransparent();
		EXPECT_TRUE(MatchesGolden(golden, kGoldens));
		renderer->ResetRenderLists();
	}

	ImageHelper images;  // registered before the renderer makes its texture manager
	gdb::T_CONFIG config = {};
	CBrell3D* renderer = nullptr;
	IBrell3DObject* handle = nullptr;
	std::string m_Folder;

private:
	void* m_pSavedConfig = nullptr;
	base::CFrameworkConfig* m_pSavedFramework = nullptr;
};

}  // namespace

TEST_F(XFileGolden, AHandMadeModelThroughItsFrameTree)
{
	const struct
	{
		// Four letters plus the terminating null.
		const char code[5];
		const char* colour;
	} effects[] = {{"xred", "vec3(0.9, 0.25, 0.2)"}, {"xgrn", "vec3(0.3, 0.8, 0.35)"},
	               {"xblu", "vec3(0.25, 0.4, 0.95)"}, {"xorg", "vec3(0.95, 0.6, 0.15)"}};
	for (const auto& e : effects)
		ASSERT_EQ(AddEffect(e.code, OnePassEffect(kNoCull, kLitVertex, Lit(e.colour))), 1u) << e.code;
	// This effect takes its colour from kqDiffuse with no lighting, and the billboard leaf's
	// material uses it.
	ASSERT_EQ(AddEffect("xbbd", OnePassEffect(kNoCull,
	                                          "uniform mat4 World, ViewProj; out vec4 vColour;\n"
	                                          "void main() { gl_Position = kqToGL(ViewProj * (World * "
	                                          "vec4(kqPosition.xyz, 1.0)));\n  vColour = kqDiffuse; }",
	                                          "in vec4 vColour; void main() { kqFragColor = vColour; }")),
	          1u);

	// One set of kind 2 for the leaf's four vertices. v runs from 1 at the first vertex to 0 at
	// the last.
	const std::string sets = TextureSets({2}, {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}}, 4);
	// "_Door" holds a twin of DoorLeaf, which is checked below to be linked to it. WallBroken
	// carries the DAMAGELEVEL property. Leaf is marked as a billboard and moved up to y = 330.
	const std::string model =
	    std::string(kTemplates) +
	    Frame("BoxMesh", XBoxMesh({0, 120, 0}, 90, "xblu")) +
	    Frame("Door", Frame("DoorLeaf", Panel(-60, -260, 60, -60, -100, "xred"))) +
	    Frame("_Door", Frame("DoorTwin", Panel(-60, -260, 60, -60, -100, "xred"))) +
	    Frame("Wall", Panel(-200, -300, 200, -40, 0, "xgrn")) +
	    Frame("WallBroken", Panel(-200, -300, 0, -120, 0, "xorg", Properties({{"DAMAGELEVEL", "High"}}))) +
	    Frame("Leaf", Mesh({{-60, -60, 0}, {-60, 60, 0}, {60, 60, 0}, {60, -60, 0}}, QuadFaces(),
	                       Properties({{"OBJECTTYPE", "billboard"}}) + sets +
	                           "MaterialList { 1; MaterialV2 { \"leaf_fcc:xbbd\"; 1;1;1;1;; 1; 0;0;0;; 0;0;0;; 0; 0; 0; "
	                           "1;0;0; 1; \"leaf\"; 0; } }\n"),
	          {0, 330, 0});
	const std::string path = m_Folder + "/house.x";
	if (FILE* f = std::fopen(path.c_str(), "wb")) {
		std::fwrite(model.data(), 1, model.size(), f);
		std::fclose(f);
	}
	IBrellMaterialManager* materials = nullptr;
	renderer->GetMaterialManager(&materials, 0);
	// This local handle hides the fixture's member, which stays null, so this test releases the
	// handle itself at the end.
	auto* handle = new IBrell3DObject();
	auto* file = new base::CStdFile(path.c_str());
	handle->Load(file, materials);
	file->Release();
	void* out = nullptr;
	handle->QueryInterface(OBJECTINTERFACE_BASE, &out);
	auto* object = static_cast<IObjectInterfaceBase*>(out);
	ASSERT_NE(object, nullptr);
	// The cast requires the loaded base interface to be a CObjectXFile.
	auto* x = static_cast<CObjectXFile*>(object);
	ASSERT_NE(x->GetFrame("DoorTwin"), nullptr);
	EXPECT_EQ(x->GetFrame("DoorTwin")->GetFrameLink(), x->GetFrame("DoorLeaf"));

	d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF303038, 1.0f, 0);
	const struct
	{
		float x, turn;
		int damage;
	} copies[] = {{-0.45f, 0.5f, 0}, {0.45f, -0.4f, 3}};
	// Each record starts zeroed, and CreateInstance fills it in, including the InstanceID used
	// below.
	gdb::T_SGP3DOBJECT records[2] = {};
	int i = 0;
	for (const auto& copy : copies) {
		gdb::T_SGP3DOBJECT& record = records[i++];
		object->CreateInstance(&record);
		base::_SMatrix turn, tilt, move, turned, world;
		base::CBrell3DMath::SetRotateYMatrix(turn, copy.turn);
		base::CBrell3DMath::SetRotateXMatrix(tilt, 0.35f);
		base::CBrell3DMath::SetTranslateMatrix(move, base::SVector3D(copy.x, 0.0f, 0.5f));
		base::CBrell3DMath::MatrixMultiply(turned, tilt, turn);   // turned, then tilted
		base::CBrell3DMath::MatrixMultiply(world, move, turned);  // then moved
		*object->GetMatrixPtr(&record, base::MATRIX_WRITE) = world;
		x->SetDamageLevel(record.InstanceID, copy.damage);
		// Transform and Render only queue the copy. The drawing happens in RenderOpaque and
		// RenderTransparent after the loop.
		object->Transform(&record);
		object->Render(10.0f, 10.0f, &record);
	}
	renderer->RenderOpaque(0);
	renderer->RenderTransparent();
	EXPECT_TRUE(MatchesGolden("xfile_model", kGoldens));
	renderer->ResetRenderLists();
	// Every instance is deleted before the handle is released.
	for (gdb::T_SGP3DOBJECT& record : records)
		object->DeleteInstance(&record);
	handle->Release();
}

// A material of normal kind 1 points every normal away from the mesh's box
// centre; a vertex at the centre itself has no direction and keeps its own.
TEST_F(XFileGolden, RadialNormalsLeaveTheCentreVertexAsItWas)
{
	ASSERT_EQ(AddEffect("dmtr", OnePassEffect(kNoCull, kLitVertex, Lit("vec3(1.0)"))), 1u);
	// Five vertices: left, right, centre, top and bottom. Their box runs from -100 to 100 in x and
	// y at z = 0, so its centre is vertex 2 at the origin. The file gives every vertex the normal
	// -z.
	const std::string model =
	    std::string(kTemplates) +
	    Frame("Dome", Mesh({{-100, 0, 0}, {100, 0, 0}, {0, 0, 0}, {0, 100, 0}, {0, -100, 0}},
	                       {{0, 2, 3}, {2, 1, 3}, {0, 4, 2}},
	                       Normals(std::vector<SV>(5, {0, 0, -1})) + NamedMaterial("dmtr")));
	const std::string path = m_Folder + "/dome.x";
	if (FILE* f = std::fopen(path.c_str(), "wb")) {
		std::fwrite(model.data(), 1, model.size(), f);
		std::fclose(f);
	}
	IBrellMaterialManager* materials = nullptr;
	renderer->GetMaterialManager(&materials, 0);
	// Built directly on the stack with the material manager, so no handle is needed and the object
	// is freed when the test ends.
	CObjectXFile x(materials);
	auto* file = new base::CStdFile(path.c_str());
	x.Load(file);
	file->Release();
	ASSERT_NE(x.GetFrame("Dome"), nullptr);
	ASSERT_NE(x.GetFrame("Dome")->GetMesh(), nullptr);
	const float* v = static_cast<const float*>(x.GetFrame("Dome")->GetMesh()->GetRenderData().systemVertices);
	// Each vertex takes 12 floats, with the normal after the three position floats. Vertex 3's
	// normal, for example, is at floats 39 to 41.
	auto normal = [v](int i) { return std::vector<float>{v[i * 12 + 3], v[i * 12 + 4], v[i * 12 + 5]}; };
	// Vertex 0 lies at (-100,0,0), so its direction from the centre is (-1,0,0). Vertex 3 lies at
	// (0,100,0), giving (0,1,0).
	EXPECT_EQ(normal(0), (std::vector<float>{-1, 0, 0}));
	EXPECT_EQ(normal(3), (std::vector<float>{0, 1, 0}));
	EXPECT_EQ(normal(2), (std::vector<float>{0, 0, -1}));  // at the centre: as in the file, no NaN
}

// One door model, three copies: the door of each has played 0, 0.5 and 1 s
// of its XML animation, a quarter turn about its hinge in one second.
TEST_F(XFileGolden, ADoorOpensByItsAnimation)
{
	ASSERT_EQ(AddEffect("xred", OnePassEffect(kNoCull, kLitVertex, Lit("vec3(0.9, 0.25, 0.2)"))), 1u);
	ASSERT_EQ(AddEffect("xgry", OnePassEffect(kNoCull, kLitVertex, Lit("vec3(0.7, 0.7, 0.75)"))), 1u);
	// The Door frame is moved to x = -120, the inner edge of the left jamb, so its leaf (x from 0
	// to 240, in front at z = -4) turns about that edge. Jamb holds its own panel plus JambRight
	// and Lintel.
	IObjectInterfaceBase* object =
	    Load("gate.x", Frame("Jamb", Panel(-160, -540, -120, 40, 0, "xgry") + Frame("JambRight", Panel(120, -540, 160, 40, 0, "xgry")) +
	                                     Frame("Lintel", Panel(-160, 0, 160, 40, 0, "xgry"))) +
	                       Frame("Door", Frame("Leaf", Panel(0, -520, 240, -20, -4, "xred")), {-120, 0, 0}));
	ASSERT_NE(object, nullptr);
	auto* x = static_cast<CObjectXFile*>(object);
	const std::string xml = "<ANIMATIONS><ANIMATION name=\"open\"><ANIMATION_ITEM type_0=\"ROTATE\" frame=\"Door\" "
	                        "axis=\"y\" dir=\"ccw\" maxRotation=\"90\" frequency=\"0.25\" time=\"1\"/></ANIMATION>"
	                        "</ANIMATIONS>";
	base::CStdXMLParser parser;
	parser.SetXML(xml.c_str());
	std::unique_ptr<base::CStdXMLTreeNode> root(parser.Parse());
	ASSERT_NE(root, nullptr);

	// The game time is set to a known start of 1000 and the tick control is restarted there. The
	// saved time is restored at the end so other tests are not affected.
	const uint32_t savedTime = base::blGlobal.GameTime;
	base::blGlobal.GameTime = 1000;
	CTickControl::Reset();
	CTickControl::Tick(base::blGlobal.GameTime);
	const struct
	{
		float x;
		int frames;  // 40 ms each
	} copies[] = {{-0.65f, 0}, {0.0f, 13}, {0.65f, 25}};
	gdb::T_SGP3DOBJECT records[3] = {};
	for (int i = 0; i < 3; ++i) {
		object->CreateInstance(&records[i]);
		*object->GetMatrixPtr(&records[i], base::MATRIX_WRITE) = Placed(copies[i].x, 0.25f, 0.45f);
		// Each instance has its own animator. It gets the object's frames, then the parsed XML,
		// and only then is "open" prepared.
		IFrameAnimator* animator = x->GetFrameAnimator(records[i].InstanceID);
		animator->SetIFrame(x);
		root->Dispatch(animator);
		animator->GetFrameAnimation("open")->PrepareStart();
	}
	// Each step advances the clock by 40 ms and ticks before animating. Copy 0 is never animated,
	// copy 1 stops after step 13, and copy 2 takes all 25 steps.
	for (int frame = 1; frame <= 25; ++frame) {
		base::blGlobal.GameTime += 40;
		CTickControl::Tick(base::blGlobal.GameTime);
		for (int i = 0; i < 3; ++i)
			if (frame <= copies[i].frames)
				object->Animate(&records[i]);
	}
	d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF303038, 1.0f, 0);
	for (gdb::T_SGP3DOBJECT& record : records) {
		// Transform runs after the animation steps, so each copy draws its door at its own angle.
		object->Transform(&record);
		object->Render(10.0f, 10.0f, &record);
	}
	Draw("door_animation");
	CTickControl::Reset();
	base::blGlobal.GameTime = savedTime;
	for (gdb::T_SGP3DOBJECT& record : records)
		object->DeleteInstance(&record);
}

// Two copies of one wall: the right one has its brick texture replaced by
// moss.
TEST_F(XFileGolden, AReTexturedCopyBesideAPlainOne)
{
	// Keeps the no-cull states and adds the texture binding and point filtering with no mipmaps,
	// so the 4 × 4 checker keeps sharp squares.
	const std::string pointFilter = std::string(kNoCull) + "<state name=\"Texture\" stage=\"0\" param=\"tex0\"/>"
	                                                       "<state name=\"MinFilter\" stage=\"0\" value=\"Point\"/>"
	                                                       "<state name=\"MagFilter\" stage=\"0\" value=\"Point\"/>"
	                                                       "<state name=\"MipFilter\" stage=\"0\" value=\"None\"/>";
	ASSERT_EQ(AddEffect("xtex", OnePassEffect(pointFilter,
	                                          "uniform mat4 World, ViewProj; out vec2 vUV;\n"
	                                          "void main() { gl_Position = kqToGL(ViewProj * (World * "
	                                          "vec4(kqPosition.xyz, 1.0)));\n  vUV = kqTexCoord0.xy; }",
	                                          "uniform sampler2D tex0; in vec2 vUV; void main() { kqFragColor = "
	                                          "texture(tex0, vUV); }",
	                                          "<param name=\"tex0\" type=\"texture\"/>")),
	          1u);
	CTestFiles files;
	IBrellTextureManager* textures = IBrellTextureManager::m_pSingleton;
	ASSERT_NE(textures, nullptr);
	const struct
	{
		const char* name;
		uint32_t a, b;
	} images[] = {{"brick", 0xFFB04020, 0xFFE0C0A0}, {"moss", 0xFF306020, 0xFF90C050}};
	for (const auto& image : images) {
		imagefiles::STga t;  // a 4 x 4 checker of 2 x 2 squares
		t.width = t.height = 4;
		for (int y = 0; y < 4; ++y)
			for (int px = 0; px < 4; ++px)
				for (uint8_t byte : imagefiles::Bgra({(px / 2 + y / 2) % 2 ? image.b : image.a}))
					t.pixels.push_back(byte);
		STextureDesc desc = {103, TP_MANAGED, 0, 0, 1, 0, {}};
		// snprintf copies the name and cuts it to fit desc.name.
		snprintf(desc.name, sizeof desc.name, "%s", image.name);
		textures->AddTexture(image.name, &desc, files.Open(std::string(image.name) + ".tga", imagefiles::Tga(t)));
	}
	// The coordinates run from 0 to 2, twice the texture's range in u and in v, with v flipped as
	// for the leaf.
	const std::string uv = TextureSets({2}, {{{0, 2}, {2, 2}, {2, 0}, {0, 0}}}, 4);
	IObjectInterfaceBase* object =
	    Load("wall.x", Frame("Wall", Mesh({{-200, -150, 0}, {200, -150, 0}, {200, 150, 0}, {-200, 150, 0}}, QuadFaces(),
	                                      Normals(std::vector<SV>(4, {0, 0, -1})) + NamedMaterial("xtex", "brick") + uv)));
	ASSERT_NE(object, nullptr);
	auto* x = static_cast<CObjectXFile*>(object);
	d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF303038, 1.0f, 0);
	gdb::T_SGP3DOBJECT records[2] = {};
	for (int i = 0; i < 2; ++i) {
		object->CreateInstance(&records[i]);
		*object->GetMatrixPtr(&records[i], base::MATRIX_WRITE) = Placed(i ? 0.45f : -0.45f, 0.0f, i ? -0.3f : 0.3f);
	}
	// Only the second instance's ID is given the moss texture. This happens after both instances
	// exist and before either is rendered.
	x->ReplaceTexture(records[1].InstanceID, "brick", "moss");
	for (gdb::T_SGP3DOBJECT& record : records) {
		object->Transform(&record);
		object->Render(10.0f, 10.0f, &record);
	}
	Draw("retextured_copy");
	for (gdb::T_SGP3DOBJECT& record : records)
		object->DeleteInstance(&record);
	// The test images are released last, after the instances that drew with them are deleted.
	files.ReleaseAll();
}
