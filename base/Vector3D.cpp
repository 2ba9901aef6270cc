/*
 * Implements the out-of-line operations of the vector records: normalising, projecting onto
 * another vector or a coordinate plane, and transforming by a row-vector _SMatrix, with float and
 * double versions that follow the same steps. The sprint formatters write into one static 128-byte
 * buffer, so each result lasts only until the next call. The protocol helpers keep a file name and
 * an on/off flag in file statics. CreateProtocolFile truncates the file once, and each
 * WriteProtocol then reopens it for appending.
 */
#include "base/Vector3D.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace base {

const SVector3D SVector3D::ZERO(0.0f, 0.0f, 0.0f);
const SVector3D SVector3D::UNIT_X(1.0f, 0.0f, 0.0f);
const SVector3D SVector3D::UNIT_Y(0.0f, 1.0f, 0.0f);
const SVector3D SVector3D::UNIT_Z(0.0f, 0.0f, 1.0f);

namespace {

constexpr int kSprintChars = 127;
// One buffer serves _SVector2D and SVector3D formatting; snprintf cuts anything past 127
// characters.
char s_SprintBuffer[kSprintChars + 1];

char s_ProtocolName[kProtocolNameChars + 1];
// Writing starts enabled, and the name stays empty until one is set.
int s_bProtocolEnabled = 1;

constexpr const char* kProtocolOpenFailed = "cann't open protocol file %s\n";

_SVector2D ProjectComponents(float x, float y, float z, int plane)
{
	if (plane == 0)
		return {x, y};
	if (plane == 1)
		return {x, z};
	return {y, z};
}

}  // namespace

const char* _SVector2D::sprint() const
{
	if (first == 0.0f && second == 0.0f)
		std::snprintf(s_SprintBuffer, sizeof(s_SprintBuffer), "ZERO");
	else
		std::snprintf(s_SprintBuffer, sizeof(s_SprintBuffer), "(%.7f, %.7f)", first, second);
	return s_SprintBuffer;
}

SVector3D::SVector3D(const SDVector3D& v) : Mgc::Vector3(float(v.x), float(v.y), float(v.z)) {}

void SVector3D::Normalize()
{
	// Only an exact zero length is left alone. One division gives the reciprocal, so (3, 0, 4)
	// with length 5 becomes (0.6, 0, 0.8).
	float fLength = Length();
	if (fLength == 0.0f)
		return;
	*this *= 1.0f / fLength;
}

void SVector3D::Normalize(SVector3D& out) const
{
	float fLength = Length();
	if (fLength == 0.0f) {
		out = ZERO;
		return;
	}
	float inv = 1.0f / fLength;
	out.SetCoordinates(x * inv, y * inv, z * inv);
}

void SVector3D::Project(const SVector3D& v, SVector3D& out) const
{
	// f = (v . this) / (this . this): for this (2, 0, 0) and v (3, 4, 0), 6 / 4 = 1.5 gives (3, 0,
	// 0). A squared length below 1e-8 (a length under 1e-4) gives ZERO instead of dividing.
	float fSelf = DotProduct(*this, *this);
	if (fSelf < kProjectMinSquare) {
		out = ZERO;
		return;
	}
	float f = DotProduct(v, *this) / fSelf;
	out.SetCoordinates(x * f, y * f, z * f);
}

_SVector2D SVector3D::ProjectTo(int plane) const
{
	return ProjectComponents(x, y, z, plane);
}

void SVector3D::UpdateVector(const _SMatrix& m)
{
	// Each result sums one column of the upper 3x3 block weighted by x, y and z. The results go to
	// temporaries first because all three read the old components, and row 3 (the translation) is
	// not used.
	float fX = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0];
	float fY = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1];
	float fZ = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2];
	SetCoordinates(fX, fY, fZ);
}

void SVector3D::UpdatePoint(const _SMatrix& m)
{
	UpdateVector(m);
	// Row 3 is the translation, added as if w were 1, and nothing is divided. Under the identity
	// with row 3 (5, 0, 0), the point (1, 2, 3) becomes (6, 2, 3).
	x += m.m[3][0];
	y += m.m[3][1];
	z += m.m[3][2];
}

const char* SVector3D::sprint() const
{
	if (x == 0.0f && y == 0.0f && z == 0.0f)
		std::snprintf(s_SprintBuffer, sizeof(s_SprintBuffer), "ZERO");
	else
		std::snprintf(s_SprintBuffer, sizeof(s_SprintBuffer), "(%.7f, %.7f, %.7f)", x, y, z);
	return s_SprintBuffer;
}

void SDVector3D::Project(const SDVector3D& v, SDVector3D& out) const
{
	double fSelf = DotProduct(*this, *this);
	// Uses the float version's threshold, widened to double.
	if (fSelf < double(kProjectMinSquare)) {
		out = SDVector3D(0.0, 0.0, 0.0);
		return;
	}
	double f = DotProduct(v, *this) / fSelf;
	out = SDVector3D(x * f, y * f, z * f);
}

_SVector2D SDVector3D::ProjectTo(int plane) const
{
	return ProjectComponents(float(x), float(y), float(z), plane);
}

double SDVector3D::Magnitude() const
{
	return std::sqrt(SquareMagnitude());
}

void SDVector3D::Normalize()
{
	double fLength = Magnitude();
	if (fLength == 0.0)
		return;
	*this *= 1.0 / fLength;
}

void SDVector3D::Normalize(SDVector3D& out) const
{
	double fLength = Magnitude();
	if (fLength == 0.0) {
		out = SDVector3D(0.0, 0.0, 0.0);
		return;
	}
	out = *this * (1.0 / fLength);
}

void SDVector3D::UpdateVector(const _SMatrix& m)
{
	double fX = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0];
	double fY = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1];
	double fZ = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2];
	x = fX;
	y = fY;
	z = fZ;
}

void SDVector3D::UpdatePoint(const _SMatrix& m)
{
	UpdateVector(m);
	x += m.m[3][0];
	y += m.m[3][1];
	z += m.m[3][2];
}

void SVector4D::UpdatePoint(const _SMatrix& mat)
{
	const auto& m = mat.m;
	// Unlike SVector3D::UpdatePoint, all four rows and columns take part and w is carried into the
	// result; nothing is divided by the new w.
	float fX = x * m[0][0] + y * m[1][0] + z * m[2][0] + w * m[3][0];
	float fY = x * m[0][1] + y * m[1][1] + z * m[2][1] + w * m[3][1];
	float fZ = x * m[0][2] + y * m[1][2] + z * m[2][2] + w * m[3][2];
	float fW = x * m[0][3] + y * m[1][3] + z * m[2][3] + w * m[3][3];
	x = fX;
	y = fY;
	z = fZ;
	w = fW;
}

_SVector2D SVector4D::ProjectTo(int plane) const
{
	return ProjectComponents(x, y, z, plane);
}

SVector3D GetMinimumPoint(const float* points, int count)
{
	// Starts from the first point and scans the rest with a stride of three floats; a count of 1
	// or less returns the first point unchanged.
	SVector3D v(points);
	for (int i = 1; i < count; ++i) {
		const float* p = points + 3 * i;
		for (int k = 0; k < 3; ++k) {
			if (p[k] < v[k])
				v[k] = p[k];
		}
	}
	return v;
}

SVector3D GetMaximumPoint(const float* points, int count)
{
	SVector3D v(points);
	for (int i = 1; i < count; ++i) {
		const float* p = points + 3 * i;
		for (int k = 0; k < 3; ++k) {
			if (p[k] > v[k])
				v[k] = p[k];
		}
	}
	return v;
}

void SetProtocolFileName(const char* name)
{
	// snprintf cuts the name at 255 characters, and null gives an empty name.
	std::snprintf(s_ProtocolName, sizeof(s_ProtocolName), "%s", name ? name : "");
}

int EnableProtocol(int on)
{
	s_bProtocolEnabled = on;
	return s_bProtocolEnabled;
}

// A protocol file that cannot be opened is reported and the call fails; the
// debugging aid never ends the process.
int CreateProtocolFile(const char* name)
{
	// Mode "w" creates or truncates the file; it is closed at once, and later writes reopen it.
	SetProtocolFileName(name);
	FILE* f = std::fopen(s_ProtocolName, "w");
	if (!f) {
		std::printf(kProtocolOpenFailed, s_ProtocolName);
		return 0;
	}
	std::fclose(f);
	return 1;
}

int WriteProtocol(const char* format, ...)
{
	// A disabled protocol reports success without formatting or touching the file.
	if (!s_bProtocolEnabled)
		return 1;
	char text[kProtocolLineChars + 1];
	va_list args;
	va_start(args, format);
	// vsnprintf cuts text past 1023 characters.
	std::vsnprintf(text, sizeof(text), format, args);
	va_end(args);
	// The file is opened, written and closed for every line, so each line is handed to the system
	// before the call returns.
	FILE* f = std::fopen(s_ProtocolName, "a");
	if (!f) {
		std::printf(kProtocolOpenFailed, s_ProtocolName);
		return 0;
	}
	std::fputs(text, f);
	std::fputs("\n", f);
	std::fclose(f);
	return 1;
}

}  // namespace base
