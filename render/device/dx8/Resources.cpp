// The OpenGL device's resources: surfaces, textures, cube textures, vertex
// and index buffers, with their loss and reset.
#include "render/device/dx8/Brell3DDirectX8.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "engine/Global.h"
#include "engine/gdb/GameRecords.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// These counters only number the log lines; each successful Create increments one, including a
// recreation after a reset.
uint32_t g_VertexBuffersMade = 0;
uint32_t g_IndexBuffersMade = 0;

int MipMapLOD()
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	// Without a config the level of detail is 0, which callers treat as "set no LOD".
	return config ? config->MipMapLOD : 0;
}

// One ARGB colour as a pixel of a 16-bit format.
uint32_t PackPixel(uint32_t argb, const SFormatInfo& f)
{
	// Each channel loses its low bits and is shifted into place; a loss of 8 or more drops the
	// channel. For example, red 0xFF with loss 3 and shift 11 becomes 31 << 11 = 0xF800.
	const uint32_t r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF, a = argb >> 24;
	auto part = [](uint32_t v, uint8_t loss, uint8_t shift) { return loss >= 8 ? 0u : (v >> loss) << shift; };
	return part(r, f.redLoss, f.redShift) | part(g, f.greenLoss, f.greenShift) | part(b, f.blueLoss, f.blueShift) |
	       part(a, f.alphaLoss, f.alphaShift);
}

// A pixel of an uncompressed format as ARGB.
uint32_t UnpackPixel(uint32_t pixel, const SFormatInfo& f)
{
	// A masked field of 8 - loss bits is widened to 0..255. For a 5-bit field, 31 becomes 255 and
	// 16 becomes 16 × 255 / 31 = 131.
	auto part = [&](uint32_t mask, uint8_t shift, uint8_t loss) -> uint32_t {
		if (mask == 0 || loss >= 8)
			return 0;
		const uint32_t bits = 8u - loss;
		const uint32_t v = ((pixel & mask) >> shift) & ((1u << bits) - 1);
		return v * 255u / ((1u << bits) - 1);  // n bits spread over 0..255
	};
	// A format without an alpha mask reads as fully opaque, 0xFF.
	const uint32_t a = f.alphaMask ? part(f.alphaMask, f.alphaShift, f.alphaLoss) : 0xFF;
	return a << 24 | part(f.redMask, f.redShift, f.redLoss) << 16 | part(f.greenMask, f.greenShift, f.greenLoss) << 8 |
	       part(f.blueMask, f.blueShift, f.blueLoss);
}

uint32_t ReadResourcePixel(const unsigned char* p, uint32_t bytes)
{
	// The word starts at zero, so when fewer than four bytes are copied, the bytes not copied stay
	// zero.
	uint32_t v = 0;
	memcpy(&v, p, bytes);
	return v;
}

}  // namespace

// --- Creation on the device ---

namespace {

// A resource made from its record: handed out when its graphics object
// exists, else destroyed again (an empty resource is no success).
template <class TResource, class TInterface, class TDesc>
int Hand(CBrell3DDirectX8* device, const TDesc& desc, TInterface** out, bool ready)
{
	// *out is cleared first, so every failure leaves it null. When ready is false, nothing is
	// allocated and the result is 0.
	if (out)
		*out = nullptr;
	if (!out || !ready)
		return 0;
	auto* resource = new (std::nothrow) TResource(device, desc);
	if (!resource)
		return 0;
	// A resource whose graphics object could not be made is released here, so the caller sees 0
	// and a null *out.
	if (!resource->IsCreated()) {
		resource->Release();
		return 0;
	}
	*out = resource;
	return 1;
}

}  // namespace

// Preference ids are resolved first; a texture also learns the alpha bits of
// its format.
int CBrell3DDirectX8::CreateTexture(const STextureDesc* desc, IBrellTexture** out)
{
	// A null description goes through Hand with ready false only to null *out and return 0.
	if (!desc)
		return Hand<CBrellTexture>(this, STextureDesc{}, out, false);
	STextureDesc resolved = *desc;
	// The format preference is resolved to a concrete format, and the name is forced to end within
	// its buffer.
	resolved.format = ResolveFormat(desc->format);
	resolved.name[kTextureNameChars - 1] = '\0';
	return Hand<CBrellTexture>(this, resolved, out, m_pDevice != nullptr);
}

int CBrell3DDirectX8::CreateCubeTexture(const SCubeTextureDesc* desc, IBrellCubeTexture** out)
{
	if (!desc)
		return Hand<CBrellCubeTexture>(this, SCubeTextureDesc{}, out, false);
	SCubeTextureDesc resolved = *desc;
	resolved.format = ResolveFormat(desc->format);
	return Hand<CBrellCubeTexture>(this, resolved, out, m_pDevice != nullptr);
}

IBrellSurface* CBrell3DDirectX8::CreateDepthStencilSurface(const SDepthSurfaceDesc* desc, IBrellSurface** out)
{
	if (out)
		*out = nullptr;
	// The surface is both returned and stored in *out; every failure returns null.
	if (!desc || !m_pDevice)
		return nullptr;
	// The surface starts without a graphics surface. As a DEPTH_STENCIL kind it registers with the
	// device in its constructor and unregisters when released.
	auto* surface = new (std::nothrow) CBrellSurface(this, nullptr, CBrellSurface::DEPTH_STENCIL);
	if (!surface)
		return nullptr;
	if (!surface->CreateDepthStencil(desc->width, desc->height, desc->format)) {
		surface->Release();
		return nullptr;
	}
	if (out)
		*out = surface;
	return surface;
}

int CBrell3DDirectX8::CreateVertexBuffer(const SVertexBufferDesc* desc, IBrellVertexBuffer** out)
{
	// A null description is replaced by an empty one and marks the request as not ready, so Hand
	// returns 0.
	return Hand<CBrellVertexBuffer>(this, desc ? *desc : SVertexBufferDesc{}, out, desc && m_pDevice);
}

int CBrell3DDirectX8::CreateIndexBuffer(const SIndexBufferDesc* desc, IBrellIndexBuffer** out)
{
	return Hand<CBrellIndexBuffer>(this, desc ? *desc : SIndexBufferDesc{}, out, desc && m_pDevice);
}

int CBrell3DDirectX8::CreateMaterial(const SMaterialDesc* desc, IBrellMaterial** out)
{
	// The result is 1 in every case; a failed allocation shows only as a null *out, and a null out
	// makes nothing.
	if (out)
		*out = new (std::nothrow) CBrellMaterial(this, desc);
	return 1;
}

// --- Surfaces ---

CBrellSurface::CBrellSurface(CBrell3DDirectX8* device, gfx::CSurface* surface, EKind kind)
    : m_pDevice(device), m_pSurface(surface), m_eKind(kind)
{
	// Wrappers are not added to the device's resource list, so they get no loss or reset calls;
	// every other kind is added here and removed in the destructor.
	if (m_eKind != WRAPPER)
		m_pDevice->AddResource(this);
}

CBrellSurface::~CBrellSurface()
{
	// The owning texture drops this surface from its level list before the graphics objects are
	// released.
	if (m_pOwner)
		m_pOwner->ForgetLevel(this);
	if (m_pCopy)
		m_pCopy->Release();
	if (m_pSurface)
		m_pSurface->Release();
	if (m_eKind != WRAPPER)
		m_pDevice->RemoveResource(this);
}

void CBrellSurface::SetOwner(CBrellTexture* owner, int level)
{
	m_pOwner = owner;
	m_iLevel = level;
}

void CBrellSurface::DetachOwner()
{
	m_pOwner = nullptr;
	m_iLevel = -1;
}

bool CBrellSurface::CreateDepthStencil(uint32_t width, uint32_t height, uint32_t format)
{
	// The description is kept so OnDeviceReset can recreate the surface. The device's
	// depth-stencil format is used in place of the requested format, which is only stored. When
	// video memory runs out, the device discards managed resources and the creation is retried
	// once.
	m_DepthDesc = {width, height, format};
	gfx::CDevice* d = m_pDevice->Gfx();
	const auto depth = static_cast<gfx::EFormat>(m_pDevice->DepthStencilFormat());
	uint32_t result = d->CreateDepthStencilSurface(width, height, depth, &m_pSurface);
	if (result == gfx::ERR_OUTOFVIDEOMEMORY) {
		CBrell3DDirectX8::Check(d->ResourceManagerDiscardBytes(0));
		result = d->CreateDepthStencilSurface(width, height, depth, &m_pSurface);
	}
	if (gfx::Failed(result)) {
		CBrell3DDirectX8::Check(result);
		logging.Log(base::LOG_ERROR, "Can't create surface: Width:%d Height:%d Format:%d ", static_cast<int>(width),
		            static_cast<int>(height), static_cast<int>(depth));
		m_pSurface = nullptr;
		return false;
	}
	return true;
}

void CBrellSurface::OnDeviceLost()
{
	// The lost flag makes repeated calls harmless; it is set even without a surface so the next
	// reset still runs.
	if (m_bLost)
		return;
	m_bLost = true;
	if (!m_pSurface)
		return;
	if (m_eKind == TEXTURE_LEVEL && m_pOwner)
		logging.Log(base::LOG_INFO, "CBrellSurface::OnDeviceLost -> Ref: %2d from texture %s",
		            static_cast<int>(m_pSurface->RefCount()), m_pOwner->GetName());
	else
		logging.Log(base::LOG_INFO, "CBrellSurface::OnDeviceLost -> Ref: %2d", static_cast<int>(m_pSurface->RefCount()));
	// A surface whose texture went holds its level too: it lets it go as well.
	m_pSurface->Release();
	m_pSurface = nullptr;
}

void CBrellSurface::OnDeviceReset()
{
	if (!m_bLost)
		return;
	m_bLost = false;
	// A depth surface is rebuilt from its stored size. A texture level is fetched again from the
	// owner at m_iLevel, so it needs the owner's texture to exist already. A wrapper gets nothing.
	if (m_eKind == DEPTH_STENCIL) {
		CreateDepthStencil(m_DepthDesc.width, m_DepthDesc.height, m_DepthDesc.format);
	} else if (m_eKind == TEXTURE_LEVEL && m_pOwner) {
		gfx::CTexture* texture = m_pOwner->Texture();
		if (!texture)
			base::BrellAssert(1, "CBrellSurface::OnDeviceReset() cant recreate surface from texture! texture instance not valid!");
		else
			CBrell3DDirectX8::Check(texture->GetSurfaceLevel(static_cast<uint32_t>(m_iLevel), &m_pSurface));
	}
}

int CBrellSurface::LockRect(SGfxRect* out, const tagRECT* rect, uint32_t flags)
{
	// The result is 1 in every case, so callers can tell success only by a non-null out->bits.
	// While a system-memory copy is held, a second lock returns an empty out.
	if (!out)
		return 1;
	*out = {};
	if (!m_pSurface || m_pCopy)
		return 1;
	gfx::SSurfaceDesc d = {};
	m_pSurface->GetDesc(d);
	const uint32_t format = FromGfxFormat(d.format);
	out->format = &FormatRecord(format);
	// A rect narrows the reported size; for example, left 10 and right 50 give a width of 40.
	out->width = rect ? static_cast<uint32_t>(rect->right - rect->left) : d.width;
	out->height = rect ? static_cast<uint32_t>(rect->bottom - rect->top) : d.height;
	gfx::SLockedRect locked = {};
	const auto* r = reinterpret_cast<const gfx::SRect*>(rect);
	if (!gfx::Failed(m_pSurface->LockRect(locked, r, ToGfxLock(flags)))) {
		out->bits = locked.bits;
		out->pitch = locked.pitch;
		return 1;
	}
	// A surface that does not lock is read through a copy in system memory.
	gfx::CDevice* device = m_pDevice->Gfx();
	gfx::CSurface* copy = nullptr;
	if (!CBrell3DDirectX8::Check(device->CreateImageSurface(d.width, d.height, d.format, &copy)))
		return 1;
	if (!CBrell3DDirectX8::Check(device->CopyRects(m_pSurface, nullptr, copy, nullptr)) ||
	    !CBrell3DDirectX8::Check(copy->LockRect(locked, r, ToGfxLock(flags)))) {
		copy->Release();
		return 1;
	}
	// The copy is kept until UnlockRect, and the flags are kept so UnlockRect knows whether to
	// write the copy back.
	m_pCopy = copy;
	m_uCopyFlags = flags;
	out->bits = locked.bits;
	out->pitch = locked.pitch;
	return 1;
}

int CBrellSurface::UnlockRect()
{
	// A held copy is unlocked, written back to the surface unless it was locked read-only, and
	// then released.
	if (m_pCopy) {
		m_pCopy->UnlockRect();
		// What was written into the copy goes back to the surface.
		if (!(m_uCopyFlags & LF_READONLY) && m_pSurface)
			CBrell3DDirectX8::Check(m_pDevice->Gfx()->CopyRects(m_pCopy, nullptr, m_pSurface, nullptr));
		m_pCopy->Release();
		m_pCopy = nullptr;
		return 1;
	}
	if (m_pSurface)
		CBrell3DDirectX8::Check(m_pSurface->UnlockRect());
	return 1;
}

int CBrellSurface::GetDesc(SSurfaceInfo* out)
{
	if (!out)
		return 1;
	*out = {};
	// out was zeroed above, so a surface without a graphics surface reports zero size and format.
	if (!m_pSurface)
		return 1;
	gfx::SSurfaceDesc d = {};
	m_pSurface->GetDesc(d);
	out->width = d.width;
	out->height = d.height;
	out->format = FromGfxFormat(d.format);
	out->info = &FormatRecord(out->format);
	return 1;
}

// Clear fills a system-memory image and copies the whole image onto the surface. A 32-bit colour
// is written as it is, a 16-bit one is packed for the format, and any other depth asserts and
// changes nothing. The result is always 1.
int CBrellSurface::Clear(uint32_t colour)
{
	if (!m_pSurface)
		return 1;
	SSurfaceInfo info = {};
	GetDesc(&info);
	gfx::SSurfaceDesc d = {};
	m_pSurface->GetDesc(d);
	gfx::CSurface* image = nullptr;
	if (!CBrell3DDirectX8::Check(m_pDevice->Gfx()->CreateImageSurface(d.width, d.height, d.format, &image)))
		return 1;
	gfx::SLockedRect locked = {};
	image->LockRect(locked, nullptr, 0);
	const uint32_t bpp = info.info->bitsPerPixel;
	if (bpp != 32 && bpp != 16) {
		base::BrellAssert(1, "CBrellSurface::Clear\nUnsupported bpp %d", static_cast<int>(bpp));
		image->UnlockRect();
		image->Release();
		return 1;
	}
	const uint32_t pixel = bpp == 32 ? colour : PackPixel(colour, *info.info);
	for (uint32_t y = 0; y < d.height; ++y) {
		unsigned char* row = static_cast<unsigned char*>(locked.bits) + static_cast<size_t>(y) * locked.pitch;
		for (uint32_t x = 0; x < d.width; ++x)
			memcpy(row + x * (bpp / 8), &pixel, bpp / 8);
	}
	image->UnlockRect();
	CBrell3DDirectX8::Check(m_pDevice->Gfx()->CopyRects(image, nullptr, m_pSurface, nullptr));
	image->Release();
	return 1;
}

int CBrellSurface::CopyFrom(IBrellSurface* source)
{
	auto* from = static_cast<CBrellSurface*>(source);
	if (!from || !from->m_pSurface || !m_pSurface)
		return 1;
	gfx::SSurfaceDesc s = {}, d = {};
	from->m_pSurface->GetDesc(s);
	m_pSurface->GetDesc(d);
	// When format and size match, one device copy suffices.
	if (s.format == d.format && s.width == d.width && s.height == d.height) {
		CBrell3DDirectX8::Check(m_pDevice->Gfx()->CopyRects(from->m_pSurface, nullptr, m_pSurface, nullptr));
		return 1;
	}
	// Another size or format: each pixel through ARGB, point-sampled.
	SSurfaceInfo si = {}, di = {};
	from->GetDesc(&si);
	GetDesc(&di);
	const uint32_t sb = si.info->bitsPerPixel / 8, db = di.info->bitsPerPixel / 8;
	// Only pixels of 1, 2 or 4 bytes in known formats are converted; anything else asserts and
	// leaves the destination unchanged.
	if ((sb != 2 && sb != 4 && sb != 1) || (db != 2 && db != 4 && db != 1) || si.format == TF_UNKNOWN || di.format == TF_UNKNOWN) {
		base::BrellAssert(1, "CBrellSurface::CopyFrom: no conversion from format %u to %u", si.format, di.format);
		return 1;
	}
	SGfxRect src = {}, dst = {};
	// The source is locked read-only, so a system-memory copy made for it is not written back on
	// unlock.
	from->LockRect(&src, nullptr, LF_READONLY);
	LockRect(&dst, nullptr, 0);
	if (src.bits && dst.bits)
		for (uint32_t y = 0; y < d.height; ++y)
			for (uint32_t x = 0; x < d.width; ++x) {
				// The nearest source pixel is used; scaling 256 pixels wide down to 128, x = 5
				// reads sx = 5 × 256 / 128 = 10.
				const uint32_t sx = x * s.width / d.width, sy = y * s.height / d.height;
				const uint32_t argb =
				    UnpackPixel(ReadResourcePixel(static_cast<unsigned char*>(src.bits) + sy * src.pitch + sx * sb, sb), *si.info);
				// A 4-byte destination takes the ARGB word directly; narrower formats are packed.
				const uint32_t pixel = db == 4 ? argb : PackPixel(argb, *di.info);
				memcpy(static_cast<unsigned char*>(dst.bits) + y * dst.pitch + x * db, &pixel, db);
			}
	UnlockRect();
	from->UnlockRect();
	return 1;
}

// --- Textures ---

CBrellTexture::CBrellTexture(CBrell3DDirectX8* device, const STextureDesc& desc)
    : m_pDevice(device), m_Desc(desc), m_uAlphaBits(FormatRecord(desc.format).alphaBits)
{
	// The texture registers with the device only when creation succeeds; Hand releases one that
	// failed. m_iCoarsest starts at the last level index, for example 8 for 9 levels.
	if (Create()) {
		m_pDevice->AddResource(this);
		m_bRegistered = true;
		m_iCoarsest = static_cast<int>(m_pTexture->GetLevelCount()) - 1;
	}
}

CBrellTexture::~CBrellTexture()
{
	// Level surfaces still alive are detached, so their later destruction does not reach this
	// freed texture; they keep their own graphics surfaces.
	if (m_Levels.GetSize() > 0) {
		logging.Log(base::LOG_INFO,
		            "CBrellTexture::~CBrellTexture() texture destroy but %i surfaces still holding this texture!!! this "
		            "produce errors while device resets!!",
		            static_cast<int>(m_Levels.GetSize()));
		for (int32_t i = 0; i < m_Levels.GetSize(); ++i)
			(*m_Levels.ElementAt(i))->DetachOwner();
		m_Levels.RemoveAll();
	}
	if (m_bRegistered)
		m_pDevice->RemoveResource(this);
	if (m_pTexture)
		m_pTexture->Release();
}

bool CBrellTexture::Create()
{
	// Releasing the previous texture first lets Create also serve as the recreation after a reset.
	if (m_pTexture) {
		m_pTexture->Release();
		m_pTexture = nullptr;
	}
	gfx::CDevice* d = m_pDevice->Gfx();
	const gfx::EFormat format = ToGfxFormat(m_Desc.format);
	auto make = [&] {
		return d->CreateTexture(m_Desc.width, m_Desc.height, m_Desc.levels, ToGfxUsage(m_Desc.usage), format,
		                        static_cast<gfx::EPool>(ToGfxPool(m_Desc.pool)), &m_pTexture);
	};
	uint32_t result = make();
	// The retry after discarding managed resources happens only for the default pool.
	if (result == gfx::ERR_OUTOFVIDEOMEMORY && m_Desc.pool == TP_DEFAULT) {
		CBrell3DDirectX8::Check(d->ResourceManagerDiscardBytes(0));
		result = make();
	}
	if (gfx::Failed(result)) {
		CBrell3DDirectX8::Check(result);
		logging.Log(base::LOG_ERROR,
		            "Can't create texture: Name:%s Width:%d Height:%d Levels:%d Format:%d MemoryPool:%d Usage:%x", m_Desc.name,
		            static_cast<int>(m_Desc.width), static_cast<int>(m_Desc.height), static_cast<int>(m_Desc.levels),
		            static_cast<int>(m_Desc.format), static_cast<int>(m_Desc.pool), m_Desc.usage);
		m_pTexture = nullptr;
		return false;
	}
	// A positive level of detail from the config is applied to each new texture.
	if (MipMapLOD() > 0)
		SetLOD(MipMapLOD());
	return true;
}

void CBrellTexture::OnDeviceLost()
{
	if (m_bLost)
		return;
	m_bLost = true;
	// Only default-pool textures are released on loss. Every texture is still marked lost, so
	// GetSurfaceLevel and TakeImage refuse until the reset.
	if (m_Desc.pool != TP_DEFAULT || !m_pTexture)
		return;
	logging.Log(base::LOG_INFO, "CBrellTexture::OnDeviceLost -> Ref: %2d - Name: %s", static_cast<int>(m_pTexture->RefCount()),
	            m_Desc.name);
	m_pTexture->Release();
	m_pTexture = nullptr;
}

void CBrellTexture::OnDeviceReset()
{
	if (!m_bLost)
		return;
	m_bLost = false;
	if (m_Desc.pool == TP_DEFAULT)
		Create();
}

IBrellSurface* CBrellTexture::GetSurfaceLevel(int level)
{
	// Each call wraps a new surface, even for a level already handed out. The wrapper is recorded
	// in m_Levels, and its destructor removes it from there.
	if (m_bLost)
		return nullptr;
	if (level < 0) {
		base::BrellAssert(1, "CBrellTexture::GetSurfaceLevel [Tavish]\nTexture %s (%d %d %d)\nError, SurfaceLevel == %d",
		                m_Desc.name, static_cast<int>(m_Desc.pool), static_cast<int>(m_Desc.format),
		                static_cast<int>(m_Desc.usage), level);
		return nullptr;
	}
	if (!m_pTexture) {
		base::BrellAssert(1, "CBrellTexture::GetSurfaceLevel [Tavish]\nTexture %s (%d %d %d)\npTextureDX == 0", m_Desc.name,
		                static_cast<int>(m_Desc.pool), static_cast<int>(m_Desc.format), static_cast<int>(m_Desc.usage));
		return nullptr;
	}
	gfx::CSurface* surface = nullptr;
	if (gfx::Failed(m_pTexture->GetSurfaceLevel(static_cast<uint32_t>(level), &surface)))
		return nullptr;
	auto* wrapped = new CBrellSurface(m_pDevice, surface, CBrellSurface::TEXTURE_LEVEL);
	wrapped->SetOwner(this, level);
	m_Levels.Add() = wrapped;
	return wrapped;
}

bool CBrellTexture::TakeImage(const gfx::SDdsImage& image, uint32_t format)
{
	gfx::CDevice* d = m_pDevice->Gfx();
	if (!d || m_bLost)
		return false;
	gfx::EFormat from = image.format;
	// A compressed image whose target format the device cannot use is decoded to 32-bit ARGB level
	// by level.
	const bool decode = gfx::IsCompressed(from) && !m_pDevice->IsFormatSupported(format);
	if (decode) {
		from = gfx::FMT_A8R8G8B8;
		format = TF_ARGB8888;
	}
	gfx::CTexture* texture = nullptr;
	// A new managed texture is filled before it replaces the current one, so a failed creation
	// leaves the old texture in place.
	if (!CBrell3DDirectX8::Check(d->CreateTexture(image.width, image.height, image.levels, 0, from, gfx::POOL_MANAGED, &texture)))
		return false;
	std::vector<unsigned char> pixels;
	for (uint32_t level = 0; level < image.levels && level < texture->GetLevelCount(); ++level) {
		gfx::SLockedRect locked = {};
		if (!CBrell3DDirectX8::Check(texture->LockRect(level, locked, nullptr, gfx::LOCK_DISCARD)))
			continue;
		// Level sizes halve with a floor of 1: width 256 at level 3 is 32, and width 1 at level 2
		// stays 1.
		const uint32_t w = std::max(1u, image.width >> level), h = std::max(1u, image.height >> level);
		const unsigned char* data = image.levelData[level];
		if (decode) {
			pixels.resize(size_t{w} * h * 4);
			gfx::DecodeDxt(image.format, w, h, data, pixels.data(), w * 4);
			data = pixels.data();
		}
		const uint32_t rowBytes = gfx::RowPitch(from, w);
		// Compressed data is copied in rows of 4-pixel blocks, so a height of 10 gives 3 rows.
		const uint32_t rows = gfx::IsCompressed(from) ? (h + 3) / 4 : h;
		for (uint32_t row = 0; row < rows; ++row)
			memcpy(static_cast<unsigned char*>(locked.bits) + static_cast<size_t>(row) * locked.pitch,
			       data + static_cast<size_t>(row) * rowBytes, rowBytes);
		CBrell3DDirectX8::Check(texture->UnlockRect(level));
	}
	// The description now follows the image: managed pool, no usage flags, the new level count and
	// alpha bits. A texture whose constructor failed to create registers here.
	if (m_pTexture)
		m_pTexture->Release();
	m_pTexture = texture;
	m_Desc.format = format;
	m_Desc.pool = TP_MANAGED;
	m_Desc.width = image.width;
	m_Desc.height = image.height;
	m_Desc.levels = texture->GetLevelCount();
	m_Desc.usage = 0;
	m_uAlphaBits = FormatRecord(format).alphaBits;
	m_iCoarsest = static_cast<int>(m_Desc.levels) - 1;
	if (!m_bRegistered) {
		m_pDevice->AddResource(this);
		m_bRegistered = true;
	}
	if (MipMapLOD() > 0)
		SetLOD(MipMapLOD());
	return true;
}

void CBrellTexture::ForgetLevel(CBrellSurface* surface)
{
	// Only the first matching entry is removed.
	for (int32_t i = 0; i < m_Levels.GetSize(); ++i)
		if (*m_Levels.ElementAt(i) == surface) {
			m_Levels.RemoveAt(i);
			return;
		}
}

int CBrellTexture::SetLOD(int level)
{
	// The result is -1 when the change is refused: the level is beyond m_iCoarsest or negative,
	// there is no texture, the LOD is already that level, the pool is not managed, the usage is
	// dynamic or render target, or the level is not below the level count. Otherwise the graphics
	// layer's result is returned.
	if (level > m_iCoarsest || !m_pTexture || static_cast<int>(m_pTexture->GetLOD()) == level ||
	    m_Desc.pool != TP_MANAGED || (m_Desc.usage & (RU_DYNAMIC | RU_RENDERTARGET)) || level < 0)
		return -1;
	if (static_cast<int>(m_pTexture->GetLevelCount()) <= level)
		return -1;
	return static_cast<int>(m_pTexture->SetLOD(static_cast<uint32_t>(level)));
}

int CBrellTexture::SetMaxLOD(int level)
{
	// The level is clamped to 0..count - 1, so 12 with 9 levels becomes 8. The current LOD is
	// lowered only when it lies past the new limit, and the clamped value is returned.
	const int count = m_pTexture ? static_cast<int>(m_pTexture->GetLevelCount()) : static_cast<int>(m_Desc.levels);
	if (level >= count)
		level = count - 1;
	if (level < 0)
		level = 0;
	m_iCoarsest = level;
	if (m_pTexture && static_cast<int>(m_pTexture->GetLOD()) > level)
		SetLOD(level);
	return level;
}

void CBrellTexture::GenerateMipSubLevels()
{
	if (m_pTexture)
		CBrell3DDirectX8::Check(m_pTexture->FilterFromTopLevel());
}

// --- Cube textures ---

CBrellCubeTexture::CBrellCubeTexture(CBrell3DDirectX8* device, const SCubeTextureDesc& desc) : m_pDevice(device), m_Desc(desc)
{
	// The cube texture registers with the device only when creation succeeds.
	if (Create())
		m_pDevice->AddResource(this);
}

CBrellCubeTexture::~CBrellCubeTexture()
{
	m_pDevice->RemoveResource(this);
	if (m_pTexture)
		m_pTexture->Release();
}

bool CBrellCubeTexture::Create()
{
	const uint32_t result = m_pDevice->Gfx()->CreateCubeTexture(m_Desc.edge, m_Desc.levels, ToGfxUsage(m_Desc.usage),
	                                                            ToGfxFormat(m_Desc.format),
	                                                            static_cast<gfx::EPool>(ToGfxPool(m_Desc.pool)), &m_pTexture);
	if (gfx::Failed(result)) {
		CBrell3DDirectX8::Check(result);
		m_pTexture = nullptr;
		return false;
	}
	return true;
}

void CBrellCubeTexture::OnDeviceLost()
{
	if (m_bLost)
		return;
	m_bLost = true;
	// Only default-pool cube textures are released on loss.
	if (m_Desc.pool == TP_DEFAULT && m_pTexture) {
		m_pTexture->Release();
		m_pTexture = nullptr;
	}
}

void CBrellCubeTexture::OnDeviceReset()
{
	if (!m_bLost)
		return;
	m_bLost = false;
	if (m_Desc.pool == TP_DEFAULT && !Create())
		base::BrellAssert(1, "CBrellCubeTexture::OnDeviceReset() cant recreate texture!");
}

IBrellSurface* CBrellCubeTexture::GetCubeMapSurface(int face, int level)
{
	if (m_bLost || !m_pTexture)
		return nullptr;
	// Faces run from 0 to 5; any other face or a negative level asserts and returns null.
	if (face < 0 || face > 5 || level < 0) {
		base::BrellAssert(1, "Error, SurfaceLevel == %d", level);
		return nullptr;
	}
	gfx::CSurface* surface = nullptr;
	if (!CBrell3DDirectX8::Check(m_pTexture->GetCubeMapSurface(static_cast<uint32_t>(face), static_cast<uint32_t>(level), &surface)))
		return nullptr;
	// The wrapper has no owner and is not registered, so device loss and reset do not touch it.
	return new CBrellSurface(m_pDevice, surface, CBrellSurface::WRAPPER);
}

// --- Vertex buffers ---

CBrellVertexBuffer::CBrellVertexBuffer(CBrell3DDirectX8* device, const SVertexBufferDesc& desc)
    : TBrellBuffer(device, desc.pool), m_Desc(desc)
{
	Register();
}

bool CBrellVertexBuffer::Create()
{
	m_Layout.Clear();
	m_uFvf = 0;
	// With a format and a vertex count, the layout and FVF come from the format, and size is
	// stride × count; for example, stride 32 and 100 vertices give 3200. Otherwise the raw byte
	// size serves as both stride and size, with no FVF.
	if (m_Desc.format && m_Desc.vertexCount) {
		ComputeVertexLayout(m_Desc.format, m_Layout, m_uFvf);
		m_uStride = gfx::FvfVertexSize(m_uFvf);
		m_uSize = m_uStride * m_Desc.vertexCount;
	} else {
		m_uSize = m_uStride = m_Desc.byteSize;
	}
	gfx::CDevice* d = m_pDevice->Gfx();
	auto log = [&](const char* when, int available) {
		logging.Log(base::LOG_TEXTUREMEMORY, "%d %s: Available TextureMemory: %d Pool:%d Usage:%d Vertices: %d Size:%d",
		            static_cast<int>(g_VertexBuffersMade), when, available, static_cast<int>(m_Desc.pool),
		            static_cast<int>(m_Desc.usage), static_cast<int>(m_Desc.vertexCount), static_cast<int>(m_uSize));
	};
	const int available = static_cast<int>(d->GetAvailableTextureMem());
	log("before Discard Bytes CreateVertexBuffer", available);
	log("before CreateVertexBuffer", available);
	const auto pool = static_cast<gfx::EPool>(ToGfxPool(m_Desc.pool));
	uint32_t result = d->CreateVertexBuffer(m_uSize, ToGfxUsage(m_Desc.usage), m_uFvf, pool, &m_pBuffer);
	// Only a default-pool buffer retries, after the device discards as many bytes as the buffer
	// needs.
	if (gfx::Failed(result) && m_Desc.pool == TP_DEFAULT) {
		CBrell3DDirectX8::Check(d->ResourceManagerDiscardBytes(m_uSize));
		result = d->CreateVertexBuffer(m_uSize, ToGfxUsage(m_Desc.usage), m_uFvf, pool, &m_pBuffer);
	}
	if (!CBrell3DDirectX8::Check(result)) {
		m_pBuffer = nullptr;
		return false;
	}
	log("after CreateVertexBuffer", static_cast<int>(d->GetAvailableTextureMem()));
	++g_VertexBuffersMade;
	// The change flag forces the next SetStreamSource to bind this buffer even if it is current.
	m_bChanged = true;
	return true;
}

void CBrellVertexBuffer::GetLayout(SVertexLayout* out)
{
	if (out)
		*out = m_Layout;
}

uint32_t CBrellVertexBuffer::SetStreamSource(uint32_t stream, uint32_t stride)
{
	// A lost buffer, or one without a graphics buffer, returns kResultDeviceLost.
	if (m_bLost || !m_pBuffer)
		return kResultDeviceLost;
	// The stride is not part of this check, so a current, unchanged buffer is not bound again for
	// a different stride.
	if (m_pDevice->GetCurrentVertexBuffer() == this && !m_bChanged)
		return 1;
	m_pDevice->MakeCurrentVertexBuffer(this);
	gfx::CDevice* d = m_pDevice->Gfx();
	// A buffer with an FVF sets it as the vertex shader, and a stride of 0 falls back to the FVF's
	// stride; a raw buffer uses the stride given.
	if (m_uFvf) {
		CBrell3DDirectX8::Check(d->SetVertexShader(m_uFvf));
		if (stride == 0)
			stride = m_uStride;
	}
	CBrell3DDirectX8::Check(d->SetStreamSource(stream, m_pBuffer, stride));
	m_bChanged = false;
	m_pDevice->CountStreamSwitch();
	return 1;
}

// --- Index buffers ---

CBrellIndexBuffer::CBrellIndexBuffer(CBrell3DDirectX8* device, const SIndexBufferDesc& desc)
    : TBrellBuffer(device, desc.pool), m_Desc(desc)
{
	Register();
}

bool CBrellIndexBuffer::Create()
{
	gfx::CDevice* d = m_pDevice->Gfx();
	auto log = [&](const char* when) {
		logging.Log(base::LOG_TEXTUREMEMORY, "%d %s: Available TextureMemory: %d Pool:%d Usage:%d Size:%d",
		            static_cast<int>(g_IndexBuffersMade), when, static_cast<int>(d->GetAvailableTextureMem()),
		            static_cast<int>(m_Desc.pool), static_cast<int>(m_Desc.usage), static_cast<int>(m_Desc.byteSize));
	};
	log("before CreateIndex");
	const uint32_t result = d->CreateIndexBuffer(m_Desc.byteSize, ToGfxUsage(m_Desc.usage),
	                                             static_cast<gfx::EPool>(ToGfxPool(m_Desc.pool)), &m_pBuffer);
	if (!CBrell3DDirectX8::Check(result)) {
		m_pBuffer = nullptr;
		return false;
	}
	log("after CreateIndex");
	++g_IndexBuffersMade;
	m_bChanged = true;
	// A base of -1 matches no base vertex index, so the next SetIndices binds this buffer.
	m_iBase = -1;
	return true;
}

uint32_t CBrellIndexBuffer::SetIndices(uint32_t baseVertexIndex)
{
	if (m_bLost || !m_pBuffer)
		return kResultDeviceLost;
	// A cache hit also needs the same base vertex index; any other base binds the buffer again.
	if (m_pDevice->GetCurrentIndexBuffer() == this && !m_bChanged && m_iBase == static_cast<int64_t>(baseVertexIndex))
		return 1;
	m_pDevice->MakeCurrentIndexBuffer(this);
	CBrell3DDirectX8::Check(m_pDevice->Gfx()->SetIndices(m_pBuffer, baseVertexIndex));
	m_bChanged = false;
	m_iBase = baseVertexIndex;
	m_pDevice->CountIndexSwitch();
	return 1;
}
