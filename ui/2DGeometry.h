// The user interface's value types: integer points and rectangles in screen
// pixels.
#pragma once

#include <cstdint>

namespace O2DS {

struct C2DPoint
{
	int32_t x = 0;
	int32_t y = 0;

	bool operator==(const C2DPoint&) const = default;
};

// Left, top, right, bottom; right and bottom are the edges past the last
// column and row.
struct C2DRect
{
	int32_t left = 0;
	int32_t top = 0;
	int32_t right = 0;
	int32_t bottom = 0;

	int32_t Width() const { return right - left; }
	int32_t Height() const { return bottom - top; }
	bool operator==(const C2DRect&) const = default;
};

}  // namespace O2DS
