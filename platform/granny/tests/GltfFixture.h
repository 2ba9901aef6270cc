// Small glTF models built in code and written as GLB bytes with tinygltf,
// for the tests of the runtime and of the engine's skinned models.
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace granny::testing {

struct SSkinnedVertex
{
	float Position[3];
	float Normal[3];
	float Uv[2];
	uint16_t Joints[4];
	float Weights[4];
};

class CGltfBuilder
{
public:
	CGltfBuilder();

	// Accessors over one shared buffer; components as floats, u8 or u16.
	int Floats(const std::vector<float>& values, int type);
	int UShorts(const std::vector<uint16_t>& values, int type);
	int UBytes(const std::vector<uint8_t>& values, int type, bool normalized = false);

	int Node(const std::string& name, int parent = -1, const std::vector<double>& translation = {},
	         const std::vector<double>& rotation = {});
	// A skin over the joints; inverse bind matrices from their rest world
	// matrices (translations only, as the fixtures place them).
	int Skin(const std::vector<int>& joints);
	int Texture(const std::string& uri);
	int Material(const std::string& name, int baseTexture = -1, int texCoord = 0);
	// One primitive of the vertices (indices 0..n-1 when none given); skinned
	// when joints are used. Returns the mesh index.
	int Mesh(const std::string& name, const std::vector<SSkinnedVertex>& vertices, const std::vector<uint16_t>& indices,
	         bool skinned = true, int material = -1, bool secondUv = false);
	int MeshNode(const std::string& name, int mesh, int skin, int parent = -1);
	int Scene(const std::string& name, const std::vector<int>& roots);
	// A channel of an animation (made on first use): path "translation",
	// "rotation" or "scale"; values Dimension a key (three groups a key for
	// CUBICSPLINE).
	void Channel(const std::string& animation, int node, const std::string& path, const std::vector<float>& times,
	             const std::vector<float>& values, const std::string& interpolation = "LINEAR");
	int AnimationIndex(const std::string& name);

	std::vector<uint8_t> Glb();

	tinygltf::Model Model;

private:
	int Accessor(const void* data, size_t bytes, int componentType, int type, size_t count, bool normalized);
};

// A GLB of the given JSON and BIN chunk, padded as the format wants.
std::vector<uint8_t> GlbOf(const std::string& json, const std::vector<uint8_t>& bin);

// A tube of two joints, "Bip01" (root, at the origin) and "Bip01 Spine" (1
// m up), four vertices at the root and four at 1 m weighed to the spine; one
// mesh "Tube" with a material "Skin_fcc:grn" textured "skin.dds".
CGltfBuilder TwoBoneTube();

}  // namespace granny::testing
