// Marks a name that MotionCore exports. The library is built with hidden
// visibility and a version script (MotionCore.map) that lists the same names.
#pragma once

#define MC_API __attribute__((visibility("default")))
// A member of an exported class that stays inside.
#define MC_LOCAL __attribute__((visibility("hidden")))
