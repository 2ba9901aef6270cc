// The replication filters of the terrain properties: the network service's
// set-property handlers for T_MODIFICATIONS ("mods") and T_STATES ("stat").
// Both place a property at the centre of its sub-tile and ask the network
// service for that point's level in a client's area of interest, protect the
// sub-tile of a property against change and refuse deletions by clients. A
// client's modifications may only grow the local stream: same sub-tile, no
// fewer records or bytes, the local bytes unchanged, and a sound stream.
// Main thread only (the network service calls them).
#pragma once

#include "engine/gdb/GameRecords.h"
#include "net/service/NetworkService.h"

#include <cstdint>

namespace tem {

constexpr float kMinThresholdDistance = 8.0f;
constexpr float kDefaultThresholdDistance = 20.0f;
constexpr int kRefused = 1;

class CAOISubTileFilter : public INetPropertyHandler
{
public:
	// Reports a threshold below 8.0.
	explicit CAOISubTileFilter(float thresholdDistance);
	CAOISubTileFilter(const CAOISubTileFilter&) = delete;
	CAOISubTileFilter& operator=(const CAOISubTileFilter&) = delete;

	void OnEnterAOI(gdb::PropertyId, int32_t) override {}
	void OnLeaveAOI(gdb::PropertyId, int32_t) override {}
	int ComputeLOD(gdb::PropertyId id, int32_t client) const override;
	int ValidateCreate(int32_t, gdb::FolderId) override { return 0; }
	int ValidateDelete(int32_t, gdb::PropertyId) override { return kRefused; }
	int GetUpdateRate(gdb::PropertyId) override { return 0; }
	// False, reported, for a stale id or missing data; x and y stay.
	virtual bool GetSubTileCoordinates(gdb::PropertyId id, uint32_t& x, uint32_t& y) const = 0;
	virtual ~CAOISubTileFilter() = default;

	float GetThresholdDistance() const { return m_fThresholdDistance; }

private:
	float m_fThresholdDistance;
};

class CAOIModifications : public CAOISubTileFilter
{
public:
	explicit CAOIModifications(float thresholdDistance) : CAOISubTileFilter(thresholdDistance) {}

	int ComputeLOD(gdb::PropertyId id, int32_t client) const override;
	int ValidatePropertyData(const SPropertyUpdateInfo& info) override;
	bool GetSubTileCoordinates(gdb::PropertyId id, uint32_t& x, uint32_t& y) const override;
};

class CAOIStates : public CAOISubTileFilter
{
public:
	explicit CAOIStates(float thresholdDistance) : CAOISubTileFilter(thresholdDistance) {}

	int ValidatePropertyData(const SPropertyUpdateInfo& info) override;
	bool GetSubTileCoordinates(gdb::PropertyId id, uint32_t& x, uint32_t& y) const override;
};

// Whether incoming modifications may replace the local ones: 0 accepts, 1
// refuses. The check of CAOIModifications::ValidatePropertyData.
int CheckIncomingModifications(const gdb::T_MODIFICATIONS& local, const gdb::T_MODIFICATIONS& incoming,
                               uint32_t maxModifications);

}  // namespace tem
