// A hand-made box's stencil shadow on a wall, on the OpenGL device, compared
// with a golden image (render/scene/tests/golden). Under identity transforms
// clip space is the scene: the wall stands at depth 0.5, the box in front of
// it, the sun shines into the screen from above left.
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/MaterialManager.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/scene/SceneRenderer.h"
#include "render/scene/ShadowVolume.h"
#include "render/scene/StencilShadowRenderer.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <gtest/gtest.h>

using namespace devicetest;

namespace {

using scenetest::kGoldens;

// A box between the corners, every triangle wound so that its normal points
// out.
shadow::CShadowVolumeMesh* ShadowBox(base::SVector3D lo, base::SVector3D hi)
{
	static const int32_t kFaces[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
	                                      {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4}, {1, 2, 6}, {1, 6, 5}};
	auto* mesh = new shadow::CShadowVolumeMesh(8, 12);
	for (int v = 0; v < 8; ++v) {
		// Vertex v takes hi.x for 1, 2, 5 and 6, hi.y for 2, 3, 6 and 7, and hi.z from 4 on,
		// matching the corner order of the face table.
		mesh->m_pVertices[v][0] = (v == 1 || v == 2 || v == 5 || v == 6) ? hi.x : lo.x;
		mesh->m_pVertices[v][1] = (v == 2 || v == 3 || v == 6 || v == 7) ? hi.y : lo.y;
		mesh->m_pVertices[v][2] = v >= 4 ? hi.z : lo.z;
	}
	const base::SVector3D centre((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
	for (int f = 0; f < 12; ++f) {
		const float* a = mesh->m_pVertices[kFaces[f][0]];
		const float* b = mesh->m_pVertices[kFaces[f][1]];
		const float* c = mesh->m_pVertices[kFaces[f][2]];
		const base::SVector3D u(b[0] - a[0], b[1] - a[1], b[2] - a[2]), w(c[0] - a[0], c[1] - a[1], c[2] - a[2]);
		const base::SVector3D n(u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x);
		// out is three times the centroid minus the box centre, so the winding test also holds for
		// boxes away from the origin.
		const base::SVector3D out(a[0] + b[0] + c[0] - 3 * centre.x, a[1] + b[1] + c[1] - 3 * centre.y,
		                          a[2] + b[2] + c[2] - 3 * centre.z);
		const bool outward = n.x * out.x + n.y * out.y + n.z * out.z > 0;
		mesh->m_pFaces[f][0] = kFaces[f][0];
		mesh->m_pFaces[f][1] = outward ? kFaces[f][1] : kFaces[f][2];
		mesh->m_pFaces[f][2] = outward ? kFaces[f][2] : kFaces[f][1];
	}
	return mesh;
}

class StencilShadowGolden : public DeviceTest
{
protected:
	void SetUp() override
	{
		DeviceTest::SetUp();
		// The global config pointer is swapped for this fixture's config with stencil shadows on.
		// TearDown restores it after deleting the singleton, so later tests see the old config.
		m_pSavedConfig = base::blGlobal.pConfig;
		base::blGlobal.pConfig = &config;
		config.RenderStencilShadows = 1;
		base::_SMatrix identity;
		base::CBrell3DMath::SetIdentityMatrix(identity);
		for (ETransformType t : {TT_WORLD, TT_VIEW, TT_PROJECTION})
			d->SetTransform(t, &identity);
		IBrell3D::CreateSingleton();
		ASSERT_NE(IBrell3D::m_pSingleton, nullptr);
	}
	void TearDown() override
	{
		IBrell3D::DeleteSingleton();
		base::blGlobal.pConfig = m_pSavedConfig;
		DeviceTest::TearDown();
	}

	gdb::T_CONFIG config = {};

private:
	void* m_pSavedConfig = nullptr;
};

TEST_F(StencilShadowGolden, ABoxCastsItsShadowOntoTheWallBehindIt)
{
	ASSERT_TRUE(d->stencilAvailable);
	ASSERT_GE(AddContentEffects(), 3);
	ASSERT_EQ(AddEffect("wall", OnePassEffect("<state name=\"CullMode\" value=\"None\"/>"
	                                          "<state name=\"ZEnable\" value=\"True\"/>"
	                                          "<state name=\"ZWriteEnable\" value=\"True\"/>",
	                                          kScreenVertex, "in vec4 vDiffuse; void main() { kqFragColor = vDiffuse; }")),
	          1u);
	IBrellMaterialManager* materials = IBrellMaterialManager::m_pSingleton;
	IBrellMaterial* wall = materials->GetMaterial(scenetest::NewMaterial("wall", 0xFFFFFFFF));
	ASSERT_NE(wall, nullptr);
	// Colour, depth (1.0) and stencil (0) are all cleared, so stencil counting starts from zero.
	d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000, 1.0f, 0);
	CQuadBatch quads(1);
	// The wall quad is inset 4 pixels from each edge, at depth 0.5.
	quads.Set(0, 4, 4, kWidth - 4, kHeight - 4, 0xFFC0B080, 0.5f);
	wall->Apply(255);
	quads.Draw(0, 1);
	wall->Release();

	shadow::CShadowVolumeMesh* mesh = ShadowBox({-0.3f, -0.1f, 0.1f}, {0.1f, 0.4f, 0.3f});
	shadow::CShadowVolumeInstance volume(mesh);
	mesh->Release();
	base::_SMatrix identity;
	base::CBrell3DMath::SetIdentityMatrix(identity);
	volume.SetMatrixPtr(&identity);
	// A positive z in the sun direction shines into the screen; the build must produce at least
	// one quad for anything to darken.
	ASSERT_GT(volume.Build({{0.5f, -0.4f, 1.0f}, 10.0f, {0, 0, 0}, nullptr}), 0);
	base::TArray<shadow::CShadowVolumeInstance*> volumes;
	volumes.Add(&volume);
	shadow::CStencilShadowRenderer renderer;
	ASSERT_TRUE(renderer.IsReady());
	renderer.Render(volumes, 128);
	// Down and to the right of the box the wall is darkened, the rest not.
	const uint32_t lit = Pixel(6, kHeight - 6), shaded = Pixel(kWidth / 2 + 2, kHeight / 2 - 4);
	EXPECT_LT(shaded & 0xFF, lit & 0xFF);
	EXPECT_TRUE(MatchesGolden("stencil_shadow", kGoldens));
}

}  // namespace
