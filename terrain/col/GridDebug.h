// The collision grid's debug drawing (switched on by its debug settings) and
// the scene offset it draws relative to. Drawing goes through the vector
// drawing system (registry id 6), fetched for each call; without one nothing
// is drawn. Main thread only.
#pragma once

#include "base/Vector3D.h"
#include "base/WorldCoordinate.h"
#include "platform/mgc/Mgc.h"

#include <cstdint>

namespace col {

// The renderer's scene offset; zero without a renderer.
base::SVector3D SceneOffset();

namespace debug {

// A marker at a world position for a time in milliseconds.
void MarkWorldPoint(const base::CWorldCoordinate& position, float size, uint32_t colour, int durationMs);
// A line between two world positions.
void DrawWorldLine(const base::CWorldCoordinate& from, const base::CWorldCoordinate& to, uint32_t colour,
                   int durationMs);
// A sphere given in world units.
void DrawWorldSphere(const Mgc::Sphere& sphere, uint32_t colour, int durationMs);

}  // namespace debug

}  // namespace col
