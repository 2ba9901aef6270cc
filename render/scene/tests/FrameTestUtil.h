// Frame trees built by the tests: descriptions, a frame holder that drops
// the tree's reference, and box meshes with 48-byte system vertices.
#pragma once

#include "base/Brell3DMath.h"
#include "render/scene/Frame.h"

#include <cstring>
#include <memory>
#include <vector>

namespace frametest {

struct SRelease
{
	void operator()(CFrame* frame) const
	{
		if (frame)
			frame->Release();
	}
};
using TTree = std::unique_ptr<CFrame, SRelease>;

inline SFrameDesc Desc(const char* name, const base::SVector3D& at = base::SVector3D(0.0f, 0.0f, 0.0f))
{
	SFrameDesc d = {};
	base::CBrell3DMath::SetTranslateMatrix(d.pivot, at);
	std::strncpy(d.name, name, kFrameNameChars);
	return d;
}

inline TTree Root(const char* name = "root")
{
	const SFrameDesc d = Desc(name);
	return TTree(new CFrame(&d, nullptr, nullptr));
}

inline CFrame* Child(CFrame* parent, const char* name, const base::SVector3D& at = base::SVector3D(0.0f, 0.0f, 0.0f))
{
	const SFrameDesc d = Desc(name, at);
	return parent->AddChildFrame(&d);
}

// The geometry of an axis-aligned box: 8 corners of 48 bytes (position,
// normal, two coordinate pairs), 12 triangles; kept alive by the test.
struct SBoxGeometry
{
	SBoxGeometry(const base::SVector3D& lo, const base::SVector3D& hi)
	{
		vertices.assign(8 * 12, 0.0f);
		for (int i = 0; i < 8; ++i) {
			float* v = vertices.data() + 12 * i;
			v[0] = (i & 1) ? hi.x : lo.x;
			v[1] = (i & 2) ? hi.y : lo.y;
			v[2] = (i & 4) ? hi.z : lo.z;
			v[8] = (i & 1) ? 1.0f : 0.0f;  // the last coordinate pair: u, v
			v[9] = (i & 2) ? 1.0f : 0.0f;
			v[10] = v[8];
			v[11] = v[9];
		}
		const uint16_t faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
		                               {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
		for (const auto& f : faces)
			indices.insert(indices.end(), f, f + 3);
	}
	// A description of the box (all other fields zero): band 0..1000, full
	// fade, buffer slot -1.
	SMeshDesc Mesh(uint32_t format = 0x25 | 0x100, int32_t material = 0) const
	{
		SMeshDesc d{};
		d.lodNear = 0.0f;
		d.fadeInEnd = 0.0f;
		d.fadeOutStart = 1000.0f;
		d.lodFar = 1000.0f;
		d.vertexCount = 8;
		d.primitiveCount = 12;
		d.vertexFormat = format;
		d.bufferSlot = -1;
		d.materialId = material;
		d.vertexStride = 48;
		d.systemVertices = const_cast<float*>(vertices.data());
		d.systemIndices = const_cast<uint16_t*>(indices.data());
		d.primitiveType = 4;
		d.meshObjectType = kMeshObjectRender;
		return d;
	}
	std::vector<float> vertices;
	std::vector<uint16_t> indices;
};

}  // namespace frametest
