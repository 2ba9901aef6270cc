#include "render/device/tests/GoldenImage.h"

#include <algorithm>
#include <cstdlib>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace golden {

::testing::AssertionResult Compare(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                                   const std::string& path, const char* name)
{
	if (pixels.empty() || pixels.size() != size_t{width} * height)
		return ::testing::AssertionFailure() << "no back buffer";
	std::vector<unsigned char> rgb(pixels.size() * 3);
	for (size_t i = 0; i < pixels.size(); ++i) {
		rgb[i * 3 + 0] = static_cast<unsigned char>(pixels[i] >> 16);
		rgb[i * 3 + 1] = static_cast<unsigned char>(pixels[i] >> 8);
		rgb[i * 3 + 2] = static_cast<unsigned char>(pixels[i]);
	}
	if (getenv("KQ_WRITE_GOLDENS")) {
		stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 3, rgb.data(), static_cast<int>(width * 3));
		return ::testing::AssertionSuccess() << "written " << path;
	}
	int w = 0, h = 0, channels = 0;
	unsigned char* image = stbi_load(path.c_str(), &w, &h, &channels, 3);
	if (!image)
		return ::testing::AssertionFailure() << "no golden image " << path;
	if (w != static_cast<int>(width) || h != static_cast<int>(height)) {
		stbi_image_free(image);
		return ::testing::AssertionFailure() << path << " is " << w << "x" << h;
	}
	size_t differing = 0;
	int worst = 0;
	for (size_t i = 0; i < rgb.size(); i += 3) {
		int most = 0;
		for (int c = 0; c < 3; ++c)
			most = std::max(most, std::abs(static_cast<int>(rgb[i + c]) - static_cast<int>(image[i + c])));
		worst = std::max(worst, most);
		if (most > kChannelTolerance)
			++differing;
	}
	stbi_image_free(image);
	if (static_cast<double>(differing) / static_cast<double>(pixels.size()) > kPixelTolerance)
		return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ (worst by " << worst << ")";
	return ::testing::AssertionSuccess();
}

}  // namespace golden
