// The small vector helpers of the bodies and helpers: 3-float vectors and
// 4-float quaternions, w first.
#pragma once

#include <cmath>

constexpr float kMCPi = 3.1415927f;
constexpr float kMCTwoPi = 6.2831855f;
// A vector shorter than this has no direction.
constexpr float kMCTinyLength = 0.0000001f;

// One correction of 2 pi into [0, 2 pi).
inline float MCWrapAngle(float a)
{
	if (a >= kMCTwoPi)
		return a - kMCTwoPi;
	if (a < 0)
		return a + kMCTwoPi;
	return a;
}

inline float MCClamp(float v, float lo, float hi)
{
	return v < lo ? lo : (v > hi ? hi : v);
}

inline float MCDot3(const float* a, const float* b)
{
	return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline float MCLength3(const float* v)
{
	return std::sqrt(MCDot3(v, v));
}

inline void MCCopy3(float* out, const float* v)
{
	out[0] = v[0], out[1] = v[1], out[2] = v[2];
}

template <class T>
inline void MCCopy3From(float* out, const T* v)
{
	out[0] = static_cast<float>(v[0]), out[1] = static_cast<float>(v[1]), out[2] = static_cast<float>(v[2]);
}

inline void MCScale3(float* v, float s)
{
	v[0] *= s, v[1] *= s, v[2] *= s;
}

// A vector not longer than kMCTinyLength becomes (0, 0, 1).
inline void MCNormalise3(float* v)
{
	const float length = MCLength3(v);
	if (!(length > kMCTinyLength)) {
		v[0] = 0, v[1] = 0, v[2] = 1;
		return;
	}
	MCScale3(v, 1.0f / length);
}

// out = q v q* (out may be v).
inline void MCRotate3(const float* q, const float* v, float* out)
{
	const float w = q[0], x = q[1], y = q[2], z = q[3];
	// t = 2 (q.xyz x v); out = v + w t + q.xyz x t
	const float t[3] = {2 * (y * v[2] - z * v[1]), 2 * (z * v[0] - x * v[2]), 2 * (x * v[1] - y * v[0])};
	const float r[3] = {v[0] + w * t[0] + (y * t[2] - z * t[1]), v[1] + w * t[1] + (z * t[0] - x * t[2]),
	                    v[2] + w * t[2] + (x * t[1] - y * t[0])};
	MCCopy3(out, r);
}

// A quaternion ODE can normalise: finite and not of length 0.
inline bool MCUsableQuaternion(const float* q)
{
	const float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
	return std::isfinite(n) && n > 0;
}

// A size, radius or mass ODE accepts.
inline bool MCPositive(float v)
{
	return std::isfinite(v) && v > 0;
}

inline bool MCFinite3(const float* v)
{
	return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A ray ODE can take: a finite start and length of at least 0 and a direction
// that is not 0 (ODE stops the process normalising one of length 0).
inline bool MCValidRay(const float* start, const float* direction, float length)
{
	if (!start || !direction || !std::isfinite(length) || length < 0)
		return false;
	const float d = MCDot3(direction, direction);
	return std::isfinite(d) && d > 0 && MCFinite3(start);
}
