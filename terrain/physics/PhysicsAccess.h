// What the local physics, the analyser, the frame explosions and the
// destruction effects reach outside: the physics universe, the vector drawing
// system (the item manager hands out the same registered object), the scene
// objects and their models, and the random floats of the effects. Private to
// terrain/physics. Main thread only.
#pragma once

#include "base/Vector3D.h"
#include "engine/gdb/GameRecords.h"

class C2DVectorSystem;
class COrientedBoundingBox3D;
class CMCRigidBody;
class IMCUniverse;
namespace base {
class IBComInterface;
}

namespace localphysics {

IMCUniverse* Universe();
// The registered vector system, null when there is none; no reference is
// kept (the registry's owner keeps it alive).
C2DVectorSystem* VectorSystem();
// The record of a scene object, null for 0 and a gone property.
const gdb::T_SGP3DOBJECT* SceneRecord(long sgpId);
// The same, reporting a non-zero id whose property is gone.
const gdb::T_SGP3DOBJECT* LiveSceneRecord(long sgpId, const char* caller);
// The loaded model attached to a scene object's MeshID property, or null.
base::IBComInterface* SceneModel(const gdb::T_SGP3DOBJECT* record);
// A sub-interface of the model of a scene object (OBJECTINTERFACE_...),
// null when there is no model or it does not offer that one.
void* ModelInterface(const gdb::T_SGP3DOBJECT* record, unsigned id);
// The oriented box of a scene object's model, relative to the current scene
// offset; false without a model that offers its collision or a box.
bool SceneObjectBox(const gdb::T_SGP3DOBJECT* record, COrientedBoundingBox3D& box);
// The rigid body's pose from a 4 x 4 matrix: layout 0 the engine's (the
// rotation transposed, the position in elements 12 to 14), layout 1 the
// rotation as it is with the position in elements 3, 7 and 11; another
// layout changes nothing.
void SetBodyTransform(CMCRigidBody* rigidBody, const float m[16], int layout);
// low + r (high - low) / 32767 for the next r (0 to 32767) of rand().
float RandomBetween(float low, float high);

}  // namespace localphysics
