// Skinned meshes converted for drawing: each mesh of a skinned model file
// becomes a descriptor of three levels of detail (the model's own mesh and
// the meshes of the same name in the files "<base>_l1" and "<base>_l2"),
// each with 64-byte vertices, 16-bit indices and a bone palette, and one
// material of the material manager.
//
// A level that could not be loaded shares the arrays of the level below it;
// whoever frees descriptors (the skinned mesh pool) frees shared arrays once
// (FreeGrannyMeshDesc). Conversion runs at load time on the main thread;
// every problem is reported and the conversion goes on.
#pragma once

#include "platform/granny/Granny.h"

#include <cstdint>

namespace base {
class IFile;
}
class IBrellMaterialManager;
struct SMaterialDescV3;

constexpr int kGrannyLevels = 3;
constexpr int kGrannyMaxPaletteBones = 20;  // what the skinning shaders' constants hold
constexpr int kGrannyBoneTableSize = 256;   // palette offsets run 0..255
constexpr uint8_t kGrannyNoBone = 255;      // palette index of an unused influence
constexpr uint32_t kGrannyVertexStride = 64;

// Vertex formats by the members of a mesh's vertices.
enum EGrannyVertexFormat : int
{
	GRANNY_VF_INVALID = 0,
	GRANNY_VF_332 = 1,
	GRANNY_VF_3322 = 2,
	GRANNY_VF_32232 = 3,
	GRANNY_VF_322322 = 4,
	GRANNY_VF_33332 = 5,
	GRANNY_VF_333322 = 6,
	GRANNY_VF_34432 = 7,
	GRANNY_VF_344322 = 8,
};

struct SGrannySkinnedVertex
{
	float position[3];
	float weights[4];
	uint8_t bones[4];  // palette indices; kGrannyNoBone for an unused influence
	float normal[3];
	float uv0[2];
	float uv1[2];
	uint32_t zero;
};
static_assert(sizeof(SGrannySkinnedVertex) == kGrannyVertexStride);

struct SGrannyLODMesh
{
	SGrannySkinnedVertex* vertices;  // owned
	uint16_t* indices;               // owned
	int vertexCount;
	int indexCount;
	float size;  // diagonal of the positions' axis box
};

struct SGrannyBoneMap
{
	int influenceCount;  // 1..4: the most influences of any vertex
	uint8_t baseBone;    // the smallest skeleton bone used
	uint8_t boneCount;
	uint8_t* boneOffsets;  // owned; skeleton bone = offset + base bone
};

// Fix-up bits.
constexpr uint8_t kGrannySwapUvSets = 0x1;
constexpr uint8_t kGrannyCopyUvSet0 = 0x2;

struct SGrannyMeshDesc
{
	SGrannyLODMesh lod[kGrannyLevels];
	SGrannyBoneMap boneMap[kGrannyLevels];
	int meshGroup;
	bool visible;
	int materialHandle;
	uint8_t fixUp;
};

namespace gr2 {

const char* GetVertexFormatName(int format);
// The format by the members' names (letter case ignored) and widths;
// GRANNY_VF_INVALID is reported.
int GetVertexFormat(const granny::mesh* mesh);

// A whole file's bytes to the runtime; null when the file is empty,
// unreadable or refused by the runtime (which reports why).
granny::file* ReadGrannyFromMemory(base::IFile* file);
// The conversion into the engine's basis, which is the files' own: +y up,
// +z front, -x right, metres.
void ApplyBasisConversion(granny::file_info* info);

// Null for a rigid mesh, which is not converted. The material goes to the
// manager given (its handle -1 without one).
SGrannyMeshDesc* CreateMesh(const granny::mesh* mesh, const granny::skeleton* skeleton,
                            IBrellMaterialManager* materials);
// Levels 1 and 2 from "<base>_l1" and "<base>_l2" of the resource group
// "Meshes", the mesh of the same name in each.
void LoadLOD(SGrannyMeshDesc* desc, const char* meshName, const char* lodBase, const granny::skeleton* skeleton);
// True when the mesh's two texture sets are to be swapped.
bool ImportMaterial(SMaterialDescV3& out, const granny::material* material);

void ConvertMeshData(SGrannyLODMesh& level, const granny::mesh* mesh);
void CreateBoneMap(SGrannyBoneMap& map, const SGrannyLODMesh& level, const granny::mesh_binding* binding);
void RemapBoneIndices(SGrannyLODMesh& level, const SGrannyBoneMap& map, const granny::mesh_binding* binding);

// Frees a descriptor with its levels, each array once; the vertices and
// indices it freed are added to the counts when given.
void FreeGrannyMeshDesc(SGrannyMeshDesc* desc, int* vertexCount = nullptr, int* indexCount = nullptr);

// The runtime's messages to the log, each at most once per
// kGrannyMessageIntervalMs (they come from mods' files).
constexpr uint32_t kGrannyMessageIntervalMs = 10000;
void InstallLogCallback();

}  // namespace gr2
