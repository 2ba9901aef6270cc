// Conversion of skinned meshes: vertex formats, weights and palettes, the
// bone table of the palette offsets, levels of detail and materials.
#include "render/scene/GrannyMesh.h"

#include "base/tests/AssertWatch.h"
#include "render/device/MaterialManager.h"
#include "render/scene/tests/GrannyTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using granny::testing::CGltfBuilder;
using granny::testing::SSkinnedVertex;
using grannytest::CGlbFile;
using grannytest::CLogs;

namespace {

// A skeleton of n joints in a chain "j0", "j1", ... one metre apart, and a
// mesh "M" of one triangle a joint list: vertex k weighs joints[k] fully.
CGltfBuilder Palette(int joints, const std::vector<uint16_t>& weighed, bool secondUv = true)
{
	// The builder collects the joints, skin, mesh, material and scene that Glb() later turns into
	// file bytes.
	CGltfBuilder b;
	std::vector<int> nodes;
	// Each joint after the first is a child of the one before it, 1 along y from it; joint 0 is a
	// root (parent -1) at its origin.
	for (int i = 0; i < joints; ++i)
		nodes.push_back(b.Node("j" + std::to_string(i), i ? nodes.back() : -1, {0, i ? 1.0 : 0.0, 0}));
	int skin = b.Skin(nodes);
	std::vector<SSkinnedVertex> v;
	for (size_t k = 0; k < weighed.size(); ++k)
		v.push_back(SSkinnedVertex{{float(k), 0, 0}, {0, 0, 2}, {0.5f, 0.25f}, {weighed[k], 0, 0, 0}, {1, 0, 0, 0}});
	// Repeats the last vertex until the count is a multiple of 3, so the list forms whole
	// triangles: 4 weighed joints give 6 vertices.
	while (v.size() % 3)
		v.push_back(v.back());
	// The material name carries the "_fcc:grn" suffix; secondUv decides whether the mesh gets a
	// second texture coordinate set.
	int mesh = b.Mesh("M", v, {}, true, b.Material("M_fcc:grn", b.Texture("m.dds")), secondUv);
	// The scene's roots are the joint chain and the node that binds the mesh to the skin.
	b.Scene("S", {nodes[0], b.MeshNode("MNode", mesh, skin)});
	return b;
}

// Reads the builder's GLB bytes through granny from memory and frees the file on destruction; the
// bytes stay held in glb alongside it.
struct SFile
{
	explicit SFile(CGltfBuilder b) : glb(b.Glb())
	{
		file = granny::ReadEntireFileFromMemory(glb.size(), glb.data(), "test.gr2");
		info = granny::GetFileInfo(file);
	}
	~SFile() { granny::FreeFile(file); }
	// Mesh() and Skeleton() dereference info, so each test asserts info before calling them.
	const granny::mesh* Mesh() const { return info->Meshes[0]; }
	const granny::skeleton* Skeleton() const { return info->Skeletons[0]; }
	std::vector<uint8_t> glb;
	granny::file* file;
	granny::file_info* info;
};

using GrannyMesh = grannytest::GrannyScene;

}  // namespace

TEST(GrannyMeshFormat, MembersGiveTheFormat)
{
	using granny::data_type_definition;
	// Member definitions to combine into vertex layouts: W2/I2 are two-influence weights and
	// indices, and T1wide is a second set with three components instead of two.
	const data_type_definition P{granny::Real32Member, "Position", 3}, N{granny::Real32Member, "normal", 3},
	    T0{granny::Real32Member, "TextureCoordinates0", 2}, T1{granny::Real32Member, "TextureCoordinates1", 2},
	    T1wide{granny::Real32Member, "TextureCoordinates1", 3}, W{granny::NormalUInt8Member, "BoneWeights", 4},
	    I{granny::UInt8Member, "BoneIndices", 4}, W2{granny::NormalUInt8Member, "BoneWeights", 2},
	    I2{granny::UInt8Member, "BoneIndices", 2}, End{granny::EndMember, nullptr, 0};
	struct SRow
	{
		std::vector<data_type_definition> members;
		int format;
		const char* missing;  // named in the report
	};
	// Each row gives a layout, the format it must yield and, for a missing member, the text the
	// report must hold; a second set of the wrong width or weights without indices are invalid
	// without naming a member.
	const SRow rows[] = {
	    {{P, N, T0, End}, GRANNY_VF_332, nullptr},
	    {{P, N, T0, T1, End}, GRANNY_VF_3322, nullptr},
	    {{P, W2, I2, N, T0, End}, GRANNY_VF_32232, nullptr},
	    {{P, W, I, N, T0, End}, GRANNY_VF_34432, nullptr},
	    {{P, W, I, N, T0, T1, End}, GRANNY_VF_344322, nullptr},
	    {{P, W, I, N, T0, T1wide, End}, GRANNY_VF_INVALID, nullptr},
	    {{P, W, N, T0, End}, GRANNY_VF_INVALID, nullptr},
	    {{P, W, I, N, End}, GRANNY_VF_INVALID, "mesh 'Body' has no TextureCoordinates0 (TEXCOORD_0)"},
	    {{P, W, I, T0, End}, GRANNY_VF_INVALID, "mesh 'Body' has no Normal (NORMAL)"},
	};
	for (const SRow& r : rows)
	{
		// Only the member types are given (no vertices, no data), so the format comes from the
		// layout alone.
		granny::vertex_data data{r.members.data(), 0, 0, nullptr};
		granny::mesh m{};
		std::snprintf(m.Name, sizeof m.Name, "Body");
		m.PrimaryVertexData = &data;
		CAssertWatch watch;
		EXPECT_EQ(gr2::GetVertexFormat(&m), r.format) << r.members.size();
		// The assertion is raised exactly for the rows whose format is invalid.
		EXPECT_EQ(watch.Contains("CObjectGrannyFile::GetVertexFormat Invalid VertexFormat"), r.format == GRANNY_VF_INVALID);
		if (r.missing) {
			EXPECT_NE(watch.Last().find(r.missing), std::string::npos) << watch.Last();
		}
	}
	EXPECT_STREQ(gr2::GetVertexFormatName(GRANNY_VF_34432), "vf34432");
}

TEST_F(GrannyMesh, WeightsPalettesAndTheOneSetFormat)
{
	// Joints 7, 3, 9 in that order: base bone 3, offsets (4, 0, 6).
	SFile f(Palette(10, {7, 3, 9}, false));
	ASSERT_TRUE(f.info);
	// With secondUv false there is one texture set, yet the format is still the two-set-free
	// 34432.
	EXPECT_EQ(gr2::GetVertexFormat(f.Mesh()), GRANNY_VF_34432);
	SGrannyMeshDesc* d = gr2::CreateMesh(f.Mesh(), f.Skeleton(), IBrellMaterialManager::m_pSingleton);
	ASSERT_TRUE(d);
	const SGrannyBoneMap& map = d->boneMap[0];
	EXPECT_EQ(map.baseBone, 3);
	ASSERT_EQ(map.boneCount, 3);
	EXPECT_EQ(map.boneOffsets[0], 4);
	EXPECT_EQ(map.boneOffsets[1], 0);
	EXPECT_EQ(map.boneOffsets[2], 6);
	// One influence a vertex: the one-bone path.
	EXPECT_EQ(map.influenceCount, 1);
	const SGrannySkinnedVertex& v = d->lod[0].vertices[1];
	EXPECT_FLOAT_EQ(v.weights[0], 1.0f);
	EXPECT_FLOAT_EQ(v.weights[1], 0.0f);
	EXPECT_EQ(v.bones[0], 1);  // joint 3 is palette entry 1
	EXPECT_EQ(v.bones[1], kGrannyNoBone);
	EXPECT_EQ(v.bones[3], kGrannyNoBone);
	EXPECT_FLOAT_EQ(v.uv0[0], 0.5f);
	EXPECT_FLOAT_EQ(v.uv1[0], 0.0f);  // no second set: 0
	EXPECT_FLOAT_EQ(v.normal[2], 1.0f);  // unit length
	EXPECT_GE(d->materialHandle, 0);
	gr2::FreeGrannyMeshDesc(d);
}

TEST_F(GrannyMesh, TheInfluenceCountIsTheTrueMaximum)
{
	CGltfBuilder b = Palette(4, {0, 1, 2});
	// Vertex 0 weighs all four joints.
	auto& prim = b.Model.meshes[0].primitives[0];
	const tinygltf::Accessor& wa = b.Model.accessors[size_t(prim.attributes["WEIGHTS_0"])];
	const tinygltf::Accessor& ja = b.Model.accessors[size_t(prim.attributes["JOINTS_0"])];
	const float w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
	const uint16_t j[4] = {0, 1, 2, 3};
	std::memcpy(b.Model.buffers[0].data.data() + b.Model.bufferViews[size_t(wa.bufferView)].byteOffset, w, sizeof w);
	std::memcpy(b.Model.buffers[0].data.data() + b.Model.bufferViews[size_t(ja.bufferView)].byteOffset, j, sizeof j);
	SFile f(b);
	ASSERT_TRUE(f.info);
	SGrannyMeshDesc* d = gr2::CreateMesh(f.Mesh(), f.Skeleton(), IBrellMaterialManager::m_pSingleton);
	ASSERT_TRUE(d);
	// The count is the maximum over all vertices: 4 from vertex 0, though every other vertex has
	// 1.
	EXPECT_EQ(d->boneMap[0].influenceCount, 4);
	for (int k = 0; k < 4; ++k)
		EXPECT_NE(d->lod[0].vertices[0].bones[k], kGrannyNoBone) << k;
	gr2::FreeGrannyMeshDesc(d);
}

TEST_F(GrannyMesh, TwentyOneBonesAreReportedAndKept)
{
	std::vector<uint16_t> weighed;
	for (uint16_t i = 0; i < 21; ++i)
		weighed.push_back(i);
	// 21 joints, each weighed fully by one vertex, so the palette needs 21 entries.
	SFile f(Palette(21, weighed));
	ASSERT_TRUE(f.info);
	CAssertWatch watch;
	SGrannyMeshDesc* d = gr2::CreateMesh(f.Mesh(), f.Skeleton(), IBrellMaterialManager::m_pSingleton);
	ASSERT_TRUE(d);
	EXPECT_TRUE(watch.Saw("CreateBoneMap(): Error, bone-array too large (20 bones max)!"));
	// Over the limit the map is still built in full; the report is the only effect.
	EXPECT_EQ(d->boneMap[0].boneCount, 21);
	gr2::FreeGrannyMeshDesc(d);
}

TEST(GrannyMeshPalette, OffsetsUpTo255HaveTheirEntry)
{
	// A hand-made skeleton of 256 bones (more than files may hold) and a mesh
	// that weighs bones 0 and 255: offsets 0 and 255, the last table entry.
	std::vector<granny::bone> bones(256);
	for (int i = 0; i < 256; ++i)
		std::snprintf(bones[size_t(i)].Name, sizeof bones[0].Name, "b%d", i);
	granny::skeleton skeleton{"s", 256, bones.data(), nullptr};
	granny::bone_binding bindings[2] = {{"b0", {}, {}}, {"b255", {}, {}}};
	granny::mesh mesh{};
	mesh.BoneBindingCount = 2;
	mesh.BoneBindings = bindings;
	granny::mesh_binding* binding = granny::NewMeshBinding(&mesh, &skeleton, &skeleton);
	SGrannySkinnedVertex vertices[2] = {};
	vertices[0].weights[0] = vertices[1].weights[0] = 1;
	// Vertex 1 names binding 1 ("b255"), vertex 0 binding 0.
	vertices[1].bones[0] = 1;
	// The level has no index array (null, count 0); only the vertices matter to the bone map.
	SGrannyLODMesh level{vertices, nullptr, 2, 0, 0};
	SGrannyBoneMap map{};
	gr2::CreateBoneMap(map, level, binding);
	ASSERT_EQ(map.boneCount, 2);
	EXPECT_EQ(map.boneOffsets[1], 255);
	CAssertWatch watch;
	gr2::RemapBoneIndices(level, map, binding);
	// Binding 1 is palette entry 1, so the index stays 1 and no assertion is raised at the top
	// offset.
	EXPECT_EQ(vertices[1].bones[0], 1);
	EXPECT_EQ(watch.Raised(), 0u) << watch.Last();
	// The test owns the map's offsets array and frees it with delete[].
	delete[] map.boneOffsets;
	granny::FreeMeshBinding(binding);
}

TEST_F(GrannyMesh, LevelOneWithoutLevelTwo)
{
	// Level 1: the same mesh of fewer vertices.
	AddMeshFile("Tube_l1.gr2", Palette(3, {0, 1, 2}).Glb());
	SFile f(Palette(3, {0, 1, 2, 0, 1, 2}));
	ASSERT_TRUE(f.info);
	SGrannyMeshDesc* d = gr2::CreateMesh(f.Mesh(), f.Skeleton(), IBrellMaterialManager::m_pSingleton);
	ASSERT_TRUE(d);
	CAssertWatch watch;
	// LoadLOD looks for the path with "_l1" and "_l2" appended; only the first exists, so the
	// second is reported.
	gr2::LoadLOD(d, "m", "Characters\\Tube", f.Skeleton());
	EXPECT_TRUE(watch.Saw("Error, no file Characters\\Tube_l2 found in resource system !")) << watch.Last();
	EXPECT_EQ(d->lod[0].vertexCount, 6);
	EXPECT_EQ(d->lod[1].vertexCount, 3);
	EXPECT_NE(d->lod[1].vertices, d->lod[0].vertices);
	// The missing level 2 shares level 1's arrays and bone offsets rather than level 0's.
	EXPECT_EQ(d->lod[2].vertices, d->lod[1].vertices);
	EXPECT_EQ(d->boneMap[2].boneOffsets, d->boneMap[1].boneOffsets);
	int vertices = 0, indices = 0;
	gr2::FreeGrannyMeshDesc(d, &vertices, &indices);
	// Shared arrays are counted once: 6 vertices at level 0 plus 3 at level 1 give 9, and the 9
	// indices add up the same way.
	EXPECT_EQ(vertices, 9);
	EXPECT_EQ(indices, 9);
}

TEST_F(GrannyMesh, MaterialsAndTheirCodes)
{
	CGltfBuilder b = Palette(2, {0, 1, 0});
	// A name without the "_fcc" suffix makes ImportMaterial log that no FCC is assigned.
	b.Model.materials[0].name = "Skin";
	// The material's extras give a specular colour, a shininess and a second diffuse texture bound
	// to texture set 1.
	b.Model.materials[0].extras = tinygltf::Value(tinygltf::Value::Object{
	    {"Specular Color", tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(1.0), tinygltf::Value(0.5),
	                                                              tinygltf::Value(0.0)})},
	    {"Shininess", tinygltf::Value(0.25)},
	    {"Diffuse Color 2", tinygltf::Value(tinygltf::Value::Object{{"index", tinygltf::Value(b.Texture("cm_detail.dds"))},
	                                                                {"texCoord", tinygltf::Value(1)}})}});
	// The normal texture becomes the single bump texture.
	b.Model.materials[0].normalTexture.index = b.Texture("bump.dds");
	SFile f(b);
	ASSERT_TRUE(f.info);
	SMaterialDescV3 desc{};
	CLogs logs;
	CAssertWatch watch;
	// Sets 0 and 1, "cm_" not in the first: the second comes first and the
	// sets are swapped.
	EXPECT_TRUE(gr2::ImportMaterial(desc, f.Mesh()->MaterialBindings[0].Material));
	EXPECT_TRUE(logs.Contains("*** ImportMaterial(): No FCC assigned to material (Skin)!!!"));
	EXPECT_EQ(watch.Raised(), 0u) << watch.Last();
	EXPECT_EQ(desc.diffuseCount, 2u);
	EXPECT_STREQ(desc.diffuseTextures[0].fileName, "cm_detail.dds");
	EXPECT_EQ(desc.diffuseTextures[0].channel, 0u);
	EXPECT_STREQ(desc.diffuseTextures[1].fileName, "m.dds");
	EXPECT_EQ(desc.diffuseTextures[1].kind, 2u);
	EXPECT_EQ(desc.bumpCount, 1u);
	EXPECT_STREQ(desc.bumpTextures[0].fileName, "bump.dds");
	// Each channel scales by 255 and drops the fraction: 1 gives FF, 0.5 gives 127.5 and so 7F, 0
	// gives 00.
	EXPECT_EQ(desc.specular, 0x00FF7F00u);
	// A shininess of 0.25 gives a power of 25.
	EXPECT_FLOAT_EQ(desc.power, 25.0f);
	EXPECT_EQ(desc.ambient, 0xFFFFFFFFu);
	EXPECT_EQ(desc.alphaMode, kDerivedAlphaMode);
}
