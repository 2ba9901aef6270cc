// The engine's 4x4 matrix record, the 64-bit rectangle of the clipping
// routine and the 2D area rectangle. Matrices follow the row-vector
// convention: a point p is turned into p * M, the translation lies in row 3
// and an affine matrix has column 3 equal to (0, 0, 0, 1).
#pragma once

#include <cstdint>

namespace base {

struct _SMatrix
{
	float m[4][4];  // m[row][column], rows stored one after another
};
static_assert(sizeof(_SMatrix) == 64);

// Minimum x, minimum z, maximum x, maximum z.
struct SRectInt64
{
	int64_t minX;
	int64_t minZ;
	int64_t maxX;
	int64_t maxZ;
};
static_assert(sizeof(SRectInt64) == 32);

// A rectangle of the x-z plane in 1/256 world units; top is the smaller z.
struct tagRECT2D
{
	int32_t left;
	int32_t top;
	int32_t right;
	int32_t bottom;
};

}  // namespace base
