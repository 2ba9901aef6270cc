// Decal geometry: the tangent frame, the box and projector clipping, lifting,
// texture coordinates, owners and their frames, exclusions, and the drawing.
#include "base/tests/AssertWatch.h"
#include "effects/decals/tests/DecalFixture.h"
#include "render/scene/Frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using decaltest::CDecalTest;
using decaltest::Contact;
using decaltest::CTriangleObject;
using decaltest::Triangle;

class Geometry : public CDecalTest
{
protected:
	void SetUp() override
	{
		CDecalTest::SetUp();
		mesh.AllocBuffer(10000, 20000);
		Decals();  // its recording renderer draws here
	}
	void TearDown() override
	{
		mesh.ReleaseBuffer();
		CDecalTest::TearDown();
	}
	SDecalBuildDesc Desc(col::IContact* contact, float width = 2.0f, float height = 1.0f, float depth = 0.5f)
	{
		return SDecalBuildDesc{contact, &mesh, 7, nullptr, nullptr, width, height, depth, 0.0f, 0.0f, 1.0f, 1.0f,
		                       nullptr, nullptr};
	}

	col::CCollisionMesh mesh;
	CDecalGeometry geometry;
};

TEST_F(Geometry, FlatGroundGivesOneLiftedQuadWithTheTangentDownZ)
{
	col::IContact contact = Contact(ground, base::SVector3D(0, 0, 0));
	const SOwnerID owner = geometry.Build(Desc(&contact), nullptr, 0);
	EXPECT_EQ(owner, SOwnerID{});
	EXPECT_EQ(geometry.GetTangent(), base::SVector3D(0.0f, 0.0f, -1.0f));
	// One ground triangle larger than the decal: one quad, 4 vertices, 2 fans.
	EXPECT_EQ(geometry.GetVertices().size(), 4u);
	ASSERT_EQ(geometry.GetTriangleCount(), 2);
	base::SVector3D lo, hi;
	geometry.GetBoundingBox(lo, hi);
	EXPECT_NEAR(lo.x, -0.5f, 1e-3f);  // the height (1) runs along B = N x T = (-1, 0, 0)
	EXPECT_NEAR(hi.x, 0.5f, 1e-3f);
	EXPECT_NEAR(lo.z, -1.0f, 1e-3f);  // the width (2) along T
	EXPECT_NEAR(hi.z, 1.0f, 1e-3f);
	EXPECT_FLOAT_EQ(lo.y, 0.002f);
	EXPECT_FLOAT_EQ(hi.y, 0.002f);
	for (const SDecalVertex& v : geometry.GetVertices()) {
		// u is right (1) on the -T side (z = +1) and left (0) on +T.
		EXPECT_NEAR(v.u, 0.5f + v.position.z * 0.5f, 1e-5f);
		EXPECT_NEAR(v.v, 0.5f - v.position.x, 1e-5f);
	}
	EXPECT_EQ(mesh.GetVertexCount(), 0);  // the scratch mesh is reset
	EXPECT_FLOAT_EQ(ground->lastRadius, 1.5f);

	// Two ground triangles meeting below it: each clipped to its part of the box.
	ground->triangles = {Triangle{base::SVector3D(-100, 0, -100), base::SVector3D(-100, 0, 100), base::SVector3D(100, 0, 100)},
	                     Triangle{base::SVector3D(-100, 0, -100), base::SVector3D(100, 0, 100), base::SVector3D(100, 0, -100)}};
	geometry.Build(Desc(&contact), nullptr, 0);
	EXPECT_EQ(geometry.GetVertices().size(), 8u);
	EXPECT_EQ(geometry.GetTriangleCount(), 4);

	// Drawn with opaque white turned into alpha 254, the material and depth.
	Renderer().ClearCalls();
	geometry.Render(&Renderer());
	ASSERT_EQ(Renderer().Faces().size(), 4u);
	EXPECT_EQ(Renderer().Faces()[0].v[0].colour, 0xFEFFFFFFu);
	EXPECT_EQ(Renderer().Faces()[0].material, 7u);
	EXPECT_FLOAT_EQ(Renderer().Faces()[0].v[0].ny, 1.0f);
}

TEST_F(Geometry, TrianglesFacingAwayMoreThanAboutSeventyFiveDegreesAreLeftOut)
{
	struct SRow
	{
		float degrees;
		int triangles;
	};
	for (const SRow row : {SRow{0.0f, 1}, SRow{75.0f, 1}, SRow{76.0f, 0}, SRow{80.0f, 0}}) {
		const float a = row.degrees * 3.14159265f / 180.0f;
		// A large triangle through the origin whose normal is tilted by a
		// about the x axis (towards +z).
		const base::SVector3D toward(0.0f, std::cos(a), std::sin(a));
		const base::SVector3D along(0.0f, -std::sin(a), std::cos(a));
		const base::SVector3D side(1.0f, 0.0f, 0.0f);
		ground->triangles = {Triangle{side * -50.0f + along * -50.0f, along * 50.0f, side * 50.0f + along * -50.0f}};
		if (DotProduct((ground->triangles[0][1] - ground->triangles[0][0]).Cross(ground->triangles[0][2] - ground->triangles[0][0]), toward) < 0)
			std::swap(ground->triangles[0][1], ground->triangles[0][2]);
		col::IContact contact = Contact(ground, base::SVector3D(0, 0, 0));
		geometry.Build(Desc(&contact, 2.0f, 2.0f, 5.0f), nullptr, 0);
		EXPECT_EQ(geometry.GetTriangleCount() > 0 ? 1 : 0, row.triangles) << row.degrees;
	}
}

TEST_F(Geometry, ClippingAgainstOnePlane)
{
	const SDecalPlane plane{{1.0f, 0.0f, 0.0f}, 0.0f};  // inside: x >= 0
	base::SVector3D out[8];
	// A vertex on the plane is inside and kept as it is.
	const base::SVector3D touching[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
	ASSERT_EQ(ClipPolygonAgainstPlane(plane, 3, touching, out), 3);
	EXPECT_EQ(out[0], touching[0]);
	// Every vertex outside: nothing.
	const base::SVector3D outside[3] = {{-1, 0, 0}, {-2, 0, 0}, {-1, 1, 0}};
	EXPECT_EQ(ClipPolygonAgainstPlane(plane, 3, outside, out), 0);
	// One vertex outside: it is replaced by the two crossings.
	const base::SVector3D cut[3] = {{-1, 0, 0}, {1, 0, 0}, {1, 2, 0}};
	// (the first vertex pairs with the last, so the crossing into it comes first).
	ASSERT_EQ(ClipPolygonAgainstPlane(plane, 3, cut, out), 4);
	EXPECT_EQ(out[0], base::SVector3D(0.0f, 1.0f, 0.0f));
	EXPECT_EQ(out[1], base::SVector3D(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(out[2], cut[1]);
	EXPECT_EQ(out[3], cut[2]);
}

TEST_F(Geometry, ProjectedDecalsDropFacesTurnedFromTheProjector)
{
	// A: identity; B: an orthographic projection looking down +z over
	// x, y in [-2, 2] and z in [0, 10]. D is then (0, 0, -1).
	base::_SMatrix a, b;
	base::CBrell3DMath::SetIdentityMatrix(a);
	base::CBrell3DMath::SetIdentityMatrix(b);
	b.m[0][0] = 0.5f;
	b.m[1][1] = 0.5f;
	b.m[2][2] = 0.1f;
	// A face towards the projector (normal -z) and one seen edge-on (normal -y).
	ground->triangles = {Triangle{base::SVector3D(-1, -1, 5), base::SVector3D(-1, 1, 5), base::SVector3D(1, 1, 5)},
	                     Triangle{base::SVector3D(-1, 0, 2), base::SVector3D(1, 0, 2), base::SVector3D(-1, 0, 8)}};
	col::IContact contact = Contact(ground, base::SVector3D(0, 0, 5), base::SVector3D(0.0f, -0.6f, -0.8f));
	SDecalBuildDesc desc = Desc(&contact, 4.0f, 4.0f, 5.0f);
	desc.projectorA = &a;
	desc.projectorB = &b;
	geometry.Build(desc, nullptr, 0);
	ASSERT_EQ(geometry.GetTriangleCount(), 1);
	EXPECT_EQ(geometry.GetVertices().size(), 6u);  // the dropped face's vertices stay
	EXPECT_FLOAT_EQ(geometry.GetTriangles()[0].normal.z, -1.0f);
	for (int k = 0; k < 3; ++k) {
		const SDecalVertex& v = geometry.GetVertices()[geometry.GetTriangles()[0].index[k]];
		EXPECT_NEAR(v.u, (v.position.x * 0.5f + 1.0f) * 0.5f, 1e-5f);
		EXPECT_NEAR(v.v, (-v.position.y * 0.5f + 1.0f) * 0.5f, 1e-5f);
	}
}

TEST_F(Geometry, AnAttachedDecalFollowsItsFrame)
{
	auto* owner = new decaltest::CFrameOwner();
	base::CBrell3DMath::SetTranslateMatrix(owner->frame, base::SVector3D(5.0f, 0.0f, 0.0f));
	const gdb::PropertyId sgp = decaltest::FramedSceneObject(db, owner);
	ASSERT_TRUE(db->PropertyExists(sgp));
	auto* hull = new CTriangleObject(sgp, col::MakeTag("xfil"));
	hull->triangles = ground->triangles;
	col::IContact contact = Contact(hull, base::SVector3D(0, 0, 0));
	contact.m_iPart = 2;
	EXPECT_EQ(geometry.Build(Desc(&contact), nullptr, 0), (SOwnerID{static_cast<int32_t>(sgp), 0}));
	// Stored in the frame: 5 to the left of where it was hit.
	base::SVector3D lo, hi;
	geometry.GetBoundingBox(lo, hi);
	EXPECT_NEAR(lo.x, -5.5f, 1e-3f);

	// The frame moves on: the decal is drawn where the frame is now.
	base::CBrell3DMath::SetTranslateMatrix(owner->frame, base::SVector3D(20.0f, 0.0f, 0.0f));
	geometry.Render(&Renderer());
	ASSERT_FALSE(Renderer().Faces().empty());
	float minX = 1e9f;
	for (const auto& face : Renderer().Faces())
		for (int k = 0; k < 3; ++k)
			minX = std::min(minX, face.v[k].x);
	EXPECT_NEAR(minX, 14.5f, 1e-3f);
	owner->Release();  // the mesh property keeps it to the end
	hull->Release();
}

// A projector looking straight down from y = 5 onto the 4 x 4 square around
// the origin: B its view, A an orthographic projection of that square with
// 10 units of depth.
void DownProjector(base::_SMatrix& a, base::_SMatrix& b)
{
	ASSERT_EQ(base::CBrell3DMath::SetViewMatrix(b, base::SVector3D(0, 5, 0), base::SVector3D(0, 0, 0),
	                                            base::SVector3D(0, 0, 1)),
	          1);
	a = {};
	a.m[0][0] = 0.5f;
	a.m[1][1] = 0.5f;
	a.m[2][2] = 0.1f;
	a.m[3][3] = 1.0f;
}

TEST_F(Geometry, TheProjectorIsItsViewThenItsProjection)
{
	base::_SMatrix a, b;
	DownProjector(a, b);
	col::IContact contact = Contact(ground, base::SVector3D(0, 0, 0));
	SDecalBuildDesc desc = Desc(&contact, 4.0f, 4.0f, 5.0f);
	desc.projectorA = &a;
	desc.projectorB = &b;
	geometry.Build(desc, nullptr, 0);
	ASSERT_GT(geometry.GetTriangleCount(), 0);
	// Clipped to the square the projector sees, mapped onto the whole
	// texture rectangle.
	base::SVector3D lo, hi;
	geometry.GetBoundingBox(lo, hi);
	EXPECT_NEAR(lo.x, -2.0f, 1e-3f);
	EXPECT_NEAR(hi.x, 2.0f, 1e-3f);
	EXPECT_NEAR(lo.z, -2.0f, 1e-3f);
	EXPECT_NEAR(hi.z, 2.0f, 1e-3f);
	float uMin = 1e9f, uMax = -1e9f, vMin = 1e9f, vMax = -1e9f;
	for (const SDecalVertex& v : geometry.GetVertices()) {
		uMin = std::min(uMin, v.u), uMax = std::max(uMax, v.u);
		vMin = std::min(vMin, v.v), vMax = std::max(vMax, v.v);
	}
	EXPECT_NEAR(uMin, 0.0f, 1e-3f);
	EXPECT_NEAR(uMax, 1.0f, 1e-3f);
	EXPECT_NEAR(vMin, 0.0f, 1e-3f);
	EXPECT_NEAR(vMax, 1.0f, 1e-3f);
}

TEST_F(Geometry, AProjectedDecalOnAFrameLiesAsOnTheSameSurfaceUnframed)
{
	// The owner's frame from a frame tree: a root moved by (5, 0, 0) and a
	// child turned a quarter about z. The tree's product is the child's
	// pivot, then the root's: MatrixMultiply(out, root, child).
	SFrameDesc rootDesc = {}, childDesc = {};
	base::CBrell3DMath::SetTranslateMatrix(rootDesc.pivot, base::SVector3D(5.0f, 0.0f, 0.0f));
	base::CBrell3DMath::SetRotateZMatrix(childDesc.pivot, 1.5707964f);
	auto* root = new CFrame(&rootDesc, nullptr, nullptr);
	CFrame* child = root->AddChildFrame(&childDesc);
	ASSERT_NE(child, nullptr);
	root->TransformFrame(nullptr);
	const base::_SMatrix& combined = *child->GetCombinedMatrix(-1);
	base::_SMatrix expected;
	base::CBrell3DMath::MatrixMultiply(expected, rootDesc.pivot, childDesc.pivot);
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			EXPECT_FLOAT_EQ(combined.m[i][j], expected.m[i][j]) << i << j;
	base::SVector3D p(1.0f, 0.0f, 0.0f);
	base::CBrell3DMath::VectorMatrixMultiply(p, combined);  // turned to (0, 1, 0), then moved
	EXPECT_NEAR(p.x, 5.0f, 1e-5f);
	EXPECT_NEAR(p.y, 1.0f, 1e-5f);

	auto* owner = new decaltest::CFrameOwner();
	owner->frame = combined;
	const gdb::PropertyId sgp = decaltest::FramedSceneObject(db, owner);
	auto* hull = new CTriangleObject(sgp, col::MakeTag("xfil"));
	hull->triangles = ground->triangles;

	base::_SMatrix a, b;
	DownProjector(a, b);
	// What one decal drew: "x y z u v" per vertex.
	auto lay = [&](col::ICollisionObject* object, int part) {
		col::IContact contact = Contact(object, base::SVector3D(0, 0, 0));
		contact.m_iPart = part;
		SDecalBuildDesc desc = Desc(&contact, 4.0f, 4.0f, 5.0f);
		desc.projectorA = &a;
		desc.projectorB = &b;
		CDecalGeometry decal;
		decal.Build(desc, nullptr, 0);
		Renderer().DirectFlushBeginFrame();
		decal.Render(&Renderer());
		std::vector<std::array<float, 5>> out;
		for (const auto& face : Renderer().Faces())
			for (int k = 0; k < 3; ++k)
				out.push_back({face.v[k].x, face.v[k].y, face.v[k].z, face.v[k].u, face.v[k].v});
		return out;
	};
	const auto unframed = lay(ground, 0);
	const auto framed = lay(hull, 2);
	ASSERT_FALSE(unframed.empty());
	ASSERT_EQ(framed.size(), unframed.size());  // the facing test turns the stored normal back first
	for (size_t i = 0; i < framed.size(); ++i)
		for (int k = 0; k < 5; ++k)
			EXPECT_NEAR(framed[i][k], unframed[i][k], 1e-3f) << "vertex " << i << " field " << k;

	owner->Release();  // the mesh property keeps it to the end
	hull->Release();
	root->Release();
}

TEST_F(Geometry, BuildingsExclusionsAndEmptyBoxesGiveNoDecal)
{
	CAssertWatch asserts;
	// A building part: only the intact piece (-1) takes a decal, with its part.
	auto* building = new CTriangleObject(0, col::MakeTag("buil"));
	building->triangles = ground->triangles;
	auto* contact = new CBuildingContact();
	contact->m_pCollisionObject = building;
	contact->m_vNormal = base::SVector3D(0.0f, 1.0f, 0.0f);
	contact->m_uBuildingPart = 3;
	contact->m_iPieceIndex = 1;
	EXPECT_EQ(geometry.Build(Desc(contact), nullptr, 0), SOwnerID{});
	EXPECT_EQ(geometry.GetTriangleCount(), 0);
	contact->m_iPieceIndex = -1;
	EXPECT_EQ(geometry.Build(Desc(contact), nullptr, 0), (SOwnerID{0, 3}));
	EXPECT_GT(geometry.GetTriangleCount(), 0);
	delete contact;
	building->Release();

	// An excluded object id.
	col::IContact onGround = Contact(ground, base::SVector3D(0, 0, 0));
	const long excluded[2] = {42, 0};
	EXPECT_EQ(geometry.Build(Desc(&onGround), excluded, 2), SOwnerID{});
	EXPECT_EQ(ground->calls, 0);
	EXPECT_GT((geometry.Build(Desc(&onGround), excluded, 1), geometry.GetTriangleCount()), 0);

	// A box that holds no triangle; an unknown primitive is reported and skipped.
	col::IContact far = Contact(ground, base::SVector3D(0, 50, 0));
	EXPECT_EQ(geometry.Build(Desc(&far), nullptr, 0), SOwnerID{});
	base::SVector3D lo, hi;
	geometry.GetBoundingBox(lo, hi);
	EXPECT_GT(lo.x, hi.x);
	ground->triangles.push_back(ground->triangles[0]);
	ground->types = {5, col::kPrimitiveTriangle};
	geometry.Build(Desc(&onGround), nullptr, 0);
	EXPECT_TRUE(asserts.Saw("unknown primitivetype"));
	EXPECT_EQ(geometry.GetTriangleCount(), 2);

	// A tiny decal still asks for the triangles within 0.05.
	geometry.Build(Desc(&onGround, 0.01f, 0.01f), nullptr, 0);
	EXPECT_FLOAT_EQ(ground->lastRadius, 0.05f);
}

}  // namespace
