// The geometry operations of the default item: frames and matrices of a
// separate scene object's model, for the instance that object holds.
#include "game/items/DefaultItem.h"

#include "base/Assert.h"
#include "game/items/ItemScene.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/Frame.h"

// Lets the default item reach the model of a separate scene object and read its frames, matrices
// and per-instance frame data for the instance that object holds. SetGeometrySGPPropertyID stores
// the scene object id and caches that model's frame and base interfaces, and id 0 clears both.
// Each getter then checks the cached interface and that the scene object still exists with an
// instance id other than -1, and only then asks the model. When either check fails, the getter
// returns null.
void CDefaultItem::SetGeometrySGPPropertyID(gdb::PropertyId id)
{
	// Setting the same id again returns here, so the interfaces are not queried a second time.
	if (id == m_Geometry.sgpId)
		return;
	m_Geometry.sgpId = id;
	m_Geometry.pFrameInterface =
	    id ? static_cast<IObjectInterfaceFrame*>(game::SceneModelInterface(id, OBJECTINTERFACE_FRAME)) : nullptr;
	m_Geometry.pBaseInterface =
	    id ? static_cast<IObjectInterfaceBase*>(game::SceneModelInterface(id, OBJECTINTERFACE_BASE)) : nullptr;
}

bool CDefaultItem::GeometryInstance(int& instance) const
{
	const gdb::T_SGP3DOBJECT* object = game::SceneObjectOf(m_Geometry.sgpId);
	// A scene object that is gone gives -1, which makes the method return false.
	instance = object ? object->InstanceID : -1;
	return instance != -1;
}

IObjectInterfaceFrame* CDefaultItem::FrameAccess(const char* operation) const
{
	base::BrellAssert(m_Geometry.pFrameInterface == nullptr, "CDefaultItem::%s() m_Geometry.pFrameInterface == NULL",
	                  operation);
	return m_Geometry.pFrameInterface;
}

CFrame* CDefaultItem::GetFrame(const char* name) const
{
	// Unlike the other getters, this one only needs the scene object to exist, not a valid
	// instance.
	if (!m_Geometry.pFrameInterface || !game::SceneObjectOf(m_Geometry.sgpId))
		return nullptr;
	return m_Geometry.pFrameInterface->GetFrame(name);
}

int CDefaultItem::GetMeshInstanceID() const
{
	int instance;
	// The result is ignored on purpose: without a scene object the method returns -1.
	GeometryInstance(instance);
	return instance;
}

base::_SMatrix* CDefaultItem::GetMatrixPtr(base::EMatrixAccess access) const
{
	int instance;
	if (!m_Geometry.pBaseInterface || !GeometryInstance(instance))
		return nullptr;
	// The base interface takes the scene object record itself, not the instance id.
	return m_Geometry.pBaseInterface->GetMatrixPtr(game::SceneObjectOf(m_Geometry.sgpId), access);
}

base::_SMatrix* CDefaultItem::GetCombinedMatrix(const char* frame) const
{
	IObjectInterfaceFrame* frames = FrameAccess("GetCombinedMatrix");
	int instance;
	if (!frames || !GeometryInstance(instance))
		return nullptr;
	return frames->GetCombinedMatrix(frame, instance);
}

CFrameInstanceData* CDefaultItem::GetFrameInstanceData(const char* frame, CFrame** frameOut) const
{
	if (frameOut)
		*frameOut = nullptr;
	IObjectInterfaceFrame* frames = FrameAccess("GetInstanceData");
	int instance;
	if (!frames || !GeometryInstance(instance))
		return nullptr;
	CFrame* found = frames->GetFrame(frame);
	// The frame is reported even when it has no instance data, so a caller can tell "no frame"
	// from "no data".
	if (frameOut)
		*frameOut = found;
	return found ? found->GetInstanceData(instance) : nullptr;
}

CFrameInstanceData* CDefaultItem::GetMeshedFrameInstanceData(const char* frame, CFrame** frameOut) const
{
	if (frameOut)
		*frameOut = nullptr;
	IObjectInterfaceFrame* frames = FrameAccess("GetMeshedFrameInstanceData");
	int instance;
	if (!frames || !GeometryInstance(instance))
		return nullptr;
	CFrame* found = frames->GetFrame(frame);
	// Here the meshed lookup fills frameOut itself; it was cleared to null above in case an early
	// return is taken.
	return found ? found->GetMeshedFrameInstanceData(found, instance, frameOut) : nullptr;
}

base::_SMatrix* CDefaultItem::GetCurrentTransformMatrixPtr(const char* frame) const
{
	IObjectInterfaceFrame* frames = FrameAccess("GetCurrentTransformMatrixPtr");
	int instance;
	if (!frames || !GeometryInstance(instance))
		return nullptr;
	// The matrix is only read, never written, so the pointer gives this instance's current
	// transform.
	return frames->GetMatrixPtr(frame, instance, base::MATRIX_READ);
}
