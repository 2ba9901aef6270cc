#include "base/WorldCoordinate.h"

#include <cmath>

namespace base {

namespace {

float RelativeComponent(int64_t diff)
{
	return float(double(diff) * kWorldUnit);
}

}  // namespace

int64_t CWorldCoordinate::FromDoubleBeyondWhole(double v)
{
	if (std::isnan(v))
		return 0;
	double scaled = std::trunc(v * kWorldScale);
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

Mgc::Vector3 CWorldCoordinate::GetRelativePosition(const Mgc::Vector3& p) const
{
	return Mgc::Vector3(RelativeComponent(x - FromDouble(p.x)), RelativeComponent(y - FromDouble(p.y)),
	                    RelativeComponent(z - FromDouble(p.z)));
}

void CWorldCoordinate::GetRelativePosition(const CWorldCoordinate& o, Mgc::Vector3& out) const
{
	out = Mgc::Vector3(RelativeComponent(x - o.x), RelativeComponent(y - o.y), RelativeComponent(z - o.z));
}

void CWorldCoordinate::GetRelativePosition(const Mgc::Vector3& p, Mgc::Vector3& out) const
{
	out = Mgc::Vector3(float(ToDouble(x) - p.x), float(ToDouble(y) - p.y), float(ToDouble(z) - p.z));
}

CWorldCoordinate& CWorldCoordinate::operator+=(const Mgc::Vector3& v)
{
	x += FromDouble(v.x);
	y += FromDouble(v.y);
	z += FromDouble(v.z);
	return *this;
}

CWorldCoordinate CWorldCoordinate::operator-(const CWorldCoordinate& o) const
{
	CWorldCoordinate r;
	r.x = x - o.x;
	r.y = y - o.y;
	r.z = z - o.z;
	return r;
}

}  // namespace base
