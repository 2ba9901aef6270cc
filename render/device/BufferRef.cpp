#include "render/device/BufferRef.h"

#include "render/device/Brell3DHal.h"

namespace {

IBrell3DHal* Device() { return IBrell3DHal::m_pSingleton; }

}  // namespace

bool CBrellVertexBufferRef::Create(const SVertexBufferDesc& desc)
{
	ReleaseAndClear();
	if (Device())
		Device()->CreateVertexBuffer(&desc, &m_pBuffer);
	return m_pBuffer != nullptr;
}

bool CBrellIndexBufferRef::Create(const SIndexBufferDesc& desc)
{
	ReleaseAndClear();
	if (Device())
		Device()->CreateIndexBuffer(&desc, &m_pBuffer);
	return m_pBuffer != nullptr;
}
