// Terrain objects: the objects a map brings with it (trees, fences, ...),
// kept per sub-tile by the terrain object family, and the producers that
// make them by class. This is what the factory, the lists, the terrain
// service and the collision code ask of an object; the producers' classes
// implement it. Objects and producers are not reference counted: their
// owner lets them destroy or release themselves.
#pragma once

#include "base/Assert.h"
#include "base/BitStream.h"
#include "engine/gdb/GameRecords.h"

#include <cstdint>

namespace base {
class CString;
class IFileAccessor;
}  // namespace base
namespace O2DS {
class C2DMultiTextWindow;
}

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

	// What the scene asks of the object a scene object shows: its class
	// name ("CTree", "CGenericTerrainObject", ...), its 16-bit number (the id
	// its owner gave it), a call each time the scene object is drawn, and
	// its own label drawn on the text window at a screen point.
	virtual const char* GetObjectClassName() const = 0;
	virtual uint16_t GetID() const = 0;
	virtual void OnDraw() = 0;
	virtual void DrawLabel(O2DS::C2DMultiTextWindow& window, int x, int y) = 0;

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

// Writes the state bits of count objects, object(i) for i in order (a null
// one reported and skipped), into a T_STATES record from bit 0. The result
// is the number of bits the objects asked for, which may pass the 8192 the
// record holds; the stream stops there.
template <class FObject>
uint32_t WriteStateBits(gdb::T_STATES& states, uint32_t count, FObject object)
{
	base::CBitStream stream;
	stream.attachBuffer(static_cast<void*>(states.data), sizeof states.data * 8);
	uint32_t bits = 0;
	for (uint32_t i = 0; i < count; ++i) {
		const ITerrainObject* o = object(i);
		if (!o) {
			base::BrellAssert(1, "pTerrainObject is 0.");
			continue;
		}
		bits += o->GetStateBitCount();
		o->WriteState(stream);
	}
	stream.detachBuffer();
	return bits;
}

}  // namespace tof
