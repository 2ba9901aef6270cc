// Terrain objects: the objects a map brings with it (trees, fences, ...),
// kept per sub-tile by the terrain object family, and the producers that
// make them by class. This is what the factory, the lists, the terrain
// service and the collision code ask of an object; the producers' classes
// implement it. Objects and producers are not reference counted: their
// owner lets them destroy or release themselves.
#pragma once

#include "engine/gdb/GdbTypes.h"

#include <cstdint>

namespace base {
class CBitStream;
class CString;
class IFileAccessor;
}  // namespace base

namespace tof {

// The kinds of owner an object is attached to.
enum ETerrainObjectOwner : int32_t
{
	OWNER_LIST = 0,              // a CTerrainObjectList, or none (detached)
	OWNER_TERRAIN_OBJECTS = 1,   // an STerrainObjects of the factory
};

class ITerrainObject
{
public:
	// Its id within its owner (the entry index, or the list's id).
	virtual void SetID(uint16_t id) = 0;
	// Attached to owner (null with OWNER_LIST: detached); the factory
	// hands the answer on.
	virtual bool Attach(ETerrainObjectOwner kind, void* owner) = 0;
	// The object deletes itself.
	virtual void Destroy() = 0;
	// How many bits of the sub-tile's state record the object uses.
	virtual uint32_t GetStateBitCount() const = 0;
	virtual void WriteState(base::CBitStream& stream) const = 0;
	// The bits read.
	virtual uint32_t ReadState(base::CBitStream& stream) = 0;
	// Its states kept while the object is destroyed and made again.
	virtual bool SaveStates(base::IFileAccessor& accessor) const = 0;
	virtual bool LoadStates(base::IFileAccessor& accessor) = 0;
	// The scene object property that shows the object.
	virtual void ReattachSGP3DObjectProperty(gdb::PropertyId id) = 0;
	// Handed to the physics with every triangle; bit 0: the object blocks
	// movement.
	virtual uint32_t GetContactFlags() const = 0;

protected:
	~ITerrainObject() = default;
};

// Makes the objects of one class. The two creation arguments are the
// caller's and the producer's business.
class ITerrainObjectProducer
{
public:
	virtual ITerrainObject* CreateTerrainObject(void* argument, void* secondArgument) = 0;
	virtual ITerrainObject* CreateTerrainObject(void* argument) = 0;
	// The producer deletes itself.
	virtual void Release() = 0;
	virtual const base::CString& GetClassName() const = 0;
	// Told the class id it is registered under.
	virtual void SetClassID(uint16_t classId) = 0;

protected:
	~ITerrainObjectProducer() = default;
};

}  // namespace tof
