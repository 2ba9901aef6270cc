// Stencil shadow volumes: silhouettes and caps of a closed cube, open meshes,
// the lowered sun, the height limit and the darkening alpha.
#include "render/scene/ShadowVolume.h"

#include "base/tests/AssertWatch.h"
#include "terrain/generator/HeightfieldGenerator.h"
#include "terrain/tem/TerrainModifierService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using shadow::CShadowVolumeInstance;
using shadow::CShadowVolumeMesh;

// A cube of half extent 1 around the origin, every triangle wound so that its
// normal points out; faceCount below 12 leaves the last triangles out.
CShadowVolumeMesh* Cube(int32_t faceCount = 12)
{
	// Corners 0–3 lie at z = −1 and 4–7 at z = +1, each square in the same order around.
	static const float kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
	                                     {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
	static const int32_t kFaces[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
	                                      {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4}, {1, 2, 6}, {1, 6, 5}};
	auto* mesh = new CShadowVolumeMesh(8, faceCount);
	for (int v = 0; v < 8; ++v)
		for (int k = 0; k < 3; ++k)
			mesh->m_pVertices[v][k] = kCorners[v][k];
	for (int f = 0; f < faceCount; ++f) {
		const float* a = kCorners[kFaces[f][0]];
		const float* b = kCorners[kFaces[f][1]];
		const float* c = kCorners[kFaces[f][2]];
		const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
		const float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
		const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
		const float centre[3] = {a[0] + b[0] + c[0], a[1] + b[1] + c[1], a[2] + b[2] + c[2]};
		// centre is the sum of the three corners, i.e. three times the centroid. For a cube
		// centred on the origin, a positive dot product with the normal means outward. Face {0, 1,
		// 2} gives n = (0, 0, 4) and centre z = −3, so the dot product is −12 and the face is
		// stored as {0, 2, 1}.
		const bool out = n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] > 0;
		mesh->m_pFaces[f][0] = kFaces[f][0];
		mesh->m_pFaces[f][1] = out ? kFaces[f][1] : kFaces[f][2];
		mesh->m_pFaces[f][2] = out ? kFaces[f][2] : kFaces[f][1];
	}
	return mesh;
}

base::_SMatrix Translation(float x, float y, float z)
{
	// The translation goes in the fourth row of the matrix.
	base::_SMatrix m{};
	m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
	m.m[3][0] = x;
	m.m[3][1] = y;
	m.m[3][2] = z;
	return m;
}

struct SVolume
{
	// The reference returned by Cube is released once the instance has been built from it.
	explicit SVolume(CShadowVolumeMesh* mesh) : instance(mesh) { mesh->Release(); }
	CShadowVolumeInstance instance;
	// The instance keeps a pointer to this matrix, so it must stay in the same SVolume. It is all
	// zeros until a test sets it.
	base::_SMatrix matrix{};
};

int32_t Build(CShadowVolumeInstance& volume, base::SVector3D sun)
{
	// Only the sun varies here; there is no terrain service, so the ground lies at 0.
	return volume.Build({sun, 10.0f, {0, 0, 0}, nullptr});
}

TEST(ShadowVolume, AClosedCubeGivesAQuadPerSilhouetteEdgeAndTwoPerSunFacingTriangle)
{
	struct Row
	{
		const char* name;
		base::SVector3D sun;
		int32_t quads;
	};
	const Row rows[] = {
	    {"sun in the zenith: 4 silhouette edges, 2 lit triangles", {0, -1, 0}, 4 + 2 * 2},
	    {"sun over the +x side: 6 silhouette edges, 4 lit triangles", {-1, -1, 0}, 6 + 2 * 4},
	    {"sun over a corner: 6 silhouette edges, 6 lit triangles", {-1, -1, -1}, 6 + 2 * 6},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		SVolume v(Cube());
		v.matrix = Translation(5, 1, 5);
		v.instance.SetMatrixPtr(&v.matrix);
		ASSERT_FALSE(v.instance.IsUnusable());
		// Build's return value and the stored quad count must agree.
		EXPECT_EQ(Build(v.instance, row.sun), row.quads);
		EXPECT_EQ(v.instance.GetQuadCount(), row.quads);
	}
}

TEST(ShadowVolume, ExtrudedCornersLieTheExtrusionLengthAwayFromTheirEdge)
{
	SVolume v(Cube());
	v.matrix = Translation(0, 4, 0);
	v.instance.SetMatrixPtr(&v.matrix);
	ASSERT_GT(Build(v.instance, {0, -1, 0}), 0);
	// The first vertex of the first triangle stands 3 or 5 units over the
	// ground at height 0 (no terrain service): (h + 3) x 3.
	const float h = 4.0f + v.instance.GetMesh()->m_pVertices[v.instance.GetMesh()->m_pFaces[0][0]][1];
	EXPECT_FLOAT_EQ(v.instance.GetExtrusionLength(), (h + 3.0f) * 3.0f);
	const base::SVector3D* q = v.instance.GetQuads();
	for (int32_t i = 0; i < v.instance.GetQuadCount(); ++i, q += 4) {
		// A cap repeats its first corner. On a side quad, q[0] is q[3] moved the extrusion length
		// away from the sun.
		if (q[0] == q[1])
			continue;  // a cap
		const float d = std::sqrt((q[0].x - q[3].x) * (q[0].x - q[3].x) + (q[0].y - q[3].y) * (q[0].y - q[3].y) +
		                          (q[0].z - q[3].z) * (q[0].z - q[3].z));
		EXPECT_NEAR(d, v.instance.GetExtrusionLength(), 1e-3f);
		EXPECT_LT(q[0].y, q[3].y);  // away from the sun above
	}
}

TEST(ShadowVolume, ATerrainWithoutAnOpenMapIsNotAskedAndTheGroundLiesAtZero)
{
	// The client's state before a map: a terrain service with its generator,
	// no map open.
	teg::CHeightfieldGenerator generator;
	tem::CTerrainModifier terrain;
	terrain.AttachTerrainGenerator(&generator);
	ASSERT_FALSE(terrain.isOpen());
	SVolume v(Cube());
	v.matrix = Translation(0, 4, 0);
	v.instance.SetMatrixPtr(&v.matrix);
	// The watch counts assertions raised during Build. With the map closed, the result must match
	// the no-terrain case: 8 quads and length 18.
	CAssertWatch watch;
	EXPECT_EQ(v.instance.Build({{0, -1, 0}, 10.0f, {0, 0, 0}, &terrain}), 8);
	EXPECT_EQ(watch.Raised(), 0u) << watch.Last();
	const float h = 4.0f + v.instance.GetMesh()->m_pVertices[v.instance.GetMesh()->m_pFaces[0][0]][1];
	EXPECT_FLOAT_EQ(v.instance.GetExtrusionLength(), (h + 3.0f) * 3.0f);
	// The generator is detached while both objects still exist.
	terrain.DetachTerrainGenerator();
}

TEST(ShadowVolume, OpenMeshesHighObjectsAndSkippedPeriodsCastNothing)
{
	struct Row
	{
		const char* name;
		int32_t faces;
		float height;  // of the cube's centre over the ground at 0
		int32_t period;
		int32_t firstQuads, secondQuads;
	};
	// Moving the cube up by 27 puts its first vertex at 26, over 25; moving it by 24.5 gives 23.5.
	// With period 1 every call builds, and with period 2 the second call returns 0.
	const Row rows[] = {
	    {"closed cube on the ground", 12, 1, 1, 8, 8},
	    {"a missing triangle leaves open edges", 11, 1, 1, 0, 0},
	    {"first vertex more than 25 over the ground", 12, 27, 1, 0, 0},
	    {"first vertex just under 25 over the ground", 12, 24.5f, 1, 8, 8},
	    {"period 2 builds on every second call", 12, 1, 2, 8, 0},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		SVolume v(Cube(row.faces));
		v.matrix = Translation(0, row.height, 0);
		v.instance.SetMatrixPtr(&v.matrix);
		v.instance.SetUpdatePeriod(row.period);
		EXPECT_EQ(Build(v.instance, {0, -1, 0}), row.firstQuads);
		EXPECT_EQ(Build(v.instance, {0, -1, 0}), row.secondQuads);
	}
	// No matrix pointer set, a zero sun or a NaN sun each give no quads.
	SVolume unplaced(Cube());
	EXPECT_EQ(Build(unplaced.instance, {0, -1, 0}), 0);
	SVolume placed(Cube());
	placed.matrix = Translation(0, 1, 0);
	placed.instance.SetMatrixPtr(&placed.matrix);
	EXPECT_EQ(Build(placed.instance, {0, 0, 0}), 0);
	EXPECT_EQ(Build(placed.instance, {NAN, -1, 0}), 0);
}

TEST(ShadowVolume, ALowSunExtrudesAlongTheLimitAngle)
{
	const float kRad = 3.14159265f / 180.0f;
	struct Row
	{
		float elevation, limit, expected;  // degrees
	};
	// An elevation of 5 or −20 is raised to the 10-degree limit, 30 is kept, and a limit of 0
	// leaves 5 as it is. The sun's length of 3 does not matter: the result always has length 1000.
	const Row rows[] = {{5, 10, 10}, {-20, 10, 10}, {30, 10, 30}, {5, 0, 5}};
	for (const Row& row : rows) {
		const base::SVector3D sun{std::cos(row.elevation * kRad) * 3, -std::sin(row.elevation * kRad) * 3, 0};
		const base::SVector3D d = CShadowVolumeInstance::ExtrusionDirection(sun, row.limit);
		EXPECT_NEAR(d.x, std::cos(row.expected * kRad) * 1000, 0.05f) << row.elevation;
		EXPECT_NEAR(d.y, -std::sin(row.expected * kRad) * 1000, 0.05f) << row.elevation;
		EXPECT_NEAR(d.z, 0, 1e-4f);
	}
}

TEST(ShadowVolume, TheDarkeningAlphaFollowsTheSunsElevation)
{
	struct Row
	{
		const char* name;
		base::SVector3D light;
		int32_t limit;
		int32_t alpha;
	};
	const float r3 = std::sqrt(3.0f);
	// 110 equals 127 × sin 60° ≈ 109.98, rounded. A limit of 64 caps both suns at 64. A light
	// pointing up, a zero light or a non-finite light gives −1.
	const Row rows[] = {
	    {"zenith, default limit", {0, -1, 0}, 64, 64},
	    {"zenith, no limit", {0, -1, 0}, 255, 127},
	    {"60 degrees, default limit", {1, -r3, 0}, 64, 64},
	    {"60 degrees, no limit", {1, -r3, 0}, 255, 110},
	    {"sun below the horizon", {1, 1, 0}, 255, -1},
	    {"zero direction", {0, 0, 0}, 255, -1},
	    {"non-finite direction", {INFINITY, -1, 0}, 255, -1},
	};
	for (const Row& row : rows)
		EXPECT_EQ(shadow::DarkeningAlpha(row.light, 128, row.limit), row.alpha) << row.name;
}

}  // namespace
