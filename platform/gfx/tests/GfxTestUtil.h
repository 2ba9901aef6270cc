// One OpenGL device for the whole test program (EGL surfaceless), and the
// helpers the layer's tests share.
#pragma once

#include "platform/gfx/Gfx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace gfxtest {

// The size of the back buffer that every test draws into and ReadBackBuffer reads back: 64 by 48
// pixels.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

// A function-local static is returned by reference, so CDeviceEnvironment can assign it and every
// test reaches the same adapter. Because the function is inline, every file that includes this
// header shares one instance.
inline gfx::CAdapter*& Adapter()
{
	static gfx::CAdapter* adapter = nullptr;
	return adapter;
}
inline gfx::CDevice*& Device()
{
	static gfx::CDevice* device = nullptr;
	return device;
}

inline gfx::SPresentParams Params()
{
	gfx::SPresentParams p = {};
	p.backBufferWidth = kWidth;
	p.backBufferHeight = kHeight;
	p.backBufferFormat = gfx::FMT_X8R8G8B8;
	p.windowed = true;
	p.enableAutoDepthStencil = true;
	p.autoDepthStencilFormat = gfx::FMT_D24S8;
	// A lockable back buffer is what lets ReadBackBuffer lock it with LOCK_READONLY.
	p.lockableBackBuffer = true;
	return p;
}

class CDeviceEnvironment : public ::testing::Environment
{
public:
	// A failed ASSERT returns from SetUp at once. So Device() stays null when the adapter opens
	// but the device is not created.
	void SetUp() override
	{
		std::string error;
		Adapter() = gfx::CAdapter::Open(nullptr, kWidth, kHeight, &error);
		ASSERT_NE(Adapter(), nullptr) << error;
		ASSERT_EQ(Adapter()->CreateDevice(Params(), &Device()), gfx::OK);
	}
	// The device is released before the adapter that made it. Resetting both handles to null keeps
	// a later TearDown from releasing them twice.
	void TearDown() override
	{
		if (Device())
			Device()->Release();
		if (Adapter())
			Adapter()->Release();
		Device() = nullptr;
		Adapter() = nullptr;
	}
};

// The back buffer as 0xAARRGGBB words, top row first.
inline std::vector<uint32_t> ReadBackBuffer()
{
	std::vector<uint32_t> pixels;
	gfx::CSurface* back = nullptr;
	if (gfx::Failed(Device()->GetBackBuffer(&back)))
		return pixels;
	gfx::SLockedRect r = {};
	if (!gfx::Failed(back->LockRect(r, nullptr, gfx::LOCK_READONLY))) {
		pixels.resize(kWidth * kHeight);
		// Rows are copied one at a time because the pitch may be larger than kWidth * 4 bytes.
		// Only the first kWidth words of each row are kept.
		for (uint32_t y = 0; y < kHeight; ++y)
			memcpy(&pixels[y * kWidth], static_cast<const char*>(r.bits) + y * r.pitch, kWidth * 4);
		back->UnlockRect();
	}
	back->Release();
	return pixels;
}

// Drops the alpha byte so tests compare colour alone: 0xFF102030 gives 0x102030.
inline uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }

}  // namespace gfxtest
