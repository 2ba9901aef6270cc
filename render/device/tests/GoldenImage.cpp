/*
 * Reads a device's back buffer into packed 32-bit pixels and checks them against a stored PNG, or
 * writes that PNG when the KQ_WRITE_GOLDENS environment variable is set. BackBuffer copies the
 * locked surface row by row and returns an empty vector when there is no back buffer or the lock
 * yields no bits. Compare treats an empty or wrongly sized vector as a failure, reduces each pixel
 * to three RGB bytes, and counts the pixels whose largest channel difference exceeds
 * kChannelTolerance. It fails when the share of such pixels exceeds kPixelTolerance.
 */
#include "render/device/tests/GoldenImage.h"

#include "render/device/Brell3DHal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace golden {

std::vector<uint32_t> BackBuffer(IBrell3DHal& device, uint32_t& width, uint32_t& height)
{
	std::vector<uint32_t> pixels;
	IBrellSurface* back = device.GetBackBuffer();
	if (!back)
		return pixels;
	SSurfaceInfo info = {};
	back->GetDesc(&info);
	// Width and height are set only when a back buffer exists; otherwise the caller's values are
	// left.
	width = info.width, height = info.height;
	SGfxRect r = {};
	back->LockRect(&r, nullptr, LF_READONLY);
	if (r.bits) {
		// Rows are copied one by one because the pitch can be wider than the width times 4.
		pixels.resize(size_t{width} * height);
		for (uint32_t y = 0; y < height; ++y)
			std::memcpy(&pixels[size_t{y} * width], static_cast<const char*>(r.bits) + size_t{y} * r.pitch,
			            size_t{width} * 4);
	}
	// The surface is unlocked and released even when the lock gave no bits.
	back->UnlockRect();
	back->Release();
	return pixels;
}

::testing::AssertionResult Compare(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                                   const std::string& path, const char* name)
{
	if (pixels.empty() || pixels.size() != size_t{width} * height)
		return ::testing::AssertionFailure() << "no back buffer";
	std::vector<unsigned char> rgb(pixels.size() * 3);
	for (size_t i = 0; i < pixels.size(); ++i) {
		// Red is bits 16 to 23, green 8 to 15, blue the low byte; alpha is dropped, e.g.
		// 0xFF123456 gives 0x12, 0x34, 0x56.
		rgb[i * 3 + 0] = static_cast<unsigned char>(pixels[i] >> 16);
		rgb[i * 3 + 1] = static_cast<unsigned char>(pixels[i] >> 8);
		rgb[i * 3 + 2] = static_cast<unsigned char>(pixels[i]);
	}
	// In writing mode the image is written and reported as a success without any comparison.
	if (getenv("KQ_WRITE_GOLDENS")) {
		stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 3, rgb.data(), static_cast<int>(width * 3));
		return ::testing::AssertionSuccess() << "written " << path;
	}
	int w = 0, h = 0, channels = 0;
	// Asks stb for 3 channels, so the loaded bytes line up with rgb whatever the file holds.
	unsigned char* image = stbi_load(path.c_str(), &w, &h, &channels, 3);
	if (!image)
		return ::testing::AssertionFailure() << "no golden image " << path;
	if (w != static_cast<int>(width) || h != static_cast<int>(height)) {
		stbi_image_free(image);
		return ::testing::AssertionFailure() << path << " is " << w << "x" << h;
	}
	size_t differing = 0;
	int worst = 0;
	// Each pixel counts by its largest channel difference; worst keeps the largest over the image
	// for the message.
	for (size_t i = 0; i < rgb.size(); i += 3) {
		int most = 0;
		for (int c = 0; c < 3; ++c)
			most = std::max(most, std::abs(static_cast<int>(rgb[i + c]) - static_cast<int>(image[i + c])));
		worst = std::max(worst, most);
		if (most > kChannelTolerance)
			++differing;
	}
	stbi_image_free(image);
	// The share of differing pixels, e.g. 30 of a 64 by 48 image is about 0.98 percent, is weighed
	// against kPixelTolerance.
	if (static_cast<double>(differing) / static_cast<double>(pixels.size()) > kPixelTolerance)
		return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ (worst by " << worst << ")";
	return ::testing::AssertionSuccess();
}

}  // namespace golden
