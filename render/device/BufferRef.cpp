/*
 * Both holders drop their old buffer and then let the device, when one exists, fill the held
 * pointer; the result says whether a buffer is now held.
 */
#include "render/device/BufferRef.h"

#include "render/device/Brell3DHal.h"

bool CBrellVertexBufferRef::Create(const SVertexBufferDesc& desc)
{
	ReleaseAndClear();
	if (HalDevice())
		HalDevice()->CreateVertexBuffer(&desc, &m_pBuffer);
	return m_pBuffer != nullptr;
}

bool CBrellIndexBufferRef::Create(const SIndexBufferDesc& desc)
{
	ReleaseAndClear();
	if (HalDevice())
		HalDevice()->CreateIndexBuffer(&desc, &m_pBuffer);
	return m_pBuffer != nullptr;
}
