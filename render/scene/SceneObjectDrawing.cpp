// The per-object draw decision of the scene: visibility against the culling
// frustums, the post effects' share, fades, the level of detail and the
// draw itself, with the collision debug view and the debug label.
#include "render/scene/SceneGraphParser.h"

#include "base/Brell3DMath.h"
#include "base/FastMath.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/String.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/App.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/ImpostorMgr.h"
#include "render/scene/SGP3DObject.h"
#include "render/scene/SceneModels.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/SceneObject.h"
#include "terrain/tof/TerrainObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using gdb::Database;

using scenemodels::Interface;
using scenemodels::Model;

base::SVector3D DrawnVector(const gdb::T_VECTOR3D& v)
{
	return base::SVector3D(v.x, v.y, v.z);
}

// The part of a model path from its last backslash on (the whole text without one).
const char* NamePart(const char* name)
{
	if (!name)
		return "";
	// Example: a\b\tree.msh gives \tree.msh, with the backslash kept.
	const char* slash = std::strrchr(name, '\\');
	return slash ? slash : name;
}

}  // namespace

// Example: view distance 60, near 50 and fade-out 20 give 1 - 10/20 = 0.5. At 100 the result is
// -1.5, raised to the floor. At 40 it is 1.5, cut to 1. A NaN fade-out also takes the step.
float CSceneGraphParser::FadeOpacity(float viewDistance, float nearDistance, float fadeOut, float floor)
{
	// A fade-out length that is not positive is a step at the near distance.
	if (!(fadeOut > 0.0f))
		return viewDistance > nearDistance ? floor : 1.0f;
	const float opacity = 1.0f - (viewDistance - nearDistance) / fadeOut;
	return std::max(std::min(opacity, 1.0f), floor);
}

std::string CSceneGraphParser::ObjectLabel(const char* modelName, gdb::PropertyId id,
                                           const gdb::T_SGP3DOBJECT& record, const char* collisionType)
{
	// The name part is cut to fit 320 bytes. The label is then built, for example, as \tree.msh
	// (0x1a) followed by the collision type and one word for each set flag in table order, each
	// ending in a space.
	char head[320];
	snprintf(head, sizeof head, "%s (0x%x) ", NamePart(modelName), static_cast<unsigned>(id));
	std::string label = head;
	if (collisionType) {
		label += collisionType;
		label += ' ';
	}
	const struct
	{
		uint16_t bit;
		const char* word;
	} kWords[] = {{kSGPStatic, "stc "}, {kSGPDynamic, "dyn "}, {kSGPNoCollision, "ncl "}, {kSGPHidden, "nor "},
	              {kSGPNoImpostor, "nip "}};
	for (const auto& word : kWords)
		if (record.flags & word.bit)
			label += word.word;
	return label;
}

void CSceneGraphParser::RenderObject(gdb::T_SGP3DOBJECT* record, gdb::PropertyId id, ESGPDrawMode mode,
                                     bool horizonTest)
{
	// Hidden and null records are left out before the tested counter rises; a record without a
	// mesh is counted as tested but never drawn.
	if (!record || (record->flags & kSGPHidden))
		return;
	++m_Counters.objectsTested;
	if (record->MeshID == 0)
		return;
	const base::SVector3D centre = DrawnVector(record->SphereCenter);
	if (mode == ESGPDrawMode::Individual) {
		if (SphereOutside(centre, record->SphereRadius))
			return;
		// Records tied to an item or a simulation object are checked against the game frustum, and
		// all others against the terrain frustum.
		const SSceneFrustum& frustum =
		    record->ItemID != 0 || record->SimulationObjectPtr != 0 ? m_GameFrustum : m_TerrainFrustum;
		if (!SphereAndBoxVisible(frustum, centre, record->SphereRadius, DrawnVector(record->m_vecBoxMin),
		                         DrawnVector(record->m_vecBoxMax)))
			return;
	}
	// In other modes the sphere and frustum checks are skipped. The horizon check runs only when
	// the caller asks for it and a horizon map is active.
	if (horizonTest && m_bHorizonActive && m_pHorizonMap &&
	    !m_pHorizonMap->IsBoxVisibleEx({DrawnVector(record->m_vecBoxMin), DrawnVector(record->m_vecBoxMax)}, centre))
		return;

	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	const base::SVector3D offset = CurrentSceneOffset();
	const base::SVector3D scenePosition(static_cast<float>(record->Position.x - offset.x),
	                                    static_cast<float>(record->Position.y - offset.y),
	                                    static_cast<float>(record->Position.z - offset.z));
	// Depth is the view-space z of the object's position relative to the scene offset, taken from
	// the third column of the view matrix and never below 0.001. Without a device or view
	// transform it stays 0.001.
	float depth = 0.001f;
	if (const base::_SMatrix* view = device ? device->GetTransform(TT_VIEW) : nullptr) {
		depth = scenePosition.x * view->m[0][2] + scenePosition.y * view->m[1][2] + scenePosition.z * view->m[2][2] +
		        view->m[3][2];
		depth = std::max(depth, 0.001f);
	}

	IBrell3DObject* model = Model(record->MeshID);
	auto* base = Interface<IObjectInterfaceBase>(model, OBJECTINTERFACE_BASE);
	if (!base)
		return;
	gdb::T_CONFIG* config = Config();
	// The collision debug view is drawn only for objects nearer than the configured debug depth.
	if (config && config->CollisionDebug != 0 && static_cast<float>(config->DebugRenderDepth) > depth)
		if (auto* collision = Interface<IObjectInterfaceCollision>(model, OBJECTINTERFACE_COLLISION)) {
			char text[320];
			snprintf(text, sizeof text, "%s (0x%x)", model->GetObjectName().c_str(), static_cast<unsigned>(id));
			collision->RenderDebug(record, config->CollisionDebug, base::CString(text));
		}
	if (record->TerrainObjectPtr != 0)
		if (tof::ITerrainObject* terrainObject =
		        col::ResolveTerrainObject(static_cast<uint32_t>(record->TerrainObjectPtr)))
			terrainObject->OnDraw();
	// An object the post effects take is neither faded, drawn nor counted as drawn here.
	if (m_pPostFX && m_pServices && m_pServices->OfferVisibleObject(m_pPostFX, id, record, depth))
		return;

	// The sniper kit fade wins when both fade flags are set; the fade distance is the depth scaled
	// by m_fTanFOV.
	const SFadeSet* fade = record->flags & kSGPSniperKitFade ? &m_SniperKitFade
	                       : record->flags & kSGPLayingFade  ? &m_LayingFade
	                                                         : nullptr;
	if (fade) {
		record->opacity = FadeOpacity(depth * m_fTanFOV, fade->fNear, fade->fFadeOut, fade->fBlendFactor);
		base->SetModTFactor(record->InstanceID, record->opacity);
	}

	const float distance =
	    base::FastVectorLength(static_cast<float>(record->Position.x) - m_vCameraPosition.x,
	                           static_cast<float>(record->Position.y) - m_vCameraPosition.y,
	                           static_cast<float>(record->Position.z) - m_vCameraPosition.z);
	// Example: distance 100, LODDistance 0.5 and offset -10 give 40, and a negative result becomes
	// 0. With m_fFOV 30 against a default of 60, the level becomes 20.
	float lod = config ? distance * config->LODDistance + config->LODDistanceOffset : distance;
	lod = std::max(lod, 0.0f);
	if (m_fDefaultFOV != 0.0f)
		lod = lod * m_fFOV / m_fDefaultFOV;

	if (config && config->MeshPool.enabled == 1) {
		const bool pooled = (record->flags & kSGPUseMeshPool) != 0;
		// A pooled mesh whose frame changed is freed here. If the record still asks for the pool,
		// it is allocated again below in the same call.
		if (config->MeshPool.checkobjects == 1 && record->StaticMeshHandle != 0 && base->HasFrameChanged(record, lod)) {
			base->FreeStaticMesh(&record->StaticMeshHandle);
			record->StaticMeshHandle = 0;
		}
		if (record->StaticMeshHandle == 0 && pooled) {
			uint32_t handle = 0;
			base->AllocStaticMesh(&handle, record, lod);
			record->StaticMeshHandle = handle;
		} else if (record->StaticMeshHandle != 0 && !pooled) {
			base->FreeStaticMesh(&record->StaticMeshHandle);
			record->StaticMeshHandle = 0;
		}
		// A record drawn from the pool skips the impostor, the normal render and the debug label,
		// but still counts as drawn.
		if (record->StaticMeshHandle != 0 && pooled) {
			++m_Counters.objectsDrawn;
			return;
		}
	} else if (record->StaticMeshHandle != 0) {
		// With the pool off, any handle still held is released here, so no pool mesh stays held
		// while the pool is off.
		base->FreeStaticMesh(&record->StaticMeshHandle);
		record->StaticMeshHandle = 0;
	}
	if (!DrawAsImpostor(*record, id, *base, depth))
		base->Render(depth, lod, record);
	// The label is drawn for objects nearer than ObjectInfoRange, however they were drawn.
	if (config && depth < config->ObjectInfoRange)
		DrawObjectLabel(id);
	++m_Counters.objectsDrawn;
}

float CSceneGraphParser::ProjectedDiameter(float radius, float depth)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	const base::_SMatrix* projection = device ? device->GetTransform(TT_PROJECTION) : nullptr;
	// Without a projection the size is 0, which passes the impostor size check.
	if (!projection)
		return 0.0f;
	const base::SVector4D p(-radius, radius, depth);  // w 1
	base::SVector4D projected;
	base::CBrell3DMath::VectorMatrixMultiply(projected, p, *projection);
	uint32_t width = 0, height = 0;
	// The framework config's width is preferred; the height the device fills in is not used.
	if (base::pFrameworkConfig)
		width = static_cast<uint32_t>(base::pFrameworkConfig->screenWidth);
	else
		device->GetScreenSize(&width, &height);
	return std::fabs(projected.x / projected.w) * static_cast<float>(width);
}

bool CSceneGraphParser::DrawAsImpostor(gdb::T_SGP3DOBJECT& record, gdb::PropertyId id, IObjectInterfaceBase& base,
                                       float depth)
{
	const gdb::T_CONFIG* config = Config();
	IImpostorManager* impostors = IImpostorManager::m_pSingleton;
	if (!config || !config->UseImpostor || !impostors || !base.CanUseImpostor() || (record.flags & kSGPNotImpostor))
		return false;
	// A larger object is drawn as itself; an impostor it still holds is not
	// touched, so the next tile rendering takes it back.
	const float size = ProjectedDiameter(record.SphereRadius, depth);
	if (!(size <= kImpostorLargestSize))
		return false;
	// The tile size is the diameter cut to whole pixels, so 127.9 asks for a 127 tile.
	const int tileSize = static_cast<int>(size);
	// A held impostor of the wrong size is removed, and a new one is added below in the same call.
	if (record.ImpostorID != 0 && impostors->NeedSizeChange(record.ImpostorID, tileSize)) {
		impostors->RemoveImpostor(record.ImpostorID);  // clears the record's ImpostorID
		++m_Counters.sizeChanges;
	}
	if (record.ImpostorID == 0) {
		record.ImpostorID = impostors->AddImpostor(id, tileSize, record.SphereRadius);
		app.BrellAssert(record.ImpostorID == kImpostorRefused, "a_pSgp3DObject->ImpostorID != 0xffff0000");
	}
	// When no impostor can be had, the object falls back to its normal render.
	if (record.ImpostorID == 0)
		return false;
	impostors->TouchImpostor(record.ImpostorID);
	return true;
}

void CSceneGraphParser::DrawObjectLabel(gdb::PropertyId id)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	gdb::IGameDataBase* db = Database();
	// Labels are drawn only for records of the scene object type; other ids return without
	// drawing.
	if (!m_pServices || !device || !db || db->GetPropertyFCC(id) != gdb::fccT_SGP3DOBJECT)
		return;
	const auto* record = static_cast<const gdb::T_SGP3DOBJECT*>(db->GetPropertyData(id, nullptr));
	IBrell3DObject* model = record ? Model(record->MeshID) : nullptr;
	auto* collision = Interface<IObjectInterfaceCollision>(model, OBJECTINTERFACE_COLLISION);
	if (!collision)
		return;
	base::SVector3D point = DrawnVector(record->SphereCenter);
	// A record without a positive radius takes its label point from the collision bounding sphere
	// instead, and returns when no sphere is given.
	if (!(record->SphereRadius > 0.0f)) {
		Mgc::Sphere sphere;
		const base::SVector3D offset = CurrentSceneOffset();
		if (!collision->GetBoundingSphere(record, sphere, offset))
			return;
		point = base::SVector3D(sphere.Center.x, sphere.Center.y, sphere.Center.z);
	}
	int32_t screen[2] = {0, 0};
	// Points the device cannot map to the screen get no label.
	if (!device->GetScreenCoordinateFromScene(screen, point))
		return;
	// The collision object's four-byte type tag is copied into a five-byte buffer, so it ends in a
	// zero and can be printed as text.
	char code[5] = {};
	const char* type = nullptr;
	if (record->ICollisionObjectPtr != 0)
		if (col::ICollisionObject* object = col::ICollisionObject::FromHandle(record->ICollisionObjectPtr)) {
			std::memcpy(code, &object->m_uTypeTag, 4);
			type = code;
		}
	const std::string label = ObjectLabel(model->GetObjectName().c_str(), id, *record, type);
	m_pServices->AddTextLayerLabel(screen[0], screen[1], label.c_str(), kSceneLabelColour);
}
