/*
 * Makes one device for the whole test program through a gtest global environment and gives the
 * tests helpers around it. The environment's SetUp runs before any test: it starts the fake window
 * back end, installs the program's config, creates the device singleton and frees the shared
 * buffer manager. Each DeviceTest then resets the device, binds the back buffer and depth surface,
 * begins a scene, clears it and zeroes the draw counters; its TearDown ends the scene, releases
 * everything and restarts the scene to drop the material. Effect and image files go to a folder of
 * the process's own, and the back buffer is read back for pixel checks and golden images.
 */
#include "render/device/tests/DeviceTestUtil.h"

#include "render/device/tests/GoldenImage.h"

#include "base/InstanceMill.h"
#include "platform/window/WindowFake.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

// The folder of the golden images, below the source tree; programs of
// other folders that share these helpers name their own.

namespace devicetest {

namespace {

// Set by the environment's SetUp and cleared in its TearDown; Device() returns null outside that
// span.
CBrell3DDirectX8* g_pDevice = nullptr;

class CDeviceEnvironment : public ::testing::Environment
{
public:
	void SetUp() override
	{
		// Logging to console and file is turned off, and the program's config is installed, before
		// the device exists.
		ASSERT_TRUE(win::Startup(win::EBackEnd::Fake));
		Config().lognoconsole = 1;
		Config().lognofile = 1;
		base::pFrameworkConfig = &Config();
		base::blGlobal.bNullDevice = false;
		// The device is made at kWidth by kHeight (64 x 48), the size that Pixel and MatchesGolden
		// index by.
		S2DInit init = {kWidth, kHeight, 32, 1, 0, 0, "device test"};
		ASSERT_TRUE(IBrell3DHal::CreateSingleton(&init));
		// The cast yields null if the singleton is of another class, which the next assert
		// catches.
		g_pDevice = dynamic_cast<CBrell3DDirectX8*>(IBrell3DHal::m_pSingleton);
		ASSERT_NE(g_pDevice, nullptr);
		ASSERT_TRUE(g_pDevice->IsInstanceValid());
		// The creation made the shared buffer manager; ReleaseAll frees it, so
		// that every test starts from the same registry.
		ASSERT_NE(g_pDevice->GetVBIBBufferManager(), nullptr);
		g_pDevice->ReleaseAll();
		ASSERT_EQ(g_pDevice->GetVBIBBufferManager(), nullptr);
	}
	void TearDown() override
	{
		// The device goes first; Folder() is then removed with every effect and image file written
		// into it, and the window back end shuts down after that.
		IBrell3DHal::DeleteSingleton();
		g_pDevice = nullptr;
		std::filesystem::remove_all(Folder());
		win::Shutdown();
		base::pFrameworkConfig = nullptr;
	}
};

// gtest takes ownership of the environment and runs its SetUp before the first test.
const auto* const g_Environment = ::testing::AddGlobalTestEnvironment(new CDeviceEnvironment());

}  // namespace

CBrell3DDirectX8* Device() { return g_pDevice; }

base::CFrameworkConfig& Config()
{
	// A function-local static, so it exists on first use whatever the order of static
	// initialisation.
	static base::CFrameworkConfig config;
	return config;
}

std::string LoggedSince(uint32_t count)
{
	std::string text;
	// The count is a running total, not a ring position: line i sits at i % kRecentLines. A count
	// equal to LogCount gives an empty string.
	for (uint32_t i = count; i < base::osGlobal.LogCount; ++i) {
		text += base::osGlobal.LogLines[i % base::kRecentLines].c_str();
		text += "\n";
	}
	return text;
}

const std::filesystem::path& Folder()
{
	static const std::filesystem::path folder = [] {
		// Named by the process id so that test programs running at the same time write to
		// different folders; it is created on the first call.
		auto f = std::filesystem::temp_directory_path() / ("device_tests_" + std::to_string(getpid()));
		std::filesystem::create_directories(f);
		return f;
	}();
	return folder;
}

std::filesystem::path WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
	const std::filesystem::path path = Folder() / name;
	// The temporary stream closes at the end of the statement, so the file is complete before its
	// path is returned and opened.
	std::ofstream(path, std::ios::binary)
	    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	return path;
}

base::IFile* CTestFiles::Open(const std::string& name, const std::vector<uint8_t>& bytes)
{
	// The file is opened on the path just written and held until ReleaseAll.
	m_Files.push_back(new base::CStdFile(WriteFile(name, bytes).c_str()));
	return m_Files.back();
}

void CTestFiles::ReleaseAll()
{
	for (base::IFile* f : m_Files)
		f->Release();
	// Emptied so that a second ReleaseAll releases nothing twice.
	m_Files.clear();
}

// Fragment shaders take vDiffuse and vUV as inputs under these names.
const char* const kScreenVertex =
    "out vec4 vDiffuse; out vec2 vUV;\n"
    "void main() { gl_Position = kqScreen(kqPosition); vDiffuse = kqDiffuse; vUV = kqTexCoord0.xy; }";

std::string OnePassEffect(const std::string& states, const std::string& vertex, const std::string& fragment,
                          const std::string& params)
{
	// The params come before the technique; the states go inside the pass, ahead of the vertex
	// shader.
	return "<effect>\n" + params + "<technique name=\"t0\"><pass>" + states + "<vertex>" + vertex + "</vertex><fragment>" +
	       fragment + "</fragment></pass></technique>\n</effect>\n";
}

uint32_t AddEffect(const char (&code)[5], const std::string& text, int32_t technique)
{
	// One file per code: adding the same code again overwrites the earlier file.
	const std::filesystem::path path = Folder() / (std::string(code) + ".fx");
	std::ofstream(path, std::ios::binary) << text;
	auto* file = new base::CStdFile(path.c_str());
	const uint32_t result = Device()->AddEffect(MakeFourCC(code), technique, file);
	// The helper's reference is dropped once AddEffect has returned.
	file->Release();
	return result;
}

namespace {

std::filesystem::path ContentEffects()
{
	const char* source = getenv("KQ_SOURCE_DIR");
	// Without KQ_SOURCE_DIR the path is relative to the working directory.
	return std::filesystem::path(source ? source : ".") / "content" / "Effects";
}

// Named by a code of one to four characters ("grn.fx" is the effect "grn ").
bool IsEffectFile(const std::filesystem::path& path)
{
	// For example "grn.fx" has a stem of 3 and counts, while "second.fx", with 6, does not.
	const size_t length = path.stem().string().size();
	return path.extension() == ".fx" && length >= 1 && length <= 4;
}

}  // namespace

int ContentEffectFiles()
{
	int files = 0;
	// A missing folder gives 0 here but -1 from AddContentEffects, so an assert comparing the two
	// fails when the folder is missing.
	if (std::filesystem::is_directory(ContentEffects()))
		for (const auto& item : std::filesystem::directory_iterator(ContentEffects()))
			files += IsEffectFile(item.path()) ? 1 : 0;
	return files;
}

int AddContentEffects()
{
	const std::filesystem::path folder = ContentEffects();
	if (!std::filesystem::is_directory(folder))
		return -1;
	int compiled = 0;
	for (const auto& item : std::filesystem::directory_iterator(folder)) {
		const std::string stem = item.path().stem().string();
		if (!IsEffectFile(item.path()))
			continue;
		char code[5] = {' ', ' ', ' ', ' ', 0};
		// The stem is at most 4 characters, so it fits before the terminator; shorter stems keep
		// the padding spaces, and "grn" becomes "grn ".
		memcpy(code, stem.c_str(), stem.size());
		auto* file = new base::CStdFile(item.path().c_str());
		// Only a result of exactly 1 counts as compiled.
		compiled += Device()->AddEffect(MakeFourCC(code), -1, file) == 1 ? 1 : 0;
		file->Release();
	}
	return compiled;
}

CQuadBatch::CQuadBatch(uint32_t quads) : m_uQuads(quads)
{
	const SVertexBufferDesc vd = {kScreenFormat, 4 * quads, RU_WRITEONLY, TP_MANAGED, 0};
	EXPECT_EQ(Device()->CreateVertexBuffer(&vd, &m_pVertices), 1);
	// The size is in bytes: 6 indices of 2 bytes per quad.
	const SIndexBufferDesc id = {RU_WRITEONLY, TP_MANAGED, 6 * quads * 2};
	EXPECT_EQ(Device()->CreateIndexBuffer(&id, &m_pIndices), 1);
	if (!m_pIndices)
		return;
	void* data = nullptr;
	m_pIndices->Lock(0, 0, &data, 0);
	auto* indices = static_cast<uint16_t*>(data);
	for (uint32_t q = 0; indices && q < quads; ++q) {
		// Quad q uses vertices 4q..4q+3 as two triangles; for q = 2 that is 8, 9, 10, 8, 10, 11.
		const uint16_t v = static_cast<uint16_t>(4 * q);
		const uint16_t six[6] = {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2),
		                         v, static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 3)};
		memcpy(indices + 6 * q, six, sizeof six);
	}
	m_pIndices->Unlock();
}

CQuadBatch::~CQuadBatch()
{
	if (m_pVertices)
		m_pVertices->Release();
	if (m_pIndices)
		m_pIndices->Release();
}

void ColouredQuad(void* out, float x0, float y0, float x1, float y1, uint32_t colour)
{
	struct SColouredVertex
	{
		float x, y, z, rhw;
		uint32_t colour;
	};
	static_assert(sizeof(SColouredVertex) == 20);
	// Shifting by half a pixel puts the edges between pixel centres; x0 = 4, x1 = 28 gives
	// 3.5..27.5, covering pixels 4 through 27.
	const float l = x0 - 0.5f, t = y0 - 0.5f, r = x1 - 0.5f, b = y1 - 0.5f;
	const SColouredVertex v[4] = {{l, t, 0, 1, colour}, {r, t, 0, 1, colour}, {r, b, 0, 1, colour}, {l, b, 0, 1, colour}};
	memcpy(out, v, sizeof v);
}

void LitQuad(BrellVertexPtr& v, float x0, float y0, float x1, float y1)
{
	const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
	for (const auto& c : corners) {
		// The pixels map to clip space with y flipped: x = 16 of 64 gives 16 / 64 * 2 - 1 = -0.5,
		// and y = 0 gives 1.
		v.SetPos(c[0] / kWidth * 2 - 1, 1 - c[1] / kHeight * 2, 0.5f);
		v.SetNormal(0, 0, -1);
		v.SetDiffuse(0xFFFFC080);
		v.SetUV0(c[2], c[3]);
		v.SetUV1(c[2], c[3]);
		++v;
	}
}

void SetQuadLight()
{
	SLight light = {};
	light.Type = 3;
	light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
	light.Direction[0] = 0.3f, light.Direction[1] = -0.4f, light.Direction[2] = 0.87f;
	Device()->SetLight(1, light);
	Device()->LightEnable(1, true);
}

void CQuadBatch::Set(uint32_t i, float x0, float y0, float x1, float y1, uint32_t colour, float z)
{
	// A quad out of range, or a batch whose vertex buffer failed, is left unchanged.
	if (!m_pVertices || i >= m_uQuads)
		return;
	BrellVertexPtr v;
	v.Lock(m_pVertices, 4 * i, 4, 0);
	// The edges lie half a pixel outside the covered pixels' centres.
	const float l = x0 - 0.5f, t = y0 - 0.5f, r = x1 - 0.5f, b = y1 - 0.5f;
	const float corners[4][4] = {{l, t, 0, 0}, {r, t, 1, 0}, {r, b, 1, 1}, {l, b, 0, 1}};
	for (const auto& c : corners) {
		v.SetPosRHW(c[0], c[1], z, 1.0f);
		v.SetDiffuse(colour);
		v.SetUV0(c[2], c[3]);
		++v;
	}
	v.Unlock();
}

void CQuadBatch::Draw(uint32_t first, uint32_t count)
{
	m_pVertices->SetStreamSource(0, 0);
	m_pIndices->SetIndices(0);
	// For first = 1 and count = 2 the draw covers vertices 4..11 and starts at index 6, giving 4
	// triangles.
	Device()->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 4 * first, 4 * count, 0, 6 * first, 2 * count);
}

IBrellMaterial* MakeMaterial(const char (&code)[5], IBrellTexture* tex0, uint32_t diffuse, uint32_t ambient)
{
	SMaterialDesc desc = {};
	desc.diffuse = diffuse;
	desc.ambient = ambient;
	desc.entryCount = 1;
	desc.entries[0].effectCode = MakeFourCC(code);
	desc.entries[0].textures[0] = tex0;
	IBrellMaterial* material = nullptr;
	// Returns null if creation fails; otherwise the caller owns the reference.
	Device()->CreateMaterial(&desc, &material);
	return material;
}

std::vector<uint32_t> ReadBackBuffer()
{
	uint32_t width = 0, height = 0;
	// The size out-parameters are not used; the vector holds kWidth * kHeight pixels in rows.
	return golden::BackBuffer(*Device(), width, height);
}

uint32_t Pixel(uint32_t x, uint32_t y)
{
	const std::vector<uint32_t> p = ReadBackBuffer();
	// Every call reads the whole buffer back; if the read-back is empty, a fixed marker value is
	// returned instead of indexing.
	return p.empty() ? 0xDEADBEEF : p[y * kWidth + x];
}

::testing::AssertionResult MatchesGolden(const char* name, const char* folder)
{
	const char* source = getenv("KQ_SOURCE_DIR");
	// The golden image is looked up relative to the source tree, in the same way as
	// ContentEffects.
	const std::string path = std::string(source ? source : ".") + "/" + folder + "/" + name + ".png";
	return golden::Compare(ReadBackBuffer(), kWidth, kHeight, path, name);
}

void DeviceTest::SetUp()
{
	d = Device();
	ASSERT_NE(d, nullptr);
	ASSERT_TRUE(d->ResetDevice());
	// The references returned by these getters are dropped once the surfaces are bound.
	IBrellSurface* back = d->GetBackBuffer();
	IBrellSurface* depth = d->GetDepthStencilSurface();
	d->SetRenderTarget(back, depth);
	back->Release();
	depth->Release();
	d->BeginScene();
	d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000, 1.0f, 0);
	// Zeroed so that each test counts only its own draws and switches.
	d->primitiveCount = d->indexedDrawCalls = d->drawCalls = 0;
	d->streamSwitches = d->indexBufferSwitches = d->materialSwitches = 0;
}

void DeviceTest::TearDown()
{
	if (d->IsInScene())
		d->EndScene();
	d->ReleaseAll();
	d->BeginScene();  // drops the current material
	d->EndScene();
}

}  // namespace devicetest
