// Takes the input as a run of operations on the collision grid: scene object
// records (position, scale, sphere, flags, collision type, all as a peer
// may send them) added, changed and removed in eight slots, with line,
// sphere, area, mesh and splash queries between the changes. Nothing may
// crash or leak: after the run every object the grid filed is gone again.
#include "base/EventSystem.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionInstanceMill.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/Contact.h"
#include "terrain/col/tests/TestObjects.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Each operation's second byte is taken modulo this count, so a byte of 13 selects slot 5. A slot
// holds a property id, or 0 while it is empty.
constexpr int kSlots = 8;

// Reads typed values from the input in order and never fails: past the end it yields zero values,
// so the operation loop only stops at More().
class CReader
{
public:
	CReader(const uint8_t* data, size_t size) : m_pData(data), m_uSize(size) {}
	bool More() const { return m_uAt < m_uSize; }
	template <class T>
	T Get()
	{
		T value{};
		// Copies only the bytes still left, and the rest of value stays zero from value{}. With 2
		// bytes left, Get<uint32_t> copies 2 and moves the cursor to the end.
		const size_t n = m_uSize - m_uAt < sizeof(T) ? m_uSize - m_uAt : sizeof(T);
		memcpy(&value, m_pData + m_uAt, n);
		m_uAt += n;
		return value;
	}
	// Reads x, y and z as three int64_t values, so each coordinate uses 24 bytes.
	base::CWorldCoordinate Coordinate()
	{
		base::CWorldCoordinate c;
		c.x = Get<int64_t>();
		c.y = Get<int64_t>();
		c.z = Get<int64_t>();
		return c;
	}

private:
	const uint8_t* m_pData;
	size_t m_uSize;
	size_t m_uAt = 0;
};

// Built once by the function static below and never deleted, so the database singleton, the
// registered services, the folder and the mesh buffer last across inputs. Only the grid and the
// properties belong to one run.
struct SWorld
{
	SWorld()
	{
		gdb::IGameDataBase::CreateSingleton();
		base::InstanceMill.RegisterObject(base::IID_MSGSYS, new CMsgSys());
		base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, new events::CEventSystem());
		auto* mill = new col::CCollisionInstanceMill();
		mill->RegisterProducer(&coltest::Produce);
		base::InstanceMill.RegisterObject(base::IID_COLLISIONINSTANCEMILL, mill);
		folder = gdb::IGameDataBase::m_pSingleton->CreateFolder(0, "Fuzz");
		mesh.AllocBuffer(4096, 8192);
	}
	gdb::FolderId folder = 0;
	col::CCollisionMesh mesh;
};

// Uses 58 bytes: three doubles, seven floats, a uint16_t and an int32_t. When Lock returns null
// nothing is read, so those bytes are read as the next operation instead.
void WriteRecord(gdb::PropertyId id, CReader& in)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	auto* r = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, gdb::kLockSilent));
	if (!r)
		return;
	r->Position.x = in.Get<double>();
	r->Position.y = in.Get<double>();
	r->Position.z = in.Get<double>();
	r->Scale.x = in.Get<float>();
	r->Scale.y = in.Get<float>();
	r->Scale.z = in.Get<float>();
	r->SphereCenter.x = in.Get<float>();
	r->SphereCenter.y = in.Get<float>();
	r->SphereCenter.z = in.Get<float>();
	r->SphereRadius = in.Get<float>();
	r->flags = in.Get<uint16_t>();
	r->CollisionType = in.Get<int32_t>();
	// The record is unlocked before the caller hands the id to the grid.
	db->Unlock(id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld* world = new SWorld();
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	CCollisionGrid* grid = new CCollisionGrid();
	// Zero-filled so that every slot starts empty.
	gdb::PropertyId slots[kSlots] = {};
	int created = 0;
	CReader in(data, size);
	while (in.More()) {
		const uint8_t op = in.Get<uint8_t>();
		const int slot = in.Get<uint8_t>() % kSlots;
		gdb::PropertyId& id = slots[slot];
		switch (op % 8) {
		case 0:  // add or re-add
			// When the slot is already filled, the same property is rewritten and added to the
			// grid again without being removed first.
			if (!id) {
				char name[16];
				// The running counter keeps names unique within one run (o0, o1, ...), even when
				// an emptied slot is filled again.
				snprintf(name, sizeof name, "o%d", created++);
				id = db->CreateProperty(world->folder, name, gdb::fccT_SGP3DOBJECT, 1);
				coltest::SBehaviour behaviour;
				if (slot & 1)
					behaviour.tag = coltest::kSoldier;
				behaviour.positions = slot;  // more than four is reported
				coltest::Behaviours()[id] = behaviour;
			}
			WriteRecord(id, in);
			grid->AddSGPObject(id);
			break;
		case 1:
			if (id) {
				WriteRecord(id, in);
				grid->UpdateSGPObject(id);
			}
			break;
		case 2:
			if (id) {
				grid->RemoveSGPObject(id);
				coltest::Behaviours().erase(id);
				// The object leaves the grid before its behaviour and property go, and setting id
				// to 0 frees the slot for case 0.
				db->DeleteProperty(id, true);
				id = 0;
			}
			break;
		case 3: {
			const base::CWorldCoordinate from = in.Coordinate(), to = in.Coordinate();
			const int stop = in.Get<int8_t>();
			const uint8_t mode = in.Get<uint8_t>(), lod = in.Get<uint8_t>(), mask = in.Get<uint8_t>();
			col::CCollisionList list;
			// The modulo keeps mode and lod inside the enum ranges. The two trailing
			// Get<uint32_t>() calls are function arguments, so the language leaves unspecified
			// which one reads its bytes first.
			grid->GridLine(list, from, to, static_cast<col::EGridLineMode>(mode % 3),
			               static_cast<col::ECollisionLOD>(lod % 7), stop, 0, nullptr, mask, in.Get<uint32_t>(),
			               in.Get<uint32_t>());
			while (list.Collision())
				list.GetNext();
			break;
		}
		case 4: {
			const base::CWorldCoordinate centre = in.Coordinate();
			const float radius = in.Get<float>(), energy = in.Get<float>();
			// id is 0 when the slot is empty.
			grid->Splash(centre, radius, energy, 0, 0, id);
			break;
		}
		case 5: {
			const base::CWorldCoordinate centre = in.Coordinate();
			grid->GetCollisionObjectsInSphere(grid->GetSortedList(), centre, in.Get<float>());
			break;
		}
		case 6: {
			const base::CWorldCoordinate centre = in.Coordinate();
			world->mesh.Reset();
			const long ignored[1] = {id};
			grid->AddToCollisionMesh(&world->mesh, nullptr, centre, in.Get<float>(), base::SVector3D(0.0f, 0.0f, 0.0f),
			                         col::COLLISION_MESH_LOD_0, 1, ignored, in.Get<uint8_t>());
			break;
		}
		default: {
			base::tagRECT2D area;
			// The modulo keeps left and top within ±65535, and adding at most 65535 fits in
			// int32_t (65535 + 65535 = 131070), so right and bottom never fall below left and top.
			area.left = in.Get<int32_t>() % 65536;
			area.top = in.Get<int32_t>() % 65536;
			area.right = area.left + int32_t(in.Get<uint16_t>());
			area.bottom = area.top + int32_t(in.Get<uint16_t>());
			base::TArray<long> ids;
			grid->GetSgpObjectsInArea(ids, area);
			break;
		}
		}
	}
	// Clears whatever the input left in the slots, in the same order as case 2, so the live-object
	// check below sees only leaks.
	for (gdb::PropertyId& id : slots) {
		if (id) {
			grid->RemoveSGPObject(id);
			db->DeleteProperty(id, true);
			id = 0;
		}
	}
	coltest::Behaviours().clear();
	delete grid;
	if (coltest::LiveObjects() != 0)
		__builtin_trap();
	return 0;
}
