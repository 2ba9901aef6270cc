// The frame on the OpenGL device: scene brackets, the draw-call log, buffer
// bindings, surfaces and textures, and the loss cycle with its order.
#include "base/tests/AssertWatch.h"
#include "engine/App.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/tests/DeviceTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace devicetest;

namespace {

// Tests on the shared OpenGL device, reached through d, which starts each test inside a scene.
class Frame : public DeviceTest
{
protected:
	// Makes a square ARGB8888 texture; t starts null, so a failed creation returns null.
	IBrellTexture* MakeTexture(uint32_t pool, uint32_t usage, uint32_t levels = 1, uint32_t edge = 4)
	{
		STextureDesc desc = {TF_ARGB8888, pool, edge, edge, levels, usage, "tx"};
		IBrellTexture* t = nullptr;
		d->CreateTexture(&desc, &t);
		return t;
	}
};

}  // namespace

TEST_F(Frame, SceneBracketsAreCheckedAndStartWithNothingBound)
{
	// The watch captures reported assertion text; Last gives the most recent.
	CAssertWatch watch;
	// A scene is already open, so this second BeginScene is reported, and the device stays in a
	// scene.
	d->BeginScene();
	EXPECT_EQ(watch.Last(), "CBrell3DDirectX8::BeginScene already called. No matching EndScene()");
	EXPECT_TRUE(d->IsInScene());
	// The first EndScene closes the scene; the second is reported.
	d->EndScene();
	d->EndScene();
	EXPECT_EQ(watch.Last(), "CBrell3DDirectX8::EndScene already called. No matching BeginScene()");
	EXPECT_FALSE(d->IsInScene());
	CQuadBatch quads(1);
	quads.Set(0, 0, 0, 4, 4, 0xFFFFFFFF);
	quads.Draw(0, 1);  // outside a scene: reported, still drawn
	EXPECT_EQ(watch.Last(), "CBrell3DDirectX8::DrawIndexedPrimitive\nbInScene==FALSE");
	EXPECT_EQ(Rgb(Pixel(1, 1)), 0xFFFFFFu);
	// The batch's vertex buffer stays bound after the draw; the next BeginScene clears every
	// binding.
	EXPECT_NE(d->GetCurrentVertexBuffer(), nullptr);
	d->BeginScene();
	EXPECT_EQ(d->GetCurrentVertexBuffer(), nullptr);
	EXPECT_EQ(d->GetCurrentIndexBuffer(), nullptr);
	EXPECT_EQ(d->GetCurrentMaterial(), nullptr);
}

TEST_F(Frame, TheDrawLogIsWrittenEvenForADrawThatIsSuppressed)
{
	// A one-pass effect that writes white; 1 is success.
	ASSERT_EQ(AddEffect("logd", OnePassEffect("", kScreenVertex, "void main() { kqFragColor = vec4(1.0); }")), 1u);
	STextureDesc td = {TF_ARGB8888, TP_MANAGED, 2, 2, 1, 0, "logged"};
	IBrellTexture* t = nullptr;
	d->CreateTexture(&td, &t);
	IBrellMaterial* m = MakeMaterial("logd", t);
	// A zeroed config whose only set field is the draw-call log.
	gdb::T_CONFIG config = {};
	config.CreateDIPLog = -1;  // 255: this frame is logged
	void* saved = base::blGlobal.pConfig;
	// The global config and the suppress flag are both restored before the resources are released.
	base::blGlobal.pConfig = &config;
	base::blGlobal.bNoDrawIndexedPrimitive = true;
	m->Apply(255);
	CQuadBatch quads(1);
	quads.Set(0, 0, 0, 4, 4, 0xFFFFFFFF);
	// Marks the log, so LoggedSince returns only the lines written by this draw.
	const uint32_t mark = base::osGlobal.LogCount;
	const uint32_t calls = d->indexedDrawCalls;
	quads.Draw(0, 1);
	const std::string log = LoggedSince(mark);
	// A single quad is 4 vertices and 2 triangles.
	EXPECT_NE(log.find(", 4 vertices, 2 primitives"), std::string::npos) << log;
	EXPECT_NE(log.find("    submaterial 0 [tex:0]: logged"), std::string::npos) << log;
	EXPECT_EQ(d->indexedDrawCalls, calls);  // and nothing was drawn
	EXPECT_EQ(Rgb(Pixel(1, 1)), 0u);
	base::blGlobal.bNoDrawIndexedPrimitive = false;
	base::blGlobal.pConfig = saved;
	m->Release();
	t->Release();
}

TEST_F(Frame, BuffersBindOnceUntilTheyChange)
{
	CQuadBatch quads(1);
	IBrellVertexBuffer* vb = quads.Vertices();
	// The switch counters are read first, so only this test's binds are counted.
	const uint32_t streams = d->streamSwitches, indexSwitches = d->indexBufferSwitches;
	vb->SetStreamSource(0, 0);
	// Binding the same buffer again is not counted.
	vb->SetStreamSource(0, 0);
	EXPECT_EQ(d->streamSwitches, streams + 1);
	void* data = nullptr;
	vb->Lock(0, 0, &data, 0);
	vb->Unlock();
	vb->SetStreamSource(0, 0);  // a lock in between binds again
	EXPECT_EQ(d->streamSwitches, streams + 2);
	quads.Indices()->SetIndices(0);
	// The same base twice counts once; with the new base, two switches in all.
	quads.Indices()->SetIndices(0);
	quads.Indices()->SetIndices(4);  // another base binds again
	EXPECT_EQ(d->indexBufferSwitches, indexSwitches + 2);
	SVertexLayout layout;
	vb->GetLayout(&layout);
	// The screen format puts the colour after a 16-byte RHW position, and 16 plus 4 plus an 8-byte
	// tex0 gives the 28-byte stride.
	EXPECT_EQ(layout.offset[SVertexLayout::DIFFUSE], 16);
	EXPECT_EQ(layout.offset[SVertexLayout::NORMAL], -1);
	EXPECT_EQ(vb->GetStride(), 28);
}

TEST_F(Frame, EmptyResourcesAreNoSuccess)
{
	CAssertWatch watch;
	// Each out pointer starts at a non-null value, so the test proves a failed creation writes
	// null.
	IBrellIndexBuffer* ib = reinterpret_cast<IBrellIndexBuffer*>(1);
	const SIndexBufferDesc empty = {0, TP_MANAGED, 0};
	EXPECT_EQ(d->CreateIndexBuffer(&empty, &ib), 0);
	EXPECT_EQ(ib, nullptr);
	IBrellCubeTexture* cube = reinterpret_cast<IBrellCubeTexture*>(1);
	const SCubeTextureDesc noEdge = {0, 1, TF_ARGB8888, TP_MANAGED, 0};
	EXPECT_EQ(d->CreateCubeTexture(&noEdge, &cube), 0);
	EXPECT_EQ(cube, nullptr);
	IBrellSurface* depth = reinterpret_cast<IBrellSurface*>(1);
	const SDepthSurfaceDesc noSize = {0, 0, 0};
	// This creator returns the surface pointer itself, null on failure.
	EXPECT_EQ(d->CreateDepthStencilSurface(&noSize, &depth), nullptr);
	EXPECT_EQ(depth, nullptr);
	IBrellTexture* texture = reinterpret_cast<IBrellTexture*>(1);
	// The OpenGL device does not support A16.
	const STextureDesc unsupported = {TF_A16, TP_MANAGED, 4, 4, 1, 0, "a16"};
	EXPECT_EQ(d->CreateTexture(&unsupported, &texture), 0);
	EXPECT_EQ(texture, nullptr);
	// At least one report for each of the four failures.
	EXPECT_GE(watch.Raised(), 4u);
	// No failed creation leaves a resource registered.
	EXPECT_EQ(d->ResourceCount(), 0);
}

TEST_F(Frame, ALockThatFallsBackToACopyWritesItBack)
{
	// A default-pool texture does not lock itself: its copy does, and what is
	// written there reaches the texture.
	IBrellTexture* t = MakeTexture(TP_DEFAULT, 0);
	// GetSurfaceLevel hands out a reference, released once the checks are done.
	IBrellSurface* level = t->GetSurfaceLevel(0);
	SGfxRect r = {};
	level->LockRect(&r, nullptr, 0);
	ASSERT_NE(r.bits, nullptr);
	EXPECT_EQ(r.width, 4u);
	EXPECT_STREQ(r.format->name, "argb8888");
	// The sixth texel is written through the copy and read back after the unlock.
	static_cast<uint32_t*>(r.bits)[5] = 0xFF123456;
	level->UnlockRect();
	level->LockRect(&r, nullptr, LF_READONLY);
	ASSERT_NE(r.bits, nullptr);
	EXPECT_EQ(static_cast<uint32_t*>(r.bits)[5], 0xFF123456u);
	level->UnlockRect();
	// A surface clears through 16 and 32 bits; other depths are reported.
	level->Clear(0xFF00FF00);
	level->LockRect(&r, nullptr, LF_READONLY);
	EXPECT_EQ(static_cast<uint32_t*>(r.bits)[5], 0xFF00FF00u);
	level->UnlockRect();
	level->Release();
	t->Release();
	STextureDesc a8 = {TF_A8, TP_MANAGED, 4, 4, 1, 0, "a8"};
	IBrellTexture* alpha = nullptr;
	ASSERT_EQ(d->CreateTexture(&a8, &alpha), 1);
	IBrellSurface* s = alpha->GetSurfaceLevel(0);
	// The watch starts after the A8 texture is made, so only the report from Clear is seen.
	CAssertWatch watch;
	s->Clear(0xFFFFFFFF);
	EXPECT_EQ(watch.Last(), "CBrellSurface::Clear\nUnsupported bpp 8");
	s->Release();
	alpha->Release();
}

TEST_F(Frame, LevelsOfDetailAndTexturesThatGoBeforeTheirLevels)
{
	// Zero levels ask for the full chain: edges 256 down to 1 are 9 levels, so 8 is the highest
	// index SetMaxLOD accepts and -3 is raised to 0.
	IBrellTexture* t = MakeTexture(TP_MANAGED, 0, 0, 256);  // 9 levels
	EXPECT_EQ(t->SetMaxLOD(100), 8);
	EXPECT_EQ(t->SetMaxLOD(-3), 0);
	EXPECT_EQ(t->SetLOD(2), -1);  // above the coarsest allowed level now
	EXPECT_EQ(t->SetMaxLOD(8), 8);
	EXPECT_EQ(t->SetLOD(2), 0);   // the previous level
	EXPECT_EQ(t->SetLOD(2), -1);  // already there
	EXPECT_EQ(t->SetMaxLOD(1), 1);
	EXPECT_EQ(t->SetLOD(1), -1);  // SetMaxLOD brought it down to 1
	CAssertWatch watch;
	// A negative level is refused with a report.
	EXPECT_EQ(t->GetSurfaceLevel(-1), nullptr);
	EXPECT_NE(watch.Last().find("Error, SurfaceLevel == -1"), std::string::npos);
	// Level 3 of a 256 texture is 32 wide.
	IBrellSurface* level = t->GetSurfaceLevel(3);
	ASSERT_NE(level, nullptr);
	const uint32_t mark = base::osGlobal.LogCount;
	// The texture is released while its level is still held: this is logged, and the level stays
	// usable.
	t->Release();
	EXPECT_NE(LoggedSince(mark).find("texture destroy but 1 surfaces still holding this texture"), std::string::npos);
	SSurfaceInfo info = {};
	level->GetDesc(&info);
	EXPECT_EQ(info.width, 32u);  // the level survives
	level->Release();
	// Only once the level is released is nothing left registered.
	EXPECT_EQ(d->ResourceCount(), 0);
}

TEST_F(Frame, LossReleasesInOrderAndTheResetRebuildsInReverse)
{
	// Two textures, one level and one vertex buffer make the four resources counted below.
	IBrellTexture* fixed = MakeTexture(TP_DEFAULT, 0);
	IBrellTexture* managed = MakeTexture(TP_MANAGED, 0);
	IBrellSurface* level = fixed->GetSurfaceLevel(0);
	const SVertexBufferDesc vd = {kScreenFormat, 4, 0, TP_DEFAULT, 0};
	IBrellVertexBuffer* vb = nullptr;
	ASSERT_EQ(d->CreateVertexBuffer(&vd, &vb), 1);
	ASSERT_EQ(d->ResourceCount(), 4);
	gfx::CTexture* before = static_cast<CBrellTexture*>(fixed)->Texture();

	// The scene is closed before the loss and reopened at the end, leaving the scene state as the
	// test found it.
	d->EndScene();
	// The device is lost and not yet ready to be reset.
	d->SimulateDeviceLoss(false);
	const uint32_t mark = base::osGlobal.LogCount;
	// Finding the loss releases the resources, logging each one.
	EXPECT_TRUE(d->CheckDeviceLost());
	const std::string log = LoggedSince(mark);
	const size_t surface = log.find("CBrellSurface::OnDeviceLost -> Ref:  1 from texture tx");
	const size_t texture = log.find("CBrellTexture::OnDeviceLost -> Ref:  1 - Name: tx");
	ASSERT_NE(surface, std::string::npos) << log;
	ASSERT_NE(texture, std::string::npos) << log;
	EXPECT_LT(surface, texture);  // the level lets go of its texture first
	EXPECT_EQ(d->TestCooperativeLevel(), TCL_LOST);
	// Lost: locks and bindings answer so, levels are not handed out.
	void* data = reinterpret_cast<void*>(1);
	EXPECT_EQ(vb->Lock(0, 0, &data, 0), kResultDeviceLost);
	EXPECT_EQ(data, nullptr);
	EXPECT_EQ(vb->Unlock(), kResultDeviceLost);
	EXPECT_EQ(vb->SetStreamSource(0, 0), kResultDeviceLost);
	EXPECT_EQ(fixed->GetSurfaceLevel(0), nullptr);
	// The managed texture is not in the default pool.
	EXPECT_NE(static_cast<CBrellTexture*>(managed)->Desc().pool, static_cast<uint32_t>(TP_DEFAULT));
	const uint32_t again = base::osGlobal.LogCount;
	EXPECT_TRUE(d->CheckDeviceLost());  // known already: nothing released twice
	EXPECT_EQ(LoggedSince(again).find("OnDeviceLost"), std::string::npos);
	// Not ready: the reset fails, the device stays lost.
	EXPECT_EQ(d->Present(nullptr, nullptr), 0);
	EXPECT_TRUE(d->IsLost());
	// Ready: the next Present resets and shows the frame.
	d->SimulateDeviceLoss(true);
	EXPECT_EQ(d->TestCooperativeLevel(), TCL_NOTRESET);
	// Present resets and returns 1.
	EXPECT_EQ(d->Present(nullptr, nullptr), 1);
	EXPECT_FALSE(d->IsLost());
	EXPECT_NE(static_cast<CBrellTexture*>(fixed)->Texture(), nullptr);
	(void)before;
	// The level points at the rebuilt texture: what it is given shows there.
	IBrellSurface* check = fixed->GetSurfaceLevel(0);
	SGfxRect r = {};
	level->LockRect(&r, nullptr, 0);
	ASSERT_NE(r.bits, nullptr);
	static_cast<uint32_t*>(r.bits)[0] = 0xFF0A0B0C;
	level->UnlockRect();
	check->LockRect(&r, nullptr, LF_READONLY);
	EXPECT_EQ(static_cast<uint32_t*>(r.bits)[0], 0xFF0A0B0Cu);
	check->UnlockRect();
	check->Release();
	EXPECT_EQ(vb->Lock(0, 0, &data, 0), 1u);  // the buffer is back, empty, for its owner to fill
	EXPECT_NE(data, nullptr);
	vb->Unlock();
	level->Release();
	fixed->Release();
	managed->Release();
	vb->Release();
	d->BeginScene();
}

TEST_F(Frame, AResetResultOfNoKnownKindIsAFailure)
{
	d->EndScene();
	// Ready to reset, but the reset gives a code of no known kind.
	d->SimulateDeviceLoss(true, 0x12345678u);
	EXPECT_TRUE(d->CheckDeviceLost());
	const uint32_t mark = base::osGlobal.LogCount;
	EXPECT_EQ(d->Present(nullptr, nullptr), 0);
	// An unknown code is logged by its hex value.
	EXPECT_NE(LoggedSince(mark).find("CBrell3DDirectX8::Present Device reset failed! UNKNOWN_ERROR (0x12345678)"),
	          std::string::npos);
	EXPECT_TRUE(d->IsLost());
	// The simulated failure lasts for one attempt, so the ResetDevice right after it succeeds.
	d->SimulateDeviceLoss(true, gfx::ERR_OUTOFVIDEOMEMORY);
	CAssertWatch watch;
	EXPECT_FALSE(d->ResetDevice());
	EXPECT_EQ(watch.Last(),
	          "CBrell3DDirectX8::Present Device reset failed! Direct3D does not have enough display memory to perform the "
	          "operation.");
	EXPECT_TRUE(d->ResetDevice());
	EXPECT_FALSE(d->IsLost());
	d->BeginScene();
}

TEST_F(Frame, TheResumeFlagReleasesFirstAndResetsAtTheNextPresent)
{
	d->EndScene();
	// With the restore flag set, the first Present releases and returns 0, the second resets and
	// returns 1, and the flag is cleared.
	base::blGlobal.StateFlags |= base::SGlobal::ResetAfterRestore;
	EXPECT_EQ(d->Present(nullptr, nullptr), 0);
	EXPECT_TRUE(d->IsLost());
	EXPECT_EQ(d->Present(nullptr, nullptr), 1);
	EXPECT_FALSE(d->IsLost());
	EXPECT_EQ(base::blGlobal.StateFlags & base::SGlobal::ResetAfterRestore, 0u);
	d->BeginScene();
}

TEST(DeviceWithoutGraphics, AnswersWithoutDrawing)
{
	// A window of no width cannot be made: the device is left without graphics.
	S2DInit init = {0, 48, 32, 1, 0, 0, "none"};
	CAssertWatch watch;
	// Made with new and deleted below; the constructor's failure is only seen through
	// IsInstanceValid.
	auto* device = new CBrell3DDirectX8(&init);
	EXPECT_FALSE(device->IsInstanceValid());
	// Resetting an invalid instance is refused with an assertion report.
	EXPECT_FALSE(device->ResetDevice());
	EXPECT_EQ(watch.Last(), "Assertion failed: 'true == this->IsInstanceValid()'.");
	EXPECT_FALSE(device->CheckDeviceLost());
	// Present still answers 1 without graphics, with no back buffer and no texture creation.
	EXPECT_EQ(device->Present(nullptr, nullptr), 1);
	EXPECT_EQ(device->GetBackBuffer(), nullptr);
	const STextureDesc desc = {TF_ARGB8888, TP_MANAGED, 4, 4, 1, 0, "none"};
	IBrellTexture* t = nullptr;
	EXPECT_EQ(device->CreateTexture(&desc, &t), 0);
	delete device;
	// A client cannot run so: the singleton is not made, and the start-up fails.
	const bool server = base::blGlobal.bIsServer;
	IBrell3DHal* saved = IBrell3DHal::m_pSingleton;
	IBrell3DHal::m_pSingleton = nullptr;
	base::blGlobal.bIsServer = false;
	// As a client with a zero-width window, CreateSingleton fails and leaves the singleton null.
	EXPECT_FALSE(IBrell3DHal::CreateSingleton(&init));
	EXPECT_EQ(IBrell3DHal::m_pSingleton, nullptr);
	base::blGlobal.bIsServer = server;
	IBrell3DHal::m_pSingleton = saved;
}

TEST_F(Frame, DebugTextIsDrawnAtPresentWhileItIsSwitchedOn)
{
	// Counts the pure white pixels of the back buffer.
	auto litPixels = [] {
		int lit = 0;
		for (uint32_t p : ReadBackBuffer())
			lit += Rgb(p) == 0xFFFFFFu;
		return lit;
	};
	d->EndScene();
	const int saved = base::osGlobal.bNoDebugText;
	// With debug text switched off, queued text is dropped and Present shows nothing.
	base::osGlobal.bNoDebugText = 1;
	d->DebugTextOut(2, 2, "Prim:  %d     ", 12);
	d->Present(nullptr, nullptr);
	EXPECT_EQ(litPixels(), 0);
	base::osGlobal.bNoDebugText = 0;
	d->DebugTextOut(2, 2, "Prim:  %d     ", 12);
	// A second line at y 20, below the first at y 2.
	CApp::FastTextOut(2, 20, "%s", "MatX");
	EXPECT_EQ(litPixels(), 0);  // queued until the frame is shown
	d->Present(nullptr, nullptr);
	const int lit = litPixels();
	// Text lights more than 40 pixels but less than a quarter of the screen.
	EXPECT_GT(lit, 40);
	EXPECT_LT(lit, static_cast<int>(kWidth * kHeight) / 4);
	// Only what the text covers: nothing below the two lines.
	const std::vector<uint32_t> pixels = ReadBackBuffer();
	// The two lines end above row 32, so nothing from there down may be lit.
	for (uint32_t y = 32; y < kHeight; ++y)
		for (uint32_t x = 0; x < kWidth; ++x)
			EXPECT_EQ(Rgb(pixels[y * kWidth + x]), 0u) << x << "," << y;
	base::osGlobal.bNoDebugText = saved;
	d->BeginScene();
}
