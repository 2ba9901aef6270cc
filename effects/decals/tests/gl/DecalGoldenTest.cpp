// Decals drawn on the OpenGL device (the effects' drawing settings) by the
// decal manager's own billboard renderer with the content's decal effect
// "idec": a box decal of the particle atlas laid over a crease (two slopes
// meeting at a ridge), and a projected decal of the damage mark on a floor
// beside a wall that the projector sees edge-on (so the wall takes none).
#include "base/Brell3DMath.h"
#include "effects/decals/tests/DecalFixture.h"
#include "effects/testing/GoldenScene.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using decaltest::Contact;
using decaltest::CTriangleObject;
using decaltest::Triangle;

class DecalGolden : public decaltest::CDecalTest
{
protected:
	DecalGolden()
	{
		m_bRecordingDevice = false;
		m_bRecordingBillboards = false;
	}
	void SetUp() override
	{
		d = golden.Open();
		ASSERT_NE(d, nullptr);
		CDecalTest::SetUp();
		CDecalMgr::SetRendererFactory(nullptr);  // the manager's own renderer draws
		ASSERT_TRUE(golden.AddTextures({"particles", "damage"}));
		golden.Begin(base::SVector3D(0, 4.0f, -3.0f), base::SVector3D(0, 0.3f, 0));
		d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF606060, 1.0f, 0);
	}
	void TearDown() override
	{
		golden.EndScene();
		CDecalTest::TearDown();
		golden.Close();
	}
	// A decal of the texture on the ground object at the point; its id.
	unsigned long Lay(const char* texture, const base::SVector3D& at, float width, float height,
	                  const base::_SMatrix* a = nullptr, const base::_SMatrix* b = nullptr,
	                  const base::SVector3D& normal = {0, 1, 0})
	{
		IBrellTexture* t = IBrellTextureManager::m_pSingleton->GetTexture(texture);
		col::IContact contact = Contact(ground, at, normal);
		CDecalMgr::SDecalDesc desc = {};
		desc.contact = &contact;
		desc.texture = t;
		desc.width = width;
		desc.height = height;
		desc.depth = 2.0f;
		desc.priority = 1;
		desc.projectorA = a;
		desc.projectorB = b;
		const unsigned long id = Decals().addDecal(&desc);
		if (t)
			t->Release();
		return id;
	}

	effectstest::CGoldenSession golden;
	CBrell3DDirectX8* d = nullptr;
};

}  // namespace

TEST_F(DecalGolden, ABoxDecalOverACrease)
{
	// Two slopes rising to a ridge along x at z = 0.
	ground->triangles = {Triangle{base::SVector3D(-5, 0, -5), base::SVector3D(-5, 0.8f, 0), base::SVector3D(5, 0.8f, 0)},
	                     Triangle{base::SVector3D(-5, 0, -5), base::SVector3D(5, 0.8f, 0), base::SVector3D(5, 0, -5)},
	                     Triangle{base::SVector3D(-5, 0.8f, 0), base::SVector3D(-5, 0, 5), base::SVector3D(5, 0, 5)},
	                     Triangle{base::SVector3D(-5, 0.8f, 0), base::SVector3D(5, 0, 5), base::SVector3D(5, 0.8f, 0)}};
	ASSERT_NE(Lay("particles", base::SVector3D(0, 0.8f, 0), 3.0f, 3.0f), 0u);
	EXPECT_EQ(Decals().GetTriangleCount(), 4u);
	Decals().update(16);
	EXPECT_EQ(Decals().GetVisibleDecals(), 1u);
	EXPECT_TRUE(devicetest::MatchesGolden("box_over_crease"));
}

TEST_F(DecalGolden, AProjectedDecalLeavesTheWallItSeesEdgeOn)
{
	// A floor and a wall at x = 1 facing -x.
	ground->triangles = {Triangle{base::SVector3D(-5, 0, -5), base::SVector3D(-5, 0, 5), base::SVector3D(5, 0, 5)},
	                     Triangle{base::SVector3D(-5, 0, -5), base::SVector3D(5, 0, 5), base::SVector3D(5, 0, -5)},
	                     Triangle{base::SVector3D(1, 0, -5), base::SVector3D(1, 3, 5), base::SVector3D(1, 3, -5)},
	                     Triangle{base::SVector3D(1, 0, -5), base::SVector3D(1, 0, 5), base::SVector3D(1, 3, 5)}};
	// The projector looks straight down from y = 5 onto a 4 x 4 square: B
	// takes a world point (x, y, z) to (x / 2, z / 2, (5 - y) / 10), its view
	// and an orthographic projection of that square and 10 units of depth in
	// one; A is the identity.
	base::_SMatrix a, b = {};
	base::CBrell3DMath::SetIdentityMatrix(a);
	b.m[0][0] = 0.5f;
	b.m[2][1] = 0.5f;
	b.m[1][2] = -0.1f;
	b.m[3][2] = 0.5f;
	b.m[3][3] = 1.0f;
	// A contact normal leaning towards the wall, which so passes the facing
	// test; the projector, seeing it edge-on, cuts it.
	ASSERT_NE(Lay("damage", base::SVector3D(0, 0, 0), 4.0f, 4.0f, &a, &b, base::SVector3D(-0.6f, 0.8f, 0)), 0u);
	for (const SDecalTriangle& triangle : Decals().GetDecals().front()->geometry->GetTriangles())
		EXPECT_GT(triangle.normal.y, 0.99f);
	Decals().update(16);
	EXPECT_EQ(Decals().GetVisibleDecals(), 1u);
	EXPECT_TRUE(devicetest::MatchesGolden("projected_beside_wall"));
}
