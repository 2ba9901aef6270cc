/*
 * Builds the collision object for a placed 3D object by calling the registered producer functions
 * in the order they were added and returning the first non-null result. A null producer is
 * reported and never stored.
 */
#include "terrain/col/CollisionInstanceMill.h"

#include "base/Assert.h"

#include <new>

namespace col {

ICollisionInstanceMill::~ICollisionInstanceMill() = default;

ICollisionObject* CCollisionInstanceMill::Factory(gdb::PropertyId sgpId, int32_t instanceId, int32_t collisionType,
                                                  const gdb::T_SGP3DOBJECT*)
{
	// Producers are tried in registration order, and the first one that returns an object wins.
	// With no producers, or when every one returns null, the result is null.
	for (CollisionObjectProducer producer : m_Producers)
		if (ICollisionObject* object = producer(sgpId, instanceId, collisionType))
			return object;
	return nullptr;
}

void CCollisionInstanceMill::RegisterProducer(CollisionObjectProducer producer)
{
	if (!producer) {
		base::BrellAssert(1, "CCollisionInstanceMill::RegisterProducer() producer is 0.");
		return;
	}
	m_Producers.Add(producer);
}

// Made with nothrow new, so running out of memory gives null instead of throwing.
base::IBComInterface* CreateCollisionInstanceMill() { return new (std::nothrow) CCollisionInstanceMill(); }

}  // namespace col
