// The loaded models of mesh records and their sub-interfaces, for the scene
// driver's object handling. Main thread only.
#pragma once

#include "engine/gdb/GameDataBase.h"
#include "render/scene/Brell3DObject.h"

namespace scenemodels {

// The loaded model of a mesh record; null for 0 or a record without one.
inline IBrell3DObject* Model(gdb::PropertyId mesh)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	return mesh != 0 && db ? dynamic_cast<IBrell3DObject*>(db->GetObject(mesh)) : nullptr;
}

// A sub-interface of a model; null without the model or the interface.
template <class T>
T* Interface(IBrell3DObject* model, EObjectInterfaceID id)
{
	void* slot = nullptr;
	if (model)
		model->QueryInterface(id, &slot);
	return static_cast<T*>(slot);
}

}  // namespace scenemodels
