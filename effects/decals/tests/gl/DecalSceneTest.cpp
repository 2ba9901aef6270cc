// A decal on a framed .x model in the program's own scene driver (the
// effects' driver fixture, DriverScene.h): laid on a copy of the model, it is
// kept in the coordinates of the frame the contact names, which the model's
// instance gives (GetPartMatrix), and drawn where that frame is now after
// the driver has moved the copy.
#include "effects/decals/tests/DecalFixture.h"
#include "effects/testing/DriverScene.h"
#include "effects/testing/RecordingBillboardRenderer.h"
#include "render/scene/Brell3D.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using DecalScene = effectstest::CDriverSceneTest;

// The x range of the faces drawn.
std::pair<float, float> DrawnX(const effectstest::CRecordingBillboardRenderer& renderer)
{
	float lo = 1e9f, hi = -1e9f;
	for (const auto& face : renderer.Faces())
		for (uint32_t k = 0; k < face.vertexCount; ++k) {
			lo = std::min(lo, face.v[k].x);
			hi = std::max(hi, face.v[k].x);
		}
	return {lo, hi};
}

TEST_F(DecalScene, ADecalOnAFramedModelMovesWithItsFrame)
{
	// Frame 1 of the model ("Turret", below "Block"): its part matrix is the
	// block's world matrix.
	const gdb::PropertyId tank = AddModel("decal_tank", effectstest::Block("d__m", xfixture::Frame("Turret", "")));
	const gdb::PropertyId copy = Place(tank, 10, 0);
	Camera({10, 6, -12}, {10, 1.5f, 0, 3.0f});
	Frames(1);  // the driver makes the instance and places it

	// The block's top, 3 m up, as the collision object of the copy offers it
	// (in scene coordinates: less the scene offset the camera gave).
	const base::SVector3D offset = CurrentSceneOffset();
	auto* top = new decaltest::CTriangleObject(copy, col::MakeTag("xfil"));
	top->triangles = {decaltest::Triangle{base::SVector3D(0, 3, -10) - offset, base::SVector3D(10, 3, 20) - offset,
	                                      base::SVector3D(20, 3, -10) - offset}};
	col::IContact contact = decaltest::Contact(top, base::SVector3D(10, 3, 0));
	contact.m_iPart = 1;
	col::CCollisionMesh mesh;
	mesh.AllocBuffer(64, 64);
	CDecalGeometry decal;
	const SDecalBuildDesc desc{&contact, &mesh, 7, nullptr, nullptr, 1.0f, 1.0f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f,
	                           nullptr, nullptr};
	EXPECT_EQ(decal.Build(desc, nullptr, 0), (SOwnerID{static_cast<int32_t>(copy), 0}));
	ASSERT_GT(decal.GetTriangleCount(), 0);
	// Kept in the frame: about the block's own origin, not at x = 10.
	base::SVector3D lo, hi;
	decal.GetBoundingBox(lo, hi);
	EXPECT_NEAR((lo.x + hi.x) * 0.5f, 0.0f, 0.05f);

	effectstest::CRecordingBillboardRenderer renderer;
	renderer.DirectFlushBeginFrame();
	decal.Render(&renderer);
	const auto before = DrawnX(renderer);
	EXPECT_NEAR((before.first + before.second) * 0.5f, 10.0f - offset.x, 0.05f);

	// The copy moves 5 m along x; the next frame of the driver moves its frames.
	auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(copy, nullptr, nullptr, 0));
	record->Position.x = 15;
	db->Unlock(copy);
	Frames(1);
	ASSERT_EQ(CurrentSceneOffset(), offset);
	renderer.DirectFlushBeginFrame();
	decal.Render(&renderer);
	const auto after = DrawnX(renderer);
	EXPECT_NEAR((after.first + after.second) * 0.5f, 15.0f - offset.x, 0.05f);
	EXPECT_NEAR(after.second - after.first, before.second - before.first, 1e-3f);
	mesh.ReleaseBuffer();
	top->Release();
}

}  // namespace
