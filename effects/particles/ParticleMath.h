// Small numeric helpers of the particles: template numbers made safe, the
// engine's random variation, and rotations about the axes.
#pragma once

#include "base/Random.h"
#include "base/Vector3D.h"

#include <cmath>
#include <cstdint>

namespace ParticleSystem {

// A rate, life, size or factor of a template: 0 unless finite and positive.
inline float NonNegative(float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; }

// -v .. v from the engine's 15-bit generator.
inline float Uniform(float v)
{
	return -v + static_cast<float>(base::EngineRand()) * (2.0f * v / static_cast<float>(base::kEngineRandMax));
}

// Each axis of v varied by Uniform, drawn x, y, z in that order (arguments
// of one call would be drawn in an order the compiler chooses).
inline base::SVector3D UniformVector(const base::SVector3D& v)
{
	const float x = Uniform(v.x);
	const float y = Uniform(v.y);
	const float z = Uniform(v.z);
	return base::SVector3D(x, y, z);
}

// std::trunc without a library call: floats of 2^23 and more (and NaN) are
// whole already.
inline float TruncFloat(float v)
{
	return std::fabs(v) < 8388608.0f ? static_cast<float>(static_cast<int32_t>(v)) : v;
}

// A count held as a float, cut to limit before it becomes an integer.
inline int CountUpTo(float count, int limit)
{
	if (!(count > 0.0f) || limit <= 0)
		return 0;
	return count >= static_cast<float>(limit) ? limit : static_cast<int>(count);
}

// 0..255 of a value that should lie there.
inline uint32_t ByteOf(float v)
{
	if (!(v > 0.0f))
		return 0;
	return v >= 255.0f ? 255u : static_cast<uint32_t>(v);
}

inline void RotateX(base::SVector3D& v, float angle)
{
	const float c = std::cos(angle), s = std::sin(angle);
	const float y = v.y * c - v.z * s, z = v.y * s + v.z * c;
	v.y = y;
	v.z = z;
}

inline void RotateY(base::SVector3D& v, float angle)
{
	const float c = std::cos(angle), s = std::sin(angle);
	const float x = v.x * c + v.z * s, z = -v.x * s + v.z * c;
	v.x = x;
	v.z = z;
}

inline void RotateZ(base::SVector3D& v, float angle)
{
	const float c = std::cos(angle), s = std::sin(angle);
	const float x = v.x * c - v.y * s, y = v.x * s + v.y * c;
	v.x = x;
	v.y = y;
}

}  // namespace ParticleSystem
