// Large-world positions: three signed 64-bit fixed-point values with 16
// fraction bits (1/65536 unit). Positions handed to the scene, physics and
// collision code are single-precision vectors relative to a reference
// coordinate (the renderer's scene offset), made by GetRelativePosition.
#pragma once

#include "base/FastMath.h"
#include "base/Vector3D.h"
#include "platform/mgc/Mgc.h"

#include <cmath>
#include <cstdint>

namespace base {

constexpr int kWorldFractionBits = 16;
constexpr double kWorldUnit = 1.52587890625e-5;  // 2^-16
constexpr double kWorldScale = 65536.0;          // 2^16, units to fixed point

class CWorldCoordinate
{
public:
	// The fixed-point value of v: the whole part from v rounded to float and
	// truncated, then the truncated fraction (v - whole) * 65536 added. For
	// |v| of 2^31 or more (no 32-bit whole part) v * 65536 truncated and
	// clamped to 64 bits; NaN gives 0. Inline: the height and collision
	// queries convert every position.
	static int64_t FromDouble(double v)
	{
		const float f = float(v);
		if (!(std::fabs(f) < 2147483648.0f))  // 2^31
			return FromDoubleBeyondWhole(v);
		const int whole = FastFloatToInt(f);
		return int64_t(whole) * 65536 + int64_t(FastFloatToInt(float((v - whole) * kWorldScale)));
	}
	static double ToDouble(int64_t n) { return double(n) * kWorldUnit; }

	CWorldCoordinate& FromDoubles(double dx, double dy, double dz);
	CWorldCoordinate& FromPosition(const Mgc::Vector3& p);
	CWorldCoordinate& FromPosition(const SDVector3D& p);
	// The sum of the two fixed-point values, not the value of the float sum.
	CWorldCoordinate& FromPositionAndOffset(const Mgc::Vector3& p, const Mgc::Vector3& o);

	double GetXDouble() const { return ToDouble(x); }
	double GetYDouble() const { return ToDouble(y); }
	double GetZDouble() const { return ToDouble(z); }
	// The whole part rounded toward minus infinity.
	int32_t GetXInt32() const { return int32_t(x >> kWorldFractionBits); }
	int32_t GetYInt32() const { return int32_t(y >> kWorldFractionBits); }
	int32_t GetZInt32() const { return int32_t(z >> kWorldFractionBits); }
	SDVector3D GetPosition() const;
	Mgc::Vector3 GetFloatVector() const;

	// (this - FromDouble(p)) * 2^-16, in 64-bit integers, then to float.
	Mgc::Vector3 GetRelativePosition(const Mgc::Vector3& p) const;
	void GetRelativePosition(const CWorldCoordinate& o, Mgc::Vector3& out) const;
	// this * 2^-16 - p, in double (p is not converted to fixed point).
	void GetRelativePosition(const Mgc::Vector3& p, Mgc::Vector3& out) const;

	CWorldCoordinate& operator+=(const Mgc::Vector3& v);
	CWorldCoordinate operator-(const CWorldCoordinate& o) const;

	int64_t x;
	int64_t y;
	int64_t z;

private:
	static int64_t FromDoubleBeyondWhole(double v);
};
static_assert(sizeof(CWorldCoordinate) == 24);

}  // namespace base
