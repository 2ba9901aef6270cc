// The collision factory (object registry id 21): makes the collision object
// of a placed 3D object by asking the producers that other code registered,
// in registration order. The collision grid calls it for every placed object
// it takes in. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "engine/gdb/GameRecords.h"

#include <cstdint>

namespace col {

class ICollisionObject;

// Makes the object of a scene object id from the record's InstanceID and
// CollisionType, or gives null.
using CollisionObjectProducer = ICollisionObject* (*)(gdb::PropertyId sgpId, int32_t instanceId,
                                                      int32_t collisionType);

class ICollisionInstanceMill : public base::IBCom
{
public:
	~ICollisionInstanceMill() override;

	// The first object a producer makes; null when none does. The record is
	// not handed on.
	virtual ICollisionObject* Factory(gdb::PropertyId sgpId, int32_t instanceId, int32_t collisionType,
	                                  const gdb::T_SGP3DOBJECT* record) = 0;
	// Appends a producer; a producer registered twice is asked twice.
	virtual void RegisterProducer(CollisionObjectProducer producer) = 0;
};

class CCollisionInstanceMill : public ICollisionInstanceMill
{
public:
	ICollisionObject* Factory(gdb::PropertyId sgpId, int32_t instanceId, int32_t collisionType,
	                          const gdb::T_SGP3DOBJECT* record) override;
	void RegisterProducer(CollisionObjectProducer producer) override;

private:
	base::TArray<CollisionObjectProducer> m_Producers;
};

// The object registry's creation of id 21; null when memory runs out.
base::IBComInterface* CreateCollisionInstanceMill();

}  // namespace col
