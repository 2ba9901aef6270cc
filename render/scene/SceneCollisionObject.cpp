// The collision objects of placed scene models: the producer the driver
// registers with the collision factory, and the object it makes, which
// answers the grid's geometric questions through the model's collision
// interface with the object's record.
#include "render/scene/SceneGraphParser.h"

#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/Frame.h"
#include "render/scene/SceneModels.h"
#include "terrain/col/CollisionInstanceMill.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/SceneObject.h"

namespace {

// Highest collision type the object keeps. The constructor maps anything below 0 or above it to
// this value, so -1 and 12 both become 7 while 4 stays 4.
constexpr int32_t kLastCollisionType = 7;

// Resolves a record to its model's collision interface: the record's MeshID picks the model, then
// the model is asked for OBJECTINTERFACE_COLLISION. A null record skips the model lookup. Every
// caller in this file treats a null answer as an object without collision and returns a neutral
// result.
IObjectInterfaceCollision* CollisionOf(const gdb::T_SGP3DOBJECT* record)
{
	IBrell3DObject* model = record ? scenemodels::Model(record->MeshID) : nullptr;
	return scenemodels::Interface<IObjectInterfaceCollision>(model, OBJECTINTERFACE_COLLISION);
}

class CSceneCollisionObject final : public col::CCollisionObject
{
public:
	// The base class gets the raw type and m_eCollisionType the clamped one. The tag is chosen
	// from the raw type, so a type of 12 is stored as 7 and tagged through SceneCollisionTag's
	// default case.
	CSceneCollisionObject(gdb::PropertyId sgpId, int32_t collisionType) : CCollisionObject(sgpId, collisionType)
	{
		m_eCollisionType = collisionType < 0 || collisionType > kLastCollisionType ? kLastCollisionType
		                                                                            : collisionType;
		m_uTypeTag = SceneCollisionTag(collisionType);
	}

	// Nothing of the model is kept in the object. Each query builds a record accessor from m_SGPId
	// and looks the model up again, so a record whose model has gone answers false.
	bool GetOrientedBoundingBox(COrientedBoundingBox3D& box, const base::SVector3D& offset) const override
	{
		col::CSceneObjectRecord record(m_SGPId);
		IObjectInterfaceCollision* model = CollisionOf(record.Get());
		return model && model->GetOrientedBox(record.Get(), box, offset);
	}
	// Asks the offset overload with a zero offset and copies the radius and centre across; on
	// false the caller's sphere is left as it was.
	bool GetBoundingSphere(base::CSphere& sphere) override
	{
		Mgc::Sphere world;
		if (!GetBoundingSphere(world, base::SVector3D(0, 0, 0)))
			return false;
		sphere.m_fRadius = world.Radius;
		sphere.m_vCenter = base::SVector3D(world.Center.x, world.Center.y, world.Center.z);
		return true;
	}
	bool GetBoundingSphere(Mgc::Sphere& sphere, const base::SVector3D& offset) override
	{
		col::CSceneObjectRecord record(m_SGPId);
		IObjectInterfaceCollision* model = CollisionOf(record.Get());
		return model && model->GetBoundingSphere(record.Get(), sphere, offset);
	}
	int LineSphereTest(col::EGridLineMode mode, const base::CWorldCoordinate& start, const base::CWorldCoordinate& end,
	                   col::IContact** contact, col::CCollisionList* list) override
	{
		return Line(&IObjectInterfaceCollision::LineSphereTest, mode, start, end, contact, list);
	}
	int LineBoundingBoxTest(col::EGridLineMode mode, const base::CWorldCoordinate& start,
	                        const base::CWorldCoordinate& end, col::IContact** contact,
	                        col::CCollisionList* list) override
	{
		return Line(&IObjectInterfaceCollision::LineBoundingBoxTest, mode, start, end, contact, list);
	}
	int LinePolygonTest(col::EGridLineMode mode, const base::CWorldCoordinate& start,
	                    const base::CWorldCoordinate& end, col::IContact** contact, col::CCollisionList* list) override
	{
		return Line(&IObjectInterfaceCollision::LinePolygonTest, mode, start, end, contact, list);
	}
	int LineTextureTest(col::EGridLineMode mode, const base::CWorldCoordinate& start,
	                    const base::CWorldCoordinate& end, col::IContact** contact, col::CCollisionList* list) override
	{
		return Line(&IObjectInterfaceCollision::LineTextureTest, mode, start, end, contact, list);
	}
	void GetSplashDamageImpactPositions(const base::CWorldCoordinate& centre, base::CWorldCoordinate* positions,
	                                    int& count) override
	{
		col::CSceneObjectRecord record(m_SGPId);
		// Without a collision model the count is set to 0, so the caller reads no positions;
		// otherwise the model writes both the positions and the count.
		if (IObjectInterfaceCollision* model = CollisionOf(record.Get()))
			model->GetSplashDamageImpactPositions(record.Get(), centre, positions, &count);
		else
			count = 0;
	}
	// The impact is not used: the answer is the model's resistance alone, or 0 when the record has
	// no collision model.
	float GetSplashDamageCoveringResistance(const col::SImpact&) override
	{
		col::CSceneObjectRecord record(m_SGPId);
		IObjectInterfaceCollision* model = CollisionOf(record.Get());
		return model ? model->GetResistance() : 0.0f;
	}
	void AddToCollisionMesh(col::CCollisionMesh* mesh, const col::IContact* contact,
	                        const base::CWorldCoordinate& centre, float radius, const base::SVector3D& offset,
	                        col::ECollisionMeshLOD lod) override
	{
		col::CSceneObjectRecord record(m_SGPId);
		// The contact is passed on without const because the model's method takes a mutable one;
		// without a model the mesh is left unchanged.
		if (IObjectInterfaceCollision* model = CollisionOf(record.Get()))
			model->AddToCollisionMesh(record.Get(), mesh, const_cast<col::IContact*>(contact), centre, radius,
			                          offset, lod);
	}
	// The model's line tests keep their frame list and hit frame in the .x
	// object's contact; a plain contact would make every box and polygon
	// test miss.
	void CreateContact(col::IContact** contact) override
	{
		if (contact)
			*contact = new CBrell3DFileContact();
	}
	void RenderDebug(const void*, int value, const char* text) const override
	{
		col::CSceneObjectRecord record(m_SGPId);
		if (IObjectInterfaceCollision* model = CollisionOf(record.Get()))
			model->RenderDebug(record.Get(), value, base::CString(text ? text : ""));
	}

private:
	using TLineTest = int (IObjectInterfaceCollision::*)(col::EGridLineMode, const gdb::T_SGP3DOBJECT*,
	                                                     const base::CWorldCoordinate&, const base::CWorldCoordinate&,
	                                                     col::IContact*, col::CCollisionList*);
	// Shared body of the four line tests: the member pointer picks which test of the model's
	// collision interface runs. Answers -1 when the record has no collision model, and hands the
	// model the caller's contact, or null when no contact slot was given.
	int Line(TLineTest test, col::EGridLineMode mode, const base::CWorldCoordinate& start,
	         const base::CWorldCoordinate& end, col::IContact** contact, col::CCollisionList* list)
	{
		col::CSceneObjectRecord record(m_SGPId);
		IObjectInterfaceCollision* model = CollisionOf(record.Get());
		if (!model)
			return -1;
		return (model->*test)(mode, record.Get(), start, end, contact ? *contact : nullptr, list);
	}
};

// Producer handed to the collision factory; the middle argument is not used. The record is only
// peeked to check that its model has a collision interface. Records without one get no collision
// object (null), and the object made reads the record afresh on each query.
col::ICollisionObject* ProduceSceneCollisionObject(gdb::PropertyId sgpId, int32_t, int32_t collisionType)
{
	const gdb::T_SGP3DOBJECT* record = col::PeekSceneObject(sgpId);
	if (!CollisionOf(record))
		return nullptr;
	return new CSceneCollisionObject(sgpId, collisionType);
}

}  // namespace

// Tags are four-character codes made through col::MakeTag. Types 0, 1 and 7, and any value outside
// 2 to 6, fall to the default tag.
uint32_t SceneCollisionTag(int32_t collisionType)
{
	switch (collisionType) {
	case 2: return col::MakeTag("tree");
	case 3: return col::MakeTag("bush");
	case 4: return col::MakeTag("buil");
	case 5: return col::MakeTag("sold");
	case 6: return col::MakeTag("fnce");
	default: return col::MakeTag("xfil");
	}
}

// Registers the producer with the collision instance mill, then releases the reference the query
// took. Without a registered mill nothing is registered and placed models get no collision
// objects.
void CSceneGraphParser::RegisterCollisionProducer()
{
	auto* mill =
	    base::QueryRegistered<col::ICollisionInstanceMill>(base::IID_COLLISIONINSTANCEMILL, "CSceneGraphParser");
	if (!mill)
		return;
	mill->RegisterProducer(&ProduceSceneCollisionObject);
	mill->Release();
}
