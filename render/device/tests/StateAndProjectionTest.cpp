// The state caches (render states, depth mode, lights, the vertex size), the
// id pool, and the screen projections with their edges.
#include "base/Brell3DMath.h"
#include "base/tests/AssertWatch.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/NullDevice.h"
#include "render/device/tests/DeviceTestUtil.h"

#include <gtest/gtest.h>

using namespace devicetest;

namespace {

// The shared operations of a device on a target of a chosen size.
class CProbe : public CNulls3DDirectX8
{
public:
	CProbe() : CNulls3DDirectX8(&s_Init) {}
	void Target(uint32_t w, uint32_t h)
	{
		m_uTargetWidth = w;
		m_uTargetHeight = h;
	}
	void Screen(const base::_SMatrix& m) { m_Transforms[TT_SCREENPROJECTION] = m; }
	bool Project(int32_t out[2], const base::SVector3D& p, bool behind)
	{
		return CBrell3DHalBase::GetScreenCoordinateFromScene(out, p, behind);
	}
	static S2DInit s_Init;
};
S2DInit CProbe::s_Init = {64, 48, 32, 1, 0, 0, "probe"};

base::_SMatrix Identity()
{
	base::_SMatrix m;
	base::CBrell3DMath::SetIdentityMatrix(m);
	return m;
}

class States : public DeviceTest
{
};

}  // namespace

TEST_F(States, EqualValuesSendNothingAndAResetSendsEveryState)
{
	gfx::CDevice* g = d->Gfx();
	d->SetRenderState(RS_CULLMODE, 2);
	EXPECT_EQ(g->GetRenderState(gfx::RS_CULLMODE), 2u);
	// Changed behind the cache's back, the same value does not reach the device.
	g->SetRenderState(gfx::RS_CULLMODE, 3);
	d->SetRenderState(RS_CULLMODE, 2);
	EXPECT_EQ(g->GetRenderState(gfx::RS_CULLMODE), 3u);
	d->SetRenderState(RS_FILLMODE, FILL_WIREFRAME);
	EXPECT_EQ(g->GetRenderState(gfx::RS_FILLMODE), 2u);
	d->SetRenderState(static_cast<ERenderState>(RS_COUNT), 1);  // outside the cache: ignored
	// After a reset the initial state reaches the device again, every one.
	g->SetRenderState(gfx::RS_FOGENABLE, 0);
	ASSERT_TRUE(d->ResetDevice());
	EXPECT_EQ(g->GetRenderState(gfx::RS_CULLMODE), 1u);
	EXPECT_EQ(g->GetRenderState(gfx::RS_FILLMODE), 3u);
	EXPECT_EQ(g->GetRenderState(gfx::RS_FOGENABLE), 1u);
	EXPECT_EQ(g->GetRenderState(gfx::RS_COLORWRITEENABLE), 0xFu);
	EXPECT_EQ(g->GetViewport().width, kWidth);
	EXPECT_FLOAT_EQ(d->GetTransform(TT_PROJECTION)->m[0][0], -d->GetTransform(TT_PROJECTION)->m[1][1] * 0.75f);
}

TEST_F(States, TheDepthModeCacheStartsFromTheDevicesOwnState)
{
	gdb::T_CONFIG config = {};
	void* saved = base::blGlobal.pConfig;
	base::blGlobal.pConfig = &config;
	gfx::CDevice* g = d->Gfx();
	// The device has depth testing on: switching it off is sent, once.
	ASSERT_EQ(g->GetRenderState(gfx::RS_ZENABLE), 1u);
	d->EnableZBuffer(false);
	EXPECT_EQ(g->GetRenderState(gfx::RS_ZENABLE), 0u);
	g->SetRenderState(gfx::RS_ZENABLE, 7);
	d->EnableZBuffer(false);
	EXPECT_EQ(g->GetRenderState(gfx::RS_ZENABLE), 7u);
	// A forced mode replaces the default one; twice in a row sends once.
	config.ForceDepthBufferMode = 2;
	d->EnableZBuffer(true);
	EXPECT_EQ(g->GetRenderState(gfx::RS_ZENABLE), 2u);
	g->SetRenderState(gfx::RS_ZENABLE, 7);
	d->EnableZBuffer(true);
	EXPECT_EQ(g->GetRenderState(gfx::RS_ZENABLE), 7u);
	config.ForceDepthBufferMode = 0;
	d->EnableZBuffer(true);
	EXPECT_EQ(g->GetRenderState(gfx::RS_ZENABLE), 1u);
	base::blGlobal.pConfig = saved;
}

TEST_F(States, LightsAreScaledCheckedAndKept)
{
	SLight light = {};
	light.Type = 3;
	light.Diffuse = {0.8f, 0.6f, 0.4f, 0.9f};
	light.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
	d->SetLightScale(0.5f);
	EXPECT_EQ(d->SetLight(2, light), 1);
	SLight out = {};
	EXPECT_EQ(d->GetLight(2, &out), 1);
	EXPECT_FLOAT_EQ(out.Diffuse.r, 0.4f);
	EXPECT_FLOAT_EQ(out.Diffuse.b, 0.2f);
	EXPECT_FLOAT_EQ(out.Diffuse.a, 0.9f);  // alpha is not scaled
	EXPECT_FLOAT_EQ(out.Ambient.g, 0.5f);
	d->SetLightScale(1.0f);
	CAssertWatch watch;
	for (uint32_t index : {0u, 9u}) {
		EXPECT_EQ(d->SetLight(index, light), 0);
		EXPECT_EQ(watch.Last(), "Error setting Light " + std::to_string(index));
	}
	EXPECT_EQ(d->LightEnable(9, true), 1);
	EXPECT_EQ(watch.Raised(), 3u);
	// Lights start switched off, setting one does not switch it on, and only
	// LightEnable switches it.
	EXPECT_FALSE(d->IsLightEnabled(2));
	EXPECT_EQ(d->LightEnable(2, true), 1);
	EXPECT_TRUE(d->IsLightEnabled(2));
	EXPECT_EQ(d->SetLight(2, light), 1);
	EXPECT_TRUE(d->IsLightEnabled(2));
	EXPECT_EQ(d->LightEnable(2, false), 1);
	EXPECT_FALSE(d->IsLightEnabled(2));
	EXPECT_FALSE(d->IsLightEnabled(9));
}

TEST(IdPool, AscendingStackWithCheckedReturns)
{
	CProbe device;
	EXPECT_EQ(device.AllocateID(), 1u);
	EXPECT_EQ(device.AllocateID(), 2u);
	EXPECT_EQ(device.AllocateID(), 3u);
	device.FreeID(2);
	EXPECT_EQ(device.AllocateID(), 2u);  // the id freed last comes back first
	CAssertWatch watch;
	device.FreeID(0);
	device.FreeID(2001);
	device.FreeID(1);
	device.FreeID(1);  // already free
	EXPECT_EQ(watch.Raised(), 3u);
	EXPECT_EQ(watch.Last(), "CNulls3DDirectX8::FreeID: id 1 is not an allocated id");
	EXPECT_EQ(device.AllocateID(), 1u);
	EXPECT_EQ(device.AllocateID(), 4u);  // the freed 1 was given back once only
	for (uint32_t i = 4; i < kIdPoolSize; ++i)
		device.AllocateID();
	EXPECT_EQ(device.AllocateID(), 0u);
}

TEST_F(States, ScreenCoordinatesAtTheEdgesAndBehind)
{
	const base::_SMatrix identity = Identity();
	d->SetTransform(TT_SCREENPROJECTION, &identity);
	struct { float x, y, z; bool intOnScreen, floatOnScreen; int32_t sx, sy; } rows[] = {
	    {-1.0f, 1.0f, 0.5f, true, true, 0, 0},           // the left and top edges
	    {1.0f, -1.0f, 0.5f, true, true, 64, 48},         // the right and bottom edges (W, H)
	    {-1.021875f, 0.0f, 0.5f, true, false, 0, 24},    // sx -0.7 truncates to 0
	    {1.1f, 0.0f, 0.5f, false, false, 67, 24},
	};
	for (const auto& row : rows) {
		int32_t i[2] = {-9, -9};
		float f[2] = {};
		EXPECT_EQ(d->GetScreenCoordinateFromScene(i, base::SVector3D(row.x, row.y, row.z), false), row.intOnScreen) << row.x;
		EXPECT_EQ(i[0], row.sx) << row.x;
		EXPECT_EQ(i[1], row.sy) << row.x;
		EXPECT_EQ(d->GetScreenCoordinateFromScene(f, base::SVector3D(row.x, row.y, row.z), false), row.floatOnScreen) << row.x;
		EXPECT_EQ(d->GetScreenCoordinateFromScene(i, base::SVector3D(row.x, row.y, row.z)), row.intOnScreen) << row.x;
	}
	// Behind the camera: nothing written, unless asked, and never on screen.
	int32_t out[2] = {-9, -9};
	EXPECT_FALSE(d->GetScreenCoordinateFromScene(out, base::SVector3D(0, 0, -1), false));
	EXPECT_EQ(out[0], -9);
	EXPECT_FALSE(d->GetScreenCoordinateFromScene(out, base::SVector3D(0, 0, -1), true));
	EXPECT_EQ(out[0], 32);
	// w = 0: the form without the flag reports it.
	base::_SMatrix flat = identity;
	flat.m[3][3] = 0.0f;
	d->SetTransform(TT_SCREENPROJECTION, &flat);
	CAssertWatch watch;
	EXPECT_FALSE(d->GetScreenCoordinateFromScene(out, base::SVector3D(0, 0, 0)));
	EXPECT_EQ(watch.Last(), "CBrell3DDirectX8::GetScreenCoordinateFromScene() calculation failed");
	EXPECT_FALSE(d->GetScreenCoordinateFromScene(out, base::SVector3D(0, 0, 0), true));  // by the bounds, no report
	EXPECT_EQ(watch.Raised(), 1u);
	// A large-world position less the scene offset.
	d->SetTransform(TT_SCREENPROJECTION, &identity);
	base::CWorldCoordinate world;
	world.x = 1000ll << 16;
	world.y = 2000ll << 16;
	world.z = 3000ll << 16;
	EXPECT_TRUE(d->GetScreenCoordinateFromScene(out, world, base::SVector3D(1000.5f, 2000.0f, 2999.5f)));
	EXPECT_EQ(out[0], 16);  // x -0.5
	EXPECT_EQ(out[1], 24);
}

TEST(Projections, AZeroTargetPutsEveryPointAtTheOrigin)
{
	CProbe device;
	device.Screen(Identity());
	device.Target(0, 0);
	int32_t out[2] = {-1, -1};
	EXPECT_TRUE(device.Project(out, base::SVector3D(0.3f, -0.8f, 0.5f), false));
	EXPECT_EQ(out[0], 0);
	EXPECT_EQ(out[1], 0);
	// The null device itself projects nothing.
	EXPECT_FALSE(device.GetScreenCoordinateFromScene(out, base::SVector3D(0, 0, 0.5f), true));
}

TEST_F(States, PickingRaysAndPointBounds)
{
	base::_SMatrix projection = Identity(), camera = Identity(), view = Identity();
	projection.m[0][0] = 2.0f;
	projection.m[1][1] = 4.0f;
	camera.m[3][0] = 5.0f;
	camera.m[3][1] = 6.0f;
	camera.m[3][2] = 7.0f;
	d->SetTransform(TT_PROJECTION, &projection);
	d->SetTransform(TT_CAMERA, &camera);
	const int32_t pixel[2] = {48, 12};
	base::SVector3D origin, direction;
	EXPECT_EQ(d->ScreenToWorldRay(pixel, &origin, &direction), &origin);
	EXPECT_FLOAT_EQ(direction.x, 0.25f);
	EXPECT_FLOAT_EQ(direction.y, 0.125f);
	EXPECT_FLOAT_EQ(direction.z, 1.0f);
	EXPECT_FLOAT_EQ(origin.z, 7.0f);

	base::CBrell3DMath::SetScaleMatrix(view, base::SVector3D(2, 2, 2));
	const base::_SMatrix identity = Identity();
	d->SetTransform(TT_VIEW, &view);
	d->SetTransform(TT_PROJECTION, &identity);
	base::SVector3D points[2] = {base::SVector3D(1, 2, 4), base::SVector3D(-2, -1, 2)};
	tagRECT r = {};
	d->ProjectPointsBounds(points, 2, &r);
	EXPECT_FLOAT_EQ(points[0].z, 8.0f);  // the caller's points are overwritten
	EXPECT_EQ(r.left, 0);
	EXPECT_EQ(r.right, 40);
	EXPECT_EQ(r.top, 12);
	EXPECT_EQ(r.bottom, 36);
	d->ProjectPointsBounds(points, 0, &r);
	EXPECT_EQ(r.right, 0);
}
