// Frames read back and compared with golden images (PNG files of the tests'
// own): every channel of a pixel within a tolerance, a share of the pixels
// allowed to differ more. With KQ_WRITE_GOLDENS set the frame is written
// instead, to be checked by eye before it is committed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class IBrell3DHal;

namespace golden {

constexpr int kChannelTolerance = 2;
constexpr double kPixelTolerance = 0.005;

// The device's back buffer, 0xAARRGGBB top row first, and its size; empty
// when the device has none.
std::vector<uint32_t> BackBuffer(IBrell3DHal& device, uint32_t& width, uint32_t& height);

// pixels: 0xAARRGGBB, top row first; path: the PNG file.
::testing::AssertionResult Compare(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                                   const std::string& path, const char* name);

}  // namespace golden
