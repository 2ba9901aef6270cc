// The byte forms of an item's replicated pose: `NetPosition` (12 bytes) and
// `NetOrientation` (5 bytes) of gdb::T_ITEM. Every peer decodes the same
// bytes, so these are wire and storage formats.
//
// NetPosition has two forms, chosen by the item's owner: owned, three
// little-endian 32-bit floats (the offset from the owner's attachment point);
// not owned, the world form: x and z at 1/256 unit over [0, 2^28), y at
// 1/4096 unit over [0, 4096), most significant byte first. A world
// coordinate outside its range is clamped onto it (reported once per
// process) and NaN is 0, so a position slightly below 0 stays at 0 rather
// than wrapping to the far end.
//
// NetOrientation holds each quaternion component in 10 bits over [-1, 1];
// a component outside that range is reported and clamped, NaN is 0. The
// decoded quaternion is not normalised.
#pragma once

#include "base/Quaternion.h"

#include <cstdint>

namespace game {

constexpr int kNetPositionBytes = 12;
constexpr int kNetOrientationBytes = 5;
constexpr double kNetHorizontalRange = 268435456.0;  // 2^28 units
constexpr double kNetHorizontalStep = 1.0 / 256.0;
constexpr double kNetVerticalRange = 4096.0;
constexpr double kNetVerticalStep = 1.0 / 4096.0;
constexpr int kNetQuaternionSteps = 1023;

// Writes the position: the world form when world, else the relative form
// (the doubles narrowed to floats).
void WriteNetPosition(int8_t (&out)[kNetPositionBytes], double x, double y, double z, bool world);
// Reads it back in the form that world names (floats widened in the
// relative form).
void ReadNetPosition(const int8_t (&in)[kNetPositionBytes], bool world, double out[3]);

void WriteNetOrientation(int8_t (&out)[kNetOrientationBytes], const base::SQuaternion& q);
base::SQuaternion ReadNetOrientation(const int8_t (&in)[kNetOrientationBytes]);

}  // namespace game
