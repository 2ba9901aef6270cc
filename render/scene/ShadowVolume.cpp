/*
 * Builds stencil shadow volumes of model parts for the sun. CShadowVolumeMesh owns the raw vertex
 * and face arrays; each CShadowVolumeInstance holds a reference to one and works out triangle
 * normals and edge neighbours once. Build then transforms the mesh by the instance's matrix,
 * splits triangles into sun-facing caps and the rest, and finds silhouette edges between the two.
 * It writes side quads extruded away from a point far up the sun direction, plus near and far
 * caps. SetMatrixPtr must precede Build, which returns 0 without a matrix; DarkeningAlpha gives
 * the alpha of the quad that darkens shadowed pixels.
 */
#include "render/scene/ShadowVolume.h"

#include "base/Brell3DMath.h"
#include "terrain/tem/TerrainModifier.h"

#include <cmath>
#include <cstddef>
#include <new>

namespace shadow {

CShadowVolumeMesh::CShadowVolumeMesh(int32_t vertexCount, int32_t faceCount)
{
	// Non-positive counts or a failed allocation leave both arrays null and both counts 0, so no
	// count ever describes a missing array.
	if (vertexCount <= 0 || faceCount <= 0)
		return;
	m_pVertices = new (std::nothrow) float[static_cast<size_t>(vertexCount)][3]();
	m_pFaces = new (std::nothrow) int32_t[static_cast<size_t>(faceCount)][3]();
	if (!m_pVertices || !m_pFaces) {
		delete[] m_pVertices;
		delete[] m_pFaces;
		m_pVertices = nullptr;
		m_pFaces = nullptr;
		return;
	}
	m_iVertexCount = vertexCount;
	m_iFaceCount = faceCount;
}

CShadowVolumeMesh::~CShadowVolumeMesh()
{
	delete[] m_pVertices;
	delete[] m_pFaces;
}

namespace {

constexpr float kDegreesPerRadian = 57.295826f;
// Scene metres times 256 give the terrain service's integer coordinates; the extrusion length is
// (clearance + 3) x 3, so a part 2 above the ground extrudes 15.
constexpr float kTerrainUnitsPerMetre = 256.0f;
constexpr float kClearanceBase = 3.0f;    // extrusion = (clearance + base) x factor
constexpr float kClearanceFactor = 3.0f;

base::SVector3D Sub(const base::SVector3D& a, const base::SVector3D& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const base::SVector3D& a, const base::SVector3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Len(const base::SVector3D& v) { return std::sqrt(Dot(v, v)); }
base::SVector3D Cross(const base::SVector3D& a, const base::SVector3D& b)
{
	return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// An edge of length 0 stays as it is.
base::SVector3D Unit(const base::SVector3D& v)
{
	const float l = Len(v);
	return l > 0.0f ? base::SVector3D{v.x / l, v.y / l, v.z / l} : v;
}
base::SVector3D Point(const float p[3]) { return {p[0], p[1], p[2]}; }
using base::Finite;

}  // namespace

// A null mesh gives zero faces and so an unusable instance; m_Quads gets 20 positions, five quads,
// per face.
CShadowVolumeInstance::CShadowVolumeInstance(CShadowVolumeMesh* mesh) : m_pMesh(mesh)
{
	if (m_pMesh)
		m_pMesh->AddRef();
	const int32_t faces = m_pMesh ? m_pMesh->m_iFaceCount : 0;
	const int32_t vertices = m_pMesh ? m_pMesh->m_iVertexCount : 0;
	m_Triangles.resize(static_cast<size_t>(faces));
	m_Normals.resize(static_cast<size_t>(faces));
	m_Caps.resize(static_cast<size_t>(faces));
	m_Quads.resize(static_cast<size_t>(faces) * 20);
	m_Vertices.resize(static_cast<size_t>(vertices));
	BuildTriangleRecords();
}

// Normals and neighbours, once per copy. An index outside the mesh's vertices
// makes the mesh unusable rather than read beyond its arrays.
void CShadowVolumeInstance::BuildTriangleRecords()
{
	const int32_t faces = static_cast<int32_t>(m_Triangles.size());
	if (faces == 0) {
		m_bUnusable = true;
		return;
	}
	for (int32_t t = 0; t < faces; ++t)
		for (int c = 0; c < 3; ++c)
			if (m_pMesh->m_pFaces[t][c] < 0 || m_pMesh->m_pFaces[t][c] >= m_pMesh->m_iVertexCount) {
				m_bUnusable = true;
				return;
			}
	auto corner = [this](int32_t t, int c) { return Point(m_pMesh->m_pVertices[m_pMesh->m_pFaces[t][c]]); };
	for (int32_t t = 0; t < faces; ++t) {
		STriangle& tri = m_Triangles[static_cast<size_t>(t)];
		const base::SVector3D a = corner(t, 0);
		tri.normal = Cross(Unit(Sub(corner(t, 1), a)), Unit(Sub(corner(t, 2), a)));
		// The cross of two unit edges has the length of the sine of the corner angle; below 0.01,
		// about 0.57 degrees, the triangle counts as degenerate. Only the sign of its dot with the
		// sun is used later, so it is not normalised.
		tri.valid = Len(tri.normal) >= kShadowDegenerateNormal;
	}
	// Corners match by position within kShadowNeighbourDistance rather than by index, so seams
	// with duplicated vertices still join.
	auto near = [](const base::SVector3D& p, const base::SVector3D& q) {
		return Len(Sub(p, q)) <= kShadowNeighbourDistance;
	};
	// Each edge's neighbour is the first other valid triangle with corners at both its ends, a
	// search quadratic in the face count; an edge with none leaves the mesh unusable.
	for (int32_t t = 0; t < faces; ++t) {
		for (int e = 0; e < 3; ++e) {
			const base::SVector3D from = corner(t, e), to = corner(t, (e + 1) % 3);
			int32_t found = -1;
			for (int32_t o = 0; o < faces && found < 0; ++o) {
				if (o == t || !m_Triangles[static_cast<size_t>(o)].valid)
					continue;
				bool hasFrom = false, hasTo = false;
				for (int c = 0; c < 3; ++c) {
					hasFrom = hasFrom || near(corner(o, c), from);
					hasTo = hasTo || near(corner(o, c), to);
				}
				if (hasFrom && hasTo)
					found = o;
			}
			if (found < 0) {
				m_bUnusable = true;
				return;
			}
			m_Triangles[static_cast<size_t>(t)].neighbour[e] = found;
		}
	}
}

int32_t DarkeningAlpha(const base::SVector3D& light, int32_t colourScale, int32_t limit)
{
	if (!Finite(light) || Len(light) == 0.0f)
		return -1;
	float x = light.x;
	if (std::fabs(x) < 0.01f && std::fabs(light.z) < 0.01f)
		x = 0.01f;
	// For y < 0, t is the horizontal length over -y, the tangent of the angle from straight down,
	// so cos(atan t) is that angle's cosine. E.g. (0, -1, 0): x becomes 0.01, t = 0.01, shade 254;
	// colourScale 128 gives 127, and limit 100 returns 100.
	const float t = -std::sqrt(x * x + light.z * light.z) / light.y;
	// A y of 0 or more makes t negative or minus infinity, and no quad is drawn.
	if (!(t >= 0.0f))
		return -1;
	const int32_t shade = static_cast<int32_t>(std::cos(std::atan(t)) * 255.0f);
	const int32_t alpha = static_cast<int32_t>(static_cast<float>(colourScale) / 256.0f * static_cast<float>(shade));
	return alpha < limit ? alpha : limit;
}

base::SVector3D CShadowVolumeInstance::ExtrusionDirection(const base::SVector3D& sun, float limitDegrees)
{
	base::SVector3D d = Unit(sun);
	// Elevation in degrees is minus the arcsine of the unit y. Below the limit the heading is kept
	// and the direction rebuilt at the limit: limit 30 and sun (1, -0.1, 0) give 5.7 degrees, too
	// low, so (0.866, -0.5, 0); with no horizontal part it points straight down.
	const float elevation = -std::asin(std::fmax(-1.0f, std::fmin(1.0f, d.y))) * kDegreesPerRadian;
	if (elevation < limitDegrees) {
		const float limit = limitDegrees / kDegreesPerRadian;
		const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
		const float scale = horizontal > 0.0f ? std::cos(limit) / horizontal : 0.0f;
		d = base::SVector3D{d.x * scale, -std::sin(limit), d.z * scale};
	}
	return {d.x * kShadowSunDistance, d.y * kShadowSunDistance, d.z * kShadowSunDistance};
}

int32_t CShadowVolumeInstance::Build(const SBuildInput& input)
{
	// Reset first, so every early return reports 0; returns before the countdown do not advance
	// it.
	m_iQuadCount = 0;
	if (m_bUnusable || !m_pMatrix || !Finite(input.sunDirection) || Len(input.sunDirection) == 0.0f)
		return 0;
	// With period 3 the volume is rebuilt on calls 1, 4, 7 and so on; the calls between return 0.
	if (m_iCountdown != 0) {
		--m_iCountdown;
		return 0;
	}
	m_iCountdown = m_iPeriod - 1;
	const base::SVector3D sun = ExtrusionDirection(input.sunDirection, input.limitDegrees);
	if (!Finite(sun))
		return 0;

	const base::_SMatrix& m = *m_pMatrix;
	// Positions are row vectors with row 3 of the matrix as translation; normals below take only
	// the 3x3 part.
	for (size_t v = 0; v < m_Vertices.size(); ++v) {
		const float* p = m_pMesh->m_pVertices[v];
		m_Vertices[v] = base::SVector3D{p[0] * m.m[0][0] + p[1] * m.m[1][0] + p[2] * m.m[2][0] + m.m[3][0],
		                 p[0] * m.m[0][1] + p[1] * m.m[1][1] + p[2] * m.m[2][1] + m.m[3][1],
		                 p[0] * m.m[0][2] + p[1] * m.m[1][2] + p[2] * m.m[2][2] + m.m[3][2]};
	}
	for (size_t t = 0; t < m_Triangles.size(); ++t) {
		const base::SVector3D& n = m_Triangles[t].normal;
		m_Normals[t] = base::SVector3D{n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0],
		                n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1],
		                n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2]};
	}

	// The ground is sampled once, under the first corner of the first face, and that clearance
	// sets the extrusion of the whole volume.
	const base::SVector3D first = m_Vertices[static_cast<size_t>(m_pMesh->m_pFaces[0][0])];
	// Without a terrain service, or before its map is open (the service
	// would report every look-up), the ground lies at 0.
	float height = 0.0f;
	if (input.terrain && input.terrain->isOpen()) {
		const float tx = (first.x + input.sceneOffset.x) * kTerrainUnitsPerMetre;
		const float tz = (first.z + input.sceneOffset.z) * kTerrainUnitsPerMetre;
		// The range check keeps the conversions to int32_t defined.
		if (std::isfinite(tx) && std::isfinite(tz) && std::fabs(tx) < 2.0e9f && std::fabs(tz) < 2.0e9f)
			height = input.terrain->getInterpolatedTerrainHeightAt(
			    static_cast<uint32_t>(static_cast<int32_t>(tx)), static_cast<uint32_t>(static_cast<int32_t>(tz)));
	}
	const float clearance = first.y - height;
	m_fExtrusion = (clearance + kClearanceBase) * kClearanceFactor;
	// Written as a negated comparison so a NaN clearance also casts nothing.
	if (!(clearance <= kShadowMaxClearance))
		return 0;

	// The extrusion origin sits kShadowSunDistance back toward the sun from the first corner, so
	// rays from it are nearly parallel.
	const base::SVector3D light = Sub(first, sun);
	for (size_t t = 0; t < m_Triangles.size(); ++t) {
		STriangle& tri = m_Triangles[t];
		if (tri.valid)
			tri.facing = Dot(m_Normals[t], sun);
	}
	for (size_t t = 0; t < m_Triangles.size(); ++t) {
		STriangle& tri = m_Triangles[t];
		if (!tri.valid)
			continue;
		// A sun-facing triangle is a cap; an edge of any other valid triangle is a silhouette
		// where its neighbour faces the sun. Invalid triangles are neither, so a triangle yields
		// at most three side quads or two caps, within the room for five.
		m_Caps[t] = tri.facing < 0.0f;
		for (int e = 0; e < 3; ++e)
			tri.silhouette[e] = !m_Caps[t] && m_Triangles[static_cast<size_t>(tri.neighbour[e])].facing < 0.0f;
	}

	// Moves a point m_fExtrusion further along the ray from the light origin.
	auto extrude = [&](const base::SVector3D& x) {
		const base::SVector3D away = Sub(x, light);
		const float l = Len(away);
		const float f = l > 0.0f ? m_fExtrusion / l : 0.0f;
		return base::SVector3D{x.x + away.x * f, x.y + away.y * f, x.z + away.z * f};
	};
	size_t out = 0;
	auto quad = [&](const base::SVector3D& a, const base::SVector3D& b, const base::SVector3D& c,
	                const base::SVector3D& d) {
		m_Quads[out++] = a;
		m_Quads[out++] = b;
		m_Quads[out++] = c;
		m_Quads[out++] = d;
		++m_iQuadCount;
	};
	for (size_t t = 0; t < m_Triangles.size(); ++t) {
		const STriangle& tri = m_Triangles[t];
		const base::SVector3D c[3] = {m_Vertices[static_cast<size_t>(m_pMesh->m_pFaces[t][0])],
		                              m_Vertices[static_cast<size_t>(m_pMesh->m_pFaces[t][1])],
		                              m_Vertices[static_cast<size_t>(m_pMesh->m_pFaces[t][2])]};
		for (int e = 0; e < 3; ++e)
			if (tri.silhouette[e]) {
				const base::SVector3D& a = c[e];
				const base::SVector3D& b = c[(e + 1) % 3];
				// The extruded edge, then the original edge in reverse order.
				quad(extrude(a), extrude(b), b, a);
			}
		if (tri.valid && m_Caps[t]) {
			// Each cap repeats its first corner, so of the triangles 0-1-2 and 0-2-3 the first is
			// empty: the near cap draws c0, c2, c1, the face's winding reversed, and the far cap
			// draws extruded e2, e0, e1, keeping the face's order.
			quad(c[0], c[0], c[2], c[1]);
			const base::SVector3D e2 = extrude(c[2]);
			quad(e2, e2, extrude(c[0]), extrude(c[1]));
		}
	}
	return m_iQuadCount;
}

// Drops the mesh reference taken in the constructor.
CShadowVolumeInstance::~CShadowVolumeInstance()
{
	if (m_pMesh)
		m_pMesh->Release();
}

}  // namespace shadow
