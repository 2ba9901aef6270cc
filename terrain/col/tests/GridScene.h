// The collision grid over a terrain as the engine runs them, for the grid's
// tests: the terrain service with a test map, the collision factory with the
// test producer, the game console, a configuration record and the grid,
// with helpers that place boxes and cast lines.
#pragma once

#include "base/FrameworkConfig.h"
#include "script/Console.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionInstanceMill.h"
#include "terrain/col/GridDebug.h"
#include "terrain/col/TerrainCollisionObject.h"
#include "terrain/col/tests/TestObjects.h"
#include "terrain/tests/TerrainWorld.h"

#include <string>
#include <vector>

// A contact as the tests compare it.
struct SHit
{
	gdb::PropertyId sgpId;  // 0 the terrain
	int32_t material;
	double x, y, z;
};

class CGridScene : public CTerrainWorld
{
protected:
	void SetUp() override
	{
		CTerrainWorld::SetUp();
		m_pSavedConfig = base::blGlobal.pConfig;
		base::blGlobal.pConfig = &config;
		m_pConsole = new CGameConsole();
		Register(base::IID_GAMECONSOLE, m_pConsole);
		m_pMill = new col::CCollisionInstanceMill();
		Register(base::IID_COLLISIONINSTANCEMILL, m_pMill);
		m_pMill->RegisterProducer(&coltest::Produce);
		coltest::Behaviours().clear();
		coltest::Impacts().clear();
		m_iLiveBefore = coltest::LiveObjects();
		grid = new CCollisionGrid();
		ICollisionGrid::m_pSingleton = grid;
		m_Folder = gdb::IGameDataBase::m_pSingleton->CreateFolder(0, "GridScene");
	}

	void TearDown() override
	{
		ICollisionGrid::m_pSingleton = nullptr;
		delete grid;
		EXPECT_EQ(coltest::LiveObjects(), m_iLiveBefore) << "the grid deletes what it filed";
		coltest::Behaviours().clear();
		Unregister(base::IID_COLLISIONINSTANCEMILL);
		Unregister(base::IID_GAMECONSOLE);
		base::blGlobal.pConfig = m_pSavedConfig;
		CTerrainWorld::TearDown();
	}

	// A flat map of side samples at the height.
	void OpenFlatMap(uint32_t side = 64, float height = 0.0f)
	{
		SMapLayout layout;
		layout.width = layout.height = side;
		layout.heightScale = 0.01f;
		layout.waterLevel = -1000.0f;  // no water above the ground
		const auto value = static_cast<uint16_t>(height / 0.01f + 0.5f);
		layout.elevation = [value](uint32_t, uint32_t) { return value; };
		ASSERT_TRUE(OpenMap(layout));
	}

	// A box at the position with the half extents; filed unless file is false.
	gdb::PropertyId AddBox(const char* name, double x, double y, double z, float hx, float hy, float hz,
	                       coltest::SBehaviour behaviour = {}, int32_t collisionType = 0, bool file = true)
	{
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		const gdb::PropertyId id = db->CreateProperty(m_Folder, name, gdb::fccT_SGP3DOBJECT, 1);
		coltest::Behaviours()[id] = behaviour;
		Place(id, x, y, z, hx, hy, hz, collisionType);
		if (file)
			grid->AddSGPObject(id);
		return id;
	}

	// Writes the record's placement without events; the sphere is the box's.
	void Place(gdb::PropertyId id, double x, double y, double z, float hx, float hy, float hz,
	           int32_t collisionType = 0)
	{
		const base::SVector3D offset = col::SceneOffset();
		Write(id, [&](gdb::T_SGP3DOBJECT& r) {
			r.Position = {x, y, z};
			r.Scale = {hx, hy, hz};
			r.SphereCenter = {float(x - offset.x), float(y - offset.y), float(z - offset.z)};
			r.SphereRadius = std::sqrt(hx * hx + hy * hy + hz * hz);
			r.CollisionType = collisionType;
			r.InstanceID = 1;
		});
	}

	template <class F>
	void Write(gdb::PropertyId id, F change)
	{
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, gdb::kLockSilent));
		ASSERT_NE(record, nullptr);
		change(*record);
		db->Unlock(id);
	}

	static base::CWorldCoordinate At(double x, double y, double z)
	{
		base::CWorldCoordinate c;
		c.FromDoubles(x, y, z);
		return c;
	}

	// The contacts of a line nearest first; the query's result in *result.
	std::vector<SHit> Line(const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
	                       col::EStopCondition stop = col::STOP_COLLECT_ALL, unsigned char flagMask = 0,
	                       std::vector<long> ignore = {}, unsigned long excluded = 0, unsigned long uncounted = 0,
	                       int* result = nullptr, col::EGridLineMode mode = col::GRIDLINE_MODE_0, int lod = 2)
	{
		col::CCollisionList list;
		const int r = grid->GridLine(list, from, to, mode, static_cast<col::ECollisionLOD>(lod), stop,
		                             int(ignore.size()), ignore.data(), flagMask, excluded, uncounted);
		if (result)
			*result = r;
		std::vector<SHit> hits;
		while (list.Collision()) {
			const col::IContact* c = list.GetNext();
			hits.push_back({c->m_pCollisionObject ? c->m_pCollisionObject->m_SGPId : -1, c->m_eMaterial,
			                c->m_Position.GetXDouble(), c->m_Position.GetYDouble(), c->m_Position.GetZDouble()});
		}
		return hits;
	}

	static std::vector<gdb::PropertyId> Ids(const std::vector<SHit>& hits)
	{
		std::vector<gdb::PropertyId> ids;
		for (const SHit& h : hits)
			ids.push_back(h.sgpId);
		return ids;
	}

	std::vector<std::string> ConsoleLines() const
	{
		std::vector<std::string> lines;
		for (const SConsoleLine& line : m_pConsole->GetLines())
			lines.push_back(line.stripped.c_str());
		return lines;
	}

	CCollisionGrid* grid = nullptr;
	gdb::T_CONFIG config{};
	CGameConsole* m_pConsole = nullptr;
	col::CCollisionInstanceMill* m_pMill = nullptr;
	gdb::FolderId m_Folder = 0;

private:
	void* m_pSavedConfig = nullptr;
	int m_iLiveBefore = 0;
};
