// Game-database costs that later changes are compared against: creating and
// deleting properties, lock/unlock with and without events, and resolving
// member paths.
#include "engine/gdb/CGameDataBase.h"
#include "engine/gdb/GameRecords.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Does nothing, so the benchmarks that fire events on the config property time the database's own
// dispatch and not any work in the handler.
void Ignore(gdb::EgdbEvent, void*, gdb::PropertyId, long) {}

// One folder holding one config property, with the handler registered for that type; every
// benchmark below shares it.
struct SScene
{
	SScene()
	{
		folder = db.CreateFolder(0, "Bench");
		config = db.CreateProperty(folder, "Config", gdb::fccT_CONFIG, 1);
		db.RegisterEventHandler(gdb::fccT_CONFIG, nullptr, Ignore);
		// A first lock and unlock of the config property runs here, in setup, so it falls outside
		// every benchmark's timing.
		db.Lock(config, nullptr, nullptr, 0);
		db.Unlock(config);
	}
	gdb::CGameDataBase db;
	gdb::FolderId folder;
	gdb::PropertyId config;
};

SScene& Scene()
{
	// Made with new and never deleted, so the database lives until the process ends and is never
	// torn down at exit.
	static SScene* scene = new SScene();
	return *scene;
}

void BM_CreateDeleteProperty(benchmark::State& state)
{
	SScene& s = Scene();
	for (auto _ : state) {
		// Each iteration creates and then deletes the same "p" property, so the folder is back to
		// its starting size after every iteration.
		const gdb::PropertyId id = s.db.CreateProperty(s.folder, "p", gdb::fccT_CAMERA, 1);
		benchmark::DoNotOptimize(id);
		s.db.DeleteProperty(id, true);
	}
}
BENCHMARK(BM_CreateDeleteProperty);

void BM_CreateLockUnlockDelete(benchmark::State& state)
{
	SScene& s = Scene();
	for (auto _ : state) {
		const gdb::PropertyId id = s.db.CreateProperty(s.folder, "p", gdb::fccT_CONFIG, 1);
		// A fresh config property is also locked and unlocked with the two extra arguments before
		// it is deleted.
		s.db.Lock(id, nullptr, nullptr, 0);
		s.db.Unlock(id, 1, 2);
		s.db.DeleteProperty(id, true);
	}
}
BENCHMARK(BM_CreateLockUnlockDelete);

void BM_LockUnlockWithEvents(benchmark::State& state)
{
	SScene& s = Scene();
	for (auto _ : state) {
		// Same property as the silent benchmark; the only difference is the lock flag (0 here,
		// kLockSilent there), so comparing the two isolates the cost of events.
		benchmark::DoNotOptimize(s.db.Lock(s.config, nullptr, nullptr, 0));
		s.db.Unlock(s.config, 1, 2);
	}
}
BENCHMARK(BM_LockUnlockWithEvents);

void BM_LockUnlockSilent(benchmark::State& state)
{
	SScene& s = Scene();
	for (auto _ : state) {
		benchmark::DoNotOptimize(s.db.Lock(s.config, nullptr, nullptr, gdb::kLockSilent));
		s.db.Unlock(s.config);
	}
}
BENCHMARK(BM_LockUnlockSilent);

void BM_LockMemberPath(benchmark::State& state)
{
	SScene& s = Scene();
	gdb::SDataRef ref{};
	for (auto _ : state) {
		// The member path is given on every lock, so each iteration resolves it again into ref.
		benchmark::DoNotOptimize(s.db.Lock(s.config, "TerrainShadows.Objects.LOD2.Magnitude", &ref, gdb::kLockSilent));
		s.db.Unlock(s.config);
	}
}
BENCHMARK(BM_LockMemberPath);

void BM_ResolveMemberPath(benchmark::State& state)
{
	SScene& s = Scene();
	// The benchmark argument, 0 to 3 from DenseRange, picks one path, and SetLabel shows it in the
	// output.
	static const char* const kPaths[] = {"fov", "SoundConfig.VoiceVolume", "pmap_zoom", "mission"};
	const gdb::CDataType* type = s.db.GetDataType(s.config);
	// A raw, uninitialized buffer the size of the config type, for Get to resolve the path
	// against.
	std::unique_ptr<char[]> data(new char[type->GetSize()]);
	gdb::SDataRef ref{};
	const char* path = kPaths[state.range(0)];
	for (auto _ : state)
		benchmark::DoNotOptimize(type->Get(path, &ref, data.get()));
	state.SetLabel(path);
}
BENCHMARK(BM_ResolveMemberPath)->DenseRange(0, 3);

void BM_ResolveNestedArrayPath(benchmark::State& state)
{
	SScene& s = Scene();
	// The type comes from the type list, since the scene holds no effect-template property.
	const gdb::CDataType* type = s.db.GetDataTypeList()->GetDataType(gdb::fccT_EFFECTTEMPLATE);
	std::unique_ptr<char[]> data(new char[type->GetSize()]);
	gdb::SDataRef ref{};
	for (auto _ : state)
		benchmark::DoNotOptimize(type->Get("m_sPECont.m_sPEData[11].m_iUpdate", &ref, data.get()));
}
BENCHMARK(BM_ResolveNestedArrayPath);

void BM_FolderPathLookup(benchmark::State& state)
{
	SScene& s = Scene();
	for (auto _ : state)
		benchmark::DoNotOptimize(s.db.GetPropertyID("\\Bench\\Config"));
}
BENCHMARK(BM_FolderPathLookup);

}  // namespace
