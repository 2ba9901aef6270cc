// A physics world: one ODE world with its joint group, its geometry list and
// collision space, created and destroyed through the universe. It owns the
// geometries of its list and the ghosts other worlds' geometries keep in it
// go when it is cleared.
//
// This is the part of the world the universe and the geometry ghosts use;
// stepping, bodies and the collision pass come with them.
#pragma once

#include "OdeExtension/MCObject.h"

#include <ode/collision.h>
#include <ode/contact.h>
#include <ode/objects.h>

#include <cstdint>

class IMCGeometry;
class IMCGeometryList;
class IMCUniverse;

// Id 8 of worlds.
class IMCWorld
{
public:
	static constexpr int kMaxName = 127;
	// The geometry kinds EnableGhosts switches together.
	static constexpr uint32_t kGhostKinds = 4 | 8 | 128;

	virtual CMCObject* GetObject() = 0;
	virtual void Delete() = 0;
	virtual void* QueryInterface(int id) = 0;
	// Lets the geometry list recount its ghosted geometries.
	virtual void RecountGeometryGhosts() = 0;
	virtual int GetGeometryCount() = 0;
	// Null outside the list.
	virtual IMCGeometry* GetGeometry(int index) = 0;
	virtual void RenderGeometryGhosts() = 0;
	virtual void GetDefaultSurface(dSurfaceParameters** out) = 0;
	virtual void SetWorldValue(uint32_t value) = 0;
	virtual uint32_t GetWorldValue() = 0;
	// The geometry list's space, or null.
	virtual dSpaceID GetSpace() = 0;
	virtual dWorldID GetODEWorld() = 0;
	virtual IMCGeometryList* GetGeometryList() = 0;
	virtual IMCUniverse* GetUniverse() = 0;
	virtual void SetActive(bool on) = 0;
	virtual bool IsActive() = 0;
	// The flag word holds the geometry kinds this world takes ghosts of.
	virtual void SetFlagBits(uint32_t mask) = 0;
	virtual void ClearFlagBits(uint32_t mask) = 0;
	virtual bool HasFlagBits(uint32_t mask) = 0;
	virtual bool AcceptsGeometry(dGeomID geom) = 0;
	virtual void EnableGhosts(bool on) = 0;
	// Removes this world's ghosts from the other worlds and deletes every
	// geometry of the list, last first.
	virtual void Clear() = 0;
	// An empty text, or one longer than kMaxName, leaves the name unchanged.
	virtual void SetName(const char* name) = 0;
	virtual const char* GetName() = 0;

protected:
	~IMCWorld() = default;
};
