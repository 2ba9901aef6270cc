// The input is a font file. Its first face is opened at three sizes, plain,
// bold and italic and outlined, and the printable ASCII characters and a few
// others are rendered into a glyph cache: every glyph must lie inside the
// cache, and its memory is checked by the sanitizers.
#include "base/FrameworkConfig.h"
#include "platform/font/Font.h"
#include "ui/FontRenderer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr int kCache = 256;

struct SWorld
{
	SWorld()
	{
		config.lognoconsole = 1;
		config.lognofile = 1;
		base::pFrameworkConfig = &config;
		char shm[] = "/dev/shm/fontface_fuzz_XXXXXX";
		char tmp[] = "/tmp/fontface_fuzz_XXXXXX";
		int fd = mkstemp(shm);
		path = shm;
		if (fd < 0) {
			fd = mkstemp(tmp);
			path = tmp;
		}
		if (fd < 0)
			abort();
		close(fd);
	}
	~SWorld() { unlink(path.c_str()); }
	base::CFrameworkConfig config;
	std::string path;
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
	FILE* f = fopen(world.path.c_str(), "wb");
	if (!f)
		abort();
	fwrite(data, 1, size, f);
	fclose(f);
	CFontRendererGDI renderer;
	renderer.SetRasteriser(font::CreateFreeTypeFileRasteriser(world.path));
	renderer.InitCache(0, 0, kCache, kCache);
	const char* const descriptors[] = {"Fuzz:9", "Fuzz:40:bold|italic:outline", "Fuzz:255"};
	uint32_t code = 0x7A7A7566;  // "fuzz"
	for (const char* descriptor : descriptors) {
		SFontDefinition definition;
		Require(definition.ParseFontDescriptor(descriptor));
		if (!renderer.AddFontDefinition(++code, definition))
			continue;
		renderer.GetFontHeight(code);
		for (uint32_t c = 32; c < 127; ++c) {
			if (const STileDefinition* glyph = renderer.GetGlyph(code, static_cast<uint16_t>(c)))
				Require(glyph->left >= 0 && glyph->top >= 0 && glyph->right <= kCache && glyph->bottom <= kCache &&
				        glyph->width >= 0 && glyph->height >= 0);
		}
		for (uint16_t c : {0xE9, 0x3B1, 0x4E2D, 0xFFFD, 0xFFFE})
			renderer.GetGlyph(code, c);
		renderer.UpdateTexture(nullptr);
	}
	return 0;
}
