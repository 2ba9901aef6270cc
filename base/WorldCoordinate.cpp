/*
 * Converts doubles and float vectors to and from the fixed-point components of CWorldCoordinate,
 * which have 16 fraction bits, and forms float offsets by subtracting in 64-bit integers before
 * scaling. Values too wide for the inline path truncate and clamp in FromDoubleBeyondWhole, and
 * sums and differences wrap through WrapAdd and WrapSub.
 */
#include "base/WorldCoordinate.h"

#include <cmath>

namespace base {

namespace {

// diff 98304 gives 1.5; scaling by a power of two adds no rounding, only the conversions can.
float RelativeComponent(int64_t diff)
{
	return float(double(diff) * kWorldUnit);
}

}  // namespace

int64_t CWorldCoordinate::FromDoubleBeyondWhole(double v)
{
	// NaN has no integer value and maps to 0.
	if (std::isnan(v))
		return 0;
	double scaled = std::trunc(v * kWorldScale);
	// Both literals are exactly plus and minus 2^63, so values beyond the int64 range, infinities
	// included, saturate instead of converting out of range.
	if (scaled >= 9223372036854775807.0)
		return INT64_MAX;
	if (scaled <= -9223372036854775808.0)
		return INT64_MIN;
	return int64_t(scaled);
}

CWorldCoordinate& CWorldCoordinate::FromDoubles(double dx, double dy, double dz)
{
	x = FromDouble(dx);
	y = FromDouble(dy);
	z = FromDouble(dz);
	return *this;
}

CWorldCoordinate& CWorldCoordinate::FromPosition(const Mgc::Vector3& p)
{
	return FromDoubles(p.x, p.y, p.z);
}

CWorldCoordinate& CWorldCoordinate::FromPosition(const SDVector3D& p)
{
	return FromDoubles(p.x, p.y, p.z);
}

CWorldCoordinate& CWorldCoordinate::FromPositionAndOffset(const Mgc::Vector3& p, const Mgc::Vector3& o)
{
	// Parts convert before adding: p = 10.25 and o = 0.5 give 671744 + 32768 = 704512, which is
	// 10.75.
	x = FromDouble(p.x) + FromDouble(o.x);
	y = FromDouble(p.y) + FromDouble(o.y);
	z = FromDouble(p.z) + FromDouble(o.z);
	return *this;
}

SDVector3D CWorldCoordinate::GetPosition() const
{
	return SDVector3D(ToDouble(x), ToDouble(y), ToDouble(z));
}

Mgc::Vector3 CWorldCoordinate::GetFloatVector() const
{
	return Mgc::Vector3(float(ToDouble(x)), float(ToDouble(y)), float(ToDouble(z)));
}

namespace {

// Fixed-point sums and differences wrap around in two's complement, as the
// machine does, instead of overflowing (undefined) on coordinates from
// outside input that lie far beyond any map.
int64_t WrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
// Unsigned subtraction is taken modulo 2^64, so INT64_MIN minus 1 comes back as INT64_MAX.
int64_t WrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }

}  // namespace

Mgc::Vector3 CWorldCoordinate::GetRelativePosition(const Mgc::Vector3& p) const
{
	// Subtracting in fixed point keeps small offsets exact far from the origin: 688128 (10.5)
	// minus 655360 (10) gives 32768, so 0.5.
	return Mgc::Vector3(RelativeComponent(WrapSub(x, FromDouble(p.x))), RelativeComponent(WrapSub(y, FromDouble(p.y))),
	                    RelativeComponent(WrapSub(z, FromDouble(p.z))));
}

void CWorldCoordinate::GetRelativePosition(const CWorldCoordinate& o, Mgc::Vector3& out) const
{
	out = Mgc::Vector3(RelativeComponent(WrapSub(x, o.x)), RelativeComponent(WrapSub(y, o.y)),
	                   RelativeComponent(WrapSub(z, o.z)));
}

void CWorldCoordinate::GetRelativePosition(const Mgc::Vector3& p, Mgc::Vector3& out) const
{
	out = Mgc::Vector3(float(ToDouble(x) - p.x), float(ToDouble(y) - p.y), float(ToDouble(z) - p.z));
}

CWorldCoordinate& CWorldCoordinate::operator+=(const Mgc::Vector3& v)
{
	x = WrapAdd(x, FromDouble(v.x));
	y = WrapAdd(y, FromDouble(v.y));
	z = WrapAdd(z, FromDouble(v.z));
	return *this;
}

CWorldCoordinate CWorldCoordinate::operator-(const CWorldCoordinate& o) const
{
	CWorldCoordinate r;
	r.x = WrapSub(x, o.x);
	r.y = WrapSub(y, o.y);
	r.z = WrapSub(z, o.z);
	return r;
}

}  // namespace base
