// The null device: everything is made, locked, applied and drawn without
// OpenGL, with fixed answers; the singleton's creation and lookup.
#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"
#include "render/device/NullDevice.h"
#include "render/device/tests/DeviceTestUtil.h"

#include <gtest/gtest.h>

using namespace devicetest;

namespace {

S2DInit g_Init = {320, 240, 32, 1, 0, 0, "null"};

}  // namespace

TEST(NullDevice, MakesLocksAppliesAndDrawsWithoutOpenGL)
{
	ASSERT_NE(Device(), nullptr);  // the program's OpenGL device is made first; it stays idle here
	const uint64_t calls = gfx::Counters().glCalls;
	auto* d = new CNulls3DDirectX8(&g_Init);
	ASSERT_TRUE(d->IsCreated());
	EXPECT_EQ(d->GetViewport()->Width, 320u);
	EXPECT_EQ(base::osGlobal.WindowWidth, 320);
	EXPECT_FLOAT_EQ(base::osGlobal.ScaleX2D, 0.5f);
	EXPECT_EQ(d->instancingSupported, 0u);
	EXPECT_TRUE(d->IsInstanceValid());
	EXPECT_EQ(d->TestCooperativeLevel(), TCL_READY);
	EXPECT_FALSE(d->CheckDeviceLost());
	EXPECT_EQ(d->Present(nullptr, nullptr), 1);
	EXPECT_TRUE(d->ResetDevice());

	// Resources: every one is made; locks share one scratch block.
	const STextureDesc td = {TF_ARGB8888, TP_MANAGED, 64, 64, 1, 0, "ignored"};
	IBrellTexture* t = nullptr;
	EXPECT_EQ(d->CreateTexture(&td, &t), 1);
	EXPECT_STREQ(t->GetName(), "NullDevice");
	EXPECT_EQ(t->SetLOD(1), -1);
	const SVertexBufferDesc vd = {VF_POSITION | VF_DIFFUSE, 100, 0, TP_DEFAULT, 0};
	IBrellVertexBuffer* vb = nullptr;
	EXPECT_EQ(d->CreateVertexBuffer(&vd, &vb), 1);
	EXPECT_EQ(vb->GetStride(), 16);
	const SIndexBufferDesc id = {0, TP_DEFAULT, 600};
	IBrellIndexBuffer* ib = nullptr;
	EXPECT_EQ(d->CreateIndexBuffer(&id, &ib), 1);
	void* a = nullptr;
	void* b = nullptr;
	vb->Lock(0, 0, &a, 0);
	ib->Lock(0, 0, &b, 0);
	EXPECT_NE(a, nullptr);
	EXPECT_EQ(a, b);
	// A lock larger than the block gets a larger one; the old block stays
	// valid for whoever still writes to it.
	IBrellVertexBuffer* big = nullptr;
	const SVertexBufferDesc bd = {0, 0, 0, TP_DEFAULT, 8u << 20};
	d->CreateVertexBuffer(&bd, &big);
	void* c = nullptr;
	big->Lock(0, 0, &c, 0);
	EXPECT_NE(c, a);
	static_cast<unsigned char*>(c)[(8u << 20) - 1] = 1;
	static_cast<unsigned char*>(a)[CNulls3DDirectX8::kScratchBytes - 1] = 1;
	ib->Lock(0, 0, &b, 0);
	EXPECT_EQ(b, c);
	IBrellSurface* level = t->GetSurfaceLevel(0);
	SGfxRect r = {};
	level->LockRect(&r, nullptr, 0);
	EXPECT_EQ(r.bits, c);
	EXPECT_EQ(r.pitch, 1);
	SSurfaceInfo info = {1, 1, 1, nullptr};
	level->GetDesc(&info);
	EXPECT_EQ(info.width, 0u);
	level->Release();

	// Effects keep their codes; materials apply; draws draw nothing.
	EXPECT_EQ(d->AddEffect(MakeFourCC("nul1"), 0, nullptr), 1u);
	EXPECT_EQ(d->AddEffect(MakeFourCC("nul1"), 3, nullptr), 1u);
	EXPECT_EQ(d->IsEffectParameterUsed(MakeFourCC("nul1"), MakeFourCC("Time")), 0);
	SMaterialDesc md = {};
	md.entryCount = 1;
	md.entries[0].effectCode = MakeFourCC("nul1");
	md.entries[0].textures[0] = t;
	IBrellMaterial* m = nullptr;
	EXPECT_EQ(d->CreateMaterial(&md, &m), 1);
	EXPECT_EQ(d->FindEffect(MakeFourCC("nul1"))->useCount, 1u);
	d->BeginScene();
	m->Apply(255);
	m->Apply(255);
	EXPECT_EQ(d->materialSwitches, 1u);
	vb->SetStreamSource(0, 0);
	ib->SetIndices(0);
	EXPECT_EQ(d->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, 3, 0, 0, 1), 1);
	EXPECT_EQ(d->indexedDrawCalls, 0u);
	EXPECT_EQ(d->GetCurrentMaterial(), m);
	d->EndScene();

	// Queries answer with fixed values; the projections give nothing.
	SLight light = {};
	light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
	d->SetLightScale(0.5f);
	d->SetLight(3, light);
	SLight out = {};
	d->GetLight(3, &out);
	EXPECT_EQ(out.Diffuse.r, 1.0f);  // stored as given
	EXPECT_FALSE(d->IsLightEnabled(3));  // the switch is kept too
	d->LightEnable(3, true);
	EXPECT_TRUE(d->IsLightEnabled(3));
	int32_t p[2] = {7, 7};
	EXPECT_FALSE(d->GetScreenCoordinateFromScene(p, base::SVector3D(0, 0, 1), true));
	EXPECT_EQ(p[0], 0);
	tagRECT rect = {1, 1, 1, 1};
	base::SVector3D points[1] = {base::SVector3D(1, 2, 3)};
	d->ProjectPointsBounds(points, 1, &rect);
	EXPECT_EQ(rect.right, 0);
	EXPECT_EQ(points[0].z, 3.0f);
	uint32_t w = 9, h = 9;
	d->GetRenderTargetSize(&w, &h);
	EXPECT_EQ(w, 0u);
	// Draws land in the back buffer then, of the window's size.
	const int32_t savedWidth = base::osGlobal.ClientWidth, savedHeight = base::osGlobal.ClientHeight;
	base::osGlobal.ClientWidth = 640, base::osGlobal.ClientHeight = 480;
	uint32_t dw = 0, dh = 0;
	GetDrawTargetSize(*d, &dw, &dh);
	EXPECT_EQ(dw, 640u);
	EXPECT_EQ(dh, 480u);
	base::osGlobal.ClientWidth = savedWidth, base::osGlobal.ClientHeight = savedHeight;
	EXPECT_EQ(d->GetAvailableTextureMem(), 0u);
	EXPECT_EQ(d->FillNormalizationCubeMap(nullptr, nullptr, 1.0f), 0u);
	CAssertWatch watch;
	const SDepthSurfaceDesc plain = {16, 16, 0};
	IBrellSurface* depth = d->CreateDepthStencilSurface(&plain, nullptr);
	EXPECT_EQ(watch.Raised(), 0u);
	depth->Release();
	const SDepthSurfaceDesc formatted = {16, 16, 77};
	depth = d->CreateDepthStencilSurface(&formatted, nullptr);
	EXPECT_EQ(watch.Last(), "CNulls3DDirectX8::CreateDepthStencilSurface\npDesc->Format currently not supported");
	depth->Release();

	// The device lets go of the current material when it goes.
	m->Release();
	EXPECT_EQ(m->GetRefCnt(), 1);
	vb->Release();
	ib->Release();
	big->Release();
	delete d;
	EXPECT_EQ(t->GetRefCnt(), 1);  // the material is gone, and with it its reference
	t->Release();
	EXPECT_EQ(gfx::Counters().glCalls, calls);
}

TEST(NullDevice, TheEffectTableHoldsAHundredAndTwentyEightCodes)
{
	auto* d = new CNulls3DDirectX8(&g_Init);
	char code[5] = "e000";
	for (int i = 0; i < static_cast<int>(kMaxEffects); ++i) {
		snprintf(code, sizeof code, "e%03u", static_cast<unsigned>(i) % 1000u);
		d->AddEffect(MakeFourCC(reinterpret_cast<const char(&)[5]>(code)), 0, nullptr);
	}
	CAssertWatch watch;
	d->AddEffect(MakeFourCC("full"), 0, nullptr);
	EXPECT_EQ(watch.Last(), "i(128)==MAX_TECHNIQUE");
	EXPECT_EQ(d->FindEffect(MakeFourCC("full")), nullptr);
	EXPECT_NE(d->FindEffect(MakeFourCC("e127")), nullptr);
	delete d;
}

TEST(Singleton, OneDeviceRegisteredAsObjectThree)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	ASSERT_NE(device, nullptr);
	EXPECT_TRUE(IBrell3DHal::CreateSingleton(&g_Init));  // a second one leaves the first
	EXPECT_EQ(IBrell3DHal::m_pSingleton, device);
	EXPECT_EQ(IBrell3DHal::GetSingletonPtr(), device);
	void* registered = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_BRELL3DHAL, &registered, "test");
	EXPECT_EQ(static_cast<base::IBComInterface*>(registered), static_cast<base::IBComInterface*>(device));
	device->Release();  // the reference the query added
	IBrell3DHal::m_pSingleton = nullptr;
	CAssertWatch watch;
	EXPECT_EQ(IBrell3DHal::GetSingletonPtr(), nullptr);
	EXPECT_EQ(watch.Last(), "Brell3D Singleton object does not exist");
	IBrell3DHal::m_pSingleton = device;
}
