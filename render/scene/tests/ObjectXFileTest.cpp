/*
 * Checks how the X-file loader turns model text, built by the fixture's helper functions, into a
 * frame tree, meshes, materials, billboards and per-model settings. Each test calls Load, which
 * writes a file and hands back a THandle, and reaches the loaded CObjectXFile through X(h). A
 * CAssertWatch collects the reports raised while it exists, so a test creates it before the load
 * it watches. Fixture coordinates are written in millimetres, while the checks read metres.
 */
#include "render/scene/ObjectXFile.h"

#include "base/FrameworkConfig.h"
#include "base/XMLParser.h"
#include "base/tests/AssertWatch.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/odb/ObjectDataBase.h"
#include "render/device/DeviceResources.h"
#include "render/device/MaterialManager.h"
#include "render/scene/Frame.h"
#include "render/scene/tests/XFileFixtures.h"
#include "render/scene/tests/XObjectFixture.h"
#include "terrain/col/AABBox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace xfixture;
using xobject::THandle;
using xobject::XObject;

// A quad with the helper's faces and a +z normal for each of its four vertices, so models built
// from it never hit the missing-normals report.
const std::string kQuadMesh = Mesh(Quad(), QuadFaces(), Normals({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}));

TEST_F(XObject, SubInterfacesByIdAndObjectClass)
{
	THandle h = Load("box.x", Frame("Box", kQuadMesh));
	ASSERT_NE(X(h), nullptr);
	EXPECT_EQ(h->GetObjectType(), base::FILEFORMAT_X);
	// Of ids 0 to 14, only 1, 4, 5, 8, 9, 10, 12 and 13 are expected to be supported; each failing
	// row streams its id.
	const struct
	{
		long id;
		bool supported;
	} rows[] = {{0, false}, {1, true}, {2, false}, {3, false}, {4, true},  {5, true},  {6, false}, {7, false},
	            {8, true},  {9, true}, {10, true}, {11, false}, {12, true}, {13, true}, {14, false}};
	for (const auto& r : rows)
		EXPECT_EQ(h->IsInterfaceSupported(r.id), r.supported) << r.id;
	void* out = nullptr;
	// The same out pointer is reused: id 10 gives an interface whose object class is 2, and id 12
	// one whose blending type is 1.
	h->QueryInterface(10, &out);
	EXPECT_EQ(static_cast<IObjectInterfaceObjectClass*>(out)->GetObjectClass(), 2);
	h->QueryInterface(12, &out);
	EXPECT_EQ(static_cast<IObjectInterfaceBlending*>(out)->GetBlendingType(), 1);
	// The watch starts before the null out-pointer call so that its report is captured; this call
	// goes straight to the CObjectXFile.
	CAssertWatch watch;
	X(h)->QueryInterface(1, nullptr);
	EXPECT_TRUE(watch.Saw("ppInterface is 0."));
	base::EFileFormat type = base::FILEFORMAT_UNKNOWN;
	void* object = nullptr;
	// GetObjectA reports the X format and returns the very pointer that X(h) gives.
	h->GetObjectA(type, &object);
	EXPECT_EQ(type, base::FILEFORMAT_X);
	EXPECT_EQ(object, X(h));
}

TEST_F(XObject, MillimetresBecomeMetresAndFramesFormATree)
{
	// Seventy characters are over the frame-name limit, so the stored name is cut to 31 and a
	// report is raised.
	const std::string longName(70, 'q');
	CAssertWatch watch;
	// Arm is moved 1000 mm on x and Hand 500 mm on y beneath it, so Hand's combined translation is
	// (1.0, 0.5) in metres. The long-named frame has no mesh and becomes the root's second child.
	THandle h = Load("tree.x", Frame("Arm", Frame("Hand", kQuadMesh, {0, 500, 0}), {1000, 0, 0}) +
	                               Frame(longName, ""));
	CObjectXFile* x = X(h);
	CFrame* hand = x->GetFrame("Hand");
	ASSERT_NE(hand, nullptr);
	const base::_SMatrix* m = hand->GetCombinedMatrix(-1);
	EXPECT_FLOAT_EQ(m->m[3][0], 1.0f);
	EXPECT_FLOAT_EQ(m->m[3][1], 0.5f);
	const CMesh* mesh = hand->GetMesh();
	ASSERT_NE(mesh, nullptr);
	// A 48-byte stride is 12 floats, so float 12 is the first float, x, of vertex 1.
	const float* v = static_cast<const float*>(mesh->GetRenderData().systemVertices);
	EXPECT_FLOAT_EQ(v[12], 1.0f);  // vertex 1, x: 1000 mm
	// An empty name finds the root frame, which is named "Root".
	EXPECT_EQ(x->GetFrame(""), x->GetRootFrame());
	EXPECT_STREQ(x->GetRootFrame()->GetFrameName(), "Root");
	EXPECT_TRUE(watch.Saw("FrameName " + longName + " too long"));
	ASSERT_EQ(x->GetRootFrame()->GetChildCount(), 2u);
	EXPECT_EQ(std::string(x->GetRootFrame()->GetChild(1)->GetFrameName()), std::string(31, 'q'));
	EXPECT_STREQ(x->GetObjectName(), "tree");
	EXPECT_EQ(x->GetFrameList().GetSize(), 3u);
}

TEST_F(XObject, MeshWithoutPropertiesTakesTheDefaults)
{
	THandle h = Load("plain.x", Frame("Plain", kQuadMesh));
	CFrame* f = X(h)->GetFrame("Plain");
	ASSERT_NE(f->GetMesh(), nullptr);
	const SMeshRenderData& d = f->GetMesh()->GetRenderData();
	EXPECT_EQ(d.meshObjectType, 1u);
	EXPECT_EQ(f->GetMeshObjectType(), 1u);
	EXPECT_FLOAT_EQ(d.lodNear, 0.0f);
	// fadeOutStart 750 is three quarters of lodFar 1000, and fadeInEnd follows lodNear at 0.
	EXPECT_FLOAT_EQ(d.lodFar, 1000.0f);
	EXPECT_FLOAT_EQ(d.fadeOutStart, 750.0f);
	EXPECT_FLOAT_EQ(d.fadeInEnd, 0.0f);
	EXPECT_EQ(d.vertexFormat, 0x7du);
	// 48 bytes per vertex matches the 12-float step that the test above reads.
	EXPECT_EQ(d.vertexStride, 48u);
	EXPECT_EQ(f->GetDamageLevel(), 0);
	EXPECT_FALSE(f->IsLightingMesh());
	// An ordinary frame name renders immediately; the gunfire test shows the exception.
	EXPECT_TRUE(f->DoRenderImmediate());
}

TEST_F(XObject, PropertiesSetDamageLevelsTypesAndBands)
{
	struct SRow
	{
		std::vector<std::pair<std::string, std::string>> properties;
		uint32_t type;
		int damage;
		const char* report;  // part of a report, or null
	};
	// Keys and values are matched regardless of case: low, medium and high give 1, 2 and 3. An
	// unknown value leaves 0 and raises a report; two OBJECTTYPE entries give 5.
	const SRow rows[] = {
		{{{"DAMAGELEVEL", "Medium"}}, 1, 2, nullptr},
		{{{"damagelevel", "HIGH"}}, 1, 3, nullptr},
		{{{"DAMAGELEVEL", "low"}}, 1, 1, nullptr},
		{{{"DAMAGELEVEL", "severe"}}, 1, 0, "unknown DAMAGELEVEL 'severe'"},
		{{{"OBJECTTYPE", "optional_on"}}, 2, 0, nullptr},
		{{{"OBJECTTYPE", "mesh"}, {"OBJECTTYPE", "shadowmesh"}}, 5, 0, nullptr},
		{{{"OBJECTTYPE", "collisionmesh"}}, 4, 0, nullptr},
		{{{"RENDERPASS", "Opaque"}}, 1, 0, nullptr},
		{{{"RENDERPASS", "alpha"}}, 1, 0, "!!! Invalid value 'alpha' for Renderpass !!!"},
	};
	int i = 0;
	for (const SRow& r : rows) {
		CAssertWatch watch;
		// Each row writes its own file, p0.x, p1.x and so on, so that no two loads share a name.
		THandle h = Load("p" + std::to_string(i++) + ".x", Frame("Part", Mesh(Quad(), QuadFaces(),
		                                                                     Properties(r.properties))));
		CFrame* f = X(h)->GetFrame("Part");
		// i is already incremented here, so the streamed number is the row index plus one.
		EXPECT_EQ(f->GetMeshObjectType(), r.type) << i;
		EXPECT_EQ(f->GetDamageLevel(), r.damage) << i;
		EXPECT_EQ(X(h)->GetMaxDamageLevel(), r.damage) << i;
		// Only types 1 and 2 keep a drawable mesh; the collision type 4 and the combined type 5 do
		// not.
		EXPECT_EQ(f->GetMesh() != nullptr, r.type <= 2) << i;
		if (r.report) {
			EXPECT_TRUE(watch.Contains(r.report)) << i << ": " << watch.Last();
		}
		if (r.type == 5) {
			EXPECT_NE(f->GetShadowMesh(), nullptr);
		}
	}
	// LODMIN 10 sets lodNear and fadeInEnd; LODMAX 300 gives fadeOutStart 225, three quarters as
	// with 1000 and 750. NOIMPOSTOR turns impostors off even with the value "x".
	THandle h = Load("band.x", Frame("Band", Mesh(Quad(), QuadFaces(),
	                                             Properties({{"LODMIN", "10"}, {"LODMAX", "300"}, {"LIGHTINGMESH", "1"},
	                                                         {"DISTANCEOFFSET", "7"}, {"NOIMPOSTOR", "x"}}) +
	                                                 Normals({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}))));
	const SMeshRenderData& d = X(h)->GetFrame("Band")->GetMesh()->GetRenderData();
	EXPECT_FLOAT_EQ(d.lodNear, 10.0f);
	EXPECT_FLOAT_EQ(d.fadeInEnd, 10.0f);
	EXPECT_FLOAT_EQ(d.lodFar, 300.0f);
	EXPECT_FLOAT_EQ(d.fadeOutStart, 225.0f);
	EXPECT_FLOAT_EQ(d.distanceOffset, 7.0f);
	EXPECT_TRUE(X(h)->GetFrame("Band")->IsLightingMesh());
	EXPECT_FALSE(X(h)->CanUseImpostor());
}

TEST_F(XObject, TextureNamesAreCutToTheFileNameInTheMaterialReport)
{
	CAssertWatch watch;
	// The C++ literal writes two backslashes into the file text. The report cuts
	// "maps\\wall_01.tga" to "wall_01" and "a.b.tga" at its first dot to "a".
	THandle h = Load("tex.x", Frame("Wall", Mesh(Quad(), QuadFaces(),
	                                            Properties({{"RENDERPASS", "x"}}) +
	                                                Material({0.5f, 1.0f, 0.2f}, {"maps\\\\wall_01.tga", "a.b.tga"}))));
	// Only the last report is searched, so the material report must come after any other report
	// raised by this load.
	const std::string report = watch.Last();
	EXPECT_NE(report.find("Diffuse:0, Texture:wall_01, mc:0, op:1"), std::string::npos) << report;
	EXPECT_NE(report.find("Diffuse:1, Texture:a, mc:0, op:1"), std::string::npos) << report;
	EXPECT_NE(report.find("Frame:Wall - Root"), std::string::npos) << report;
	EXPECT_NE(report.find("Nr of maps: Diffuse:2,Reflection:0,Bump:0"), std::string::npos) << report;
}

TEST_F(XObject, MaterialRecordGivesSpecularColourAndRenderPass)
{
	const struct
	{
		const char* pass;  // null: no RENDERPASS
		uint32_t alphaMode;
	} rows[] = {{"Opaque", 0}, {"TRANSPARENT", 1}};
	for (const auto& r : rows) {
		// The file name is built from the pass, so each row loads its own file.
		THandle h = Load(std::string("m") + r.pass + ".x",
		                 Frame("Wall", Mesh(Quad(), QuadFaces(),
		                                    Properties({{"RENDERPASS", r.pass}}) + Material({0.5f, 1.0f, 0.2f}, {"wall"}))));
		const int32_t id = X(h)->GetFrame("Wall")->GetMesh()->GetRenderData().materialId;
		// Each fetched material is released at the end of its loop pass.
		IBrellMaterial* m = materials->GetMaterial(id);
		ASSERT_NE(m, nullptr) << r.pass;
		// The material colour (0.5, 1.0, 0.2) scaled to bytes gives 0x7F, 0xFF and 0x33, under
		// alpha 0xFF.
		EXPECT_EQ(m->GetDescPtr()->specular, 0xFF7FFF33u) << r.pass;
		EXPECT_EQ(m->GetDescPtr()->alphaMode, r.alphaMode) << r.pass;
		EXPECT_FLOAT_EQ(m->GetDescPtr()->power, 12.5f);
		m->Release();
	}
}

TEST_F(XObject, VerticesAreGroupedInFours)
{
	// Five vertices need two groups of four; the fifth goes alone into the second group.
	const std::vector<SV> five = {{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}, {0, 1000, 0}, {2000, 3000, 4000}};
	THandle h = Load("five.x", Frame("Five", Mesh(five, {{0, 1, 2}, {2, 3, 4}}, Normals(std::vector<SV>(5, {0, 1, 0})))));
	const SMeshRenderData& d = X(h)->GetFrame("Five")->GetMesh()->GetRenderData();
	const float* g = static_cast<const float*>(d.groupedVertices);
	ASSERT_NE(g, nullptr);
	// The grouped block starts on a 16-byte boundary.
	EXPECT_EQ(reinterpret_cast<uintptr_t>(g) % 16, 0u);
	// Group 0: x of vertices 0..3, then y, z and the normal.
	EXPECT_FLOAT_EQ(g[1], 1.0f);   // x of vertex 1
	EXPECT_FLOAT_EQ(g[4 + 2], 1.0f);  // y of vertex 2
	EXPECT_FLOAT_EQ(g[16 + 3], 1.0f); // normal y of vertex 3
	// Group 1 (48 floats on): vertex 4 in lane 0, the other lanes empty.
	const float* g1 = g + 48;
	EXPECT_FLOAT_EQ(g1[0], 2.0f);
	EXPECT_FLOAT_EQ(g1[4], 3.0f);
	EXPECT_FLOAT_EQ(g1[8], 4.0f);
	EXPECT_FLOAT_EQ(g1[1], 0.0f);
	const uint32_t* extra = reinterpret_cast<const uint32_t*>(g1 + 24);
	EXPECT_EQ(extra[0], 0xFFFFFFFFu);  // the diffuse colour of vertex 4
}

TEST_F(XObject, GunfireFramesAreNotDrawnImmediately)
{
	// Only the frame named like gunfire_1 is held back from immediate rendering.
	THandle h = Load("gun.x", Frame("gunfire_1", kQuadMesh) + Frame("barrel", kQuadMesh));
	EXPECT_FALSE(X(h)->GetFrame("gunfire_1")->DoRenderImmediate());
	EXPECT_TRUE(X(h)->GetFrame("barrel")->DoRenderImmediate());
}

TEST_F(XObject, BillboardCornersFromTheFirstFourVertices)
{
	// One set of two floats per vertex for four vertices; corner 0 takes v = 1 from the first
	// pair.
	const std::string sets = TextureSets({2}, {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}}, 4);
	// Quad(2000) gives a 2 m edge, hence horizontal and vertical of 2.0; a billboard frame keeps
	// no mesh.
	THandle h = Load("bb.x", Frame("Leaf", Mesh(Quad(2000), QuadFaces(), Properties({{"OBJECTTYPE", "billboard"}}) + sets)));
	CFrame* f = X(h)->GetFrame("Leaf");
	ASSERT_EQ(f->GetBillboardCount(), 1u);
	const CBillboard* b = f->GetBillboard(0);
	// Corners 1 and 2 share x: no swap.
	EXPECT_FLOAT_EQ(b->corners[1].horizontal, 2.0f);
	EXPECT_FLOAT_EQ(b->corners[2].vertical, 2.0f);
	EXPECT_EQ(b->corners[0].colour, 0xFFCFCFCFu);
	EXPECT_FLOAT_EQ(b->corners[0].v, 1.0f);
	EXPECT_FLOAT_EQ(b->fadeOutEnd, 1000.0f);
	EXPECT_EQ(f->GetMesh(), nullptr);

	// Corner 1 and 2 apart in x: corners 0 and 1 swap.
	const std::vector<SV> skew = {{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}, {1000, 1000, 0}};
	// Vertex 1 at x 1000 and vertex 2 at x 0 differ in x, so corners 0 and 1 swap, and corner 0
	// takes vertex 1's x of 1.0.
	THandle s = Load("bb2.x", Frame("Leaf", Mesh(skew, QuadFaces(), Properties({{"OBJECTTYPE", "billboard"}}) + sets)));
	const CBillboard* c = X(s)->GetFrame("Leaf")->GetBillboard(0);
	ASSERT_NE(c, nullptr);
	EXPECT_FLOAT_EQ(c->corners[0].horizontal, 1.0f);
	EXPECT_FLOAT_EQ(c->corners[1].horizontal, 0.0f);
}

// Each broken mesh is refused with one report naming file and frame; the
// rest of the model loads.
TEST_F(XObject, BrokenMeshesAreRefusedAndTheModelLoadsOn)
{
	const std::string sets4 = TextureSets({2}, {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}}, 4);
	const std::vector<SV> nine(9, {0, 0, 0});
	struct SRow
	{
		const char* what;
		std::string mesh;
		const char* report;
	};
	// Each row breaks one rule in the Bad frame, while the Good frame after it must still get its
	// mesh.
	const SRow rows[] = {
		{"quad face", Mesh(Quad(), {{0, 1, 2, 3}}), "a face that is not a triangle"},
		{"index", Mesh(Quad(), {{0, 1, 4}}), "a face index beyond the vertices"},
		{"five maps", Mesh(Quad(), QuadFaces(), Material({0, 0, 0}, {"a", "b", "c", "d", "e"})), "more texture maps"},
		{"three reflections", Mesh(Quad(), QuadFaces(), Material({0, 0, 0}, {"a"}, 3)), "more texture maps"},
		{"long texture", Mesh(Quad(), QuadFaces(), Material({0, 0, 0}, {std::string(256, 't')})), "texture name longer"},
		{"nine sets", Mesh(Quad(), QuadFaces(), TextureSets(std::vector<int>(9, 2), std::vector<std::vector<std::pair<float, float>>>(9, std::vector<std::pair<float, float>>(4, {0, 0})), 4)),
		 "more than 8 texture coordinate sets"},
		{"set count", Mesh(Quad(), QuadFaces(), TextureSets({2}, {std::vector<std::pair<float, float>>(3, {0, 0})}, 3)),
		 "TextureCoordSets of another vertex count"},
		{"billboard of three", Mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}}, Properties({{"OBJECTTYPE", "billboard"}})),
		 "a billboard needs four vertices"},
		{"billboard without set", Mesh(Quad(), QuadFaces(), Properties({{"OBJECTTYPE", "billboard"}})),
		 "a billboard needs four vertices"},
		{"channel", Mesh(Quad(), QuadFaces(), "VertexChannelIDs { 4; 0,0,5000,0; }\n"), "vertex channel value above"},
	};
	int i = 0;
	for (const SRow& r : rows) {
		CAssertWatch watch;
		const std::string name = "broken" + std::to_string(i++) + ".x";
		// The file name is also checked in the report, so every row needs a distinct name.
		THandle h = Load(name, Frame("Bad", r.mesh) + Frame("Good", kQuadMesh));
		EXPECT_TRUE(watch.Contains(r.report)) << r.what << ": " << watch.Last();
		EXPECT_TRUE(watch.Contains(name)) << r.what << ": " << watch.Last();
		ASSERT_NE(X(h)->GetFrame("Bad"), nullptr) << r.what;
		EXPECT_EQ(X(h)->GetFrame("Bad")->GetMesh(), nullptr) << r.what;
		EXPECT_EQ(X(h)->GetFrame("Bad")->GetBillboardCount(), 0u) << r.what;
		EXPECT_NE(X(h)->GetFrame("Good")->GetMesh(), nullptr) << r.what;
	}
}

TEST_F(XObject, TooFewNormalsAreComputedFromTheFaces)
{
	CAssertWatch watch;
	THandle h = Load("nn.x", Frame("N", Mesh(Quad(), QuadFaces())));
	// With no normals at all, they are computed from the faces; floats 3 to 5 of a vertex are its
	// normal, here +z.
	EXPECT_TRUE(watch.Contains("0 normals for 4 vertices")) << watch.Last();
	const float* v = static_cast<const float*>(X(h)->GetFrame("N")->GetMesh()->GetRenderData().systemVertices);
	EXPECT_FLOAT_EQ(v[3], 0.0f);
	EXPECT_FLOAT_EQ(v[5], 1.0f);  // the quad faces +z
}

TEST_F(XObject, WithoutMeshInfoTheDefaultsHoldAndTheKeyHasUnderscores)
{
	// Spaces become underscores and a leading underscore is added; the MeshInfo XML below uses
	// that key as its element name.
	EXPECT_EQ(CObjectXFile::MeshInfoKey("Old House"), "_Old_House");
	THandle h = Load("Old House.x", Frame("Body", kQuadMesh));
	// With no MeshInfo entry the defaults are shadow mode 2, resistance 0.1, animation on, and no
	// explosion.
	EXPECT_EQ(X(h)->GetShadowMode(), 2);
	EXPECT_FLOAT_EQ(X(h)->GetResistance(), 0.1f);
	EXPECT_FALSE(X(h)->IsMinimalFrame());
	EXPECT_TRUE(X(h)->UsesAnimation());
	EXPECT_FALSE(X(h)->Explodes());
}

TEST_F(XObject, MeshInfoSetsShadowModeFlagsAndResistance)
{
	// "Projective" maps to shadow mode 3 and "none" to 0, while the unknown "fancy" leaves the
	// default 2. Shed has no fResistance, so it keeps 0.1 and raises a report.
	MeshInfo("<MeshInfo>\n"
	         " <_Old_House sShadow=\"Projective\" fResistance=\"4.5\" bStone=\"TRUE\" bExplodes=\"TRUE\"/>\n"
	         " <_Shed sShadow=\"none\" bBlockLineOfSight=\"TRUE\"/>\n"
	         " <_Hut sShadow=\"fancy\" fResistance=\"1\"/>\n"
	         "</MeshInfo>\n");
	THandle house = Load("Old House.x", Frame("Body", kQuadMesh));
	EXPECT_EQ(X(house)->GetShadowMode(), 3);
	EXPECT_FLOAT_EQ(X(house)->GetResistance(), 4.5f);
	EXPECT_TRUE(X(house)->IsStone());
	EXPECT_TRUE(X(house)->Explodes());
	// The watch starts after the house load, so only reports from Shed and Hut are seen.
	CAssertWatch watch;
	THandle shed = Load("Shed.x", Frame("Body", kQuadMesh));
	EXPECT_EQ(X(shed)->GetShadowMode(), 0);
	EXPECT_TRUE(X(shed)->BlocksLineOfSight());
	EXPECT_FLOAT_EQ(X(shed)->GetResistance(), 0.1f);
	EXPECT_TRUE(watch.Contains("ODB value fResistance not defined")) << watch.Last();
	THandle hut = Load("Hut.x", Frame("Body", kQuadMesh));
	EXPECT_EQ(X(hut)->GetShadowMode(), 2);
}

TEST_F(XObject, HitMarkersWithAGapAreReportedAndTheFoundOnesUsed)
{
	CAssertWatch watch;
	// Markers 00 and 02 leave a gap at 01: both found markers are counted, the gap is reported,
	// and two impact positions come back.
	THandle h = Load("marked.x", Frame("Body", kQuadMesh) + Frame("HitMarker00", "", {1000, 0, 0}) +
	                                 Frame("HitMarker02", "", {0, 2000, 0}));
	EXPECT_EQ(X(h)->GetHitMarkerCount(), 2);
	EXPECT_TRUE(watch.Contains("Problem with Hitmarker detected")) << watch.Last();
	base::CWorldCoordinate positions[kMaxHitMarkers];
	int count = 0;
	X(h)->GetSplashDamageImpactPositions(nullptr, base::CWorldCoordinate(), positions, &count);
	EXPECT_EQ(count, 2);
	// Reset drops the earlier reports, so the gap-free model is checked from a clean watch.
	watch.Reset();
	THandle plain = Load("plain.x", Frame("Body", kQuadMesh) + Frame("HitMarker00", "") + Frame("HitMarker01", ""));
	EXPECT_EQ(X(plain)->GetHitMarkerCount(), 2);
	EXPECT_FALSE(watch.Contains("Hitmarker"));
}

TEST_F(XObject, DoorFramesLinkToTheirUnderscoreTwins)
{
	// "_Door" is the twin of "Door": DoorShadow, under the twin, links to DoorMesh, and the link
	// runs from the twin side only.
	THandle h = Load("door.x", Frame("Door", Frame("DoorMesh", kQuadMesh)) +
	                               Frame("_Door", Frame("DoorShadow", kQuadMesh)));
	CFrame* door = X(h)->GetFrame("DoorMesh");
	CFrame* twin = X(h)->GetFrame("DoorShadow");
	EXPECT_EQ(twin->GetFrameLink(), door);
	EXPECT_EQ(door->GetFrameLink(), nullptr);
}

TEST_F(XObject, BoundsDefaultToTheModelsBox)
{
	// In metres the triangle spans x 0 to 2 and y 0 to 4. The box centre x is 1, the half extent
	// on y is 2, and the sphere radius is half the diagonal, sqrt(4 + 16) / 2 = sqrt(5).
	THandle h = Load("bounds.x", Frame("Body", Mesh({{0, 0, 0}, {2000, 0, 0}, {2000, 4000, 0}}, {{0, 1, 2}})));
	const COrientedBoundingBox3D* box = X(h)->GetObjectBox();
	ASSERT_NE(box, nullptr);
	EXPECT_FLOAT_EQ(box->Center.x, 1.0f);
	EXPECT_FLOAT_EQ(box->Extent[1], 2.0f);
	EXPECT_FLOAT_EQ(X(h)->GetObjectSphere()->Radius, std::sqrt(5.0f));
	EXPECT_EQ(X(h)->GetBoundsFrame(), X(h)->GetRootFrame());
	EXPECT_NE(X(h)->GetRootFrame()->GetCollisionOBBox(), nullptr);
}

TEST_F(XObject, DeferredLoadsReadNothingUntilAskedForTheBase)
{
	// With on-demand loading, Load only queues the file, and the root frame stays null until
	// something forces a read.
	framework.bLoadXFilesOnDemand = 1;
	std::vector<THandle> handles;
	for (int i = 0; i < 5; ++i)
		handles.push_back(Load("lazy" + std::to_string(i) + ".x", Frame("Body", kQuadMesh)));
	EXPECT_EQ(Renderer().GetPendingLoadCount(), 5u);
	for (const THandle& h : handles)
		EXPECT_EQ(X(h)->GetRootFrame(), nullptr);
	// Ids 10, 12 and 13 answer without loading.
	EXPECT_TRUE(handles[0]->IsInterfaceSupported(13));
	EXPECT_TRUE(handles[0]->IsInterfaceSupported(10));
	EXPECT_EQ(X(handles[0])->GetRootFrame(), nullptr);
	// Id 1 forces the load, so the frame appears and the pending count falls from 5 to 4.
	EXPECT_TRUE(handles[0]->IsInterfaceSupported(1));
	EXPECT_NE(X(handles[0])->GetFrame("Body"), nullptr);
	EXPECT_TRUE(X(handles[0])->IsLoaded());
	EXPECT_EQ(Renderer().GetPendingLoadCount(), 4u);
	// Destroying a pending object drops its entry and its file.
	handles[3].reset();
	EXPECT_EQ(Renderer().GetPendingLoadCount(), 3u);
	gdb::T_SGP3DOBJECT record = {};
	// CreateInstance forces a load on its own; the first instance gets id 0 and the count falls to
	// 2.
	EXPECT_GE(X(handles[4])->CreateInstance(&record), 0);
	EXPECT_EQ(record.InstanceID, 0);
	EXPECT_EQ(Renderer().GetPendingLoadCount(), 2u);

	// A file that cannot be read keeps its entry for the next request.
	THandle missing(new IBrell3DObject());
	// Loading a path that does not exist still queues an entry, taking the count from 2 to 3; the
	// test drops its file reference after Load.
	auto* file = new base::CStdFile((m_Folder + "/missing.x").c_str());
	missing->Load(file, materials);
	file->Release();
	EXPECT_EQ(Renderer().GetPendingLoadCount(), 3u);
	CAssertWatch watch;
	// Asking for id 4 triggers the read, which fails with "can not open"; the object stays
	// unloaded and keeps its entry.
	missing->IsInterfaceSupported(4);
	EXPECT_TRUE(watch.Contains("can not open")) << watch.Last();
	EXPECT_FALSE(X(missing)->IsLoaded());
	EXPECT_EQ(Renderer().GetPendingLoadCount(), 3u);
}

TEST_F(XObject, DamageLevelSelectsTheMeshesOfAnInstance)
{
	THandle h = Load("dmg.x", Frame("Whole", kQuadMesh) +
	                              Frame("Broken", Mesh(Quad(), QuadFaces(), Properties({{"DAMAGELEVEL", "h"}}) +
	                                                                     Normals(std::vector<SV>(4, {0, 0, 1})))));
	gdb::T_SGP3DOBJECT record = {};
	CObjectXFile* x = X(h);
	x->CreateInstance(&record);
	// The level set for an instance is stored in the root frame's instance data under the same
	// instance id.
	x->SetDamageLevel(record.InstanceID, 3);
	EXPECT_EQ(x->GetRootFrame()->GetInstanceData(record.InstanceID)->m_iDamageLevel, 3);
	EXPECT_EQ(x->GetMaxDamageLevel(), 3);
	x->DeleteInstance(&record);
}

}  // namespace
