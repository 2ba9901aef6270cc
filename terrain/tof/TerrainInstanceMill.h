// The terrain objects of a sub-tile and what the terrain service asks of the
// terrain object factory (registry id 20): the objects of a record id or of a
// sub-tile, and keeping their states while they are destroyed. The factory
// owns the records and their objects. Main thread only.
#pragma once

#include "base/Com.h"
#include "engine/gdb/GdbTypes.h"

#include <cstdint>

namespace tof {

class ITerrainObject;

constexpr uint32_t kMaxTerrainObjects = 250;
constexpr uint32_t kTerrainObjectCells = 16 * 16;
constexpr uint8_t kNoTerrainObject = 255;
constexpr uint32_t kNoTerrainObjects = 0xFFFFFFFFu;  // no record id

struct STerrainObjectEntry
{
	ITerrainObject* pObject;  // owned by the factory
	uint32_t next;            // the next object of the same cell; 255 ends
};

// The objects of one sub-tile, in a 16 x 16 cell index.
struct STerrainObjects
{
	uint8_t cellHeads[kTerrainObjectCells];  // first object of cell y * 16 + x; 255 empty
	STerrainObjectEntry entries[kMaxTerrainObjects];
	uint32_t count;                     // entries in use; an index is the object's id
	gdb::PropertyId statesPropertyId;   // the sub-tile's T_STATES property, 0 until known
	uint32_t subTileX;
	uint32_t subTileY;
	uint8_t physical;  // set while the objects' physical forms exist; replicated states apply only then
};

class ITerrainInstanceMill : public base::IBCom
{
public:
	~ITerrainInstanceMill() override;

	// Null for an unknown id or a free record.
	virtual STerrainObjects* getTerrainObjects(uint32_t id) = 0;
	// The objects of the first record of the sub-tile, or null.
	virtual STerrainObjects* getTerrainObjectsAt(uint32_t subTileX, uint32_t subTileY) = 0;
	// Keeps the states of the objects for their next creation.
	virtual bool saveTerrainObjectStates(const STerrainObjects& objects) = 0;
};

}  // namespace tof
