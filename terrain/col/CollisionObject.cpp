/*
 * Implements the collision-object handle table and the base behaviour of CCollisionObject. A
 * single function-local table maps handles to live objects. GetHandle fills it on first use, the
 * scene object record stores the handle, and the destructors remove the entry and clear the
 * record. The line test walks the sphere, box and polygon levels in order, gated by a table
 * indexed by mode, collision type and level. Resistance, impact energy and contact flags are read
 * from the scene object record, then from the game or terrain object it names, with the default
 * constants as the fallback.
 */
#include "terrain/col/CollisionObject.h"

#include "base/Assert.h"
#include "base/InstanceMill.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/HandleTable.h"
#include "script/Console.h"
#include "terrain/col/Contact.h"
#include "terrain/col/SceneObject.h"
#include "terrain/tof/TerrainObject.h"

#include <new>

namespace col {

namespace {

// Index order inside the table: 0 sphere, 1 box, 2 polygon.
constexpr int kLineTestLevels = 3;  // sphere, box, polygon

// Which levels run, by mode and collision object type: 1 1 1 all three, 1 0 0
// the sphere only, 1 1 0 sphere and box; type 7 is never tested.
constexpr bool kLineTestTable[kGridLineModes][kCollisionObjectTypes][kLineTestLevels] = {
    {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}},
    {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}},
    {{1, 1, 1}, {1, 1, 1}, {1, 0, 0}, {1, 0, 0}, {1, 1, 1}, {1, 1, 0}, {1, 1, 1}, {0, 0, 0}},
};

constexpr const char* kImpactTypeNames[] = {"undefined", "splash", "direct", "physic"};

// Built on first call and shared by GetHandle, FromHandle and the destructor.
gdb::THandleTable<ICollisionObject>& Handles()
{
	static gdb::THandleTable<ICollisionObject> s_Table;
	return s_Table;
}

// The damage interface of a game object, or null.
const IDestructable* DestructableOf(base::IBCom* gameObject)
{
	if (!gameObject)
		return nullptr;
	// Starts null so that null is returned unless the query writes an interface.
	void* out = nullptr;
	gameObject->QueryInterface(IDestructable::kInterfaceId, &out);
	return static_cast<const IDestructable*>(out);
}

}  // namespace

// --- ICollisionObject ---

ICollisionObject::ICollisionObject(gdb::PropertyId sgpId, int32_t creationParameter)
    : m_SGPId(sgpId), m_iCreationParameter(creationParameter)
{
	// Every chain index starts at -1 until the collision grid writes it.
	for (int32_t& index : m_aChainIndex)
		index = -1;
}

ICollisionObject::~ICollisionObject()
{
	// Handle 0 means GetHandle never made one, so there is nothing to remove.
	if (m_uHandle)
		Handles().Remove(m_uHandle);
}

uint32_t ICollisionObject::GetHandle()
{
	// When Add returns 0 because the table is full, the next call tries again.
	if (!m_uHandle)
		m_uHandle = Handles().Add(this);
	return m_uHandle;
}

ICollisionObject* ICollisionObject::FromHandle(uint32_t handle) { return Handles().Get(handle); }

// --- CCollisionObject ---

CCollisionObject::CCollisionObject(gdb::PropertyId sgpId, int32_t creationParameter)
    : ICollisionObject(sgpId, creationParameter)
{
}

CCollisionObject::~CCollisionObject()
{
	// The terrain object has id 0 and no scene object record.
	if (!m_SGPId)
		return;
	CSceneObjectRecord record(m_SGPId);
	// The record is only cleared while it still holds this object's handle, so a slot already
	// taken by another object is left alone.
	if (gdb::T_SGP3DOBJECT* data = record.Get())
		if (FromHandle(data->ICollisionObjectPtr) == this)
			data->ICollisionObjectPtr = 0;
}

void CCollisionObject::OnImpact(SImpact& impact)
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	if (!config || !config->ShowOnImpact)
		return;
	const char* name = "terrain";
	// The name becomes "terrain" for id 0, else the property name, else an empty string.
	if (m_SGPId) {
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		const char* property = db ? db->GetPropertyName(m_SGPId) : nullptr;
		name = property ? property : "";
	}
	const char* type = GetImpactTypeString(impact.m_eType);
	void* object = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_GAMECONSOLE, &object, "CCollisionObject::OnImpact");
	if (auto* console = dynamic_cast<CGameConsole*>(static_cast<base::IBComInterface*>(object)))
		console->Printf("Impact at %s with %.2f [type %s]\n", name, static_cast<double>(impact.m_fEnergy),
		                type ? type : "");
	// The queried interface is released whether or not the cast to a console succeeded.
	if (object)
		static_cast<base::IBComInterface*>(object)->Release();
}

bool CCollisionObject::GetOrientedBoundingBox(COrientedBoundingBox3D&, const base::SVector3D&) const
{
	// The base stubs assert and report failure; derived classes supply the shape.
	base::BrellAssert(1, "CCollisionObject::GetOrientedBoundingBox Implement in derived classes");
	return false;
}

bool CCollisionObject::GetBoundingSphere(base::CSphere&)
{
	base::BrellAssert(1, "CCollisionObject::GetBoundingSphere Implement in derived classes");
	return false;
}

bool CCollisionObject::GetBoundingSphere(Mgc::Sphere&, const base::SVector3D&)
{
	base::BrellAssert(1, "CCollisionObject::GetBoundingSphere Implement in derived classes");
	return false;
}

bool CCollisionObject::LineTestRuns(int mode, int collisionType, int level)
{
	// Out-of-range modes, types or levels give false instead of reading outside the table.
	return mode >= 0 && mode < kGridLineModes && collisionType >= 0 && collisionType < kCollisionObjectTypes &&
	       level >= 0 && level < kLineTestLevels && kLineTestTable[mode][collisionType][level];
}

int CCollisionObject::LineCollisionTest(EGridLineMode mode, ECollisionLOD lod, const base::CWorldCoordinate& start,
                                        const base::CWorldCoordinate& end, IContact** contact, CCollisionList* list)
{
	IContact* scratch = nullptr;
	// The scratch pointer lets the level tests fill a contact even when the caller passes null.
	IContact** out = contact ? contact : &scratch;
	*out = nullptr;
	if (m_SGPId) {
		CSceneObjectRecord record(m_SGPId);
		// Scene objects flagged as never hit return before the list or a contact is touched.
		if (const gdb::T_SGP3DOBJECT* data = record.Get(); data && (data->flags & kSceneObjectNoCollision))
			return 0;
	}
	if (list)
		list->SetCurrentObject(this);
	base::BrellAssert(lod > COLLISION_LOD_MAX, "Maximum LOD for line collision test is 5.");
	CreateContact(out);

	// The verdict stays -1 when no level applies, each level that applies overrides it, and a 0
	// ends the walk. For mode 2, type 5 and lod 4, only levels 0 and 1 run: a sphere hit of 1
	// followed by a box 0 gives 0. In this base class every level returns -1.
	int verdict = -1;
	// Levels of detail from 3 up run the same three tests as 2.
	for (int level = 0; level < kLineTestLevels && level <= lod; ++level) {
		if (!LineTestRuns(mode, m_eCollisionType, level))
			continue;
		int result;
		switch (level) {
		case 0:
			result = LineSphereTest(mode, start, end, out, list);
			break;
		case 1:
			result = LineBoundingBoxTest(mode, start, end, out, list);
			break;
		default:
			result = LinePolygonTest(mode, start, end, out, list);
			break;
		}
		if (result != -1)
			verdict = result;
		if (verdict == 0)
			break;
	}
	// Both -1 and 0 mean no hit, so the contact is deleted and the caller sees null.
	if (verdict == -1 || verdict == 0) {
		delete *out;
		*out = nullptr;
		return 0;
	}
	// On a hit the caller keeps its contact; only the scratch one is freed.
	if (out == &scratch)
		delete scratch;
	return verdict;
}

base::IBCom* CCollisionObject::FindGameObject() const
{
	if (!m_SGPId)
		return nullptr;
	uint32_t simulation = 0;
	gdb::PropertyId item = 0;
	{
		CSceneObjectRecord record(m_SGPId);
		const gdb::T_SGP3DOBJECT* data = record.Get();
		if (!data)
			return nullptr;
		simulation = data->SimulationObjectPtr;
		item = data->ItemID;
	}
	// The simulation object takes precedence; the item's object is the fallback.
	if (base::IBCom* object = ResolveSimulationObject(simulation))
		return object;
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	return item && db ? db->GetObject(item) : nullptr;
}

float CCollisionObject::GetResistance(const SImpact* impact) const
{
	const IDestructable* destructable = DestructableOf(FindGameObject());
	return destructable ? destructable->GetResistance(impact) : kDefaultResistance;
}

float CCollisionObject::GetSplashDamageCoveringResistance(const SImpact&)
{
	base::BrellAssert(1, "CCollisionObject::GetSplashDamageCoveringResistance\nImplement in derived classes\n[Tavish]");
	return 0.0f;
}

float CCollisionObject::GetImpactEnergy(SImpact::EImpactType type) const
{
	// A physic impact carries no energy while physical impact is switched off.
	if (type == SImpact::IMPACT_PHYSIC && !IsPerformingPhysicalImpact())
		return 0.0f;
	const IDestructable* destructable = DestructableOf(FindGameObject());
	return destructable ? destructable->GetImpactEnergy(type) : kDefaultImpactEnergy;
}

uint32_t CCollisionObject::getContactFlags() const
{
	if (!m_SGPId)
		return kDefaultContactFlags;
	// With no terrain object the default flags set bit 0, so IsBlocking returns true.
	uint32_t handle = 0;
	{
		CSceneObjectRecord record(m_SGPId);
		if (const gdb::T_SGP3DOBJECT* data = record.Get())
			handle = data->TerrainObjectPtr;
	}
	const tof::ITerrainObject* terrainObject = ResolveTerrainObject(handle);
	return terrainObject ? terrainObject->GetContactFlags() : kDefaultContactFlags;
}

const char* CCollisionObject::GetImpactTypeString(SImpact::EImpactType type) const
{
	const int index = static_cast<int>(type);
	// The bound is the table size, 4: type 2 gives "direct", and 4 or a negative type gives null.
	return index >= 0 && index < static_cast<int>(sizeof kImpactTypeNames / sizeof kImpactTypeNames[0])
	           ? kImpactTypeNames[index]
	           : nullptr;
}

void CCollisionObject::EventHandler(const gdb::T_SGP3DOBJECT*, long) {}

void CCollisionObject::CreateContact(IContact** contact)
{
	base::BrellAssert(1, "CCollisionObject::CreateContact Implement in derived classes\n[Tavish]");
	// After the assert a plain contact is still made, so callers get a contact to fill.
	if (contact)
		*contact = new IContact();
}

}  // namespace col
