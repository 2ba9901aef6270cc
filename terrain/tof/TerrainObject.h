// Terrain objects: the objects a map brings with it (trees, fences, ...),
// kept per sub-tile by the terrain object family. This is what the terrain
// service and the collision code ask of one; the producers' classes
// implement it.
#pragma once

#include <cstdint>

namespace base {
class CBitStream;
}

namespace tof {

class ITerrainObject
{
public:
	// How many bits of the sub-tile's state record the object uses.
	virtual uint32_t GetStateBitCount() const = 0;
	virtual void WriteState(base::CBitStream& stream) const = 0;
	// The bits read.
	virtual uint32_t ReadState(base::CBitStream& stream) = 0;
	// Handed to the physics with every triangle; bit 0: the object blocks
	// movement.
	virtual uint32_t GetContactFlags() const = 0;

protected:
	~ITerrainObject() = default;
};

}  // namespace tof
