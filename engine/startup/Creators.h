// The object factory's creators: which function of which subsystem makes the
// component of each registry id (engine/startup/Creators.cpp lists them all,
// one row per id). The engine's start-up sets them before its first
// CreateInstance; tests that create components by id set them the same way.
#pragma once

namespace engine {

// Sets the creator of every id that has a component; the other ids keep none,
// so that CreateInstance reports them as "Unknown ID". Calling it again sets
// the same creators.
void RegisterCreators();

}  // namespace engine
