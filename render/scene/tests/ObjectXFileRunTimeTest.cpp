// A loaded .x object serving placed copies: part matrices, re-texturing,
// vertex channels, spheres, the ray tests and the collision-mesh export.
#include "render/scene/ObjectXFile.h"

#include "base/Brell3DMath.h"
#include "base/tests/AssertWatch.h"
#include "base/Logging.h"
#include "base/tests/LogWatch.h"
#include "base/XMLParser.h"
#include "render/device/TextureManager.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/device/tests/ImageFiles.h"
#include "render/scene/Frame.h"
#include "render/scene/FrameAnimator.h"
#include "render/scene/tests/XFileFixtures.h"
#include "render/scene/tests/XObjectFixture.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/tests/TestObjects.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace xfixture;
using xobject::THandle;
using imagefiles::STga;
using imagefiles::Tga;


class XObjectRunTime : public xobject::XObject
{
protected:
	// A copy of the model at the translation.
	int Place(CObjectXFile* x, gdb::T_SGP3DOBJECT& record, float tx = 0, float ty = 0, float tz = 0)
	{
		record.Scale = {1, 1, 1};
		const int id = x->CreateInstance(&record);
		*x->GetMatrixPtr(&record, base::MATRIX_WRITE) = scenetest::Translation(tx, ty, tz);
		x->Transform(&record);
		return id;
	}
	static base::CWorldCoordinate At(double x, double y, double z)
	{
		base::CWorldCoordinate c;
		c.FromDoubles(x, y, z);
		return c;
	}
	// Gives the frame a box around its mesh (x and y 0..1, z -0.1..0.1).
	static void Box(CFrame* frame)
	{
		auto* box = new COrientedBoundingBox3D();
		box->Center = Mgc::Vector3(0.5f, 0.5f, 0.0f);
		box->Axis[0] = Mgc::Vector3(1, 0, 0), box->Axis[1] = Mgc::Vector3(0, 1, 0), box->Axis[2] = Mgc::Vector3(0, 0, 1);
		box->Extent[0] = box->Extent[1] = 0.5f, box->Extent[2] = 0.1f;
		frame->SetOBBox(box);
	}
};

TEST_F(XObjectRunTime, PartMatricesAreThoseOfTheListedFramesParents)
{
	THandle h = Load("parts.x", Frame("Arm", Frame("Hand", kQuad, {0, 500, 0}) + Frame("Thumb", kQuad), {1000, 0, 0}));
	CObjectXFile* x = X(h);
	gdb::T_SGP3DOBJECT record = {};
	Place(x, record, 0, 0, 5);
	const base::TArray<CFrame*>& list = x->GetFrameList();
	ASSERT_EQ(list.GetSize(), 3u);  // Arm, Hand, Thumb
	const struct
	{
		int index;
		const char* parent;  // null: no matrix
		const char* sibling;
	} rows[] = {{-1, nullptr, nullptr}, {0, "Root", "Arm"}, {1, "Arm", "Hand"}, {2, "Arm", "Hand"}, {3, nullptr, nullptr}};
	for (const auto& r : rows) {
		base::_SMatrix* part = x->GetPartMatrix(&record, r.index, base::MATRIX_READ);
		base::_SMatrix* sibling = x->GetPartSiblingMatrix(&record, r.index, base::MATRIX_READ);
		if (!r.parent) {
			EXPECT_EQ(part, nullptr) << r.index;
			EXPECT_EQ(sibling, nullptr) << r.index;
			continue;
		}
		EXPECT_EQ(part, x->GetFrame(r.parent)->GetCombinedMatrix(record.InstanceID)) << r.index;
		EXPECT_EQ(sibling, x->GetFrame(r.sibling)->GetCombinedMatrix(record.InstanceID)) << r.index;
	}
	EXPECT_FLOAT_EQ(x->GetPartMatrix(&record, 2, base::MATRIX_READ)->m[3][2], 5.0f);
}

TEST_F(XObjectRunTime, FiveReplacedTexturesKeepFourPairsAndReportTheFifth)
{
	devicetest::CTestFiles files;
	IBrellTextureManager* textures = IBrellTextureManager::m_pSingleton;
	ASSERT_NE(textures, nullptr);
	const std::vector<std::string> names = {"old0", "old1", "old2", "old3", "old4", "skin", "camo"};
	for (const std::string& name : names) {
		STga t;
		t.pixels.assign(16, 0x80);
		STextureDesc desc = {103, TP_MANAGED, 0, 0, 1, 0, {}};
		snprintf(desc.name, sizeof desc.name, "%s", name.c_str());
		textures->AddTexture(name.c_str(), &desc, files.Open(name + ".tga", Tga(t)));
	}
	THandle h = Load("tank.x", Frame("Hull", Mesh(Quad(), QuadFaces(), Material({0, 0, 0}, {"old0"}))) +
	                               Frame("Track", Mesh(Quad(), QuadFaces(), Material({0, 0, 0}, {"old3"}))) +
	                               Frame("Hatch", Mesh(Quad(), QuadFaces(), Material({0, 0, 0}, {"camo"}))));
	CObjectXFile* x = X(h);
	gdb::T_SGP3DOBJECT record = {};
	const int id = Place(x, record);
	CAssertWatch watch;
	for (int i = 0; i < 4; ++i)
		x->ReplaceTexture(id, names[size_t(i)].c_str(), "skin");
	EXPECT_EQ(watch.Raised(), 0u) << watch.Last();
	x->ReplaceTexture(id, "old4", "skin");
	EXPECT_TRUE(watch.Saw("pCustomTexture->Cnt>=SCustomTexture::MAX_CUSTOM_TEXTURE"));
	// A pair already held takes its new texture without a report.
	watch.Reset();
	x->ReplaceTexture(id, "old0", "camo");
	EXPECT_EQ(watch.Raised(), 0u) << watch.Last();

	const SCustomTexture* custom = x->GetRootFrame()->GetCustomTexture(id);
	ASSERT_NE(custom, nullptr);
	EXPECT_EQ(custom->unused, 4u);
	EXPECT_EQ(custom->standard[0], uint32_t(textures->GetTextureIndex("old0")));
	EXPECT_EQ(custom->replacement[0], uint32_t(textures->GetTextureIndex("camo")));
	EXPECT_EQ(custom->standard[3], uint32_t(textures->GetTextureIndex("old3")));
	EXPECT_EQ(custom->replacement[3], uint32_t(textures->GetTextureIndex("skin")));
	EXPECT_TRUE(x->GetFrame("Hull")->UsesCustomTextures());
	EXPECT_TRUE(x->GetFrame("Track")->UsesCustomTextures());
	EXPECT_FALSE(x->GetFrame("Hatch")->UsesCustomTextures());

	// Another copy keeps its own textures; an instance that does not exist
	// changes nothing.
	gdb::T_SGP3DOBJECT plain = {};
	const int other = Place(x, plain);
	EXPECT_EQ(x->GetRootFrame()->GetCustomTexture(other), nullptr);
	// One pair: the empty places repeat it, so that the material manager,
	// which swaps all four, does not put a texture of index 0 back.
	x->ReplaceTexture(other, "old0", "skin");
	const SCustomTexture* one = x->GetRootFrame()->GetCustomTexture(other);
	ASSERT_NE(one, nullptr);
	EXPECT_EQ(one->unused, 1u);
	for (int k = 1; k < 4; ++k) {
		EXPECT_EQ(one->standard[k], one->standard[0]) << k;
		EXPECT_EQ(one->replacement[k], one->replacement[0]) << k;
	}
	x->ReplaceTexture(99, "old0", "skin");
	EXPECT_EQ(x->GetRootFrame()->GetCustomTexture(99), nullptr);
	files.ReleaseAll();
}

TEST_F(XObjectRunTime, VertexChannelsOfACopyAreInSceneCoordinatesAfterTransform)
{
	THandle h = Load("gun.x", Frame("Turret", Frame("Barrel", Mesh(Quad(), QuadFaces(), "VertexChannelIDs { 4; 0,0,5,7; }\n"),
	                                                     {0, 0, 2000})));
	CObjectXFile* x = X(h);
	ASSERT_TRUE(x->HasCustomVertexData());
	gdb::T_SGP3DOBJECT record = {};
	const int id = x->CreateInstance(&record);
	EXPECT_EQ(x->GetInstanceChannels(id), nullptr);  // none before the first Transform
	*x->GetMatrixPtr(&record, base::MATRIX_WRITE) = scenetest::Translation(10, 0, 0);
	x->Transform(&record);
	_C_VERTEX_CHANNEL_DATA* channels = x->GetInstanceChannels(id);
	ASSERT_NE(channels, nullptr);
	const base::SVector3D* five = channels->GetVector(5);
	const base::SVector3D* seven = channels->GetVector(7);
	ASSERT_NE(five, nullptr);
	ASSERT_NE(seven, nullptr);
	EXPECT_FLOAT_EQ(five->x, 11.0f);  // vertex 2 (1, 1) of the quad, 2 m out, moved by 10
	EXPECT_FLOAT_EQ(five->y, 1.0f);
	EXPECT_FLOAT_EQ(five->z, 2.0f);
	EXPECT_FLOAT_EQ(seven->x, 10.0f);
	EXPECT_EQ(channels->GetVertexBufferIndex(7), 3);
	// The copy moves on: its channels follow.
	*x->GetMatrixPtr(&record, base::MATRIX_WRITE) = scenetest::Translation(20, 0, 0);
	x->Transform(&record);
	EXPECT_FLOAT_EQ(x->GetInstanceChannels(id)->GetVector(5)->x, 21.0f);
	EXPECT_EQ(x->GetInstanceChannels(42), nullptr);
}

// While an animation of the copy logs, the channel update logs each
// frame's matrix under the .x category; a matrix that is not a number is
// recomputed once and logged as it then is. Without a logging animation
// nothing is logged.
TEST_F(XObjectRunTime, TheChannelUpdateLogsItsMatricesWhileAnAnimationOfTheCopyLogs)
{
	THandle h = Load("gun.x", Frame("Turret", Frame("Barrel", Mesh(Quad(), QuadFaces(), "VertexChannelIDs { 4; 0,0,5,7; }\n"),
	                                                     {0, 0, 2000})));
	CObjectXFile* x = X(h);
	gdb::T_SGP3DOBJECT record = {};
	const int id = x->CreateInstance(&record);
	const auto read = [&](const char* log) {
		auto* animator = static_cast<CFrameAnimator*>(x->GetFrameAnimator(id));
		animator->SetIFrame(x);
		base::CStdXMLParser parser;
		parser.SetXML((std::string("<ANIMATIONS><ANIMATION name=\"a\" log=\"") + log + "\"/></ANIMATIONS>").c_str());
		std::unique_ptr<base::CStdXMLTreeNode> root(parser.Parse());
		ASSERT_NE(root, nullptr);
		root->Dispatch(animator);
	};
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const struct
	{
		const char* log;
		float x;
		int lines;
	} rows[] = {{"FALSE", 10, 0}, {"TRUE", 10, 1}, {"TRUE", nan, 1}};
	for (const auto& r : rows) {
		read(r.log);
		const CLogWatch log;
		base::pFrameworkConfig->LogFilter = base::LOG_XFILE;
		*x->GetMatrixPtr(&record, base::MATRIX_WRITE) = scenetest::Translation(r.x, 0, 0);
		x->Transform(&record);
		EXPECT_EQ(log.Count("Got CombinedMatrix for frame Barrel"), r.lines) << r.log << " " << r.x;
		EXPECT_EQ(log.Count("Got no CombinedMatrix"), 0) << r.log;
		if (r.lines && !std::isnan(r.x)) {
			EXPECT_EQ(log.Count("10.000000 0.000000 2.000000 1.000000"), 1);
		}
	}
	x->DeleteInstance(&record);
}

TEST_F(XObjectRunTime, BoundingSphereScaleAndTheLineSphereTest)
{
	THandle h = Load("ball.x", Frame("Body", Mesh({{-1000, -1000, -1000}, {1000, 1000, 1000}, {1000, -1000, 0}}, {{0, 1, 2}})));
	CObjectXFile* x = X(h);
	gdb::T_SGP3DOBJECT record = {};
	Place(x, record, 100, 0, 0);
	Mgc::Sphere sphere;
	ASSERT_TRUE(x->GetBoundingSphere(&record, sphere, base::SVector3D(0, 0, 0)));
	const float radius = sphere.Radius;
	EXPECT_FLOAT_EQ(sphere.Center.x, 100.0f);
	record.Scale = {1, 3, 2};
	ASSERT_TRUE(x->GetBoundingSphere(&record, sphere, base::SVector3D(0, 0, 0)));
	EXPECT_FLOAT_EQ(sphere.Radius, 3.0f * radius);
	record.Scale = {1, 1, 1};
	record.SphereCenter = {100.0f, 0.0f, 0.0f};
	record.SphereRadius = 1.0f;

	const struct
	{
		const char* what;
		base::CWorldCoordinate from, to;
		int hit;
		float distance;     // squared
		float hx, nx, ny;  // contact x, normal x and y
	} rows[] = {
		{"inside", At(100.25, 0, 0), At(110.25, 0, 0), 1, 0.0f, 100.251f, -1.0f, 0.0f},
		{"from the side", At(90.5, 0, 0), At(110, 0, 0), 1, 72.25f, 99.0f, -1.0f, 0.0f},
		{"from above", At(100, 5, 0), At(100, -5, 0), 1, 16.0f, 100.0f, 0.0f, 1.0f},
		{"past", At(90, 2, 0), At(110, 2, 0), 0, FLT_MAX, 0, 0, 0},
		{"short", At(90, 0, 0), At(95, 0, 0), 0, FLT_MAX, 0, 0, 0},
	};
	for (const auto& r : rows) {
		col::IContact contact;
		EXPECT_EQ(x->LineSphereTest(col::EGridLineMode(0), &record, r.from, r.to, &contact, nullptr), r.hit) << r.what;
		EXPECT_EQ(contact.m_uSubTag, col::MakeTag("x-fl")) << r.what;
		if (!r.hit)
			continue;
		EXPECT_NEAR(contact.m_fSquaredDistance, r.distance, 1e-3f) << r.what;
		EXPECT_NEAR(contact.m_Position.GetXDouble(), r.hx, 1e-3) << r.what;
		EXPECT_NEAR(contact.m_vNormal.x, r.nx, 1e-5f) << r.what;
		EXPECT_NEAR(contact.m_vNormal.y, r.ny, 1e-5f) << r.what;
	}
}

TEST_F(XObjectRunTime, LineTestsListTheBoxesHitAndFindTheTriangleOfThoseFrames)
{
	std::string body;
	for (int i = 0; i < 34; ++i)
		body += Frame("Slab" + std::to_string(i), kQuad, {0, 0, float(i) * 1000.0f});
	THandle h = Load("stack.x", body);
	CObjectXFile* x = X(h);
	for (CFrame* frame : x->GetFrameList())
		Box(frame);
	gdb::T_SGP3DOBJECT record = {};
	Place(x, record);

	// Without a box test before it, the polygon test has no frame to try.
	CBrell3DFileContact contact;
	const base::CWorldCoordinate from = At(0.5, 0.5, -1), to = At(0.5, 0.5, 40);
	EXPECT_EQ(x->LinePolygonTest(col::EGridLineMode(0), &record, from, to, &contact, nullptr), 0);

	// Through all 34 slabs (and the root's box): 32 frames are kept.
	CAssertWatch watch;
	EXPECT_EQ(x->LineBoundingBoxTest(col::EGridLineMode(0), &record, from, to, &contact, nullptr), 1);
	EXPECT_EQ(contact.m_iFrameCount, CBrell3DFileContact::kMaxFrames);
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_TRUE(watch.Saw("CObjectXFile::FrameBoundingBoxTest pContact->frameCnt>32"));
	EXPECT_EQ(x->LinePolygonTest(col::EGridLineMode(0), &record, from, to, &contact, nullptr), 1);
	EXPECT_EQ(contact.m_iHitIndex, 0);  // the nearest slab
	EXPECT_NEAR(contact.m_Position.GetZDouble(), 0.0, 1e-4);

	// A line that misses every box lists nothing.
	CBrell3DFileContact miss;
	EXPECT_EQ(x->LineBoundingBoxTest(col::EGridLineMode(0), &record, At(5, 5, -1), At(5, 5, 40), &miss, nullptr), 0);
	EXPECT_EQ(miss.m_iFrameCount, 0);
	// A plain contact is no file contact: nothing to list.
	col::IContact plain;
	EXPECT_EQ(x->LineBoundingBoxTest(col::EGridLineMode(0), &record, from, to, &plain, nullptr), 0);
}

class XObjectCollision : public XObjectRunTime
{
protected:
	void SetUp() override
	{
		XObjectRunTime::SetUp();
		MeshInfo("<MeshInfo><_rock bStone=\"TRUE\" fResistance=\"1\"/><_shed fResistance=\"1\"/>"
		         "<_crate bMinimalFrame=\"TRUE\" fResistance=\"1\"/><_boulder bMinimalFrame=\"TRUE\" bStone=\"TRUE\" "
		         "fResistance=\"1\"/></MeshInfo>");
		behaviour.tag = col::MakeTag("xfil");
		object = std::make_unique<coltest::CBoxObject>(0, 0, behaviour);
		mesh.AllocBuffer(512, 2048);
		mesh.SetCollisionObject(object.get());
	}
	void TearDown() override
	{
		mesh.ReleaseBuffer();
		XObjectRunTime::TearDown();
	}
	// Vertex counts of the sequences a query adds.
	std::vector<int> Query(CObjectXFile* x, const gdb::T_SGP3DOBJECT& record, int lod, col::IContact* contact = nullptr,
	                       base::CWorldCoordinate at = base::CWorldCoordinate())
	{
		mesh.Reset();
		x->AddToCollisionMesh(&record, &mesh, contact, at, 1.0f, base::SVector3D(0, 0, 0), col::ECollisionMeshLOD(lod));
		std::vector<int> counts;
		for (const col::SCollisionMeshSequence& s : mesh.GetSequences())
			counts.push_back(s.vertexCount);
		return counts;
	}

	coltest::SBehaviour behaviour;
	std::unique_ptr<coltest::CBoxObject> object;
	col::CCollisionMesh mesh;
};

TEST_F(XObjectCollision, TheStoneFlagAndTheLodChooseTrianglesOrBoxes)
{
	const std::string model = Frame("Body", Frame("Wall", kQuad) + Frame("Roof", kQuad, {0, 1000, 0})) + Frame("Yard", kQuad);
	THandle shed = Load("shed.x", model);
	THandle rock = Load("rock.x", model);
	THandle crate = Load("crate.x", model);
	THandle boulder = Load("boulder.x", model);
	ASSERT_FALSE(X(shed)->IsStone());
	ASSERT_TRUE(X(rock)->IsStone());
	ASSERT_TRUE(X(crate)->IsMinimalFrame());
	ASSERT_TRUE(X(boulder)->IsMinimalFrame() && X(boulder)->IsStone());
	gdb::T_SGP3DOBJECT a = {}, b = {}, c = {}, d = {};
	Place(X(shed), a);
	Place(X(rock), b);
	Place(X(crate), c);
	Place(X(boulder), d);
	const std::vector<int> triangles = {4, 4};  // the first part's two quads; the yard is another part
	const std::vector<int> box = {8};            // the model's box, on the root
	const std::vector<int> first = {4};          // a minimal frame's first mesh
	enum EKind { kTree, kStone, kMinimal, kMinimalStone };
	CObjectXFile* objects[] = {X(shed), X(rock), X(crate), X(boulder)};
	const gdb::T_SGP3DOBJECT* records[] = {&a, &b, &c, &d};
	const struct
	{
		EKind kind;
		int lod;
		std::vector<int> sequences;
	} rows[] = {
		{kTree, 0, triangles},   {kTree, 1, triangles},   {kTree, 2, box},        {kTree, 4, box},
		{kTree, 5, {}},          {kStone, 0, triangles},  {kStone, 3, triangles}, {kStone, 4, triangles},
		{kStone, 5, box},        {kStone, 9, box},        {kMinimal, 0, first},   {kMinimal, 1, first},
		{kMinimal, 2, box},      {kMinimal, 4, box},
		// Past 4 the minimal frame's own boxes have the say, and it adds none there.
		{kMinimal, 5, {}},       {kMinimalStone, 0, first}, {kMinimalStone, 4, first}, {kMinimalStone, 5, box},
	};
	for (const auto& r : rows)
		EXPECT_EQ(Query(objects[r.kind], *records[r.kind], r.lod), r.sequences) << "kind " << r.kind << " lod " << r.lod;
	// Triangles of collision type 1 with the mesh's corners where the copy is.
	Query(X(shed), a, 0);
	EXPECT_EQ(mesh.GetIndexCnt(), 12u);
	EXPECT_EQ(mesh.GetVirtualVertexCount(col::COLLISION_TYPE_XFILE), 12u);
	EXPECT_FLOAT_EQ(mesh.GetVertices()[6].y, 2.0f);  // the roof's vertex 2

	// A query sphere far from the object adds nothing.
	EXPECT_TRUE(Query(X(shed), a, 0, nullptr, At(500, 0, 0)).empty());
	EXPECT_TRUE(mesh.IsEmpty());
}

TEST_F(XObjectCollision, AContactTakesOnlyItsFrameAndIndicesOutsideTheListMeanTheRoot)
{
	THandle h = Load("shed.x", Frame("Body", Frame("Whole", kQuad) +
	                                             Frame("Broken", Mesh(Quad(2000), QuadFaces(), Properties({{"DAMAGELEVEL", "h"}})))));
	CObjectXFile* x = X(h);
	gdb::T_SGP3DOBJECT record = {};
	Place(x, record);
	// Damage levels choose the meshes: the intact copy exports "Whole".
	EXPECT_EQ(Query(x, record, 0), (std::vector<int>{4}));
	EXPECT_FLOAT_EQ(mesh.GetVertices()[2].x, 1.0f);
	x->SetDamageLevel(record.InstanceID, 3);
	EXPECT_EQ(Query(x, record, 0), (std::vector<int>{4}));
	EXPECT_FLOAT_EQ(mesh.GetVertices()[2].x, 2.0f);
	x->SetDamageLevel(record.InstanceID, 0);

	// The contact names a part by its frame-list index: the first child of
	// that frame's parent, alone.
	CBrell3DFileContact contact;
	contact.m_iHitIndex = 1;  // "Whole"
	EXPECT_EQ(Query(x, record, 0, &contact), (std::vector<int>{4}));
	contact.m_iHitIndex = 0;  // "Body", which has no mesh of its own
	EXPECT_TRUE(Query(x, record, 0, &contact).empty());

	// A model whose mesh lies in the root has an empty frame list; the
	// index of a hit outside the list means the root.
	THandle flat = Load("flat.x", kQuad);
	CObjectXFile* f = X(flat);
	ASSERT_EQ(f->GetFrameList().GetSize(), 0u);
	ASSERT_NE(f->GetRootFrame()->GetMesh(), nullptr);
	gdb::T_SGP3DOBJECT plain = {};
	Place(f, plain);
	EXPECT_EQ(Query(f, plain, 0), (std::vector<int>{4}));
	for (int index : {-1, 0, 7}) {
		contact.m_iHitIndex = index;
		EXPECT_EQ(Query(f, plain, 0, &contact), (std::vector<int>{4})) << index;
	}
	contact.m_iHitIndex = 7;
	EXPECT_EQ(Query(x, record, 0, &contact), (std::vector<int>{})) << "the root of the shed has no mesh";
}

}  // namespace
