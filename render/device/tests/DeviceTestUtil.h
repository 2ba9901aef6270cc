// The OpenGL device of a test program (one per program, EGL surfaceless
// behind a fake window), effects written to files, screen quads drawn
// through materials, the back buffer read back and compared with golden
// images (render/device/tests/golden/*.png, or the folder KQ_GOLDEN_FOLDER
// of a program that shares these helpers, written by a run with
// KQ_WRITE_GOLDENS=1 and checked by eye before they are committed).
#pragma once

#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "engine/Global.h"
#include "platform/gfx/Gfx.h"
#include "platform/window/Window.h"
#include "render/device/dx8/Brell3DDirectX8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace devicetest {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
// Golden images match when no channel of a pixel differs by more than 2,
// allowing 0.5% of the pixels to differ more.
constexpr int kChannelTolerance = 2;
constexpr double kPixelTolerance = 0.005;

// The device, made once for the program, under a configuration of the
// program's own (logging to the crash ring only).
CBrell3DDirectX8* Device();
base::CFrameworkConfig& Config();
// The log lines kept in the ring since a count of osGlobal.LogCount.
std::string LoggedSince(uint32_t count);

// A folder of the program's own for effect files.
const std::filesystem::path& Folder();
// Writes the bytes to a file of the name in Folder(); its path.
std::filesystem::path WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);

// Files written into Folder() and opened, released together.
class CTestFiles
{
public:
	base::IFile* Open(const std::string& name, const std::vector<uint8_t>& bytes);
	void ReleaseAll();

private:
	std::vector<base::IFile*> m_Files;
};

// Writes an effect file and adds it under the code; the result of AddEffect.
uint32_t AddEffect(const char (&code)[5], const std::string& text, int32_t technique = -1);
// Adds every effect file of content/Effects under the code of its name; the
// number of files that compiled, -1 when the folder is missing.
int AddContentEffects();
// The number of effect files there (named by a code of one to four characters).
int ContentEffectFiles();
// The text of an effect file with one technique "t0" of one pass.
std::string OnePassEffect(const std::string& states, const std::string& vertex, const std::string& fragment,
                          const std::string& params = "");
// The vertex shader of screen quads: pre-transformed, coloured by the vertex.
extern const char* const kScreenVertex;

// Screen vertices (XYZRHW, diffuse) of rectangles whose pixels [x0, x1) x
// [y0, y1) are covered.
struct STexturedScreenVertex
{
	float x, y, z, rhw;
	uint32_t colour;
	float u, v;
};
constexpr uint32_t kScreenFormat = VF_POSITIONRHW | VF_DIFFUSE | VF_TEX0;

// Screen vertices without texture coordinates (XYZRHW, diffuse: 20 bytes),
// as the batches and the permanent storage take them.
constexpr uint32_t kColouredFormat = VF_POSITIONRHW | VF_DIFFUSE;
// Writes four of them covering pixels [x0, x1) x [y0, y1) to out.
void ColouredQuad(void* out, float x0, float y0, float x1, float y1, uint32_t colour);

// Writes the four corners of a lit quad over pixels x0..x1 x y0..y1 at v (in
// clip space under identity transforms, facing the viewer, both texture sets
// 0..1 over it) and moves v past them.
void LitQuad(BrellVertexPtr& v, float x0, float y0, float x1, float y1);
// Sets light 1 to the white directional light the lit quads are drawn under
// (from above left, in front of them).
void SetQuadLight();

// One vertex and index buffer pair of quads, drawn with the current material.
class CQuadBatch
{
public:
	explicit CQuadBatch(uint32_t quads = 8);
	~CQuadBatch();
	// Quad i; the texture coordinates run 0..1 over it.
	void Set(uint32_t i, float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.0f);
	// Binds the buffers and draws quads [first, first + count).
	void Draw(uint32_t first, uint32_t count);
	IBrellVertexBuffer* Vertices() const { return m_pVertices; }
	IBrellIndexBuffer* Indices() const { return m_pIndices; }

private:
	IBrellVertexBuffer* m_pVertices = nullptr;
	IBrellIndexBuffer* m_pIndices = nullptr;
	uint32_t m_uQuads;
};

// A material of one entry (the effect code) with stage textures.
IBrellMaterial* MakeMaterial(const char (&code)[5], IBrellTexture* tex0 = nullptr, uint32_t diffuse = 0xFFFFFFFF,
                             uint32_t ambient = 0xFFFFFFFF);

// The back buffer, 0xAARRGGBB top row first.
std::vector<uint32_t> ReadBackBuffer();
inline uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }
// The pixel of the back buffer.
uint32_t Pixel(uint32_t x, uint32_t y);

// Compares the back buffer with <folder>/<name>.png (the folder below the
// source tree); with KQ_WRITE_GOLDENS set writes it instead.
#ifndef KQ_GOLDEN_FOLDER
#define KQ_GOLDEN_FOLDER "render/device/tests/golden"
#endif
::testing::AssertionResult MatchesGolden(const char* name, const char* folder = KQ_GOLDEN_FOLDER);

// Each test starts from a reset device in a scene on the back buffer,
// cleared black, and ends the scene and drops its effects.
class DeviceTest : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;
	CBrell3DDirectX8* d = nullptr;
};

}  // namespace devicetest
