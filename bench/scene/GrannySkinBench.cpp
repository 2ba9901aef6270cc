// Processor skinning of 10,000 four-influence vertices: the skinned
// models' routine against a plain scalar loop over the same data.
#include "bench/BenchRatios.h"
#include "render/scene/GrannyInstance.h"
#include "render/scene/GrannyMesh.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kVertices = 10000;
constexpr int kBones = 20;

// Input and output shared by both rows: kBones matrices of 16 floats, an identity bone-offset
// table, the vertices and the skinned results. Each row builds its own copy before its timing
// loop.
struct SData
{
	SData()
	{
		for (int b = 0; b < kBones; ++b)
		{
			// Each matrix starts as identity (m[0], m[5], m[10], m[15]), then gets a translation
			// in m[12] and m[13] and a small m[1] term; bone 10 gets 1.0, 0.5 and 0.1.
			float* m = composites.data() + 16 * b;
			for (int i = 0; i < 4; ++i)
				m[5 * i] = 1.0f;
			m[12] = float(b) * 0.1f, m[13] = 0.05f * float(b), m[1] = 0.01f * float(b);
			offsets[size_t(b)] = uint8_t(b);
		}
		for (int v = 0; v < kVertices; ++v)
		{
			SGrannySkinnedVertex& s = vertices[size_t(v)];
			// The four weights add up to 1.0, and the four bones are spread apart: vertex 5 takes
			// bones 5, 8, 12 and 16.
			s = {{float(v % 7), float(v % 11), float(v % 13)},
			     {0.4f, 0.3f, 0.2f, 0.1f},
			     {uint8_t(v % kBones), uint8_t((v + 3) % kBones), uint8_t((v + 7) % kBones), uint8_t((v + 11) % kBones)},
			     {0, 1, 0},
			     {0.5f, 0.5f},
			     {0, 0},
			     0};
		}
		level = {vertices.data(), indices.data(), kVertices, 0, 1.0f};
		map = {4, 0, uint8_t(kBones), offsets.data()};
	}
	std::vector<float> composites = std::vector<float>(16 * kBones, 0.0f);
	std::vector<uint8_t> offsets = std::vector<uint8_t>(kBones, 0);
	std::vector<SGrannySkinnedVertex> vertices = std::vector<SGrannySkinnedVertex>(kVertices);
	std::vector<uint16_t> indices = std::vector<uint16_t>(1, 0);
	std::vector<SGrannyOutVertex> out = std::vector<SGrannyOutVertex>(kVertices);
	SGrannyLODMesh level{};
	SGrannyBoneMap map{};
};

void BM_SkinnedModelRoutine(benchmark::State& state)
{
	SData d;
	for (auto _ : state)
	{
		GrannySkinVertices(4, d.level, d.map, d.composites.data(), kBones, d.out.data());
		// Keeps the output writes from being dropped as unused.
		benchmark::DoNotOptimize(d.out.data());
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SkinnedModelRoutine);

void BM_PlainScalarLoop(benchmark::State& state)
{
	SData d;
	for (auto _ : state)
	{
		for (int v = 0; v < kVertices; ++v)
		{
			const SGrannySkinnedVertex& in = d.vertices[size_t(v)];
			SGrannyOutVertex& o = d.out[size_t(v)];
			// Cleared because the influences below are added with +=; without it each frame would
			// sum onto the last one's result.
			std::memset(&o, 0, sizeof o);
			for (int k = 0; k < 4; ++k)
			{
				// The bone's slot goes through the offset table plus the map's base bone, 16
				// floats per matrix.
				const float* m = d.composites.data() + 16 * (d.offsets[in.bones[k]] + d.map.baseBone);
				const float w = in.weights[k];
				for (int j = 0; j < 3; ++j)
				{
					// Positions take the translation row m[12..14]; the normals below leave it
					// out, since directions must not move.
					o.position[j] += w * (in.position[0] * m[j] + in.position[1] * m[4 + j] +
					                      in.position[2] * m[8 + j] + m[12 + j]);
					o.normal[j] += w * (in.normal[0] * m[j] + in.normal[1] * m[4 + j] + in.normal[2] * m[8 + j]);
				}
			}
			// Texture coordinates pass through unskinned.
			std::memcpy(o.uv0, in.uv0, sizeof o.uv0);
			std::memcpy(o.uv1, in.uv1, sizeof o.uv1);
		}
		benchmark::DoNotOptimize(d.out.data());
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_PlainScalarLoop);

}  // namespace

// The routine is to be no slower than the plain scalar loop.
int main(int argc, char** argv)
{
	return benchratios::Main(argc, argv, "Skinning: the plain loop over the routine",
	                         {{"processor time: plain scalar loop / routine", "BM_PlainScalarLoop",
	                           "BM_SkinnedModelRoutine", benchratios::EValue::CpuTime, nullptr, 1.0, false}});
}
