// The engine's side of the scene graph driver's services (render/scene/
// SceneServices.h): the item manager, the post effects, the reticle, the iron
// sight, the decals, the vector system, the generic property dispatch and the
// 2D interface, which live above the renderer. One process-wide instance;
// main thread only.
#pragma once

#include "render/scene/SceneServices.h"

class ISceneGraphParser;

// What the start-up hands the driver.
ISceneServices* EngineSceneServices();

// The folders of the texture, mesh and effect records, "Texture", "Mesh" and
// "Effect" of "\scenegraph\Data", made when missing and handed to the
// driver, as a main script would set them, before the content arrives.
void SetSceneDataFolders(ISceneGraphParser& driver);
