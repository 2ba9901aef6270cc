// The value types of the engine's 3D arithmetic: the single-precision vector
// SVector3D (on the geometry kit's Mgc::Vector3), the double vector
// SDVector3D, the homogeneous SVector4D and the pair _SVector2D. Plain
// records copied by value; matrices are row-vector _SMatrix records, so a
// point is turned into (x, y, z, 1) * M.
//
// The sprint formatters share one static buffer and the protocol file has
// one static name: both are for the main thread.
#pragma once

#include "base/Matrix.h"
#include "platform/mgc/Mgc.h"

namespace base {

struct SDVector3D;

constexpr int kProtocolNameChars = 255;
constexpr int kProtocolLineChars = 1023;
constexpr float kProjectMinSquare = 1e-8f;  // below this a projection gives ZERO

// The result of projecting onto a coordinate plane.
struct _SVector2D
{
	float first;
	float second;

	// "ZERO" when both are exactly 0, else "(%.7f, %.7f)", in the buffer the
	// three-component formatter shares.
	const char* sprint() const;
};

struct SVector3D : public Mgc::Vector3
{
	static const SVector3D ZERO;
	static const SVector3D UNIT_X;
	static const SVector3D UNIT_Y;
	static const SVector3D UNIT_Z;

	SVector3D() = default;
	constexpr SVector3D(const SVector3D&) = default;
	constexpr SVector3D(const Mgc::Vector3& v) : Mgc::Vector3(v) {}
	constexpr explicit SVector3D(float v) : Mgc::Vector3(v, v, v) {}
	constexpr SVector3D(float fX, float fY, float fZ) : Mgc::Vector3(fX, fY, fZ) {}
	explicit SVector3D(const float* af) : Mgc::Vector3(af) {}
	explicit SVector3D(const SDVector3D& v);

	SVector3D& operator=(const SVector3D&) = default;
	SVector3D& operator=(const float* af) { x = af[0]; y = af[1]; z = af[2]; return *this; }
	SVector3D& operator=(const Mgc::Vector3& v) { x = v.x; y = v.y; z = v.z; return *this; }

	bool operator==(const SVector3D& v) const { return x == v.x && y == v.y && z == v.z; }
	bool operator!=(const SVector3D& v) const { return !(*this == v); }

	void SetCoordinates(float fX, float fY, float fZ) { x = fX; y = fY; z = fZ; }

	SVector3D& operator+=(const SVector3D& v) { x += v.x; y += v.y; z += v.z; return *this; }
	SVector3D& operator-=(const SVector3D& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
	SVector3D& operator*=(const SVector3D& v) { x *= v.x; y *= v.y; z *= v.z; return *this; }
	SVector3D& operator/=(const SVector3D& v) { x /= v.x; y /= v.y; z /= v.z; return *this; }
	SVector3D& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
	SVector3D& operator/=(float f) { float inv = 1.0f / f; x *= inv; y *= inv; z *= inv; return *this; }

	void Invert() { x = -x; y = -y; z = -z; }
	float Magnitude() const { return Length(); }
	float SquareMagnitude() const { return SquaredLength(); }
	// Divides by the length; a vector of length exactly 0 stays unchanged.
	void Normalize();
	// The normalised vector into out; ZERO for length exactly 0.
	void Normalize(SVector3D& out) const;
	// out = this * ((v . this) / (this . this)); ZERO when this . this < 1e-8.
	void Project(const SVector3D& v, SVector3D& out) const;
	// Plane 0 gives (x, y), plane 1 (x, z), any other (y, z).
	_SVector2D ProjectTo(int plane) const;

	// In place: times the upper 3x3 part (a direction).
	void UpdateVector(const _SMatrix& m);
	void TransformDirection(const _SMatrix& m) { UpdateVector(m); }
	// In place: as a point, (x, y, z, 1) * m.
	void UpdatePoint(const _SMatrix& m);
	void TransformPoint(const _SMatrix& m) { UpdatePoint(m); }

	void CheckNAN() const {}
	// "ZERO" when all three are exactly 0, else "(%.7f, %.7f, %.7f)"; the next
	// call of any formatter overwrites the text.
	const char* sprint() const;
};
static_assert(sizeof(SVector3D) == 12);

// The point p (x, y, z, 1) * m, and the direction v times m's upper 3x3 part.
inline SVector3D TransformedPoint(SVector3D p, const _SMatrix& m)
{
	p.UpdatePoint(m);
	return p;
}

inline SVector3D TransformedDirection(SVector3D v, const _SMatrix& m)
{
	v.UpdateVector(m);
	return v;
}

inline float DotProduct(const SVector3D& a, const SVector3D& b)
{
	return a.x * b.x + a.y * b.y + a.z * b.z;
}

struct SDVector3D
{
	double x, y, z;

	SDVector3D() = default;
	constexpr SDVector3D(const SDVector3D&) = default;
	constexpr explicit SDVector3D(double v) : x(v), y(v), z(v) {}
	constexpr SDVector3D(double fX, double fY, double fZ) : x(fX), y(fY), z(fZ) {}
	explicit SDVector3D(const double* ad) : x(ad[0]), y(ad[1]), z(ad[2]) {}
	explicit SDVector3D(const SVector3D& v) : x(v.x), y(v.y), z(v.z) {}

	SDVector3D& operator=(const SDVector3D&) = default;
	SDVector3D& operator=(const double* ad) { x = ad[0]; y = ad[1]; z = ad[2]; return *this; }
	SDVector3D& operator=(const SVector3D& v) { x = v.x; y = v.y; z = v.z; return *this; }

	bool operator==(const SDVector3D& v) const { return x == v.x && y == v.y && z == v.z; }
	double& operator[](int i) { return (&x)[i]; }
	double operator[](int i) const { return (&x)[i]; }
	double GetItem(int i) const { return (&x)[i]; }

	SDVector3D& operator+=(const SDVector3D& v) { x += v.x; y += v.y; z += v.z; return *this; }
	SDVector3D& operator-=(const SDVector3D& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
	SDVector3D& operator*=(const SDVector3D& v) { x *= v.x; y *= v.y; z *= v.z; return *this; }
	SDVector3D& operator/=(const SDVector3D& v) { x /= v.x; y /= v.y; z /= v.z; return *this; }
	SDVector3D& operator+=(const SVector3D& v) { x += v.x; y += v.y; z += v.z; return *this; }
	SDVector3D& operator*=(double f) { x *= f; y *= f; z *= f; return *this; }
	SDVector3D& operator/=(double f) { double inv = 1.0 / f; x *= inv; y *= inv; z *= inv; return *this; }
	// Adds into this vector, exactly like +=, and returns it: callers rely
	// on the left operand changing.
	SDVector3D& operator+(const SVector3D& v) { return *this += v; }
	SDVector3D operator*(double f) const { return SDVector3D(x * f, y * f, z * f); }

	static double DotProduct(const SDVector3D& a, const SDVector3D& b)
	{
		return a.x * b.x + a.y * b.y + a.z * b.z;
	}
	static SDVector3D CrossProduct(const SDVector3D& a, const SDVector3D& b)
	{
		return SDVector3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
	}
	void Project(const SDVector3D& v, SDVector3D& out) const;
	_SVector2D ProjectTo(int plane) const;
	double Magnitude() const;
	double SquareMagnitude() const { return x * x + y * y + z * z; }
	void Normalize();
	void Normalize(SDVector3D& out) const;
	void UpdateVector(const _SMatrix& m);
	void UpdatePoint(const _SMatrix& m);
	SVector3D ToSVector3D() const { return SVector3D(float(x), float(y), float(z)); }
};

struct SVector4D
{
	float x, y, z, w;

	constexpr SVector4D() : x(0), y(0), z(0), w(1) {}
	constexpr explicit SVector4D(float v) : x(v), y(v), z(v), w(1) {}
	constexpr SVector4D(float fX, float fY, float fZ) : x(fX), y(fY), z(fZ), w(1) {}
	explicit SVector4D(const float* af) : x(af[0]), y(af[1]), z(af[2]), w(1) {}
	explicit SVector4D(const SVector3D& v) : x(v.x), y(v.y), z(v.z), w(1) {}

	constexpr SVector4D(const SVector4D&) = default;
	SVector4D& operator=(const SVector4D&) = default;
	float& operator[](int i) { return (&x)[i]; }
	float operator[](int i) const { return (&x)[i]; }

	// These act on x, y and z only; w is kept.
	SVector4D& operator+=(const SVector4D& v) { x += v.x; y += v.y; z += v.z; return *this; }
	SVector4D& operator-=(const SVector4D& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
	SVector4D& operator*=(const SVector4D& v) { x *= v.x; y *= v.y; z *= v.z; return *this; }
	SVector4D& operator/=(const SVector4D& v) { x /= v.x; y /= v.y; z /= v.z; return *this; }
	SVector4D& operator+=(float f) { x += f; y += f; z += f; return *this; }
	SVector4D& operator-=(float f) { x -= f; y -= f; z -= f; return *this; }
	SVector4D& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
	SVector4D& operator/=(float f) { float inv = 1.0f / f; x *= inv; y *= inv; z *= inv; return *this; }

	// The full row-vector product (x, y, z, w) * m.
	void UpdatePoint(const _SMatrix& m);
	_SVector2D ProjectTo(int plane) const;
};

// Component-wise minimum / maximum of count points of three floats each;
// count must be at least 1.
SVector3D GetMinimumPoint(const float* points, int count);
SVector3D GetMaximumPoint(const float* points, int count);

// The debugging protocol file. A name longer than 255 characters is cut.
void SetProtocolFileName(const char* name);
int EnableProtocol(int on);
// Creates or empties the file: 1 on success; 0 (after the message on
// standard output) when it cannot be opened.
int CreateProtocolFile(const char* name);
// When enabled, appends the text (cut at 1023 characters) and a line break:
// 1 on success (or when disabled); 0 when the file cannot be opened.
int WriteProtocol(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace base
