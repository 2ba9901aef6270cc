// What the benchmarks that draw share: the OpenGL device of the program
// (llvmpipe, EGL surfaceless, LP_NUM_THREADS 1 unless set), effects written
// from text, and a frame's start and end with the count of its lit pixels,
// so that ways of drawing the same frame can be seen to do the same work.
#pragma once

#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "platform/window/Window.h"
#include "render/device/Brell3DHal.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace benchdevice {

// The device of a square back buffer, made once; null when OpenGL is missing.
inline IBrell3DHal* Device(uint32_t size)
{
	static IBrell3DHal* device = [size]() -> IBrell3DHal* {
		setenv("LP_NUM_THREADS", "1", 0);
		static base::CFrameworkConfig config;
		config.lognoconsole = 1;
		config.lognofile = 1;
		base::pFrameworkConfig = &config;
		win::Startup(win::EBackEnd::Fake);
		S2DInit init = {size, size, 32, 1, 0, 0, "bench"};
		return IBrell3DHal::CreateSingleton(&init) ? IBrell3DHal::m_pSingleton : nullptr;
	}();
	return device;
}

// Adds the effect file's text under the code (technique 0).
inline void AddEffect(IBrell3DHal* d, const char (&code)[5], const char* text)
{
	const std::filesystem::path path =
	    std::filesystem::temp_directory_path() / (std::string(code) + "_bench_" + std::to_string(getpid()) + ".fx");
	std::ofstream(path) << text;
	auto* file = new base::CStdFile(path.c_str());
	d->AddEffect(MakeFourCC(code), 0, file);
	file->Release();
	std::filesystem::remove(path);
}

// Pixels drawn into the back buffer of the size.
inline double LitPixels(IBrell3DHal* d, uint32_t size)
{
	IBrellSurface* back = d->GetBackBuffer();
	SGfxRect r = {};
	back->LockRect(&r, nullptr, LF_READONLY);
	int lit = 0;
	for (uint32_t k = 0; r.bits && k < size * size; ++k)
		lit += (static_cast<const uint32_t*>(r.bits)[k] & 0xFFFFFF) != 0;
	back->UnlockRect();
	back->Release();
	return lit;
}

// A frame on the back buffer, cleared black.
inline void StartFrame(IBrell3DHal* d)
{
	d->BeginScene();
	d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0);
}

// After the timed loop: the frame drawn to its end, its lit pixels counted
// and shown.
inline void FinishFrame(benchmark::State& state, IBrell3DHal* d, uint32_t size)
{
	glFinish();
	state.counters["pixels"] = LitPixels(d, size);
	d->EndScene();
	d->Present(nullptr, nullptr);
}

}  // namespace benchdevice
