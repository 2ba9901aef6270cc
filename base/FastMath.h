// The engine's fast scalar helpers: the float-to-integer conversion used by
// the rounding routines and the fixed-point world coordinates, and the
// approximate vector length of the scene code.
#pragma once

#include "base/Global.h"

#include <climits>
#include <cmath>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace base {

// Truncates toward zero. With the SSE2 processor flag set this is the
// truncating SSE conversion; otherwise it is the older x87 form, rounding
// f - 0.49999997 (f >= 0) or f + 0.49999997 (f < 0) to nearest in extended
// precision. A value outside the 32-bit range (or NaN) gives INT_MIN on both
// paths, as the processor's conversions do.
inline int FastFloatToIntX87(float f)
{
	double d = f >= 0.0f ? double(f) - double(0.49999997f) : double(f) + double(0.49999997f);
	d = std::nearbyint(d);
	if (!(d >= double(INT_MIN) && d <= double(INT_MAX)))
		return INT_MIN;
	return int(d);
}

inline int FastFloatToIntSSE(float f)
{
	// Tested first: the compiler may fold the instruction for a constant
	// and give another value than the processor would.
	if (!(f >= -2147483648.0f && f < 2147483648.0f))
		return INT_MIN;
#if defined(__SSE__)
	return _mm_cvtt_ss2si(_mm_set_ss(f));
#else
	return int(f);
#endif
}

inline int FastFloatToInt(float f)
{
	return osGlobal.bSSE2 ? FastFloatToIntSSE(f) : FastFloatToIntX87(f);
}

// Length from the processor's reciprocal square root and reciprocal
// estimates (about 11 bits each); 0 for the zero vector.
inline float FastVectorLength(float x, float y, float z)
{
	float fSqr = x * x + y * y + z * z;
#if defined(__SSE__)
	__m128 v = _mm_rsqrt_ss(_mm_set_ss(fSqr));
	return _mm_cvtss_f32(_mm_rcp_ss(v));
#else
	return std::sqrt(fSqr);
#endif
}

}  // namespace base
