// CBrellTextureRef: the holder of one reference to a device texture, in the
// same way as the device layer's vertex and index buffer holders hold their
// buffers: assigning adds a reference to the new texture before it releases
// the old one (so assigning the held texture keeps it alive), and the
// destructor releases what is held. Main thread only.
#pragma once

#include "render/device/BufferRef.h"
#include "render/device/DeviceResources.h"

class CBrellTextureRef : public TBrellBufferRef<IBrellTexture>
{
public:
	using TBrellBufferRef::TBrellBufferRef;
	using TBrellBufferRef::operator=;

	IBrellTexture* Get() const { return m_pBuffer; }
};
