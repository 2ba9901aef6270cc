// The value handle on one placed scene object (see SGP3DObject.h): a record
// pointer with its model and the model's base and collision interfaces. It
// never locks and owns nothing; valid while it has a record whose model
// answers both interfaces. Objects carrying items (the carrier interface, id
// 60) are not answered by any class, so the plain paths apply. Main thread
// only.
#pragma once

#include "base/Matrix.h"
#include "base/String.h"
#include "base/Vector3D.h"
#include "base/WorldCoordinate.h"

class COrientedBoundingBox3D;
class IBrell3DObject;
class IObjectInterfaceBase;
class IObjectInterfaceCollision;
namespace gdb {
struct T_SGP3DOBJECT;
}
namespace Mgc {
struct Sphere;
}

// An axis-aligned box in scene coordinates.
struct SAxisBox
{
	base::SVector3D minimum{0.0f, 0.0f, 0.0f};
	base::SVector3D maximum{0.0f, 0.0f, 0.0f};
};

class CXSGP3DObject
{
public:
	CXSGP3DObject() = default;
	explicit CXSGP3DObject(gdb::T_SGP3DOBJECT* record) { AttachTo(record); }
	CXSGP3DObject(const CXSGP3DObject& other) { AttachTo(other.m_pRecord); }
	CXSGP3DObject& operator=(const CXSGP3DObject& other);
	CXSGP3DObject& operator=(gdb::T_SGP3DOBJECT* record);
	virtual ~CXSGP3DObject();

	virtual bool QueryInterfaces();
	virtual void ReleaseInterfaces() {}
	virtual void Invalidate();
	virtual void Destroy();

	void AttachTo(gdb::T_SGP3DOBJECT* record);
	void Detach() { Destroy(); }

	bool operator==(const CXSGP3DObject& other) const { return m_pRecord == other.m_pRecord; }
	bool operator!=(const CXSGP3DObject& other) const { return m_pRecord != other.m_pRecord; }
	operator gdb::T_SGP3DOBJECT*() const { return m_pRecord; }
	bool IsInstanceValid() const { return m_pRecord != nullptr; }
	gdb::T_SGP3DOBJECT* GetInstance() const { return m_pRecord; }
	IBrell3DObject* GetIBrell3DObject() const { return m_pObject; }
	IObjectInterfaceBase* GetIObjectInterfaceBase() const { return m_pBase; }
	IObjectInterfaceCollision* GetIObjectInterfaceCollision() const { return m_pCollision; }

	bool GetTransform(base::_SMatrix& out) const;
	// Checked: an empty handle gives the identity.
	const base::_SMatrix& GetTransform() const;
	bool SetTransform(const base::_SMatrix& matrix);
	base::CWorldCoordinate GetWorldCoordinate() const;
	bool GetWorldCoordinate(base::CWorldCoordinate& out) const;
	// Writes the position without a lock or events.
	bool SetWorldCoordinate(const base::CWorldCoordinate& position);
	bool GetSphere(Mgc::Sphere& out, const base::SVector3D& origin) const;
	bool GetOrientedBox(COrientedBoundingBox3D& out, const base::SVector3D& origin) const;
	bool GetAxisBox(SAxisBox& out, const base::SVector3D& origin) const;
	bool GetAxisBoxEx(SAxisBox& out, const base::SVector3D& origin) const;
	bool IsInFrustum() const;
	bool RenderImmediate(float distance, bool applyMaterial) const;
	bool RenderImmediateEx(float distance, bool applyMaterial) const;
	bool RenderDebug(int flags, const base::CString& text) const;

private:
	gdb::T_SGP3DOBJECT* m_pRecord = nullptr;
	IBrell3DObject* m_pObject = nullptr;
	IObjectInterfaceBase* m_pBase = nullptr;
	IObjectInterfaceCollision* m_pCollision = nullptr;
};
