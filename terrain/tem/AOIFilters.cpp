#include "terrain/tem/AOIFilters.h"

#include "base/Logging.h"
#include "engine/App.h"
#include "engine/standins/Scene.h"
#include "terrain/tem/Modifications.h"
#include "terrain/tem/TerrainModules.h"

#include <cstring>

namespace tem {

namespace {

// Levels are asked for a point with this radius.
constexpr float kAOIRadius = 1.0f;
constexpr int kOutsideAOI = 8;

}  // namespace

CAOISubTileFilter::CAOISubTileFilter(float thresholdDistance) : m_fThresholdDistance(thresholdDistance)
{
	app.BrellAssert(thresholdDistance < kMinThresholdDistance, "threshold distance must be at least 8 * 10m.");
}

int CAOISubTileFilter::ComputeLOD(gdb::PropertyId id, long client) const
{
	if (id == 0) {
		app.BrellAssert(1, "I do not handle invalid property IDs.");
		return kOutsideAOI;
	}
	uint32_t x = 0, y = 0;
	if (!GetSubTileCoordinates(id, x, y))
		return kOutsideAOI;
	// The sub-tile's centre: 16 world units per sub-tile.
	base::SVector3D position(static_cast<float>(x << 4 | 8), 0.0f, static_cast<float>(y << 4 | 8));
	if (IBrell3D::m_pSingleton) {
		const base::SVector3D& offset = IBrell3D::m_pSingleton->GetSceneOffset();
		position = base::SVector3D(position.x - offset.x, position.y - offset.y, position.z - offset.z);
	}
	INetworkService* network = Modules().pNetworkService;
	return network ? network->GetAOILevel(position, client, kAOIRadius) : kOutsideAOI;
}

int CAOIModifications::ComputeLOD(gdb::PropertyId id, long client) const
{
	const int level = CAOISubTileFilter::ComputeLOD(id, client);
	logging.Log(base::LOG_SORREL, "Modification LOD is %d", level);
	return level;
}

bool CAOIModifications::GetSubTileCoordinates(gdb::PropertyId id, uint32_t& x, uint32_t& y) const
{
	const gdb::T_MODIFICATIONS* record = FindModificationsRecord(id);
	if (!record) {
		app.BrellAssert(1, "Failed to obtain pointer to T_MODIFICATIONS property.");
		return false;
	}
	x = record->subTileX;
	y = record->subTileY;
	return true;
}

int CheckIncomingModifications(const gdb::T_MODIFICATIONS& local, const gdb::T_MODIFICATIONS& incoming,
                               uint32_t maxModifications)
{
	const EStreamCheck check = CheckModificationStream(incoming, maxModifications);
	if (check != STREAM_SOUND) {
		ReportDamagedStream(incoming.subTileX, incoming.subTileY, check);
		return kRefused;
	}
	if (incoming.subTileX != local.subTileX || incoming.subTileY != local.subTileY)
		return kRefused;
	if (incoming.modificationCount < local.modificationCount ||
	    incoming.modificationDataSize < local.modificationDataSize)
		return kRefused;
	// The stream only grows: what the local property holds stays as it is.
	const uint32_t kept = local.modificationDataSize <= kModificationDataBytes ? local.modificationDataSize
	                                                                           : kModificationDataBytes;
	return memcmp(incoming.modificationData, local.modificationData, kept) == 0 ? 0 : kRefused;
}

int CAOIModifications::ValidatePropertyData(const SPropertyUpdateInfo& info)
{
	if (info.id == 0) {
		app.BrellAssert(1, "Do not handle these.");
		return kRefused;
	}
	if (!info.pData) {
		app.BrellAssert(1, "pData is 0.");
		return kRefused;
	}
	const gdb::T_MODIFICATIONS* local = FindModificationsRecord(info.id);
	if (!local) {
		app.BrellAssert(1, "Failed to obtain pointer to T_MODIFICATIONS property.");
		return kRefused;
	}
	return CheckIncomingModifications(*local, *static_cast<const gdb::T_MODIFICATIONS*>(info.pData),
	                                  MaxModifications());
}

bool CAOIStates::GetSubTileCoordinates(gdb::PropertyId id, uint32_t& x, uint32_t& y) const
{
	const gdb::T_STATES* record = FindStatesRecord(id);
	if (!record) {
		app.BrellAssert(1, "Failed to obtain pointer to T_STATES property.");
		return false;
	}
	x = record->subTileX;
	y = record->subTileY;
	return true;
}

int CAOIStates::ValidatePropertyData(const SPropertyUpdateInfo& info)
{
	if (info.id == 0) {
		app.BrellAssert(1, "Do not handle these.");
		return kRefused;
	}
	if (!info.pData) {
		app.BrellAssert(1, "pData is 0.");
		return kRefused;
	}
	const gdb::T_STATES* local = FindStatesRecord(info.id);
	if (!local) {
		app.BrellAssert(1, "Failed to obtain pointer to T_STATES property.");
		return kRefused;
	}
	const auto* incoming = static_cast<const gdb::T_STATES*>(info.pData);
	return incoming->subTileX == local->subTileX && incoming->subTileY == local->subTileY ? 0 : kRefused;
}

}  // namespace tem
