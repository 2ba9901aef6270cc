/*
 * Tests the float, double, 2D and 4D vectors of base: their text form, normalising, projecting
 * onto a vector or a coordinate plane, and products with a 4x4 matrix taken as row vector times
 * matrix, so translation sits in row 3. It also covers the bounding-point helpers over packed xyz
 * triples and the protocol file, whose writes add a newline and cut long text.
 */
#include "base/Vector3D.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using base::_SMatrix;
using base::_SVector2D;
using base::SDVector3D;
using base::SVector3D;
using base::SVector4D;

namespace {

// Row-vector matrix: scale by (2, 3, 4), then translate by (10, 20, 30).
const _SMatrix kScaleMove = {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {10, 20, 30, 1}}};

}  // namespace

TEST(Vector3D, Sprint)
{
	struct Row { SVector3D v; const char* text; };
	const Row rows[] = {
		{SVector3D(0, 0, 0), "ZERO"},
		{SVector3D(-0.0f, 0, 0), "ZERO"},
		{SVector3D(1, 2, 3), "(1.0000000, 2.0000000, 3.0000000)"},
		{SVector3D(0, 0, -0.5f), "(0.0000000, 0.0000000, -0.5000000)"},
	};
	// Zero, even negative zero, prints as ZERO; other vectors print seven decimals per component.
	for (const Row& r : rows)
		EXPECT_STREQ(r.v.sprint(), r.text);
	EXPECT_STREQ((_SVector2D{0, 0}).sprint(), "ZERO");
	EXPECT_STREQ((_SVector2D{1.5f, 0}).sprint(), "(1.5000000, 0.0000000)");
}

TEST(Vector3D, NormalizeProjectAndPlanes)
{
	SVector3D zero(0, 0, 0);
	zero.Normalize();
	// A zero vector stays zero instead of being divided by its length; (0, 3, 4) has length 5,
	// giving 0.6 and 0.8.
	EXPECT_EQ(zero, SVector3D::ZERO);
	SVector3D out(7, 7, 7);
	SVector3D(0, 0, 0).Normalize(out);
	EXPECT_EQ(out, SVector3D::ZERO);
	SVector3D(0, 3, 4).Normalize(out);
	EXPECT_FLOAT_EQ(out.y, 0.6f);
	EXPECT_FLOAT_EQ(out.z, 0.8f);

	// Project v onto this.
	SVector3D(2, 0, 0).Project(SVector3D(3, 4, 5), out);
	// The result is (this . v) / |this|^2 * this: 6 / 4 * (2, 0, 0) = (3, 0, 0).
	EXPECT_EQ(out, SVector3D(3, 0, 0));
	SVector3D(1e-5f, 0, 0).Project(SVector3D(3, 4, 5), out);  // square 1e-10 < 1e-8
	EXPECT_EQ(out, SVector3D::ZERO);

	struct Row { int plane; float a, b; };
	const Row rows[] = {{0, 1, 2}, {1, 1, 3}, {2, 2, 3}, {5, 2, 3}, {-1, 2, 3}};
	for (const Row& r : rows) {
		_SVector2D p = SVector3D(1, 2, 3).ProjectTo(r.plane);
		// Plane 0 keeps x and y and plane 1 keeps x and z; 2 and any other value, here 5 and -1,
		// keep y and z.
		EXPECT_EQ(p.first, r.a) << r.plane;
		EXPECT_EQ(p.second, r.b) << r.plane;
		_SVector2D d = SDVector3D(1, 2, 3).ProjectTo(r.plane);
		EXPECT_EQ(d.first, r.a) << r.plane;
		EXPECT_EQ(d.second, r.b) << r.plane;
	}
}

TEST(Vector3D, MatrixProductsRowVector)
{
	SVector3D p(1, 1, 1);
	p.UpdatePoint(kScaleMove);
	// (1, 1, 1) scaled gives (2, 3, 4), and the translation row makes it (12, 23, 34);
	// TransformDirection leaves the translation out.
	EXPECT_EQ(p, SVector3D(12, 23, 34));
	SVector3D v(1, 1, 1);
	v.TransformDirection(kScaleMove);
	EXPECT_EQ(v, SVector3D(2, 3, 4));

	// A row vector takes row i of the matrix for component i.
	const _SMatrix swap = {{{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}};
	SVector3D s(1, 2, 3);
	s.UpdateVector(swap);
	// x' = 1*0 + 2*0 + 3*1 = 3, y' = 1*1 = 1, z' = 2*1 = 2.
	EXPECT_EQ(s, SVector3D(3, 1, 2));

	SDVector3D d(1, 1, 1);
	d.UpdatePoint(kScaleMove);
	EXPECT_EQ(d, SDVector3D(12, 23, 34));

	SVector4D h(1, 1, 1);
	h.w = 2;
	const _SMatrix proj = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {5, 0, 0, 0}}};
	h.UpdatePoint(proj);
	// The 4D point uses its own w in place of 1: x = 1*1 + w*m[3][0] = 1 + 2*5 = 11.
	EXPECT_FLOAT_EQ(h.x, 11);
	EXPECT_FLOAT_EQ(h.w, 1);  // z * m[2][3] + w * m[3][3]
}

TEST(Vector3D, Vector4DKeepsW)
{
	SVector4D a(2.0f);
	EXPECT_EQ(a.x, 2);
	EXPECT_EQ(a.z, 2);
	EXPECT_EQ(a.w, 1);
	// Scaling changes x, y and z only; w stays 1.
	a *= 3;
	EXPECT_EQ(a.x, 6);
	EXPECT_EQ(a.w, 1);
	a /= 2;
	EXPECT_EQ(a.y, 3);
	EXPECT_EQ(a.w, 1);
	SVector4D b;
	EXPECT_EQ(b.x, 0);
	EXPECT_EQ(b.w, 1);
}

TEST(Vector3D, DoubleVector)
{
	SDVector3D a(1, 2, 3);
	SDVector3D& r = a + SVector3D(1, 1, 1);  // adds in place, like +=
	EXPECT_EQ(&r, &a);
	EXPECT_EQ(a, SDVector3D(2, 3, 4));
	// The cross product of x and y is z.
	SDVector3D c = SDVector3D::CrossProduct(SDVector3D(1, 0, 0), SDVector3D(0, 1, 0));
	EXPECT_EQ(c, SDVector3D(0, 0, 1));
	SDVector3D out(5, 5, 5);
	SDVector3D(0, 0, 0).Normalize(out);
	EXPECT_EQ(out, SDVector3D(0, 0, 0));
	// The squared length 1e-10 is below the cutoff, so the projection is zero, as in the float
	// form.
	SDVector3D(0, 0, 1e-5).Project(SDVector3D(1, 1, 1), out);
	EXPECT_EQ(out, SDVector3D(0, 0, 0));
	EXPECT_EQ(SVector3D(SDVector3D(0.1, 0.2, 0.3)), SVector3D(0.1f, 0.2f, 0.3f));
	// Item 2 is z, 4 after the in-place addition.
	EXPECT_EQ(a.GetItem(2), 4.0);
}

TEST(Vector3D, MinimumAndMaximumPoint)
{
	const float pts[] = {1, 5, -2, 3, -1, 0, 2, 2, 7};
	SVector3D lo = base::GetMinimumPoint(pts, 3);
	SVector3D hi = base::GetMaximumPoint(pts, 3);
	// The nine floats are the points (1, 5, -2), (3, -1, 0) and (2, 2, 7); minima and maxima are
	// taken per component, and a count of 1 returns the first point.
	EXPECT_EQ(lo, SVector3D(1, -1, -2));
	EXPECT_EQ(hi, SVector3D(3, 5, 7));
	EXPECT_EQ(base::GetMinimumPoint(pts, 1), SVector3D(1, 5, -2));
}

TEST(Vector3D, ProtocolFile)
{
	char dir[] = "/tmp/kq_protocol_XXXXXX";
	// A fresh directory from mkdtemp keeps the file apart from other runs and is removed at the
	// end.
	ASSERT_NE(mkdtemp(dir), nullptr);
	std::string name = std::string(dir) + "/protocol.txt";
	ASSERT_EQ(base::CreateProtocolFile(name.c_str()), 1);
	EXPECT_EQ(base::EnableProtocol(1), 1);
	EXPECT_EQ(base::WriteProtocol("a %d", 1), 1);
	std::string big(2000, 'x');
	EXPECT_EQ(base::WriteProtocol("%s", big.c_str()), 1);
	base::EnableProtocol(0);
	EXPECT_EQ(base::WriteProtocol("hidden"), 1);
	base::EnableProtocol(1);
	std::ifstream in(name);
	std::stringstream text;
	text << in.rdbuf();
	// Each write adds a newline and the 2000-character text is cut to 1023; the write made while
	// disabled returns 1 but leaves nothing in the file.
	EXPECT_EQ(text.str(), "a 1\n" + std::string(1023, 'x') + "\n");

	// A file that cannot be opened is reported and the call fails; the
	// process goes on.
	std::string bad = std::string(dir) + "/missing/protocol.txt";
	testing::internal::CaptureStdout();
	// The missing subdirectory makes opening fail: the call returns 0 and prints the message to
	// stdout, and later writes return 0.
	EXPECT_EQ(base::CreateProtocolFile(bad.c_str()), 0);
	EXPECT_EQ(base::WriteProtocol("x"), 0);
	std::string said = testing::internal::GetCapturedStdout();
	EXPECT_NE(said.find("cann't open protocol file " + bad + "\n"), std::string::npos);
	unlink(name.c_str());
	rmdir(dir);
}
