// A device for tests and fuzz targets that keeps its textures and buffers
// in memory (the null device for everything else) and records every indexed
// draw with the vertices and triangles it drew.
#pragma once

#include "base/FrameworkConfig.h"
#include "render/device/ImageHelper.h"
#include "render/device/NullDevice.h"
#include "ui/GlyphBatcher.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace uitest {

// One DrawIndexedPrimitive: the effect of the current material and the
// vertices and triangles it drew.
struct SDraw
{
	EPrimitiveType type = PRIM_TRIANGLELIST;
	uint32_t effect = 0;
	IBrellTexture* texture = nullptr;
	std::vector<SVertex2D> vertices;
	std::vector<uint16_t> indices;  // relative to the first vertex
	uint32_t triangles = 0;
};

class CMemoryDevice final : public CNulls3DDirectX8
{
public:
	explicit CMemoryDevice(S2DInit* init) : CNulls3DDirectX8(init) {}
	int CreateTexture(const STextureDesc* desc, IBrellTexture** out) override;
	int CreateVertexBuffer(const SVertexBufferDesc* desc, IBrellVertexBuffer** out) override;
	int CreateIndexBuffer(const SIndexBufferDesc* desc, IBrellIndexBuffer** out) override;
	int DrawIndexedPrimitive(EPrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t baseVertexIndex,
	                         uint32_t startIndex, uint32_t primitiveCount) override;
	void SetRenderState(ERenderState state, uint32_t value) override { renderStates.push_back({state, value}); }
	using CNulls3DDirectX8::GetScreenCoordinateFromScene;
	// The projection of the test when it set one, else the null device's.
	bool GetScreenCoordinateFromScene(int32_t out[2], const base::SVector3D& position) override
	{
		return project ? project(out, position) : CNulls3DDirectX8::GetScreenCoordinateFromScene(out, position);
	}

	std::vector<SDraw> draws;
	std::vector<STextureDesc> textures;  // descriptions of every texture made
	int vertexBuffers = 0;
	bool loseLocks = false;  // buffer locks fail as on a lost device
	std::vector<std::pair<ERenderState, uint32_t>> renderStates;
	std::function<bool(int32_t out[2], const base::SVector3D& position)> project;
};

// Starts the fake window layer with the log off (the configuration becomes
// the process's) and makes a memory device of the size as the 3D device.
// Null when the window layer does not start.
CMemoryDevice* StartMemoryDevice(base::CFrameworkConfig& config, int width, int height, const char* title);

// The texels of a memory texture (null for any other texture).
struct STexels
{
	uint32_t width = 0, height = 0;
	uint32_t* texels = nullptr;
	uint32_t& at(uint32_t x, uint32_t y) { return texels[y * width + x]; }
};
STexels TexelsOf(IBrellTexture* texture);

// The picture written into the texture at (left, top).
void WritePicture(IBrellTexture* texture, int left, int top, int width, const std::vector<uint32_t>& picture);

// The image helper as it decodes on a real device (the memory device counts
// as a null device, whose helper decodes nothing): TGA files of bytes
// (uitest::CBytesFile) into 32-bit rectangles.
class CDecodingImages final : public ImageHelper
{
public:
	int LoadImageToRect(base::IFile* file, SGfxRect* rect) override;
};

}  // namespace uitest
