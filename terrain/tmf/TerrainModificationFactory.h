// The terrain modification factory (registry id 19): the registry of the
// modification producers, one per type byte 0 to 254. It owns the producers
// registered with it and releases them when they are unregistered or when it
// goes. Type 255 and an empty slot are reported and answer nothing. Main
// thread only.
#pragma once

#include "base/Com.h"
#include "terrain/tmf/Modification.h"

namespace tmf {

class ITerrainModificationFactory : public base::IBCom
{
public:
	~ITerrainModificationFactory() override;

	virtual void AddHandledTerrainDataTypes(unsigned char type, teg::ITerrainDataTypeSet* set) = 0;
	virtual bool CanHandleTerrainDataType(unsigned char type, unsigned char dataType) = 0;
	// A new modification of the type; the caller frees it.
	virtual IModification* CreateModification(unsigned char type) = 0;
	// False when the producer's type is 255 or taken: its owner keeps it.
	virtual bool RegisterModificationProducer(IModificationProducer* producer) = 0;
	virtual void UnRegisterAllModificationProducers() = 0;
	virtual bool UnRegisterModificationProducer(unsigned char type) = 0;
};

class CTerrainModificationFactory : public ITerrainModificationFactory
{
public:
	CTerrainModificationFactory();
	~CTerrainModificationFactory() override;

	void AddHandledTerrainDataTypes(unsigned char type, teg::ITerrainDataTypeSet* set) override;
	bool CanHandleTerrainDataType(unsigned char type, unsigned char dataType) override;
	IModification* CreateModification(unsigned char type) override;
	bool RegisterModificationProducer(IModificationProducer* producer) override;
	void UnRegisterAllModificationProducers() override;
	bool UnRegisterModificationProducer(unsigned char type) override;

private:
	// The producer of a type; null, reported with the message, for 255 or an
	// empty slot.
	IModificationProducer* Producer(unsigned char type, bool withValue) const;

	IModificationProducer* m_pProducers[kModificationTypes] = {};
};

// The object registry's creation of id 19; null when memory runs out.
base::IBComInterface* CreateTerrainModificationFactory();

}  // namespace tmf
