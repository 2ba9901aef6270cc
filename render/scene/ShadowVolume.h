// The shadow-casting geometry of a model part and its per-copy volume.
//
// CShadowVolumeMesh is the closed, low-detail triangle mesh of one part that
// the .x loader reads and hands to the frame that carries it. The frame
// makes one CShadowVolumeInstance of it per placed copy, points it at the
// copy's combined matrix before every registration with the renderer, and
// deletes it with the copy. The volume itself (silhouette, extrusion,
// stencil passes) is not built yet: an instance carries only its mesh and
// matrix. Main thread only.
#pragma once

#include "base/Com.h"
#include "base/Matrix.h"

#include <cstdint>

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

private:
	CShadowVolumeMesh* m_pMesh;
	const base::_SMatrix* m_pMatrix = nullptr;
};

}  // namespace shadow
