// The DDS loader, files in memory and the one report of a rejected image.
#include "render/device/ImageLoaders.h"

#include "base/Assert.h"
#include "base/File.h"
#include "base/Logging.h"
#include "platform/gfx/Gfx.h"
#include "render/device/dx8/Brell3DDirectX8.h"

#include <cstdlib>
#include <set>
#include <string>
#include <strings.h>

namespace {

// Names compared as the engine compares paths: without regard to case.
struct SCaseless
{
	bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

// Past this many names every rejection is reported again, so that the set
// stays bounded.
constexpr size_t kMaxRememberedRejections = 4096;

// A function-local static, built on first use, so that no order of global initialisation matters.
std::set<std::string, SCaseless>& Rejected()
{
	static std::set<std::string, SCaseless> names;
	return names;
}

}  // namespace

// Each name is logged once: a remembered name stays silent. Once the set is full, new names are
// logged every time but not remembered. A null name counts as the empty name.
void ReportRejectedImage(const char* fileName, const char* why)
{
	const std::string name = fileName ? fileName : "";
	auto& names = Rejected();
	if (names.count(name))
		return;
	if (names.size() < kMaxRememberedRejections)
		names.insert(name);
	logging.Log(base::LOG_WARN, "Image file '%s' rejected: %s", name.c_str(), why ? why : "");
}

void ForgetRejectedImages() { Rejected().clear(); }

// The whole file in one malloc block, which the caller frees with FreeFileMemory. The data is null
// and the size 0 when there is no file or accessor, when the open or the read fails, or when the
// size is refused.
SFileMemory LoadFileToMemory(base::IFile* file)
{
	SFileMemory memory = {nullptr, 0};
	if (!file)
		return memory;
	base::IFileAccessor* accessor = file->GetFileAccessor();
	if (!accessor)
		return memory;
	if (accessor->Open(base::FILEMODE_READ | base::FILEMODE_BINARY)) {
		const int size = accessor->GetSize();
		if (size < 0 || static_cast<uint32_t>(size) > kMaxImageFileBytes) {
			ReportRejectedImage(file->GetFileName(), "the file is larger than any image");
		} else if (auto* data = static_cast<unsigned char*>(malloc(size > 0 ? static_cast<size_t>(size) : 1))) {
			if (accessor->Read(data, size) == size) {
				memory.data = data;
				memory.size = static_cast<uint32_t>(size);
			} else {
				free(data);
				ReportRejectedImage(file->GetFileName(), "the file cannot be read");
			}
		}
		accessor->Close();
	}
	// The accessor is released whether or not it opened.
	accessor->Release();
	return memory;
}

void FreeFileMemory(SFileMemory& memory)
{
	free(memory.data);
	memory = {nullptr, 0};
}

// --- DDS ---

uint32_t CDDSLoader::GetImageInfo(const SFileMemory& memory, SImageInfo* info)
{
	gfx::SDdsImage image = {};
	const gfx::EDdsResult result = gfx::ReadDds(memory.data, memory.size, image);
	// With a null info the image is only checked; the result is gfx's code, DDS_OK on success.
	if (result != gfx::DDS_OK || !info)
		return result;
	info->width = image.width;
	info->height = image.height;
	info->levels = image.levels;
	info->alphaBits = 0;
	// Only compressed formats set info->format; for any other format it keeps what the caller put
	// there.
	if (gfx::IsCompressed(image.format))
		info->format = FromGfxFormat(image.format);
	if (image.format == gfx::FMT_DXT3)
		info->alphaBits = 4;
	else if (image.format == gfx::FMT_DXT5)
		info->alphaBits = 8;
	return result;
}

uint32_t CDDSLoader::LoadGfx(const SFileMemory& memory, IBrellTexture* texture)
{
	gfx::SDdsImage image = {};
	const gfx::EDdsResult result = gfx::ReadDds(memory.data, memory.size, image);
	// A volume texture is asserted on and its result returned, with nothing loaded.
	if (result == gfx::DDS_VOLUME)
		base::BrellAssert(1, "CDDSLoader::LoadGfx() Can't load volume textures!");
	if (result != gfx::DDS_OK)
		return result;
	// Only the OpenGL texture class takes the pixels; any other texture is left as it is, and
	// DDS_OK is still returned.
	if (auto* gl = dynamic_cast<CBrellTexture*>(texture))
		gl->TakeImage(image, FromGfxFormat(image.format));
	return result;
}
