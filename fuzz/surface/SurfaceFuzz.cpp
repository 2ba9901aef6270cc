// Bytes 0..1 and 2..3: the lengths of a surface description and of its tile
// definitions (little-endian), then the two, then a TGA picture. Whatever
// names the description gives, the definitions and the picture are found.
// The surface is loaded into the font texture of a memory device; every
// tile must lie inside the texture, and the texture's memory is checked by
// the sanitizers.
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "platform/font/FontFake.h"
#include "platform/heapwarden/Heapwarden.h"
#include "platform/window/Window.h"
#include "render/device/ImageHelper.h"
#include "ui/UserInterface.h"
#include "ui/tests/MemoryDevice.h"
#include "ui/tests/UiTestFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kInputsPerTexture = 200;

// Every name of a group finds the one file of that group.
class CAnyName final : public ISurfaceFiles
{
public:
	base::IFile* Open(const char* group, const char* name) override
	{
		const std::string g(group);
		if (g == kFontsGroup)
			return name == code ? description.get() : nullptr;
		if (g == kFontDefsGroup)
			return definitions.get();
		if (g == kTexturesGroup)
			return picture.get();
		return nullptr;
	}
	struct SRelease
	{
		void operator()(base::IFile* f) const
		{
			if (f)
				f->Release();
		}
	};
	std::unique_ptr<base::IFile, SRelease> description, definitions, picture;
	std::string code;  // the description's name
};

struct SWorld
{
	SWorld()
	{
		device = uitest::StartMemoryDevice(config, 640, 480, "surface fuzz");
		if (!device)
			abort();
		pictures = new uitest::CDecodingImages();  // registers itself as object 4
	}
	base::CFrameworkConfig config;
	uitest::CMemoryDevice* device = nullptr;
	ImageHelper* pictures = nullptr;
	CAnyName files;
	int inputs = 0;
};

void Require(bool condition)
{
	if (!condition)
		abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld world;
	if (size < 4)
		return 0;
	const size_t descriptionBytes = data[0] | static_cast<size_t>(data[1]) << 8;
	const size_t definitionBytes = data[2] | static_cast<size_t>(data[3]) << 8;
	if (4 + descriptionBytes + definitionBytes > size)
		return 0;
	const char* p = reinterpret_cast<const char*>(data) + 4;
	world.files.description.reset(new uitest::CBytesFile("fuzz:fnt", std::string(p, descriptionBytes)));
	world.files.definitions.reset(new uitest::CBytesFile("fuzz.def", std::string(p + descriptionBytes, definitionBytes)));
	const size_t rest = size - 4 - descriptionBytes - definitionBytes;
	world.files.picture.reset(new uitest::CBytesFile("fuzz.tga", std::string(p + descriptionBytes + definitionBytes, rest)));

	// A new surface code for every input; the font texture is made again
	// after kInputsPerTexture of them.
	CSurfaceManager& manager = *CSurfaceManager::GetSurfaceManager();
	if (world.inputs++ % kInputsPerTexture == 0) {
		manager.ShutDown();
		manager.GetFontRenderer().Renderer().SetRasteriser(std::make_unique<font::CFakeRasteriser>());
		manager.SetFileSource(&world.files);
	}
	char code[5];
	snprintf(code, sizeof code, "f%03d", world.inputs % kInputsPerTexture);
	world.files.code = std::string(code) + ":fnt";
	CTileMap* surface = manager.LoadSurface(code);
	Require(surface != nullptr);
	for (uint32_t i = 0; i < surface->GetTileCount(); ++i) {
		const STileDefinition* tile = surface->GetTileDefinition(static_cast<int>(i));
		Require(tile && tile->left >= 0 && tile->top >= 0 && tile->right <= kFontTextureWidth &&
		        tile->bottom <= kFontTextureHeight && tile->width >= 0 && tile->height >= 0);
	}
	for (int code = 0; code < 300; code += 7)
		surface->GetTileDefinition(code);
	surface->GetMaxTileHeight();
	manager.UpdateFontTexture();
	return 0;
}
