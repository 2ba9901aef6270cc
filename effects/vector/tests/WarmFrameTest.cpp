// A warm frame of the vector system allocates nothing: the engine allocator's
// counters (which every operator new of the program goes through, except in
// sanitizer builds, where the sanitizer owns them) stay while a frame of
// lines, markers and shapes is drawn and rendered on the null device.
#include "effects/vector/VectorSystem.h"
#include "platform/heapwarden/Heapwarden.h"
#include "platform/window/Window.h"
#include "render/device/NullDevice.h"

#include <gtest/gtest.h>

namespace {

void Frame(C2DVectorSystem& vectors)
{
	for (int i = 0; i < 300; ++i)
		vectors.DrawLine(base::tagPOINT2DI{i, 0}, base::tagPOINT2DI{i, 20}, 0xFFFFFFFF, -1);
	vectors.RenderSphere(Mgc::Sphere{Mgc::Vector3(0, 0, 0), 1.0f}, 16, 0xFF00FF00, -1);
	vectors.Add2DCircleAt3DPos(base::SVector3D(0, 0, 0.5f), 0.1f, 0xFFFFFFFF, 4.0f);
	vectors.AddRectAt3DPos(base::SVector3D(0, 0, 0.5f), 0.1f, 0xFFFFFFFF, 4.0f, false);
	vectors.Render(0);
	vectors.DrawCircle(base::tagPOINT2DI{50, 50}, 20, 0xFFFF0000, 4);
	vectors.Render(1);
}

}  // namespace

TEST(WarmFrame, RenderAllocatesNothing)
{
	win::Startup(win::EBackEnd::Fake);
	S2DInit init = {320, 240, 32, 1, 0, 0, "null"};
	auto* device = new CNulls3DDirectX8(&init);
	ASSERT_TRUE(device->IsCreated());
	IBrell3DHal* saved = IBrell3DHal::m_pSingleton;
	IBrell3DHal::m_pSingleton = device;
	{
		C2DVectorSystem vectors;
		Frame(vectors);  // the pool and the device's scratch grow once
		Frame(vectors);
		const uint32_t before = memory::MemMemory.MemoryStatus().dwAllocations;
		Frame(vectors);
		EXPECT_EQ(memory::MemMemory.MemoryStatus().dwAllocations, before);
		EXPECT_GT(vectors.Records(), 0);
	}
	IBrell3DHal::m_pSingleton = saved;
	device->Release();
}
