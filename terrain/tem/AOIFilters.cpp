/*
 * Implements the two sub-tile replication filters. Each finds its property's local record through
 * a lookup function and places the property at the centre of its sub-tile, shifted by the scene
 * offset when a scene exists. It then asks the network service for that point's area-of-interest
 * level. Updates are checked against the local record: states need the same sub-tile, and
 * modifications must also pass CheckIncomingModifications. A zero id, null data or a missing
 * record leads to kOutsideAOI or kRefused, after a report.
 */
#include "terrain/tem/AOIFilters.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "render/scene/Brell3D.h"
#include "terrain/tem/Modifications.h"
#include "terrain/tem/TerrainModules.h"

#include <cstring>

namespace tem {

namespace {

// Levels are asked for a point with this radius.
constexpr float kAOIRadius = 1.0f;

// The local record of a property through find; null, reported with the
// type's name, when there is none.
template <class TRecord>
const TRecord* LocalRecord(gdb::PropertyId id, const TRecord* (*find)(gdb::PropertyId), const char* type)
{
	// find returns null when the property has no local record; the report fires only in that case,
	// because BrellAssert reports when its condition holds.
	const TRecord* record = find(id);
	base::BrellAssert(!record, "Failed to obtain pointer to %s property.", type);
	return record;
}

template <class TRecord>
bool SubTileOf(gdb::PropertyId id, const TRecord* (*find)(gdb::PropertyId), const char* type, uint32_t& x,
               uint32_t& y)
{
	// On failure x and y are left as the caller set them, so ComputeLOD starts them at 0.
	const TRecord* record = LocalRecord(id, find, type);
	if (!record)
		return false;
	x = record->subTileX;
	y = record->subTileY;
	return true;
}

// The local record an update would replace; null, reported, for an invalid
// id, missing data or a property that is gone.
template <class TRecord>
const TRecord* UpdatedRecord(const SPropertyUpdateInfo& info, const TRecord* (*find)(gdb::PropertyId),
                             const char* type)
{
	// Id 0 is the invalid property id; returning null makes the caller refuse the update.
	if (info.id == 0) {
		base::BrellAssert(1, "Do not handle these.");
		return nullptr;
	}
	if (!info.pData) {
		base::BrellAssert(1, "pData is 0.");
		return nullptr;
	}
	return LocalRecord(info.id, find, type);
}

}  // namespace

CAOISubTileFilter::CAOISubTileFilter(float thresholdDistance) : m_fThresholdDistance(thresholdDistance)
{
	// Only reports; a threshold below kMinThresholdDistance is still stored.
	base::BrellAssert(thresholdDistance < kMinThresholdDistance, "threshold distance must be at least 8 * 10m.");
}

int CAOISubTileFilter::ComputeLOD(gdb::PropertyId id, int32_t client) const
{
	if (id == 0) {
		base::BrellAssert(1, "I do not handle invalid property IDs.");
		return kOutsideAOI;
	}
	// For sub-tile (3, 5) the next line gives the centre (56, 0, 88): 3 << 4 is 48, and | 8 adds
	// half of the 16 units.
	uint32_t x = 0, y = 0;
	if (!GetSubTileCoordinates(id, x, y))
		return kOutsideAOI;
	// The sub-tile's centre: 16 world units per sub-tile.
	base::SVector3D position(static_cast<float>(x << 4 | 8), 0.0f, static_cast<float>(y << 4 | 8));
	// Without a scene singleton, the unshifted world point is asked for.
	if (IBrell3D::m_pSingleton) {
		const base::SVector3D& offset = IBrell3D::m_pSingleton->GetSceneOffset();
		position = base::SVector3D(position.x - offset.x, position.y - offset.y, position.z - offset.z);
	}
	INetworkService* network = Modules().pNetworkService;
	// With no network service, every property counts as outside every client's area of interest.
	return network ? network->GetAOILevel(position, client, kAOIRadius) : kOutsideAOI;
}

int CAOIModifications::ComputeLOD(gdb::PropertyId id, int32_t client) const
{
	const int level = CAOISubTileFilter::ComputeLOD(id, client);
	// Only logs the base result at sorrel level; the level returned is unchanged.
	logging.Log(base::LOG_SORREL, "Modification LOD is %d", level);
	return level;
}

bool CAOIModifications::GetSubTileCoordinates(gdb::PropertyId id, uint32_t& x, uint32_t& y) const
{
	return SubTileOf(id, FindModificationsRecord, "T_MODIFICATIONS", x, y);
}

int CheckIncomingModifications(const gdb::T_MODIFICATIONS& local, const gdb::T_MODIFICATIONS& incoming,
                               uint32_t maxModifications)
{
	// A structurally damaged stream is refused before any comparison, and each sub-tile is
	// reported at most once.
	const EStreamCheck check = CheckModificationStream(incoming, maxModifications);
	if (check != STREAM_SOUND) {
		ReportDamagedStream(incoming.subTileX, incoming.subTileY, check);
		return kRefused;
	}
	if (incoming.subTileX != local.subTileX || incoming.subTileY != local.subTileY)
		return kRefused;
	// Fewer records or fewer bytes would drop modifications already stored locally.
	if (incoming.modificationCount < local.modificationCount ||
	    incoming.modificationDataSize < local.modificationDataSize)
		return kRefused;
	// The stream only grows: what the local property holds stays as it is.
	const uint32_t kept = local.modificationDataSize <= kModificationDataBytes ? local.modificationDataSize
	                                                                           : kModificationDataBytes;
	// Only the bytes already in use locally are compared, clamped to the data array. With 40 local
	// bytes and 52 incoming bytes, the first 40 must match, and one differing byte refuses the
	// update.
	return memcmp(incoming.modificationData, local.modificationData, kept) == 0 ? 0 : kRefused;
}

int CAOIModifications::ValidatePropertyData(const SPropertyUpdateInfo& info)
{
	// UpdatedRecord has already reported a zero id, null data or a missing local record.
	const gdb::T_MODIFICATIONS* local = UpdatedRecord(info, FindModificationsRecord, "T_MODIFICATIONS");
	if (!local)
		return kRefused;
	// The payload is read as a whole T_MODIFICATIONS record, checked against the
	// MaxModifications() record limit.
	return CheckIncomingModifications(*local, *static_cast<const gdb::T_MODIFICATIONS*>(info.pData),
	                                  MaxModifications());
}

bool CAOIStates::GetSubTileCoordinates(gdb::PropertyId id, uint32_t& x, uint32_t& y) const
{
	return SubTileOf(id, FindStatesRecord, "T_STATES", x, y);
}

int CAOIStates::ValidatePropertyData(const SPropertyUpdateInfo& info)
{
	const gdb::T_STATES* local = UpdatedRecord(info, FindStatesRecord, "T_STATES");
	if (!local)
		return kRefused;
	const auto* incoming = static_cast<const gdb::T_STATES*>(info.pData);
	// States are only protected against moving to another sub-tile; their contents are not
	// compared.
	return incoming->subTileX == local->subTileX && incoming->subTileY == local->subTileY ? 0 : kRefused;
}

}  // namespace tem
