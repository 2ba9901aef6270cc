// The static accessors of three engine singletons that the start-up creates
// and the close procedure deletes: the collision grid, the scene graph parser
// and the blending manager. Their interfaces belong to their subsystems; the
// accessors are the start-up's.
//
// CreateSingleton makes the object when there is none (a second call does
// nothing; an allocation failure leaves null); DeleteSingleton destroys it and
// clears the pointer. GetSingletonPtr asserts with a message naming the
// singleton when it is missing and returns null; GetSingleton asserts the same
// and then returns an inert object that does nothing, never a null
// reference. Main thread only.
#pragma once

#include "render/scene/BlendingMgr.h"
#include "render/scene/SceneGraphParser.h"
#include "terrain/col/CollisionGrid.h"
