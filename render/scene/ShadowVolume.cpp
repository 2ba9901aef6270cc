#include "render/scene/ShadowVolume.h"

#include <cstddef>
#include <new>

namespace shadow {

CShadowVolumeMesh::CShadowVolumeMesh(int32_t vertexCount, int32_t faceCount)
{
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

CShadowVolumeInstance::CShadowVolumeInstance(CShadowVolumeMesh* mesh) : m_pMesh(mesh)
{
	if (m_pMesh)
		m_pMesh->AddRef();
}

CShadowVolumeInstance::~CShadowVolumeInstance()
{
	if (m_pMesh)
		m_pMesh->Release();
}

}  // namespace shadow
