/*
 * Turns the skinned meshes of a model file into drawable descriptors and reports problems in their
 * data. CreateMesh imports the mesh's material (ImportMaterial), hands it to the material manager
 * and converts level 0 through ConvertLevel. ConvertLevel runs ConvertMeshData, CreateBoneMap and
 * RemapBoneIndices in that order, then ApplyFixUps adjusts the texture sets. LoadLOD then fills
 * levels 1 and 2 from their own files; a level that fails keeps a copy of the level below, arrays
 * included, and FreeGrannyMeshDesc relies on that when it frees. The only shared state is the
 * throttle g_Recent, which filters the runtime's messages once InstallLogCallback has run.
 */
#include "render/scene/GrannyMesh.h"

#include "base/AppTimer.h"
#include "base/Assert.h"
#include "base/File.h"
#include "base/InstanceMill.h"
#include "base/MessageThrottle.h"
#include "base/Logging.h"
#include "engine/rsc/RscSystem.h"
#include "render/device/MaterialManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

namespace gr2 {
namespace {

// One row per vertex format: the widths a mesh's second texture set and its weights and indices
// must have to count as that format.
struct SFormatRow
{
	int format;
	const char* name;
	int uv1;      // width of the second set, 0 absent
	int weights;  // width of the weights and indices, 0 absent
};

// GetVertexFormat returns the first row whose two widths match, and GetVertexFormatName looks
// names up by format.
const SFormatRow kFormats[] = {
    {GRANNY_VF_332, "vf332", 0, 0},       {GRANNY_VF_3322, "vf3322", 2, 0},     {GRANNY_VF_32232, "vf32232", 0, 2},
    {GRANNY_VF_322322, "vf322322", 2, 2}, {GRANNY_VF_33332, "vf33332", 0, 3},   {GRANNY_VF_333322, "vf333322", 2, 3},
    {GRANNY_VF_34432, "vf34432", 0, 4},   {GRANNY_VF_344322, "vf344322", 2, 4},
};

// Offsets of the members a conversion reads; -1 absent.
struct SLayout
{
	int position = -1, weights = -1, bones = -1, normal = -1, uv0 = -1, uv1 = -1;
	int stride = 0;
};

// Walks the vertex type's members in declaration order, adding each member's size to a running
// offset, so each offset is where that member starts in one vertex. The total becomes the stride.
// For example, Position (12 bytes) then BoneWeights (4) puts the weights at 12.
SLayout LayoutOf(const granny::mesh* mesh)
{
	SLayout l;
	int at = 0;
	// A null type gives an empty layout with stride 0.
	for (const granny::data_type_definition* d = granny::GetMeshVertexType(mesh); d && d->Type != granny::EndMember; ++d)
	{
		if (strcasecmp(d->Name, "Position") == 0)
			l.position = at;
		else if (strcasecmp(d->Name, "BoneWeights") == 0)
			l.weights = at;
		else if (strcasecmp(d->Name, "BoneIndices") == 0)
			l.bones = at;
		else if (strcasecmp(d->Name, "Normal") == 0)
			l.normal = at;
		else if (strcasecmp(d->Name, "TextureCoordinates0") == 0)
			l.uv0 = at;
		else if (strcasecmp(d->Name, "TextureCoordinates1") == 0)
			l.uv1 = at;
		at += int(granny::GetMemberSize(*d));
	}
	l.stride = at;
	return l;
}

// The formats conversion reads: four weights, one or two texture sets.
bool Convertible(int format)
{
	// ConvertMeshData always reads four weight bytes, and LoadLOD converts only these two formats.
	return format == GRANNY_VF_344322 || format == GRANNY_VF_34432;
}

// The extended data the loader reads of materials and texture maps.
struct SColours
{
	float ambient[3];
	float diffuse[3];
	float specular[3];
	float shininess;
};
// Read by ConvertSingleObject by member name. The order and widths match SColours, which is zeroed
// before the call.
const granny::data_type_definition kColourType[] = {{granny::Real32Member, "Ambient Color", 3},
                                                    {granny::Real32Member, "Diffuse Color", 3},
                                                    {granny::Real32Member, "Specular Color", 3},
                                                    {granny::Real32Member, "Shininess", 1},
                                                    {granny::EndMember, nullptr, 0}};
// Of a texture map only the texture set is used.
struct STextureMap
{
	int32_t uvwChannel;
};
const granny::data_type_definition kTextureMapType[] = {{granny::Int32Member, "UVWChannel", 1},
                                                        {granny::EndMember, nullptr, 0}};

// The map's channel counts from 1, so a channel of 1 gives texture set 0 and a channel of 2 gives
// set 1.
uint32_t TextureSet(const granny::material* m)
{
	STextureMap map{};
	granny::ConvertSingleObject(m->ExtendedData, kTextureMapType, &map);
	return uint32_t(map.uvwChannel - 1);
}

void SetEntry(SMaterialTextureEntry& e, uint32_t kind, const char* fileName, uint32_t set)
{
	e.kind = kind;
	// snprintf cuts a long name to fit the entry and always ends it with a terminator.
	std::snprintf(e.fileName, sizeof e.fileName, "%s", fileName);
	e.channel = set;
}

rsc::ICbsRscSystem* ResourceSystem()
{
	// The caller releases the returned system, as LoadLOD does.
	return base::QueryRegistered<rsc::ICbsRscSystem>(base::IID_RSCSYSTEM, "CObjectGrannyFile");
}

// Recent messages of the runtime, by their text.
base::TMessageThrottle<32> g_Recent(kGrannyMessageIntervalMs);

// The key is made from the text alone, so the same message from different files is throttled as
// one.
bool Admit(const char* text) { return g_Recent.Admit(base::MessageKey(text), CAppTimer::GetAppTime()); }

// Installed by InstallLogCallback. Notes go to the log as information and every other kind as
// warnings.
void OnRuntimeMessage(granny::log_message_type type, const char* message, void*)
{
	if (!Admit(message))
		return;
	logging.Log(type == granny::NoteLogMessage ? base::LOG_INFO : base::LOG_WARN, "GRANNY: \"%s\"", message);
}

}  // namespace

const char* GetVertexFormatName(int format)
{
	for (const SFormatRow& r : kFormats)
		if (r.format == format)
			return r.name;
	return "invalid";
}

int GetVertexFormat(const granny::mesh* mesh)
{
	int position = 0, normal = 0, uv0 = 0, uv1 = 0, weights = 0, bones = 0;
	bool other = false;
	for (const granny::data_type_definition* d = granny::GetMeshVertexType(mesh); d && d->Type != granny::EndMember; ++d)
	{
		// Each recognised member records its array width, and any unrecognised member makes the
		// mesh invalid. For example, position 3, normal 3, uv0 2, uv1 2, weights 4 and indices 4
		// match the row of GRANNY_VF_344322.
		int* width = strcasecmp(d->Name, "Position") == 0              ? &position
		             : strcasecmp(d->Name, "Normal") == 0              ? &normal
		             : strcasecmp(d->Name, "TextureCoordinates0") == 0 ? &uv0
		             : strcasecmp(d->Name, "TextureCoordinates1") == 0 ? &uv1
		             : strcasecmp(d->Name, "BoneWeights") == 0         ? &weights
		             : strcasecmp(d->Name, "BoneIndices") == 0         ? &bones
		                                                               : nullptr;
		if (width)
			*width = d->ArrayWidth;
		else
			other = true;
	}
	// The weights and indices must have the same width. No weights at all, with no second set,
	// gives GRANNY_VF_332.
	if (!other && position == 3 && normal == 3 && uv0 == 2 && weights == bones)
		for (const SFormatRow& r : kFormats)
			if (r.uv1 == uv1 && r.weights == weights)
				return r.format;
	// A member every format needs, missing, is named with the file's
	// attribute it comes from.
	const char* missing = !position ? "Position (POSITION)"
	                      : !normal ? "Normal (NORMAL)"
	                      : !uv0    ? "TextureCoordinates0 (TEXCOORD_0)"
	                                : nullptr;
	if (missing)
		base::BrellAssert(1, "CObjectGrannyFile::GetVertexFormat Invalid VertexFormat: mesh '%s' has no %s",
		                  mesh && mesh->Name[0] ? mesh->Name : "", missing);
	else
		base::BrellAssert(1, "CObjectGrannyFile::GetVertexFormat Invalid VertexFormat");
	return GRANNY_VF_INVALID;
}

// The runtime gets a copy of the bytes in a buffer padded with four zero bytes. A negative size is
// treated as 0.
granny::file* ReadGrannyFromMemory(base::IFile* file)
{
	if (!file)
		return nullptr;
	const int size = file->GetSize();
	base::BrellAssert(size == 0, "ReadGrannyFromMemory(): filesize == 0 !");
	base::IFileAccessor* accessor = file->GetFileAccessor();
	if (!accessor)
		return nullptr;
	std::vector<uint8_t> buffer(size_t(std::max(size, 0)) + 4, 0);
	int read = 0;
	// If the file cannot be opened, nothing is read and the runtime gets a length of 0. The
	// accessor is released either way.
	if (accessor->Open(base::FILEMODE_READ | base::FILEMODE_BINARY))
	{
		read = size > 0 ? accessor->Read(buffer.data(), size) : 0;
		accessor->Close();
	}
	accessor->Release();
	return granny::ReadEntireFileFromMemory(size_t(std::max(read, 0)), buffer.data(), file->GetFileName());
}

void ApplyBasisConversion(granny::file_info* info)
{
	// The files' units and axes are the engine's: the conversion is the
	// identity, and motion needs no rescaling.
	const float origin[3] = {0, 0, 0};
	const float right[3] = {-1, 0, 0}, up[3] = {0, 1, 0}, back[3] = {0, 0, -1};
	float affine[3], linear[9], inverse[9];
	// A scale of 1 keeps the units. The three axes are the files' right, up and back directions in
	// the engine's space.
	granny::ComputeBasisConversion(info, 1.0f, origin, right, up, back, affine, linear, inverse);
	granny::TransformFile(info, affine, linear, inverse, granny::RenormalizeNormals | granny::ReorderTriangleIndices);
}

void ConvertMeshData(SGrannyLODMesh& level, const granny::mesh* mesh)
{
	level.indexCount = granny::GetMeshIndexCount(mesh);
	level.vertexCount = granny::GetMeshVertexCount(mesh);
	// The value-initialising new zeroes every vertex, so members the mesh lacks (a second texture
	// set, the weights) stay 0.
	level.vertices = new SGrannySkinnedVertex[size_t(level.vertexCount)]();
	level.indices = new uint16_t[size_t(level.indexCount)]();
	// Indices are copied at 2 bytes each. LoadLOD checks that its meshes use 16-bit indices.
	granny::GetMeshIndices(mesh, 2, level.indices);
	const SLayout l = LayoutOf(mesh);
	const uint8_t* in = static_cast<const uint8_t*>(granny::GetMeshVertices(mesh));
	float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
	for (int v = 0; v < level.vertexCount; ++v)
	{
		const uint8_t* src = in + size_t(v) * size_t(l.stride);
		SGrannySkinnedVertex& out = level.vertices[v];
		std::memcpy(out.position, src + l.position, sizeof out.position);
		if (l.weights >= 0)
			for (int k = 0; k < 4; ++k)
				out.weights[k] = float(src[l.weights + k]) * 0.003921569f;
		if (l.bones >= 0)
			std::memcpy(out.bones, src + l.bones, sizeof out.bones);
		if (l.normal >= 0)
		{
			std::memcpy(out.normal, src + l.normal, sizeof out.normal);
			const float len = std::sqrt(out.normal[0] * out.normal[0] + out.normal[1] * out.normal[1] +
			                            out.normal[2] * out.normal[2]);
			// A zero-length normal is left as it is instead of being divided by 0.
			if (len > 0)
				for (float& c : out.normal)
					c /= len;
		}
		if (l.uv0 >= 0)
			std::memcpy(out.uv0, src + l.uv0, sizeof out.uv0);
		if (l.uv1 >= 0)
			std::memcpy(out.uv1, src + l.uv1, sizeof out.uv1);
		out.zero = 0;
		for (int k = 0; k < 3; ++k)
		{
			// The first vertex sets the box, so a box that lies away from the origin is not pulled
			// back to include it.
			lo[k] = v ? std::min(lo[k], out.position[k]) : out.position[k];
			hi[k] = v ? std::max(hi[k], out.position[k]) : out.position[k];
		}
	}
	// For example, positions spanning (0,0,0) to (3,4,0) give a size of 5. A mesh with no vertices
	// gets 0.
	level.size = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
	                       (hi[2] - lo[2]) * (hi[2] - lo[2]));
}

void CreateBoneMap(SGrannyBoneMap& map, const SGrannyLODMesh& level, const granny::mesh_binding* binding)
{
	// The binding's table maps a mesh bone index to a skeleton bone index. Without a table every
	// used influence counts as bone 0.
	const int32_t* table = granny::GetMeshBindingToBoneIndices(binding);
	uint8_t base = 255;
	int influences = 0;
	std::vector<uint8_t> palette;
	for (int v = 0; v < level.vertexCount; ++v)
	{
		const SGrannySkinnedVertex& vertex = level.vertices[v];
		int used = 0;
		for (int k = 0; k < 4; ++k)
		{
			// Influences with a weight of 0 take no part in the palette or the count.
			if (!(vertex.weights[k] > 0))
				continue;
			++used;
			const uint8_t b = table ? uint8_t(table[vertex.bones[k]] & 0xFF) : 0;
			base = std::min(base, b);
			if (std::find(palette.begin(), palette.end(), b) == palette.end())
				palette.push_back(b);
		}
		// The true maximum, so that four-weight vertices skin with four bones
		// and one-influence meshes take the one-bone path.
		influences = std::max(influences, used);
	}
	// A mesh with no weighted influences still gets 1.
	map.influenceCount = std::clamp(influences, 1, 4);
	// BrellAssert reports when its first argument is true. Here that means an empty palette or a
	// palette of more than 20 bones.
	base::BrellAssert(palette.empty(), "CreateBoneMap(): Error, bone-array is empty !");
	base::BrellAssert(palette.size() > size_t(kGrannyMaxPaletteBones),
	                  "CreateBoneMap(): Error, bone-array too large (20 bones max)!");
	// For example, used bones 12, 15 and 13 give base bone 12 and offsets 0, 3 and 1, in the order
	// the vertices first use them.
	map.baseBone = palette.empty() ? 0 : base;
	map.boneCount = uint8_t(palette.size());
	// The array has at least one entry, so FreeGrannyMeshDesc always has an array to delete.
	map.boneOffsets = new uint8_t[std::max<size_t>(palette.size(), 1)]();
	for (size_t i = 0; i < palette.size(); ++i)
		map.boneOffsets[i] = uint8_t(palette[i] - map.baseBone);
}

// Needs the mesh's original bone indices, so it runs after CreateBoneMap and before anything else
// touches the bones.
void RemapBoneIndices(SGrannyLODMesh& level, const SGrannyBoneMap& map, const granny::mesh_binding* binding)
{
	const int32_t* table = granny::GetMeshBindingToBoneIndices(binding);
	// Maps an offset from the base bone back to a palette index. Offsets that no bone uses stay at
	// kGrannyNoBone.
	uint8_t toPalette[kGrannyBoneTableSize];
	std::memset(toPalette, kGrannyNoBone, sizeof toPalette);
	for (int i = 0; i < map.boneCount; ++i)
		toPalette[map.boneOffsets[i]] = uint8_t(i);
	for (int v = 0; v < level.vertexCount; ++v)
	{
		SGrannySkinnedVertex& vertex = level.vertices[v];
		for (int k = 0; k < 4; ++k)
		{
			if (!(vertex.weights[k] > 0))
			{
				vertex.bones[k] = kGrannyNoBone;
				continue;
			}
			const uint8_t b = table ? uint8_t(table[vertex.bones[k]] & 0xFF) : 0;
			// Continuing the example of bones 12, 15 and 13: bone 15 has offset 3, and
			// toPalette[3] is 1, so the vertex now names palette entry 1.
			vertex.bones[k] = toPalette[uint8_t(b - map.baseBone)];
			base::BrellAssert(vertex.bones[k] == kGrannyNoBone, "Invalid BoneMapping !!!");
		}
	}
}

namespace {

// Swapping comes before copying, so with both bits set the second set gets the first set as it was
// after the swap.
void ApplyFixUps(SGrannyLODMesh& level, uint8_t fixUp)
{
	for (int v = 0; v < level.vertexCount; ++v)
	{
		SGrannySkinnedVertex& vertex = level.vertices[v];
		if (fixUp & kGrannySwapUvSets)
			std::swap(vertex.uv0, vertex.uv1);
		if (fixUp & kGrannyCopyUvSet0)
			std::memcpy(vertex.uv1, vertex.uv0, sizeof vertex.uv1);
	}
}

// Converts a mesh into a level with its palette.
void ConvertLevel(SGrannyMeshDesc& desc, int l, const granny::mesh* mesh, const granny::skeleton* skeleton)
{
	// Binds the mesh to the same skeleton on both sides. The binding only lives for this
	// conversion and is freed once the indices are remapped.
	granny::mesh_binding* binding = granny::NewMeshBinding(mesh, skeleton, skeleton);
	ConvertMeshData(desc.lod[l], mesh);
	CreateBoneMap(desc.boneMap[l], desc.lod[l], binding);
	RemapBoneIndices(desc.lod[l], desc.boneMap[l], binding);
	granny::FreeMeshBinding(binding);
}

}  // namespace

bool ImportMaterial(SMaterialDescV3& out, const granny::material* material)
{
	out.name = material->Name;
	SColours colours{};
	granny::ConvertSingleObject(material->ExtendedData, kColourType, &colours);
	// Ambient and diffuse are always white. Only specular and shininess come from the colours.
	out.ambient = out.diffuse = 0xFFFFFFFF;
	// Each channel is scaled to 0..255 and the low byte is kept. For example, specular (0.5, 1, 0)
	// packs to 0x7FFF00.
	auto channel = [](float v) { return uint32_t(int32_t(v * 255.0f)) & 0xFF; };
	out.specular = channel(colours.specular[0]) << 16 | channel(colours.specular[1]) << 8 | channel(colours.specular[2]);
	out.power = colours.shininess * 100.0f;
	out.variant = 0;
	out.alphaMode = kDerivedAlphaMode;
	// The material stays invalid unless a map gives it a texture. A bad two-texture slot makes it
	// invalid again and ends the scan.
	bool invalid = true, swap = false;
	for (int32_t i = 0; i < material->MapCount; ++i)
	{
		const char* usage = material->Maps[i].Usage;
		const granny::material* sub = material->Maps[i].Material;
		if (!sub)
			continue;
		// A leaf map with a texture gives one texture in the slot its usage names. Usages other
		// than these three are passed over without a report.
		if (sub->MapCount == 0 && sub->Texture)
		{
			const uint32_t set = TextureSet(sub);
			const char* file = sub->Texture->FromFileName;
			if (strcasecmp(usage, "Diffuse Color") == 0)
			{
				out.diffuseCount = 1;
				SetEntry(out.diffuseTextures[0], 1, file, set);
				invalid = false;
			}
			else if (strcasecmp(usage, "Reflection") == 0)
			{
				out.reflectionCount = 1;
				SetEntry(out.reflectionTextures[0], 1, file, set);
				invalid = false;
			}
			else if (strcasecmp(usage, "Bump") == 0)
			{
				out.bumpCount = 1;
				SetEntry(out.bumpTextures[0], 1, file, set);
				invalid = false;
			}
		}
		else if (sub->MapCount == 2 && !sub->Texture)
		{
			invalid = false;
			const granny::material* c1 = sub->Maps[0].Material;
			const granny::material* c2 = sub->Maps[1].Material;
			if (strcasecmp(sub->Maps[0].Usage, "Color 1") != 0 || strcasecmp(sub->Maps[1].Usage, "Color 2") != 0 || !c1 ||
			    !c2 || c1->MapCount || c2->MapCount || !c1->Texture || !c2->Texture)
			{
				invalid = true;
				base::BrellAssert(1, "Problems with Material Slot encountered, take a look !");
				break;
			}
			const uint32_t s1 = TextureSet(c1), s2 = TextureSet(c2);
			const char* t1 = c1->Texture->FromFileName;
			const char* t2 = c2->Texture->FromFileName;
			if (strcasecmp(usage, "Diffuse Color") == 0)
			{
				out.diffuseCount = 2;
				SetEntry(out.diffuseTextures[0], 1, t1, s1);
				SetEntry(out.diffuseTextures[1], 2, t2, s2);
				// The cm_ test applies only to the first texture's file name.
				const bool k = std::strstr(t1, "cm_") != nullptr;
				// Reorders the pair by texture set and by whether the first name contains "cm_".
				// For example, sets 0 and 1 with a first texture "wall.tga" put the second texture
				// first with set 0 and the first texture second with set 1, and ask for a swap.
				// Sets 1 and 0 without "cm_" swap the textures together with their sets and ask
				// for no swap. Set 0 with "cm_" leaves the pair as it is.
				if (s1 == 0 && !k)
				{
					SetEntry(out.diffuseTextures[0], 1, t2, 0);
					SetEntry(out.diffuseTextures[1], 2, t1, s2);
					swap = true;
				}
				else if (s1 != 0 && k)
				{
					SetEntry(out.diffuseTextures[0], 1, t1, s2);
					SetEntry(out.diffuseTextures[1], 2, t2, s1);
					swap = true;
				}
				else if (s1 != 0 && !k)
				{
					SetEntry(out.diffuseTextures[0], 1, t2, s2);
					SetEntry(out.diffuseTextures[1], 2, t1, s1);
				}
				// When both textures use the same set, exchanging the sets would change nothing,
				// so no swap is asked for.
				if (swap && s1 == s2)
					swap = false;
			}
			else if (strcasecmp(usage, "Reflection") == 0)
			{
				out.reflectionCount = 2;
				SetEntry(out.reflectionTextures[0], 1, t1, s1);
				SetEntry(out.reflectionTextures[1], 2, t2, s2);
			}
			else
				base::BrellAssert(1, "No proper usage found in GrannyMaterial - found %s", usage);
		}
	}
	base::BrellAssert(invalid, "CObjectGrannyFile::ImportMaterial  Invalid Material");
	// The material name must carry "_fcc:" followed by "grn". Either problem is only logged.
	const char* fcc = std::strstr(material->Name, "_fcc:");
	if (!fcc)
		logging.Log(base::LOG_INFO, "*** ImportMaterial(): No FCC assigned to material (%s)!!!", material->Name);
	else if (std::strncmp(fcc + 5, "grn", 3) != 0)
		logging.Log(base::LOG_INFO, "*** ImportMaterial(): Invalid FCC assigned to material %s!!!", material->Name);
	return swap;
}

SGrannyMeshDesc* CreateMesh(const granny::mesh* mesh, const granny::skeleton* skeleton,
                            IBrellMaterialManager* materials)
{
	// Rigid meshes are left to other code. The caller gets null and must not free anything.
	if (!mesh || granny::MeshIsRigid(mesh))
		return nullptr;
	base::BrellAssert(granny::GetMeshTriangleGroupCount(mesh) != 1,
	                  "Warning ! Mesh '%s' has more than 1 materialgroup (MultiMaterial?] !", mesh->Name);
	auto* desc = new SGrannyMeshDesc();
	SMaterialDescV3 material{};
	base::BrellAssert(mesh->MaterialBindingCount != 1, "GrannyMesh->MaterialBindingCount!=1");
	// Without a material binding, the zeroed description still goes to the manager.
	if (mesh->MaterialBindingCount > 0 && mesh->MaterialBindings[0].Material && ImportMaterial(material, mesh->MaterialBindings[0].Material))
		desc->fixUp |= kGrannySwapUvSets;
	// Both textures on the same set: the second texture is moved to set 1, and set 1 is filled
	// from set 0 by the fix-up.
	if (material.diffuseCount >= 2 && material.diffuseTextures[0].channel == material.diffuseTextures[1].channel)
	{
		desc->fixUp |= kGrannyCopyUvSet0;
		material.diffuseTextures[1].channel = 1;
	}
	base::BrellAssert(materials == nullptr, "IBrellMaterialManager Singleton object does not exist");
	desc->materialHandle = materials ? materials->AddMaterialV3(&material) : -1;
	// Level 0 is converted without the basis conversion that LoadLOD applies to its own files.
	ConvertLevel(*desc, 0, mesh, skeleton);
	ApplyFixUps(desc->lod[0], desc->fixUp);
	return desc;
}

void LoadLOD(SGrannyMeshDesc* desc, const char* meshName, const char* lodBase, const granny::skeleton* skeleton)
{
	if (!desc)
		return;
	rsc::ICbsRscSystem* resources = ResourceSystem();
	const char* slash = std::strrchr(lodBase, '\\');
	// Used only in log messages. When there is a backslash, it keeps it and the text after it.
	const char* shortBase = slash ? slash : lodBase;
	for (int l = 1; l < kGrannyLevels; ++l)
	{
		// The level starts as a copy of the level below, arrays and palette included. If it cannot
		// be loaded, it draws the same data, and FreeGrannyMeshDesc frees those arrays once.
		desc->lod[l] = desc->lod[l - 1];
		desc->boneMap[l] = desc->boneMap[l - 1];
		char name[base::kMaxPath];
		std::snprintf(name, sizeof name, "%s_l%d", lodBase, l);
		// The resource names of files carry their extension: the name as it
		// is, then with the models' ".gr2".
		base::IFile* file = resources ? resources->GetFile("Meshes", name, nullptr) : nullptr;
		if (!file && resources)
		{
			char withExtension[base::kMaxPath + 4];
			std::snprintf(withExtension, sizeof withExtension, "%s.gr2", name);
			file = resources->GetFile("Meshes", withExtension, nullptr);
		}
		if (!file)
		{
			base::BrellAssert(1, "Error, no file %s found in resource system !", name);
			continue;
		}
		granny::file* lodFile = ReadGrannyFromMemory(file);
		granny::file_info* info = granny::GetFileInfo(lodFile);
		const granny::mesh* mesh = nullptr;
		// The mesh is found by name, ignoring letter case. A file the runtime refused has no info
		// and yields no mesh.
		for (int32_t i = 0; info && i < info->MeshCount && !mesh; ++i)
			if (strcasecmp(info->Meshes[i]->Name, meshName) == 0)
				mesh = info->Meshes[i];
		if (mesh)
		{
			const int format = GetVertexFormat(mesh);
			if (!Convertible(format))
				logging.Log(base::LOG_INFO, "*** LoadLOD(%d): Mesh '%s' from '%s' has vertexformat=%s", l, meshName,
				            shortBase, GetVertexFormatName(format));
			else if (granny::GetMeshBytesPerIndex(mesh) != 2)
				logging.Log(base::LOG_INFO, "*** LoadLOD(%d): Mesh '%s' from '%s' has a vertexindex != 16 bit", l,
				            meshName, shortBase);
			else
			{
				// Converts the whole file, and only just before its mesh is converted.
				ApplyBasisConversion(info);
				ConvertLevel(*desc, l, mesh, skeleton);
				// Takes the fix-ups decided by level 0's material, so every level uses its texture
				// sets the same way.
				ApplyFixUps(desc->lod[l], desc->fixUp);
			}
		}
		// The converted arrays are copies, so the file can be freed whether or not its mesh was
		// used.
		granny::FreeFile(lodFile);
	}
	if (resources)
		resources->Release();
}

void FreeGrannyMeshDesc(SGrannyMeshDesc* desc, int* vertexCount, int* indexCount)
{
	if (!desc)
		return;
	// Each level is compared with the level below. A level whose vertices are the same pointer is
	// a copy, and its arrays and palette are skipped so they are freed with the level that owns
	// them. For example, if levels 1 and 2 both failed, only level 0 frees and counts its arrays.
	for (int l = kGrannyLevels - 1; l >= 0; --l)
	{
		SGrannyLODMesh& level = desc->lod[l];
		if (l > 0 && level.vertices == desc->lod[l - 1].vertices)
			continue;
		if (vertexCount)
			*vertexCount += level.vertexCount;
		if (indexCount)
			*indexCount += level.indexCount;
		delete[] level.vertices;
		delete[] level.indices;
		delete[] desc->boneMap[l].boneOffsets;
	}
	delete desc;
}

void InstallLogCallback()
{
	// Until this runs, the runtime's messages do not go through the throttle.
	granny::SetLogCallback(granny::log_callback{OnRuntimeMessage, nullptr});
}

}  // namespace gr2
