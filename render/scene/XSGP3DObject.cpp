/*
 * Implements the handle on one placed scene object. Attaching to a record looks up the record's
 * model in the game database by mesh id, then asks the model for its base and collision
 * interfaces. If either interface is missing, the handle is emptied again, so a non-null record
 * after AttachTo means both interface pointers are set. That is why the accessors using the
 * interfaces check only the record. Transforms, bounds and rendering go through the interfaces,
 * while the position is read and written directly on the record.
 */
#include "render/scene/XSGP3DObject.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/OrientedBox.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/Frame.h"

namespace {


}  // namespace

// Copying re-attaches to the other's record, so the interfaces are looked up again rather than
// copied from the other handle.
CXSGP3DObject& CXSGP3DObject::operator=(const CXSGP3DObject& other)
{
	if (this != &other)
		AttachTo(other.m_pRecord);
	return *this;
}

CXSGP3DObject& CXSGP3DObject::operator=(gdb::T_SGP3DOBJECT* record)
{
	AttachTo(record);
	return *this;
}

CXSGP3DObject::~CXSGP3DObject()
{
	// The qualified calls run this class's versions; during destruction a derived part is already
	// gone.
	CXSGP3DObject::ReleaseInterfaces();
	CXSGP3DObject::Invalidate();
}

void CXSGP3DObject::Invalidate()
{
	m_pRecord = nullptr;
	m_pObject = nullptr;
	m_pBase = nullptr;
	m_pCollision = nullptr;
}

void CXSGP3DObject::Destroy()
{
	ReleaseInterfaces();
	Invalidate();
}

void CXSGP3DObject::AttachTo(gdb::T_SGP3DOBJECT* record)
{
	// Emptying first means a null record, or one whose model fails the lookup, leaves a fully
	// empty handle instead of the earlier object's pointers.
	Destroy();
	if (!record)
		return;
	m_pRecord = record;
	if (!QueryInterfaces())
		Destroy();
}

bool CXSGP3DObject::QueryInterfaces()
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!m_pRecord || !db)
		return false;
	// The model is found by the record's MeshID; the dynamic_cast yields null when that object is
	// not an IBrell3DObject, which fails the lookup.
	m_pObject = dynamic_cast<IBrell3DObject*>(db->GetObject(m_pRecord->MeshID));
	if (!m_pObject)
		return false;
	void* slot = nullptr;
	m_pObject->QueryInterface(OBJECTINTERFACE_BASE, &slot);
	m_pBase = static_cast<IObjectInterfaceBase*>(slot);
	// The collision interface is asked for only once the base interface is there; success needs
	// both.
	if (m_pBase) {
		slot = nullptr;
		m_pObject->QueryInterface(OBJECTINTERFACE_COLLISION, &slot);
		m_pCollision = static_cast<IObjectInterfaceCollision*>(slot);
	}
	return m_pBase && m_pCollision;
}

bool CXSGP3DObject::GetTransform(base::_SMatrix& out) const
{
	if (!m_pRecord)
		return false;
	// The matrix comes by pointer in read mode from the base interface; a null pointer gives false
	// and leaves out untouched.
	const base::_SMatrix* matrix = m_pBase->GetMatrixPtr(m_pRecord, base::MATRIX_READ);
	if (!matrix)
		return false;
	out = *matrix;
	return true;
}

const base::_SMatrix& CXSGP3DObject::GetTransform() const
{
	base::BrellAssert(m_pRecord == nullptr,
	                  "CXSGP3DObject::GetTransform -> Trying to get a reference to invalid object's transformation "
	                  "matrix!. Use 'CXSGP3DObject::IsInstanceValid()' to determine object's validity prior to "
	                  "calling this method!");
	// An empty handle, or a model that gives no matrix, yields the shared identity matrix.
	if (!m_pRecord)
		return base::kIdentityMatrix;
	const base::_SMatrix* matrix = m_pBase->GetMatrixPtr(m_pRecord, base::MATRIX_READ);
	return matrix ? *matrix : base::kIdentityMatrix;
}

bool CXSGP3DObject::SetTransform(const base::_SMatrix& matrix)
{
	if (!m_pRecord)
		return false;
	// The matrix is written in place through the write-mode pointer before Transform is called on
	// the record, so that call sees the new value.
	base::_SMatrix* target = m_pBase->GetMatrixPtr(m_pRecord, base::MATRIX_WRITE);
	if (!target)
		return false;
	*target = matrix;
	m_pBase->Transform(m_pRecord);
	return true;
}

base::CWorldCoordinate CXSGP3DObject::GetWorldCoordinate() const
{
	// An empty handle gives the default-constructed coordinate; the boolean overload below reports
	// that case as false instead.
	base::CWorldCoordinate world{};
	if (m_pRecord) {
		const gdb::T_REAL64_VECTOR3D p = m_pRecord->Position;
		world.x = base::CWorldCoordinate::FromDouble(p.x);
		world.y = base::CWorldCoordinate::FromDouble(p.y);
		world.z = base::CWorldCoordinate::FromDouble(p.z);
	}
	return world;
}

bool CXSGP3DObject::GetWorldCoordinate(base::CWorldCoordinate& out) const
{
	if (!m_pRecord)
		return false;
	out = GetWorldCoordinate();
	return true;
}

bool CXSGP3DObject::SetWorldCoordinate(const base::CWorldCoordinate& position)
{
	if (!m_pRecord)
		return false;
	m_pRecord->Position = {position.GetXDouble(), position.GetYDouble(), position.GetZDouble()};
	return true;
}

bool CXSGP3DObject::GetSphere(Mgc::Sphere& out, const base::SVector3D& origin) const
{
	if (!m_pRecord)
		return false;
	// A positive stored radius takes precedence, and the record's own centre and radius are
	// copied; otherwise the collision interface computes the sphere.
	if (m_pRecord->SphereRadius > 0.0f) {
		const gdb::T_VECTOR3D c = m_pRecord->SphereCenter;
		out.Center = Mgc::Vector3{c.x, c.y, c.z};
		out.Radius = m_pRecord->SphereRadius;
		return true;
	}
	return m_pCollision->GetBoundingSphere(m_pRecord, out, origin);
}

bool CXSGP3DObject::GetOrientedBox(COrientedBoundingBox3D& out, const base::SVector3D& origin) const
{
	return m_pRecord && m_pCollision->GetOrientedBox(m_pRecord, out, origin);
}

bool CXSGP3DObject::GetAxisBox(SAxisBox& out, const base::SVector3D& origin) const
{
	if (!m_pRecord)
		return false;
	// The base interface gives the box, which is then moved by the scene offset minus origin:
	// offset (100, 0, 0) with origin (40, 0, 0) shifts both corners by +60 in x.
	m_pBase->GetAxisBox(m_pRecord, out.minimum, out.maximum);
	const base::SVector3D offset = CurrentSceneOffset();
	const base::SVector3D shift(offset.x - origin.x, offset.y - origin.y, offset.z - origin.z);
	out.minimum = base::SVector3D(out.minimum.x + shift.x, out.minimum.y + shift.y, out.minimum.z + shift.z);
	out.maximum = base::SVector3D(out.maximum.x + shift.x, out.maximum.y + shift.y, out.maximum.z + shift.z);
	return true;
}

bool CXSGP3DObject::GetAxisBoxEx(SAxisBox& out, const base::SVector3D& origin) const
{
	// No object carries items (nothing answers the carrier interface): the
	// box is the object's own.
	return GetAxisBox(out, origin);
}

bool CXSGP3DObject::IsInFrustum() const
{
	SAxisBox box;
	// A zero origin shifts the box by the scene offset alone before the visibility test; without a
	// renderer singleton the answer is false.
	if (!m_pRecord || !IBrell3D::m_pSingleton || !GetAxisBoxEx(box, base::SVector3D(0.0f, 0.0f, 0.0f)))
		return false;
	return IBrell3D::m_pSingleton->IsBoxVisible(box.minimum, box.maximum);
}

bool CXSGP3DObject::RenderImmediate(float distance, bool applyMaterial) const
{
	if (!m_pRecord)
		return false;
	m_pBase->RenderImmediate(distance, m_pRecord, applyMaterial);
	return true;
}

bool CXSGP3DObject::RenderImmediateEx(float distance, bool applyMaterial) const
{
	return RenderImmediate(distance, applyMaterial);
}

bool CXSGP3DObject::RenderDebug(int flags, const base::CString& text) const
{
	if (!m_pRecord)
		return false;
	m_pCollision->RenderDebug(m_pRecord, flags, text);
	return true;
}
