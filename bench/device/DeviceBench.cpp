// One-pixel draws through IBrellMaterial::Apply and DrawIndexedPrimitive,
// with three effect parameters bound per draw (World, ViewProj, LightDiff0,
// all changing), against the same OpenGL calls made directly: three uniform
// uploads and one indexed draw. And small quads batched through CDynamicVBIB
// (kQuadsPerFrame a frame, one Allocate each) against the same quads
// streamed into mapped windows of buffers of their own and drawn with
// glDrawElementsBaseVertex. llvmpipe, EGL surfaceless; LP_NUM_THREADS is 1
// unless set. Each benchmark draws kWarmUpRounds rounds of its own work
// before it times (the first draws of a state compile inside Mesa), and a run
// whose frame shows no pixel ends with an error instead of a timing.
//
// The C library keeps the heap's top: in most cold starts Mesa's draw took a
// block at the heap's top and gave it back on every draw, so that the heap
// grew and was trimmed again each time (brk, page faults, copies into fresh
// pages: draws ~100x slower, depending on where the heap stood at start).
// The trim threshold is raised before the device is made.
#include "base/Brell3DMath.h"
#include "bench/BenchDevice.h"
#include "bench/BenchRatios.h"
#include "engine/Global.h"
#include "render/device/Brell3DHal.h"
#include "render/device/DynamicVBIB.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <malloc.h>

namespace {

constexpr uint32_t kSize = 256;
constexpr int kWarmUpRounds = 512;
constexpr int kTrimThresholdBytes = 256 << 20;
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
	scene.device = benchdevice::Device(kSize);
	if (!scene.device)
		return scene;
	benchdevice::AddEffect(scene.device, "bnch", kEffect);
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

void StartFrame(IBrell3DHal* d) { benchdevice::StartFrame(d); }

// Untimed rounds of the benchmark's own work, drawn to their end.
template <typename Round>
void WarmUp(Round&& round)
{
	for (int k = 0; k < kWarmUpRounds; ++k)
		round();
	glFinish();
}

void FinishFrame(benchmark::State& state, IBrell3DHal* d) { benchdevice::FinishFrame(state, d, kSize); }

// The world matrix of draw i: a pixel of a 64 x 64 grid.
void World(base::_SMatrix& m, uint32_t i)
{
	base::CBrell3DMath::SetTranslateMatrix(m, base::SVector3D(-1.0f + 2.0f * static_cast<float>(i % 64) / 64.0f,
	                                                        -1.0f + 2.0f * static_cast<float>(i / 64 % 64) / 64.0f, 0.5f));
}

void BM_DeviceDraws(benchmark::State& state)
{
	SScene& s = Scene();
	if (!s.device)
		return state.SkipWithError("no OpenGL device");
	IBrell3DHal* d = s.device;
	base::_SMatrix identity;
	base::CBrell3DMath::SetIdentityMatrix(identity);
	d->SetTransform(TT_PROJECTION, &identity);  // ViewProj is the view then
	d->LightEnable(1, true);
	uint32_t i = 0;
	base::_SMatrix world;
	auto draw = [&] {
		World(world, i);
		d->SetTransform(TT_WORLD, &world);
		d->SetTransform(TT_VIEW, &s.viewProj[i & 1]);
		d->SetLight(1, s.lights[i & 1]);
		s.material->Apply(255);
		s.vertices->SetStreamSource(0, 0);
		s.indices->SetIndices(0);
		d->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, 4, 0, 0, 2);
		++i;
	};
	StartFrame(d);
	WarmUp(draw);
	for (auto _ : state)
		draw();
	FinishFrame(state, d);
	state.SetItemsProcessed(state.iterations());
}

void BM_RawDraws(benchmark::State& state)
{
	SScene& s = Scene();
	if (!s.device)
		return state.SkipWithError("no OpenGL device");
	// One draw through the device leaves its program, buffers and states
	// bound; the loop then makes the same calls itself.
	IBrell3DHal* d = s.device;
	StartFrame(d);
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
	auto draw = [&] {
		World(m, i);
		glUniformMatrix4fv(world, 1, GL_FALSE, &m.m[0][0]);
		glUniformMatrix4fv(viewProj, 1, GL_FALSE, &s.viewProj[i & 1].m[0][0]);
		const SColorValue& c = s.lights[i & 1].Diffuse;
		const float colour[4] = {c.r, c.g, c.b, c.a};
		glUniform4fv(light, 1, colour);
		glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, 0);
		++i;
	};
	WarmUp(draw);
	for (auto _ : state)
		draw();
	FinishFrame(state, d);
	state.SetItemsProcessed(state.iterations());
}

// --- Small quads ---

constexpr uint32_t kQuadsPerFrame = 256;
constexpr uint32_t kQuadFormat = VF_POSITIONRHW | VF_DIFFUSE;
constexpr uint32_t kQuadVertexBytes = 20;
constexpr const char* kQuadEffect =
    "<effect><technique name=\"t0\"><pass>"
    "<vertex>out vec4 vDiffuse; void main() { gl_Position = kqScreen(kqPosition); vDiffuse = kqDiffuse; }</vertex>"
    "<fragment>in vec4 vDiffuse; void main() { kqFragColor = vDiffuse; }</fragment>"
    "</pass></technique></effect>";

struct SQuadVertex
{
	float x, y, z, rhw;
	uint32_t colour;
};

// Quad q of a frame: one pixel of a 64 x 64 grid of 4-pixel cells.
void WriteQuad(SQuadVertex* v, uint32_t q, uint32_t frame)
{
	const float x = static_cast<float>(q % 64 * 4), y = static_cast<float>(q / 64 % 64 * 4);
	const uint32_t colour = 0xFF000000u | ((q * 2654435761u + frame) & 0xFFFFFFu);
	v[0] = {x - 0.5f, y - 0.5f, 0.5f, 1.0f, colour};
	v[1] = {x + 0.5f, y - 0.5f, 0.5f, 1.0f, colour};
	v[2] = {x + 0.5f, y + 0.5f, 0.5f, 1.0f, colour};
	v[3] = {x - 0.5f, y + 0.5f, 0.5f, 1.0f, colour};
}

IBrellMaterial* g_pQuadMaterial = nullptr;

IBrellMaterial* QuadMaterial(IBrell3DHal* d)
{
	IBrellMaterial*& material = g_pQuadMaterial;
	if (material)
		return material;
	benchdevice::AddEffect(d, "quad", kQuadEffect);
	SMaterialDesc desc = {};
	desc.entryCount = 1;
	desc.entries[0].effectCode = MakeFourCC("quad");
	d->CreateMaterial(&desc, &material);
	return material;
}

// A frame of quads through the batch, one Allocate each.
void BatchQuads(CDynamicVBIB& batch, IBrellMaterial* material, uint32_t quads, uint32_t frame)
{
	batch.Begin();
	for (uint32_t q = 0; q < quads; ++q) {
		void* vertices = nullptr;
		unsigned short* indices = nullptr;
		batch.Allocate(material, 4, -1, -1, 6, &vertices, &indices, 255, nullptr);
		WriteQuad(static_cast<SQuadVertex*>(vertices), q, frame);
		CDynamicVBIB::AppendQuadIndices(indices, 1);
	}
	batch.End();
}

void BM_DynamicQuads(benchmark::State& state)
{
	SScene& s = Scene();
	if (!s.device)
		return state.SkipWithError("no OpenGL device");
	IBrell3DHal* d = s.device;
	IBrellMaterial* material = QuadMaterial(d);
	CDynamicVBIB batch(kQuadFormat, 0, 0);
	StartFrame(d);
	uint32_t frame = 0;
	WarmUp([&] { BatchQuads(batch, material, kQuadsPerFrame, frame++); });
	for (auto _ : state)
		BatchQuads(batch, material, kQuadsPerFrame, frame++);
	FinishFrame(state, d);
	state.SetItemsProcessed(state.iterations() * kQuadsPerFrame);
}

// The same quads into buffers of the benchmark's own: a window of each
// buffer mapped without synchronisation behind the earlier ones, the whole
// buffer invalidated when it wraps, one draw a frame.
void BM_RawQuads(benchmark::State& state)
{
	SScene& s = Scene();
	if (!s.device)
		return state.SkipWithError("no OpenGL device");
	IBrell3DHal* d = s.device;
	IBrellMaterial* material = QuadMaterial(d);
	// One quad through the device leaves its program and states in place.
	{
		CDynamicVBIB batch(kQuadFormat, 0, 0);
		StartFrame(d);
		BatchQuads(batch, material, 1, 0);
	}
	GLint program = 0;
	glGetIntegerv(GL_CURRENT_PROGRAM, &program);
	material->Apply(255);
	// The device's pass program stays bound after End; bind it for the raw draws.
	glUseProgram(static_cast<GLuint>(program));
	// The device's vertex array and buffer go back in place at the end, so
	// that the device's benchmarks may run after this one.
	GLint deviceVao = 0, deviceBuffer = 0;
	glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &deviceVao);
	glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &deviceBuffer);
	GLuint vao = 0, buffers[2] = {};
	glGenVertexArrays(1, &vao);
	glBindVertexArray(vao);
	glGenBuffers(2, buffers);
	glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
	glBufferData(GL_ARRAY_BUFFER, kDynamicVertexBytes, nullptr, GL_DYNAMIC_DRAW);
	glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
	glBufferData(GL_ELEMENT_ARRAY_BUFFER, kDynamicIndexCapacity * 2, nullptr, GL_DYNAMIC_DRAW);
	glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, kQuadVertexBytes, nullptr);
	glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, kQuadVertexBytes, reinterpret_cast<const void*>(16));
	glEnableVertexAttribArray(0);
	glEnableVertexAttribArray(2);
	uint32_t vertexPosition = 0, indexPosition = 0, frame = 0;
	auto draw = [&] {
		GLbitfield vertexAccess = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
		if (vertexPosition + g_fence_num_vertices > kDynamicVertexCapacity) {
			vertexPosition = 0;
			vertexAccess = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
		}
		GLbitfield indexAccess = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
		if (indexPosition + g_fence_num_indices > kDynamicIndexCapacity) {
			indexPosition = 0;
			indexAccess = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
		}
		auto* vertices = static_cast<SQuadVertex*>(glMapBufferRange(
		    GL_ARRAY_BUFFER, vertexPosition * kQuadVertexBytes, g_fence_num_vertices * kQuadVertexBytes, vertexAccess));
		auto* indices = static_cast<unsigned short*>(
		    glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, indexPosition * 2, g_fence_num_indices * 2, indexAccess));
		for (uint32_t q = 0; q < kQuadsPerFrame; ++q) {
			WriteQuad(vertices + 4 * q, q, frame);
			const auto b = static_cast<unsigned short>(4 * q);
			const unsigned short six[6] = {b, static_cast<unsigned short>(b + 1), static_cast<unsigned short>(b + 2),
			                               b, static_cast<unsigned short>(b + 2), static_cast<unsigned short>(b + 3)};
			memcpy(indices + 6 * q, six, sizeof six);
		}
		glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
		glUnmapBuffer(GL_ARRAY_BUFFER);
		glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(6 * kQuadsPerFrame), GL_UNSIGNED_SHORT,
		                         reinterpret_cast<const void*>(uintptr_t{indexPosition} * 2), static_cast<GLint>(vertexPosition));
		vertexPosition += g_fence_num_vertices;
		indexPosition += g_fence_num_indices;
		++frame;
	};
	WarmUp(draw);
	for (auto _ : state)
		draw();
	FinishFrame(state, d);
	glBindVertexArray(static_cast<GLuint>(deviceVao));
	glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(deviceBuffer));
	glDeleteBuffers(2, buffers);
	glDeleteVertexArrays(1, &vao);
	state.SetItemsProcessed(state.iterations() * kQuadsPerFrame);
}

BENCHMARK(BM_DeviceDraws)->MinTime(1.0);
BENCHMARK(BM_RawDraws)->MinTime(1.0);
BENCHMARK(BM_DynamicQuads)->MinTime(1.0);
BENCHMARK(BM_RawQuads)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
	mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
	// The device's calls are to cost at most twice the same calls made directly.
	using benchratios::EValue;
	const int result = benchratios::Main(
	    argc, argv, "Device: ours over the same OpenGL calls",
	    {{"processor time: device draws / raw draws", "BM_DeviceDraws", "BM_RawDraws", EValue::CpuTime, nullptr, 2.0, true},
	     {"processor time: dynamic quads / raw quads", "BM_DynamicQuads", "BM_RawQuads", EValue::CpuTime, nullptr, 2.0,
	      true}});
	if (g_pQuadMaterial)
		g_pQuadMaterial->Release();
	if (IBrell3DHal::m_pSingleton)
		IBrell3DHal::m_pSingleton->ReleaseAll();
	IBrell3DHal::DeleteSingleton();
	return result;
}
