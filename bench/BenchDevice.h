// What the benchmarks that draw share: the OpenGL device of the program
// (llvmpipe, EGL surfaceless, LP_NUM_THREADS 1 unless set), effects written
// from text, a lit clip-space scene, and a frame's start and end with the
// count of its lit pixels, so that ways of drawing the same frame can be
// seen to do the same work; and a scope in which the draws reach no driver,
// so that a frame's processor time is the engine's own.
#pragma once

#include "base/Brell3DMath.h"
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

// Light 1 set to the light and switched on; the view and projection the
// identity, so that scene positions are clip-space positions.
inline void LitClipSpace(IBrell3DHal* d, const SLight& light)
{
	d->SetLight(1, light);
	d->LightEnable(1, true);
	d->SetTransform(TT_VIEW, &base::kIdentityMatrix);
	d->SetTransform(TT_PROJECTION, &base::kIdentityMatrix);
}

// A frame on the back buffer, cleared black.
inline void StartFrame(IBrell3DHal* d)
{
	d->BeginScene();
	d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0);
}

// After the timed loop: the frame drawn to its end, its lit pixels counted
// and shown; a frame without any is an error, not a timing.
inline void FinishFrame(benchmark::State& state, IBrell3DHal* d, uint32_t size)
{
	glFinish();
	const double pixels = LitPixels(d, size);
	state.counters["pixels"] = pixels;
	d->EndScene();
	d->Present(nullptr, nullptr);
	if (pixels == 0)
		state.SkipWithError("the frame shows no pixel: the timing measured no drawing");
}

// While one lives, the process's OpenGL draws reach no driver: each is
// counted and dropped. Every other call goes on, so the state the device
// believes bound stays bound. A frame's processor time is then the engine's
// (scene walk, batching, states, constants, buffer fills) with the driver's
// state calls, without the vertex and pixel work of its draws: at most the
// engine's own.
class CDroppedDraws
{
public:
	CDroppedDraws()
	{
		epoxy_glDrawArrays = [](GLenum, GLint, GLsizei) { ++Count(); };
		epoxy_glDrawElements = [](GLenum, GLsizei, GLenum, const void*) { ++Count(); };
		epoxy_glDrawElementsBaseVertex = [](GLenum, GLsizei, GLenum, const void*, GLint) { ++Count(); };
		epoxy_glDrawElementsInstanced = [](GLenum, GLsizei, GLenum, const void*, GLsizei) { ++Count(); };
	}
	~CDroppedDraws()
	{
		epoxy_glDrawArrays = m_Arrays;
		epoxy_glDrawElements = m_Elements;
		epoxy_glDrawElementsBaseVertex = m_BaseVertex;
		epoxy_glDrawElementsInstanced = m_Instanced;
	}
	CDroppedDraws(const CDroppedDraws&) = delete;
	CDroppedDraws& operator=(const CDroppedDraws&) = delete;

	// The draws dropped so far, by every scope.
	static uint64_t& Count()
	{
		static uint64_t count = 0;
		return count;
	}

private:
	PFNGLDRAWARRAYSPROC m_Arrays = epoxy_glDrawArrays;
	PFNGLDRAWELEMENTSPROC m_Elements = epoxy_glDrawElements;
	PFNGLDRAWELEMENTSBASEVERTEXPROC m_BaseVertex = epoxy_glDrawElementsBaseVertex;
	PFNGLDRAWELEMENTSINSTANCEDPROC m_Instanced = epoxy_glDrawElementsInstanced;
};

}  // namespace benchdevice
