// Costs of the terrain service's height query. "OneBlock" queries stay in
// one 16 x 16 block, beside CHeightInterpolator over a plain u16 array of the
// same samples, which is the least such a query can cost; "CachedBlocks"
// alternate between two blocks, so every query takes its block from the
// terrain cache; "GeneratedBlocks" clear the cache first, so every query
// has its block generated again.
#include "base/CpuFeatures.h"
#include "base/Environment.h"
#include "base/EventSystem.h"
#include "base/FrameworkConfig.h"
#include "base/HeightInterpolation.h"
#include "base/InstanceMill.h"
#include "bench/BenchRatios.h"
#include "engine/startup/ApplyConfig.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/testing/NetworkFake.h"
#include "terrain/generator/HeightfieldGenerator.h"
#include "terrain/tem/TerrainModifierService.h"
#include "terrain/tmf/TerrainModificationFactory.h"
#include "terrain/tof/TerrainInstanceMill.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSide = 64;
constexpr float kHeightScale = 0.01f;
constexpr size_t kPositions = 1024;

uint16_t Elevation(uint32_t x, uint32_t y)
{
	return static_cast<uint16_t>(1000 + 500 * std::sin(0.2 * x) * std::cos(0.15 * y));
}

// A 64 x 64 map written into a temporary install folder.
std::string WriteMap()
{
	char pattern[] = "/tmp/kq_terrain_bench_XXXXXX";
	if (!mkdtemp(pattern))
		return {};
	const std::string root = pattern;
	std::filesystem::create_directories(root + "/Content/maps");
	std::vector<uint8_t> bytes = {'H', 'M', 'A', 'P'};
	auto put = [&](uint32_t value) {
		for (int i = 0; i < 4; ++i)
			bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
	};
	uint32_t scale;
	memcpy(&scale, &kHeightScale, sizeof scale);
	for (uint32_t v : {1u, kSide, kSide, scale, 0u, 0u, 0u})
		put(v);
	for (uint32_t y = 0; y < kSide; ++y)
		for (uint32_t x = 0; x < kSide; ++x) {
			const uint16_t e = Elevation(x, y);
			bytes.push_back(static_cast<uint8_t>(e));
			bytes.push_back(static_cast<uint8_t>(e >> 8));
		}
	FILE* file = fopen((root + "/Content/maps/bench.hmap").c_str(), "wb");
	if (!file)
		return {};
	fwrite(bytes.data(), 1, bytes.size(), file);
	fclose(file);
	return root;
}

// The service as the engine registers it, with the map open; kept for the
// whole run.
struct SWorld
{
	SWorld()
	{
		// The processor extensions as the engine's start-up applies them:
		// the conversions to world coordinates take the SSE2 path.
		ApplyProcessorExtensions(sse3dnow::is_SSE_available() != 0, sse3dnow::is_SSE2_available() != 0,
		                         sse3dnow::is_3DNow_available() != 0);
		root = WriteMap();
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", root.c_str());
		gdb::IGameDataBase::CreateSingleton();
		base::InstanceMill.RegisterObject(base::IID_MSGSYS, new CMsgSys());
		base::InstanceMill.RegisterObject(base::IID_TERRAINMODIFICATIONFACTORY, new tmf::CTerrainModificationFactory());
		base::InstanceMill.RegisterObject(base::IID_TERRAININSTANCEMILL, tof::CreateTerrainInstanceMill());
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, new netfake::CNetworkFake(false));
		base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, new CEnvironment());
		base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, new events::CEventSystem());
		service = new tem::CTerrainModifier();
		base::InstanceMill.RegisterObject(base::IID_TERRAINMODIFIER, static_cast<tem::ITerrainModifier*>(service));
		service->AttachTerrainGenerator(&generator);
		open = service->openMap("bench");
		std::filesystem::remove_all(root);

		srand(11);
		for (size_t i = 0; i < kPositions; ++i) {
			// Inside block (1, 1): samples 16 to 31.
			const float x = 16.0f + 15.0f * float(rand()) / float(RAND_MAX);
			const float z = 16.0f + 15.0f * float(rand()) / float(RAND_MAX);
			positions.emplace_back(x, 0.0f, z);
		}
		for (uint32_t j = 0; j <= 16; ++j)
			for (uint32_t i = 0; i <= 16; ++i)
				samples[j * 17 + i] = Elevation(16 + i, 16 + j);
	}

	std::string root;
	teg::CHeightfieldGenerator generator;
	tem::CTerrainModifier* service = nullptr;
	bool open = false;
	std::vector<base::SVector3D> positions;
	uint16_t samples[17 * 17];
};

SWorld& World()
{
	static SWorld* world = new SWorld();
	return *world;
}

bool Ready(benchmark::State& state)
{
	if (World().open)
		return true;
	state.SkipWithError("the bench map did not open");
	return false;
}

void BM_InterpolatorOverU16Array(benchmark::State& state)
{
	SWorld& w = World();
	float heights[4];
	base::CHeightInterpolator interpolator(heights);
	size_t n = 0;
	for (auto _ : state) {
		const base::SVector3D& p = w.positions[n++ & (kPositions - 1)];
		const float fx = p.x - std::floor(p.x), fz = p.z - std::floor(p.z);
		const int i = (int(p.z) - 16) * 17 + (int(p.x) - 16);
		heights[0] = w.samples[i];
		heights[1] = w.samples[i + 1];
		heights[2] = w.samples[i + 17];
		heights[3] = w.samples[i + 18];
		benchmark::DoNotOptimize(interpolator.HeightAt(heights, fx, fz) * kHeightScale);
	}
}
BENCHMARK(BM_InterpolatorOverU16Array);

void BM_ServiceHeightOneBlock(benchmark::State& state)
{
	if (!Ready(state))
		return;
	SWorld& w = World();
	const base::SVector3D zero(0.0f, 0.0f, 0.0f);
	size_t n = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(
		    w.service->getInterpolatedTerrainHeightAt(zero, w.positions[n++ & (kPositions - 1)], nullptr));
}
BENCHMARK(BM_ServiceHeightOneBlock);

void BM_ServiceHeightAndNormalOneBlock(benchmark::State& state)
{
	if (!Ready(state))
		return;
	SWorld& w = World();
	const base::SVector3D zero(0.0f, 0.0f, 0.0f);
	base::SVector3D normal;
	size_t n = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(
		    w.service->getInterpolatedTerrainHeightAt(zero, w.positions[n++ & (kPositions - 1)], &normal));
}
BENCHMARK(BM_ServiceHeightAndNormalOneBlock);

void BM_ServiceHeightCachedBlocks(benchmark::State& state)
{
	if (!Ready(state))
		return;
	SWorld& w = World();
	// Every other query one block to the right.
	const base::SVector3D offsets[2] = {base::SVector3D(0.0f, 0.0f, 0.0f), base::SVector3D(16.0f, 0.0f, 0.0f)};
	size_t n = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(
		    w.service->getInterpolatedTerrainHeightAt(offsets[n & 1], w.positions[n & (kPositions - 1)], nullptr));
		++n;
	}
}
BENCHMARK(BM_ServiceHeightCachedBlocks);

void BM_ServiceHeightGeneratedBlocks(benchmark::State& state)
{
	if (!Ready(state))
		return;
	SWorld& w = World();
	const base::SVector3D zero(0.0f, 0.0f, 0.0f);
	size_t n = 0;
	// Each clear logs the cache's statistics: while timed the log is off,
	// and the statistics are logged once, after the row's first run.
	base::CFrameworkConfig quiet;
	quiet.lognoconsole = quiet.lognofile = 1;
	base::CFrameworkConfig* const saved = base::pFrameworkConfig;
	base::pFrameworkConfig = &quiet;
	for (auto _ : state) {
		w.service->clearCache();
		benchmark::DoNotOptimize(
		    w.service->getInterpolatedTerrainHeightAt(zero, w.positions[n++ & (kPositions - 1)], nullptr));
	}
	base::pFrameworkConfig = saved;
	static bool logged = false;
	if (!logged) {
		logged = true;
		w.service->clearCache();
	}
}
BENCHMARK(BM_ServiceHeightGeneratedBlocks);

}  // namespace

// A query inside one block is to cost at most twice the plain interpolation.
int main(int argc, char** argv)
{
	return benchratios::Main(argc, argv, "Terrain: the service's query over the plain interpolation",
	                         {{"processor time: one-block query / plain interpolator", "BM_ServiceHeightOneBlock",
	                           "BM_InterpolatorOverU16Array", benchratios::EValue::CpuTime, nullptr, 2.0, true}});
}
