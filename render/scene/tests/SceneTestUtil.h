// What the scene tests share: a device that records what the scene asks of
// it (draws with the bindings and states they were made under, transforms,
// render states, displayed textures, frames) over buffers of plain memory of
// their own, a configuration record, and a fixture that puts both in place
// of the program's OpenGL device for one test and makes the renderer.
#pragma once

#include "base/Global.h"
#include "base/Matrix.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/NullDevice.h"
#include "render/scene/SceneRenderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace scenetest {

// The scene's golden images, below the source tree.
inline constexpr const char* kGoldens = "render/scene/tests/golden";
// An effect state that draws both faces of each triangle.
inline constexpr const char* kNoCull = "<state name=\"CullMode\" value=\"None\"/>";

// For one test: no configuration (so the vector system keeps its lines) and
// the game time, the lines' clock, at 0; both restored afterwards.
struct SLinesOnAtTimeZero
{
	SLinesOnAtTimeZero() { base::blGlobal.GameTime = 0, base::blGlobal.pConfig = nullptr; }
	~SLinesOnAtTimeZero() { base::blGlobal.GameTime = time, base::blGlobal.pConfig = config; }
	const uint32_t time = base::blGlobal.GameTime;
	void* const config = base::blGlobal.pConfig;
};

class CRecordingDevice final : public CNulls3DDirectX8
{
public:
	struct SDraw
	{
		uint32_t type, minIndex, vertices, baseVertex, startIndex, primitives;
		IBrellMaterial* material;  // current at the draw (not counted)
		IBrellTexture* texture0;   // its first texture then
		IBrellVertexBuffer* vertexBuffer;
		IBrellIndexBuffer* indexBuffer;
		base::_SMatrix world;
		uint32_t colourWrite, zWrite;
	};
	struct SDisplayed
	{
		IBrellTexture* texture;
		float left, top, right, bottom;
	};

	CRecordingDevice() : CNulls3DDirectX8(nullptr) {}

	int DrawIndexedPrimitive(EPrimitiveType type, uint32_t minIndex, uint32_t vertices, uint32_t baseVertex,
	                         uint32_t startIndex, uint32_t primitives) override;
	int SetTransform(ETransformType type, const base::_SMatrix* matrix) override;
	void SetRenderState(ERenderState state, uint32_t value) override;
	int CreateVertexBuffer(const SVertexBufferDesc* desc, IBrellVertexBuffer** out) override;
	int CreateIndexBuffer(const SIndexBufferDesc* desc, IBrellIndexBuffer** out) override;
	int BeginScene() override;
	int Clear(uint32_t count, const tagRECT* rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil) override;
	int Present(const tagRECT*, const tagRECT*) override;
	void RenderTexture() override;
	// Every scene point is on screen, at its truncated x and y.
	using CNulls3DDirectX8::GetScreenCoordinateFromScene;
	bool GetScreenCoordinateFromScene(int32_t out[2], const base::SVector3D& position) override
	{
		out[0] = static_cast<int32_t>(position.x), out[1] = static_cast<int32_t>(position.y);
		return true;
	}
	// The size set below (0 x 0 as the null device's until then).
	void GetRenderTargetSize(uint32_t* width, uint32_t* height) override
	{
		if (width)
			*width = targetWidth;
		if (height)
			*height = targetHeight;
	}
	void DrawDebugText(int32_t x, int32_t y, const char* text) override
	{
		debugTexts.push_back(std::to_string(x) + "," + std::to_string(y) + ":" + text);
	}
	int SetLight(uint32_t index, SLight light) override
	{
		lightsSet.push_back({index, light});
		return CNulls3DDirectX8::SetLight(index, light);
	}
	int LightEnable(uint32_t index, bool enable) override
	{
		if (index < std::size(lightEnabled))
			lightEnabled[index] = enable;
		lightSwitches.push_back({index, enable});
		return CNulls3DDirectX8::LightEnable(index, enable);
	}

	// The skinning shaders selected and the vertex shader constants set,
	// each register with its four rows.
	void SelectSkinShader(uint32_t, int32_t variant) override { skinShaders.push_back(variant); }
	void SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count) override
	{
		const auto* rows = static_cast<const float*>(data);
		shaderConstants.push_back({reg, std::vector<float>(rows, rows + 4 * count)});
	}

	void Forget();

	std::vector<SDraw> draws;
	std::vector<ETransformType> transforms;  // in the order set
	std::vector<std::pair<ERenderState, uint32_t>> states;
	std::vector<SDisplayed> displayed;
	uint32_t renderStates[RS_COUNT] = {};
	int scenes = 0, clears = 0, presents = 0;
	uint32_t lastClearFlags = 0, lastClearColour = 0;
	std::vector<std::string> debugTexts;  // "x,y:text"
	std::vector<std::pair<uint32_t, SLight>> lightsSet;
	std::vector<std::pair<uint32_t, bool>> lightSwitches;
	bool lightEnabled[kMaxLights + 1] = {};
	std::vector<int32_t> skinShaders;
	std::vector<std::pair<uint32_t, std::vector<float>>> shaderConstants;
	uint32_t targetWidth = 0, targetHeight = 0;
	bool failBuffers = false;  // buffers made from now on are refused
	int vertexBuffersMade = 0, indexBuffersMade = 0;
};

// The bytes a buffer of the recording device holds.
const std::vector<uint8_t>& BufferBytes(IBrellVertexBuffer* buffer);
const std::vector<uint8_t>& BufferBytes(IBrellIndexBuffer* buffer);

// A new material of the material manager with one entry of the effect code,
// ambient white; its handle.
int32_t NewMaterial(const char (&code)[5], uint32_t diffuse);

// The recording device and a configuration record in place for one test,
// and the renderer made under them (null in tests that make their own).
class SceneTest : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;
	// The renderer as CBrell3D.
	CBrell3D& Renderer() { return *static_cast<CBrell3D*>(IBrell3D::m_pSingleton); }
	int32_t AddMaterial(const char (&code)[5], uint32_t diffuse = 0xFFFFFFFF) { return NewMaterial(code, diffuse); }
	// The items queued in the renderer's three lists; the lists are emptied.
	int Queued();

	virtual bool MakesRenderer() const { return true; }

	CRecordingDevice* device = nullptr;
	gdb::T_CONFIG config = {};

private:
	IBrell3DHal* m_pSavedDevice = nullptr;
	void* m_pSavedConfig = nullptr;
};

base::_SMatrix Translation(float x, float y, float z);

// A mesh of its own buffers of the recording (or any) device: n vertices of
// the format, primitive count triangles, its material.
struct STestMesh
{
	STestMesh(uint32_t format, uint32_t vertices, uint32_t triangles, int32_t material);
	~STestMesh();
	STestMesh(const STestMesh&) = delete;
	STestMesh& operator=(const STestMesh&) = delete;
	SMeshRenderData data = {};
};

}  // namespace scenetest
