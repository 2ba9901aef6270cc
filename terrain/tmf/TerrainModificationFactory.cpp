/*
 * A fixed table holds one producer pointer per type byte, and each request goes to the producer of
 * its type through Producer, which reports a missing one. Registration takes ownership only when
 * it succeeds. Unregistering one type or all clears the slot before calling Release, and the
 * destructor unregisters all.
 */
#include "terrain/tmf/TerrainModificationFactory.h"

#include "base/Assert.h"
#include "base/Logging.h"

#include <new>

namespace tmf {

ITerrainModificationFactory::~ITerrainModificationFactory() = default;

CTerrainModificationFactory::CTerrainModificationFactory()
{
	logging.Log(base::LOG_INFO, "terrain modification factory constructor");
}

CTerrainModificationFactory::~CTerrainModificationFactory()
{
	logging.Log(base::LOG_INFO, "terrain modification factory destructor");
	UnRegisterAllModificationProducers();
}

IModificationProducer* CTerrainModificationFactory::Producer(unsigned char type, bool withValue) const
{
	// Type 255 is past the end of the table, so it is treated as an empty slot.
	IModificationProducer* producer = type < kModificationTypes ? m_pProducers[type] : nullptr;
	if (!producer) {
		// withValue picks the message that includes the type in hex, e.g. "Invalid type value FF."
		// for 255.
		if (withValue)
			base::BrellAssert(1, "Invalid type value %X.", static_cast<unsigned>(type));
		else
			base::BrellAssert(1, "Invalid type value.");
	}
	return producer;
}

void CTerrainModificationFactory::AddHandledTerrainDataTypes(unsigned char type, teg::ITerrainDataTypeSet* set)
{
	// A null set is reported and no producer is consulted.
	if (!set) {
		base::BrellAssert(1, "pSet is 0.");
		return;
	}
	if (IModificationProducer* producer = Producer(type, false))
		producer->AddHandledTerrainDataTypes(set);
}

bool CTerrainModificationFactory::CanHandleTerrainDataType(unsigned char type, unsigned char dataType)
{
	IModificationProducer* producer = Producer(type, true);
	return producer && producer->CanHandleTerrainDataType(dataType);
}

IModification* CTerrainModificationFactory::CreateModification(unsigned char type)
{
	IModificationProducer* producer = Producer(type, false);
	return producer ? producer->CreateModification() : nullptr;
}

bool CTerrainModificationFactory::RegisterModificationProducer(IModificationProducer* producer)
{
	if (!producer) {
		base::BrellAssert(1, "pProducer is 0.");
		return false;
	}
	const unsigned char type = producer->GetType();
	// Type 255 or a taken slot is refused without a report, and the caller still owns the
	// producer.
	if (type >= kModificationTypes || m_pProducers[type])
		return false;
	m_pProducers[type] = producer;
	return true;
}

void CTerrainModificationFactory::UnRegisterAllModificationProducers()
{
	for (IModificationProducer*& producer : m_pProducers)
		if (IModificationProducer* held = producer) {
			// The slot is cleared before Release, so the table never holds a producer that has
			// already released itself.
			producer = nullptr;
			held->Release();
		}
}

bool CTerrainModificationFactory::UnRegisterModificationProducer(unsigned char type)
{
	if (IModificationProducer* producer = Producer(type, false)) {
		m_pProducers[type] = nullptr;
		producer->Release();
	}
	// The result is true even when the slot was empty; Producer has already reported that case.
	return true;
}

base::IBComInterface* CreateTerrainModificationFactory() { return new (std::nothrow) CTerrainModificationFactory(); }

}  // namespace tmf
