// One-pixel draws through IBrellMaterial::Apply and DrawIndexedPrimitive,
// with three effect parameters bound per draw (World, ViewProj, LightDiff0,
// all changing), against the same OpenGL calls made directly: three uniform
// uploads and one indexed draw. llvmpipe, EGL surfaceless; LP_NUM_THREADS is
// 1 unless set.
#include "base/Brell3DMath.h"
#include "base/FrameworkConfig.h"
#include "base/File.h"
#include "engine/Global.h"
#include "platform/window/Window.h"
#include "render/device/Brell3DHal.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t kSize = 256;
constexpr const char* kEffect =
    "<effect><technique name=\"t0\"><pass>"
    "<vertex>uniform mat4 World, ViewProj; void main() { gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0))); }</vertex>"
    "<fragment>uniform vec4 LightDiff0; void main() { kqFragColor = LightDiff0; }</fragment>"
    "</pass></technique></effect>";

struct SScene
{
	IBrell3DHal* device = nullptr;
	IBrellMaterial* material = nullptr;
	IBrellVertexBuffer* vertices = nullptr;
	IBrellIndexBuffer* indices = nullptr;
	base::_SMatrix viewProj[2];
	SLight lights[2];
	bool ready = false;
};

SScene& Scene()
{
	static SScene scene;
	if (scene.ready)
		return scene;
	setenv("LP_NUM_THREADS", "1", 0);
	static base::CFrameworkConfig config;
	config.lognoconsole = 1;
	config.lognofile = 1;
	base::pFrameworkConfig = &config;
	win::Startup(win::EBackEnd::Fake);
	S2DInit init = {kSize, kSize, 32, 1, 0, 0, "bench"};
	if (!IBrell3DHal::CreateSingleton(&init))
		return scene;
	scene.device = IBrell3DHal::m_pSingleton;
	const std::filesystem::path path = std::filesystem::temp_directory_path() / ("device_bench_" + std::to_string(getpid()) + ".fx");
	std::ofstream(path) << kEffect;
	auto* file = new base::CStdFile(path.c_str());
	scene.device->AddEffect(MakeFourCC("bnch"), 0, file);
	file->Release();
	std::filesystem::remove(path);
	SMaterialDesc desc = {};
	desc.entryCount = 1;
	desc.entries[0].effectCode = MakeFourCC("bnch");
	scene.device->CreateMaterial(&desc, &scene.material);
	// A quad of one pixel near the origin.
	const SVertexBufferDesc vd = {VF_POSITION, 4, RU_WRITEONLY, TP_MANAGED, 0};
	scene.device->CreateVertexBuffer(&vd, &scene.vertices);
	BrellVertexPtr v;
	v.Lock(scene.vertices, 0, 4, 0);
	const float p = 1.0f / kSize;
	v.SetPos(0, 0, 0), ++v, v.SetPos(p, 0, 0), ++v, v.SetPos(p, p, 0), ++v, v.SetPos(0, p, 0);
	v.Unlock();
	const SIndexBufferDesc id = {RU_WRITEONLY, TP_MANAGED, 12};
	scene.device->CreateIndexBuffer(&id, &scene.indices);
	void* data = nullptr;
	scene.indices->Lock(0, 0, &data, 0);
	const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
	memcpy(data, quad, sizeof quad);
	scene.indices->Unlock();
	for (int i = 0; i < 2; ++i) {
		base::CBrell3DMath::SetScaleMatrix(scene.viewProj[i], base::SVector3D(1.0f, 1.0f + 0.001f * i, 1.0f));
		scene.lights[i] = {};
		scene.lights[i].Type = 3;
		scene.lights[i].Diffuse = {1.0f, 0.5f * i, 0.25f, 1.0f};
	}
	scene.ready = true;
	return scene;
}

// Pixels drawn into the back buffer, so that both ways show the same work.
double LitPixels(IBrell3DHal* d)
{
	IBrellSurface* back = d->GetBackBuffer();
	SGfxRect r = {};
	back->LockRect(&r, nullptr, LF_READONLY);
	int lit = 0;
	for (uint32_t k = 0; r.bits && k < kSize * kSize; ++k)
		lit += (static_cast<const uint32_t*>(r.bits)[k] & 0xFFFFFF) != 0;
	back->UnlockRect();
	back->Release();
	return lit;
}

// The world matrix of draw i: a pixel of a 64 x 64 grid.
void World(base::_SMatrix& m, uint32_t i)
{
	base::CBrell3DMath::SetTranslateMatrix(m, base::SVector3D(-1.0f + 2.0f * static_cast<float>(i % 64) / 64.0f,
	                                                        -1.0f + 2.0f * static_cast<float>(i / 64 % 64) / 64.0f, 0.5f));
}

void BM_DeviceDraws(benchmark::State& state)
{
	SScene& s = Scene();
	if (!s.device) {
		state.SkipWithError("no OpenGL device");
		return;
	}
	IBrell3DHal* d = s.device;
	base::_SMatrix identity;
	base::CBrell3DMath::SetIdentityMatrix(identity);
	d->SetTransform(TT_PROJECTION, &identity);  // ViewProj is the view then
	d->BeginScene();
	d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0);
	uint32_t i = 0;
	base::_SMatrix world;
	for (auto _ : state) {
		World(world, i);
		d->SetTransform(TT_WORLD, &world);
		d->SetTransform(TT_VIEW, &s.viewProj[i & 1]);
		d->SetLight(1, s.lights[i & 1]);
		s.material->Apply(255);
		s.vertices->SetStreamSource(0, 0);
		s.indices->SetIndices(0);
		d->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, 4, 0, 0, 2);
		++i;
	}
	glFinish();
	state.counters["pixels"] = LitPixels(d);
	d->EndScene();
	d->Present(nullptr, nullptr);
	state.SetItemsProcessed(state.iterations());
}

void BM_RawDraws(benchmark::State& state)
{
	SScene& s = Scene();
	if (!s.device) {
		state.SkipWithError("no OpenGL device");
		return;
	}
	// One draw through the device leaves its program, buffers and states
	// bound; the loop then makes the same calls itself.
	IBrell3DHal* d = s.device;
	d->BeginScene();
	d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0);
	s.material->Apply(255);
	s.vertices->SetStreamSource(0, 0);
	s.indices->SetIndices(0);
	d->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, 4, 0, 0, 2);
	// The effect's program stays the current one after the draw.
	GLint program = 0;
	glGetIntegerv(GL_CURRENT_PROGRAM, &program);
	const GLint world = glGetUniformLocation(static_cast<GLuint>(program), "World");
	const GLint viewProj = glGetUniformLocation(static_cast<GLuint>(program), "ViewProj");
	const GLint light = glGetUniformLocation(static_cast<GLuint>(program), "LightDiff0");
	uint32_t i = 0;
	base::_SMatrix m;
	for (auto _ : state) {
		World(m, i);
		glUniformMatrix4fv(world, 1, GL_FALSE, &m.m[0][0]);
		glUniformMatrix4fv(viewProj, 1, GL_FALSE, &s.viewProj[i & 1].m[0][0]);
		const SColorValue& c = s.lights[i & 1].Diffuse;
		const float colour[4] = {c.r, c.g, c.b, c.a};
		glUniform4fv(light, 1, colour);
		glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, 0);
		++i;
	}
	glFinish();
	state.counters["pixels"] = LitPixels(d);
	d->EndScene();
	d->Present(nullptr, nullptr);
	state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_DeviceDraws)->MinTime(1.0);
BENCHMARK(BM_RawDraws)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	IBrell3DHal::DeleteSingleton();
	return 0;
}
