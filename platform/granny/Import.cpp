// Reading a GLB file into the runtime's objects: the container check, the
// glTF parser with no file system and no image decoder, the checks of
// everything the file's objects are made from, then the objects.
//
// Mapping: one model per scene; the skeleton is the first skin (bone i =
// joint i, parent = the nearest joint above it, rest = its local TRS up to
// that parent, inverse world = its inverse bind matrix); a mesh's primitives
// are triangle groups on one vertex array; a bone binding per joint of the
// mesh's skin, boxed around the vertices it weighs in its bind space; an
// animation is one track group with a track per animated node. A joint whose
// glTF parent is not its bone parent (nodes that are not joints lie between)
// has the fixed transform of those nodes folded into its rest transform, and
// into the keys of its tracks, since a playing track replaces the rest.
#include "platform/granny/Container.h"
#include "platform/granny/GrannyInternal.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace granny {
namespace {

using detail::CopyName;
using detail::TVec;

// Rest local transform and matrix of every node.
struct SNodeInfo
{
	// The index of the glTF parent node, or -1 for a root. CheckNodes sets it from the parents'
	// children lists and refuses a node that two parents list.
	int Parent = -1;
	// The node's rest matrix: its glTF matrix as given, or its translation, rotation and scale
	// composed.
	float Local[16];
	// Local times the parent's World (row vectors), so a root's World equals its Local.
	float World[16];
};

// The fixed transform between a joint's bone parent and its glTF parent,
// as keys take it: p' = p * Matrix (row vectors), q' = Rotation then q,
// s' = Scale * s. Similar: the transform is a rotation, a uniform scale and
// a translation, the only kind a track's keys can carry exactly.
struct SFold
{
	// Set when some element of the fixed transform differs from the identity by more than
	// kFoldTolerance.
	bool Present = false;
	// Rotation and Scale are valid only when this is set. Without it only Matrix is meaningful,
	// and BuildAnimations refuses any track on that joint.
	bool Similar = false;
	float Matrix[16];
	float Rotation[4];
	float Scale = 1;
};

// Relative tolerance of the fold's checks (the float rounding of a chain of
// node matrices stays well below it).
constexpr float kFoldTolerance = 1e-4f;

// The fold of a fixed transform m: absent for the identity.
SFold FoldOf(const float m[16])
{
	// Present is decided first. Similar additionally needs three basis rows of equal length, each
	// pair orthogonal, a positive determinant and a decomposition by MatrixToTransform.
	SFold f;
	std::memcpy(f.Matrix, m, sizeof f.Matrix);
	float identity[16];
	detail::Identity4x4(identity);
	for (int k = 0; k < 16 && !f.Present; ++k)
		f.Present = std::fabs(m[k] - identity[k]) > kFoldTolerance;
	if (!f.Present)
		return f;
	// The lengths of the three basis rows. For a rotation with a uniform scale of 2, each length
	// is 2.
	float len[3];
	for (int i = 0; i < 3; ++i)
		len[i] = std::sqrt(m[i * 4] * m[i * 4] + m[i * 4 + 1] * m[i * 4 + 1] + m[i * 4 + 2] * m[i * 4 + 2]);
	// k is the mean length, the candidate uniform scale. A zero or non-finite mean leaves the fold
	// present but not similar.
	const float k = (len[0] + len[1] + len[2]) / 3;
	if (!(k > 0) || !std::isfinite(k))
		return f;
	bool similar = true;
	for (int i = 0; i < 3; ++i)
	{
		similar = similar && std::fabs(len[i] - k) <= kFoldTolerance * k;
		// Pairing each row with the next (0 with 1, 1 with 2, 2 with 0) covers all three pairs. A
		// dot product above the tolerance, scaled by k squared, means shear.
		const int j = (i + 1) % 3;
		const float dot = m[i * 4] * m[j * 4] + m[i * 4 + 1] * m[j * 4 + 1] + m[i * 4 + 2] * m[j * 4 + 2];
		similar = similar && std::fabs(dot) <= kFoldTolerance * k * k;
	}
	// A determinant that is not positive means a mirror or a collapsed axis. A rotation with a
	// positive scale never produces one.
	const float det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
	                  m[2] * (m[4] * m[9] - m[5] * m[8]);
	transform t;
	if (!similar || !(det > 0) || !detail::MatrixToTransform(m, t))
		return f;
	f.Similar = true;
	f.Scale = k;
	// Only the orientation of the decomposition is kept. The translation stays in Matrix, which
	// ApplyFold uses for positions.
	std::memcpy(f.Rotation, t.Orientation, sizeof f.Rotation);
	return f;
}

// Carries a fold into a curve's values: positions through the whole
// transform (a cubic spline's tangents through its linear part only),
// rotations after the fold's rotation, scales by its scale.
// The values follow the curve's key times in its data.
void ApplyFold(const SFold& f, const std::string& path, const curve& c, float* v)
{
	// Cubic-spline curves store three groups per key, so count covers every stored group. For
	// example, 4 cubic keys give 12 and 4 linear keys give 4.
	const size_t per = c.Interpolation == CurveCubicSpline ? 3 : 1;
	const size_t count = size_t(c.KeyCount) * per;
	for (size_t k = 0; k < count; ++k)
	{
		float* x = v + k * size_t(c.Dimension);
		if (path == "translation")
		{
			// Only a value takes the fold's translation: every group when per is 1, or the middle
			// of each cubic triple (k % 3 == 1). Tangents are directions, so they take the linear
			// part alone.
			const bool value = per == 1 || k % 3 == 1;
			float p[3];
			// Row vector times Matrix: p'[j] is x dotted with column j of the upper 3x3, plus
			// Matrix[12 + j] for values.
			for (int j = 0; j < 3; ++j)
				p[j] = x[0] * f.Matrix[j] + x[1] * f.Matrix[4 + j] + x[2] * f.Matrix[8 + j] + (value ? f.Matrix[12 + j] : 0);
			std::memcpy(x, p, sizeof p);
		}
		else if (path == "rotation")
			detail::QuatMultiply(f.Rotation, x, x);
		else
			for (int j = 0; j < 3; ++j)
				x[j] *= f.Scale;
	}
}

// Component-type sets an accessor may have.
constexpr unsigned kFloat = 1u << 0;
constexpr unsigned kUByte = 1u << 1;
constexpr unsigned kUShort = 1u << 2;
constexpr unsigned kUInt = 1u << 3;
constexpr unsigned kByteN = 1u << 4;
constexpr unsigned kShortN = 1u << 5;
constexpr unsigned kUByteN = 1u << 6;
constexpr unsigned kUShortN = 1u << 7;

// A stored component as a number (a double holds every value of each type).
template <class T>
double Stored(const uint8_t* p)
{
	T value;
	std::memcpy(&value, p, sizeof value);
	return double(value);
}

// How a component type is read: its size, its set as stored and as
// normalised (0: never read so), the value a normalised one maps to 1 (0:
// normalising changes nothing) and its reader.
struct SComponentType
{
	int Type;
	int Size;
	unsigned Plain;
	unsigned Normalised;
	float Largest;
	double (*Read)(const uint8_t* p);
};

// The signed integer types have no plain set and INT has neither set, so View refuses them
// wherever a stored integer is wanted. A normalised read divides by Largest.
const SComponentType kComponentTypes[] = {
    {TINYGLTF_COMPONENT_TYPE_BYTE, 1, 0, kByteN, 127.0f, &Stored<int8_t>},
    {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, 1, kUByte, kUByteN, 255.0f, &Stored<uint8_t>},
    {TINYGLTF_COMPONENT_TYPE_SHORT, 2, 0, kShortN, 32767.0f, &Stored<int16_t>},
    {TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, 2, kUShort, kUShortN, 65535.0f, &Stored<uint16_t>},
    {TINYGLTF_COMPONENT_TYPE_INT, 4, 0, 0, 0.0f, &Stored<int32_t>},
    {TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, 4, kUInt, 0, 0.0f, &Stored<uint32_t>},
    {TINYGLTF_COMPONENT_TYPE_FLOAT, 4, kFloat, kFloat, 0.0f, &Stored<float>},
};

// The row of a component type; null for one the format does not have.
const SComponentType* ComponentTypeOf(int type)
{
	// A linear search over seven rows.
	for (const SComponentType& t : kComponentTypes)
		if (t.Type == type)
			return &t;
	return nullptr;
}

// The set of a component type, as stored or normalised; 0 for a type that
// is never read so.
unsigned ComponentBit(int type, bool normalized)
{
	// Unknown types map to 0, so an accessor whose component type the table lacks fails every
	// allowed mask in View.
	const SComponentType* t = ComponentTypeOf(type);
	return t ? (normalized ? t->Normalised : t->Plain) : 0;
}

// A window onto an accessor that View has checked: element i starts at Data + i * Stride and holds
// Components components of Type's size.
struct SView
{
	const uint8_t* Data = nullptr;
	size_t Stride = 0;
	int Components = 0;
	const SComponentType* Type = nullptr;
	bool Normalized = false;
	size_t Count = 0;
};

// The component count of an accessor type, or 0 for a type that this importer never asks for.
int ComponentsOf(int type)
{
	switch (type)
	{
	case TINYGLTF_TYPE_SCALAR:
		return 1;
	case TINYGLTF_TYPE_VEC2:
		return 2;
	case TINYGLTF_TYPE_VEC3:
		return 3;
	case TINYGLTF_TYPE_VEC4:
		return 4;
	case TINYGLTF_TYPE_MAT4:
		return 16;
	default:
		return 0;
	}
}

// Element i, component c. There is no bounds check here, because View checked the whole span when
// it made the view.
double ReadStored(const SView& v, size_t i, int c)
{
	return v.Type->Read(v.Data + i * v.Stride + size_t(c) * size_t(v.Type->Size));
}

// A component as a real; a normalised integer maps its range onto [0, 1] or
// [-1, 1].
float ReadReal(const SView& v, size_t i, int c)
{
	const float f = float(ReadStored(v, i, c));
	// A normalised signed byte of -128 gives -128/127, which is clamped to -1. An unsigned byte of
	// 255 gives 1. A Largest of 0 (float, INT, UNSIGNED_INT) leaves the value as stored.
	return v.Normalized && v.Type->Largest > 0 ? std::max(f / v.Type->Largest, -1.0f) : f;
}

// A component of an unsigned type (the accessor's set admits no other).
uint32_t ReadUInt(const SView& v, size_t i, int c) { return uint32_t(ReadStored(v, i, c)); }

// Matrix j of a matrix view; the identity for a view never read (a skin
// without inverse bind matrices).
void ReadMatrix(const SView& v, size_t j, float out[16])
{
	// A default SView has null Data, which is how BuildSkeleton and BuildMesh pass on a skin
	// without inverse bind matrices.
	if (!v.Data)
	{
		detail::Identity4x4(out);
		return;
	}
	for (int k = 0; k < 16; ++k)
		out[k] = ReadReal(v, j, k);
}

// Fails on a value that is not a number, and on a finite double that overflows float, such as
// 1e300.
bool NumberOf(const tinygltf::Value& v, float& out)
{
	if (!v.IsNumber())
		return false;
	double d = v.GetNumberAsDouble();
	if (!std::isfinite(d))
		return false;
	out = float(d);
	return std::isfinite(out);
}

// Vertex members in the order vertices lay them out.
enum EAttribute
{
	// This order fixes the vertex layout: BuildMesh gives each present member its offset in enum
	// order.
	kPosition,
	kWeights,
	kJoints,
	kNormal,
	kTexCoord0,
	kTexCoord1,
	kAttributeCount
};
// Index-matched to EAttribute; these are the glTF attribute keys looked up in each primitive.
const char* const kAttributeNames[kAttributeCount] = {"POSITION", "WEIGHTS_0", "JOINTS_0", "NORMAL", "TEXCOORD_0", "TEXCOORD_1"};
// Weights are stored as four normalised bytes and joints as four bytes, whatever the file stores.
// BuildMesh converts them.
const data_type_definition kMembers[kAttributeCount] = {
    {Real32Member, "Position", 3},          {NormalUInt8Member, "BoneWeights", 4}, {UInt8Member, "BoneIndices", 4},
    {Real32Member, "Normal", 3},            {Real32Member, "TextureCoordinates0", 2},
    {Real32Member, "TextureCoordinates1", 2}};

// Fills a file from a parsed glTF model in the order that Run gives. Each step records the first
// problem in m_Why and returns false, and the caller then deletes the file. Builders keep pointers
// into m_F's vectors, so each one reserves capacity before it pushes.
class CImporter
{
public:
	CImporter(const tinygltf::Model& g, file& f) : m_G(g), m_F(f) {}
	bool Run();
	const std::string& Why() const { return m_Why; }

private:
	// Always returns false, so that callers can write return Fail(...).
	bool Fail(const std::string& why)
	{
		m_Why = why;
		return false;
	}
	bool View(int accessor, int type, unsigned allowed, const char* what, SView& out);
	bool CheckNodes();
	bool BuildSkeleton();
	void BuildTextures();
	bool BuildMaterials();
	material* TextureMaterial(const char* name, int texture, int texCoord);
	extended_data* NewExtended();
	bool BuildMeshes();
	bool BuildMesh(int index);
	bool BuildModels();
	bool BuildAnimations();
	bool BuildCurve(const tinygltf::AnimationSampler& s, int dimension, curve& out, TVec<float>& data);
	int SkinOfMesh(int mesh) const;

	const tinygltf::Model& m_G;
	file& m_F;
	std::string m_Why;
	std::vector<SNodeInfo> m_Nodes;
	std::vector<int> m_BoneOfNode;  // skeleton bone of each node, -1 for none
	std::vector<SFold> m_FoldOfNode;  // of each joint's node
	std::vector<material*> m_MaterialOf;  // of each glTF material
	// Created on the first primitive without a material and shared by every later one, across all
	// meshes.
	material* m_Default = nullptr;
};

bool CImporter::View(int index, int type, unsigned allowed, const char* what, SView& out)
{
	char why[160];
	if (index < 0 || size_t(index) >= m_G.accessors.size())
	{
		std::snprintf(why, sizeof why, "%s names accessor %d, which does not exist", what, index);
		return Fail(why);
	}
	const tinygltf::Accessor& a = m_G.accessors[size_t(index)];
	// Sparse accessors are refused outright rather than read as dense.
	if (a.sparse.isSparse)
		return Fail(std::string(what) + " is a sparse accessor, which is not read");
	// The accessor must have exactly the requested type, and its component set must lie in
	// allowed. For example, a normalised unsigned byte VEC4 passes for WEIGHTS_0 but not for
	// POSITION.
	if (a.type != type || !(ComponentBit(a.componentType, a.normalized) & allowed))
	{
		std::snprintf(why, sizeof why, "%s (accessor %d) has the wrong type", what, index);
		return Fail(why);
	}
	if (a.count == 0)
	{
		std::snprintf(why, sizeof why, "%s (accessor %d) is empty", what, index);
		return Fail(why);
	}
	if (a.bufferView < 0 || size_t(a.bufferView) >= m_G.bufferViews.size())
	{
		std::snprintf(why, sizeof why, "%s (accessor %d) has no buffer view", what, index);
		return Fail(why);
	}
	const tinygltf::BufferView& bv = m_G.bufferViews[size_t(a.bufferView)];
	if (bv.buffer < 0 || size_t(bv.buffer) >= m_G.buffers.size())
		return Fail(std::string(what) + " lies in a buffer that does not exist");
	const tinygltf::Buffer& b = m_G.buffers[size_t(bv.buffer)];
	// This is never null here: a nonzero ComponentBit above means the type is in kComponentTypes.
	const SComponentType* componentType = ComponentTypeOf(a.componentType);
	uint64_t element = uint64_t(ComponentsOf(type)) * uint64_t(componentType->Size);
	// A byteStride of 0 means the elements are tightly packed, so the stride is one element.
	// Strides below one element or above 252 bytes are refused.
	uint64_t stride = bv.byteStride ? bv.byteStride : element;
	if (stride < element || stride > 252)
	{
		std::snprintf(why, sizeof why, "%s (accessor %d) has a bad stride", what, index);
		return Fail(why);
	}
	uint64_t viewEnd = uint64_t(bv.byteOffset) + uint64_t(bv.byteLength);
	// viewEnd < byteOffset catches a sum that wrapped.
	if (viewEnd < bv.byteOffset || viewEnd > b.data.size())
		return Fail(std::string(what) + " lies in a buffer view past the end of its buffer");
	uint64_t count = a.count;
	// The last element must end inside the view. With count 10, stride 12, element 12 and
	// byteOffset 0, need is 120 bytes. The count cap keeps (count - 1) * stride inside 64 bits.
	uint64_t need = uint64_t(a.byteOffset) + (count - 1) * stride + element;
	if (count > (uint64_t(1) << 32) || need > bv.byteLength)
	{
		std::snprintf(why, sizeof why, "%s (accessor %d) reads past its buffer view", what, index);
		return Fail(why);
	}
	// Data points at the accessor's first element: the buffer start plus the view offset plus the
	// accessor offset.
	out.Data = b.data.data() + bv.byteOffset + a.byteOffset;
	out.Stride = size_t(stride);
	out.Components = ComponentsOf(type);
	out.Type = componentType;
	out.Normalized = a.normalized;
	out.Count = size_t(count);
	// Float data is scanned once here, so that later reads never meet NaN or infinity. Integer
	// types need no such scan.
	if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
		for (size_t i = 0; i < out.Count; ++i)
			for (int c = 0; c < out.Components; ++c)
				if (!std::isfinite(ReadReal(out, i, c)))
				{
					std::snprintf(why, sizeof why, "%s (accessor %d) holds a value that is not finite", what, index);
					return Fail(why);
				}
	return true;
}

bool CImporter::CheckNodes()
{
	size_t n = m_G.nodes.size();
	// Resets every Parent to -1 before the children lists are walked.
	m_Nodes.assign(n, SNodeInfo{});
	char why[160];
	for (size_t i = 0; i < n; ++i)
	{
		const tinygltf::Node& node = m_G.nodes[i];
		// -1 means no mesh or no skin; any other index must exist.
		if (node.mesh < -1 || node.mesh >= int(m_G.meshes.size()) || node.skin < -1 || node.skin >= int(m_G.skins.size()))
		{
			std::snprintf(why, sizeof why, "node %zu names a mesh or skin that does not exist", i);
			return Fail(why);
		}
		for (int c : node.children)
		{
			// A node listing itself is refused here; longer loops are caught by the cycle check
			// below.
			if (c < 0 || size_t(c) >= n || size_t(c) == i)
			{
				std::snprintf(why, sizeof why, "node %zu has a child that does not exist", i);
				return Fail(why);
			}
			// A node that two parents list is refused, so each node ends up with at most one
			// Parent.
			if (m_Nodes[size_t(c)].Parent != -1)
			{
				std::snprintf(why, sizeof why, "node %d is the child of two nodes", c);
				return Fail(why);
			}
			m_Nodes[size_t(c)].Parent = int(i);
		}
		transform t;
		detail::IdentityTransform(t);
		bool bad = false;
		// A given matrix overrides translation, rotation and scale. glTF stores it column-major;
		// read element by element, that is the row-vector layout with the translation in elements
		// 12 to 14.
		if (!node.matrix.empty())
		{
			if (node.matrix.size() != 16)
				bad = true;
			for (size_t k = 0; k < node.matrix.size() && !bad; ++k)
			{
				m_Nodes[i].Local[k] = float(node.matrix[k]);
				bad = !std::isfinite(m_Nodes[i].Local[k]);
			}
		}
		else
		{
			// A component that is absent keeps the identity value set above.
			bad = (!node.translation.empty() && node.translation.size() != 3) ||
			      (!node.rotation.empty() && node.rotation.size() != 4) || (!node.scale.empty() && node.scale.size() != 3);
			for (size_t k = 0; k < node.translation.size() && !bad; ++k)
				t.Position[k] = float(node.translation[k]);
			for (size_t k = 0; k < node.rotation.size() && !bad; ++k)
				t.Orientation[k] = float(node.rotation[k]);
			for (size_t k = 0; k < node.scale.size() && !bad; ++k)
				t.Scale[k] = float(node.scale[k]);
			for (int k = 0; k < 3 && !bad; ++k)
				bad = !std::isfinite(t.Position[k]) || !std::isfinite(t.Scale[k]);
			for (int k = 0; k < 4 && !bad; ++k)
				bad = !std::isfinite(t.Orientation[k]);
			// Normalised before composing, so that a quaternion's length from the file does not
			// scale the matrix.
			detail::QuatNormalize(t.Orientation);
			detail::TransformToMatrix(t, m_Nodes[i].Local);
		}
		if (bad)
		{
			std::snprintf(why, sizeof why, "node %zu has a bad transform", i);
			return Fail(why);
		}
	}
	// Every parent chain must end: a chain longer than the node count is a cycle.
	for (size_t i = 0; i < n; ++i)
	{
		// More steps than there are nodes means the walk has revisited a node.
		size_t steps = 0;
		for (int p = m_Nodes[i].Parent; p != -1; p = m_Nodes[size_t(p)].Parent)
			if (++steps > n)
				return Fail("the nodes form a cycle");
	}
	// World matrices, parents first.
	std::vector<char> done(n, 0);
	std::vector<int> chain;
	// For each node, the chain walks up until it reaches a node already done or a root, then
	// computes downward so that each parent's World is ready. For nodes 2 under 1 under 0, the
	// chain [2, 1, 0] is computed as 0, 1, 2.
	for (size_t i = 0; i < n; ++i)
	{
		chain.clear();
		for (int k = int(i); k != -1 && !done[size_t(k)]; k = m_Nodes[size_t(k)].Parent)
			chain.push_back(k);
		for (auto it = chain.rbegin(); it != chain.rend(); ++it)
		{
			SNodeInfo& info = m_Nodes[size_t(*it)];
			if (info.Parent == -1)
				std::memcpy(info.World, info.Local, sizeof info.World);
			else
				detail::Multiply4x4(info.Local, m_Nodes[size_t(info.Parent)].World, info.World);
			done[size_t(*it)] = 1;
		}
	}
	// Scene roots are only bounds-checked; a node may be the root of several scenes.
	for (const tinygltf::Scene& s : m_G.scenes)
		for (int r : s.nodes)
			if (r < 0 || size_t(r) >= n)
				return Fail("a scene names a node that does not exist");
	return true;
}

bool CImporter::BuildSkeleton()
{
	m_BoneOfNode.assign(m_G.nodes.size(), -1);
	m_FoldOfNode.assign(m_G.nodes.size(), SFold{});
	// There is one skeleton. The address of Skeletons[0] is kept by SkeletonPtrs and by every
	// model, so it must not move.
	m_F.Skeletons.reserve(1);
	m_F.SkeletonPtrs.reserve(1);
	m_F.Bones.reserve(1);
	m_F.BuildOrders.reserve(1);
	TVec<bone> bones;
	char why[160];
	if (m_G.skins.empty())
	{
		// A file without a skin: one bone at the origin carries its rigid meshes.
		bone b{};
		CopyName(b.Name, sizeof b.Name, "root");
		b.ParentIndex = -1;
		detail::IdentityTransform(b.LocalTransform);
		detail::Identity4x4(b.InverseWorld4x4);
		bones.push_back(b);
	}
	else
	{
		// Only skin 0 forms the skeleton. Other skins matter only to BuildMesh's bone bindings.
		if (m_G.skins.size() > 1)
			detail::Log(NoteLogMessage, "%zu skins, the first is the skeleton", m_G.skins.size());
		const tinygltf::Skin& skin = m_G.skins[0];
		if (skin.joints.empty())
			return Fail("the skin has no joints");
		if (skin.joints.size() > size_t(kMaxBones))
		{
			std::snprintf(why, sizeof why, "the skeleton has %zu bones, more than %d", skin.joints.size(), kMaxBones);
			return Fail(why);
		}
		// A first pass maps every joint's node to its bone index, so the parent search below sees
		// all joints.
		for (size_t j = 0; j < skin.joints.size(); ++j)
		{
			int node = skin.joints[j];
			if (node < 0 || size_t(node) >= m_G.nodes.size())
				return Fail("a joint names a node that does not exist");
			if (m_BoneOfNode[size_t(node)] != -1)
				return Fail("a node is a joint twice");
			m_BoneOfNode[size_t(node)] = int(j);
		}
		SView ibm;
		if (skin.inverseBindMatrices >= 0)
		{
			if (!View(skin.inverseBindMatrices, TINYGLTF_TYPE_MAT4, kFloat, "the inverse bind matrices", ibm))
				return false;
			// Fewer matrices than joints is refused; extra matrices are ignored.
			if (ibm.Count < skin.joints.size())
				return Fail("the skin has fewer inverse bind matrices than joints");
		}
		bones.resize(skin.joints.size());
		for (size_t j = 0; j < skin.joints.size(); ++j)
		{
			int node = skin.joints[j];
			bone& b = bones[j];
			const std::string& name = m_G.nodes[size_t(node)].name;
			// An unnamed joint becomes "node" plus its node index. BuildMesh and BuildAnimations
			// use the same rule, so bindings and tracks find their bones by name.
			if (name.empty())
				std::snprintf(b.Name, sizeof b.Name, "node%d", node);
			else
				CopyName(b.Name, sizeof b.Name, name.c_str());
			int parentNode = m_Nodes[size_t(node)].Parent;
			// Walks past nodes that are not joints to the nearest joint above; if there is none,
			// the bone is a root.
			while (parentNode != -1 && m_BoneOfNode[size_t(parentNode)] == -1)
				parentNode = m_Nodes[size_t(parentNode)].Parent;
			b.ParentIndex = parentNode == -1 ? -1 : m_BoneOfNode[size_t(parentNode)];
			// The rest transform relative to the parent bone, through any
			// nodes between them.
			float local[16];
			// There are three cases. A direct joint parent uses Local. No joint above uses World,
			// which folds in every node above. Otherwise the node's World is multiplied by the
			// inverse of the parent bone's World.
			if (m_Nodes[size_t(node)].Parent == parentNode)
				std::memcpy(local, m_Nodes[size_t(node)].Local, sizeof local);
			else if (parentNode == -1)
				std::memcpy(local, m_Nodes[size_t(node)].World, sizeof local);
			else
			{
				float inv[16];
				if (!detail::Invert4x4(m_Nodes[size_t(parentNode)].World, inv))
					return Fail("a joint's parent has a singular transform");
				detail::Multiply4x4(m_Nodes[size_t(node)].World, inv, local);
			}
			const int gltfParent = m_Nodes[size_t(node)].Parent;
			// For joint J under a plain node N under bone B, fixed is N.World times the inverse of
			// B.World: what lies between B and J. FoldOf decides whether tracks can carry it.
			if (gltfParent != parentNode)
			{
				float fixed[16];
				if (parentNode == -1)
					std::memcpy(fixed, m_Nodes[size_t(gltfParent)].World, sizeof fixed);
				else
				{
					float inv[16];
					detail::Invert4x4(m_Nodes[size_t(parentNode)].World, inv);
					detail::Multiply4x4(m_Nodes[size_t(gltfParent)].World, inv, fixed);
				}
				m_FoldOfNode[size_t(node)] = FoldOf(fixed);
			}
			// Decomposes the rest matrix into position, orientation and scale; a zero scale makes
			// this fail.
			if (!detail::MatrixToTransform(local, b.LocalTransform))
				return Fail("a joint has a zero scale");
			// Bone j's inverse bind matrix, or the identity when the skin has none.
			ReadMatrix(ibm, j, b.InverseWorld4x4);
		}
	}
	// Parents before children.
	TVec<int32_t> order;
	std::vector<char> placed(bones.size(), 0);
	// Repeated passes place every bone whose parent is already placed. Parents [-1, 2, 0] give 0
	// and 2 in the first pass and 1 in the second. A pass that places nothing means a cycle.
	while (order.size() < bones.size())
	{
		size_t before = order.size();
		for (size_t i = 0; i < bones.size(); ++i)
			if (!placed[i] && (bones[i].ParentIndex == -1 || placed[size_t(bones[i].ParentIndex)]))
			{
				placed[i] = 1;
				order.push_back(int32_t(i));
			}
		if (order.size() == before)
			return Fail("the joints form a cycle");
	}
	// The vectors are moved into the file first, and only then are their data() pointers taken.
	m_F.Bones.push_back(std::move(bones));
	m_F.BuildOrders.push_back(std::move(order));
	skeleton s{};
	// A file without a skin names its skeleton "root"; otherwise it uses the skin's name, which
	// may be empty.
	CopyName(s.Name, sizeof s.Name, m_G.skins.empty() ? "root" : m_G.skins[0].name.c_str());
	s.BoneCount = int32_t(m_F.Bones[0].size());
	s.Bones = m_F.Bones[0].data();
	s.BuildOrder = m_F.BuildOrders[0].data();
	m_F.Skeletons.push_back(s);
	m_F.SkeletonPtrs.push_back(&m_F.Skeletons[0]);
	return true;
}

void CImporter::BuildTextures()
{
	// Resized once before any address is taken, so the pointers stay valid. TextureMaterial
	// indexes m_F.Textures by glTF texture index.
	m_F.Textures.resize(m_G.textures.size());
	m_F.TexturePtrs.resize(m_G.textures.size());
	for (size_t i = 0; i < m_G.textures.size(); ++i)
	{
		int source = m_G.textures[i].source;
		const char* name = nullptr;
		if (source >= 0 && size_t(source) < m_G.images.size())
		{
			const tinygltf::Image& image = m_G.images[size_t(source)];
			// The URI is preferred, then the image name; the image bytes are never decoded.
			name = !image.uri.empty() ? image.uri.c_str() : image.name.c_str();
		}
		if (name && *name)
			CopyName(m_F.Textures[i].FromFileName, kNameSize, name);
		else
			std::snprintf(m_F.Textures[i].FromFileName, kNameSize, "texture%zu", i);
		m_F.TexturePtrs[i] = &m_F.Textures[i];
	}
}

extended_data* CImporter::NewExtended()
{
	// Extended was reserved in BuildMaterials, so addresses returned earlier stay valid while
	// calls stay within that reserve.
	m_F.Extended.emplace_back();
	return &m_F.Extended.back();
}

// count must be at most 16, the size of Reals. The callers here pass 1 or 3.
void AddReals(extended_data* e, const char* name, const float* values, int count)
{
	detail::extended_value v{};
	CopyName(v.Name, sizeof v.Name, name);
	v.Type = Real32Member;
	v.Count = count;
	std::copy(values, values + count, v.Reals);
	e->Values.push_back(v);
}

void AddInt(extended_data* e, const char* name, int32_t value)
{
	detail::extended_value v{};
	CopyName(v.Name, sizeof v.Name, name);
	v.Type = Int32Member;
	v.Count = 1;
	v.Ints[0] = value;
	e->Values.push_back(v);
}

void AddText(extended_data* e, const char* name, const char* text)
{
	detail::extended_value v{};
	CopyName(v.Name, sizeof v.Name, name);
	v.Type = StringMember;
	v.Count = 1;
	// The text is cut to kNameSize - 1 characters.
	CopyName(v.Text, sizeof v.Text, text);
	e->Values.push_back(v);
}

// A material that stands for one texture, its set in "UVWChannel" (1-based).
material* CImporter::TextureMaterial(const char* name, int texture, int texCoord)
{
	m_F.MaterialMaps.emplace_back();
	m_F.Materials.emplace_back();
	material& m = m_F.Materials.back();
	CopyName(m.Name, sizeof m.Name, name);
	m.Texture = &m_F.Textures[size_t(texture)];
	extended_data* e = NewExtended();
	// The glTF set is 0-based and "UVWChannel" is 1-based: texCoord 0 is stored as 1.
	AddInt(e, "UVWChannel", texCoord + 1);
	AddText(e, "File Name", m.Texture->FromFileName);
	m.ExtendedData = e;
	m_F.MaterialPtrs.push_back(&m);
	return &m;
}

bool CImporter::BuildMaterials()
{
	// Each glTF material makes at most five: itself, two diffuse maps, their
	// composite and a bump map; one default for primitives without one.
	size_t most = m_G.materials.size() * 5 + 1;
	// The addresses of these elements are stored in MaterialPtrs, in the map entries and in
	// m_MaterialOf. Pushing past the reserved count would move them.
	m_F.Materials.reserve(most);
	m_F.MaterialPtrs.reserve(most);
	m_F.MaterialMaps.reserve(most);
	m_F.Extended.reserve(most);
	m_MaterialOf.assign(m_G.materials.size(), nullptr);
	auto textureOk = [&](int index) { return index >= 0 && size_t(index) < m_G.textures.size(); };
	char why[160];
	for (size_t i = 0; i < m_G.materials.size(); ++i)
	{
		const tinygltf::Material& gm = m_G.materials[i];
		extended_data* e = NewExtended();
		const std::vector<double>& base = gm.pbrMetallicRoughness.baseColorFactor;
		// Only red, green and blue are kept; the alpha factor is dropped.
		if (base.size() >= 3)
		{
			float c[3] = {float(base[0]), float(base[1]), float(base[2])};
			AddReals(e, "Diffuse Color", c, 3);
		}
		const tinygltf::Value& extras = gm.extras;
		if (extras.IsObject() && extras.Has("Specular Color"))
		{
			const tinygltf::Value& s = extras.Get("Specular Color");
			float c[3] = {0, 0, 0};
			// Must be an array of exactly three finite numbers, or the whole file is refused.
			if (!s.IsArray() || s.ArrayLen() != 3 || !NumberOf(s.Get(0), c[0]) || !NumberOf(s.Get(1), c[1]) ||
			    !NumberOf(s.Get(2), c[2]))
			{
				std::snprintf(why, sizeof why, "material %zu has a bad \"Specular Color\"", i);
				return Fail(why);
			}
			AddReals(e, "Specular Color", c, 3);
		}
		if (extras.IsObject() && extras.Has("Shininess"))
		{
			float s;
			if (!NumberOf(extras.Get("Shininess"), s))
			{
				std::snprintf(why, sizeof why, "material %zu has a bad \"Shininess\"", i);
				return Fail(why);
			}
			AddReals(e, "Shininess", &s, 1);
		}
		TVec<material_map> maps;
		const tinygltf::TextureInfo& diffuse = gm.pbrMetallicRoughness.baseColorTexture;
		int second = -1, secondSet = 0;
		if (extras.IsObject() && extras.Has("Diffuse Color 2"))
		{
			const tinygltf::Value& d = extras.Get("Diffuse Color 2");
			float index = -1, set = 0;
			// "index" is required and "texCoord" is optional, with a default set of 0. Only sets 0
			// and 1 are allowed, matching the two coordinate sets a vertex can hold.
			if (!d.IsObject() || !NumberOf(d.Get("index"), index) || (d.Has("texCoord") && !NumberOf(d.Get("texCoord"), set)) ||
			    !textureOk(int(index)) || set < 0 || set > 1)
			{
				std::snprintf(why, sizeof why, "material %zu has a bad \"Diffuse Color 2\"", i);
				return Fail(why);
			}
			second = int(index);
			secondSet = int(set);
		}
		auto setOk = [](int set) { return set >= 0 && set <= 1; };
		if (diffuse.index >= 0)
		{
			if (!textureOk(diffuse.index) || !setOk(diffuse.texCoord))
			{
				std::snprintf(why, sizeof why, "material %zu has a bad base colour texture", i);
				return Fail(why);
			}
			// Without a second map, "Diffuse Color" points at the Color 1 material. With one, it
			// points at a Composite whose two maps are Color 1 and Color 2.
			material* first = TextureMaterial("Color 1", diffuse.index, diffuse.texCoord);
			if (second < 0)
				maps.push_back(material_map{"Diffuse Color", first});
			else
			{
				material* two = TextureMaterial("Color 2", second, secondSet);
				m_F.MaterialMaps.emplace_back();
				TVec<material_map>& pair = m_F.MaterialMaps.back();
				pair.push_back(material_map{"Color 1", first});
				pair.push_back(material_map{"Color 2", two});
				m_F.Materials.emplace_back();
				material& composite = m_F.Materials.back();
				CopyName(composite.Name, sizeof composite.Name, "Composite");
				composite.MapCount = 2;
				composite.Maps = pair.data();
				composite.ExtendedData = NewExtended();
				m_F.MaterialPtrs.push_back(&composite);
				maps.push_back(material_map{"Diffuse Color", &composite});
			}
		}
		if (gm.normalTexture.index >= 0)
		{
			if (!textureOk(gm.normalTexture.index) || !setOk(gm.normalTexture.texCoord))
			{
				std::snprintf(why, sizeof why, "material %zu has a bad normal texture", i);
				return Fail(why);
			}
			maps.push_back(material_map{"Bump", TextureMaterial("Bump", gm.normalTexture.index, gm.normalTexture.texCoord)});
		}
		// The material itself is pushed after its texture materials, so in MaterialPtrs it follows
		// them.
		m_F.MaterialMaps.push_back(std::move(maps));
		m_F.Materials.emplace_back();
		material& m = m_F.Materials.back();
		if (gm.name.empty())
			std::snprintf(m.Name, sizeof m.Name, "material%zu", i);
		else
			CopyName(m.Name, sizeof m.Name, gm.name.c_str());
		m.MapCount = int32_t(m_F.MaterialMaps.back().size());
		m.Maps = m_F.MaterialMaps.back().data();
		m.ExtendedData = e;
		m_F.MaterialPtrs.push_back(&m);
		// BuildMesh looks up primitives' materials here by glTF material index.
		m_MaterialOf[i] = &m;
	}
	return true;
}

// The skin of the first node that shows the mesh; the skeleton's skin for a
// mesh no node shows (a level-of-detail file's meshes may stand alone).
int CImporter::SkinOfMesh(int mesh) const
{
	// The first node in index order that shows the mesh with a skin decides which skin it uses.
	for (const tinygltf::Node& n : m_G.nodes)
		if (n.mesh == mesh && n.skin >= 0)
			return n.skin;
	return m_G.skins.empty() ? -1 : 0;
}

bool CImporter::BuildMeshes()
{
	size_t n = m_G.meshes.size();
	// Each BuildMesh pushes one entry to each of these vectors, so reserving n keeps their
	// addresses fixed. Meshes[i] is glTF mesh i, which BuildModels relies on.
	m_F.Meshes.reserve(n);
	m_F.MeshPtrs.reserve(n);
	m_F.VertexData.reserve(n);
	m_F.Topologies.reserve(n);
	m_F.VertexTypes.reserve(n);
	m_F.Vertices.reserve(n);
	m_F.Indices.reserve(n);
	m_F.Groups.reserve(n);
	m_F.MaterialBindings.reserve(n);
	m_F.BoneBindings.reserve(n);
	for (size_t i = 0; i < n; ++i)
		if (!BuildMesh(int(i)))
			return false;
	return true;
}

bool CImporter::BuildMesh(int index)
{
	const tinygltf::Mesh& gm = m_G.meshes[size_t(index)];
	char why[200];
	auto fail = [&](const char* text) {
		std::snprintf(why, sizeof why, "mesh %d (\"%.63s\") %s", index, gm.name.c_str(), text);
		return Fail(why);
	};
	if (gm.primitives.empty())
		return fail("has no primitives");
	// The attributes of the first primitive are those of every primitive.
	bool has[kAttributeCount] = {};
	// Which members exist is read from the first primitive; every later primitive must match it
	// exactly.
	for (int a = 0; a < kAttributeCount; ++a)
		has[a] = gm.primitives[0].attributes.count(kAttributeNames[a]) != 0;
	if (!has[kPosition])
		return fail("has no positions");
	if (has[kWeights] != has[kJoints])
		return fail("has bone weights without bone indices, or the reverse");
	bool skinned = has[kWeights];
	int skinIndex = skinned ? SkinOfMesh(index) : -1;
	if (skinned && skinIndex < 0)
		return fail("is skinned but the file has no skin");
	size_t jointCount = skinned ? m_G.skins[size_t(skinIndex)].joints.size() : 0;
	// Skin 0 was checked by BuildSkeleton; any other skin's joints and joint count are checked
	// here.
	if (skinned && skinIndex != 0)
	{
		const tinygltf::Skin& other = m_G.skins[size_t(skinIndex)];
		for (int j : other.joints)
			if (j < 0 || size_t(j) >= m_G.nodes.size())
				return fail("is bound to a skin that names a node that does not exist");
		if (jointCount > size_t(kMaxBones))
			return fail("is bound to a skin of more than 255 joints");
	}

	TVec<data_type_definition> type;
	size_t offsets[kAttributeCount] = {};
	size_t vertexSize = 0;
	// Offsets accumulate in EAttribute order over present members only. In a mesh with only
	// POSITION and NORMAL, Normal's offset is Position's member size.
	for (int a = 0; a < kAttributeCount; ++a)
		if (has[a])
		{
			offsets[a] = vertexSize;
			vertexSize += GetMemberSize(kMembers[a]);
			type.push_back(kMembers[a]);
		}
	type.push_back(data_type_definition{EndMember, nullptr, 0});

	TVec<uint8_t> vertices;
	TVec<uint16_t> indices;
	TVec<tri_material_group> groups;
	TVec<material_binding> materials;
	size_t vertexCount = 0;
	for (size_t p = 0; p < gm.primitives.size(); ++p)
	{
		const tinygltf::Primitive& prim = gm.primitives[p];
		if (prim.mode != TINYGLTF_MODE_TRIANGLES)
			return fail("has a primitive that is not a triangle list");
		for (int a = 0; a < kAttributeCount; ++a)
			if ((prim.attributes.count(kAttributeNames[a]) != 0) != has[a])
				return fail("has primitives with different vertex members");
		SView views[kAttributeCount];
		static const int kTypes[kAttributeCount] = {TINYGLTF_TYPE_VEC3, TINYGLTF_TYPE_VEC4, TINYGLTF_TYPE_VEC4,
		                                            TINYGLTF_TYPE_VEC3, TINYGLTF_TYPE_VEC2, TINYGLTF_TYPE_VEC2};
		// Positions and normals must be float. Weights and coordinates may also be normalised
		// unsigned bytes or shorts, and joints plain unsigned bytes or shorts.
		static const unsigned kAllowed[kAttributeCount] = {kFloat, kFloat | kUByteN | kUShortN, kUByte | kUShort, kFloat,
		                                                   kFloat | kUByteN | kUShortN, kFloat | kUByteN | kUShortN};
		size_t count = 0;
		for (int a = 0; a < kAttributeCount; ++a)
		{
			if (!has[a])
				continue;
			if (!View(prim.attributes.at(kAttributeNames[a]), kTypes[a], kAllowed[a], kAttributeNames[a], views[a]))
				return false;
			if (a == kPosition)
				count = views[a].Count;
			else if (views[a].Count != count)
				return fail("has vertex members of different counts");
		}
		// The limit is cumulative, because all primitives share one vertex array indexed by 16-bit
		// values.
		if (vertexCount + count > size_t(kMaxMeshVertices))
			return fail("has more than 65535 vertices");
		size_t first = vertexCount;
		// Grows the array by this primitive's vertices, keeping those already written.
		vertices.resize((vertexCount + count) * vertexSize);
		for (size_t v = 0; v < count; ++v)
		{
			uint8_t* out = vertices.data() + (first + v) * vertexSize;
			// The float members are copied directly; weights and joints are repacked below.
			for (int a : {kPosition, kNormal, kTexCoord0, kTexCoord1})
				if (has[a])
					for (int c = 0; c < views[a].Components; ++c)
					{
						float f = ReadReal(views[a], v, c);
						std::memcpy(out + offsets[a] + size_t(c) * 4, &f, 4);
					}
			if (!skinned)
				continue;
			// Weights as bytes that sum to 255, the heaviest first, zeros last.
			float w[4];
			uint32_t j[4];
			float sum = 0;
			for (int c = 0; c < 4; ++c)
			{
				w[c] = ReadReal(views[kWeights], v, c);
				j[c] = ReadUInt(views[kJoints], v, c);
				if (w[c] < 0)
					return fail("has a negative bone weight");
				if (j[c] >= jointCount)
					return fail("names a joint its skin does not have");
				sum += w[c];
			}
			// Stable, so equal weights keep their file order. The weights 0.25, 0.5, 0, 0.25 sort
			// to 0.5, 0.25, 0.25, 0.
			int order[4] = {0, 1, 2, 3};
			std::stable_sort(order, order + 4, [&](int a, int b) { return w[a] > w[b]; });
			uint8_t bytes[4] = {255, 0, 0, 0};
			// When every weight is 0, all 255 goes to the first joint in file order.
			uint8_t joints[4] = {uint8_t(j[order[0]]), 0, 0, 0};
			if (sum > 0)
			{
				int total = 0;
				for (int c = 0; c < 4; ++c)
				{
					float share = w[order[c]] / sum;
					bytes[c] = uint8_t(std::lround(share * 255.0f));
					// A weight that rounds to zero gets joint 0.
					joints[c] = bytes[c] ? uint8_t(j[order[c]]) : 0;
					total += bytes[c];
				}
				// The rounding leftover goes to the heaviest weight. For 0.5, 0.25 and 0.25, the
				// bytes round to 128, 64 and 64, totalling 256, so the first becomes 127.
				bytes[0] = uint8_t(bytes[0] + (255 - total));
			}
			std::memcpy(out + offsets[kWeights], bytes, 4);
			std::memcpy(out + offsets[kJoints], joints, 4);
		}
		// Indices.
		size_t firstIndex = indices.size();
		if (prim.indices >= 0)
		{
			SView iv;
			if (!View(prim.indices, TINYGLTF_TYPE_SCALAR, kUByte | kUShort | kUInt, "the indices", iv))
				return false;
			if (iv.Count % 3 != 0)
				return fail("has an index count that is no multiple of 3");
			indices.reserve(indices.size() + iv.Count);
			for (size_t k = 0; k < iv.Count; ++k)
			{
				uint32_t value = ReadUInt(iv, k, 0);
				if (value >= count)
					return fail("has an index beyond its vertices");
				// Shifted by the vertices of earlier primitives: with first 100, index 5 becomes
				// 105. This fits in 16 bits because the total is at most 65535.
				indices.push_back(uint16_t(first + value));
			}
		}
		else
		{
			// With no index accessor, the vertices in order form the triangles.
			if (count % 3 != 0)
				return fail("has a vertex count that is no multiple of 3");
			for (size_t k = 0; k < count; ++k)
				indices.push_back(uint16_t(first + k));
		}
		vertexCount += count;
		// The primitive's material, bound once per mesh.
		material* mat = nullptr;
		if (prim.material >= 0)
		{
			// Checked against m_MaterialOf, which has one entry per glTF material.
			if (size_t(prim.material) >= m_MaterialOf.size())
				return fail("names a material that does not exist");
			mat = m_MaterialOf[size_t(prim.material)];
		}
		else
		{
			if (!m_Default)
			{
				m_F.MaterialMaps.emplace_back();
				m_F.Materials.emplace_back();
				m_Default = &m_F.Materials.back();
				CopyName(m_Default->Name, sizeof m_Default->Name, "Default");
				m_Default->ExtendedData = NewExtended();
				m_F.MaterialPtrs.push_back(m_Default);
			}
			mat = m_Default;
		}
		int32_t binding = -1;
		// Primitives with the same material share one binding but keep their own triangle groups.
		for (size_t b = 0; b < materials.size(); ++b)
			if (materials[b].Material == mat)
				binding = int32_t(b);
		if (binding < 0)
		{
			binding = int32_t(materials.size());
			materials.push_back(material_binding{mat});
		}
		size_t triangles = (indices.size() - firstIndex) / 3;
		// The group covers this primitive's triangles, starting at firstIndex / 3.
		groups.push_back(tri_material_group{binding, int32_t(firstIndex / 3), int32_t(triangles)});
	}

	// A bone binding per joint, boxed around what it weighs in its bind space.
	TVec<bone_binding> bones;
	if (skinned)
	{
		const tinygltf::Skin& skin = m_G.skins[size_t(skinIndex)];
		SView ibm;
		if (skin.inverseBindMatrices >= 0)
		{
			if (!View(skin.inverseBindMatrices, TINYGLTF_TYPE_MAT4, kFloat, "the inverse bind matrices", ibm))
				return false;
			if (ibm.Count < jointCount)
				return fail("is bound to a skin with fewer inverse bind matrices than joints");
		}
		// Index-matched to the mesh's skin joints, named by the same rule as BuildSkeleton's
		// bones.
		bones.resize(jointCount);
		std::vector<char> seen(jointCount, 0);
		for (size_t j = 0; j < jointCount; ++j)
		{
			const std::string& name = m_G.nodes[size_t(skin.joints[j])].name;
			if (name.empty())
				std::snprintf(bones[j].BoneName, kBoneNameSize, "node%d", skin.joints[j]);
			else
				CopyName(bones[j].BoneName, kBoneNameSize, name.c_str());
		}
		// Reads back the packed vertices, so only joints with a nonzero byte weight enter a box.
		for (size_t v = 0; v < vertexCount; ++v)
		{
			const uint8_t* in = vertices.data() + v * vertexSize;
			float p[3];
			std::memcpy(p, in + offsets[kPosition], sizeof p);
			for (int c = 0; c < 4; ++c)
			{
				if (!in[offsets[kWeights] + size_t(c)])
					continue;
				size_t j = in[offsets[kJoints] + size_t(c)];
				float m[16];
				ReadMatrix(ibm, j, m);
				float q[3];
				for (int k = 0; k < 3; ++k)
					q[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
				bone_binding& b = bones[j];
				for (int k = 0; k < 3; ++k)
				{
					if (!std::isfinite(q[k]))
						return fail("has a vertex that its bind matrices move beyond any size");
					// The first vertex that a joint weighs starts its box. Joints that weigh no
					// vertex keep the zero box from resize.
					b.OBBMin[k] = seen[j] ? std::min(b.OBBMin[k], q[k]) : q[k];
					b.OBBMax[k] = seen[j] ? std::max(b.OBBMax[k], q[k]) : q[k];
				}
				seen[j] = 1;
			}
		}
	}

	// Moved into the file first; the pointers below name the file's copies.
	m_F.VertexTypes.push_back(std::move(type));
	m_F.Vertices.push_back(std::move(vertices));
	m_F.Indices.push_back(std::move(indices));
	m_F.Groups.push_back(std::move(groups));
	m_F.MaterialBindings.push_back(std::move(materials));
	m_F.BoneBindings.push_back(std::move(bones));

	vertex_data vd{};
	vd.VertexType = m_F.VertexTypes.back().data();
	vd.VertexCount = int32_t(vertexCount);
	vd.VertexSize = int32_t(vertexSize);
	vd.Vertices = m_F.Vertices.back().data();
	m_F.VertexData.push_back(vd);
	tri_topology topo{};
	topo.GroupCount = int32_t(m_F.Groups.back().size());
	topo.Groups = m_F.Groups.back().data();
	topo.IndexCount = int32_t(m_F.Indices.back().size());
	topo.Indices16 = m_F.Indices.back().data();
	m_F.Topologies.push_back(topo);

	mesh m{};
	if (gm.name.empty())
		std::snprintf(m.Name, sizeof m.Name, "mesh%d", index);
	else
		CopyName(m.Name, sizeof m.Name, gm.name.c_str());
	// These addresses are stable because BuildMeshes reserved room for every mesh.
	m.PrimaryVertexData = &m_F.VertexData.back();
	m.PrimaryTopology = &m_F.Topologies.back();
	m.MaterialBindingCount = int32_t(m_F.MaterialBindings.back().size());
	m.MaterialBindings = m_F.MaterialBindings.back().data();
	m.BoneBindingCount = int32_t(m_F.BoneBindings.back().size());
	m.BoneBindings = m_F.BoneBindings.back().data();
	m_F.Meshes.push_back(m);
	m_F.MeshPtrs.push_back(&m_F.Meshes.back());
	return true;
}

bool CImporter::BuildModels()
{
	// A file without scenes holds one of every root node.
	std::vector<std::vector<int>> roots;
	std::vector<std::string> names;
	for (const tinygltf::Scene& s : m_G.scenes)
	{
		roots.push_back(s.nodes);
		names.push_back(s.name);
	}
	// With no scenes, every parentless node in index order is a root of the single model.
	if (roots.empty())
	{
		roots.emplace_back();
		names.emplace_back();
		for (size_t i = 0; i < m_Nodes.size(); ++i)
			if (m_Nodes[i].Parent == -1)
				roots.back().push_back(int(i));
	}
	m_F.Models.reserve(roots.size());
	m_F.ModelPtrs.reserve(roots.size());
	m_F.ModelMeshes.reserve(roots.size());
	for (size_t s = 0; s < roots.size(); ++s)
	{
		TVec<model_mesh_binding> meshes;
		// Roots and children are pushed in reverse, so the walk visits nodes depth-first in file
		// order. CheckNodes ruled out cycles, so it ends.
		std::vector<int> stack(roots[s].rbegin(), roots[s].rend());
		while (!stack.empty())
		{
			int n = stack.back();
			stack.pop_back();
			const tinygltf::Node& node = m_G.nodes[size_t(n)];
			if (node.mesh >= 0)
			{
				// This index is valid because CheckNodes bounded node.mesh and BuildMeshes made
				// one mesh per glTF mesh, in order.
				mesh* m = &m_F.Meshes[size_t(node.mesh)];
				bool known = false;
				for (const model_mesh_binding& b : meshes)
					known = known || b.Mesh == m;
				if (!known)
					meshes.push_back(model_mesh_binding{m});
			}
			for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
				stack.push_back(*it);
		}
		m_F.ModelMeshes.push_back(std::move(meshes));
		model m{};
		if (names[s].empty())
			std::snprintf(m.Name, sizeof m.Name, "scene%zu", s);
		else
			CopyName(m.Name, sizeof m.Name, names[s].c_str());
		// Every model shares the file's one skeleton.
		m.Skeleton = &m_F.Skeletons[0];
		detail::IdentityTransform(m.InitialPlacement);
		m.MeshBindingCount = int32_t(m_F.ModelMeshes.back().size());
		m.MeshBindings = m_F.ModelMeshes.back().data();
		m_F.Models.push_back(m);
		m_F.ModelPtrs.push_back(&m_F.Models.back());
	}
	return true;
}

bool CImporter::BuildCurve(const tinygltf::AnimationSampler& s, int dimension, curve& out, TVec<float>& data)
{
	SView times, values;
	if (!View(s.input, TINYGLTF_TYPE_SCALAR, kFloat, "key times", times))
		return false;
	// Rotations may be stored as normalised integers; translations and scales must be float.
	unsigned allowed = dimension == 4 ? (kFloat | kByteN | kUByteN | kShortN | kUShortN) : kFloat;
	if (!View(s.output, dimension == 4 ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3, allowed, "key values", values))
		return false;
	// An empty interpolation counts as LINEAR, glTF's default.
	if (s.interpolation == "LINEAR" || s.interpolation.empty())
		out.Interpolation = CurveLinear;
	else if (s.interpolation == "STEP")
		out.Interpolation = CurveStep;
	else if (s.interpolation == "CUBICSPLINE")
		out.Interpolation = CurveCubicSpline;
	else
		return Fail("an animation has an unknown interpolation");
	size_t perKey = out.Interpolation == CurveCubicSpline ? 3 : 1;
	// A cubic spline needs three value groups per key, so 5 keys need 15 values.
	if (values.Count != times.Count * perKey)
		return Fail("an animation has key values that do not match its key times");
	// Times must rise strictly; two equal times are refused.
	for (size_t k = 1; k < times.Count; ++k)
		if (!(ReadReal(times, k, 0) > ReadReal(times, k - 1, 0)))
			return Fail("an animation has key times that do not rise");
	// One block holds the times first and then the values. Times points at its start and Values at
	// KeyCount floats in.
	data.resize(times.Count + values.Count * size_t(dimension));
	for (size_t k = 0; k < times.Count; ++k)
		data[k] = ReadReal(times, k, 0);
	float* v = data.data() + times.Count;
	for (size_t k = 0; k < values.Count; ++k)
		for (int c = 0; c < dimension; ++c)
			v[k * size_t(dimension) + size_t(c)] = ReadReal(values, k, c);
	// Only key values are normalised; cubic tangents keep their lengths.
	if (dimension == 4)
		for (size_t k = 0; k < values.Count; ++k)
			if (perKey == 1 || k % 3 == 1)
				detail::QuatNormalize(v + k * 4);
	out.Dimension = dimension;
	// This is at least 1, because View refuses an empty accessor.
	out.KeyCount = int32_t(times.Count);
	out.Times = data.data();
	out.Values = v;
	return true;
}

bool CImporter::BuildAnimations()
{
	size_t n = m_G.animations.size();
	// Each channel makes at most one curve block, so reserving this many keeps CurveData's element
	// addresses fixed.
	size_t channels = 0;
	for (const tinygltf::Animation& a : m_G.animations)
		channels += a.channels.size();
	m_F.Animations.reserve(n);
	m_F.AnimationPtrs.reserve(n);
	m_F.AnimationGroups.reserve(n);
	m_F.TrackGroups.reserve(n);
	m_F.TrackGroupPtrs.reserve(n);
	m_F.Tracks.reserve(n);
	m_F.CurveData.reserve(channels);
	for (size_t i = 0; i < n; ++i)
	{
		const tinygltf::Animation& ga = m_G.animations[i];
		TVec<transform_track> tracks;
		std::vector<int> trackNode;
		float duration = 0;
		for (const tinygltf::AnimationChannel& ch : ga.channels)
		{
			// Morph-weight channels are skipped before their indices are checked.
			if (ch.target_path == "weights")
				continue;  // morph weights are not played
			if (ch.target_node < 0 || size_t(ch.target_node) >= m_G.nodes.size())
				return Fail("an animation moves a node that does not exist");
			if (ch.sampler < 0 || size_t(ch.sampler) >= ga.samplers.size())
				return Fail("an animation names a sampler that does not exist");
			int dimension = ch.target_path == "rotation" ? 4 : 3;
			if (ch.target_path != "rotation" && ch.target_path != "translation" && ch.target_path != "scale")
				return Fail("an animation moves an unknown property");
			size_t t = 0;
			// Channels that move the same node share one track, each filling its own curve.
			while (t < trackNode.size() && trackNode[t] != ch.target_node)
				++t;
			if (t == trackNode.size())
			{
				trackNode.push_back(ch.target_node);
				transform_track track{};
				const std::string& name = m_G.nodes[size_t(ch.target_node)].name;
				if (name.empty())
					std::snprintf(track.Name, sizeof track.Name, "node%d", ch.target_node);
				else
					CopyName(track.Name, sizeof track.Name, name.c_str());
				tracks.push_back(track);
			}
			curve& c = ch.target_path == "rotation" ? tracks[t].OrientationCurve
			           : ch.target_path == "translation" ? tracks[t].PositionCurve
			                                               : tracks[t].ScaleCurve;
			m_F.CurveData.emplace_back();
			if (!BuildCurve(ga.samplers[size_t(ch.sampler)], dimension, c, m_F.CurveData.back()))
				return false;
			const SFold& fold = m_FoldOfNode[size_t(ch.target_node)];
			// A fold that tracks cannot carry refuses the file, because a playing track replaces
			// the rest transform that holds the fold.
			if (fold.Present && !fold.Similar)
			{
				char why[256];
				std::snprintf(why, sizeof why,
				              "animation %zu moves joint %d (\"%.63s\"), whose nodes above it that are not joints "
				              "are not a rotation, a uniform scale and a translation",
				              i, ch.target_node, m_G.nodes[size_t(ch.target_node)].name.c_str());
				return Fail(why);
			}
			if (fold.Present)
				ApplyFold(fold, ch.target_path, c, m_F.CurveData.back().data() + c.KeyCount);
			// The duration is the latest final key time over all channels; an animation with no
			// played channels lasts 0.
			duration = std::max(duration, c.Times[c.KeyCount - 1]);
		}
		m_F.Tracks.push_back(std::move(tracks));
		track_group g{};
		if (ga.name.empty())
			std::snprintf(g.Name, sizeof g.Name, "animation%zu", i);
		else
			CopyName(g.Name, sizeof g.Name, ga.name.c_str());
		g.TransformTrackCount = int32_t(m_F.Tracks.back().size());
		g.TransformTracks = m_F.Tracks.back().data();
		if (ga.extras.IsObject() && ga.extras.Has("rootMotion"))
		{
			const tinygltf::Value& r = ga.extras.Get("rootMotion");
			// Either a bool or any nonzero number turns root motion on.
			g.RootMotion = r.IsBool() ? r.Get<bool>() : (r.IsNumber() && r.GetNumberAsDouble() != 0);
		}
		m_F.TrackGroups.push_back(g);
		m_F.TrackGroupPtrs.push_back(&m_F.TrackGroups.back());
		TVec<track_group*> groups;
		groups.push_back(&m_F.TrackGroups.back());
		m_F.AnimationGroups.push_back(std::move(groups));
		animation a{};
		CopyName(a.Name, sizeof a.Name, g.Name);
		a.Duration = duration;
		// The time step is fixed at 1/30 of a second for every animation.
		a.TimeStep = 1.0f / 30.0f;
		a.TrackGroupCount = 1;
		a.TrackGroups = m_F.AnimationGroups.back().data();
		m_F.Animations.push_back(a);
		m_F.AnimationPtrs.push_back(&m_F.Animations.back());
	}
	return true;
}

bool CImporter::Run()
{
	// The order matters. CheckNodes fills m_Nodes for BuildSkeleton. Textures come before
	// materials, which point at them. Materials come before meshes, which use m_MaterialOf. Meshes
	// come before models, which index them. The skeleton's folds come before the animations.
	if (!CheckNodes() || !BuildSkeleton())
		return false;
	BuildTextures();
	if (!BuildMaterials() || !BuildMeshes() || !BuildModels() || !BuildAnimations())
		return false;
	file_info& info = m_F.Info;
	// Filled only after every builder has finished, so each pointer names a vector at its final
	// size.
	info.TextureCount = int32_t(m_F.TexturePtrs.size());
	info.Textures = m_F.TexturePtrs.data();
	info.MaterialCount = int32_t(m_F.MaterialPtrs.size());
	info.Materials = m_F.MaterialPtrs.data();
	info.SkeletonCount = int32_t(m_F.SkeletonPtrs.size());
	info.Skeletons = m_F.SkeletonPtrs.data();
	info.MeshCount = int32_t(m_F.MeshPtrs.size());
	info.Meshes = m_F.MeshPtrs.data();
	info.ModelCount = int32_t(m_F.ModelPtrs.size());
	info.Models = m_F.ModelPtrs.data();
	info.TrackGroupCount = int32_t(m_F.TrackGroupPtrs.size());
	info.TrackGroups = m_F.TrackGroupPtrs.data();
	info.AnimationCount = int32_t(m_F.AnimationPtrs.size());
	info.Animations = m_F.AnimationPtrs.data();
	return true;
}

// The parser opens no file: URIs name textures, which the engine loads.
bool NoFile(const std::string&, void*)
{
	// Reports that no external file exists, so no URI is opened.
	return false;
}
std::string SamePath(const std::string& path, void*)
{
	return path;
}
bool NoRead(std::vector<unsigned char>*, std::string* err, const std::string&, void*)
{
	// Adds the reason for a refused read to the parser's error text.
	if (err)
		*err += "files are not read";
	return false;
}
bool NoWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*)
{
	return false;
}
bool NoImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*)
{
	// Reports success without decoding, so images are kept as names only; the engine loads the
	// textures from their URIs.
	return true;
}

}  // namespace

file* ReadEntireFileFromMemory(size_t size, const void* bytes, const char* sourceName)
{
	// An empty or null source name is reported as "memory".
	const char* name = sourceName && *sourceName ? sourceName : "memory";
	auto refuse = [&](const char* why) {
		detail::Log(ErrorLogMessage, "\"%s\" refused: %s", name, why);
		return nullptr;
	};
	detail::SContainer container;
	char why[160];
	// The container is checked before the parser sees any bytes, so the parser gets only a
	// bounded, well-formed GLB.
	if (!detail::CheckContainer(static_cast<const uint8_t*>(bytes), size, container, why, sizeof why))
		return refuse(why);

	tinygltf::Model g;
	std::string err, warn;
	bool parsed = false;
	try
	{
		tinygltf::TinyGLTF loader;
		loader.SetImageLoader(NoImage, nullptr);
		loader.SetFsCallbacks(tinygltf::FsCallbacks{NoFile, SamePath, NoRead, NoWrite, nullptr});
		// Passes the declared length, not size, so any trailing bytes are ignored. The cast to
		// unsigned fits because CheckContainer capped the length at kMaxFileSize.
		parsed = loader.LoadBinaryFromMemory(&g, &err, &warn, static_cast<const unsigned char*>(bytes),
		                                     unsigned(container.Length), "");
	}
	catch (...)
	{
		return refuse("its JSON cannot be parsed");
	}
	if (!parsed)
	{
		// The parser's message is cut to 200 characters, keeping the single log line bounded.
		std::string text = "its glTF cannot be read: " + err.substr(0, 200);
		return refuse(text.c_str());
	}

	file* f = nullptr;
	try
	{
		// New returns null when the allocation hook fails. Growth of the file's vectors throws
		// bad_alloc from CHookAllocator, which the handler below catches.
		f = detail::New<file>();
		if (!f)
			return refuse("out of memory");
		CImporter importer(g, *f);
		if (!importer.Run())
		{
			detail::Delete(f);
			return refuse(importer.Why().c_str());
		}
	}
	catch (const std::bad_alloc&)
	{
		// Destroys the partly built file and its vectors. On null it does nothing.
		detail::Delete(f);
		return refuse("out of memory");
	}
	return f;
}

file_info* GetFileInfo(file* f)
{
	// A null handle gives a null result.
	return f ? &f->Info : nullptr;
}

void FreeFile(file* f)
{
	detail::Delete(f);
}

}  // namespace granny
