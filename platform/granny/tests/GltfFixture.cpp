/*
 * Builds small glTF models in code for the tests and writes them out as GLB bytes through
 * tinygltf. Every accessor appends its data to the one buffer made in the constructor, each behind
 * its own 4-byte-aligned buffer view. Each adder returns the index of the element it pushed, and
 * later calls take those indices as references. So nodes come before the skins that walk them, and
 * meshes come before the mesh nodes and scenes that name them. Glb writes a copy of Model, so
 * tests may edit Model directly and write it more than once; GlbOf assembles a container by hand
 * from raw JSON and BIN bytes.
 */
#include "platform/granny/tests/GltfFixture.h"

#include <cstring>
#include <sstream>

namespace granny::testing {

CGltfBuilder::CGltfBuilder()
{
	// glTF requires the asset version, and buffer 0 is the only buffer: every accessor appends to
	// it.
	Model.asset.version = "2.0";
	Model.buffers.emplace_back();
}

// Pads the shared buffer to a multiple of 4 before appending, so each view starts aligned for
// float and u16 reads; e.g. after 6 bytes of u16 data the next view starts at 8. Each accessor
// gets its own view with no stride, and the method returns the new accessor's index.
int CGltfBuilder::Accessor(const void* data, size_t bytes, int componentType, int type, size_t count, bool normalized)
{
	std::vector<unsigned char>& buffer = Model.buffers[0].data;
	while (buffer.size() % 4)
		buffer.push_back(0);
	tinygltf::BufferView view;
	view.buffer = 0;
	view.byteOffset = buffer.size();
	view.byteLength = bytes;
	buffer.insert(buffer.end(), static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + bytes);
	Model.bufferViews.push_back(view);
	tinygltf::Accessor a;
	a.bufferView = int(Model.bufferViews.size()) - 1;
	a.componentType = componentType;
	a.type = type;
	a.count = count;
	a.normalized = normalized;
	Model.accessors.push_back(a);
	return int(Model.accessors.size()) - 1;
}

// Components per element; VEC2 to VEC4 fall to the default because their tinygltf constants equal
// their widths (2, 3, 4).
static size_t Width(int type)
{
	switch (type)
	{
	case TINYGLTF_TYPE_SCALAR:
		return 1;
	case TINYGLTF_TYPE_MAT4:
		return 16;
	default:
		return size_t(type);
	}
}

int CGltfBuilder::Floats(const std::vector<float>& v, int type)
{
	// The element count is the number of floats over the width, so 9 floats as VEC3 make 3
	// elements of 36 bytes.
	return Accessor(v.data(), v.size() * 4, TINYGLTF_COMPONENT_TYPE_FLOAT, type, v.size() / Width(type), false);
}

int CGltfBuilder::UShorts(const std::vector<uint16_t>& v, int type)
{
	return Accessor(v.data(), v.size() * 2, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, type, v.size() / Width(type), false);
}

int CGltfBuilder::UBytes(const std::vector<uint8_t>& v, int type, bool normalized)
{
	// One byte per component, so the byte length is the vector's size.
	return Accessor(v.data(), v.size(), TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, type, v.size() / Width(type), normalized);
}

// The parent must already exist, since the new index is pushed into its children; empty
// translation or rotation leaves that property absent, i.e. identity.
int CGltfBuilder::Node(const std::string& name, int parent, const std::vector<double>& translation,
                       const std::vector<double>& rotation)
{
	tinygltf::Node n;
	n.name = name;
	n.translation = translation;
	n.rotation = rotation;
	Model.nodes.push_back(n);
	int index = int(Model.nodes.size()) - 1;
	if (parent >= 0)
		Model.nodes[size_t(parent)].children.push_back(index);
	return index;
}

// Each joint's rest world position is the sum of translations up its parent chain, with rotations
// ignored. Its inverse bind matrix is a translation by the negated sum. For the tube, the spine at
// (0,1,0) under a root at the origin gives (0,-1,0).
int CGltfBuilder::Skin(const std::vector<int>& joints)
{
	std::vector<float> ibm;
	for (int j : joints)
	{
		double t[3] = {0, 0, 0};
		// The parent is found by scanning every node's children for n; -1, when no node lists it,
		// ends the walk at a root.
		for (int n = j; n >= 0;)
		{
			const tinygltf::Node& node = Model.nodes[size_t(n)];
			for (size_t k = 0; k < node.translation.size(); ++k)
				t[k] += node.translation[k];
			int parent = -1;
			for (size_t p = 0; p < Model.nodes.size(); ++p)
				for (int c : Model.nodes[p].children)
					if (c == n)
						parent = int(p);
			n = parent;
		}
		// glTF matrices are column-major, so elements 12 to 14 hold the translation.
		float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(-t[0]), float(-t[1]), float(-t[2]), 1};
		ibm.insert(ibm.end(), m, m + 16);
	}
	tinygltf::Skin s;
	s.joints = joints;
	// All matrices go into one MAT4 accessor, 16 floats a joint: two joints give 32 floats and a
	// count of 2.
	s.inverseBindMatrices = Floats(ibm, TINYGLTF_TYPE_MAT4);
	Model.skins.push_back(s);
	return int(Model.skins.size()) - 1;
}

// The image holds only a URI, no pixels; Glb's image writer leaves it as such.
int CGltfBuilder::Texture(const std::string& uri)
{
	tinygltf::Image image;
	image.uri = uri;
	Model.images.push_back(image);
	tinygltf::Texture t;
	t.source = int(Model.images.size()) - 1;
	Model.textures.push_back(t);
	return int(Model.textures.size()) - 1;
}

// A baseTexture of -1, tinygltf's "no texture", leaves the material untextured.
int CGltfBuilder::Material(const std::string& name, int baseTexture, int texCoord)
{
	tinygltf::Material m;
	m.name = name;
	m.pbrMetallicRoughness.baseColorTexture.index = baseTexture;
	m.pbrMetallicRoughness.baseColorTexture.texCoord = texCoord;
	Model.materials.push_back(m);
	return int(Model.materials.size()) - 1;
}

// Splits the interleaved vertices into one accessor per attribute. Weights and joints are written
// only when skinned. With secondUv, TEXCOORD_1 repeats the first set's data. With no indices,
// prim.indices stays at tinygltf's -1 and the primitive draws the vertices in order.
int CGltfBuilder::Mesh(const std::string& name, const std::vector<SSkinnedVertex>& vertices,
                       const std::vector<uint16_t>& indices, bool skinned, int material, bool secondUv)
{
	std::vector<float> p, n, uv, w;
	std::vector<uint16_t> j;
	for (const SSkinnedVertex& v : vertices)
	{
		p.insert(p.end(), v.Position, v.Position + 3);
		n.insert(n.end(), v.Normal, v.Normal + 3);
		uv.insert(uv.end(), v.Uv, v.Uv + 2);
		w.insert(w.end(), v.Weights, v.Weights + 4);
		j.insert(j.end(), v.Joints, v.Joints + 4);
	}
	tinygltf::Primitive prim;
	prim.mode = TINYGLTF_MODE_TRIANGLES;
	prim.material = material;
	prim.attributes["POSITION"] = Floats(p, TINYGLTF_TYPE_VEC3);
	prim.attributes["NORMAL"] = Floats(n, TINYGLTF_TYPE_VEC3);
	prim.attributes["TEXCOORD_0"] = Floats(uv, TINYGLTF_TYPE_VEC2);
	if (secondUv)
		prim.attributes["TEXCOORD_1"] = Floats(uv, TINYGLTF_TYPE_VEC2);
	if (skinned)
	{
		prim.attributes["WEIGHTS_0"] = Floats(w, TINYGLTF_TYPE_VEC4);
		prim.attributes["JOINTS_0"] = UShorts(j, TINYGLTF_TYPE_VEC4);
	}
	if (!indices.empty())
		prim.indices = UShorts(indices, TINYGLTF_TYPE_SCALAR);
	tinygltf::Mesh m;
	m.name = name;
	m.primitives.push_back(prim);
	Model.meshes.push_back(m);
	return int(Model.meshes.size()) - 1;
}

// A node without its own transform that carries the mesh and skin indices; pass -1 as skin for a
// rigid mesh.
int CGltfBuilder::MeshNode(const std::string& name, int mesh, int skin, int parent)
{
	int n = Node(name, parent);
	Model.nodes[size_t(n)].mesh = mesh;
	Model.nodes[size_t(n)].skin = skin;
	return n;
}

int CGltfBuilder::Scene(const std::string& name, const std::vector<int>& roots)
{
	tinygltf::Scene s;
	s.name = name;
	s.nodes = roots;
	Model.scenes.push_back(s);
	// Only the first scene becomes the default, so a later scene added by a test does not displace
	// the fixture's.
	if (Model.defaultScene < 0)
		Model.defaultScene = 0;
	return int(Model.scenes.size()) - 1;
}

// Finds the animation by name or appends it, so channels sharing a name land in one animation.
int CGltfBuilder::AnimationIndex(const std::string& name)
{
	for (size_t i = 0; i < Model.animations.size(); ++i)
		if (Model.animations[i].name == name)
			return int(i);
	tinygltf::Animation a;
	a.name = name;
	Model.animations.push_back(a);
	return int(Model.animations.size()) - 1;
}

void CGltfBuilder::Channel(const std::string& animation, int node, const std::string& path,
                           const std::vector<float>& times, const std::vector<float>& values,
                           const std::string& interpolation)
{
	int a = AnimationIndex(animation);
	tinygltf::AnimationSampler s;
	s.input = Floats(times, TINYGLTF_TYPE_SCALAR);
	// Rotations are quaternions (VEC4); translation and scale keys are VEC3. E.g. 2 times with 6
	// values give two VEC3 keys.
	s.output = Floats(values, path == "rotation" ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3);
	s.interpolation = interpolation;
	// Taken only after AnimationIndex, whose push_back could move the animations; each channel
	// gets its own sampler.
	tinygltf::Animation& anim = Model.animations[size_t(a)];
	anim.samplers.push_back(s);
	tinygltf::AnimationChannel c;
	c.sampler = int(anim.samplers.size()) - 1;
	c.target_node = node;
	c.target_path = path;
	anim.channels.push_back(c);
}

std::vector<uint8_t> CGltfBuilder::Glb()
{
	// A copy, so writing pads and clears nothing in the builder's own model.
	tinygltf::Model copy = Model;
	// With no URI, the writer embeds buffer 0 as the GLB binary chunk.
	copy.buffers[0].uri.clear();
	// GLB chunks must be multiples of 4 bytes.
	while (copy.buffers[0].data.size() % 4)
		copy.buffers[0].data.push_back(0);
	// The arguments to the stream writer below are prettyPrint false and writeBinary true, which
	// make a GLB.
	tinygltf::TinyGLTF writer;
	// Images keep their URIs: the fixtures name textures, they hold none.
	writer.SetImageWriter([](const std::string*, const std::string*, const tinygltf::Image*, bool, std::string*,
	                         void*) { return false; },
	                      nullptr);
	std::ostringstream out;
	writer.WriteGltfSceneToStream(&copy, out, false, true);
	std::string s = out.str();
	return std::vector<uint8_t>(s.begin(), s.end());
}

// JSON is padded with spaces and BIN with zeros, each to a multiple of 4. The total length counts
// the 12-byte header and both 8-byte chunk headers: 50 JSON bytes padded to 52 plus 4 BIN bytes
// give 12+8+52+8+4 = 84.
std::vector<uint8_t> GlbOf(const std::string& json, const std::vector<uint8_t>& bin)
{
	std::string text = json;
	while (text.size() % 4)
		text += ' ';
	std::vector<uint8_t> data = bin;
	while (data.size() % 4)
		data.push_back(0);
	// Writes a 32-bit value least significant byte first, as GLB's little-endian fields need.
	auto put = [](std::vector<uint8_t>& out, uint32_t v) {
		for (int i = 0; i < 4; ++i)
			out.push_back(uint8_t(v >> (8 * i)));
	};
	std::vector<uint8_t> out;
	// Header: magic, version 2, total length; each chunk then has its length, its type and its
	// data.
	put(out, 0x46546C67);
	put(out, 2);
	put(out, uint32_t(12 + 8 + text.size() + 8 + data.size()));
	put(out, uint32_t(text.size()));
	put(out, 0x4E4F534A);
	out.insert(out.end(), text.begin(), text.end());
	put(out, uint32_t(data.size()));
	put(out, 0x004E4942);
	out.insert(out.end(), data.begin(), data.end());
	return out;
}

CGltfBuilder TwoBoneTube()
{
	CGltfBuilder b;
	int root = b.Node("Bip01");
	// The spine sits 1 m up the Y axis under the root.
	int spine = b.Node("Bip01 Spine", root, {0, 1, 0});
	int skin = b.Skin({root, spine});
	std::vector<SSkinnedVertex> v;
	for (int level = 0; level < 2; ++level)
		for (int k = 0; k < 4; ++k)
		{
			// The low two bits of k pick the corner: k=0 gives (-0.1, -0.1), k=3 gives (0.1, 0.1);
			// the normal points outward along x and z.
			float x = (k & 1) ? 0.1f : -0.1f, z = (k & 2) ? 0.1f : -0.1f;
			// Ring 0 lies at y=0 on joint 0 and ring 1 at y=1 on joint 1, each with weight 1 in
			// the first slot.
			SSkinnedVertex s{{x, float(level), z}, {x, 0, z}, {float(k) / 4, float(level)}, {uint16_t(level), 0, 0, 0},
			                 {1, 0, 0, 0}};
			v.push_back(s);
		}
	// Two quads between the rings, on corners 0-1 and 2-3: four triangles, 12 indices.
	std::vector<uint16_t> idx = {0, 1, 4, 1, 5, 4, 2, 3, 6, 3, 7, 6};
	int material = b.Material("Skin_fcc:grn", b.Texture("skin.dds"));
	int mesh = b.Mesh("Tube", v, idx, true, material);
	int node = b.MeshNode("TubeMesh", mesh, skin);
	// The skeleton root and the mesh node are both scene roots, so the mesh node has no parent
	// joint.
	b.Scene("Tube", {root, node});
	return b;
}

}  // namespace granny::testing
