#include "render/device/ImageHelper.h"

#include "base/Assert.h"
#include "base/File.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "platform/gfx/Gfx.h"
#include "render/device/NullDevice.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kTGAInfoFormat = 103;  // the preference id a TGA file reports

ImageHelper* s_pRegistered = nullptr;

// The graphics format of a DXT engine format, FMT_UNKNOWN for the others.
gfx::EFormat DxtFormat(uint32_t format)
{
	switch (format) {
	case TF_DXT1:
	case TF_DXT1A:
		return gfx::FMT_DXT1;
	case TF_DXT2:
		return gfx::FMT_DXT2;
	case TF_DXT3:
		return gfx::FMT_DXT3;
	case TF_DXT4:
		return gfx::FMT_DXT4;
	case TF_DXT5:
		return gfx::FMT_DXT5;
	default:
		return gfx::FMT_UNKNOWN;
	}
}

// A pixel of a 16- or 32-bit row.
uint32_t ReadPixel(const unsigned char* row, uint32_t x, uint32_t bytes)
{
	uint32_t p = 0;
	memcpy(&p, row + x * bytes, bytes);
	return p;
}

uint32_t Channel(uint32_t pixel, uint32_t mask, uint8_t shift, uint8_t loss)
{
	if (mask == 0 || shift >= 32 || loss >= 8)
		return 0;
	return (((pixel & mask) >> shift) << loss) & 0xFF;
}

uint32_t Pack(uint32_t value, uint8_t loss, uint8_t shift)
{
	if (loss >= 8 || shift >= 32)
		return 0;
	return (value >> loss) << shift;
}

// The DDS file in memory handed to read; a result other than DDS_OK and
// quiet (reported by read itself) reports the file by name.
template <class TRead>
void ReadDdsFile(base::IFile* file, gfx::EDdsResult quiet, TRead read)
{
	SFileMemory memory = LoadFileToMemory(file);
	if (!memory.data)
		return;
	const uint32_t result = read(memory);
	FreeFileMemory(memory);
	if (result != gfx::DDS_OK && result != quiet)
		ReportRejectedImage(file->GetFileName(), gfx::DdsResultText(static_cast<gfx::EDdsResult>(result)));
}

}  // namespace

ImageHelper::ImageHelper()
{
	base::InstanceMill.RegisterObject(base::IID_IMAGEHELPER, this);
	s_pRegistered = this;
}

ImageHelper::~ImageHelper()
{
	logging.Log(base::LOG_INFO, "brellgfx destructor");
	if (s_pRegistered == this) {
		base::InstanceMill.RegisterObject(base::IID_IMAGEHELPER, nullptr);
		s_pRegistered = nullptr;
	}
}

base::IBComInterface* CreateImageHelper() { return new (std::nothrow) ImageHelper(); }

bool ImageHelper::OnNullDevice() { return dynamic_cast<CNulls3DDirectX8*>(IBrell3DHal::m_pSingleton) != nullptr; }

int ImageHelper::GetImageInfo(base::IFile* file, SImageInfo* info)
{
	if (!file || !info)
		return 1;
	switch (file->GetDataFormat()) {
	case base::FILEFORMAT_TGA: {
		const ETGAResult result = m_TGA.GetImageInfo(file, info);
		if (result != TGA_OK) {
			ReportRejectedImage(file->GetFileName(), CTGACodec::ResultText(result));
			break;
		}
		info->format = kTGAInfoFormat;
		info->levels = 0;
		break;
	}
	case base::FILEFORMAT_DDS:
		ReadDdsFile(file, gfx::DDS_OK, [&](const SFileMemory& memory) { return m_DDS.GetImageInfo(memory, info); });
		break;
	default:
		base::BrellAssert(1, "Unknown DataFormat");
		break;
	}
	return 1;
}

int ImageHelper::LoadTexture(base::IFile* file, IBrellTexture* texture)
{
	if (OnNullDevice() || !file || !texture)
		return 1;
	switch (file->GetDataFormat()) {
	case base::FILEFORMAT_TGA: {
		IBrellSurface* surface = texture->GetSurfaceLevel(0);
		if (!surface)
			break;
		SSurfaceInfo desc = {};
		surface->GetDesc(&desc);
		SGfxRect rect = {};
		surface->LockRect(&rect, nullptr, 0);
		if (rect.bits) {
			rect.width = desc.width;
			rect.height = desc.height;
			rect.format = desc.info;
			m_TGA.Load(&rect, file);
			surface->UnlockRect();
		}
		surface->Release();
		break;
	}
	case base::FILEFORMAT_DDS:
		ReadDdsFile(file, gfx::DDS_VOLUME, [&](const SFileMemory& memory) { return m_DDS.LoadGfx(memory, texture); });
		break;
	default:
		base::BrellAssert(1, "Unknown DataFormat");
		break;
	}
	return 1;
}

int ImageHelper::BuildMipLevel(IBrellSurface* larger, IBrellSurface* smaller)
{
	if (OnNullDevice() || !larger || !smaller)
		return 1;
	SSurfaceInfo from = {}, to = {};
	larger->GetDesc(&from);
	smaller->GetDesc(&to);
	if (!from.info || !to.info || to.width == 0 || to.height == 0 || from.width < to.width || from.height < to.height)
		return 1;
	const uint32_t bytes = from.info->bitsPerPixel / 8;
	if ((bytes != 2 && bytes != 4) || to.info->bitsPerPixel != from.info->bitsPerPixel || DxtFormat(from.format))
		return 1;
	// Each axis has its own block side, so that a level one row high (or one
	// column wide) reads only rows (or columns) it has.
	const uint32_t fx = from.width / to.width, fy = from.height / to.height;
	SGfxRect src = {}, dst = {};
	larger->LockRect(&src, nullptr, LF_READONLY);
	smaller->LockRect(&dst, nullptr, 0);
	if (src.bits && dst.bits) {
		const SFormatInfo& s = *from.info;
		const SFormatInfo& d = *to.info;
		const uint32_t count = fx * fy;
		for (uint32_t y = 0; y < to.height; ++y) {
			unsigned char* out = static_cast<unsigned char*>(dst.bits) + static_cast<int64_t>(y) * dst.pitch;
			for (uint32_t x = 0; x < to.width; ++x) {
				uint32_t r = 0, g = 0, b = 0, a = 0;
				for (uint32_t by = 0; by < fy; ++by) {
					const unsigned char* row =
					    static_cast<const unsigned char*>(src.bits) + static_cast<int64_t>(y * fy + by) * src.pitch;
					for (uint32_t bx = 0; bx < fx; ++bx) {
						const uint32_t p = ReadPixel(row, x * fx + bx, bytes);
						r += Channel(p, s.redMask, s.redShift, s.redLoss);
						g += Channel(p, s.greenMask, s.greenShift, s.greenLoss);
						b += Channel(p, s.blueMask, s.blueShift, s.blueLoss);
						a += Channel(p, s.alphaMask, s.alphaShift, s.alphaLoss);
					}
				}
				const uint32_t pixel = Pack(r / count, d.redLoss, d.redShift) | Pack(g / count, d.greenLoss, d.greenShift) |
				                       Pack(b / count, d.blueLoss, d.blueShift) | Pack(a / count, d.alphaLoss, d.alphaShift);
				memcpy(out + x * bytes, &pixel, bytes);
			}
		}
	}
	if (dst.bits)
		smaller->UnlockRect();
	if (src.bits)
		larger->UnlockRect();
	return 1;
}

int ImageHelper::SaveTexture(base::IFile* file, IBrellSurface* surface)
{
	if (OnNullDevice())
		return 1;
	if (!file || !surface)
		return 0;
	SSurfaceInfo desc = {};
	surface->GetDesc(&desc);
	SGfxRect rect = {};
	surface->LockRect(&rect, nullptr, LF_READONLY);
	if (!rect.bits)
		return 0;
	rect.width = desc.width;
	rect.height = desc.height;
	rect.format = desc.info;
	// DXT levels are written from a decoded copy.
	std::vector<unsigned char> decoded;
	if (const gfx::EFormat dxt = DxtFormat(desc.format)) {
		decoded.resize(size_t{desc.width} * desc.height * 4);
		if (gfx::DecodeDxt(dxt, desc.width, desc.height, rect.bits, decoded.data(), desc.width * 4))
			rect = {decoded.data(), static_cast<int32_t>(desc.width * 4), desc.width, desc.height, &FormatRecord(TF_ARGB8888)};
		else
			rect.bits = nullptr;  // the header alone
	}
	const int written = m_TGA.Save(&rect, file);
	surface->UnlockRect();
	return written;
}
