// The geometry kit: a single-precision 3D vector and the primitives (sphere,
// oriented box, segment, triangle) with the distance and intersection tests
// that the base library, collision, terrain and effects code share.
//
// Every primitive is a plain record copied by value. Each test states its
// tolerance and what it does with points exactly on an edge or face: the
// rule is "touching counts" unless said otherwise. No routine allocates or
// keeps state, so all of them may run on any thread.
#pragma once

#include <cmath>

namespace Mgc {

class Vector3
{
public:
	// Components are left unset, as for a plain array of three floats.
	Vector3() = default;
	constexpr Vector3(float fX, float fY, float fZ) : x(fX), y(fY), z(fZ) {}
	explicit Vector3(const float* afTuple) : x(afTuple[0]), y(afTuple[1]), z(afTuple[2]) {}

	float& operator[](int i) { return (&x)[i]; }
	float operator[](int i) const { return (&x)[i]; }

	Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
	Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
	Vector3 operator*(float f) const { return Vector3(x * f, y * f, z * f); }
	Vector3 operator-() const { return Vector3(-x, -y, -z); }
	Vector3& operator+=(const Vector3& v) { x += v.x; y += v.y; z += v.z; return *this; }
	Vector3& operator-=(const Vector3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
	Vector3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }

	float Dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
	Vector3 Cross(const Vector3& v) const
	{
		return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
	}
	float SquaredLength() const { return x * x + y * y + z * z; }
	float Length() const { return std::sqrt(SquaredLength()); }
	// Scales to unit length and returns the old length; a vector not longer
	// than fTolerance becomes (0, 0, 0) and 0 is returned.
	float Unitize(float fTolerance = 1e-06f);

	float x, y, z;
};

inline Vector3 operator*(float f, const Vector3& v) { return v * f; }

// Centre first, radius last.
struct Sphere
{
	Vector3 Center;
	float Radius;
};

// Oriented box: centre, three unit axes and the half lengths along them.
struct Box3
{
	Vector3 Center;
	Vector3 Axis[3];
	float Extent[3];
};

// The points Origin + t * Direction for t in [0, 1]: Direction runs from
// one end to the other and is not unit length.
struct Segment3
{
	Vector3 Origin;
	Vector3 Direction;
};

// The points Origin + s * Edge0 + t * Edge1 with s, t >= 0 and s + t <= 1.
struct Triangle3
{
	Vector3 Origin;
	Vector3 Edge0;
	Vector3 Edge1;
};

// Point in box: |(p - centre) . axis_i| <= extent_i + fEpsilon for all three
// axes. Points on a face count as inside.
bool InBox(const Vector3& rkPoint, const Box3& rkBox, float fEpsilon = 0.0f);

// Squared distance from a point to the solid box; 0 inside and on a face.
float SqrDistance(const Vector3& rkPoint, const Box3& rkBox);

// Squared distance from a point to the segment (its end points included).
float SqrDistance(const Vector3& rkPoint, const Segment3& rkSegment);

// Squared distance from a point to the solid triangle; also returns the
// closest point when pkClosest is given. A degenerate triangle is measured
// as the segment or point it collapses to.
float SqrDistance(const Vector3& rkPoint, const Triangle3& rkTriangle, Vector3* pkClosest = nullptr);

// Segment against triangle: true when the segment crosses or touches the
// triangle, with the crossing point. Both end points and the triangle's edges
// count (closed sets). A segment parallel to the triangle's plane (the volume
// |Direction . (Edge0 x Edge1)| not above 1e-6 times the product of the
// three lengths) is never a crossing, even when it lies in the plane; a
// degenerate triangle (zero area) is never crossed.
bool FindIntersection(const Segment3& rkSegment, const Triangle3& rkTriangle, Vector3& rkPoint);

// Sphere against triangle: true when the squared distance from the centre to
// the triangle is at most radius squared (touching counts).
bool TestIntersection(const Sphere& rkSphere, const Triangle3& rkTriangle);

// Segment against sphere: true when the squared distance from the centre to
// the segment is at most radius squared (touching counts, and a segment
// wholly inside the sphere intersects it).
bool TestIntersection(const Segment3& rkSegment, const Sphere& rkSphere);

}  // namespace Mgc
