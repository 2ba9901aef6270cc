// The physics universe of the engine, for the services that use it. The
// start-up obtains it from the physics library and closes it
// (engine/startup/PhysicsBridge.h); in between every service reaches it here.
// Main thread only.
#pragma once

class IMCUniverse;

namespace physics {

// The universe, null before the start-up obtained it.
IMCUniverse* GetMCUniverseInternal();

}  // namespace physics
