// The drawing effects tests' settings (the OpenGL device on EGL surfaceless
// llvmpipe, one rasteriser thread, golden images within 2 per channel on all
// but 0.5 % of the pixels), shown by the image service's box filter: a
// surface of rings and stripes filtered into the back buffer.
#include "render/device/ImageHelper.h"
#include "render/device/tests/DeviceTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace devicetest;

TEST(EffectsGolden, RunsOnOneRasteriserThread) { EXPECT_STREQ(getenv("LP_NUM_THREADS"), "1"); }

class EffectsGoldenFrame : public DeviceTest
{
};

TEST_F(EffectsGoldenFrame, DownsampledSurface)
{
	const STextureDesc desc = {TF_ARGB8888, TP_MANAGED, 2 * kWidth, 2 * kHeight, 1, 0, "rings"};
	IBrellTexture* t = nullptr;
	ASSERT_EQ(d->CreateTexture(&desc, &t), 1);
	IBrellSurface* source = t->GetSurfaceLevel(0);
	SGfxRect r = {};
	source->LockRect(&r, nullptr, 0);
	r.width = desc.width;
	r.height = desc.height;
	for (uint32_t y = 0; y < desc.height; ++y) {
		for (uint32_t x = 0; x < desc.width; ++x) {
			const int dx = static_cast<int>(x) - 64, dy = static_cast<int>(y) - 48;
			const uint32_t ring = (dx * dx + dy * dy) / 64 % 2 ? 0xFF : 0x00;
			const uint32_t stripe = x % 2 ? 0xFF : 0x00;  // averages to grey
			r.SetARGB(static_cast<int>(x), static_cast<int>(y), 0xFF000000 | ring << 16 | stripe << 8 | (y * 255 / 95));
		}
	}
	source->UnlockRect();
	IBrellSurface* back = d->GetBackBuffer();
	ASSERT_NE(back, nullptr);
	ImageHelper helper;
	EXPECT_EQ(helper.DownsampleSurface(source, back), 1);
	back->Release();
	source->Release();
	t->Release();
	EXPECT_TRUE(MatchesGolden("downsampled"));
}
