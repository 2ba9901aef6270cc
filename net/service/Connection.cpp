/*
 * Hands each delta operation to NetPropertyDelta with this record as the rule set, so the member
 * checks of the server or client variant decide which members cross. Applying a delta also passes
 * the peer's client id as the command source.
 */
#include "net/service/Connection.h"

#include "net/transport/RejectLog.h"

CConnection::CConnection(int32_t client) : m_iClient(client) { m_Mapping.SetClient(client); }

CConnection::~CConnection() = default;

int CConnection::CreateFullDelta(gdb::PropertyId id, uint8_t* buffer, int size) const
{
	return NetPropertyDelta::CreateFullDelta(*this, id, buffer, size);
}

int CConnection::CreateLevelDelta(gdb::PropertyId id, int level, const void* data, uint8_t* buffer, int size) const
{
	return NetPropertyDelta::CreateLevelDelta(*this, id, level, data, buffer, size);
}

int CConnection::CreateChangedDelta(gdb::PropertyId id, uint8_t* buffer, int size) const
{
	return NetPropertyDelta::CreateChangedDelta(*this, id, buffer, size);
}

bool CConnection::ApplyDelta(gdb::PropertyId id, const uint8_t* delta, int deltaSize, void* destination,
                             int destinationSize) const
{
	// The command source makes any rejection lines name the peer that sent the delta.
	return NetPropertyDelta::ApplyDelta(*this, id, delta, deltaSize, destination, destinationSize,
	                                    net::CommandSource(m_iClient));
}
