#include "engine/standins/Effects.h"

#include "base/File.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/standins/Device.h"
#include "engine/standins/Journal.h"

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

bool ImageHelper::EncodeTGA(const IBrellSurface* surface, std::vector<uint8_t>& out)
{
	out.clear();
	if (!surface)
		return false;
	const uint32_t width = surface->GetWidth();
	const uint32_t height = surface->GetHeight();
	const uint32_t* pixels = surface->GetPixels();
	if (width > kTgaMaxEdge || height > kTgaMaxEdge || (width * height != 0 && !pixels))
		return false;
	out.reserve(kTgaHeaderBytes + static_cast<size_t>(width) * height * 3);
	const uint8_t header[kTgaHeaderBytes] = {
	    0, 0, kTgaTrueColour, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	    static_cast<uint8_t>(width & 0xFF), static_cast<uint8_t>(width >> 8),
	    static_cast<uint8_t>(height & 0xFF), static_cast<uint8_t>(height >> 8),
	    24, kTgaTopLeft,
	};
	out.insert(out.end(), header, header + kTgaHeaderBytes);
	for (size_t i = 0, count = static_cast<size_t>(width) * height; i < count; ++i) {
		const uint32_t argb = pixels[i];
		out.push_back(static_cast<uint8_t>(argb & 0xFF));
		out.push_back(static_cast<uint8_t>(argb >> 8 & 0xFF));
		out.push_back(static_cast<uint8_t>(argb >> 16 & 0xFF));
	}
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
