#include "engine/standins/Terrain.h"

#include "engine/standins/Journal.h"

using engine::standins::Note;
using engine::standins::NoteRepeated;

// Journaled every time, logged the first time: height queries come every
// frame.
#define STANDIN_CALL(what) \
	do { \
		static bool s_bLogged = false; \
		NoteRepeated(what, s_bLogged); \
	} while (0)

namespace tem {

namespace {

class CNoAreaManager : public teg::IAreaManager
{
};

class CNoStreetDatabase : public sdb::IStreetDatabaseV2
{
};

const teg::IAreaManager& NoAreaManager()
{
	static const CNoAreaManager s_Manager;
	return s_Manager;
}

const sdb::IStreetDatabaseV2& NoStreetDatabase()
{
	static const CNoStreetDatabase s_Database;
	return s_Database;
}

const SBorders& NoBorders()
{
	static const SBorders s_Borders = {};
	return s_Borders;
}

}  // namespace

CTerrainModifier::CTerrainModifier() { Note("tem::CTerrainModifier::CTerrainModifier"); }
CTerrainModifier::~CTerrainModifier() { Note("tem::CTerrainModifier::~CTerrainModifier"); }

tem::IModifications* CTerrainModifier::accessModifications(uint32_t, uint32_t) const
{
	STANDIN_CALL("tem::CTerrainModifier::accessModifications");
	return nullptr;
}

void CTerrainModifier::AddModification(uint32_t, uint32_t, tmf::IModification*)
{
	STANDIN_CALL("tem::CTerrainModifier::AddModification");
}

void CTerrainModifier::AttachTerrainGenerator(teg::ITerrainGenerator*)
{
	STANDIN_CALL("tem::CTerrainModifier::AttachTerrainGenerator");
}

void CTerrainModifier::clearCache()
{
	STANDIN_CALL("tem::CTerrainModifier::clearCache");
}

void CTerrainModifier::closeMap()
{
	STANDIN_CALL("tem::CTerrainModifier::closeMap");
}

float CTerrainModifier::CoordinateToDegrees(uint32_t) const
{
	STANDIN_CALL("tem::CTerrainModifier::CoordinateToDegrees");
	return 0.0f;
}

float CTerrainModifier::CoordinateToLatitude(uint32_t) const
{
	STANDIN_CALL("tem::CTerrainModifier::CoordinateToLatitude");
	return 0.0f;
}

float CTerrainModifier::CoordinateToLongitude(uint32_t) const
{
	STANDIN_CALL("tem::CTerrainModifier::CoordinateToLongitude");
	return 0.0f;
}

float CTerrainModifier::CoordinateToMeters(uint32_t) const
{
	STANDIN_CALL("tem::CTerrainModifier::CoordinateToMeters");
	return 0.0f;
}

teg::ITerrainDataTypeSet* CTerrainModifier::CreateTerrainDataTypeSet() const
{
	STANDIN_CALL("tem::CTerrainModifier::CreateTerrainDataTypeSet");
	return nullptr;
}

teg::ITerrainInfo* CTerrainModifier::CreateTerrainInfo() const
{
	STANDIN_CALL("tem::CTerrainModifier::CreateTerrainInfo");
	return nullptr;
}

uint32_t CTerrainModifier::createTerrainObjectsUsingSubTileModules(uint32_t, uint32_t)
{
	STANDIN_CALL("tem::CTerrainModifier::createTerrainObjectsUsingSubTileModules");
	return 0xFFFFFFFFu;
}

uint32_t CTerrainModifier::DegreesToCoordinate(float) const
{
	STANDIN_CALL("tem::CTerrainModifier::DegreesToCoordinate");
	return 0;
}

void CTerrainModifier::deleteModifications(uint32_t, uint32_t)
{
	STANDIN_CALL("tem::CTerrainModifier::deleteModifications");
}

void CTerrainModifier::deleteStates(uint32_t, uint32_t)
{
	STANDIN_CALL("tem::CTerrainModifier::deleteStates");
}

void CTerrainModifier::destroyTerrainObjects(uint32_t)
{
	STANDIN_CALL("tem::CTerrainModifier::destroyTerrainObjects");
}

void CTerrainModifier::DetachTerrainCache()
{
	STANDIN_CALL("tem::CTerrainModifier::DetachTerrainCache");
}

void CTerrainModifier::DetachTerrainGenerator()
{
	STANDIN_CALL("tem::CTerrainModifier::DetachTerrainGenerator");
}

void CTerrainModifier::flushTerrainDataType(unsigned char)
{
	STANDIN_CALL("tem::CTerrainModifier::flushTerrainDataType");
}

const teg::IAreaManager& CTerrainModifier::getAreaManager() const
{
	STANDIN_CALL("tem::CTerrainModifier::getAreaManager");
	return NoAreaManager();
}

const tem::SBorders& CTerrainModifier::getBorders() const
{
	STANDIN_CALL("tem::CTerrainModifier::getBorders");
	return NoBorders();
}

float CTerrainModifier::getGridTerrainHeightAt(uint32_t, uint32_t, int)
{
	STANDIN_CALL("tem::CTerrainModifier::getGridTerrainHeightAt");
	return 0.0f;
}

float CTerrainModifier::getGridWaterHeightAt(uint32_t, uint32_t)
{
	STANDIN_CALL("tem::CTerrainModifier::getGridWaterHeightAt");
	return 0.0f;
}

float CTerrainModifier::GetHeightScale() const
{
	STANDIN_CALL("tem::CTerrainModifier::GetHeightScale");
	return 0.0f;
}

float CTerrainModifier::getInterpolatedTerrainHeightAt(uint32_t, uint32_t)
{
	STANDIN_CALL("tem::CTerrainModifier::getInterpolatedTerrainHeightAt");
	return 0.0f;
}

float CTerrainModifier::getInterpolatedTerrainHeightAt(const base::SVector3D&, const base::SVector3D&, base::SVector3D*)
{
	STANDIN_CALL("tem::CTerrainModifier::getInterpolatedTerrainHeightAt");
	return 0.0f;
}

const char* CTerrainModifier::getMapBaseName()
{
	STANDIN_CALL("tem::CTerrainModifier::getMapBaseName");
	return "";
}

uint32_t CTerrainModifier::getMapHeight()
{
	STANDIN_CALL("tem::CTerrainModifier::getMapHeight");
	return 0;
}

uint32_t CTerrainModifier::getMapWidth()
{
	STANDIN_CALL("tem::CTerrainModifier::getMapWidth");
	return 0;
}

tem::ITerrainModifier::ESeason CTerrainModifier::GetSeasonAt(const base::CWorldCoordinate&)
{
	STANDIN_CALL("tem::CTerrainModifier::GetSeasonAt");
	return SEASON_0;
}

col::EMaterialType CTerrainModifier::GetMaterialTypeAt(const base::CWorldCoordinate&)
{
	STANDIN_CALL("tem::CTerrainModifier::GetMaterialTypeAt");
	return col::MATERIAL_STONE;
}

uint32_t CTerrainModifier::getNumberOfBytesUsedByCache() const
{
	STANDIN_CALL("tem::CTerrainModifier::getNumberOfBytesUsedByCache");
	return 0;
}

void CTerrainModifier::getPreparedArea(teg::STerrainArea&) const
{
	STANDIN_CALL("tem::CTerrainModifier::getPreparedArea");
}

const sdb::IStreetDatabaseV2& CTerrainModifier::getStreetDatabase() const
{
	STANDIN_CALL("tem::CTerrainModifier::getStreetDatabase");
	return NoStreetDatabase();
}

teg::ITerrainGenerator* CTerrainModifier::getTerrainGenerator() const
{
	STANDIN_CALL("tem::CTerrainModifier::getTerrainGenerator");
	return nullptr;
}

void CTerrainModifier::GetTerrainInfo(tem::STerrainInfo& request)
{
	STANDIN_CALL("tem::CTerrainModifier::GetTerrainInfo");
	request.pTerrainInfo = nullptr;
}

const tof::STerrainObjects* CTerrainModifier::getTerrainObjects(uint32_t) const
{
	STANDIN_CALL("tem::CTerrainModifier::getTerrainObjects");
	return nullptr;
}

uint32_t CTerrainModifier::getTerrainObjectsIDByCoordinates(uint32_t, uint32_t) const
{
	STANDIN_CALL("tem::CTerrainModifier::getTerrainObjectsIDByCoordinates");
	return 0xFFFFFFFFu;
}

void CTerrainModifier::GetTerrainRect(teg::ITerrainInfo*, uint32_t)
{
	STANDIN_CALL("tem::CTerrainModifier::GetTerrainRect");
}

float CTerrainModifier::getWaterHeightAt(uint32_t, uint32_t)
{
	STANDIN_CALL("tem::CTerrainModifier::getWaterHeightAt");
	return 0.0f;
}

float CTerrainModifier::getWaterHeightAt(const base::SVector3D&, const base::SVector3D&)
{
	STANDIN_CALL("tem::CTerrainModifier::getWaterHeightAt");
	return 0.0f;
}

void CTerrainModifier::Invalidate(uint32_t, uint32_t, uint32_t, uint32_t, const teg::ITerrainDataTypeSet*)
{
	STANDIN_CALL("tem::CTerrainModifier::Invalidate");
}

bool CTerrainModifier::isOpen() const
{
	STANDIN_CALL("tem::CTerrainModifier::isOpen");
	return false;
}

bool CTerrainModifier::isStoringTerrainObjectStates() const
{
	STANDIN_CALL("tem::CTerrainModifier::isStoringTerrainObjectStates");
	return false;
}

uint32_t CTerrainModifier::LatitudeToCoordinate(float) const
{
	STANDIN_CALL("tem::CTerrainModifier::LatitudeToCoordinate");
	return 0;
}

uint32_t CTerrainModifier::LongitudeToCoordinate(float) const
{
	STANDIN_CALL("tem::CTerrainModifier::LongitudeToCoordinate");
	return 0;
}

uint32_t CTerrainModifier::MetersToCoordinate(float) const
{
	STANDIN_CALL("tem::CTerrainModifier::MetersToCoordinate");
	return 0;
}

bool CTerrainModifier::openMap(const char*)
{
	STANDIN_CALL("tem::CTerrainModifier::openMap");
	return false;
}

bool CTerrainModifier::open(base::IFile*)
{
	STANDIN_CALL("tem::CTerrainModifier::open");
	return false;
}

void CTerrainModifier::prepareArea(uint32_t, uint32_t, uint32_t, uint32_t, bool, bool, uint32_t)
{
	STANDIN_CALL("tem::CTerrainModifier::prepareArea");
}

void CTerrainModifier::reset()
{
	STANDIN_CALL("tem::CTerrainModifier::reset");
}

void CTerrainModifier::save()
{
	STANDIN_CALL("tem::CTerrainModifier::save");
}

void CTerrainModifier::SetObjectManagerCallback(int, tem::ObjectManagerCallback, void*)
{
	STANDIN_CALL("tem::CTerrainModifier::SetObjectManagerCallback");
}

void CTerrainModifier::storeTerrainObjectStates(bool)
{
	STANDIN_CALL("tem::CTerrainModifier::storeTerrainObjectStates");
}

void CTerrainModifier::synchroniseObjects(uint32_t)
{
	STANDIN_CALL("tem::CTerrainModifier::synchroniseObjects");
}

void CTerrainModifier::unprepareArea(uint32_t)
{
	STANDIN_CALL("tem::CTerrainModifier::unprepareArea");
}

}  // namespace tem

namespace tmf {

CTerrainModificationFactory::CTerrainModificationFactory()
{
	Note("tmf::CTerrainModificationFactory::CTerrainModificationFactory");
}

CTerrainModificationFactory::~CTerrainModificationFactory()
{
	Note("tmf::CTerrainModificationFactory::~CTerrainModificationFactory");
}

}  // namespace tmf

namespace tof {

CTerrainInstanceMill::CTerrainInstanceMill() { Note("tof::CTerrainInstanceMill::CTerrainInstanceMill"); }
CTerrainInstanceMill::~CTerrainInstanceMill() { Note("tof::CTerrainInstanceMill::~CTerrainInstanceMill"); }

}  // namespace tof

ICollisionGrid::~ICollisionGrid() = default;

CCollisionGrid::CCollisionGrid() { Note("CCollisionGrid::CCollisionGrid"); }
CCollisionGrid::~CCollisionGrid() { Note("CCollisionGrid::~CCollisionGrid"); }
