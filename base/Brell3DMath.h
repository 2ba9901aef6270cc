// CBrell3DMath: the engine's static matrix and geometry routines, in the
// row-vector convention of _SMatrix (a point p becomes p * M; in p * A * B
// the matrix A acts first). MatrixMultiply(r, a, b) yields b * a, so b acts
// first. Angles are radians. All float-to-integer conversions truncate
// toward zero through FastFloatToInt.
//
// The routines keep no state and may run on any thread, except RandomValue,
// which uses rand().
#pragma once

#include "base/Matrix.h"
#include "base/Plane.h"
#include "base/Vector3D.h"
#include "platform/mgc/Mgc.h"

#include <cmath>

namespace base {

constexpr float kAffineTolerance = 0.001f;  // MatrixInvert: column 3 within this of (0, 0, 0, 1)
inline constexpr _SMatrix kIdentityMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
inline constexpr float kPi = 3.14159265f;
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kDegToRad = 0.017453292f;

// No component is NaN or infinite.
inline bool Finite(const SVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class CBrell3DMath
{
public:
	static void MatrixMultiply(_SMatrix& result, const _SMatrix& a, const _SMatrix& b);
	// 1 with the inverse of an affine matrix; 0, result untouched, when m is
	// not affine or its 3x3 part is singular.
	static int MatrixInvert(_SMatrix& result, const _SMatrix& m);
	static void MatrixTranspose(_SMatrix& result, const _SMatrix& m);
	static void InterpolateMatrix(_SMatrix& result, const _SMatrix& a, const _SMatrix& b, float t);
	static bool IsIdentity(const _SMatrix& m);
	static void SetIdentityMatrix(_SMatrix& m);

	static void SetRotateXMatrix(_SMatrix& m, float a);
	static void SetRotateYMatrix(_SMatrix& m, float a);
	static void SetRotateZMatrix(_SMatrix& m, float a);
	static void FastSetRotateXMatrix(_SMatrix& m, float a);
	static void FastSetRotateYMatrix(_SMatrix& m, float a);
	static void FastSetRotateZMatrix(_SMatrix& m, float a);
	static void SetScaleMatrix(_SMatrix& m, const SVector3D& s);
	static void SetTranslateMatrix(_SMatrix& m, const SVector3D& t);
	static void SetRotationMatrixByNormalDirection(_SMatrix& m, const SVector3D& n, float a);
	static void SetRotationMatrix(_SMatrix& m, const SVector3D& axis, float a);
	static void CreateRotationMatrix(_SMatrix& m, SVector3D angles);
	static void BuildMatrix(_SMatrix& m, const SVector3D& xAxis, const SVector3D& yAxis,
	                        const SVector3D& zAxis, const SVector3D* position);
	static void GetAxis(SVector3D& x, SVector3D& y, SVector3D& z, const _SMatrix& m);

	static int SetProjectionMatrix(_SMatrix& m, float fov, float aspect, float fNear, float fFar);
	static int SetViewMatrix(_SMatrix& m, const SVector3D& eye, const SVector3D& at, const SVector3D& up);

	static void VectorMatrixMultiply(SVector3D& v, const _SMatrix& m);
	static void VectorMatrixMultiply(SVector3D& out, const SVector3D& in, const _SMatrix& m);
	static void VectorMatrixMultiply(SVector4D& out, const SVector4D& in, const _SMatrix& m);
	static void VectorRotationMatrixMultiply(SVector3D& v, const _SMatrix& m);
	static void VectorRotationMatrixMultiply(SVector3D& out, const SVector3D& in, const _SMatrix& m);
	static void VectorRotationMatrixMultiplyInverted(SVector3D& v, const _SMatrix& m);
	static void VectorRotationMatrixMultiplyInverted(SVector3D& out, const SVector3D& in, const _SMatrix& m);
	// out[0] = in[0] as a point, out[1] = in[1] as a direction.
	static void TransformPN(SVector3D* out, const _SMatrix* m, const SVector3D* in);
	// out = T * in with T the turn by angle about axis through centre.
	static void RotateTransformMatrix(const _SMatrix& in, _SMatrix& out, const SVector3D& centre,
	                                  const SVector3D& axis, float angle);
	// Six frustum planes (left, right, top, bottom, near, far), a.x + b.y +
	// c.z + d >= 0 inside; only (a, b, c, d) are written.
	static void ExtractPlanes(SPlane* planes, const _SMatrix& m);
	static void GenerateBoundingSphere(Mgc::Sphere& s, const SVector3D* points, int count);
	static void GenerateBoundingSphere(Mgc::Sphere& s, const Mgc::Sphere* spheres, int count);

	static int IsPointLeftOfLine(const SVector3D& p0, const SVector3D& p1, const SVector3D& p2);
	// Cohen-Sutherland in the x-z plane: 0 outside, 1 inside unchanged, 2 clipped.
	static int ClipLineInt64(int64_t& x0, int64_t& y0, int64_t& z0, int64_t& x1, int64_t& y1,
	                         int64_t& z1, const SRectInt64* r);
	static void FastSinCos(float a, float& s, float& c);

	static float DtoR(float d) { return d * 0.017453292f; }
	static float RtoD(float r) { return r * 57.29578f; }
	static int RoundDown(float f);
	static int RoundUp(float f);
	static int Floor(float f);
	static int Round(float f);
	static float BiInter(float a, float b, float s, float c, float d, float t);
};

extern CBrell3DMath math;

// A value from 0 to max: rand() (15 bits) * (max * 3.051851e-5).
float RandomValue(float max);

}  // namespace base
