// The debug display of a placed .x object: its bounding sphere, oriented box,
// splash-damage impact points and a label on the interface's text layer,
// then the frame tree's own debug display.
#include "render/scene/ObjectXFile.h"

#include "base/Global.h"
#include "base/OrientedBox.h"
#include "engine/gdb/GameRecords.h"
#include "platform/os/Os.h"
#include "render/device/Brell3DHal.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Frame.h"
#include "render/scene/MinimalFrame.h"
#include "render/scene/SceneServices.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/SceneObject.h"
#include "terrain/tof/TerrainObject.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The colours and the segment count go unchanged to the scene's debug draw calls; kImpactMarkSize
// is the size each splash-damage point is marked with.
constexpr uint32_t kDebugSphereColour = 0xFF00FF00;
constexpr uint32_t kBoxColour = 0xFF0000FF;
constexpr uint32_t kImpactColour = 0xFFFF00FF;
constexpr uint32_t kLabelColour = 0xFFFFFF00;
constexpr int kDebugSphereSegments = 16;
constexpr float kImpactMarkSize = 0.1f;

}  // namespace

std::string XObjectDebugLabel(const char* text, const gdb::T_SGP3DOBJECT& record, bool minimalFrame,
                              int terrainNumber)
{
	// Only the last backslash counts, so "maps\\x\\house.x" gives "house.x"; a null text gives an
	// empty name.
	const char* slash = text ? std::strrchr(text, '\\') : nullptr;
	const char* name = slash ? slash + 1 : (text ? text : "");
	std::string label = std::string(name) + (minimalFrame ? " (min.fr) " : " ");
	// The terrain part comes before the flag words: number 7 with rotation (0, 0, 0, 1) appends
	// "(7) (0.000000, 0.000000, 0.000000, 1.000000)", and snprintf cuts it to the 160-byte buffer.
	if (terrainNumber >= 0) {
		char placed[160];
		snprintf(placed, sizeof placed, "(%d) (%f, %f, %f, %f)", terrainNumber, record.Rotation.x, record.Rotation.y,
		         record.Rotation.z, record.Rotation.w);
		label += placed;
	}
	// Words follow table order, not bit order: flags 0x9 give "stc nor " and flags 0x12 give "dyn
	// ncl ".
	const struct
	{
		uint16_t bit;
		const char* word;
	} kWords[] = {{0x8, "stc "}, {0x10, "dyn "}, {0x2, "ncl "}, {0x1, "nor "}};
	for (const auto& word : kWords)
		if (record.flags & word.bit)
			label += word.word;
	return label;
}

void CObjectXFile::RenderDebug(const TRecord* record, int mask, const base::CString& text)
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	// Frame trees show with bit 0 of the mask, minimal frames with bit 1.
	const uint32_t gate = m_pMinimalFrame ? 2u : 1u;
	// Nothing shows without a record or a config; past this gate, the mask passed in picks which
	// parts draw.
	if (!record || !config || !(config->CollisionDebugMask & gate))
		return;
	IBrell3D* scene = IBrell3D::m_pSingleton;
	const base::SVector3D offset = scene ? scene->GetSceneOffset() : base::SVector3D(0, 0, 0);
	// A sphere cached in the record (radius above 0) wins over asking the model; the sphere's top
	// is also where the labels stand, so it is computed even when bit 0x1 is clear.
	Mgc::Sphere sphere = {};
	if (record->SphereRadius > 0.0f) {
		sphere.Center = Mgc::Vector3(record->SphereCenter.x, record->SphereCenter.y, record->SphereCenter.z);
		sphere.Radius = record->SphereRadius;
	} else {
		GetBoundingSphere(record, sphere, offset);
	}
	if (scene && (mask & 0x1))
		scene->RenderSphere(sphere, kDebugSphereSegments, kDebugSphereColour, -1);
	if (scene && (mask & 0x2)) {
		COrientedBoundingBox3D box;
		if (GetOrientedBox(record, box, offset))
			scene->RenderOBB(box, kBoxColour, -1);
	}
	// Impact points (bit 0x20) are skipped for a record with flag 0x2, the one the label shows as
	// "ncl ".
	if (scene && (mask & 0x20) && !(record->flags & 0x2)) {
		base::CWorldCoordinate positions[kMaxHitMarkers];
		int count = 0;
		// The count the call writes is capped again at kMaxHitMarkers, the size of the local
		// array.
		GetSplashDamageImpactPositions(record, base::CWorldCoordinate{}, positions, &count);
		for (int i = 0; i < count && i < kMaxHitMarkers; ++i)
			scene->MarkWorldPoint(positions[i], kImpactMarkSize, kImpactColour, -1);
	}
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	ISceneServices* services = ActiveSceneServices();
	// A record with no terrain object gets no terrain number in its label and never takes the tree
	// or generic-object branches.
	tof::ITerrainObject* terrainObject =
	    record->TerrainObjectPtr != 0 ? col::ResolveTerrainObject(static_cast<uint32_t>(record->TerrainObjectPtr))
	                                  : nullptr;
	const char* terrainClass = terrainObject ? terrainObject->GetObjectClassName() : nullptr;
	// The label and a generic terrain object's own label stand at the top of
	// the scene sphere, projected once.
	int32_t screen[2] = {0, 0};
	const base::SVector3D top(sphere.Center.x, sphere.Center.y + sphere.Radius, sphere.Center.z);
	// The top of the sphere is projected only when bit 0x10 or 0x800 asks for text; a point the
	// device cannot project hides both labels.
	const bool onScreen =
	    (mask & (0x10 | 0x800)) && device && services && device->GetScreenCoordinateFromScene(screen, top);
	if ((mask & 0x10) && onScreen) {
		const std::string label = XObjectDebugLabel(text.c_str(), *record, m_pMinimalFrame != nullptr,
		                                            terrainObject ? terrainObject->GetID() : -1);
		services->AddTextLayerLabel(screen[0], screen[1], label.c_str(), kLabelColour);
	}
	// A tree's own collision object shows its debug display too.
	if ((mask & 0x200) && terrainClass && os::StrICmp(terrainClass, "CTree") == 0 && record->ICollisionObjectPtr != 0)
		if (const col::ICollisionObject* collision = col::ICollisionObject::FromHandle(record->ICollisionObjectPtr))
			collision->RenderDebug(record, mask, text.c_str());
	// A generic terrain object draws its own label at the same point.
	if ((mask & 0x800) && onScreen && terrainClass && std::strcmp(terrainClass, "CGenericTerrainObject") == 0)
		services->DrawTerrainObjectLabel(*terrainObject, screen[0], screen[1]);
	// A minimal frame takes the place of the frame tree, so exactly one of them draws its own
	// debug display, for the record's instance.
	if (m_pMinimalFrame)
		m_pMinimalFrame->RenderDebug(record->InstanceID, mask);
	else if (m_pRootFrame)
		m_pRootFrame->RenderDebug(record->InstanceID, mask);
}
