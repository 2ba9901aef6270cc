// DrawText of kCharacters cached TrueType characters (one pass, drawn)
// against the same quads handed straight to the glyph batch; and some 470
// characters rendered into an empty glyph cache (measured, packed, blitted,
// made opaque) against FT_Load_Char rendering them monochrome on the same
// face. llvmpipe, EGL surfaceless; LP_NUM_THREADS is 1 unless set.
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/File.h"
#include "bench/BenchRatios.h"
#include "engine/Global.h"
#include "platform/font/Font.h"
#include "platform/window/Window.h"
#include "render/device/Brell3DHal.h"
#include "ui/UserInterface.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kCharacters = 2000;
constexpr int kColumns = 100;
constexpr uint32_t kSize = 1024;
constexpr char kFace[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class CFiles final : public ISurfaceFiles
{
public:
	base::IFile* Open(const char* group, const char* name) override
	{
		return std::string(group) == kFontsGroup && std::string(name) == "cons:fnt" ? m_pFile : nullptr;
	}
	base::IFile* m_pFile = nullptr;
};

struct SScene
{
	bool ready = false;
	CFiles files;
	base::CUniString text;
	std::vector<SVertex2D> quads;
};

// The text in one pass of the drawing context.
void DrawTextOnce(O2DS::I2DDC& dc, const base::CUniString& text)
{
	dc.BeginPass();
	dc.ResetState();
	O2DS::C2DRect rect = {0, 0, static_cast<int32_t>(kSize), static_cast<int32_t>(kSize)};
	O2DS::STextOutput out;
	out.pRect = &rect;
	out.fccFont = MakeFourCC("cons");
	out.dwColor = 0xFFFFFFFF;
	out.bDraw = 1;
	dc.DrawText(out, text, -1);
	dc.EndPass();
}

SScene& Scene()
{
	static SScene scene;
	if (scene.ready)
		return scene;
	setenv("LP_NUM_THREADS", "1", 0);
	static base::CFrameworkConfig config;
	config.lognoconsole = 1;
	config.lognofile = 1;
	base::pFrameworkConfig = &config;
	win::Startup(win::EBackEnd::Fake);
	S2DInit init = {kSize, kSize, 32, 1, 0, 0, "ui bench"};
	if (!IBrell3DHal::CreateSingleton(&init))
		abort();
	auto* effect = new base::CStdFile(KQ_SOURCE_DIR "/content/Effects/dspn.fx");
	IBrell3DHal::m_pSingleton->AddEffect(MakeFourCC("dspn"), -1, effect);
	effect->Release();
	base::osGlobal.ClientWidth = kSize;
	base::osGlobal.ClientHeight = kSize;

	// A description file of the surface "cons" in DejaVu Sans Mono.
	const std::string path = "/tmp/ui_bench_cons.fnt";
	FILE* f = fopen(path.c_str(), "wb");
	fputs("DejaVu Sans Mono:12\r\n", f);
	fclose(f);
	scene.files.m_pFile = new base::CStdFile(path.c_str());
	CSurfaceManager& manager = *CSurfaceManager::GetSurfaceManager();
	manager.GetFontRenderer().Renderer().SetRasteriser(font::CreateFreeTypeFileRasteriser(kFace));
	manager.SetFileSource(&scene.files);
	manager.LoadSurface("cons");

	// kCharacters printable characters in lines of kColumns.
	std::string text;
	for (int i = 0; i < kCharacters; ++i) {
		text += static_cast<char>('!' + i % 94);
		if (i % kColumns == kColumns - 1)
			text += '\n';
	}
	scene.text = base::CUniString(text.c_str());
	// Render them once and copy them in; the quads a DrawText makes.
	O2DS::I2DDC& dc = *manager.Get2DDC();
	for (int frame = 0; frame < 2; ++frame) {
		IBrell3DHal::m_pSingleton->BeginScene();
		manager.UpdateFontTexture();
		DrawTextOnce(dc, scene.text);
		IBrell3DHal::m_pSingleton->EndScene();
	}
	manager.SelectSurface("cons");
	for (int i = 0; i < kCharacters; ++i) {
		const STileDefinition* tile = manager.GetTileDefinition(static_cast<uint16_t>('!' + i % 94));
		const float x = static_cast<float>((i % kColumns) * 7), y = static_cast<float>((i / kColumns) * 15);
		const float w = static_cast<float>(tile->width), h = static_cast<float>(tile->height);
		const SVertex2D quad[4] = {{x, y, 0, 100, 0xFFFFFFFF, tile->u0, tile->v0},
		                           {x + w, y, 0, 100, 0xFFFFFFFF, tile->u1, tile->v0},
		                           {x + w, y + h, 0, 100, 0xFFFFFFFF, tile->u1, tile->v1},
		                           {x, y + h, 0, 100, 0xFFFFFFFF, tile->u0, tile->v1}};
		scene.quads.insert(scene.quads.end(), quad, quad + 4);
	}
	scene.ready = true;
	return scene;
}

void BM_DrawText(benchmark::State& state)
{
	SScene& scene = Scene();
	O2DS::I2DDC& dc = *CSurfaceManager::GetSurfaceManager()->Get2DDC();
	IBrell3DHal& d = *IBrell3DHal::m_pSingleton;
	for (auto _ : state) {
		d.BeginScene();
		DrawTextOnce(dc, scene.text);
		d.EndScene();
	}
	state.SetItemsProcessed(state.iterations() * kCharacters);
}

void BM_QuadsIntoTheBatch(benchmark::State& state)
{
	SScene& scene = Scene();
	auto& dc = *static_cast<O2DS::C2DDC*>(CSurfaceManager::GetSurfaceManager()->Get2DDC());
	IBrell3DHal& d = *IBrell3DHal::m_pSingleton;
	for (auto _ : state) {
		d.BeginScene();
		dc.BeginPass();
		dc.ResetState();
		for (size_t i = 0; i < scene.quads.size(); i += 4)
			dc.AddQuad(&scene.quads[i]);
		dc.EndPass();
		d.EndScene();
	}
	state.SetItemsProcessed(state.iterations() * kCharacters);
}

// The characters rendered: printable ASCII, Latin-1 and Latin Extended-A,
// Greek and Cyrillic letters, fewer than the record array holds at first.
std::vector<uint16_t> Characters()
{
	std::vector<uint16_t> codes;
	for (const auto& [first, last] : {std::pair<uint16_t, uint16_t>{0x21, 0x7E}, {0xA1, 0x17F}, {0x391, 0x3A9}, {0x3B1, 0x3C9}, {0x410, 0x44F}})
		for (uint16_t c = first; c <= last; ++c)
			codes.push_back(c);
	return codes;
}

// The characters rendered into an empty glyph cache of a font whose face
// has rendered one character already (as FreeType's own face has below).
void BM_RenderGlyphs(benchmark::State& state)
{
	const std::vector<uint16_t> codes = Characters();
	SFontDefinition definition;
	definition.ParseFontDescriptor("DejaVu Sans Mono:12");
	CFontRendererGDI renderer;
	renderer.SetRasteriser(font::CreateFreeTypeFileRasteriser(kFace));
	const uint32_t code = MakeFourCC("cons");
	for (auto _ : state) {
		state.PauseTiming();
		renderer.Reset();
		renderer.InitCache(0, 0, 512, 512);
		renderer.AddFontDefinition(code, definition);
		renderer.GetGlyph(code, ' ');
		state.ResumeTiming();
		for (uint16_t c : codes)
			benchmark::DoNotOptimize(renderer.GetGlyph(code, c));
	}
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codes.size()));
}

void BM_RawFreeType(benchmark::State& state)
{
	const std::vector<uint16_t> codes = Characters();
	FT_Library library = nullptr;
	FT_Face face = nullptr;
	if (FT_Init_FreeType(&library) || FT_New_Face(library, kFace, 0, &face) || FT_Set_Pixel_Sizes(face, 0, 12))
		abort();
	for (auto _ : state) {
		for (uint16_t c : codes) {
			FT_Load_Char(face, c, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER | FT_LOAD_MONOCHROME);
			benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
		}
	}
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codes.size()));
	FT_Done_Face(face);
	FT_Done_FreeType(library);
}

BENCHMARK(BM_DrawText)->MinTime(1.0);
BENCHMARK(BM_QuadsIntoTheBatch)->MinTime(1.0);
BENCHMARK(BM_RenderGlyphs)->MinTime(1.0);
BENCHMARK(BM_RawFreeType)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
	// Our text and glyph paths are to cost at most twice their plain baselines.
	using benchratios::EValue;
	const int result = benchratios::Main(
	    argc, argv, "UI: ours over the plain baselines",
	    {{"processor time: DrawText / quads into the batch", "BM_DrawText", "BM_QuadsIntoTheBatch", EValue::CpuTime,
	      nullptr, 2.0, true},
	     {"processor time: glyph cache / FreeType alone", "BM_RenderGlyphs", "BM_RawFreeType", EValue::CpuTime, nullptr,
	      2.0, true}});
	CSurfaceManager::GetSurfaceManager()->ShutDown();
	IBrell3DHal::DeleteSingleton();
	return result;
}
