// The collision grid's line query against a brute-force test of the same
// triangles, in one run. The scene: a 256 x 256-unit heightfield of smooth
// hills and 500 box buildings on it; 1,000 lines of 10 to 200 units from
// above the ground. "GridLineFirstHit" and "GridLineAllHits" run every line
// through CCollisionGrid::GridLine with the stop conditions 0 and -1;
// "BruteForce" tests each line against every terrain triangle (two per
// 1-unit cell, the heights the terrain service gives) and the 12 triangles
// of every building. At start-up the nearest hit of every line is compared
// between the grid (all hits, nearest first) and the brute force; the
// counters report the lines that differ ("mismatches", which must be 0),
// those where the first-hit query found another than the nearest
// ("first_hit_not_nearest": it ends at the first hit of a cell, terrain
// first), and the allocations the grid made per query.
#include "base/CpuFeatures.h"
#include "base/Environment.h"
#include "base/EventSystem.h"
#include "base/InstanceMill.h"
#include "bench/BenchDefaults.h"
#include "bench/BenchRatios.h"
#include "engine/startup/ApplyConfig.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/testing/NetworkFake.h"
#include "platform/heapwarden/Heapwarden.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionInstanceMill.h"
#include "terrain/col/tests/TestObjects.h"
#include "terrain/generator/HeightfieldGenerator.h"
#include "terrain/tem/TerrainModifierService.h"
#include "terrain/tests/MapWriter.h"
#include "terrain/tmf/TerrainModificationFactory.h"
#include "terrain/tof/TerrainInstanceMill.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSide = 256;
constexpr int kBuildings = 500;
constexpr int kLines = 1000;
constexpr float kHeightScale = 0.01f;

uint16_t Elevation(uint32_t x, uint32_t z)
{
	return static_cast<uint16_t>(1000 + 800 * std::sin(0.05 * x) * std::cos(0.07 * z));
}

struct SLine
{
	base::CWorldCoordinate from, to;
};

// The nearest hit of a line: which object (0 the terrain, -1 none) and where.
struct SNearest
{
	gdb::PropertyId sgpId = -1;
	double x = 0, y = 0, z = 0;
};

struct SWorld
{
	SWorld()
	{
		ApplyProcessorExtensions(sse3dnow::is_SSE_available() != 0, sse3dnow::is_SSE2_available() != 0,
		                         sse3dnow::is_3DNow_available() != 0);
		// mkdtemp fills in the XXXXXX in place. If it fails, the constructor returns with open
		// still false, and Ready then skips every benchmark with an error.
		char pattern[] = "/tmp/kq_collision_bench_XXXXXX";
		if (!mkdtemp(pattern))
			return;
		const std::string root = pattern;
		std::filesystem::create_directories(root + "/Content/maps");
		SMapLayout layout;
		layout.width = layout.height = kSide;
		layout.heightScale = kHeightScale;
		layout.waterLevel = -1000.0f;
		layout.elevation = Elevation;
		const std::vector<uint8_t> bytes = MakeMap(layout);
		// If the file cannot be opened, nothing is written, and openMap below decides the outcome.
		if (FILE* file = fopen((root + "/Content/maps/bench.hmap").c_str(), "wb")) {
			fwrite(bytes.data(), 1, bytes.size(), file);
			fclose(file);
		}
		// The map is found under this directory. The directory is removed straight after openMap
		// returns, so everything later reads heights through the service, not from the file.
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", root.c_str());
		gdb::IGameDataBase::CreateSingleton();
		base::InstanceMill.RegisterObject(base::IID_MSGSYS, new CMsgSys());
		base::InstanceMill.RegisterObject(base::IID_TERRAINMODIFICATIONFACTORY, new tmf::CTerrainModificationFactory());
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, new netfake::CNetworkFake(false));
		base::InstanceMill.RegisterObject(base::IID_TERRAININSTANCEMILL, tof::CreateTerrainInstanceMill());
		base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, new CEnvironment());
		base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, new events::CEventSystem());
		auto* mill = new col::CCollisionInstanceMill();
		mill->RegisterProducer(&coltest::Produce);
		base::InstanceMill.RegisterObject(base::IID_COLLISIONINSTANCEMILL, mill);
		service = new tem::CTerrainModifier();
		base::InstanceMill.RegisterObject(base::IID_TERRAINMODIFIER, static_cast<tem::ITerrainModifier*>(service));
		service->AttachTerrainGenerator(&generator);
		open = service->openMap("bench");
		std::filesystem::remove_all(root);
		if (!open)
			return;

		// Heights are cached from the terrain service, not from Elevation. Ground and BruteForce
		// therefore use exactly the values the grid's terrain gives.
		heights.resize(kSide * kSide);
		for (uint32_t z = 0; z < kSide; ++z)
			for (uint32_t x = 0; x < kSide; ++x)
				heights[z * kSide + x] = service->getGridTerrainHeightAt(x, z, 0);

		grid = new CCollisionGrid();
		// The grid becomes the singleton before any building is added to it.
		ICollisionGrid::m_pSingleton = grid;
		// The fixed seed gives the same buildings and lines on every run, so the counters are
		// reproducible.
		std::mt19937 random(41);
		// Each call builds a fresh distribution over the one shared engine. The order of the calls
		// below therefore fixes every value.
		auto uniform = [&random](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
		const gdb::FolderId folder = gdb::IGameDataBase::m_pSingleton->CreateFolder(0, "Bench");
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		for (int i = 0; i < kBuildings; ++i) {
			// Centres lie in 8..248 and the half sizes drawn below are at most 3, so every box
			// stays over the 256-sample heightfield.
			const double x = uniform(8.0, 248.0), z = uniform(8.0, 248.0);
			const float hx = float(uniform(1.0, 3.0)), hy = float(uniform(2.0, 4.0)), hz = float(uniform(1.0, 3.0));
			const double y = Ground(x, z) + hy - 0.5;
			char name[16];
			snprintf(name, sizeof name, "b%d", i);
			const gdb::PropertyId id = db->CreateProperty(folder, name, gdb::fccT_SGP3DOBJECT, 1);
			// The record is filled while locked and unlocked before AddSGPObject, which is given
			// only the id.
			auto* r = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, gdb::kLockSilent));
			r->Position = {x, y, z};
			r->Scale = {hx, hy, hz};
			r->SphereCenter = {float(x), float(y), float(z)};
			r->SphereRadius = std::sqrt(hx * hx + hy * hy + hz * hz);
			db->Unlock(id);
			// A default behaviour is registered under each id, in the map coltest::Behaviours
			// returns, alongside the producer registered on the collision mill.
			coltest::Behaviours()[id] = coltest::SBehaviour{};
			grid->AddSGPObject(id);
			buildings.push_back({id, x, y, z, hx, hy, hz});
		}
		for (int i = 0; i < kLines; ++i) {
			// Starts lie 1 to 30 units above the ground, at least 20 units inside each edge.
			const double x = uniform(20.0, 236.0), z = uniform(20.0, 236.0), y = Ground(x, z) + uniform(1.0, 30.0);
			const double angle = uniform(0.0, 2.0 * M_PI), length = uniform(10.0, 200.0);
			const double drop = uniform(0.0, 40.0);
			// The floor of 1 keeps the square root off negative input when drop exceeds length.
			// For example, length 10 and drop 40 give 100 - 1600, raised to 1, so horizontal is 1.
			const double horizontal = std::sqrt(std::max(length * length - drop * drop, 1.0));
			// The clamp keeps the end over the heightfield, so a line near an edge can come out
			// shorter than length.
			const double ex = std::clamp(x + horizontal * std::cos(angle), 2.0, 250.0);
			const double ez = std::clamp(z + horizontal * std::sin(angle), 2.0, 250.0);
			SLine line;
			line.from.FromDoubles(x, y, z);
			line.to.FromDoubles(ex, y - drop, ez);
			lines.push_back(line);
		}
		// Compare runs once, here, before any benchmark is timed.
		Compare();
	}

	// Ground interpolates over the same diagonal split that BruteForce uses, (0,0) to (1,1) of
	// each cell. It requires 0 <= x, z < kSide - 1. For example, x = 3.75, z = 2.25 gives fx 0.75
	// > fz 0.25, so the result is h00 + (h10 - h00)*0.75 + (h11 - h10)*0.25.
	double Ground(double x, double z) const
	{
		const int ix = int(x), iz = int(z);
		const double fx = x - ix, fz = z - iz;
		const float* h = &heights[iz * kSide + ix];
		if (fx > fz)
			return h[0] + (h[1] - h[0]) * fx + (h[kSide + 1] - h[1]) * fz;
		return h[0] + (h[kSide] - h[0]) * fz + (h[kSide + 1] - h[kSide]) * fx;
	}

	SNearest Grid(const SLine& line, col::EStopCondition stop) const
	{
		// A fresh list for every query. Compare counts the allocations of this construction
		// separately.
		col::CCollisionList list;
		grid->GridLine(list, line.from, line.to, col::GRIDLINE_MODE_0, col::COLLISION_LOD_POLYGON, stop, 0, nullptr, 0,
		               0, 0);
		SNearest nearest;
		// Only the first contact in the list is read. A contact without a collision object is
		// reported as id -2, which matches neither terrain (0) nor none (-1).
		if (list.Collision()) {
			const col::IContact* c = list.GetNext();
			nearest = {c->m_pCollisionObject ? c->m_pCollisionObject->m_SGPId : -2, c->m_Position.GetXDouble(),
			           c->m_Position.GetYDouble(), c->m_Position.GetZDouble()};
		}
		return nearest;
	}

	// Every triangle of the scene, in coordinates relative to the line start.
	SNearest BruteForce(const SLine& line) const
	{
		// The segment and every triangle are built relative to line.from. Float coordinates stay
		// small, and p.SquaredLength() is the squared distance from the start, which picks the
		// nearest hit.
		const Mgc::Vector3 origin = line.from.GetFloatVector();
		Mgc::Vector3 d;
		line.to.GetRelativePosition(line.from, d);
		const Mgc::Segment3 segment{Mgc::Vector3(0.0f, 0.0f, 0.0f), d};
		float best = FLT_MAX;
		SNearest nearest;
		auto test = [&](const Mgc::Triangle3& triangle, gdb::PropertyId id) {
			Mgc::Vector3 p;
			// The strict < keeps the first-tested triangle on an exact tie: terrain before
			// buildings, and lower cells before higher ones.
			if (Mgc::FindIntersection(segment, triangle, p) && p.SquaredLength() < best) {
				best = p.SquaredLength();
				nearest = {id, double(origin.x) + p.x, double(origin.y) + p.y, double(origin.z) + p.z};
			}
		};
		for (uint32_t z = 0; z + 1 < kSide; ++z) {
			for (uint32_t x = 0; x + 1 < kSide; ++x) {
				const float* h = &heights[z * kSide + x];
				const Mgc::Vector3 p00(float(x) - origin.x, h[0] - origin.y, float(z) - origin.z);
				const Mgc::Vector3 p10 = p00 + Mgc::Vector3(1.0f, h[1] - h[0], 0.0f);
				const Mgc::Vector3 p01 = p00 + Mgc::Vector3(0.0f, h[kSide] - h[0], 1.0f);
				const Mgc::Vector3 p11 = p00 + Mgc::Vector3(1.0f, h[kSide + 1] - h[0], 1.0f);
				// Each triangle is given as a corner and two edges. These two split the cell along
				// p00-p11, as Ground does.
				test({p00, p10 - p00, p11 - p00}, 0);
				test({p00, p11 - p00, p01 - p00}, 0);
			}
		}
		for (const SBuilding& b : buildings) {
			Mgc::Triangle3 triangles[12];
			coltest::CBoxObject::Triangles(Mgc::Vector3(b.hx, b.hy, b.hz), triangles);
			// The box's triangles come out around the origin and are moved to the box centre
			// relative to the line start.
			const Mgc::Vector3 centre(float(b.x - origin.x), float(b.y - origin.y), float(b.z - origin.z));
			for (Mgc::Triangle3& t : triangles) {
				t.Origin += centre;
				test(t, b.id);
			}
		}
		return nearest;
	}

	// Ids must be equal. When both are -1 the positions are ignored; otherwise each coordinate
	// must agree within 2e-3.
	static bool Same(const SNearest& a, const SNearest& b)
	{
		return a.sgpId == b.sgpId && (a.sgpId == -1 || (std::fabs(a.x - b.x) < 2e-3 && std::fabs(a.y - b.y) < 2e-3 &&
		                                                std::fabs(a.z - b.z) < 2e-3));
	}

	void Compare()
	{
		for (const SLine& line : lines) {
			// Each line is queried three ways: brute force, all hits and first hit. A mismatch
			// means the all-hits nearest differs from the brute force; a first-hit difference only
			// raises firstHitNotNearest.
			const SNearest brute = BruteForce(line), all = Grid(line, col::STOP_COLLECT_ALL);
			const SNearest first = Grid(line, col::STOP_FIRST_HIT);
			mismatches += !Same(brute, all);
			firstHitNotNearest += !Same(brute, first);
			// hits counts lines the brute force saw hit anything. buildingHits counts those whose
			// nearest hit has an id above 0, that is, not terrain.
			hits += brute.sgpId != -1;
			buildingHits += brute.sgpId > 0;
		}
		// Allocations of the grid alone: the caller's list is made before.
		const uint32_t before = memory::MemMemory.MemoryStatus().dwAllocations;
		// The allocations the list's own construction makes are totalled here and subtracted at
		// the end, so only the grid's are counted.
		uint32_t listArrays = 0;
		for (const SLine& line : lines) {
			const uint32_t made = memory::MemMemory.MemoryStatus().dwAllocations;
			col::CCollisionList list;
			listArrays += memory::MemMemory.MemoryStatus().dwAllocations - made;
			grid->GridLine(list, line.from, line.to, col::GRIDLINE_MODE_0, col::COLLISION_LOD_POLYGON,
			               col::STOP_COLLECT_ALL, 0, nullptr, 0, 0, 0);
		}
		// For example, 3000 allocations beyond the lists' own over 1000 lines give 3.0 per query.
		allocationsPerQuery = double(memory::MemMemory.MemoryStatus().dwAllocations - before - listArrays) / kLines;
	}

	struct SBuilding
	{
		gdb::PropertyId id;
		double x, y, z;
		float hx, hy, hz;
	};

	teg::CHeightfieldGenerator generator;
	tem::CTerrainModifier* service = nullptr;
	CCollisionGrid* grid = nullptr;
	bool open = false;
	std::vector<float> heights;
	std::vector<SBuilding> buildings;
	std::vector<SLine> lines;
	int mismatches = 0;
	int firstHitNotNearest = 0;
	int hits = 0;
	int buildingHits = 0;
	double allocationsPerQuery = 0.0;
};

SWorld& World()
{
	// The scene, including Compare, is built on the first call, which is inside the first
	// benchmark to run, and is never destroyed.
	static SWorld* world = new SWorld();
	return *world;
}

// Every benchmark checks the scene first. A map that did not open, or any mismatch, skips the
// benchmark instead of timing it.
bool Ready(benchmark::State& state)
{
	SWorld& w = World();
	if (!w.open) {
		state.SkipWithError("the bench map did not open");
		return false;
	}
	if (w.mismatches) {
		state.SkipWithError("the grid's nearest hit differs from the brute force's");
		return false;
	}
	state.counters["lines"] = kLines;
	state.counters["hits"] = w.hits;
	state.counters["building_hits"] = w.buildingHits;
	state.counters["mismatches"] = w.mismatches;
	state.counters["first_hit_not_nearest"] = w.firstHitNotNearest;
	state.counters["allocations_per_query"] = w.allocationsPerQuery;
	return true;
}

void RunGrid(benchmark::State& state, col::EStopCondition stop)
{
	if (!Ready(state))
		return;
	SWorld& w = World();
	// Each iteration runs all kLines lines, so items processed is iterations * kLines and the rate
	// is per line.
	for (auto _ : state)
		for (const SLine& line : w.lines)
			benchmark::DoNotOptimize(w.Grid(line, stop));
	state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_GridLineFirstHit(benchmark::State& state) { RunGrid(state, col::STOP_FIRST_HIT); }
BENCHMARK(BM_GridLineFirstHit)->Unit(benchmark::kMillisecond);

void BM_GridLineAllHits(benchmark::State& state) { RunGrid(state, col::STOP_COLLECT_ALL); }
BENCHMARK(BM_GridLineAllHits)->Unit(benchmark::kMillisecond);

void BM_BruteForce(benchmark::State& state)
{
	if (!Ready(state))
		return;
	SWorld& w = World();
	for (auto _ : state)
		for (const SLine& line : w.lines)
			benchmark::DoNotOptimize(w.BruteForce(line));
	state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BruteForce)->Unit(benchmark::kMillisecond);

}  // namespace

// The grid's queries against the brute force over the same lines: an index
// that is not faster than testing every triangle has no reason to be.
int main(int argc, char** argv)
{
	using benchratios::EValue;
	int count = 0;
	// count receives the argument count of the returned list, which is passed on with it to
	// benchratios::Main.
	std::vector<char*> args = benchdefaults::Args(argc, argv, {benchdefaults::kInterleave}, count);
	// Each entry pairs a grid benchmark with BM_BruteForce on processor time. The 1.0 and true are
	// passed as given.
	return benchratios::Main(count, args.data(), "Collision grid / brute force, processor time",
	                         {{"grid line, first hit / brute force", "BM_GridLineFirstHit", "BM_BruteForce",
	                           EValue::CpuTime, nullptr, 1.0, true},
	                          {"grid line, all hits / brute force", "BM_GridLineAllHits", "BM_BruteForce",
	                           EValue::CpuTime, nullptr, 1.0, true}});
}
