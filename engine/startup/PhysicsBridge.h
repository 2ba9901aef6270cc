// The engine's bridge to the physics library: the one universe obtained at
// start-up, the sink its messages are logged through, the console command
// "mc" that passes text commands to it, and its release at close.
//
// StartMCUniverse runs once in the start-up, before the 3D device exists;
// StopMCUniverse runs in the shutdown after the game database and the device
// are gone. In between, physics::GetMCUniverseInternal (declared for the
// services in engine/PhysicsUniverse.h) and the object factory's
// getMCUniverse give the universe; the frame hands it the application time
// through IMCUniverse::SetCollisionSphereParam. Main thread only.
#pragma once

#include "OdeExtension/MCUniverse.h"
#include "engine/PhysicsUniverse.h"

// Obtains the universe, gives it the log sink and sets the maximum radius of
// its four collision-sphere lists.
void StartMCUniverse();
// Shuts the universe down (its worlds, its sphere lists and ODE); the pointer
// stays, and the next StartMCUniverse opens it again.
void StopMCUniverse();
// Registers the console command "mc" on the game console (registry id 11).
void LaunchMC();

// The handler of "mc": arguments are the text after the command name, the
// context is the game console.
void MC_Command(const char* arguments, void* context);

// The sink that logs each physics message at INFO.
IMCOutput* GetMCLogSink();
