// The collision interface of skinned models: line tests against the bone
// boxes of the current pose and the bounding sphere, the coarse volumes and
// the splash-damage points.
#include "base/InstanceMill.h"
#include "base/OrientedBox.h"
#include "effects/vector/VectorSystem.h"
#include "render/scene/ObjectGrannyFile.h"
#include "render/scene/tests/GrannyTestUtil.h"
#include "terrain/col/Contact.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>

using grannytest::Figure;
using grannytest::kBody;

namespace {

// Builds a world coordinate from three doubles; the tests use it for line ends and for the
// splash-damage origin.
base::CWorldCoordinate WorldAt(double x, double y, double z)
{
	base::CWorldCoordinate w;
	w.FromDoubles(x, y, z);
	return w;
}

// Each test gets the body-only figure, its collision interface and one placed copy, and passes
// that copy's record to every collision call.
class GrannyCollision : public grannytest::GrannyScene
{
protected:
	void SetUp() override
	{
		grannytest::GrannyScene::SetUp();
		loaded = std::make_unique<grannytest::SLoaded>("Figure.gr2", Figure({kBody}));
		object = loaded->Object();
		ASSERT_TRUE(object);
		void* out = nullptr;
		object->QueryInterface(OBJECTINTERFACE_COLLISION, &out);
		// The result is checked right after the cast, so a model without the interface stops the
		// test before any call through a null pointer.
		collision = static_cast<IObjectInterfaceCollision*>(out);
		ASSERT_TRUE(collision);
		// The record is zeroed, so setting w alone gives the identity rotation and the bone boxes
		// keep the model's own axes.
		record.Rotation.w = 1.0f;
		object->CreateInstance(&record);
	}
	void TearDown() override
	{
		// The loaded model is released before the base fixture tears down what its setup built.
		loaded.reset();
		grannytest::GrannyScene::TearDown();
	}

	std::unique_ptr<grannytest::SLoaded> loaded;
	CObjectGrannyFile* object = nullptr;
	IObjectInterfaceCollision* collision = nullptr;
	gdb::T_SGP3DOBJECT record = {};
};

}  // namespace

// Hits and distances are measured from each line's start. Down from y 3, the spine's top at 2 is 1
// away. Up from y -1, the root's bottom at 0 is 1 away. Across from x -2, the hit lies 1.8 away,
// at x -0.2.
TEST_F(GrannyCollision, ALineThroughBoneBoxesReportsTheNearestBone)
{
	// The root's box spans y 0..1, the spine's 1..2 (the finger has none).
	struct
	{
		const char* name;
		base::CWorldCoordinate from, to;
		int result, hits, bone;
		const char* boneName;
		float squaredDistance;
	} rows[] = {
	    {"down through both", WorldAt(0, 3, 0), WorldAt(0, -1, 0), 1, 2, 1, "Bip01 Spine", 1.0f},
	    {"up through both", WorldAt(0, -1, 0), WorldAt(0, 3, 0), 1, 2, 0, "Bip01", 1.0f},
	    {"across the root", WorldAt(-2, 0.5, 0), WorldAt(2, 0.5, 0), 1, 1, 0, "Bip01", 1.8f * 1.8f},
	    {"beside both", WorldAt(5, -1, 0), WorldAt(5, 3, 0), 0, 0, -1, "", FLT_MAX},
	};
	for (const auto& r : rows)
	{
		col::IContact contact;
		// When no box is hit, the contact should keep part -1, an empty bone name and FLT_MAX as
		// its distance.
		EXPECT_EQ(collision->LineBoundingBoxTest(col::EGridLineMode{}, &record, r.from, r.to, &contact, nullptr),
		          r.result)
		    << r.name;
		EXPECT_EQ(contact.m_iHitCount, r.hits) << r.name;
		EXPECT_EQ(contact.m_iPart, r.bone) << r.name;
		EXPECT_STREQ(contact.m_szBoneName, r.boneName) << r.name;
		EXPECT_NEAR(contact.m_fSquaredDistance, r.squaredDistance, 1e-3f) << r.name;
		EXPECT_EQ(contact.m_iHitKind, r.result ? kGrannyHitKindBone : 0) << r.name;
	}
	col::IContact contact;
	// The polygon test gives -1 for the same line that crosses both bone boxes.
	EXPECT_EQ(collision->LinePolygonTest(col::EGridLineMode{}, &record, WorldAt(0, 3, 0), WorldAt(0, -1, 0), &contact, nullptr),
	          -1);
}

TEST_F(GrannyCollision, TheSphereIsSmallAndMarksItsHitsAsSkinned)
{
	// The bones stand at y 0, 1 and 2: the sphere's centre is at 1.
	Mgc::Sphere sphere;
	ASSERT_TRUE(collision->GetBoundingSphere(&record, sphere, base::SVector3D(0, 0, 0)));
	EXPECT_FLOAT_EQ(sphere.Radius, 0.11f);
	EXPECT_FLOAT_EQ(sphere.Center.y, 1.0f);
	col::IContact contact;
	EXPECT_EQ(collision->LineSphereTest(col::EGridLineMode{}, &record, WorldAt(0, 1, -5), WorldAt(0, 1, 5), &contact, nullptr), 1);
	EXPECT_EQ(contact.m_uSubTag, col::MakeTag("grn "));
	// The line runs along z from -5 and meets the sphere of radius 0.11 at z -0.11, which is 4.89
	// from its start. The normal there faces back towards that start.
	EXPECT_NEAR(contact.m_fSquaredDistance, 4.89f, 1e-4f);
	EXPECT_NEAR(contact.m_vNormal.z, -1.0f, 1e-4f);
	EXPECT_NEAR(contact.m_Position.GetZDouble(), -0.11, 1e-3);
	col::IContact miss;
	// At x 1 the line passes far outside the radius of 0.11.
	EXPECT_EQ(collision->LineSphereTest(col::EGridLineMode{}, &record, WorldAt(1, 1, -5), WorldAt(1, 1, 5), &miss, nullptr), 0);

	COrientedBoundingBox3D box;
	ASSERT_TRUE(collision->GetOrientedBox(&record, box, base::SVector3D(0, 0, 0)));
	// The bones span y 0 to 2, which makes a half-extent of 1.
	EXPECT_FLOAT_EQ(box.Extent[1], 1.0f);
}

TEST_F(GrannyCollision, WithoutElevenBoneBoxesSplashDamageTakesTheBoxCentre)
{
	base::CWorldCoordinate positions[kMaxHitMarkers];
	// Starting at -1 shows that the call wrote the count.
	int count = -1;
	collision->GetSplashDamageImpactPositions(&record, WorldAt(0, 0, 0), positions, &count);
	ASSERT_EQ(count, 1);
	EXPECT_NEAR(positions[0].GetYDouble(), 1.0, 1e-3);
	EXPECT_NEAR(positions[0].GetXDouble(), 0.0, 1e-3);
}

TEST_F(GrannyCollision, TheSkeletonAndTheBoneBoxesDrawThroughTheVectorSystem)
{
	scenetest::SLinesOnAtTimeZero linesOn;
	base::blGlobal.pConfig = &config;
	config.Render2DLines = 1;
	C2DVectorSystem vectors;
	// Registering the local vector system lets the render and debug calls find it. It is
	// unregistered at the end, so no later test reaches the destroyed object.
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, &vectors);
	auto count = [&](uint32_t colour) {
		int n = 0;
		for (const SLineRecord& r : vectors.LiveLines())
			n += r.colour == colour;
		return n;
	};
	// The skeleton instead of the meshes: a line from each bone to its parent.
	EXPECT_FALSE(object->ToggleSkeleton());
	device->Forget();
	object->Render(1.0f, 1.0f, &record);
	// Three bones give two bone-to-parent lines.
	EXPECT_EQ(count(0xFFA0A0A0u), 2);
	EXPECT_TRUE(device->draws.empty());
	// The second toggle brings the meshes back for the rest of the test.
	EXPECT_TRUE(object->ToggleSkeleton());
	vectors.DeleteAllLines();
	// The world boxes of the root and the spine (the finger has none), only
	// while the mask shows skinned models.
	for (uint32_t mask : {4u, 0u})
	{
		config.CollisionDebugMask = mask;
		collision->RenderDebug(&record, 8, base::CString("figure"));
		// Two boxes of 12 edges each give 24 lines. Mask 0 draws none.
		EXPECT_EQ(count(0xFF0000FFu), mask ? 24 : 0) << mask;
		vectors.DeleteAllLines();
	}
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, nullptr);
}
