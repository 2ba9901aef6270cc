// What an item's engine object needs of its neighbours, behind one seam: the
// renderer's scene offset, its scene object (a "sgp3" property of
// "\scenegraph\scene" whose mesh is a property of "\scenegraph\Data\Mesh"),
// the localised string table and the application's quit. The scene
// graph driver keeps the scene objects' own state; items only write their
// record's members through the game database.
#pragma once

#include "base/Quaternion.h"
#include "base/String.h"
#include "base/Vector3D.h"
#include "engine/gdb/GameRecords.h"

namespace game {

constexpr int kDamagedDefinitionExitStatus = 3;
constexpr uint16_t kSceneHiddenFlag = 1;
constexpr uint16_t kSceneNoCollisionFlag = 2;
constexpr uint16_t kSceneHiddenByItemFlag = 128;

// The renderer's scene offset; zero without a renderer.
base::SVector3D SceneOffset();
// The scene object's record; null when the id names no "sgp3" property.
const gdb::T_SGP3DOBJECT* SceneObjectOf(gdb::PropertyId sgp);
// The name of the scene object's mesh; null when there is none.
const char* SceneModelName(gdb::PropertyId sgp);
// Shows (clears the hidden bits) or hides (sets the hidden bit) the object;
// nothing is written when the bit is as asked.
void ShowSceneObject(gdb::PropertyId sgp, bool show);
// Makes a scene object named like the item for the model; 0 (reported) when
// the scene or mesh folder or the mesh is missing, 0 unreported on the
// dedicated server without a scene folder. The folder ids are cached in
// sceneFolder and meshFolder.
gdb::PropertyId CreateSceneObject(gdb::PropertyId item, const char* itemName, const char* model,
                                  gdb::SCachedFolder& sceneFolder, gdb::SCachedFolder& meshFolder);
// Fills a new scene object: item, mesh of the model, unit scale, the
// no-collision bit unless collision, the pose.
void PlaceSceneObject(gdb::PropertyId sgp, gdb::PropertyId item, bool collision, const base::SDVector3D& p,
                      const base::SQuaternion& q);
// The sub-interface (OBJECTINTERFACE_...) of the model behind the scene
// object's mesh; null when the object, its model or the interface is missing.
void* SceneModelInterface(gdb::PropertyId sgp, unsigned id);

// What removes the decals that hang on a scene object. The engine's start-up
// sets it to the decal manager's removal by owner (game code reaches no
// effects); unset, as in tests without start-up, hiding removes none.
using TSceneDecalRemover = void (*)(gdb::PropertyId sgp);
void SetSceneDecalRemover(TSceneDecalRemover remover);
void RemoveSceneDecals(gdb::PropertyId sgp);

// Writes the pose when any component differs (NaN counts as different);
// whether it wrote.
bool WriteScenePose(gdb::PropertyId sgp, const base::SDVector3D& p, const base::SQuaternion& q);

// The display name of a "sGameName" key: the string table's text, or the key
// itself when the table holds no text for it.
base::CString LocalisedGameName(const char* key);
// The rule behind it: the table answers an unknown key with key, "_" and the
// language; that answer gives the key itself.
base::CString ChooseGameName(const char* key, const char* answer, const char* language);
// A definition that differs from the server's: logged, shown in a box, and
// the process quits with kDamagedDefinitionExitStatus.
void ReportDamagedDefinition(const char* itemName);

}  // namespace game
