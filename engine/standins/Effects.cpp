#include "engine/standins/Effects.h"

#include "base/File.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/standins/Journal.h"
#include "render/device/Brell3DHal.h"

#include <cstring>
#include <new>

using engine::standins::Note;

namespace {

constexpr uint32_t kTgaHeaderBytes = 18;
constexpr uint8_t kTgaTrueColour = 2;
constexpr uint8_t kTgaTopLeft = 0x20;
constexpr uint32_t kTgaMaxEdge = 0xFFFF;

ImageHelper* s_pRegisteredHelper = nullptr;

}  // namespace

ImageHelper::ImageHelper()
{
	Note("ImageHelper::ImageHelper");
	base::InstanceMill.RegisterObject(base::IID_IMAGEHELPER, this);
	s_pRegisteredHelper = this;
}

ImageHelper::~ImageHelper()
{
	Note("ImageHelper::~ImageHelper");
	if (s_pRegisteredHelper == this) {
		base::InstanceMill.RegisterObject(base::IID_IMAGEHELPER, nullptr);
		s_pRegisteredHelper = nullptr;
	}
}

namespace {

// A pixel of a 16- or 32-bit format as its 8-bit red, green and blue.
void PixelRgb(uint32_t pixel, const SFormatInfo& f, uint8_t rgb[3])
{
	auto channel = [pixel](uint32_t mask, uint8_t shift, uint8_t loss) -> uint8_t {
		if (mask == 0 || loss >= 8)
			return 0;
		const uint32_t bits = 8u - loss;
		const uint32_t v = (pixel & mask) >> shift & ((1u << bits) - 1);
		return static_cast<uint8_t>(v * 255u / ((1u << bits) - 1));
	};
	rgb[0] = channel(f.redMask, f.redShift, f.redLoss);
	rgb[1] = channel(f.greenMask, f.greenShift, f.greenLoss);
	rgb[2] = channel(f.blueMask, f.blueShift, f.blueLoss);
}

}  // namespace

bool ImageHelper::EncodeTGA(IBrellSurface* surface, std::vector<uint8_t>& out)
{
	out.clear();
	if (!surface)
		return false;
	SSurfaceInfo info = {};
	surface->GetDesc(&info);
	const uint32_t width = info.width;
	const uint32_t height = info.height;
	if (width > kTgaMaxEdge || height > kTgaMaxEdge)
		return false;
	SGfxRect locked = {};
	const bool empty = width == 0 || height == 0;
	if (!empty) {
		const uint32_t bytes = info.info ? info.info->bitsPerPixel / 8u : 0u;
		if (bytes != 2 && bytes != 4)
			return false;
		surface->LockRect(&locked, nullptr, LF_READONLY);
		if (!locked.bits)
			return false;
	}
	out.reserve(kTgaHeaderBytes + static_cast<size_t>(width) * height * 3);
	const uint8_t header[kTgaHeaderBytes] = {
	    0, 0, kTgaTrueColour, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	    static_cast<uint8_t>(width & 0xFF), static_cast<uint8_t>(width >> 8),
	    static_cast<uint8_t>(height & 0xFF), static_cast<uint8_t>(height >> 8),
	    24, kTgaTopLeft,
	};
	out.insert(out.end(), header, header + kTgaHeaderBytes);
	if (empty)
		return true;
	const uint32_t bytes = info.info->bitsPerPixel / 8u;
	for (uint32_t y = 0; y < height; ++y) {
		const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch;
		for (uint32_t x = 0; x < width; ++x) {
			uint32_t pixel = 0;
			memcpy(&pixel, row + x * bytes, bytes);
			uint8_t rgb[3];
			PixelRgb(pixel, *info.info, rgb);
			out.push_back(rgb[2]);
			out.push_back(rgb[1]);
			out.push_back(rgb[0]);
		}
	}
	surface->UnlockRect();
	return true;
}

int ImageHelper::SaveTexture(base::IFile* file, IBrellSurface* surface)
{
	Note("ImageHelper::SaveTexture");
	std::vector<uint8_t> image;
	if (!file || !EncodeTGA(surface, image)) {
		logging.Log(base::LOG_WARN, "stand-in: ImageHelper::SaveTexture: no file or no surface to write");
		return 0;
	}
	base::IFileAccessor* accessor = file->GetFileAccessor();
	if (!accessor)
		return 0;
	int written = 0;
	if (accessor->Open(base::FILEMODE_WRITE | base::FILEMODE_BINARY)) {
		written = accessor->Write(image.data(), static_cast<int>(image.size()));
		accessor->Close();
	}
	accessor->Release();
	if (written != static_cast<int>(image.size())) {
		logging.Log(base::LOG_WARN, "stand-in: ImageHelper::SaveTexture: \"%s\" could not be written",
		            file->GetFileName());
		return 0;
	}
	return 1;
}

C2DVectorSystem::C2DVectorSystem() { Note("C2DVectorSystem::C2DVectorSystem"); }
C2DVectorSystem::~C2DVectorSystem() { Note("C2DVectorSystem::~C2DVectorSystem"); }

void C2DVectorSystem::MarkPoint(const base::SVector3D&, float, const base::_SMatrix*, uint32_t, int)
{
	static bool s_bLogged = false;
	engine::standins::NoteRepeated("C2DVectorSystem::MarkPoint", s_bLogged);
}

void C2DVectorSystem::RenderSphere(const Mgc::Sphere&, int, uint32_t, int)
{
	static bool s_bLogged = false;
	engine::standins::NoteRepeated("C2DVectorSystem::RenderSphere", s_bLogged);
}

CPostFX::CPostFX() { Note("CPostFX::CPostFX"); }
CPostFX::~CPostFX() { Note("CPostFX::~CPostFX"); }

CDecalMgr* CDecalMgr::m_pSingleton = nullptr;
int CDecalMgr::m_iCreateCount = 0;

CDecalMgr::CDecalMgr() = default;
CDecalMgr::~CDecalMgr() = default;

void CDecalMgr::createSingleton()
{
	Note("CDecalMgr::createSingleton");
	if (!m_pSingleton) {
		m_pSingleton = new (std::nothrow) CDecalMgr();
		if (!m_pSingleton)
			return;
	}
	++m_iCreateCount;
}

void CDecalMgr::deleteSingleton()
{
	Note("CDecalMgr::deleteSingleton");
	if (m_iCreateCount == 0)
		return;
	if (--m_iCreateCount == 0) {
		delete m_pSingleton;
		m_pSingleton = nullptr;
	}
}

IIndicatorRenderer::~IIndicatorRenderer() = default;

HealthBarMgr* HealthBarMgr::m_pSingleton = nullptr;

HealthBarMgr::HealthBarMgr() = default;
HealthBarMgr::~HealthBarMgr() = default;

void HealthBarMgr::CreateSingleton()
{
	Note("HealthBarMgr::CreateSingleton");
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) HealthBarMgr();
}

void HealthBarMgr::DeleteSingleton()
{
	Note("HealthBarMgr::DeleteSingleton");
	delete m_pSingleton;
	m_pSingleton = nullptr;
}
