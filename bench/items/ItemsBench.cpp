// The item manager's passes over 5,000 resting default items on the
// authority: the frame event (6), the game-logic tick (7) and the deletion
// event (8) fired into the "Items" folder, as the scene tick and the game
// logic fire them. Each pass reports the allocations it made, as the
// engine's memory manager counts them (operator new and its own blocks):
// "allocs" through the folder walk of the game database, "handler_allocs"
// for the manager's handler alone, called once per item; "rebuild_allocs"
// shows the count at work (the deletion pass's objects made anew).
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/rsc/XMLFile.h"
#include "game/items/ItemMgr.h"
#include "platform/heapwarden/Heapwarden.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Allocations of any kind so far: the engine's memory manager counts every
// operator new and every block of its own (the game database's arrays).
uint32_t Allocations() { return memory::MemMemory.MemoryStatus().dwAllocations; }

constexpr int kItems = 5000;
constexpr int kFrameEvent = kItemFrameEvent;
constexpr int kLogicEvent = 7;
constexpr int kDeletionEvent = gdb::gdbEventDeleting;

// The authority with its item manager and kItems resting items.
struct SWorld
{
	SWorld()
	{
		config.lognoconsole = 1;
		config.lognofile = 1;
		base::pFrameworkConfig = &config;
		base::blGlobal.bIsAuthority = true;
		base::blGlobal.bIsServer = true;
		gdb::IGameDataBase::CreateSingleton();
		messages = new CMsgSys();
		base::InstanceMill.RegisterObject(base::IID_MSGSYS, messages);
		CObjectDataBase::CreateSingleton();
		CItemMgr::createSingleton();
		mgr = CItemMgr::m_pSingleton;
		constexpr const char* kDefinition = "<Rest><Item sType=\"DefaultItem\"/></Rest>";
		file = new rsc::CXMLFile();
		file->Write(kDefinition, static_cast<int>(strlen(kDefinition)));
		file->ReadXML(nullptr);
		CObjectDataBase::m_pSingleton->LoadDefinitionFile("Rest", file);
		for (int i = 0; i < kItems; ++i) {
			SItemCreateInfo info{{100.0 + i, 1.0, 100.0 + i}, base::SQuaternion(), 0, 0, 0, false};
			ids.push_back(mgr->createItem("rest", "Rest", &info));
		}
	}
	// Builds the objects a deletion pass destroyed.
	void Rebuild()
	{
		for (int32_t id : ids)
			if (!mgr->FindObject(id))
				mgr->CreateItemObject("DefaultItem", id);
	}
	// Allocations of one pass of the manager's handler over every item.
	uint32_t HandlerPass(int event)
	{
		const uint32_t before = Allocations();
		for (int32_t id : ids)
			CItemMgr::ItemEventHandler(static_cast<gdb::EgdbEvent>(event), mgr, id, 0);
		return Allocations() - before;
	}

	base::CFrameworkConfig config;
	CMsgSys* messages = nullptr;
	CItemMgr* mgr = nullptr;
	rsc::CXMLFile* file = nullptr;
	std::vector<int32_t> ids;
};

SWorld& World()
{
	static SWorld* world = new SWorld();
	return *world;
}

void Pass(benchmark::State& state, int event)
{
	SWorld& w = World();
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (w.mgr->GetItemCount() != kItems) {
		state.SkipWithError("the items were not made");
		return;
	}
	if (event == kDeletionEvent)
		w.Rebuild();
	const uint32_t handler = w.HandlerPass(event);
	uint64_t allocations = 0, rebuilt = 0;
	for (auto _ : state) {
		if (event == kDeletionEvent) {
			state.PauseTiming();
			const uint32_t start = Allocations();
			w.Rebuild();
			rebuilt += Allocations() - start;
			state.ResumeTiming();
		}
		const uint32_t before = Allocations();
		db->FireEventInFolder(w.mgr->GetItemsFolder(), static_cast<gdb::EgdbEvent>(event));
		allocations += Allocations() - before;
	}
	if (event == kDeletionEvent)
		w.Rebuild();
	state.counters["items"] = kItems;
	state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
	state.counters["handler_allocs"] = static_cast<double>(handler);
	if (event == kDeletionEvent)
		state.counters["rebuild_allocs"] =
		    benchmark::Counter(static_cast<double>(rebuilt) / static_cast<double>(state.iterations()));
	state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_FramePass(benchmark::State& state) { Pass(state, kFrameEvent); }
void BM_LogicTickPass(benchmark::State& state) { Pass(state, kLogicEvent); }
void BM_DeletionPass(benchmark::State& state) { Pass(state, kDeletionEvent); }

BENCHMARK(BM_FramePass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogicTickPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeletionPass)->Unit(benchmark::kMicrosecond);

}  // namespace
