// The terrain service as the engine runs it, for the terrain tests: the game
// database, the message system, the modification factory, the terrain object
// factory, a network service without transport, the environment and the
// event system registered, the service with its heightfield generator, maps
// written into a temporary install folder, a crater modification and a
// recorder of the terrain events.
#pragma once

#include "base/Environment.h"
#include "base/EventSystem.h"
#include "base/InstanceMill.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/testing/NetworkFake.h"
#include "terrain/generator/HeightfieldGenerator.h"
#include "terrain/generator/HeightfieldMap.h"
#include "terrain/generator/TerrainPieces.h"
#include "terrain/tem/Modification.h"
#include "terrain/tem/TerrainModifierService.h"
#include "terrain/tem/TerrainModules.h"
#include "terrain/tests/MapWriter.h"
#include "terrain/tmf/TerrainModificationFactory.h"
#include "terrain/tof/TerrainInstanceMill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Lowers the elevation of the samples within radius of a centre (sample
// indices) by depth; counts its replays onto data and onto terrain objects.
class CCraterModification : public tem::CModification
{
public:
	// This is the type byte the crater producer registers under by default and the type every
	// crater sets, so a factory lookup of 1 makes craters.
	static constexpr unsigned char kType = 1;
	// These count Apply calls with and without terrain info. They are static, so they carry across
	// tests until SetUp sets both back to 0.
	static inline int s_DataReplays = 0;
	static inline int s_ObjectReplays = 0;

	// This makes a crater with no data. isExcludedFromDamageMarks and Apply treat it as a crater
	// that changes nothing.
	CCraterModification() { SetType(kType); }
	CCraterModification(uint16_t x, uint16_t y, uint8_t radius, uint16_t depth)
	{
		SetType(kType);
		// The seven bytes are little-endian: x in bytes 0 and 1, y in 2 and 3, radius in 4, depth
		// in 5 and 6. getOrigin and Apply read them back at these offsets.
		const uint8_t data[7] = {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), radius, uint8_t(depth),
		                         uint8_t(depth >> 8)};
		SetData(data, sizeof data);
	}
	const char* GetKindName() const override { return "crater"; }
	// The square around the crater, in 1/256 world units (a sample is one
	// unit); a crater without data leaves no damage mark.
	void getOrigin(uint32_t& x, uint32_t& y) const override
	{
		if (isExcludedFromDamageMarks())
			return tem::CModification::getOrigin(x, y);
		const uint8_t* d = GetData();
		// The origin is the centre less the radius, clamped at 0, then shifted into 1/256 units. A
		// centre of 10 with radius 3 gives 7 << 8 = 1792; a centre of 2 with radius 3 gives 0.
		x = uint32_t(std::max(0, (d[0] | d[1] << 8) - d[4])) << 8;
		y = uint32_t(std::max(0, (d[2] | d[3] << 8) - d[4])) << 8;
	}
	void getExtent(uint32_t& x, uint32_t& y) const override
	{
		// The extent is the full width of the square, 2 × radius samples in 1/256 units. A radius
		// of 3 gives 6 << 8 = 1536 in both directions.
		x = y = isExcludedFromDamageMarks() ? 0 : uint32_t(2 * GetData()[4]) << 8;
	}
	bool isExcludedFromDamageMarks() const override { return GetDataLength() < 7; }
	// Elevation, and the terrain objects of the sub-tile (it only counts those).
	bool CanHandleTerrainDataType(unsigned char type) const override
	{
		return type == teg::kDataTypeElevation || type == teg::kDataTypeTerrainObjects;
	}
	void AddHandledTerrainDataTypes(teg::ITerrainDataTypeSet* set) const override { set->Add(teg::kDataTypeElevation); }
	void Apply(uint32_t, uint32_t, teg::ITerrainInfo* info) const override
	{
		// A null info stands for the terrain objects of the sub-tile; the call is only counted and
		// no data changes.
		if (!info) {
			++s_ObjectReplays;
			return;
		}
		// The count comes before the length check, so an empty crater still counts as a data
		// replay.
		++s_DataReplays;
		const uint8_t* d = GetData();
		if (GetDataLength() < 7)
			return;
		const int cx = d[0] | d[1] << 8, cy = d[2] | d[3] << 8, r = d[4], depth = d[5] | d[6] << 8;
		auto* samples = static_cast<uint16_t*>(info->GetData(teg::kDataTypeElevation));
		if (!samples)
			return;
		uint32_t rect[4];
		info->GetRect(rect);
		// level is the step between neighbouring entries in samples: a resolution shift of 8 steps
		// one sample per entry, and 9 steps two. pitch is both the row length and the row count
		// walked below.
		const uint32_t level = info->GetResolutionShift() - 8, pitch = info->GetPitch();
		for (uint32_t j = 0; j < pitch; ++j)
			for (uint32_t i = 0; i < pitch; ++i) {
				// Entry (i, j) sits at the rect's first two entries shifted down by 8, plus the
				// index scaled by level.
				const int x = int(rect[0] >> 8) + int(i << level), y = int(rect[1] >> 8) + int(j << level);
				uint16_t& v = samples[j * pitch + i];
				// Samples equal to 0xFFFF are left alone; the rest inside the circle are lowered,
				// clamped at 0. Example: centre (10,10), radius 2, sample at (11,11) gives 1 + 1 =
				// 2 ≤ 4. With depth 300, a value of 100 becomes 0 and a value of 1000 becomes 700.
				if (v != 0xFFFF && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
					v = v > depth ? uint16_t(v - depth) : 0;
			}
	}
};

// The producer of type 1 (or another type), made on the heap: the factory
// releases it.
class CCraterProducer : public tmf::IModificationProducer
{
public:
	// released, when given, counts Release calls, so a test can tell whether the factory or the
	// test freed the producer.
	explicit CCraterProducer(unsigned char type = CCraterModification::kType, int* released = nullptr)
	    : m_Type(type), m_pReleased(released)
	{
	}
	void AddHandledTerrainDataTypes(teg::ITerrainDataTypeSet* set) const override { set->Add(teg::kDataTypeElevation); }
	bool CanHandleTerrainDataType(unsigned char type) const override
	{
		return type == teg::kDataTypeElevation || type == teg::kDataTypeTerrainObjects;
	}
	tmf::IModification* CreateModification() override { return new CCraterModification(); }
	void Release() override
	{
		if (m_pReleased)
			++*m_pReleased;
		// The destructor is private, so this is the only way a producer is destroyed, and the
		// object must come from new.
		delete this;
	}
	unsigned char GetType() const override { return m_Type; }

private:
	virtual ~CCraterProducer() = default;
	unsigned char m_Type;
	int* m_pReleased;
};

// Records the terrain events with their areas.
class CEventRecorder : public events::IEventListener
{
public:
	struct SEvent
	{
		std::string name;
		tem::STerrainEventArea area;
	};

	explicit CEventRecorder(events::CEventSystem* events) : m_pEvents(events)
	{
		// The recorder listens to every terrain event name; the destructor unregisters it from all
		// of them at once.
		for (const char* name : tem::CTerrainModifier::eventNames)
			m_pEvents->registerEventListener(name, this);
	}
	~CEventRecorder() { m_pEvents->unregisterEventListener(this); }
	const char* getName() const override { return "CEventRecorder"; }
	void onEvent(unsigned int id, const void* data) override
	{
		// Events other than the two handled below keep an empty area.
		SEvent event{m_pEvents->getEventNameByID(id), {}};
		if (data && event.name == "TerrainGeometryHasChanged")
			event.area = *static_cast<const tem::STerrainEventArea*>(data);
		if (data && event.name == "InvalidatedTerrainData") {
			const auto* invalidation = static_cast<const tem::STerrainInvalidation*>(data);
			// An invalidation is turned into the same area record: its corners fill the area, and
			// the remaining fields are fixed at 1, 0 and 0.
			event.area = {1, invalidation->x0, invalidation->y0, invalidation->x1, invalidation->y1, 0, 0};
		}
		// Events are kept in arrival order, so tests can compare the whole sequence.
		events.push_back(event);
	}
	void onUnregisterEvent(unsigned int) override {}
	std::vector<std::string> Names() const
	{
		std::vector<std::string> names;
		for (const SEvent& e : events)
			names.push_back(e.name);
		return names;
	}

	std::vector<SEvent> events;

private:
	events::CEventSystem* m_pEvents;
};

class CTerrainWorld : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The globals are saved so TearDown can restore them. The test runs as authority and not
		// as server.
		m_bSavedAuthority = base::blGlobal.bIsAuthority;
		m_bSavedServer = base::blGlobal.bIsServer;
		m_SavedRoot = base::blGlobal.InstallDirectory0;
		base::blGlobal.bIsAuthority = true;
		base::blGlobal.bIsServer = false;
		// mkdtemp replaces the six X characters in place, so afterwards pattern holds the new
		// folder's path.
		char pattern[] = "/tmp/kq_terrain_XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		m_Root = pattern;
		std::filesystem::create_directories(m_Root + "/Content/maps");
		// The install folder now points at the temporary root, so maps written by WriteMap sit
		// under its Content/maps folder.
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", m_Root.c_str());

		// The game database is created first and deleted in TearDown only after every registered
		// service is released.
		gdb::IGameDataBase::CreateSingleton();
		// Each service goes through Register, which records it in m_Registered so Unregister can
		// release it. The instance mill and the environment are held only there.
		Register(base::IID_MSGSYS, m_pMsgSys = new CMsgSys());
		Register(base::IID_TERRAINMODIFICATIONFACTORY, m_pFactory = new tmf::CTerrainModificationFactory());
		Register(base::IID_NETWORKSERVICE, m_pNetwork = new netfake::CNetworkFake(false));
		Register(base::IID_TERRAININSTANCEMILL, tof::CreateTerrainInstanceMill());
		Register(base::IID_ENVIRONMENT, new CEnvironment());
		Register(base::IID_EVENTSYSTEM, m_pEvents = new events::CEventSystem());
		// The generator is a member, so it stays alive while attached to the service, until
		// TearDown.
		m_pService = new tem::CTerrainModifier();
		Register(base::IID_TERRAINMODIFIER, static_cast<tem::ITerrainModifier*>(m_pService));
		m_pService->AttachTerrainGenerator(&m_Generator);
		// The factory takes the producer, and its destructor releases every producer it holds.
		m_pFactory->RegisterModificationProducer(new CCraterProducer());
		// The static counters are reset so each test starts at zero.
		CCraterModification::s_DataReplays = CCraterModification::s_ObjectReplays = 0;
	}

	void TearDown() override
	{
		// An open map is closed while every service it might use is still registered.
		if (m_pService->isOpen())
			m_pService->closeMap();
		// The terrain modifier is unregistered first; the rest follow in the reverse of their
		// registration.
		Unregister(base::IID_TERRAINMODIFIER);
		for (base::EINTERFACEID id : {base::IID_EVENTSYSTEM, base::IID_ENVIRONMENT, base::IID_NETWORKSERVICE,
		                              base::IID_TERRAININSTANCEMILL, base::IID_TERRAINMODIFICATIONFACTORY,
		                              base::IID_MSGSYS})
			Unregister(id);
		gdb::IGameDataBase::DeleteSingleton();
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s",
		         m_SavedRoot.c_str());
		base::blGlobal.bIsAuthority = m_bSavedAuthority;
		base::blGlobal.bIsServer = m_bSavedServer;
		std::filesystem::remove_all(m_Root);
	}

	void Register(base::EINTERFACEID id, base::IBComInterface* object)
	{
		m_Registered[id] = object;
		base::InstanceMill.RegisterObject(id, object);
	}

	void Unregister(base::EINTERFACEID id)
	{
		// The registry entry is cleared before Release, so the registry no longer hands out the
		// object as it is released. An id that was never registered is only cleared.
		base::InstanceMill.RegisterObject(id, nullptr);
		if (m_Registered[id])
			m_Registered[id]->Release();
		m_Registered[id] = nullptr;
	}

	// Writes the map as $0\Content\maps\NAME.hmap.
	void WriteMap(const char* name, const std::vector<uint8_t>& bytes)
	{
		const std::string path = m_Root + "/Content/maps/" + name + ".hmap";
		FILE* file = fopen(path.c_str(), "wb");
		// On failure, ASSERT_NE returns from this void method: the test is marked failed and
		// nothing is written.
		ASSERT_NE(file, nullptr);
		fwrite(bytes.data(), 1, bytes.size(), file);
		fclose(file);
	}

	bool OpenMap(const SMapLayout& layout, const char* name = "test")
	{
		WriteMap(name, MakeMap(layout));
		// A failed assertion in WriteMap returns only from WriteMap, so openMap is still called,
		// and its answer is returned.
		return m_pService->openMap(name);
	}

	// The T_MODIFICATIONS record of a sub-tile, or null.
	const gdb::T_MODIFICATIONS* Record(uint32_t x, uint32_t y)
	{
		// This looks up the sub-tile's modification property in the service's database, then the
		// record behind it.
		return tem::FindModificationsRecord(m_pService->GetDatabase().getModificationPropertyID(x, y));
	}

	std::string m_Root;
	std::string m_SavedRoot;
	bool m_bSavedAuthority = false;
	bool m_bSavedServer = false;
	// The array is indexed by interface id; a null entry means there is nothing to release.
	base::IBComInterface* m_Registered[base::kInterfaceSlots] = {};
	CMsgSys* m_pMsgSys = nullptr;
	tmf::CTerrainModificationFactory* m_pFactory = nullptr;
	netfake::CNetworkFake* m_pNetwork = nullptr;
	events::CEventSystem* m_pEvents = nullptr;
	tem::CTerrainModifier* m_pService = nullptr;
	teg::CHeightfieldGenerator m_Generator;
};
