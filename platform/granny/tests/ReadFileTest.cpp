// Reading files: what a sound file maps to, and the refusals of bad input,
// each one message naming the file.
#include "platform/granny/Granny.h"
#include "platform/granny/tests/GltfFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace granny;
using granny::testing::CGltfBuilder;
using granny::testing::TwoBoneTube;

namespace {

// Collects every logged message while alive; the destructor clears the callback, so no message is
// routed to a capture already destroyed.
struct SLogCapture
{
	std::vector<std::string> Lines;
	SLogCapture()
	{
		SetLogCallback(log_callback{[](log_message_type, const char* m, void* u) {
			                            static_cast<SLogCapture*>(u)->Lines.push_back(m);
		                            },
		                            this});
	}
	~SLogCapture() { SetLogCallback(log_callback{nullptr, nullptr}); }
};

// Patches or reads a 32-bit field at a byte offset of a GLB, in the host's byte order.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
	std::memcpy(b.data() + at, &v, 4);
}

uint32_t GetU32(const std::vector<uint8_t>& b, size_t at)
{
	uint32_t v;
	std::memcpy(&v, b.data() + at, 4);
	return v;
}

}  // namespace

TEST(GrannyReadFile, TheTubeMapsToModelSkeletonMeshAndMaterial)
{
	CGltfBuilder b = TwoBoneTube();
	// A scene holding only the root node becomes a second model; the test expects it to have no
	// mesh bindings.
	b.Scene("Second", {0});
	std::vector<uint8_t> glb = b.Glb();
	file* f = ReadEntireFileFromMemory(glb.size(), glb.data(), "tube.gr2");
	ASSERT_TRUE(f);
	file_info* info = GetFileInfo(f);
	ASSERT_EQ(info->ModelCount, 2);
	EXPECT_STREQ(info->Models[0]->Name, "Tube");
	EXPECT_EQ(info->Models[1]->MeshBindingCount, 0);
	const skeleton* s = info->Models[0]->Skeleton;
	ASSERT_EQ(s->BoneCount, 2);
	EXPECT_STREQ(s->Bones[1].Name, "Bip01 Spine");
	EXPECT_EQ(s->Bones[1].ParentIndex, 0);
	EXPECT_FLOAT_EQ(s->Bones[1].LocalTransform.Position[1], 1.0f);
	int32_t bone = -1;
	// The lookup is expected to ignore case.
	EXPECT_TRUE(FindBoneByName(s, "bip01 SPINE", bone));
	EXPECT_EQ(bone, 1);
	EXPECT_FALSE(FindBoneByName(s, "Bip01 Head", bone));

	ASSERT_EQ(info->Models[0]->MeshBindingCount, 1);
	const mesh* m = info->Models[0]->MeshBindings[0].Mesh;
	EXPECT_STREQ(m->Name, "Tube");
	EXPECT_FALSE(MeshIsRigid(m));
	EXPECT_EQ(GetMeshVertexCount(m), 8);
	EXPECT_EQ(GetMeshIndexCount(m), 12);
	EXPECT_EQ(GetMeshTriangleGroupCount(m), 1);
	EXPECT_EQ(GetMeshBytesPerIndex(m), 2);
	// The expected vertex layout, in this order, ends with an EndMember entry.
	const char* names[] = {"Position", "BoneWeights", "BoneIndices", "Normal", "TextureCoordinates0"};
	const data_type_definition* type = GetMeshVertexType(m);
	for (const char* name : names)
		EXPECT_STREQ((type++)->Name, name);
	EXPECT_EQ(type->Type, EndMember);
	// Vertex 4 lies at the spine: weight byte 255 on joint 1.
	const uint8_t* v = static_cast<const uint8_t*>(GetMeshVertices(m)) + 4 * 40;
	EXPECT_EQ(v[12], 255);
	EXPECT_EQ(v[16], 1);
	// The spine's box in its bind space: y = 0, x and z +-0.1.
	ASSERT_EQ(m->BoneBindingCount, 2);
	EXPECT_FLOAT_EQ(m->BoneBindings[1].OBBMin[0], -0.1f);
	EXPECT_FLOAT_EQ(m->BoneBindings[1].OBBMax[1], 0.0f);
	// Binding the mesh to its own skeleton maps bone 1 to bone 1.
	mesh_binding* binding = NewMeshBinding(m, s, s);
	EXPECT_EQ(GetMeshBindingToBoneIndices(binding)[1], 1);
	FreeMeshBinding(binding);

	const material* mat = m->MaterialBindings[0].Material;
	EXPECT_STREQ(mat->Name, "Skin_fcc:grn");
	ASSERT_EQ(mat->MapCount, 1);
	EXPECT_STREQ(mat->Maps[0].Usage, "Diffuse Color");
	EXPECT_STREQ(mat->Maps[0].Material->Texture->FromFileName, "skin.dds");
	struct
	{
		int32_t channel;
	} uvw{};
	// glTF's texCoord 0 is expected to come out as UVWChannel 1.
	const data_type_definition def[] = {{Int32Member, "UVWChannel", 1}, {EndMember, nullptr, 0}};
	ConvertSingleObject(mat->Maps[0].Material->ExtendedData, def, &uvw);
	EXPECT_EQ(uvw.channel, 1);
	FreeFile(f);
}

TEST(GrannyReadFile, WeightsBecomeBytesThatSumTo255HeaviestFirst)
{
	CGltfBuilder b = TwoBoneTube();
	// Each accessor's view starts with vertex 0, so writing at the view's offset overwrites only
	// that vertex.
	auto& buffer = b.Model.buffers[0].data;
	// Vertex 0's weights (0.2, 0.5, 0.3, 0) on joints (0, 1, 0, 1).
	const tinygltf::Accessor& wa = b.Model.accessors[size_t(b.Model.meshes[0].primitives[0].attributes["WEIGHTS_0"])];
	const tinygltf::Accessor& ja = b.Model.accessors[size_t(b.Model.meshes[0].primitives[0].attributes["JOINTS_0"])];
	float w[4] = {0.2f, 0.5f, 0.3f, 0};
	uint16_t j[4] = {0, 1, 0, 1};
	std::memcpy(buffer.data() + b.Model.bufferViews[size_t(wa.bufferView)].byteOffset, w, sizeof w);
	std::memcpy(buffer.data() + b.Model.bufferViews[size_t(ja.bufferView)].byteOffset, j, sizeof j);
	std::vector<uint8_t> glb = b.Glb();
	file* f = ReadEntireFileFromMemory(glb.size(), glb.data());
	ASSERT_TRUE(f);
	const uint8_t* v = static_cast<const uint8_t*>(GetMeshVertices(GetFileInfo(f)->Meshes[0]));
	// Expected sorted heaviest first: 0.5*255 = 127.5, 0.3*255 = 76.5, 0.2*255 = 51. Rounding must
	// still leave a sum of exactly 255: 128+77+51.
	EXPECT_NEAR(v[12], 128, 1);  // 0.5, 0.3, 0.2 of 255
	EXPECT_NEAR(v[13], 77, 1);
	EXPECT_EQ(v[14], 51);
	EXPECT_EQ(v[15], 0);
	EXPECT_EQ(v[12] + v[13] + v[14] + v[15], 255);
	// The joints follow their weights: 0.5 was on joint 1, then 0.3 and 0.2 both on joint 0.
	EXPECT_EQ(v[16], 1);
	EXPECT_EQ(v[17], 0);
	EXPECT_EQ(v[19], 0);  // zeros last, on joint 0
	FreeFile(f);
}

// Each row breaks either the model before it is written or the GLB bytes after. The read must then
// return null and log exactly one line, holding the quoted file name, "refused" and the row's
// reason.
TEST(GrannyReadFile, BadInputIsRefusedWithOneMessageNamingTheFile)
{
	using FModel = std::function<void(CGltfBuilder&)>;
	using FBytes = std::function<void(std::vector<uint8_t>&)>;
	struct SRow
	{
		const char* name;
		FModel model;
		FBytes bytes;
		const char* reason;
	};
	auto attribute = [](CGltfBuilder& b, const char* name) -> tinygltf::Accessor& {
		return b.Model.accessors[size_t(b.Model.meshes[0].primitives[0].attributes[name])];
	};
	static const float nan = std::numeric_limits<float>::quiet_NaN();
	const SRow rows[] = {
	    {"empty", nullptr, [](std::vector<uint8_t>& g) { g.resize(4); }, "too short"},
	    {"magic", nullptr, [](std::vector<uint8_t>& g) { g[0] = 'x'; }, "magic"},
	    {"version 1", nullptr, [](std::vector<uint8_t>& g) { PutU32(g, 4, 1); }, "version 2"},
	    {"length past the end", nullptr, [](std::vector<uint8_t>& g) { PutU32(g, 8, uint32_t(g.size() + 4)); }, "claims more"},
	    {"JSON past the end", nullptr, [](std::vector<uint8_t>& g) { PutU32(g, 12, 0x7fffffff); }, "JSON chunk runs past"},
	    {"first chunk BIN", nullptr, [](std::vector<uint8_t>& g) { PutU32(g, 16, 0x004E4942); }, "first chunk is not JSON"},
	    {"no BIN chunk", nullptr,
	     [](std::vector<uint8_t>& g) {
		     // Cuts the file after the JSON chunk (12-byte header + 8-byte chunk header + JSON
		     // length). It then fixes the total length, so the missing BIN chunk is the only
		     // fault.
		     g.resize(20 + GetU32(g, 12));
		     PutU32(g, 8, uint32_t(g.size()));
	     },
	     "no BIN chunk"},
	    {"BIN past the end", nullptr,
	     [](std::vector<uint8_t>& g) { PutU32(g, 20 + GetU32(g, 12), uint32_t(g.size())); }, "BIN chunk runs past"},
	    {"JSON garbage", nullptr,
	     [](std::vector<uint8_t>& g) {
		     // Bytes 20 onward are the start of the JSON text.
		     for (size_t i = 20; i < 40; ++i)
			     g[i] = '{';
	     },
	     "cannot be"},
	    {"buffer in a file", nullptr,
	     [](std::vector<uint8_t>& g) {
		     // Buffer 0, without a URI, is the BIN chunk; buffer 1 names a file on disk, which the
		     // reader must not open.
		     g = granny::testing::GlbOf(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4},)"
		                                R"({"uri":"/etc/hostname","byteLength":4}]})",
		                                {1, 2, 3, 4});
	     },
	     "cannot be read"},
	    {"accessor past its view", [&](CGltfBuilder& b) { attribute(b, "POSITION").count = 100; }, nullptr, "reads past"},
	    {"accessor offset past its view", [&](CGltfBuilder& b) { attribute(b, "NORMAL").byteOffset = 1000; }, nullptr, "reads past"},
	    {"positions as VEC2", [&](CGltfBuilder& b) { attribute(b, "POSITION").type = TINYGLTF_TYPE_VEC2; }, nullptr, "wrong type"},
	    {"joints as floats", [&](CGltfBuilder& b) { attribute(b, "JOINTS_0").componentType = TINYGLTF_COMPONENT_TYPE_FLOAT; attribute(b, "JOINTS_0").count = 4; }, nullptr, "wrong type"},
	    {"counts differ", [&](CGltfBuilder& b) { attribute(b, "NORMAL").count = 4; }, nullptr, "different counts"},
	    {"stride too small", [&](CGltfBuilder& b) { b.Model.bufferViews[size_t(attribute(b, "POSITION").bufferView)].byteStride = 4; }, nullptr, "bad stride"},
	    {"index past the vertices",
	     [](CGltfBuilder& b) {
		     // Index 8 equals the vertex count, one past the last vertex.
		     auto& a = b.Model.accessors[size_t(b.Model.meshes[0].primitives[0].indices)];
		     uint16_t big = 8;
		     std::memcpy(b.Model.buffers[0].data.data() + b.Model.bufferViews[size_t(a.bufferView)].byteOffset, &big, 2);
	     },
	     nullptr, "index beyond"},
	    {"joint past the skin",
	     [&](CGltfBuilder& b) {
		     // Joint 2 on vertex 0, while the skin has only joints 0 and 1.
		     uint16_t j = 2;
		     std::memcpy(b.Model.buffers[0].data.data() + b.Model.bufferViews[size_t(attribute(b, "JOINTS_0").bufferView)].byteOffset, &j, 2);
	     },
	     nullptr, "joint its skin"},
	    {"NaN position",
	     [&](CGltfBuilder& b) {
		     std::memcpy(b.Model.buffers[0].data.data() + b.Model.bufferViews[size_t(attribute(b, "POSITION").bufferView)].byteOffset, &nan, 4);
	     },
	     nullptr, "not finite"},
	    {"NaN node", [](CGltfBuilder& b) { b.Model.nodes[1].translation[1] = double(nan); }, nullptr, "bad transform"},
	    {"node cycle", [](CGltfBuilder& b) { b.Model.nodes[1].children.push_back(0); }, nullptr, "cycle"},
	    {"shared child", [](CGltfBuilder& b) { b.Model.nodes[2].children.push_back(1); }, nullptr, "child of two"},
	    {"missing child", [](CGltfBuilder& b) { b.Model.nodes[0].children.push_back(40); }, nullptr, "does not exist"},
	    {"256 bones",
	     [](CGltfBuilder& b) {
		     // 2 joints plus 254 make 256.
		     for (int i = 0; i < 254; ++i)
			     b.Model.skins[0].joints.push_back(b.Node("extra" + std::to_string(i)));
	     },
	     nullptr, "more than 255"},
	    {"65538 vertices",
	     [](CGltfBuilder& b) {
		     // No indices given, so the mesh needs all 65538 vertices.
		     std::vector<granny::testing::SSkinnedVertex> v(65538, granny::testing::SSkinnedVertex{{0, 0, 0}, {0, 1, 0}, {0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}});
		     b.Model.nodes[2].mesh = b.Mesh("Big", v, {});
	     },
	     nullptr, "more than 65535 vertices"},
	    {"line strip", [](CGltfBuilder& b) { b.Model.meshes[0].primitives[0].mode = TINYGLTF_MODE_LINE_STRIP; }, nullptr, "not a triangle list"},
	    {"falling key times", [](CGltfBuilder& b) { b.Channel("a", 1, "translation", {0, 1, 0.5f}, {0, 0, 0, 0, 1, 0, 0, 2, 0}); }, nullptr, "do not rise"},
	    {"keys without values", [](CGltfBuilder& b) { b.Channel("a", 1, "translation", {0, 1}, {0, 0, 0}); }, nullptr, "do not match"},
	    {"bad interpolation", [](CGltfBuilder& b) { b.Channel("a", 1, "translation", {0}, {0, 0, 0}, "BOUNCE"); }, nullptr, "interpolation"},
	    {"animated joint under a stretch",
	     [](CGltfBuilder& b) {
		     // A non-uniform scale on a new root above joint 0, which the scene now starts from,
		     // under an animated joint.
		     int rig = b.Node("Rig");
		     b.Model.nodes[size_t(rig)].scale = {1, 2, 1};
		     b.Model.nodes[size_t(rig)].children.push_back(0);
		     b.Model.scenes[0].nodes[0] = rig;
		     b.Channel("a", 0, "translation", {0}, {0, 0, 0});
	     },
	     nullptr, "moves joint 0 (\"Bip01\"), whose nodes above it that are not joints are not a rotation, a uniform scale"},
	    {"animated node missing", [](CGltfBuilder& b) { b.Channel("a", 1, "translation", {0}, {0, 0, 0}); b.Model.animations[0].channels[0].target_node = 50; }, nullptr, "does not exist"},
	};
	for (const SRow& r : rows)
	{
		// A fresh tube each row, so one row's change cannot leak into the next.
		CGltfBuilder b = TwoBoneTube();
		if (r.model)
			r.model(b);
		std::vector<uint8_t> glb = b.Glb();
		if (r.bytes)
			r.bytes(glb);
		// Installed only after the GLB is built, so only messages from the read are counted.
		SLogCapture log;
		file* f = ReadEntireFileFromMemory(glb.size(), glb.data(), "mods\\bad.gr2");
		EXPECT_EQ(f, nullptr) << r.name;
		FreeFile(f);
		ASSERT_EQ(log.Lines.size(), 1u) << r.name;
		EXPECT_NE(log.Lines[0].find("\"mods\\bad.gr2\" refused"), std::string::npos) << r.name << ": " << log.Lines[0];
		EXPECT_NE(log.Lines[0].find(r.reason), std::string::npos) << r.name << ": " << log.Lines[0];
	}
}

TEST(GrannyReadFile, NamesAreCut)
{
	CGltfBuilder b = TwoBoneTube();
	b.Model.nodes[1].name = std::string(40, 'b');
	b.Model.meshes[0].name = std::string(70, 'm');
	std::vector<uint8_t> glb = b.Glb();
	file* f = ReadEntireFileFromMemory(glb.size(), glb.data());
	ASSERT_TRUE(f);
	// The test expects bone names cut to 31 characters and mesh names to 63.
	EXPECT_EQ(std::strlen(GetFileInfo(f)->Skeletons[0]->Bones[1].Name), 31u);
	EXPECT_EQ(std::strlen(GetFileInfo(f)->Meshes[0]->Name), 63u);
	FreeFile(f);
}

TEST(GrannyReadFile, EveryAllocationGoesThroughTheHooksAndIsFreed)
{
	static int allocs, frees;
	allocs = frees = 0;
	// A zero-size request still gets a distinct non-null block, so every allocation is paired with
	// one free.
	SetAllocator([](const char*, int, size_t, size_t size) { ++allocs; return std::malloc(size ? size : 1); },
	             [](const char*, int, void* p) { ++frees; std::free(p); });
	{
		CGltfBuilder b = TwoBoneTube();
		// Lifts the spine from y=1 to y=3 over one second.
		b.Channel("lift", 1, "translation", {0, 1}, {0, 1, 0, 0, 3, 0});
		std::vector<uint8_t> glb = b.Glb();
		file* f = ReadEntireFileFromMemory(glb.size(), glb.data());
		ASSERT_TRUE(f);
		file_info* info = GetFileInfo(f);
		model_instance* i = InstantiateModel(info->Models[0]);
		controlled_animation_builder* builder = BeginControlledAnimation(0, info->Animations[0]);
		SetTrackGroupTarget(builder, 0, i);
		EXPECT_TRUE(EndControlledAnimation(builder));
		// Sized for the tube's two bones; the sample at time 2 lies past the last key.
		local_pose* lp = NewLocalPose(2);
		world_pose* wp = NewWorldPose(2);
		SampleModelAnimationsAccelerated(i, 2, nullptr, lp, wp);
		FreeLocalPose(lp);
		FreeWorldPose(wp);
		FreeModelInstance(i);
		FreeFile(f);
	}
	// Hooks are removed before counting, so the counts cover only the work in the block above.
	SetAllocator(nullptr, nullptr);
	EXPECT_GT(allocs, 10);
	EXPECT_EQ(allocs, frees);

	// A file read under the hooks and freed after they were taken out still
	// goes back to them.
	allocs = frees = 0;
	SetAllocator([](const char*, int, size_t, size_t size) { ++allocs; return std::malloc(size ? size : 1); },
	             [](const char*, int, void* p) { ++frees; std::free(p); });
	std::vector<uint8_t> glb = TwoBoneTube().Glb();
	file* f = ReadEntireFileFromMemory(glb.size(), glb.data());
	// The hooks go before FreeFile, yet the frees are still expected to reach them.
	SetAllocator(nullptr, nullptr);
	FreeFile(f);
	EXPECT_GT(frees, 0);
	EXPECT_EQ(allocs, frees);
}
