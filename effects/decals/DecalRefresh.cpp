// The decal manager's answer to "TerrainGeometryHasChanged": the terrain
// decals of the changed area go, and every terrain modification of the area
// gets a fresh damage mark on the new surface.
#include "base/Assert.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "effects/decals/DecalMgr.h"
#include "effects/ManagerHelpers.h"
#include "render/device/TextureManager.h"
#include "render/scene/Brell3D.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/tem/Modifications.h"
#include "terrain/tem/TerrainModifier.h"
#include "terrain/tmf/Modification.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kWholeTerrain = 0xFFFFFFFFu;
constexpr uint32_t kSubTileShift = 12;  // 1/256 units to 16-unit sub-tiles
constexpr uint32_t kSamplesPerSubTile = 16;
// The sub-tiles of the largest map (16384 samples), the bound without one.
constexpr uint32_t kMaxSubTiles = 16384 / kSamplesPerSubTile;

struct SDamageMark
{
	uint32_t originX, originZ, extentX, extentZ;
};

uint32_t SubTileCount(uint32_t samples) { return samples / kSamplesPerSubTile; }

}  // namespace

void CDecalMgr::onEvent(unsigned int eventId, const void* data)
{
	// Servers keep no decals, so there is nothing to refresh.
	if (base::blGlobal.bIsServer)
		return;
	if (eventId != m_idGeometryChanged) {
		const char* own = m_pEvents ? m_pEvents->getEventNameByID(m_idGeometryChanged) : nullptr;
		const char* given = m_pEvents ? m_pEvents->getEventNameByID(eventId) : nullptr;
		base::BrellAssert(1,
		                  "CDecalMgr::onEvent() [sorrel]: this event handler only handles %s (%u) events and not %s "
		                  "(%u) events.",
		                  own ? own : "<unknown event>", m_idGeometryChanged, given ? given : "<unknown event>",
		                  eventId);
	}
	if (!data) {
		base::BrellAssert(1, "CDecalMgr::onEvent() [sorrel]: pEventData must not be NULL for this event.");
		return;
	}
	// area[0] is the kind: kind 0 names one sub-tile by index in area[1] and area[2], and kind 1
	// names a rectangle in 1/256 units in area[1] to area[4].
	const auto* area = static_cast<const uint32_t*>(data);
	uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
	switch (area[0]) {
	case 0:
		x0 = area[1];
		y0 = area[2];
		// RefreshArea runs its loops up to and including x1 and y1, so this area spans the
		// sub-tile and its next neighbour even before widening.
		x1 = x0 + 1;
		y1 = y0 + 1;
		break;
	case 1:
		// With origin 0, the kWholeTerrain end names the whole terrain, which is left as it is.
		if (area[1] == 0 && area[2] == 0 && area[3] == kWholeTerrain && area[4] == kWholeTerrain)
			return;
		// A shift of 12 divides by 256 * 16, so a coordinate of 8192 (32 units) becomes sub-tile
		// 2.
		x0 = area[1] >> kSubTileShift;
		y0 = area[2] >> kSubTileShift;
		x1 = area[3] >> kSubTileShift;
		y1 = area[4] >> kSubTileShift;
		break;
	default:
		base::BrellAssert(1, "CDecalMgr::onEvent() [sorrel]: Unknown kind of terrain area.");
		return;
	}
	RefreshArea(x0, y0, x1, y1);
}

// Takes inclusive sub-tile bounds and holds its own reference to the terrain modifier, which it
// releases on every return.
void CDecalMgr::RefreshArea(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
	base::IBComInterface* terrainRef = nullptr;
	auto* terrain = managers::Registered<tem::ITerrainModifier>(base::IID_TERRAINMODIFIER, "CDecalMgr", terrainRef);

	// Widened by a sub-tile on every side, held at 0 below and at the open
	// map's last sub-tile above: an area from a peer may name any rectangle.
	uint32_t limitX = kMaxSubTiles, limitY = kMaxSubTiles;
	if (terrain && terrain->isOpen()) {
		limitX = SubTileCount(terrain->getMapWidth());
		limitY = SubTileCount(terrain->getMapHeight());
	}
	// A map narrower than one sub-tile gives a limit of 0 and a last index of 0, and the mark
	// search below is then skipped.
	const uint32_t lastX = limitX ? limitX - 1 : 0, lastY = limitY ? limitY - 1 : 0;
	x0 = x0 > 0 ? x0 - 1 : 0;
	y0 = y0 > 0 ? y0 - 1 : 0;
	x1 = x1 < lastX ? x1 + 1 : lastX;
	y1 = y1 < lastY ? y1 + 1 : lastY;
	// This holds only when the area lies wholly beyond the map: x0 = 10 and x1 = 11 on a map of 4
	// sub-tiles become x0 = 9 and x1 = 3.
	if (x0 > x1 || y0 > y1) {
		if (terrainRef)
			terrainRef->Release();
		return;
	}

	// The old decals go before any new mark is laid, so the fresh marks are not caught by this
	// removal.
	removeSubtileDecals(x0, y0, x1, y1, 0);

	std::vector<SDamageMark> marks;
	// marks stays empty without a terrain modifier, which is why terrain is used below without a
	// check.
	if (terrain && limitX && limitY)
		for (uint32_t x = x0; x <= x1; ++x)
			for (uint32_t y = y0; y <= y1; ++y) {
				// Both the sub-tile's modifications and each one read are
				// copies the caller frees.
				tem::IModifications* modifications = terrain->accessModifications(x, y);
				if (!modifications)
					continue;
				for (uint32_t i = 0; i < modifications->getModificationCount(); ++i) {
					tmf::IModification* modification = modifications->getModification(i);
					if (!modification)
						continue;
					SDamageMark mark{};
					// Every value is read before free(), since the copy is gone after it.
					const bool excluded = modification->isExcludedFromDamageMarks();
					modification->getOrigin(mark.originX, mark.originZ);
					modification->getExtent(mark.extentX, mark.extentZ);
					modification->free();
					if (excluded)
						continue;
					// One mark per origin: the larger extentX stays, so 1024 replaces 512, and an
					// equal extent is dropped.
					auto same = std::find_if(marks.begin(), marks.end(), [&](const SDamageMark& m) {
						return m.originX == mark.originX && m.originZ == mark.originZ;
					});
					if (same != marks.end()) {
						if (mark.extentX <= same->extentX)
							continue;
						marks.erase(same);
					}
					marks.push_back(mark);
				}
				modifications->free();
			}

	if (!marks.empty()) {
		base::IBComInterface* texturesRef = nullptr;
		auto* textures = managers::Registered<IBrellTextureManager>(base::IID_TEXTUREMANAGER, "CDecalMgr", texturesRef);
		IBrellTexture* texture = textures ? textures->GetTexture("damage") : nullptr;
		IBrell3D* scene = IBrell3D::m_pSingleton;
		const base::SVector3D offset = scene ? scene->GetSceneOffset() : base::SVector3D(0.0f, 0.0f, 0.0f);
		const base::SVector3D down = base::SVector3D::UNIT_Y * -1.0f;
		for (const SDamageMark& mark : marks) {
			// Extents and origins are converted from 1/256 units to scene units.
			const float w = static_cast<float>(mark.extentX) / 256.0f;
			const float d = static_cast<float>(mark.extentZ) / 256.0f;
			// This is the mark's centre in scene coordinates: originX 2560 with extentX 1024 gives
			// 10 + 2 = 12 units, less the scene offset.
			base::SVector3D position(static_cast<float>(mark.originX) / 256.0f + w * 0.5f - offset.x, 0.0f,
			                         static_cast<float>(mark.originZ) / 256.0f + d * 0.5f - offset.z);
			// The start is half a unit above the surface, so the unit line down runs from 0.5
			// above it to 0.5 below it.
			position.y = terrain->getInterpolatedTerrainHeightAt(offset, position, nullptr) + 0.5f;
			SDecalDesc desc = {};
			// The decal is twice the modification's extent on each axis.
			desc.width = 2.0f * w;
			desc.height = 2.0f * d;
			desc.depth = 10.0f;
			// Priority 4 exempts the mark from the configured decal limit.
			desc.priority = 4;
			// Only a terrain collision object takes the mark.
			desc.wantedKind = col::ICollisionObject::kTagTerrain;
			desc.texture = texture;
			desc.position = &position;
			desc.direction = &down;
			desc.lineMask = 0xDF;
			addDecal(&desc);
		}
		// Both references are released after the loop, whether or not any decal resulted.
		if (texture)
			texture->Release();
		if (texturesRef)
			texturesRef->Release();
	}
	if (terrainRef)
		terrainRef->Release();
}
