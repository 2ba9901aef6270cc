// Textures, cube textures, surfaces and buffers, their locks and copies.
#include "platform/gfx/GfxPrivate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gfx {

// Lock record for one face and level of a texture, found at index face * level count + level in
// the array that Create allocates.
struct CBaseTexture::SLevelLock
{
	// Copy of the whole level in RowPitch layout, zero-filled by calloc and possibly kept between
	// locks; the destructor frees it, and so does an unlock of a level larger than 64 KiB.
	unsigned char* staging = nullptr;
	// Rectangle of the current lock; on unlock, rows top up to bottom are uploaded at full level
	// width.
	SRect rect = {};
	// Flags of the current lock; LOCK_READONLY makes the unlock skip the upload.
	uint32_t flags = 0;
	// Set while the level is locked, so a second lock of the same level is refused.
	bool locked = false;
};

namespace {

// Each level halves the edge, never going below 1; for example, edge 100 at level 3 gives 12, and
// edge 4 at level 5 gives 1.
uint32_t LevelEdge(uint32_t edge, uint32_t level) { return std::max(1u, edge >> level); }

// Cube faces 0..5 map onto the consecutive face enums that start at
// GL_TEXTURE_CUBE_MAP_POSITIVE_X; for plain textures the face is ignored.
GLenum FaceTarget(const CBaseTexture* texture, uint32_t face)
{
	return texture->IsCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
}

// Each upload and readback in this file first binds its texture on kScratchUnit, so the GL(Tex*)
// calls that follow act on that texture.
void BindScratch(const CBaseTexture* texture)
{
	GL(ActiveTexture)(kScratchUnit);
	GL(BindTexture)(texture->IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, texture->Name());
}

// The whole level into memory (pitch RowPitch), as OpenGL holds it.
void ReadLevel(const CBaseTexture* texture, uint32_t face, uint32_t level, unsigned char* out)
{
	// The caller's buffer must hold LevelBytes of this level, because OpenGL writes the whole
	// level, including every face row, with no bounds given.
	BindScratch(texture);
	const SGLFormat& f = GLFormat(texture->GetFormat());
	// Compressed levels come back as raw blocks, and the others come back in the format and type
	// of the GLFormat entry.
	if (f.compressed)
		GL(GetCompressedTexImage)(FaceTarget(texture, face), static_cast<GLint>(level), out);
	else
		GL(GetTexImage)(FaceTarget(texture, face), static_cast<GLint>(level), f.format, f.type, out);
}

// Rows [top, bottom) of a level from memory of the level's pitch (block rows
// for compressed formats, which always write the whole level).
void WriteLevelRows(const CBaseTexture* texture, uint32_t face, uint32_t level, uint32_t width, uint32_t height,
                    uint32_t top, uint32_t bottom, const unsigned char* data)
{
	// The data always starts at row 0 of the level; the row range only chooses which part of it is
	// uploaded.
	BindScratch(texture);
	const EFormat format = texture->GetFormat();
	const SGLFormat& f = GLFormat(format);
	// Compressed levels ignore top and bottom and replace the whole level from the first
	// LevelBytes bytes of the data.
	if (f.compressed) {
		GL(CompressedTexSubImage2D)(FaceTarget(texture, face), static_cast<GLint>(level), 0, 0,
		                            static_cast<GLsizei>(width), static_cast<GLsizei>(height), f.internalFormat,
		                            static_cast<GLsizei>(LevelBytes(format, width, height)), data);
		return;
	}
	// An empty or inverted range makes no GL call at all.
	if (bottom <= top)
		return;
	// The source pointer moves ahead by top rows; for example, with a pitch of 256 and top 10 it
	// starts 2560 bytes in, and the rows are always full level width.
	GL(TexSubImage2D)(FaceTarget(texture, face), static_cast<GLint>(level), 0, static_cast<GLint>(top),
	                  static_cast<GLsizei>(width), static_cast<GLsizei>(bottom - top), f.format, f.type,
	                  data + static_cast<size_t>(top) * RowPitch(format, width));
}

// A rectangle inside a width x height image; compressed formats need whole
// blocks.
bool ValidRect(const SRect& r, uint32_t width, uint32_t height, EFormat format)
{
	// Right and bottom are exclusive, so an empty rectangle such as {0,0,0,5} is refused, as is
	// any edge past the image.
	if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top ||
	    static_cast<uint32_t>(r.right) > width || static_cast<uint32_t>(r.bottom) > height)
		return false;
	// For compressed formats only the left and top edges must sit on a multiple of 4; the right
	// and bottom edges are not checked for alignment.
	if (IsCompressed(format))
		return r.left % 4 == 0 && r.top % 4 == 0;
	return true;
}

// Gives the byte offset of the rectangle's top-left corner in an image of the given width at
// RowPitch; for compressed formats rows and columns are counted in units of 4.
uint32_t PixelOffset(EFormat format, uint32_t width, const SRect& r)
{
	const uint32_t pitch = RowPitch(format, width);
	if (IsCompressed(format))
		return static_cast<uint32_t>(r.top / 4) * pitch + static_cast<uint32_t>(r.left / 4) * GLFormat(format).bytesPerPixel;
	// For example, with a pitch of 256, 4 bytes per pixel, top 2 and left 3, the offset is 2 * 256
	// + 3 * 4 = 524.
	return static_cast<uint32_t>(r.top) * pitch + static_cast<uint32_t>(r.left) * GLFormat(format).bytesPerPixel;
}

}  // namespace

// --- Objects ---

uint32_t CObject::Release()
{
	// The count is kept in a local so it can still be returned after delete this; the object is
	// freed only when it reaches zero.
	const uint32_t left = --m_uRefs;
	if (left == 0)
		delete this;
	return left;
}

CObject::~CObject() = default;

// --- Textures ---

CBaseTexture::CBaseTexture(CDevice* device, EFormat format, EPool pool, uint32_t usage, uint32_t levels)
    : m_pDevice(device), m_eFormat(format), m_ePool(pool), m_uUsage(usage), m_uLevels(levels)
{
	// Each texture holds a device reference, and the destructor gives it back last.
	m_pDevice->AddRef();
}

CBaseTexture::~CBaseTexture()
{
	// The lock array may be null if Create refused early; when it exists its size is m_uFaces *
	// m_uLevels, with m_uLevels already final at allocation.
	if (m_pLocks) {
		for (uint32_t i = 0; i < m_uFaces * m_uLevels; ++i)
			free(m_pLocks[i].staging);
		delete[] m_pLocks;
	}
	// The name is zero if Create failed, since Create zeroes it, and in that case Create added
	// nothing to the device totals, so nothing is taken off here.
	if (m_uName) {
		CDevice::SImpl& p = *m_pDevice->m_p;
		// Any cached binding of this name is marked stale with ~0u, so that a later texture given
		// the same name is bound again rather than skipped.
		for (GLuint& bound : p.boundTexture)
			if (bound == m_uName)
				bound = ~0u;  // OpenGL unbinds it; the name may come back
		GL(DeleteTextures)(1, &m_uName);
		m_pDevice->m_uVideoBytes -= m_uBytes;
		m_pDevice->CountDefault(m_ePool, -1);
	}
	// The device is released only after its m_p has been used above.
	m_pDevice->Release();
}

// Validates format, usage and size, settles the level count, and allocates GL storage with no data
// for every face and level; only on success does it add to the device's byte and pool counts.
uint32_t CBaseTexture::Create(uint32_t width, uint32_t height)
{
	const SGLFormat& f = GLFormat(m_eFormat);
	const CAdapter* adapter = m_pDevice->m_pAdapter;
	// Only the render-target bit of the usage is passed to the format check, and any depth-stencil
	// usage is refused outright.
	const uint32_t usageKind = m_uUsage & USAGE_RENDERTARGET;
	if (!adapter->CheckFormat(usageKind, m_eFormat) || (m_uUsage & USAGE_DEPTHSTENCIL))
		return Refuse("GL_INVALID_ENUM: the format cannot be a texture here");
	if (width == 0 || height == 0 || width > adapter->GetCaps().maxTextureSize || height > adapter->GetCaps().maxTextureSize)
		return Refuse("GL_INVALID_VALUE: texture size");
	const uint32_t full = FullChainLevels(width, height);
	// A level count of 0, or one larger than the full chain, means the full chain.
	if (m_uLevels == 0 || m_uLevels > full)
		m_uLevels = full;
	// A render-target texture keeps either one level or the full chain; any partial count falls
	// back to one level.
	if ((m_uUsage & USAGE_RENDERTARGET) && m_uLevels != 1 && m_uLevels != full)
		m_uLevels = 1;
	// The lock array is allocated only after m_uLevels is final, so the indexing in LockLevel and
	// in the destructor matches it.
	m_pLocks = new SLevelLock[m_uFaces * m_uLevels];
	GL(GenTextures)(1, &m_uName);
	BindScratch(this);
	const GLenum bindTarget = IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
	for (uint32_t face = 0; face < m_uFaces; ++face)
		for (uint32_t level = 0; level < m_uLevels; ++level) {
			const uint32_t w = LevelEdge(width, level), h = LevelEdge(height, level);
			if (f.compressed)
				GL(CompressedTexImage2D)(FaceTarget(this, face), static_cast<GLint>(level), f.internalFormat,
				                         static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
				                         static_cast<GLsizei>(LevelBytes(m_eFormat, w, h)), nullptr);
			else
				GL(TexImage2D)(FaceTarget(this, face), static_cast<GLint>(level), static_cast<GLint>(f.internalFormat),
				               static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, f.format, f.type, nullptr);
			// m_uBytes sums every level of every face; the destructor takes this same amount off
			// the device.
			m_uBytes += LevelBytes(m_eFormat, w, h);
		}
	// The base and max levels limit sampling to the levels that were allocated, so a partial chain
	// still samples.
	GL(TexParameteri)(bindTarget, GL_TEXTURE_BASE_LEVEL, 0);
	GL(TexParameteri)(bindTarget, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(m_uLevels - 1));
	// A format flagged alphaFromRed samples as (0, 0, 0, red), and an opaque format always reads
	// alpha as 1.
	if (f.alphaFromRed) {
		const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
		GL(TexParameteriv)(bindTarget, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
	} else if (f.opaque) {
		GL(TexParameteri)(bindTarget, GL_TEXTURE_SWIZZLE_A, GL_ONE);
	}
	// One check covers every GL call above; on failure the name and byte count are zeroed, so the
	// destructor skips GL deletion and accounting while still freeing the lock array.
	const uint32_t error = CheckGLError();
	if (Failed(error)) {
		GL(DeleteTextures)(1, &m_uName);
		m_uName = 0;
		m_uBytes = 0;
		return error;
	}
	m_pDevice->m_uVideoBytes += m_uBytes;
	m_pDevice->CountDefault(m_ePool, 1);
	return OK;
}

// Returns the previous level of detail; a texture that is not managed returns 0 and changes
// nothing.
uint32_t CBaseTexture::SetLOD(uint32_t lod)
{
	const uint32_t previous = m_uLod;
	if (m_ePool != POOL_MANAGED)
		return 0;  // as on the engine's platform, only managed textures have a level of detail
	// The value is clamped to the last level; for example, with 5 levels a request of 9 becomes 4.
	m_uLod = std::min(lod, m_uLevels - 1);
	// GL is called only when the base level actually changes.
	if (m_uLod != previous) {
		BindScratch(this);
		GL(TexParameteri)(IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(m_uLod));
	}
	return previous;
}

// Picks the derived class by IsCube: a cube uses its one edge for both sizes, and a 2D texture
// halves its width and height separately.
void CBaseTexture::LevelSize(uint32_t level, uint32_t& width, uint32_t& height) const
{
	if (IsCube()) {
		width = height = LevelEdge(static_cast<const CCubeTexture*>(this)->GetEdge(), level);
	} else {
		width = LevelEdge(static_cast<const CTexture*>(this)->GetWidth(), level);
		height = LevelEdge(static_cast<const CTexture*>(this)->GetHeight(), level);
	}
}

uint32_t CBaseTexture::LockLevel(uint32_t face, uint32_t level, SLockedRect& out, const SRect* rect, uint32_t flags)
{
	// The output is cleared first, so every refusal returns a null pointer with pitch 0.
	out = {0, nullptr};
	if (face >= m_uFaces || level >= m_uLevels)
		return Refuse("GL_INVALID_VALUE: no such level");
	// A default-pool texture locks only if it is dynamic; other pools always pass this check.
	if (m_ePool == POOL_DEFAULT && !(m_uUsage & USAGE_DYNAMIC))
		return Refuse("GL_INVALID_OPERATION: a default-pool texture that is not dynamic does not lock");
	// For example, face 2 and level 1 of a 4-level texture give index 2 * 4 + 1 = 9.
	SLevelLock& lock = m_pLocks[face * m_uLevels + level];
	if (lock.locked)
		return Refuse("GL_INVALID_OPERATION: the level is locked");
	uint32_t width = 0, height = 0;
	LevelSize(level, width, height);
	const SRect whole = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
	const SRect r = rect ? *rect : whole;
	if (!ValidRect(r, width, height, m_eFormat))
		return Refuse("GL_INVALID_VALUE: lock rectangle");
	// Staging always covers the whole level, even for a sub-rectangle, so offsets and pitch stay
	// those of the full level.
	if (!lock.staging) {
		lock.staging = static_cast<unsigned char*>(calloc(1, LevelBytes(m_eFormat, width, height)));
		// Out of memory is reported before the level is marked locked, so the lock can be tried
		// again.
		if (!lock.staging)
			return ERR_OUTOFMEMORY;
	}
	// A discarding lock keeps nothing, so nothing is read back.
	if (!(flags & LOCK_DISCARD))
		ReadLevel(this, face, level, lock.staging);
	lock.rect = r;
	lock.flags = flags;
	lock.locked = true;
	// The pitch is that of the whole level, and bits points at the rectangle's corner inside
	// staging, so the caller steps by this pitch from row to row.
	out.pitch = static_cast<int32_t>(RowPitch(m_eFormat, width));
	out.bits = lock.staging + PixelOffset(m_eFormat, width, r);
	return OK;
}

uint32_t CBaseTexture::UnlockLevel(uint32_t face, uint32_t level)
{
	// The bounds are checked before the array is indexed.
	if (face >= m_uFaces || level >= m_uLevels || !m_pLocks[face * m_uLevels + level].locked)
		return Refuse("GL_INVALID_OPERATION: the level is not locked");
	SLevelLock& lock = m_pLocks[face * m_uLevels + level];
	// The flag is cleared before the upload, so a GL error reported below still leaves the level
	// free to lock again.
	lock.locked = false;
	// A read-only unlock uploads nothing and keeps its staging memory whatever the level's size.
	if (lock.flags & LOCK_READONLY)
		return OK;
	uint32_t width = 0, height = 0;
	LevelSize(level, width, height);
	// Full-width rows from the lock's top to bottom are sent from staging, and a compressed level
	// is sent whole.
	WriteLevelRows(this, face, level, width, height, static_cast<uint32_t>(lock.rect.top),
	               static_cast<uint32_t>(lock.rect.bottom), lock.staging);
	// Staging memory of large levels goes back at once; small ones stay for
	// the next lock.
	if (LevelBytes(m_eFormat, width, height) > (64u << 10)) {
		// The next lock will allocate and zero the memory again.
		free(lock.staging);
		lock.staging = nullptr;
	}
	// Any GL error from the upload becomes the result.
	return CheckGLError();
}

CTexture::CTexture(CDevice* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, EFormat format,
                   EPool pool)
    : CBaseTexture(device, format, pool, usage, levels), m_uWidth(width), m_uHeight(height)
{
}

CTexture::~CTexture() = default;

// For example, a 300x200 texture at level 2 reports 75x50.
uint32_t CTexture::GetLevelDesc(uint32_t level, SSurfaceDesc& out) const
{
	if (level >= m_uLevels)
		return Refuse("GL_INVALID_VALUE: no such level");
	out = {m_eFormat, m_uUsage, m_ePool, LevelEdge(m_uWidth, level), LevelEdge(m_uHeight, level)};
	return OK;
}

// Each call makes a new surface that holds a reference on this texture; the surface's destructor
// releases that reference.
uint32_t CTexture::GetSurfaceLevel(uint32_t level, CSurface** out)
{
	if (!out)
		return Refuse("GL_INVALID_VALUE: no result pointer");
	*out = nullptr;
	if (level >= m_uLevels)
		return Refuse("GL_INVALID_VALUE: no such level");
	auto* s = new CSurface(m_pDevice, CSurface::KIND_TEXTURE_LEVEL);
	s->m_pTexture = this;
	AddRef();
	// The surface keeps only the level index, and locking it goes back through this texture's
	// LockLevel.
	s->m_uLevel = level;
	s->m_eFormat = m_eFormat;
	s->m_ePool = m_ePool;
	s->m_uWidth = LevelEdge(m_uWidth, level);
	s->m_uHeight = LevelEdge(m_uHeight, level);
	*out = s;
	return OK;
}

uint32_t CTexture::LockRect(uint32_t level, SLockedRect& out, const SRect* rect, uint32_t flags)
{
	// A 2D texture always uses face 0.
	return LockLevel(0, level, out, rect, flags);
}

uint32_t CTexture::UnlockRect(uint32_t level) { return UnlockLevel(0, level); }

// Rebuilds each level below the top from level 0 as stored in GL, ignoring any staging copy, by
// point sampling: texel (x, y) of level l takes top texel (x << l, y << l).
uint32_t CTexture::FilterFromTopLevel()
{
	if (IsCompressed(m_eFormat))
		return Refuse("GL_INVALID_OPERATION: compressed levels are not filtered");
	const uint32_t bpp = GLFormat(m_eFormat).bytesPerPixel;
	std::vector<unsigned char> top(LevelBytes(m_eFormat, m_uWidth, m_uHeight));
	ReadLevel(this, 0, 0, top.data());
	const uint32_t topPitch = RowPitch(m_eFormat, m_uWidth);
	std::vector<unsigned char> level;
	for (uint32_t l = 1; l < m_uLevels; ++l) {
		const uint32_t w = LevelEdge(m_uWidth, l), h = LevelEdge(m_uHeight, l);
		level.resize(LevelBytes(m_eFormat, w, h));
		const uint32_t pitch = RowPitch(m_eFormat, w);
		for (uint32_t y = 0; y < h; ++y) {
			// For example, texel (3, 1) of level 2 copies top texel (12, 4); the min keeps the
			// index inside the top level.
			const uint32_t sy = std::min(y << l, m_uHeight - 1);
			for (uint32_t x = 0; x < w; ++x) {
				const uint32_t sx = std::min(x << l, m_uWidth - 1);
				memcpy(&level[y * pitch + x * bpp], &top[sy * topPitch + sx * bpp], bpp);
			}
		}
		// Each level is uploaded in full, rows 0 to h.
		WriteLevelRows(this, 0, l, w, h, 0, h, level.data());
	}
	return CheckGLError();
}

CCubeTexture::CCubeTexture(CDevice* device, uint32_t edge, uint32_t levels, uint32_t usage, EFormat format, EPool pool)
    : CBaseTexture(device, format, pool, usage, levels), m_uEdge(edge)
{
	// The six faces must be set before Create runs, so that the lock array and the GL storage
	// cover every face.
	m_uFaces = 6;
}

CCubeTexture::~CCubeTexture() = default;

// Face numbers 0..5 follow the GL order that starts at positive X; the new surface keeps the cube
// texture referenced, as GetSurfaceLevel does.
uint32_t CCubeTexture::GetCubeMapSurface(uint32_t face, uint32_t level, CSurface** out)
{
	if (!out)
		return Refuse("GL_INVALID_VALUE: no result pointer");
	*out = nullptr;
	if (face >= 6 || level >= m_uLevels)
		return Refuse("GL_INVALID_VALUE: no such face or level");
	auto* s = new CSurface(m_pDevice, CSurface::KIND_CUBE_FACE);
	s->m_pTexture = this;
	AddRef();
	s->m_uLevel = level;
	s->m_uFace = face;
	s->m_eFormat = m_eFormat;
	s->m_ePool = m_ePool;
	s->m_uWidth = s->m_uHeight = LevelEdge(m_uEdge, level);
	*out = s;
	return OK;
}

// --- Surfaces ---

CSurface::CSurface(CDevice* device, EKind kind) : m_pDevice(device), m_eKind(kind) {}

CSurface::~CSurface()
{
	// The image and staging memory are freed unconditionally, since free on null does nothing.
	free(m_pImage);
	free(m_pStaging);
	// Only a renderbuffer whose storage succeeded is owned, so the accounting taken off here
	// matches what CreateDepthStencilSurface added.
	if (m_bOwnsRenderbuffer && m_uRenderbuffer) {
		GL(DeleteRenderbuffers)(1, &m_uRenderbuffer);
		m_pDevice->CountDefault(POOL_DEFAULT, -1);
		m_pDevice->m_uVideoBytes -= LevelBytes(m_eFormat, m_uWidth, m_uHeight);
	}
	if (m_pTexture)
		m_pTexture->Release();
}

uint32_t CSurface::GetDesc(SSurfaceDesc& out) const
{
	// Usage comes from the container texture if there is one, and otherwise from the surface kind.
	uint32_t usage = 0;
	if (m_pTexture)
		usage = m_pTexture->m_uUsage;
	else if (m_eKind == KIND_BACK_BUFFER)
		usage = USAGE_RENDERTARGET;
	else if (m_eKind == KIND_DEPTH_STENCIL)
		usage = USAGE_DEPTHSTENCIL;
	// Image surfaces always report POOL_SYSTEMMEM.
	out = {m_eFormat, usage, m_eKind == KIND_IMAGE ? POOL_SYSTEMMEM : m_ePool, m_uWidth, m_uHeight};
	return OK;
}

uint32_t CSurface::LockRect(SLockedRect& out, const SRect* rect, uint32_t flags)
{
	out = {0, nullptr};
	switch (m_eKind) {
	case KIND_TEXTURE_LEVEL:
	case KIND_CUBE_FACE:
		// Texture-backed surfaces keep their lock state in the texture, so two surfaces made for
		// the same level share a single lock.
		return m_pTexture->LockLevel(m_uFace, m_uLevel, out, rect, flags);
	case KIND_DEPTH_STENCIL:
		return Refuse("GL_INVALID_OPERATION: depth buffers do not lock");
	default:
		break;
	}
	// Image and back-buffer surfaces track their own single lock.
	if (m_bLocked)
		return Refuse("GL_INVALID_OPERATION: the surface is locked");
	const SRect whole = {0, 0, static_cast<int32_t>(m_uWidth), static_cast<int32_t>(m_uHeight)};
	const SRect r = rect ? *rect : whole;
	if (!ValidRect(r, m_uWidth, m_uHeight, m_eFormat))
		return Refuse("GL_INVALID_VALUE: lock rectangle");
	// An image surface hands out its own memory, so writes take effect with no upload.
	unsigned char* bits = m_pImage;
	// The back buffer must be lockable, still the device's current back buffer, and backed by a
	// texture; each lock reads it into staging in full as BGRA, even a read-only one.
	if (m_eKind == KIND_BACK_BUFFER) {
		if (!m_pDevice->m_Params.lockableBackBuffer)
			return Refuse("GL_INVALID_OPERATION: the back buffer is not lockable");
		if (m_pDevice->m_p->backBuffer != this || !m_pDevice->m_p->backBufferTexture)
			return Refuse("GL_INVALID_OPERATION: the back buffer is gone");
		if (!m_pStaging)
			m_pStaging = static_cast<unsigned char*>(calloc(1, LevelBytes(m_eFormat, m_uWidth, m_uHeight)));
		if (!m_pStaging)
			return ERR_OUTOFMEMORY;
		GL(ActiveTexture)(kScratchUnit);
		GL(BindTexture)(GL_TEXTURE_2D, m_pDevice->m_p->backBufferTexture);
		GL(GetTexImage)(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, m_pStaging);
		bits = m_pStaging;
	}
	m_Locked = r;
	m_uLockFlags = flags;
	m_bLocked = true;
	// Here too the pitch is that of the whole surface, and bits points at the rectangle's corner.
	out.pitch = static_cast<int32_t>(RowPitch(m_eFormat, m_uWidth));
	out.bits = bits + PixelOffset(m_eFormat, m_uWidth, r);
	return OK;
}

uint32_t CSurface::UnlockRect()
{
	// Texture-backed surfaces hand the unlock to their texture's UnlockLevel.
	if (m_eKind == KIND_TEXTURE_LEVEL || m_eKind == KIND_CUBE_FACE)
		return m_pTexture->UnlockLevel(m_uFace, m_uLevel);
	if (!m_bLocked)
		return Refuse("GL_INVALID_OPERATION: the surface is not locked");
	m_bLocked = false;
	// Only a back buffer that is still current and was not locked read-only is uploaded, as the
	// locked rows at full width; an image surface has nothing to upload.
	if (m_eKind == KIND_BACK_BUFFER && !(m_uLockFlags & LOCK_READONLY) && m_pDevice->m_p->backBuffer == this) {
		GL(ActiveTexture)(kScratchUnit);
		GL(BindTexture)(GL_TEXTURE_2D, m_pDevice->m_p->backBufferTexture);
		const uint32_t pitch = RowPitch(m_eFormat, m_uWidth);
		GL(TexSubImage2D)(GL_TEXTURE_2D, 0, 0, m_Locked.top, static_cast<GLsizei>(m_uWidth),
		                  m_Locked.bottom - m_Locked.top, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
		                  m_pStaging + static_cast<size_t>(m_Locked.top) * pitch);
	}
	return CheckGLError();
}

// --- Buffers ---

CBuffer::CBuffer(CDevice* device, const SBufferDesc& desc, bool index) : m_pDevice(device), m_Desc(desc), m_bIndex(index)
{
	// Each buffer holds a device reference, which the destructor releases last.
	m_pDevice->AddRef();
}

CBuffer::~CBuffer()
{
	if (m_uName) {
		CDevice::SImpl& p = *m_pDevice->m_p;
		// A buffer that is still mapped is unmapped before its name is deleted.
		if (m_bMapped) {
			GL(BindBuffer)(GL_COPY_WRITE_BUFFER, m_uName);
			GL(UnmapBuffer)(GL_COPY_WRITE_BUFFER);
		}
		// The device's cached bindings are cleared, and layoutFvf is set to ~0u so the vertex
		// layout is rebuilt even if this name is reused.
		if (p.boundArrayBuffer == m_uName)
			p.boundArrayBuffer = 0;
		if (p.boundElementBuffer == m_uName)
			p.boundElementBuffer = 0;
		if (p.layoutBuffer == m_uName)
			p.layoutFvf = ~0u;
		GL(DeleteBuffers)(1, &m_uName);
		// This takes off the same size that CreateBuffer added.
		m_pDevice->m_uVideoBytes -= m_Desc.size;
		m_pDevice->CountDefault(m_Desc.pool, -1);
	}
	m_pDevice->Release();
}

uint32_t CBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
	if (!data)
		return Refuse("GL_INVALID_VALUE: no result pointer");
	*data = nullptr;
	if (m_bMapped)
		return Refuse("GL_INVALID_OPERATION: the buffer is locked");
	// Writing the test as size > total - offset avoids overflow: for a 100-byte buffer, offset 90
	// with size 20 is refused (20 > 10), and offset past the end is refused first.
	if (offset >= m_Desc.size || (size != 0 && size > m_Desc.size - offset))
		return Refuse("GL_INVALID_VALUE: lock range past the end of the buffer");
	// A size of 0 maps from the offset to the end of the buffer.
	if (size == 0)
		size = m_Desc.size - offset;
	// With no flag the map is read-write; READONLY takes precedence over DISCARD, which takes
	// precedence over NOOVERWRITE; invalidate drops the whole buffer, not just the range.
	GLbitfield access = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
	if (flags & LOCK_READONLY)
		access = GL_MAP_READ_BIT;
	else if (flags & LOCK_DISCARD)
		access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
	else if (flags & LOCK_NOOVERWRITE)
		access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
	// Mapping goes through GL_COPY_WRITE_BUFFER, so the array and element bindings the device
	// caches are left alone.
	GL(BindBuffer)(GL_COPY_WRITE_BUFFER, m_uName);
	void* mapped = GL(MapBufferRange)(GL_COPY_WRITE_BUFFER, offset, size, access);
	// On failure the buffer stays unmapped, and the result is any GL error, or else a refusal.
	if (!mapped) {
		const uint32_t error = CheckGLError();
		return Failed(error) ? error : Refuse("GL_INVALID_OPERATION: the buffer does not map");
	}
	m_bMapped = true;
	*data = mapped;
	return OK;
}

uint32_t CBuffer::Unlock()
{
	if (!m_bMapped)
		return Refuse("GL_INVALID_OPERATION: the buffer is not locked");
	GL(BindBuffer)(GL_COPY_WRITE_BUFFER, m_uName);
	GL(UnmapBuffer)(GL_COPY_WRITE_BUFFER);
	m_bMapped = false;
	return CheckGLError();
}

// --- Creation on the device ---

uint32_t CDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, EFormat format,
                                EPool pool, CTexture** out)
{
	// If Create fails, Release discards the half-built texture, and its destructor returns the
	// device reference.
	if (!out)
		return Refuse("GL_INVALID_VALUE: no result pointer");
	*out = nullptr;
	auto* texture = new CTexture(this, width, height, levels, usage, format, pool);
	const uint32_t result = texture->Create(width, height);
	if (Failed(result)) {
		texture->Release();
		return result;
	}
	*out = texture;
	return OK;
}

uint32_t CDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, EFormat format, EPool pool,
                                    CCubeTexture** out)
{
	if (!out)
		return Refuse("GL_INVALID_VALUE: no result pointer");
	*out = nullptr;
	auto* texture = new CCubeTexture(this, edge, levels, usage, format, pool);
	// A cube texture is created square, with its edge as both width and height.
	const uint32_t result = texture->Create(edge, edge);
	if (Failed(result)) {
		texture->Release();
		return result;
	}
	*out = texture;
	return OK;
}

// Does not check out or size; its callers check both before calling it.
uint32_t CDevice::CreateBuffer(const SBufferDesc& desc, bool index, CBuffer** out)
{
	auto* buffer = new CBuffer(this, desc, index);
	GL(GenBuffers)(1, &buffer->m_uName);
	GL(BindBuffer)(GL_COPY_WRITE_BUFFER, buffer->m_uName);
	// USAGE_DYNAMIC selects GL_DYNAMIC_DRAW as the hint; any other usage gets GL_STATIC_DRAW.
	GL(BufferData)(GL_COPY_WRITE_BUFFER, desc.size, nullptr, (desc.usage & USAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
	const uint32_t error = CheckGLError();
	// The name is zeroed after it is deleted, so the destructor neither deletes it again nor
	// subtracts bytes that were never added.
	if (Failed(error)) {
		GL(DeleteBuffers)(1, &buffer->m_uName);
		buffer->m_uName = 0;
		buffer->Release();
		return error;
	}
	m_uVideoBytes += desc.size;
	CountDefault(desc.pool, 1);
	*out = buffer;
	return OK;
}

uint32_t CDevice::CreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, EPool pool, CBuffer** out)
{
	if (!out)
		return Refuse("GL_INVALID_VALUE: no result pointer");
	*out = nullptr;
	// When an FVF is given, the buffer must hold at least one vertex of that size; with no FVF,
	// any nonzero size passes.
	if (size == 0 || (fvf && size < FvfVertexSize(fvf)))
		return Refuse("GL_INVALID_VALUE: vertex buffer size");
	// The fields follow SBufferDesc's order: usage, pool, size, fvf.
	return CreateBuffer({usage, pool, size, fvf}, false, out);
}

uint32_t CDevice::CreateIndexBuffer(uint32_t size, uint32_t usage, EPool pool, CBuffer** out)
{
	if (!out)
		return Refuse("GL_INVALID_VALUE: no result pointer");
	*out = nullptr;
	// Index buffers need at least 2 bytes.
	if (size < 2)
		return Refuse("GL_INVALID_VALUE: index buffer size");
	return CreateBuffer({usage, pool, size, 0}, true, out);
}

// A depth surface is backed by a renderbuffer rather than a texture, which is why LockRect refuses
// it.
uint32_t CDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, EFormat format, CSurface** out)
{
	if (!out)
		return Refuse("GL_INVALID_VALUE: no result pointer");
	*out = nullptr;
	if (!IsDepthFormat(format))
		return Refuse("GL_INVALID_ENUM: not a depth format");
	if (width == 0 || height == 0 || width > m_pAdapter->GetCaps().maxTextureSize || height > m_pAdapter->GetCaps().maxTextureSize)
		return Refuse("GL_INVALID_VALUE: depth buffer size");
	auto* surface = new CSurface(this, CSurface::KIND_DEPTH_STENCIL);
	surface->m_eFormat = format;
	surface->m_uWidth = width;
	surface->m_uHeight = height;
	GL(GenRenderbuffers)(1, &surface->m_uRenderbuffer);
	GL(BindRenderbuffer)(GL_RENDERBUFFER, surface->m_uRenderbuffer);
	GL(RenderbufferStorage)(GL_RENDERBUFFER, GLFormat(format).internalFormat, static_cast<GLsizei>(width),
	                        static_cast<GLsizei>(height));
	const uint32_t error = CheckGLError();
	if (Failed(error)) {
		GL(DeleteRenderbuffers)(1, &surface->m_uRenderbuffer);
		surface->m_uRenderbuffer = 0;
		surface->Release();
		return error;
	}
	// Ownership is set only after the storage succeeded, so the destructor's accounting matches
	// what is added here.
	surface->m_bOwnsRenderbuffer = true;
	m_uVideoBytes += LevelBytes(format, width, height);
	CountDefault(POOL_DEFAULT, 1);
	*out = surface;
	return OK;
}

// Creates a plain system-memory image with zeroed contents and no GL object; a format that gives
// zero bytes, or a depth format, is refused.
uint32_t CDevice::CreateImageSurface(uint32_t width, uint32_t height, EFormat format, CSurface** out)
{
	if (!out)
		return Refuse("GL_INVALID_VALUE: no result pointer");
	*out = nullptr;
	const uint32_t bytes = LevelBytes(format, width, height);
	if (width == 0 || height == 0 || bytes == 0 || IsDepthFormat(format))
		return Refuse("GL_INVALID_VALUE: image surface");
	auto* surface = new CSurface(this, CSurface::KIND_IMAGE);
	surface->m_eFormat = format;
	surface->m_ePool = POOL_SYSTEMMEM;
	surface->m_uWidth = width;
	surface->m_uHeight = height;
	surface->m_pImage = static_cast<unsigned char*>(calloc(1, bytes));
	if (!surface->m_pImage) {
		surface->Release();
		return ERR_OUTOFMEMORY;
	}
	*out = surface;
	return OK;
}

// Does nothing and always succeeds.
uint32_t CDevice::ResourceManagerDiscardBytes(uint32_t) { return OK; }

uint32_t CDevice::GetAvailableTextureMem() const
{
	// At or over the budget it returns 0 rather than letting the unsigned difference wrap.
	return m_uVideoBytes >= kVideoMemoryBudget ? 0 : static_cast<uint32_t>(kVideoMemoryBudget - m_uVideoBytes);
}

// --- Copies ---

namespace {

// The whole image of a surface as OpenGL (or memory) holds it.
bool ReadSurface(CDevice::SImpl& p, CSurface* s, std::vector<unsigned char>& out)
{
	// The output is resized to the whole surface; a back buffer that is no longer current, a depth
	// surface, or a failed image lock all return false.
	SSurfaceDesc d = {};
	s->GetDesc(d);
	out.resize(LevelBytes(d.format, d.width, d.height));
	switch (s->GetKind()) {
	case CSurface::KIND_TEXTURE_LEVEL:
	case CSurface::KIND_CUBE_FACE:
		ReadLevel(s->GetContainer(), s->GetFace(), s->GetLevel(), out.data());
		return true;
	case CSurface::KIND_BACK_BUFFER:
		if (p.backBuffer != s)
			return false;
		GL(ActiveTexture)(kScratchUnit);
		GL(BindTexture)(GL_TEXTURE_2D, p.backBufferTexture);
		GL(GetTexImage)(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out.data());
		return true;
	case CSurface::KIND_IMAGE: {
		SLockedRect r = {};
		// The whole image is locked, so bits is its start and the LevelBytes of the image can be
		// copied in one piece.
		if (Failed(s->LockRect(r, nullptr, LOCK_READONLY)))
			return false;
		memcpy(out.data(), r.bits, out.size());
		s->UnlockRect();
		return true;
	}
	default:
		return false;
	}
}

// The image passed in must hold the whole surface at its RowPitch; texture levels are written with
// every row.
bool WriteSurface(CDevice::SImpl& p, CSurface* s, const unsigned char* image)
{
	SSurfaceDesc d = {};
	s->GetDesc(d);
	switch (s->GetKind()) {
	case CSurface::KIND_TEXTURE_LEVEL:
	case CSurface::KIND_CUBE_FACE:
		WriteLevelRows(s->GetContainer(), s->GetFace(), s->GetLevel(), d.width, d.height, 0, d.height, image);
		return true;
	case CSurface::KIND_BACK_BUFFER:
		if (p.backBuffer != s)
			return false;
		GL(ActiveTexture)(kScratchUnit);
		GL(BindTexture)(GL_TEXTURE_2D, p.backBufferTexture);
		GL(TexSubImage2D)(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(d.width), static_cast<GLsizei>(d.height), GL_BGRA,
		                  GL_UNSIGNED_INT_8_8_8_8_REV, image);
		return true;
	case CSurface::KIND_IMAGE: {
		SLockedRect r = {};
		// A lock with flags 0 hands out the image memory directly, and the copy lands there.
		if (Failed(s->LockRect(r, nullptr, 0)))
			return false;
		memcpy(r.bits, image, LevelBytes(d.format, d.width, d.height));
		s->UnlockRect();
		return true;
	}
	default:
		return false;
	}
}

}  // namespace

// Copies by read-modify-write: the whole source image and, when needed, the whole destination are
// read into memory, rows are copied between them, and the destination is written back whole.
uint32_t CDevice::CopyRects(CSurface* source, const SRect* sourceRect, CSurface* dest, const SPoint* destPoint)
{
	if (!source || !dest || source == dest)
		return Refuse("GL_INVALID_VALUE: copy surfaces");
	SSurfaceDesc s = {}, d = {};
	source->GetDesc(s);
	dest->GetDesc(d);
	// The two X8R8G8B8 / A8R8G8B8 forms share one layout.
	auto same = [](EFormat a, EFormat b) {
		auto wide = [](EFormat f) { return f == FMT_X8R8G8B8 ? FMT_A8R8G8B8 : f; };
		return wide(a) == wide(b);
	};
	if (!same(s.format, d.format) || IsDepthFormat(s.format))
		return Refuse("GL_INVALID_OPERATION: copy between different formats");
	const SRect whole = {0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height)};
	const SRect r = sourceRect ? *sourceRect : whole;
	// The destination point is used only together with a source rectangle; otherwise the copy goes
	// to (0, 0).
	const SPoint at = sourceRect && destPoint ? *destPoint : SPoint{0, 0};
	if (!ValidRect(r, s.width, s.height, s.format))
		return Refuse("GL_INVALID_VALUE: copy rectangle");
	// For example, source {4,8,20,24} placed at (10,2) gives target {10,2,26,18}.
	const SRect target = {at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)};
	if (!ValidRect(target, d.width, d.height, d.format))
		return Refuse("GL_INVALID_VALUE: copy past the destination");
	std::vector<unsigned char> from, to;
	if (!ReadSurface(*m_p, source, from))
		return Refuse("GL_INVALID_OPERATION: the source cannot be read");
	// When the target covers the whole destination, every row is overwritten, so the destination
	// is not read first.
	const bool wholeDest = target.left == 0 && target.top == 0 && static_cast<uint32_t>(target.right) == d.width &&
	                       static_cast<uint32_t>(target.bottom) == d.height;
	if (wholeDest)
		to.resize(LevelBytes(d.format, d.width, d.height));
	else if (!ReadSurface(*m_p, dest, to))
		return Refuse("GL_INVALID_OPERATION: the destination cannot be read");
	const uint32_t sp = RowPitch(s.format, s.width), dp = RowPitch(d.format, d.width);
	const bool blocks = IsCompressed(s.format);
	// Compressed copies count rows of 4-pixel blocks, rounded up; for example, a height of 6 gives
	// (6 + 3) / 4 = 2.
	const uint32_t rows = static_cast<uint32_t>(r.bottom - r.top + (blocks ? 3 : 0)) / (blocks ? 4 : 1);
	const uint32_t rowBytes = RowPitch(s.format, static_cast<uint32_t>(r.right - r.left));
	const uint32_t from0 = PixelOffset(s.format, s.width, r), to0 = PixelOffset(d.format, d.width, target);
	for (uint32_t y = 0; y < rows; ++y)
		memcpy(&to[to0 + y * dp], &from[from0 + y * sp], rowBytes);
	if (!WriteSurface(*m_p, dest, to.data()))
		return Refuse("GL_INVALID_OPERATION: the destination cannot be written");
	// Any GL error left after the write-back becomes the result.
	return CheckGLError();
}

}  // namespace gfx
