// A frame of kMeshes small meshes (boxes of 24 vertices, 12 triangles) in
// kMaterials materials: through the scene renderer's pre-transformed list
// (transformed on the processor into the shared dynamic buffers, one batch
// per material run), against one glDrawElements per mesh with its World
// uniform (and the colour uniform per material run), the same effect bound.
// Each frame ends with glFinish, so that the drawing counts too. The
// counter "allocations" gives the allocations made while a frame's items
// were added. llvmpipe, EGL surfaceless; LP_NUM_THREADS is 1 unless set.
// llvmpipe allocates and frees buffers of the draw's vertices in every draw;
// glibc would give the top of the heap back to the system after each free
// and fault it in again at the next draw, which costs both ways more than
// the drawing. The program keeps freed memory in the heap (mallopt), as a
// driver with its own buffers would; KQ_BENCH_SYSTEM_MALLOC=1 leaves
// glibc's defaults. The program ends with the ratio of the two frames.
#include "base/Brell3DMath.h"
#include "base/CpuFeatures.h"
#include "base/Global.h"
#include "bench/BenchDevice.h"
#include "bench/BenchRatios.h"
#include "engine/gdb/GameRecords.h"
#include "platform/heapwarden/Heapwarden.h"
#include "render/device/Brell3DHal.h"
#include "render/device/MaterialManager.h"
#include "render/scene/SceneRenderer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

namespace {

constexpr uint32_t kSize = 256;
constexpr int kHeapKeptBytes = 256 << 20;
constexpr uint32_t kMeshes = 2000;
constexpr uint32_t kMaterials = 40;
constexpr uint32_t kBoxVertices = 24;
constexpr uint32_t kBoxTriangles = 12;
constexpr uint32_t kMeshFormat = VF_POSITION | VF_NORMAL | VF_DIFFUSE | VF_SPECULAR | VF_TEX0 | VF_TEX1;  // 48 bytes
constexpr const char* kEffect =
    "<effect><technique name=\"t0\"><pass>"
    "<vertex>uniform mat4 World, ViewProj; void main() { gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0))); }</vertex>"
    "<fragment>uniform vec4 MatDiff0; void main() { kqFragColor = vec4(MatDiff0.rgb, 1.0); }</fragment>"
    "</pass></technique></effect>";

struct SScene
{
	IBrell3DHal* device = nullptr;
	CBrell3D* renderer = nullptr;
	gdb::T_CONFIG config = {};
	int32_t materials[kMaterials] = {};
	float colours[kMaterials][4] = {};
	SMeshRenderData mesh[kMaterials] = {};  // one box per material, the same geometry
	std::vector<float> grouped;             // its vertices in blocks of four
	std::vector<uint16_t> indices;
	base::_SMatrix world[kMeshes];
	bool ready = false;
};

uint32_t MaterialOf(uint32_t i) { return i % kMaterials; }

// A box of half edge h: six faces of four corners each.
void BuildBox(SScene& s, float h)
{
	static const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
	s.grouped.assign(6 * 48, 0.0f);
	for (int f = 0; f < 6; ++f) {
		const float* n = normals[f];
		const bool vertical = n[1] != 0.0f;  // the top and bottom faces take z as up
		const float up[3] = {0.0f, vertical ? 0.0f : 1.0f, vertical ? 1.0f : 0.0f};
		const float right[3] = {n[1] * up[2] - n[2] * up[1], n[2] * up[0] - n[0] * up[2], n[0] * up[1] - n[1] * up[0]};
		const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
		float* block = s.grouped.data() + 48 * f;
		for (int k = 0; k < 4; ++k)
			for (int c = 0; c < 3; ++c) {
				block[4 * c + k] = h * (n[c] + corners[k][0] * right[c] + corners[k][1] * up[c]);
				block[12 + 4 * c + k] = n[c];
			}
		const auto b = static_cast<uint16_t>(4 * f);
		const uint16_t six[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
		                         b, static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 3)};
		s.indices.insert(s.indices.end(), six, six + 6);
	}
}

SScene& Scene()
{
	static SScene s;
	if (s.ready)
		return s;
	if (!getenv("KQ_BENCH_SYSTEM_MALLOC")) {
		mallopt(M_TRIM_THRESHOLD, kHeapKeptBytes);
		mallopt(M_MMAP_THRESHOLD, kHeapKeptBytes);
	}
	base::osGlobal.bSSE = sse3dnow::is_SSE_available() != 0;
	s.config.RenderOpaqueMesh = 1;
	base::blGlobal.pConfig = &s.config;
	s.device = benchdevice::Device(kSize);
	if (!s.device)
		return s;
	benchdevice::AddEffect(s.device, "bnch", kEffect);
	SLight light = {};
	light.Type = 3;
	light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
	light.Direction[2] = 1.0f;
	benchdevice::LitClipSpace(s.device, light);
	IBrell3D::CreateSingleton();
	s.renderer = static_cast<CBrell3D*>(IBrell3D::m_pSingleton);

	// The box, its buffers for the raw draws, and the meshes of each material.
	BuildBox(s, 0.01f);
	const SVertexBufferDesc vd = {kMeshFormat, kBoxVertices, RU_WRITEONLY, TP_MANAGED, 0};
	IBrellVertexBuffer* vb = nullptr;
	s.device->CreateVertexBuffer(&vd, &vb);
	BrellVertexPtr v;
	v.Lock(vb, 0, kBoxVertices, 0);
	for (uint32_t i = 0; i < kBoxVertices; ++i, ++v) {
		const float* block = s.grouped.data() + 48 * (i / 4);
		const uint32_t k = i % 4;
		v.SetPos(block[k], block[4 + k], block[8 + k]);
		v.SetNormal(block[12 + k], block[16 + k], block[20 + k]);
	}
	v.Unlock();
	const SIndexBufferDesc id = {RU_WRITEONLY, TP_MANAGED, kBoxTriangles * 3 * 2};
	IBrellIndexBuffer* ib = nullptr;
	s.device->CreateIndexBuffer(&id, &ib);
	void* data = nullptr;
	ib->Lock(0, 0, &data, 0);
	memcpy(data, s.indices.data(), s.indices.size() * 2);
	ib->Unlock();
	for (uint32_t m = 0; m < kMaterials; ++m) {
		SMaterialDesc desc = {};
		const uint32_t r = 64 + m * 4, g = 255 - m * 5, b = (m * 37) & 0xFF;
		desc.diffuse = 0xFF000000u | r << 16 | g << 8 | b;
		desc.entryCount = 1;
		desc.entries[0].effectCode = MakeFourCC("bnch");
		s.materials[m] = IBrellMaterialManager::m_pSingleton->AddMaterial(&desc, 0, true);
		const float rgba[4] = {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
		memcpy(s.colours[m], rgba, sizeof rgba);
		SMeshRenderData& mesh = s.mesh[m];
		mesh.vertexBuffer = vb;
		mesh.indexBuffer = ib;
		mesh.vertexCount = kBoxVertices;
		mesh.primitiveCount = kBoxTriangles;
		mesh.primitiveType = PRIM_TRIANGLELIST;
		mesh.vertexFormat = kMeshFormat;
		mesh.vertexStride = 48;
		mesh.materialId = s.materials[m];
		mesh.bufferSlot = -1;
		mesh.groupedVertices = s.grouped.data();
		mesh.systemIndices = s.indices.data();
	}
	// A 45 x 45 grid over the screen, each box turned a little.
	for (uint32_t i = 0; i < kMeshes; ++i) {
		base::_SMatrix turn, move;
		base::CBrell3DMath::SetRotateYMatrix(turn, 0.01f * static_cast<float>(i));
		base::CBrell3DMath::SetTranslateMatrix(
		    move, base::SVector3D(-0.95f + 1.9f * static_cast<float>(i % 45) / 45.0f,
		                          -0.95f + 1.9f * static_cast<float>(i / 45) / 45.0f, 0.5f));
		base::CBrell3DMath::MatrixMultiply(s.world[i], move, turn);
	}
	s.ready = true;
	return s;
}

uint32_t Allocations() { return memory::MemMemory.MemoryStatus().dwAllocations; }

void BM_PreTransformedList(benchmark::State& state)
{
	SScene& s = Scene();
	if (!s.device)
		return state.SkipWithError("no OpenGL device");
	benchdevice::StartFrame(s.device);
	uint64_t allocations = 0;
	for (auto _ : state) {
		const uint32_t before = Allocations();
		for (uint32_t i = 0; i < kMeshes; ++i) {
			const uint32_t m = MaterialOf(i);
			SRenderItem* item = s.renderer->AddToPreTransformedList(static_cast<float>(s.materials[m]));
			*item = {&s.mesh[m], &s.world[i], nullptr, nullptr, nullptr, 255, 0};
		}
		allocations += Allocations() - before;
		s.renderer->RenderPreTransformedList();
		s.renderer->ResetRenderLists();
		glFinish();
	}
	state.counters["allocations"] = static_cast<double>(allocations);
	benchdevice::FinishFrame(state, s.device, kSize);
	state.SetItemsProcessed(state.iterations() * kMeshes);
}

void BM_RawDrawPerMesh(benchmark::State& state)
{
	SScene& s = Scene();
	if (!s.device)
		return state.SkipWithError("no OpenGL device");
	IBrell3DHal* d = s.device;
	benchdevice::StartFrame(d);
	// One draw through the device leaves the effect's program, the buffers
	// and the states bound; the loop then makes the calls itself.
	IBrellMaterial* material = IBrellMaterialManager::m_pSingleton->GetMaterial(s.materials[0]);
	material->Apply(255);
	material->Release();
	d->SetTransform(TT_WORLD, &s.world[0]);
	s.mesh[0].vertexBuffer->SetStreamSource(0, 0);
	s.mesh[0].indexBuffer->SetIndices(0);
	d->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, kBoxVertices, 0, 0, kBoxTriangles);
	GLint program = 0;
	glGetIntegerv(GL_CURRENT_PROGRAM, &program);
	glUseProgram(static_cast<GLuint>(program));
	const GLint world = glGetUniformLocation(static_cast<GLuint>(program), "World");
	const GLint colour = glGetUniformLocation(static_cast<GLuint>(program), "MatDiff0");
	for (auto _ : state) {
		// In material order, as the renderer draws them.
		for (uint32_t m = 0; m < kMaterials; ++m) {
			glUniform4fv(colour, 1, s.colours[m]);
			for (uint32_t i = m; i < kMeshes; i += kMaterials) {
				glUniformMatrix4fv(world, 1, GL_FALSE, &s.world[i].m[0][0]);
				glDrawElements(GL_TRIANGLES, kBoxTriangles * 3, GL_UNSIGNED_SHORT, nullptr);
			}
		}
		glFinish();
	}
	benchdevice::FinishFrame(state, d, kSize);
	state.SetItemsProcessed(state.iterations() * kMeshes);
}

}  // namespace

BENCHMARK(BM_PreTransformedList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDrawPerMesh)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv)
{
	return benchratios::Main(argc, argv, "Scene: one draw per mesh over the pre-transformed pass",
	                         {{"llvmpipe frame: raw draw per mesh / pre-transformed", "BM_RawDrawPerMesh",
	                           "BM_PreTransformedList", benchratios::EValue::RealTime, nullptr, 1.5, false}});
}
