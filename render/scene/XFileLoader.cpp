/*
 * Turns the bytes of an X file into the frame tree of a CObjectXFile. Run registers the standard
 * templates, enumerates the top-level data objects and hands each one to Walk. Walk recurses
 * through Frame objects to create child CFrames, applies FrameTransformMatrix to the current frame
 * and passes Mesh objects to LoadMesh. LoadMesh reads the mesh and its child objects into an
 * SMeshData and takes the mesh type and LOD distances from the MeshProperties texts. It then
 * records bounds on the object, or adds a billboard, a shadow mesh, or a render mesh built from
 * system vertex and index arrays with a material. Positions are scaled by kXFileScale along the
 * way, and a malformed record is reported through Refuse, after which the rest of that object is
 * skipped.
 */
#include "render/scene/XFileLoader.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/gdb/GameRecords.h"
#include "platform/xfile/XFile.h"
#include "render/device/DeviceResources.h"
#include "render/device/DeviceTypes.h"
#include "render/device/MaterialManager.h"
#include "render/scene/Frame.h"
#include "render/scene/ObjectXFile.h"
#include "render/scene/ShadowVolume.h"
#include "terrain/col/AABBox.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using xfile::CXFileData;
using xfile::CXFileDataReader;
using xfile::SGuid;

// Parses the textual GUID form into an SGuid; it is only called on the constant texts below.
SGuid MakeGuid(const char* text)
{
	SGuid guid;
	xfile::ParseGuid(text, std::strlen(text), guid);
	return guid;
}

// The types the loader reads, by GUID.
struct SGuids
{
	SGuid frame = MakeGuid("3d82ab46-62da-11cf-ab39-0020af71e433");
	SGuid frameTransformMatrix = MakeGuid("f6f23f41-7686-11cf-8f52-0040333594a3");
	SGuid mesh = MakeGuid("3d82ab44-62da-11cf-ab39-0020af71e433");
	SGuid meshNormals = MakeGuid("f6f23f43-7686-11cf-8f52-0040333594a3");
	SGuid vertexChannelIds = MakeGuid("3e0f9355-a9f7-40b4-862c-b3d45967f505");
	SGuid meshProperties = MakeGuid("3fe3e3d5-b5be-43f6-8f85-f3c2258daeb8");
	SGuid orientedBox = MakeGuid("e1b0e008-2df2-424f-a1c1-4e4df7b9ed49");
	SGuid boundingSphere = MakeGuid("27f45be4-adae-4307-ac83-923908c7b182");
	SGuid textureCoordSets = MakeGuid("9f6f8e64-43da-4f25-b0a8-709cf89e30c2");
	SGuid materialList = MakeGuid("06594b1f-554f-43eb-8926-5fac6ecc196c");
	SGuid materialV1 = MakeGuid("0afbec32-9b0b-4501-8094-c6a79d49291d");
	SGuid materialV2 = MakeGuid("65f4cac5-2352-4d5b-97ba-6c7a7df913aa");
};

// A function-local static, so the GUIDs are parsed once, on the first call.
const SGuids& Guids()
{
	static const SGuids guids;
	return guids;
}

SGuid TypeOf(const CXFileData& data)
{
	SGuid type;
	data.GetType(&type);
	return type;
}

// Reads a data object's values; the first failed read marks it failed and
// every later read answers 0.
class CValues
{
public:
	explicit CValues(const CXFileData& data) { data.GetData(&m_Reader); }
	uint32_t Dword()
	{
		uint32_t v = 0;
		// Once a read has failed, no further read touches the reader and every later read answers
		// 0. Callers can therefore read a whole record and check Failed once at the end.
		if (!m_bFailed && m_Reader.ReadDword(v) != xfile::XFILE_OK)
			m_bFailed = true, v = 0;
		return v;
	}
	float Float()
	{
		float v = 0.0f;
		if (!m_bFailed && m_Reader.ReadFloat(v) != xfile::XFILE_OK)
			m_bFailed = true, v = 0.0f;
		return v;
	}
	base::SVector3D Vector()
	{
		// Separate declarators in one declaration are initialised in order, so x, y and z are read
		// in file order. Passing three Float() calls straight to the constructor would leave their
		// order unspecified.
		const float x = Float(), y = Float(), z = Float();
		return base::SVector3D(x, y, z);
	}
	std::string String()
	{
		std::string s;
		if (!m_bFailed && m_Reader.ReadString(s) != xfile::XFILE_OK)
			m_bFailed = true, s.clear();
		return s;
	}
	size_t Remaining() const { return m_Reader.Remaining(); }
	bool Failed() const { return m_bFailed; }

private:
	CXFileDataReader m_Reader;
	bool m_bFailed = false;
};

// Used for positions, box centres, extents and radii. Normals and box axes are directions and are
// left unscaled.
base::SVector3D Scaled(const base::SVector3D& v)
{
	return base::SVector3D(v.x * kXFileScale, v.y * kXFileScale, v.z * kXFileScale);
}

float Length(const base::SVector3D& v)
{
	return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Unit length; a zero (or not finite) vector stays as it is.
base::SVector3D NormalisedOrAsIs(const base::SVector3D& v)
{
	// The negated test catches a zero length and NaN alike.
	const float length = Length(v);
	if (!(length > 0.0f) || !std::isfinite(length))
		return v;
	return base::SVector3D(v.x / length, v.y / length, v.z / length);
}

base::SVector3D Cross(const base::SVector3D& a, const base::SVector3D& b)
{
	return base::SVector3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The texture file name of a texture path: after the last backslash (or
// slash), up to the first full stop.
std::string TextureFileName(const std::string& path)
{
	// For example, "maps\tank.hull.dds" becomes "tank.hull.dds" after the last separator and then
	// "tank", cut at the first full stop.
	const size_t slash = path.find_last_of("\\/");
	std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
	const size_t dot = name.find('.');
	if (dot != std::string::npos)
		name.resize(dot);
	return name;
}

struct SProperty
{
	std::string key;
	std::string value;
};

class CProperties
{
public:
	void Set(const std::string& key, const std::string& value)
	{
		// Keys compare case-insensitively, so a repeated key overwrites the first one's value and
		// keeps its position.
		for (SProperty& p : m_Items)
			if (strcasecmp(p.key.c_str(), key.c_str()) == 0) {
				p.value = value;
				return;
			}
		m_Items.push_back({key, value});
	}
	const std::string* Find(const char* key) const
	{
		for (const SProperty& p : m_Items)
			if (strcasecmp(p.key.c_str(), key) == 0)
				return &p.value;
		return nullptr;
	}
	// A decimal integer used as a float; the default when absent.
	float Number(const char* key, float fallback) const
	{
		const std::string* v = Find(key);
		if (!v)
			return fallback;
		// strtol stops at the first non-digit, so "120.5" gives 120 and a text without digits
		// gives 0, not the fallback.
		const long n = std::strtol(v->c_str(), nullptr, 10);
		return static_cast<float>(n);
	}

private:
	std::vector<SProperty> m_Items;
};

// The render-mesh vertex of format 0x7d.
struct SXVertex
{
	float px, py, pz;
	float nx, ny, nz;
	uint32_t diffuse;
	uint32_t specular;
	float u0, v0;
	float u1, v1;
};
// Arrays of SXVertex are handed over with kXFileVertexStride, and the grouped copy in LoadMesh
// moves the 24 bytes from diffuse to v1 as one block, so the layout must match exactly.
static_assert(sizeof(SXVertex) == kXFileVertexStride);

constexpr uint32_t kBillboardColour = 0xFFCFCFCFu;
constexpr uint32_t kWoodMaterial = 1;
constexpr uint32_t kTextureKindTwo = 2;
constexpr int kMaterialReportChars = 3999;

// What one Mesh object holds once read.
struct SMeshData
{
	std::vector<base::SVector3D> vertices;  // as in the file
	std::vector<uint16_t> indices;          // three per face
	std::vector<base::SVector3D> normals;
	bool hasNormals = false;
	uint32_t setCount = 0;
	uint32_t setKinds[kXFileMaxTextureSets] = {};
	std::vector<float> sets[kXFileMaxTextureSets];  // u, v per vertex
	CProperties properties;
	SMaterialDescV3 material = {};
	std::string materialName;
	bool hasMaterial = false;
};

}  // namespace

CXFileLoader::CXFileLoader(CObjectXFile& object, const char* fileName)
    : m_Object(object), m_FileName(fileName ? fileName : "")
{
}

// Reports with the file and frame name but stops nothing by itself; every caller returns right
// after it.
void CXFileLoader::Refuse(CFrame* frame, const char* what)
{
	base::BrellAssert(1, "CObjectXFile::LoadMesh: %s\nFile:%s\nFrame:%s", what, m_FileName.c_str(),
	                  frame ? frame->GetFrameName() : "");
}

void CXFileLoader::Run(const char* data, size_t size, CFrame* root)
{
	std::unique_ptr<xfile::CXFile> parser;
	xfile::DirectXFileCreate(&parser);
	// The templates must be registered before the data can be enumerated; on failure nothing is
	// loaded.
	if (parser->RegisterTemplates(xfile::kStandardTemplates, xfile::kStandardTemplatesSize) != xfile::XFILE_OK) {
		base::BrellAssert(1, "%s", parser->GetErrorText().c_str());
		return;
	}
	std::unique_ptr<xfile::CXFileEnumObject> objects;
	if (parser->CreateEnumObject(data, size, m_FileName.c_str(), &objects) != xfile::XFILE_OK) {
		base::BrellAssert(1, "%s", parser->GetErrorText().c_str());
		return;
	}
	std::shared_ptr<CXFileData> object;
	int result;
	// Each top-level object is walked under root at depth 0. The loop ends on the first non-OK
	// result, and only XFILE_NOMOREOBJECTS counts as a clean end.
	while ((result = objects->GetNextDataObject(&object)) == xfile::XFILE_OK)
		Walk(*object, root, 0);
	if (result != xfile::XFILE_NOMOREOBJECTS)
		base::BrellAssert(1, "%s", objects->GetErrorText().c_str());
	if (objects->GetSkippedReferences())
		logging.Log(base::LOG_WARN, "CObjectXFile: %u references skipped in %s", objects->GetSkippedReferences(),
		            m_FileName.c_str());
}

void CXFileLoader::Walk(CXFileData& data, CFrame* parent, int depth)
{
	const SGuids& g = Guids();
	const SGuid type = TypeOf(data);
	// A mesh always belongs to the frame it is found in; a mesh at top level goes to root.
	if (type == g.mesh) {
		LoadMesh(data, parent, depth);
		const char* branch = parent->GetBranchName();
		// GetMeshObjectType reads the type LoadMesh has just set, unless LoadMesh stopped early.
		// Frames with the no-ray-test material (set for bare tree parts at the end of LoadMesh),
		// optional meshes, and branches starting "gunfire" in any case are taken out of immediate
		// rendering.
		if (parent->GetMaterialType() == kMaterialTypeNoRayTest || parent->GetMeshObjectType() == XMESH_OPTIONAL ||
		    (branch && strncasecmp(branch, "gunfire", 7) == 0))
			parent->EnableRenderImmediate(false);
	} else if (type == g.frameTransformMatrix) {
		CValues values(data);
		base::_SMatrix m;
		for (int r = 0; r < 4; ++r)
			for (int c = 0; c < 4; ++c)
				m.m[r][c] = values.Float();
		if (values.Failed()) {
			Refuse(parent, "FrameTransformMatrix without 16 values");
			return;
		}
		// Only the translation row is scaled into engine units; the rotation and scale part of the
		// matrix is left as read.
		for (int c = 0; c < 3; ++c)
			m.m[3][c] *= kXFileScale;
		parent->SetPivotMatrix(m);
	} else if (type == g.frame) {
		std::string name = data.GetName();
		// A long name is reported and then cut to kXFileFrameNameChars before it is copied into
		// the descriptor.
		if (name.size() > size_t(kXFileFrameNameChars)) {
			base::BrellAssert(1, "FrameName %s too long", name.c_str());
			name.resize(kXFileFrameNameChars);
		}
		SFrameDesc desc = {};
		// The pivot starts as the identity; a FrameTransformMatrix child later replaces it through
		// SetPivotMatrix.
		for (int i = 0; i < 4; ++i)
			desc.pivot.m[i][i] = 1.0f;
		std::strncpy(desc.name, name.c_str(), kFrameNameChars);
		CFrame* frame = parent->AddChildFrame(&desc);
		// If the child frame cannot be added, its whole subtree is skipped.
		if (!frame)
			return;
		logging.Log(base::LOG_TAVISH, "%*sFrame:%s", 2 * depth, "", name.c_str());
		std::shared_ptr<CXFileData> child;
		// The children are walked with the new frame as their parent, one level deeper for the log
		// indent.
		while (data.GetNextObject(&child) == xfile::XFILE_OK)
			Walk(*child, frame, depth + 1);
	}
}

namespace {

// The material record of MaterialV1 and MaterialV2; false when its counts
// or names break the limits (what is wrong in *problem).
bool ReadMaterial(CValues& v, SMaterialDescV3& desc, const char** problem)
{
	// The face colour is read only to move past it; LoadMesh later sets ambient and diffuse
	// itself.
	for (int i = 0; i < 4; ++i)
		v.Float();  // face colour
	desc.power = v.Float();
	uint32_t specular = 0xFF000000u;
	for (int i = 0; i < 3; ++i) {
		const float c = v.Float();
		const float clamped = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
		// Each component is clamped to 0..1, scaled to 0..255 and truncated. For example, (1.0,
		// 0.5, 0.0) gives 0xFF000000 | 0xFF << 16 | 0x7F << 8 = 0xFFFF7F00.
		specular |= uint32_t(clamped * 255.0f) << (16 - 8 * i);
	}
	desc.specular = specular;
	for (int i = 0; i < 3; ++i)
		v.Float();  // emissive
	// One float and two dwords of the template are read only to move the reader past them.
	v.Float();
	v.Dword(), v.Dword();
	const uint32_t counts[3] = {v.Dword(), v.Dword(), v.Dword()};
	const uint32_t limits[3] = {kMaxDiffuseTextures, kMaxReflectionTextures, kMaxBumpTextures};
	SMaterialTextureEntry* lists[3] = {desc.diffuseTextures, desc.reflectionTextures, desc.bumpTextures};
	// All three counts are checked before any entry is written, so the loops below stay inside the
	// fixed arrays.
	for (int l = 0; l < 3; ++l)
		if (counts[l] > limits[l]) {
			*problem = "more texture maps than a material holds (4 diffuse, 2 reflection, 1 bump)";
			return false;
		}
	desc.diffuseCount = counts[0], desc.reflectionCount = counts[1], desc.bumpCount = counts[2];
	// Per list, the file holds all the kinds first, then all the paths, then all the channels.
	for (int l = 0; l < 3; ++l) {
		for (uint32_t i = 0; i < counts[l]; ++i)
			lists[l][i].kind = v.Dword();
		for (uint32_t i = 0; i < counts[l]; ++i) {
			const std::string path = v.String();
			if (path.size() > size_t(kXFileNameChars)) {
				*problem = "texture name longer than 255 characters";
				return false;
			}
			const std::string name = TextureFileName(path);
			std::memset(lists[l][i].fileName, 0, sizeof lists[l][i].fileName);
			std::memcpy(lists[l][i].fileName, name.data(), name.size());
		}
		for (uint32_t i = 0; i < counts[l]; ++i)
			lists[l][i].channel = v.Dword();
	}
	// After a failure, reads answer 0 or an empty text, so one check at the end covers the whole
	// record while the checked counts bound the loops.
	if (v.Failed()) {
		*problem = "material record shorter than its template";
		return false;
	}
	return true;
}

std::string FrameChain(CFrame* frame)
{
	std::string chain;
	// Walks from the frame up to the root, so a turret under a body under root reads "Turret -
	// Body - Root".
	for (CFrame* f = frame; f; f = f->GetParentFrame()) {
		if (!chain.empty())
			chain += " - ";
		chain += f->GetFrameName();
	}
	return chain;
}

}  // namespace

// A failed check with the material's texture entries.
static void MaterialReport(const char* message, const char* fileName, CFrame* frame, const SMaterialDescV3& d)
{
	// The message is cut at kMaterialReportChars characters before the file, frame chain and
	// texture entries are appended.
	std::string text(message, strnlen(message, kMaterialReportChars));
	char line[512];
	std::snprintf(line, sizeof line, "\nFile:%s\nFrame:", fileName);
	text += line;
	text += FrameChain(frame);
	std::snprintf(line, sizeof line, "\nNr of maps: Diffuse:%u,Reflection:%u,Bump:%u\n", d.diffuseCount,
	              d.reflectionCount, d.bumpCount);
	text += line;
	text += std::string(73, '-') + "\n";
	struct SList
	{
		const char* name;
		const SMaterialTextureEntry* entries;
		uint32_t count;
	};
	const SList lists[3] = {{"Diffuse", d.diffuseTextures, d.diffuseCount},
	                        {"Reflection", d.reflectionTextures, d.reflectionCount},
	                        {"Bump", d.bumpTextures, d.bumpCount}};
	for (const SList& l : lists)
		for (uint32_t i = 0; i < l.count; ++i) {
			std::snprintf(line, sizeof line, "%s:%u, Texture:%.255s, mc:%u, op:%u\n", l.name, i,
			              l.entries[i].fileName, l.entries[i].channel, l.entries[i].kind);
			text += line;
		}
	base::BrellAssert(1, "%s", text.c_str());
}

void CXFileLoader::LoadMesh(CXFileData& data, CFrame* frame, int depth)
{
	const SGuids& g = Guids();
	const char* parentName = frame->GetParentFrame() ? frame->GetParentFrame()->GetFrameName() : "";
	SMeshData mesh;

	// 1. Vertices and faces, every index and count checked.
	{
		CValues v(data);
		const uint32_t nVertices = v.Dword();
		// The vertex count is checked before the resize, so a huge count cannot force a huge
		// allocation.
		if (nVertices > kXFileMaxVertices) {
			Refuse(frame, "more than 65535 vertices");
			return;
		}
		mesh.vertices.resize(nVertices);
		for (base::SVector3D& p : mesh.vertices)
			p = v.Vector();
		const uint32_t nFaces = v.Dword();
		// Remaining counts values: each face needs at least four (its corner count and three
		// indices). The size_t product cannot wrap, and the check rejects impossible face counts
		// before the reserve.
		if (v.Failed() || size_t(nFaces) * 4 > v.Remaining()) {
			Refuse(frame, "mesh data shorter than its counts");
			return;
		}
		mesh.indices.reserve(size_t(nFaces) * 3);
		for (uint32_t f = 0; f < nFaces; ++f) {
			if (v.Dword() != 3) {
				Refuse(frame, "a face that is not a triangle");
				return;
			}
			for (int k = 0; k < 3; ++k) {
				const uint32_t index = v.Dword();
				// Every index is checked against the vertex count, so later lookups through
				// mesh.indices stay inside mesh.vertices.
				if (index >= nVertices) {
					Refuse(frame, "a face index beyond the vertices");
					return;
				}
				mesh.indices.push_back(static_cast<uint16_t>(index));
			}
		}
		if (v.Failed()) {
			Refuse(frame, "mesh data shorter than its counts");
			return;
		}
		// A mesh with no vertices is reported only after its faces are read; any face would
		// already have failed the index check.
		if (nVertices == 0) {
			base::BrellAssert(1, "CObjectXFile::LoadMesh\nFile %s (%s)\n", m_FileName.c_str(), parentName);
			return;
		}
	}
	// The counts are taken again from the data, since the block's locals are out of scope.
	const uint32_t nVertices = static_cast<uint32_t>(mesh.vertices.size());
	const uint32_t nFaces = static_cast<uint32_t>(mesh.indices.size() / 3);

	// 3. Marker triangles of weapon, exhaust and destruction frames.
	SMeshDesc desc = {};
	// The table remembers its frame, and ProcessTriangle fills it with marker points from the
	// scaled vertices.
	desc.channelData.SetFrame(frame);
	uint32_t meshType = XMESH_RENDER;
	const char* branch = frame->GetBranchName();
	if (branch && std::strncmp(branch, "Weapon", 6) == 0 && std::strlen(branch) > 6)
		logging.Log(base::LOG_INFO, "try to get weapondefinition triangle for '%s' branch='%s'",
		            m_Object.GetObjectName(), branch);
	{
		std::vector<base::SVector3D> scaled(nVertices);
		for (uint32_t i = 0; i < nVertices; ++i)
			scaled[i] = Scaled(mesh.vertices[i]);
		if (CFrame::ProcessTriangle(frame, scaled.data(), static_cast<int>(nVertices), &desc.channelData)) {
			logging.Log(base::LOG_INFO, "got weapondefinition triangle for '%s'", m_Object.GetObjectName());
			// A found marker triangle makes the mesh a weapon mesh, unless an OBJECTTYPE property
			// overrides it below.
			meshType = XMESH_WEAPON;
		}
	}

	// 4. The children.
	std::shared_ptr<CXFileData> child;
	while (data.GetNextObject(&child) == xfile::XFILE_OK) {
		const SGuid type = TypeOf(*child);
		CValues v(*child);
		if (type == g.meshNormals) {
			// Only the first MeshNormals child is used; later ones are skipped.
			if (mesh.hasNormals)
				continue;
			const uint32_t n = v.Dword();
			// Each normal takes three values.
			if (size_t(n) * 3 > v.Remaining()) {
				Refuse(frame, "MeshNormals shorter than its count");
				return;
			}
			mesh.normals.resize(n);
			for (base::SVector3D& normal : mesh.normals)
				normal = NormalisedOrAsIs(v.Vector());
			mesh.hasNormals = true;
		} else if (type == g.vertexChannelIds) {
			const uint32_t n = v.Dword();
			if (n > v.Remaining()) {
				Refuse(frame, "VertexChannelIDs shorter than its count");
				return;
			}
			for (uint32_t i = 0; i < n; ++i) {
				const uint32_t channel = v.Dword();
				if (channel >= kXFileMaxChannel) {
					Refuse(frame, "a vertex channel value above the limit");
					return;
				}
				// Channel ids 0 and 1 are skipped, as are ids past the vertex count, but every id
				// is still range-checked first. The id is the table slot and the vertex number is
				// the value: ids [0, 0, 5] give Set(5, scaled vertex 2, 2).
				if (channel < 2 || i >= nVertices)
					continue;
				const base::SVector3D position = Scaled(mesh.vertices[i]);
				const int32_t index = static_cast<int32_t>(i);
				desc.channelData.Set(channel, &position, &index);
			}
		} else if (type == g.meshProperties) {
			const uint32_t n = v.Dword();
			// The count must match exactly two strings per property: all keys come first, then all
			// values in the same order.
			if (size_t(n) * 2 != v.Remaining()) {
				Refuse(frame, "MeshProperties count does not match its keys and values");
				return;
			}
			std::vector<std::string> keys(n);
			for (std::string& key : keys)
				key = v.String();
			for (std::string& key : keys)
				mesh.properties.Set(key, v.String());
			if (v.Failed()) {
				Refuse(frame, "MeshProperties of other values than texts");
				return;
			}
		} else if (type == g.orientedBox) {
			auto* box = new COrientedBoundingBox3D();
			const base::SVector3D centre = Scaled(v.Vector());
			box->Center = Mgc::Vector3(centre.x, centre.y, centre.z);
			const base::SVector3D extents = Scaled(v.Vector());
			// A braced list is evaluated left to right, so the three axes are read in file order.
			base::SVector3D axes[3] = {v.Vector(), v.Vector(), v.Vector()};
			if (v.Failed()) {
				delete box;
				Refuse(frame, "OrientedBox shorter than its template");
				return;
			}
			const base::SVector3D planeNormal = NormalisedOrAsIs(Cross(axes[0], axes[1]));
			// If the third axis points against the cross product of the first two, the first axis
			// is negated to make the frame right-handed. For example, axes x, y, -z become -x, y,
			// -z, and cross(-x, y) = -z.
			if (planeNormal.x * axes[2].x + planeNormal.y * axes[2].y + planeNormal.z * axes[2].z < 0.0f)
				axes[0] = base::SVector3D(-axes[0].x, -axes[0].y, -axes[0].z);
			for (int i = 0; i < 3; ++i)
				box->Axis[i] = Mgc::Vector3(axes[i].x, axes[i].y, axes[i].z);
			box->Extent[0] = extents.x, box->Extent[1] = extents.y, box->Extent[2] = extents.z;
			box->Normalize();
			frame->SetOBBox(box);
		} else if (type == g.boundingSphere) {
			const base::SVector3D centre = Scaled(v.Vector());
			const float radius = v.Float() * kXFileScale;
			if (v.Failed()) {
				Refuse(frame, "BoundingSphere shorter than its template");
				return;
			}
			auto* sphere = new Mgc::Sphere();
			sphere->Center = Mgc::Vector3(centre.x, centre.y, centre.z);
			sphere->Radius = radius;
			frame->SetGeneratedSphere(sphere);
		} else if (type == g.textureCoordSets) {
			const uint32_t n = v.Dword();
			const uint32_t sets = v.Dword();
			if (n != nVertices) {
				Refuse(frame, "TextureCoordSets of another vertex count than the mesh");
				return;
			}
			if (sets > kXFileMaxTextureSets) {
				Refuse(frame, "more than 8 texture coordinate sets");
				return;
			}
			// Each set needs one kind value plus three values per vertex; only u and v are kept,
			// and w is dropped.
			if (size_t(sets) * (1 + size_t(n) * 3) > v.Remaining()) {
				Refuse(frame, "TextureCoordSets shorter than its counts");
				return;
			}
			mesh.setCount = sets;
			for (uint32_t s = 0; s < sets; ++s)
				mesh.setKinds[s] = v.Dword();
			for (uint32_t s = 0; s < sets; ++s) {
				mesh.sets[s].resize(size_t(n) * 2);
				for (uint32_t i = 0; i < n; ++i) {
					const base::SVector3D uvw = v.Vector();
					mesh.sets[s][i * 2] = uvw.x;
					mesh.sets[s][i * 2 + 1] = uvw.y;
				}
			}
			if (v.Failed()) {
				Refuse(frame, "TextureCoordSets shorter than its counts");
				return;
			}
		} else if (type == g.materialList) {
			std::shared_ptr<CXFileData> entry;
			while (child->GetNextObject(&entry) == xfile::XFILE_OK) {
				const SGuid kind = TypeOf(*entry);
				// Other entry types are skipped. Every MaterialV1 or V2 entry is read in full, and
				// a later one overwrites an earlier one, so the last entry wins.
				if (kind != g.materialV1 && kind != g.materialV2)
					continue;
				CValues m(*entry);
				SMaterialDescV3 read = {};
				std::string name;
				if (kind == g.materialV2) {
					// Only MaterialV2 carries a name, and it comes before the material record.
					name = m.String();
					if (name.size() > size_t(kXFileNameChars)) {
						Refuse(frame, "material name longer than 255 characters");
						return;
					}
				}
				const char* problem = nullptr;
				if (!ReadMaterial(m, read, &problem)) {
					Refuse(frame, problem);
					return;
				}
				mesh.material = read;
				mesh.materialName = name;
				mesh.hasMaterial = true;
			}
		}
	}

	// 5. The properties.
	const CProperties& props = mesh.properties;
	if (const std::string* t = props.Find("OBJECTTYPE")) {
		static const std::pair<const char*, uint32_t> kTypes[] = {
			{"mesh", XMESH_RENDER},           {"optional_off", XMESH_OPTIONAL}, {"optional_on", XMESH_OPTIONAL},
			{"billboard", XMESH_BILLBOARD},   {"collisionmesh", XMESH_COLLISION}, {"shadowmesh", XMESH_SHADOW},
			{"obb", XMESH_OBB},               {"boundingvolume", XMESH_BOUNDINGVOLUME},
		};
		// An unknown word leaves the type as it was, render or weapon. optional_on and
		// optional_off both give an optional mesh; only optional_off also hides the frame at
		// first.
		for (const auto& [word, value] : kTypes)
			if (strcasecmp(t->c_str(), word) == 0)
				meshType = value;
		if (meshType == XMESH_OBB)
			logging.Log(base::LOG_INFO, "CObjectXFile::BoundingBox for(branch'%s' %s type='%s')", branch ? branch : "",
			            m_Object.GetObjectName(), t->c_str());
		if (strcasecmp(t->c_str(), "optional_off") == 0)
			frame->SetInitiallyHidden(true);
	}
	int damageLevel = 0;
	if (const std::string* d = props.Find("DAMAGELEVEL")) {
		// Only the first letter counts, so "Medium" and "m" both give 2. Anything else is reported
		// and leaves 0.
		switch (d->empty() ? '\0' : (*d)[0]) {
		case 'l': case 'L': damageLevel = 1; break;
		case 'm': case 'M': damageLevel = 2; break;
		case 'h': case 'H': damageLevel = 3; break;
		default:
			base::BrellAssert(1, "CObjectXFile::LoadMesh: unknown DAMAGELEVEL '%s', 0 taken\nFile:%s\nFrame:%s",
			                  d->c_str(), m_FileName.c_str(), frame->GetFrameName());
		}
		// The object keeps the highest damage level of all its meshes.
		if (damageLevel > m_Object.m_iHighestDamageLevel)
			m_Object.m_iHighestDamageLevel = damageLevel;
	}
	const bool lighting = props.Find("LIGHTINGMESH") != nullptr;
	if (lighting && damageLevel != 0)
		base::BrellAssert(1, "CObjectXFile::LoadMesh -> Warning: Setting lighting mesh flag for damage mesh! Is this "
		                     "really intended?");
	frame->SetLightingMeshFlag(lighting);
	if (props.Find("NOIMPOSTOR"))
		m_Object.m_bNoImpostor = true;
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	// Without a config the render depth is 0, which makes LODMAX default to 0.
	const float renderDepth = config ? static_cast<float>(config->TerrainObjectRenderDepth) : 0.0f;
	const float lodMin = props.Number("LODMIN", 0.0f);
	const float lodMax = props.Number("LODMAX", renderDepth);
	const float fadeIn = props.Number("LODFADEIN", lodMin);
	// The defaults chain together: with only LODMAX 400 given, the fade-in is LODMIN (0) and the
	// fade-out starts at 300.
	const float fadeOut = props.Number("LODFADEOUT", 0.75f * lodMax);
	const float distanceOffset = props.Number("DISTANCEOFFSET", 0.0f);

	// 6. The frame's box.
	if (meshType == XMESH_OBB) {
		// An OBB mesh copies the box from its own OrientedBox child into the collision box. Other
		// types drop the frame's box unless they are a render mesh with LODMIN 0 or the bounding
		// volume, so a render mesh with LODMIN 100 loses it.
		if (frame->GetOBBox())
			frame->SetCollisionOBBox(new COrientedBoundingBox3D(*frame->GetOBBox()));
	} else if (!((meshType == XMESH_RENDER && lodMin == 0.0f) || meshType == XMESH_BOUNDINGVOLUME))
		frame->SetOBBox(nullptr);
	frame->SetDamageLevel(damageLevel);
	frame->SetMeshObjectType(meshType);

	// 7. The render pass.
	SMaterialDescV3& material = mesh.material;
	// The name points into mesh.materialName, so it is valid only while this call runs.
	material.name = mesh.materialName.empty() ? nullptr : mesh.materialName.c_str();
	// With a material from the file, ambient and diffuse are forced to white; the colour read from
	// the record is not used.
	if (mesh.hasMaterial)
		material.ambient = material.diffuse = 0xFFFFFFFFu;
	material.alphaMode = kDerivedAlphaMode;
	// Only "opaque" (0) and "transparent" (1) override the derived mode; any other value is
	// reported and the derived mode stays.
	if (const std::string* pass = props.Find("RENDERPASS")) {
		if (strcasecmp(pass->c_str(), "opaque") == 0)
			material.alphaMode = 0;
		else if (strcasecmp(pass->c_str(), "transparent") == 0)
			material.alphaMode = 1;
		else {
			char message[300];
			std::snprintf(message, sizeof message, "!!! Invalid value '%.255s' for Renderpass !!!\n", pass->c_str());
			MaterialReport(message, m_FileName.c_str(), frame, material);
		}
	}

	IBrellMaterialManager* materials = m_Object.m_pMaterialManager;
	switch (meshType) {
	case XMESH_BOUNDINGVOLUME:
		// The object gets copies of the frame's sphere and box; a missing one clears what an
		// earlier bounding volume left. No render data is built for this mesh.
		m_Object.m_pBoundingSphere.reset(frame->GetGeneratedSphere() ? new Mgc::Sphere(*frame->GetGeneratedSphere())
		                                                             : nullptr);
		m_Object.m_pBoundingBox.reset(frame->GetOBBox() ? new COrientedBoundingBox3D(*frame->GetOBBox()) : nullptr);
		m_Object.m_pBoundsFrame = frame;
		return;
	case XMESH_BILLBOARD: {
		// A billboard uses only the first four vertices and texture coordinate set 0.
		if (nVertices < 4 || mesh.setCount < 1) {
			Refuse(frame, "a billboard needs four vertices and texture coordinate set 0");
			return;
		}
		SBillboardDesc board = {};
		for (int k = 0; k < 4; ++k) {
			const base::SVector3D p = Scaled(mesh.vertices[k]);
			SBillboardCorner& c = board.corners[k];
			c.horizontal = p.x, c.vertical = p.y, c.depth = p.z;
			if (mesh.hasNormals && size_t(k) < mesh.normals.size())
				c.nx = mesh.normals[k].x, c.ny = mesh.normals[k].y, c.nz = mesh.normals[k].z;
			c.colour = kBillboardColour;
			c.u = mesh.sets[0][k * 2], c.v = mesh.sets[0][k * 2 + 1];
		}
		// Swaps the first two corners when corners 1 and 2 differ in horizontal position.
		if (board.corners[1].horizontal != board.corners[2].horizontal)
			std::swap(board.corners[0], board.corners[1]);
		material.diffuseTextures[0].kind = kBillboardKind;
		const int32_t id = materials ? materials->AddMaterialV3(&material) : -1;
		board.fadeInStart = lodMin, board.fadeInEnd = fadeIn, board.fadeOutStart = fadeOut, board.fadeOutEnd = lodMax;
		// Without a material manager the id -1 becomes 0xFFFFFFFF here.
		board.materialId = static_cast<uint32_t>(id);
		frame->AddBillboard(board);
		return;
	}
	case XMESH_SHADOW: {
		auto* shadowMesh = new shadow::CShadowVolumeMesh(static_cast<int32_t>(nVertices), static_cast<int32_t>(nFaces));
		// The counts come back different when the shadow mesh could not get its arrays, so they
		// are compared with the requested ones.
		if (shadowMesh->m_iVertexCount != int32_t(nVertices) || shadowMesh->m_iFaceCount != int32_t(nFaces)) {
			shadowMesh->Release();
			Refuse(frame, "no room for the shadow mesh");
			return;
		}
		for (uint32_t i = 0; i < nVertices; ++i) {
			const base::SVector3D p = Scaled(mesh.vertices[i]);
			shadowMesh->m_pVertices[i][0] = p.x, shadowMesh->m_pVertices[i][1] = p.y, shadowMesh->m_pVertices[i][2] = p.z;
		}
		for (uint32_t f = 0; f < nFaces; ++f)
			for (int k = 0; k < 3; ++k)
				shadowMesh->m_pFaces[f][k] = mesh.indices[f * 3 + k];
		frame->AddShadowMesh(shadowMesh);
		// The loader's own reference is released whether or not the mesh was added.
		shadowMesh->Release();
		return;
	}
	case XMESH_RENDER:
	case XMESH_OPTIONAL:
	case XMESH_WEAPON:
		break;
	// Collision, OBB and any other types end here without render data, after the box handling
	// above.
	default:
		return;
	}

	// 9. The material and its normal kind.
	std::vector<base::SVector3D> normals(nVertices, base::SVector3D(0.0f, 0.0f, 0.0f));
	// File normals are used only when there is at least one per vertex. Otherwise each face adds
	// its uncut cross product, whose length is twice the face's area, so larger faces weigh more;
	// a vertex on no face keeps a zero normal.
	if (mesh.hasNormals && mesh.normals.size() >= nVertices)
		for (uint32_t i = 0; i < nVertices; ++i)
			normals[i] = mesh.normals[i];
	else {
		// Too few normals: area-weighted face normals of the vertices.
		base::BrellAssert(1, "CObjectXFile::LoadMesh: %u normals for %u vertices, normals computed\nFile:%s\nFrame:%s",
		                  static_cast<unsigned>(mesh.normals.size()), nVertices, m_FileName.c_str(),
		                  frame->GetFrameName());
		for (uint32_t f = 0; f < nFaces; ++f) {
			const uint16_t* t = &mesh.indices[f * 3];
			const base::SVector3D& a = mesh.vertices[t[0]];
			const base::SVector3D& b = mesh.vertices[t[1]];
			const base::SVector3D& c = mesh.vertices[t[2]];
			const base::SVector3D n = Cross(base::SVector3D(b.x - a.x, b.y - a.y, b.z - a.z),
			                                base::SVector3D(c.x - a.x, c.y - a.y, c.z - a.z));
			for (int k = 0; k < 3; ++k)
				normals[t[k]] = base::SVector3D(normals[t[k]].x + n.x, normals[t[k]].y + n.y, normals[t[k]].z + n.z);
		}
		for (base::SVector3D& n : normals)
			n = NormalisedOrAsIs(n);
	}
	CAABBox box;
	for (const base::SVector3D& p : mesh.vertices)
		box.AddPoint(Scaled(p));
	box.Update();
	const int32_t materialId = materials ? materials->AddMaterialV3(&material) : -1;
	// A failed material is reported, but the mesh is still built with material id -1.
	if (materialId == -1)
		MaterialReport("!!! CreateMaterial failed !!!\n", m_FileName.c_str(), frame, material);
	else if (IBrellMaterial* m = materials->GetMaterial(materialId)) {
		if (!m->HasAllTextures())
			base::BrellAssert(1, "Dear artist!! Not all needed textures exist in material of frame %s in xfile %s",
			                  frame->GetFrameName(), m_Object.GetObjectName());
		const int kind = m->GetBlendKind();
		m->Release();
		const base::SVector3D centre = box.GetCenter();
		for (uint32_t i = 0; i < nVertices; ++i) {
			const base::SVector3D p = Scaled(mesh.vertices[i]);
			// Blend kind 1 points each normal away from the box centre.
			if (kind == 1) {
				// A vertex at the centre has no direction: its normal stays.
				const base::SVector3D d(p.x - centre.x, p.y - centre.y, p.z - centre.z);
				if (Length(d) > 0.0f)
					normals[i] = NormalisedOrAsIs(d);
			} else if (kind == 3) {
				const base::SVector3D out = NormalisedOrAsIs(base::SVector3D(p.x, 0.0f, p.z));
				normals[i] = NormalisedOrAsIs(
				    base::SVector3D(normals[i].x + out.x, normals[i].y + out.y, normals[i].z + out.z));
			}
		}
	}

	// 10, 11. The vertices and their copy in groups of four.
	const uint32_t slots = (nVertices + 3) & ~3u;
	auto* vertices = static_cast<SXVertex*>(m_Object.AllocMeshMemory(sizeof(SXVertex) * nVertices));
	auto* grouped = static_cast<uint8_t*>(m_Object.AllocMeshMemory(size_t(slots) * sizeof(SXVertex)));
	auto* indices = static_cast<uint16_t*>(m_Object.AllocMeshMemory(sizeof(uint16_t) * mesh.indices.size()));
	if (!vertices || !grouped || !indices) {
		Refuse(frame, "no memory for the mesh");
		return;
	}
	if (!mesh.indices.empty())  // a mesh without faces has no index data to copy
		std::memcpy(indices, mesh.indices.data(), sizeof(uint16_t) * mesh.indices.size());
	for (uint32_t i = 0; i < nVertices; ++i) {
		const base::SVector3D p = Scaled(mesh.vertices[i]);
		SXVertex& v = vertices[i];
		v.px = p.x, v.py = p.y, v.pz = p.z;
		v.nx = normals[i].x, v.ny = normals[i].y, v.nz = normals[i].z;
		v.diffuse = 0xFFFFFFFFu;
		v.specular = 0;
		// Texture coordinates are written only for sets whose kind is kTextureKindTwo; all other
		// sets give 0.
		const bool set0 = mesh.setCount > 0 && mesh.setKinds[0] == kTextureKindTwo;
		const bool set1 = mesh.setCount > 1 && mesh.setKinds[1] == kTextureKindTwo;
		v.u0 = set0 ? mesh.sets[0][i * 2] : 0.0f, v.v0 = set0 ? mesh.sets[0][i * 2 + 1] : 0.0f;
		v.u1 = set1 ? mesh.sets[1][i * 2] : 0.0f, v.v1 = set1 ? mesh.sets[1][i * 2 + 1] : 0.0f;
	}
	// Zeroing first leaves the padding lanes of the last group zero.
	std::memset(grouped, 0, size_t(slots) * sizeof(SXVertex));
	for (uint32_t i = 0; i < nVertices; ++i) {
		// Each group of four vertices takes 192 bytes. The first 96 hold six rows of four floats
		// (px of all lanes, then py, and so on), followed by each lane's 24 bytes from diffuse to
		// v1 at 96 + lane × 24. For vertex 6 the group starts at 192, lane 2, its px is rows[2],
		// and its tail starts at byte 336.
		float* rows = reinterpret_cast<float*>(grouped + size_t(i / 4) * 4 * sizeof(SXVertex));
		const uint32_t lane = i % 4;
		const SXVertex& v = vertices[i];
		const float values[6] = {v.px, v.py, v.pz, v.nx, v.ny, v.nz};
		for (int r = 0; r < 6; ++r)
			rows[r * 4 + lane] = values[r];
		std::memcpy(reinterpret_cast<uint8_t*>(rows) + 96 + lane * 24, &v.diffuse, 24);
	}
	frame->SetAABBox(&box);

	// 12, 13. The mesh.
	desc.lodNear = lodMin, desc.fadeInEnd = fadeIn, desc.fadeOutStart = fadeOut, desc.lodFar = lodMax;
	desc.distanceOffset = distanceOffset;
	desc.vertexCount = nVertices;
	desc.primitiveCount = nFaces;
	desc.vertexFormat = kXFileVertexFormat;
	desc.vertexStride = kXFileVertexStride;
	// No buffer slot is assigned yet.
	desc.bufferSlot = -1;
	desc.bFillBufferOnRender = 1;  // into the mesh data pool on the first draw
	desc.systemVertices = vertices;
	desc.groupedVertices = grouped;
	desc.systemIndices = indices;
	desc.materialId = materialId;
	desc.primitiveType = PRIM_TRIANGLELIST;
	desc.meshObjectType = meshType;
	for (int i = 0; i < 3; ++i)
		desc.boxMin[i] = (&box.m_vMin.x)[i], desc.boxMax[i] = (&box.m_vMax.x)[i];
	// A channel table with any slot or merge marks the object as carrying custom vertex data, and
	// the table is logged under the parent frame's name.
	if (desc.channelData.GetAppends() > 0 || desc.channelData.GetVertCount() > 0) {
		m_Object.m_bCustomVertexData = true;
		logging.Log(base::LOG_XFILE, "Frame %s", parentName);
		desc.channelData.list();
	}
	frame->AddMesh(&desc);

	// 14. Tree parts.
	if (strcasecmp(parentName, "stamm_high") == 0 || strcasecmp(parentName, "stamm_midi") == 0)
		frame->SetMaterialType(kWoodMaterial);
	else if (strcasecmp(parentName, "kahl_high") == 0 || strcasecmp(parentName, "kahl_midi") == 0)
		frame->SetMaterialType(kMaterialTypeNoRayTest);
	// The log indent follows the frame depth, two spaces per level.
	logging.Log(base::LOG_TAVISH, "%*sMesh: vertices:%u indices:%u material:%d", 2 * depth, "", nVertices,
	            nFaces * 3, materialId);
}
