// The shadow-casting geometry of a model part and its per-copy volume.
//
// CShadowVolumeMesh is the closed, low-detail triangle mesh of one part that
// the .x loader reads and hands to the frame that carries it. The frame
// makes one CShadowVolumeInstance of it per placed copy, points it at the
// copy's combined matrix before every registration with the renderer, and
// deletes it with the copy. Each time the renderer registers a copy it builds
// the copy's shadow volume for the sun: the quads of the silhouette edges
// extruded away from the sun and the caps of the sun-facing triangles. A
// mesh with an edge that only one triangle uses is unusable and casts
// nothing. Main thread only.
#pragma once

#include "base/Com.h"
#include "base/Matrix.h"
#include "base/Vector3D.h"

#include <cstdint>
#include <vector>

namespace tem {
class ITerrainModifier;
}

namespace shadow {

class CShadowVolumeMesh : public base::IBCom
{
public:
	// Arrays for the counts, zero-filled; the creator writes them. A count
	// that cannot be had leaves both arrays empty and both counts 0.
	CShadowVolumeMesh(int32_t vertexCount, int32_t faceCount);
	CShadowVolumeMesh(const CShadowVolumeMesh&) = delete;
	CShadowVolumeMesh& operator=(const CShadowVolumeMesh&) = delete;
	~CShadowVolumeMesh() override;

	float (*m_pVertices)[3] = nullptr;    // m_iVertexCount positions
	int32_t (*m_pFaces)[3] = nullptr;     // m_iFaceCount triangles of vertex indices
	int32_t m_iVertexCount = 0;
	int32_t m_iFaceCount = 0;
};

class CShadowVolumeInstance
{
public:
	// Holds a reference to the mesh.
	explicit CShadowVolumeInstance(CShadowVolumeMesh* mesh);
	CShadowVolumeInstance(const CShadowVolumeInstance&) = delete;
	CShadowVolumeInstance& operator=(const CShadowVolumeInstance&) = delete;
	virtual ~CShadowVolumeInstance();

	void SetMatrixPtr(const base::_SMatrix* matrix) { m_pMatrix = matrix; }
	const base::_SMatrix* GetMatrixPtr() const { return m_pMatrix; }
	CShadowVolumeMesh* GetMesh() const { return m_pMesh; }

	// What a build reads besides the mesh and the matrix.
	struct SBuildInput
	{
		base::SVector3D sunDirection;  // the renderer's, any length
		float limitDegrees;            // lowest sun elevation used to extrude
		base::SVector3D sceneOffset;
		tem::ITerrainModifier* terrain;  // null: the ground lies at height 0
	};
	// Builds this frame's volume on every period-th call; the quad count of
	// this call (0 for the calls in between, an unusable mesh, an object
	// high above the ground or a missing matrix).
	int32_t Build(const SBuildInput& input);

	bool IsUnusable() const { return m_bUnusable; }
	int32_t GetQuadCount() const { return m_iQuadCount; }
	// Four positions per quad, drawn as the triangles 0-1-2 and 0-2-3.
	const base::SVector3D* GetQuads() const { return m_Quads.data(); }
	float GetExtrusionLength() const { return m_fExtrusion; }
	void SetUpdatePeriod(int32_t period) { m_iPeriod = period > 0 ? period : 1; }

	// The sun direction normalised, lowered to the limit elevation when it is
	// lower, and scaled by kShadowSunDistance.
	static base::SVector3D ExtrusionDirection(const base::SVector3D& sun, float limitDegrees);

private:
	struct STriangle
	{
		bool valid = false;         // not degenerate
		bool silhouette[3] = {};    // the edge 1-2, 2-3, 3-1
		int32_t neighbour[3] = {-1, -1, -1};
		base::SVector3D normal{0.0f, 0.0f, 0.0f};
		float facing = 0.0f;
	};

	void BuildTriangleRecords();

	CShadowVolumeMesh* m_pMesh;
	const base::_SMatrix* m_pMatrix = nullptr;
	int32_t m_iPeriod = 1;
	int32_t m_iCountdown = 0;
	bool m_bUnusable = false;
	std::vector<STriangle> m_Triangles;
	std::vector<base::SVector3D> m_Normals;   // transformed, per triangle
	std::vector<base::SVector3D> m_Vertices;  // transformed
	std::vector<uint8_t> m_Caps;
	std::vector<base::SVector3D> m_Quads;     // room for five quads per triangle
	float m_fExtrusion = 8.0f;
	int32_t m_iQuadCount = 0;
};

// The alpha of the quad that darkens the stencil-marked pixels for the sun's
// light direction: the steeper the sun the darker, scaled by colourScale/256
// and at most limit; -1 (no quad) for a sun below the horizon or a zero or
// non-finite direction.
int32_t DarkeningAlpha(const base::SVector3D& light, int32_t colourScale, int32_t limit);

constexpr float kShadowSunDistance = 1000.0f;
constexpr float kShadowMaxClearance = 25.0f;  // higher above the ground casts nothing
constexpr float kShadowNeighbourDistance = 0.001f;
constexpr float kShadowDegenerateNormal = 0.01f;

}  // namespace shadow
