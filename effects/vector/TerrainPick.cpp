// The terrain point the camera looks at: a line from the camera along its
// view direction, tested against the terrain's collision object.
#include "effects/vector/VectorSystem.h"

#include "base/Assert.h"
#include "base/WorldCoordinate.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/SceneGraphParser.h"
#include "terrain/col/Contact.h"
#include "terrain/col/TerrainCollisionObject.h"

#include <cmath>

namespace {

constexpr const char* kCameraProperty = "\\SceneGraph\\The_cam";

// The camera record the scene driver draws from, null when there is none.
const gdb::T_CAMERA* SceneCamera(ISceneGraphParser* parser)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!db || !parser)
		return nullptr;
	gdb::PropertyId id = static_cast<gdb::PropertyId>(parser->GetCameraPropertyID());
	// Before its first frame the driver has not looked the camera up yet.
	if (id == 0)
		id = db->GetPropertyIDIfExists(kCameraProperty);
	return gdb::RecordOfType<gdb::T_CAMERA>(db, id, gdb::fccT_CAMERA);
}

}  // namespace

bool C2DVectorSystem::GetTerrrainPositionFromCameraLookAt(float distance, base::SDVector3D& out)
{
	col::CTerrainCollisionObject terrain(0, 0);
	ISceneGraphParser* parser = ISceneGraphParser::m_pSingleton;
	const gdb::T_CAMERA* camera = SceneCamera(parser);
	if (!camera) {
		base::BrellAssert(1, "GameUnit_MarkTarget: no camera found");
		return false;
	}
	const base::SDVector3D start(camera->Position.x, camera->Position.y, camera->Position.z);
	// The view direction, normalised (a zero vector stays as it is).
	base::SVector3D direction = *parser->GetCameraDirection();
	const float length =
	    std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
	if (length > 0.0f)
		direction = base::SVector3D(direction.x / length, direction.y / length, direction.z / length);
	const base::SDVector3D end(start.x + static_cast<double>(direction.x * distance),
	                           start.y + static_cast<double>(direction.y * distance),
	                           start.z + static_cast<double>(direction.z * distance));
	out = end;
	// A camera or a distance that is not a number picks nothing.
	if (!std::isfinite(end.x) || !std::isfinite(end.y) || !std::isfinite(end.z) || !std::isfinite(start.x) ||
	    !std::isfinite(start.y) || !std::isfinite(start.z))
		return false;
	base::CWorldCoordinate from, to;
	from.FromPosition(start);
	to.FromPosition(end);
	col::IContact* contact = nullptr;
	const int result =
	    terrain.LineCollisionTest(col::GRIDLINE_MODE_0, col::COLLISION_LOD_POLYGON, from, to, &contact, nullptr);
	if (result != 1 || !contact) {
		delete contact;
		return false;
	}
	out = base::SDVector3D(contact->m_Position.GetXDouble(), contact->m_Position.GetYDouble(),
	                       contact->m_Position.GetZDouble());
	delete contact;
	return true;
}
