// What frame trees answer besides drawing: marker triangles, collision boxes
// exported into collision meshes, the ray test against the skip tree, the
// extent, bounding volumes, the debug display, the texture scale, and the two
// small records beside them (texture holder, shadow volume mesh).
#include "base/Global.h"
#include "base/Ray.h"
#include "base/tests/AssertWatch.h"
#include "effects/vector/VectorSystem.h"
#include "base/InstanceMill.h"
#include "render/scene/ShadowVolume.h"
#include "render/scene/TextureRef.h"
#include "render/scene/tests/FrameTestUtil.h"
#include "render/scene/tests/SceneTestUtil.h"
#include "terrain/col/AABBox.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/tests/TestObjects.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace frametest;
using namespace scenetest;

namespace {

using FrameBounds = SceneTest;

// Log lines holding the text since the mark.
int LoggedSince(uint32_t mark, const char* text)
{
	int n = 0;
	const uint32_t ring = static_cast<uint32_t>(base::kRecentLines);
	// The count starts at the mark, or at the oldest line still in the ring if more lines than the
	// ring holds were written since the mark. With a ring of 100, a mark of 10 and a count of 250,
	// counting starts at 150.
	for (uint32_t i = base::osGlobal.LogCount - mark > ring ? base::osGlobal.LogCount - ring : mark;
	     i != base::osGlobal.LogCount; ++i)
		n += std::strstr(base::osGlobal.LogLines[i % ring].c_str(), text) != nullptr;
	return n;
}

// --- Marker triangles ---

TEST_F(FrameBounds, MarkerTrianglesBecomeChannelPoints)
{
	// Positions are in model units. The stored points come out scaled by 0.001, so x = 1000
	// becomes the unit vector x * 0.001.
	const base::SVector3D o(0, 0, 0), x(1000, 0, 0), y(0, 500, 0), slant(300, 500, 0);
	// A row gives a frame name, the triangle, its vertex count, whether it is stored, the two
	// record indices checked, their expected points, and an optional log text. For Weapon, the
	// indices are the marker number + 2 and + 32: Weapon3 gives 5 and 35, and Weapon1000 gives
	// 1002 and 1032.
	struct SRow
	{
		const char* name;
		base::SVector3D v[3];
		int count;
		bool stored;
		int corner, far;  // record indices
		base::SVector3D cornerAt, farAt;
		const char* logged = nullptr;
	} rows[] = {
	    {"Weapon3", {o, x, y}, 3, true, 5, 35, o, x * 0.001f},
	    {"Weapon3", {x, y, o}, 3, true, 5, 35, o, x * 0.001f},  // the corner last
	    {"Weapon3", {y, o, x}, 3, true, 5, 35, o, x * 0.001f},
	    {"Exhaust1", {o, x, y}, 3, true, 109, 113, o, x * 0.001f},
	    {"Destruct0", {o, x, y}, 3, true, 116, 120, o, x * 0.001f},
	    {"Weapon", {o, x, y}, 3, false, 0, 0, o, o},        // no number
	    {"Weapon3", {o, x, slant}, 3, false, 0, 0, o, o, "Illegal Weapon tri side length [1.000000, 0.583095, 0.860233] Frame Weapon3"},
	    {"Weapon3", {o, x, y}, 2, false, 0, 0, o, o},       // too few vertices
	    {"Weapon-1", {o, x, y}, 3, false, 0, 0, o, o},
	    {"Weapon3a", {o, x, y}, 3, false, 0, 0, o, o},
	    {"Weapon1000", {o, x, y}, 3, true, 1002, 1032, o, x * 0.001f},
	    {"Weapon1001", {o, x, y}, 3, false, 0, 0, o, o, "marker number 1001 of frame Weapon1001 is above 1000"},
	    {"Weapon2147483600", {o, x, y}, 3, false, 0, 0, o, o, "marker number 2147483600"},
	    {"Weapon99999999999", {o, x, y}, 3, false, 0, 0, o, o, "marker number 2147483647"},  // the conversion is bounded
	};
	// The first three rows hold one triangle in each vertex order, and each gives the same result.
	// The slant row logs its sides scaled by 0.001: 1000 → 1.0, √(300² + 500²) ≈ 583.1 → 0.583095,
	// and √(700² + 500²) ≈ 860.2 → 0.860233.
	for (SRow& row : rows) {
		TTree root = Root(row.name);
		_C_VERTEX_CHANNEL_DATA channel;
		const uint32_t mark = base::osGlobal.LogCount;
		EXPECT_EQ(CFrame::ProcessTriangle(root.get(), row.v, row.count, &channel), row.stored) << row.name;
		// Where no text is expected, neither a ProcessTriangle line nor an Illegal line may have
		// been logged.
		const int logged = row.logged ? LoggedSince(mark, row.logged)
		                              : LoggedSince(mark, "ProcessTriangle") + LoggedSince(mark, "Illegal");
		EXPECT_EQ(logged, row.logged ? 1 : 0) << row.name;
		if (!row.stored) {
			EXPECT_EQ(channel.GetVertCount(), 0u) << row.name;
			continue;
		}
		EXPECT_EQ(channel.GetFrame(), root.get());
		ASSERT_NE(channel.GetVector(row.corner), nullptr) << row.name;
		ASSERT_NE(channel.GetVector(row.far), nullptr) << row.name;
		EXPECT_EQ(*channel.GetVector(row.corner), row.cornerAt) << row.name;
		EXPECT_EQ(*channel.GetVector(row.far), row.farAt) << row.name;
		// Stored entries carry 999999 as their vertex buffer index.
		EXPECT_EQ(channel.GetVertexBufferIndex(row.corner), 999999);
	}
}

// --- Collision export ---

TEST_F(FrameBounds, CollisionBoxesExportTwelveTrianglesOfTheObjectsType)
{
	TTree root = Root();
	CFrame* hull = Child(root.get(), "hull");
	// The box has half-extents 1, 2 and 3 around the origin, along the three unit axes.
	auto* box = new COrientedBoundingBox3D();
	box->Center = Mgc::Vector3(0, 0, 0);
	box->Axis[0] = Mgc::Vector3(1, 0, 0);
	box->Axis[1] = Mgc::Vector3(0, 1, 0);
	box->Axis[2] = Mgc::Vector3(0, 0, 1);
	box->Extent[0] = 1;
	box->Extent[1] = 2;
	box->Extent[2] = 3;
	hull->SetCollisionOBBox(box);
	EXPECT_EQ(root->GetCollisionOBBCount(), 1);
	EXPECT_EQ(CFrame::GetFirstOrientedBoundingCollisionBox(root.get()), box);

	struct
	{
		uint32_t tag;
		col::ECollisionObjectType type;
		uint32_t reports;
	} rows[] = {{col::MakeTag("tree"), col::COLLISION_TYPE_TREE, 0},
	            {col::MakeTag("bush"), col::COLLISION_TYPE_BUSH, 0},
	            {col::MakeTag("buil"), col::COLLISION_TYPE_BUILDING, 0},
	            {col::MakeTag("sold"), col::COLLISION_TYPE_SOLDIER, 0},
	            {col::MakeTag("xfil"), col::COLLISION_TYPE_XFILE, 0},
	            {col::MakeTag("fnce"), col::COLLISION_TYPE_FENCE, 0},
	            {col::MakeTag("terr"), col::COLLISION_TYPE_TERRAIN, 0},
	            {col::MakeTag("what"), col::COLLISION_TYPE_NONE, 1}};
	const base::_SMatrix moved = Translation(10, 0, 0);
	// Each row gets a fresh object and mesh. Known tags map to a collision type, and the unknown
	// tag "what" raises one assertion, but the box is still exported.
	for (const auto& row : rows) {
		coltest::SBehaviour behaviour;
		behaviour.tag = row.tag;
		coltest::CBoxObject object(0, 0, behaviour);
		col::CCollisionMesh mesh;
		mesh.AllocBuffer(64, 256);
		mesh.SetCollisionObject(&object);
		CAssertWatch watch;
		hull->AddCollisionOBBToCollisionMesh(&mesh, &moved, base::CWorldCoordinate(), 0, base::SVector3D(0, 0, 0));
		EXPECT_EQ(watch.Raised(), row.reports) << row.tag;
		ASSERT_EQ(mesh.GetSequences().GetSize(), 1u);
		EXPECT_EQ(mesh.GetVertexCount(), 8);
		// Six faces of two triangles make 12 triangles, so 36 indices over the 8 corners.
		EXPECT_EQ(mesh.GetIndexCnt(), 36u) << row.tag;
		if (row.type != col::COLLISION_TYPE_NONE) {
			EXPECT_EQ(mesh.GetVirtualVertexCount(row.type), 36u) << row.tag;
		}
		// The sequence is named after the root frame.
		EXPECT_STREQ(mesh.GetSequences()[0].name, "root");
		for (int i = 0; i < 8; ++i) {
			// The translation of 10 in x puts every corner at x = 9 or 11, and at z = ±3.
			EXPECT_NEAR(std::fabs(mesh.GetVertices()[i].x - 10), 1.0f, 1e-5f);
			EXPECT_NEAR(std::fabs(mesh.GetVertices()[i].z), 3.0f, 1e-5f);
		}
	}

	CAssertWatch watch;
	col::CCollisionMesh orphan;
	orphan.AllocBuffer(64, 256);
	// A mesh without a collision object and a null mesh each raise one assertion, and neither adds
	// a sequence.
	hull->AddCollisionOBBToCollisionMesh(&orphan, nullptr, base::CWorldCoordinate(), 0, base::SVector3D(0, 0, 0));
	hull->AddCollisionOBBToCollisionMesh(nullptr, nullptr, base::CWorldCoordinate(), 0, base::SVector3D(0, 0, 0));
	EXPECT_EQ(watch.Raised(), 2u);
	EXPECT_EQ(orphan.GetSequences().GetSize(), 0u);
	hull->SetCollisionOBBox(nullptr);
	EXPECT_EQ(root->GetCollisionOBBCount(), 0);
}

// --- Ray test ---

TEST_F(FrameBounds, LineFrameTestFindsTheNearestTriangleAsABruteForceLoopDoes)
{
	// The fixed seed keeps the triangles and rays the same on every run.
	std::mt19937 random(11);
	std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
	const int kTriangles = 300;
	// Each vertex takes 12 floats, the 48-byte stride. Only the first three are set, as the
	// position.
	std::vector<float> vertices(size_t{kTriangles} * 3 * 12, 0.0f);
	std::vector<uint16_t> indices;
	for (int t = 0; t < kTriangles; ++t) {
		const base::SVector3D centre(unit(random) * 5, unit(random) * 5, unit(random) * 5);
		for (int k = 0; k < 3; ++k) {
			float* v = vertices.data() + 12 * (3 * t + k);
			v[0] = centre.x + unit(random) * 0.6f;
			v[1] = centre.y + unit(random) * 0.6f;
			v[2] = centre.z + unit(random) * 0.6f;
			indices.push_back(static_cast<uint16_t>(3 * t + k));
		}
	}
	SMeshDesc desc{};
	desc.lodFar = desc.fadeOutStart = 100;
	desc.vertexCount = kTriangles * 3;
	desc.primitiveCount = kTriangles;
	desc.vertexStride = 48;
	desc.systemVertices = vertices.data();
	desc.systemIndices = indices.data();
	TTree root = Root();
	CFrame* part = Child(root.get(), "part");
	CMesh* mesh = part->AddMesh(&desc);
	// The mesh must split into several skip-tree nodes, so the ray test walks the tree rather than
	// one leaf.
	ASSERT_GT(mesh->GetSpatialHierarchy().GetSkipTree().GetNodeCount(), 5u);
	const base::_SMatrix moved = Translation(100, 0, 0);
	// The expected world hit is the local hit plus 100 in x, from the matrix, and plus 50 in y,
	// from the scene offset.
	Renderer().m_vSceneOffset = base::SVector3D(0, 50, 0);

	int hits = 0;
	for (int r = 0; r < 300; ++r) {
		const base::SVector3D origin(unit(random) * 10, unit(random) * 10, unit(random) * 10);
		const base::SVector3D target(unit(random) * 4, unit(random) * 4, unit(random) * 4);
		const base::SVector3D direction = target - origin;
		CBrell3DFileContact contact;
		part->LineFrameTest(0, 0, &moved, origin, direction, &contact);

		// Brute force: every triangle is tested against the ray, and the smallest squared
		// parameter is kept. A miss of all triangles leaves FLT_MAX, which the contact must match
		// exactly.
		const base::CRay ray(origin, target);
		float best = FLT_MAX;
		int bestTriangle = -1;
		for (int t = 0; t < kTriangles; ++t) {
			base::SVector3D v[3];
			float at = 0;
			if (mesh->GetTriangle(t, v) && ray.Intersects(v[0], v[1], v[2], at) && at * at < best) {
				best = at * at;
				bestTriangle = t;
			}
		}
		EXPECT_EQ(contact.m_fSquaredDistance, best) << r;
		if (bestTriangle < 0)
			continue;
		++hits;
		const base::SVector3D hit = ray.GetPoint(std::sqrt(best));
		const base::SDVector3D position = contact.m_Position.GetPosition();
		EXPECT_NEAR(position.x, hit.x + 100, 1e-3);
		EXPECT_NEAR(position.y, hit.y + 50, 1e-3);
		EXPECT_NEAR(contact.m_vNormal.Length(), 1.0f, 1e-4f);
	}
	// At least 30 of the 300 rays must hit, so the position checks are not empty.
	EXPECT_GT(hits, 30);

	// Only the most detailed level is tested, and only its damage level.
	const base::SVector3D origin(0, 0, -20), direction(0, 0, 1);
	CBrell3DFileContact contact;
	// A level other than 0 finds nothing. With lodNear raised to 0.5, the same ray at level 0
	// finds nothing either.
	part->LineFrameTest(1, 0, &moved, origin, direction, &contact);
	EXPECT_EQ(contact.m_fSquaredDistance, FLT_MAX);
	mesh->GetRenderData().lodNear = 0.5f;
	part->LineFrameTest(0, 0, &moved, origin, direction, &contact);
	EXPECT_EQ(contact.m_fSquaredDistance, FLT_MAX);
}

// --- Extent and volumes ---

TEST_F(FrameBounds, TheExtentLeavesOutGunfireLinkedAndOtherLevels)
{
	// Each test frame gets the same unit box at its own offset, so a frame left in the extent
	// would show through its offset.
	SBoxGeometry geometry(base::SVector3D(0, 0, 0), base::SVector3D(1, 1, 1));
	TTree root = Root();
	CFrame* hull = Child(root.get(), "hull", base::SVector3D(10, 0, 0));
	CFrame* gunfire = Child(root.get(), "GunFire_left", base::SVector3D(-50, 0, 0));
	CFrame* flash = Child(gunfire, "flash");
	CFrame* linked = Child(root.get(), "linked", base::SVector3D(0, 90, 0));
	CFrame* wreck = Child(root.get(), "wreck", base::SVector3D(0, 0, 70));
	CAABBox unitBox;
	unitBox.AddPoint(base::SVector3D(0, 0, 0));
	unitBox.AddPoint(base::SVector3D(1, 1, 1));
	for (CFrame* f : {hull, flash, linked, wreck}) {
		SMeshDesc d = geometry.Mesh();
		f->AddMesh(&d);
		f->SetAABBox(&unitBox);
	}
	linked->SetFrameLink(hull);
	wreck->SetDamageLevel(2);
	// Matrices are built for the base, with no instance, before the extent is read.
	root->SelectInstance(-1);
	root->TransformFrame(nullptr);

	CAABBox extent;
	// At level 0 only hull counts. The GunFire subtree, the linked frame and the damage level 2
	// wreck are left out.
	root->GetExtent(nullptr, extent, 0);
	EXPECT_EQ(extent.m_vMin, base::SVector3D(10, 0, 0));
	EXPECT_EQ(extent.m_vMax, base::SVector3D(11, 1, 1));
	CAABBox all;
	// Level -1 takes in every damage level, so the wreck at z = 70 raises the top to 71. The
	// GunFire subtree and the linked frame stay out.
	root->GetExtent(nullptr, all, -1);
	EXPECT_EQ(all.m_vMax, base::SVector3D(11, 1, 71));

	// Volumes of an instance.
	const int id = root->CreateInstance();
	root->SelectInstance(id);
	root->TransformFrame(nullptr);
	CAABBox moved;
	root->GetTransformedAABBox("hull", &moved, id);
	EXPECT_EQ(moved.m_vMin, base::SVector3D(10, 0, 0));
	// The sphere centre (0, 1, 0) moves with hull's translation to (10, 1, 0), and the radius
	// stays 2.
	hull->SetGeneratedSphere(new Mgc::Sphere{Mgc::Vector3(0, 1, 0), 2.0f});
	Mgc::Sphere sphere{};
	hull->CalcTransformedSphere(sphere, id);
	EXPECT_EQ(sphere.Center.x, 10.0f);
	EXPECT_EQ(sphere.Center.y, 1.0f);
	EXPECT_EQ(sphere.Radius, 2.0f);
	// hull has no oriented box here, so the call asserts.
	CAssertWatch watch;
	COrientedBoundingBox3D obb{};
	hull->CalcTransformedOBBox(obb, id);
	EXPECT_TRUE(watch.Contains("CFrame::CalcTransformedOBBox(...) no obbox for this frame"));
}

// The vector calls of the frame helper, as lines of text.
class CVectorJournal : public IVectorSystem
{
public:
	// Each call is recorded as one line of text. The drawing calls return 0.
	int DrawLine(const base::tagPOINT2DI&, const base::tagPOINT2DI&, uint32_t, int) override { return Add("line2d"); }
	int DrawLine(const base::SVector3D&, const base::SVector3D&, uint32_t, int) override { return Add("line"); }
	void MarkPoint(const base::SVector3D& p, float, const base::_SMatrix*, uint32_t colour, int) override
	{
		Add("mark " + Hex(colour) + " at " + At(p));
	}
	void RenderOBB(const Mgc::Box3&, uint32_t, int) override { Add("box"); }
	void RenderSphere(const Mgc::Sphere&, int, uint32_t, int) override { Add("sphere"); }
	void Add3DText(const base::SVector3D& p, const char* text, uint32_t colour) override
	{
		Add(std::string("text ") + text + " " + Hex(colour) + " at " + At(p));
	}
	std::vector<std::string> calls;

private:
	int Add(const std::string& call)
	{
		calls.push_back(call);
		return 0;
	}
	static std::string Hex(uint32_t v)
	{
		char text[16];
		// Colours are written as eight hex digits, so they compare as fixed strings.
		std::snprintf(text, sizeof text, "%08x", v);
		return text;
	}
	static std::string At(const base::SVector3D& p)
	{
		char text[64];
		std::snprintf(text, sizeof text, "%g %g %g", double(p.x), double(p.y), double(p.z));
		return text;
	}
};

TEST_F(FrameBounds, DebugDisplayDrawsTheChosenVolumesThroughTheVectorSystem)
{
	scenetest::SLinesOnAtTimeZero linesOn;
	C2DVectorSystem vectors;
	// RenderDebug draws into the system registered under this id. It is unregistered at the end
	// while the local object still exists.
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, &vectors);
	TTree root = Root();
	CFrame* hull = Child(root.get(), "hull", base::SVector3D(4, 0, 0));
	CFrame* hidden = Child(root.get(), "_hidden");
	Child(hidden, "hullUnder");
	auto* box = new COrientedBoundingBox3D();
	*box = {};
	// The box has a zero centre and zero extents along the unit axes. A copy of it becomes the
	// collision box, so hull holds two separate boxes.
	box->Axis[0] = Mgc::Vector3(1, 0, 0);
	box->Axis[1] = Mgc::Vector3(0, 1, 0);
	box->Axis[2] = Mgc::Vector3(0, 0, 1);
	hull->SetOBBox(box);
	hull->SetCollisionOBBox(new COrientedBoundingBox3D(*box));
	hull->SetGeneratedSphere(new Mgc::Sphere{Mgc::Vector3(0, 0, 0), 1.0f});
	const int id = root->CreateInstance();
	root->SelectInstance(id);
	root->TransformFrame(nullptr);

	// The live lines of one colour: each volume draws in a colour of its own.
	auto count = [&](uint32_t colour) {
		int n = 0;
		for (const SLineRecord& r : vectors.LiveLines())
			n += r.colour == colour;
		return n;
	};
	// Each volume draws in its own colour, and each box draws 12 lines, one per edge.
	constexpr uint32_t kBox = 0xFF00007Fu, kCollisionBox = 0xFFFF0000u, kSphere = 0xFF007F00u;
	root->RenderDebug(id, 8 | 0x40 | 4);
	EXPECT_EQ(count(kBox), 12);
	EXPECT_EQ(count(kCollisionBox), 12);
	EXPECT_GT(count(kSphere), 0);
	vectors.DeleteAllLines();
	root->GetInstanceData(id)->SetDamageLevel(1);  // the collision box is of level 0
	root->RenderDebug(id, 0x40);
	EXPECT_EQ(count(kCollisionBox), 0);
	EXPECT_EQ(count(kBox), 0);

	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, nullptr);

	// The helper draws the frames whose names begin with the prefix, and
	// skips "_" subtrees: each its box, or its position without one, and its
	// name in yellow at its position.
	CVectorJournal journal;
	CFrameHelper helper;
	helper.SetBaseFrame(root.get());
	helper.SetVectorSystem(&journal);
	helper.SetInstanceID(id);
	// hullUnder lies under "_hidden" and is never drawn. "_hidden" itself draws nothing even when
	// named as the prefix. root has no box, so it gets a mark at its position.
	const struct
	{
		const char* prefix;  // null: every frame
		std::vector<std::string> calls;
	} rows[] = {
	    {"hull", {"box", "text hull ffffff00 at 4 0 0"}},
	    {"_hidden", {}},
	    {nullptr, {"box", "text hull ffffff00 at 4 0 0", "mark ffffff00 at 0 0 0", "text root ffffff00 at 0 0 0"}},
	};
	for (const auto& r : rows) {
		journal.calls.clear();
		if (r.prefix)
			helper.RenderFrames(r.prefix);
		else
			helper.Render();
		EXPECT_EQ(journal.calls, r.calls) << (r.prefix ? r.prefix : "all");
	}
}

TEST_F(FrameBounds, TextureUnitIsModelLengthPerTextureLength)
{
	SBoxGeometry geometry(base::SVector3D(0, 0, 0), base::SVector3D(4, 4, 4));
	TTree root = Root();
	CFrame* group = Child(root.get(), "group");
	CFrame* part = Child(group, "part");
	SMeshDesc d = geometry.Mesh(VF_POSITION | VF_NORMAL | VF_TEX0 | VF_TEX1);
	part->AddMesh(&d);
	// Vertices 0 and 1: 4 apart in x, 1 apart in u.
	EXPECT_FLOAT_EQ(root->FrameTextureUnit("group"), 4.0f);
	EXPECT_EQ(root->FrameTextureUnit("part"), 0.0f);     // no child
	EXPECT_EQ(root->FrameTextureUnit("nothing"), 0.0f);
}

// --- Texture holder and shadow volume mesh ---

class CCountedTexture final : public IBrellTexture
{
public:
	// Stubs only, so the reference counting of the base type is what the test sees.
	int GetResourcePriority() override { return 0; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	IBrellSurface* GetSurfaceLevel(int) override { return nullptr; }
	int GetAlphaBits() override { return 0; }
	const char* GetName() override { return "counted"; }
	int SetLOD(int) override { return 0; }
	int SetMaxLOD(int) override { return 0; }
	void GenerateMipSubLevels() override {}
};

TEST(TextureHolder, HoldsOneReferenceAcrossReassignment)
{
	// The count starts at 1 for the test, AddRef makes it 2, and the holder adds a third.
	auto* texture = new CCountedTexture();  // one reference: the test's
	texture->AddRef();                      // and one to look at after the holders
	{
		CBrellTextureRef holder;
		EXPECT_EQ(holder.Get(), nullptr);
		holder = texture;
		EXPECT_EQ(texture->GetRefCnt(), 3);
		holder = texture;  // the held texture again: still alive, same count
		EXPECT_EQ(texture->GetRefCnt(), 3);
		// Assigning null releases the holder's reference.
		holder = static_cast<IBrellTexture*>(nullptr);
		EXPECT_EQ(texture->GetRefCnt(), 2);
		EXPECT_EQ(holder.Get(), nullptr);
		// Leaving the scope releases this reference again. The empty holder releases nothing, so
		// the count is back at 2.
		holder = texture;
		CBrellTextureRef empty;  // destroying it releases nothing
	}
	EXPECT_EQ(texture->GetRefCnt(), 2);
	// These two releases give up the two references the test holds.
	texture->Release();
	texture->Release();
}

TEST(ShadowVolumeMesh, OwnsItsArraysAndIsHeldByItsFrameAndInstances)
{
	// Four vertices and two faces. The face array starts at zero.
	auto* mesh = new shadow::CShadowVolumeMesh(4, 2);
	EXPECT_EQ(mesh->m_iVertexCount, 4);
	EXPECT_EQ(mesh->m_pFaces[1][2], 0);
	{
		TTree root = Root();
		root->AddShadowMesh(mesh);
		// Adding the mesh to the frame takes one reference, and the new instance's shadow volume
		// takes another.
		EXPECT_EQ(mesh->GetRefCnt(), 2);
		root->CreateInstance();
		EXPECT_EQ(mesh->GetRefCnt(), 3);  // the instance's volume
	}
	// Destroying the tree drops both, leaving only the test's own reference.
	EXPECT_EQ(mesh->GetRefCnt(), 1);
	mesh->Release();
	// A negative vertex count gives no vertex array and a face count of 0.
	shadow::CShadowVolumeMesh none(-1, 3);
	EXPECT_EQ(none.m_pVertices, nullptr);
	EXPECT_EQ(none.m_iFaceCount, 0);
}

}  // namespace
