// The skeletal runtime: skinned models read from binary glTF 2.0 files
// (GLB), with their skeletons, meshes, materials and animations, and the
// run-time objects that play them: model instances with controls (one
// animation each, with its clock, speed, loops, weight and bone mask), local
// and world poses, mesh bindings and root motion.
//
// Files keep the engine's own names (".gr2") and hold GLB; the JSON form is
// not read. A file is checked in full before anything of it is handed out:
// its container, every accessor it uses, the node tree, the counts and the
// values; a file that fails any check is refused with one log message that
// names it. Axes and units are glTF's (+y up, +z front, -x right, metres).
//
// What files say beyond glTF's own, in "extras": a material's "Specular
// Color" [r, g, b], "Shininess" n and "Diffuse Color 2" {"index": texture,
// "texCoord": set} (a second diffuse map); an animation's "rootMotion": true.
//
// Everything the runtime keeps is allocated through the allocator hooks
// (SetAllocator); messages go to the log callback (SetLogCallback). No
// engine header is used. Single-threaded: the callers' thread owns every
// object; the hooks and the log callback are process-wide.
#pragma once

#include <cstddef>
#include <cstdint>

namespace granny {

// Name limits of the file's objects, terminator included.
constexpr int kBoneNameSize = 32;
constexpr int kNameSize = 64;
// Limits of what a file may hold.
constexpr int kMaxBones = 255;
constexpr int kMaxMeshVertices = 65535;

// --- Allocation and log ----------------------------------------------------

using allocate_callback = void* (*)(const char* file, int line, size_t alignment, size_t size);
using deallocate_callback = void (*)(const char* file, int line, void* memory);

// Installs the hooks every later allocation goes through; null restores
// the built-in ones (malloc). Every block goes back to the free hook that
// was installed when it was allocated.
void SetAllocator(allocate_callback allocate, deallocate_callback deallocate);
void GetAllocator(allocate_callback& allocate, deallocate_callback& deallocate);

enum log_message_type : int32_t
{
	NoteLogMessage = 1,
	WarningLogMessage = 2,
	ErrorLogMessage = 3,
};

using log_function = void (*)(log_message_type type, const char* message, void* userData);

struct log_callback
{
	log_function Function;
	void* UserData;
};

// Null function: messages are dropped.
void SetLogCallback(const log_callback& callback);
void GetLogCallback(log_callback& callback);

// --- Data of a file --------------------------------------------------------

// Members of a type definition, as used by vertex types and by extended data.
enum member_type : int32_t
{
	EndMember = 0,
	Real32Member,
	UInt8Member,
	NormalUInt8Member,
	Int32Member,
	StringMember,  // a const char* in the converted record
};

struct data_type_definition
{
	member_type Type;
	const char* Name;
	int32_t ArrayWidth;
};

// Size in bytes of one member of that type and width in a converted record
// or a vertex (strings: one pointer).
size_t GetMemberSize(const data_type_definition& member);

// A local transform: the bone's position, orientation (x, y, z, w) and scale
// relative to its parent.
struct transform
{
	float Position[3];
	float Orientation[4];
	float Scale[3];
};

struct bone
{
	char Name[kBoneNameSize];
	int32_t ParentIndex;  // -1 for a root
	transform LocalTransform;
	float InverseWorld4x4[16];  // the inverse of the bone's world matrix in the bind pose
};

struct skeleton
{
	char Name[kNameSize];
	int32_t BoneCount;
	bone* Bones;
	const int32_t* BuildOrder;  // the bones with every parent before its children
};

struct extended_data;  // named values of an object, read with ConvertSingleObject

struct texture
{
	char FromFileName[kNameSize];
};

struct material;

struct material_map
{
	char Usage[kBoneNameSize];
	material* Material;
};

struct material
{
	char Name[kNameSize];
	int32_t MapCount;
	material_map* Maps;
	texture* Texture;  // null unless the material stands for one texture
	const extended_data* ExtendedData;
};

struct material_binding
{
	material* Material;
};

struct bone_binding
{
	char BoneName[kBoneNameSize];
	float OBBMin[3];  // box of the vertices the bone weighs, in the bone's bind space
	float OBBMax[3];
};

// Matrices are 4x4 floats for row vectors: p' = p * M, translation in
// elements 12 to 14.

struct vertex_data
{
	const data_type_definition* VertexType;  // EndMember-terminated
	int32_t VertexCount;
	int32_t VertexSize;
	uint8_t* Vertices;
};

struct tri_material_group
{
	int32_t MaterialIndex;  // into the mesh's material bindings
	int32_t TriFirst;
	int32_t TriCount;
};

struct tri_topology
{
	int32_t GroupCount;
	tri_material_group* Groups;
	int32_t IndexCount;
	uint16_t* Indices16;
};

struct mesh
{
	char Name[kNameSize];
	vertex_data* PrimaryVertexData;
	tri_topology* PrimaryTopology;
	int32_t MaterialBindingCount;
	material_binding* MaterialBindings;
	int32_t BoneBindingCount;
	bone_binding* BoneBindings;
};

struct model_mesh_binding
{
	mesh* Mesh;
};

struct model
{
	char Name[kNameSize];
	skeleton* Skeleton;
	transform InitialPlacement;
	int32_t MeshBindingCount;
	model_mesh_binding* MeshBindings;
};

enum curve_interpolation : int32_t
{
	CurveLinear = 0,
	CurveStep = 1,
	CurveCubicSpline = 2,
};

// Keys of one channel: Times[KeyCount] rising; Values holds Dimension floats
// a key, three such groups a key (in-tangent, value, out-tangent) for cubic
// splines.
struct curve
{
	curve_interpolation Interpolation;
	int32_t Dimension;  // 3 position and scale, 4 orientation
	int32_t KeyCount;   // 0: the channel is not animated
	float* Times;
	float* Values;
};

struct transform_track
{
	char Name[kBoneNameSize];  // the bone it moves
	curve PositionCurve;
	curve OrientationCurve;
	curve ScaleCurve;
};

struct track_group
{
	char Name[kNameSize];
	int32_t TransformTrackCount;
	transform_track* TransformTracks;
	// The root bone's change in x and z moves the model (UpdateModelMatrix)
	// instead of the pose, which keeps the first key's x and z.
	int32_t RootMotion;
};

struct animation
{
	char Name[kNameSize];
	float Duration;
	float TimeStep;
	int32_t TrackGroupCount;
	track_group** TrackGroups;
};

struct file_info
{
	int32_t TextureCount;
	texture** Textures;
	int32_t MaterialCount;
	material** Materials;
	int32_t SkeletonCount;
	skeleton** Skeletons;
	int32_t MeshCount;
	mesh** Meshes;
	int32_t ModelCount;  // one model per scene of the file
	model** Models;
	int32_t TrackGroupCount;
	track_group** TrackGroups;
	int32_t AnimationCount;
	animation** Animations;
};

struct file;

// Checks and reads a whole GLB file from memory; the bytes are not kept.
// Null when the file is refused (one message naming sourceName, or "memory"
// without one).
file* ReadEntireFileFromMemory(size_t size, const void* bytes, const char* sourceName = nullptr);
file_info* GetFileInfo(file* f);
void FreeFile(file* f);

// Reads the named values of an object's extended data into a record laid
// out by the definition (members one after another, each of GetMemberSize,
// strings aligned to a pointer). Members the data lacks are zero.
bool ConvertSingleObject(const extended_data* source, const data_type_definition* destType, void* dest);

// The conversion into another basis: desired axes (right, up, back) and
// desired units per metre, from the file's (right -x, up +y, back -z, 1 unit
// a metre). The results are for TransformFile.
void ComputeBasisConversion(const file_info* info, float desiredUnitsPerMeter, const float desiredOrigin[3],
                            const float desiredRight[3], const float desiredUp[3], const float desiredBack[3],
                            float affine3[3], float linear3x3[9], float inverseLinear3x3[9]);
enum transform_file_flags : uint32_t
{
	RenormalizeNormals = 0x1,
	ReorderTriangleIndices = 0x2,
};
// Applies a conversion to every skeleton, mesh and animation of the file.
// Only rotations with a uniform scale about the origin are applied; any
// other conversion is refused (false, reported). Bone scales are kept.
bool TransformFile(file_info* info, const float affine3[3], const float linear3x3[9],
                   const float inverseLinear3x3[9], uint32_t flags);

// --- Meshes ---------------------------------------------------------------

const data_type_definition* GetMeshVertexType(const mesh* m);
bool MeshIsRigid(const mesh* m);  // no bone weights
int32_t GetMeshTriangleGroupCount(const mesh* m);
int32_t GetMeshIndexCount(const mesh* m);
int32_t GetMeshVertexCount(const mesh* m);
int32_t GetMeshBytesPerIndex(const mesh* m);
void GetMeshIndices(const mesh* m, int32_t bytesPerIndex, void* dest);
const void* GetMeshVertices(const mesh* m);

// The mesh's bones found by name in a skeleton.
struct mesh_binding;
mesh_binding* NewMeshBinding(const mesh* m, const skeleton* from, const skeleton* to);
// For every bone binding of the mesh, the index of its bone in the
// skeleton; 0 for a bone the skeleton lacks (reported at NewMeshBinding).
const int32_t* GetMeshBindingToBoneIndices(const mesh_binding* binding);
void FreeMeshBinding(mesh_binding* binding);

bool FindBoneByName(const skeleton* s, const char* name, int32_t& boneIndex);  // letter case ignored

// --- Poses -----------------------------------------------------------------

struct local_pose;
struct world_pose;

local_pose* NewLocalPose(int32_t boneCount);
void FreeLocalPose(local_pose* pose);
// Bones whose sampled weight falls below the threshold are filled up to it
// with the rest pose.
void SetLocalPoseFillThreshold(local_pose* pose, float threshold);
transform* GetLocalPoseTransform(local_pose* pose, int32_t boneIndex);

world_pose* NewWorldPose(int32_t boneCount);
void FreeWorldPose(world_pose* pose);
float* GetWorldPose4x4(world_pose* pose, int32_t boneIndex);
float* GetWorldPose4x4Array(world_pose* pose);
// World matrix of each bone times the inverse of its bind-pose world matrix
// (inverse world first): what skins a vertex.
float* GetWorldPoseComposite4x4Array(world_pose* pose);

// World matrices of bones [first, first + count) from the local pose, the
// roots placed by offset4x4 (null: identity). A bone whose parent lies
// outside the range uses the parent's world matrix as the pose holds it.
void BuildWorldPose(const skeleton* s, int32_t firstBone, int32_t boneCount, const local_pose* local,
                    const float* offset4x4, world_pose* world);

// The rest pose of a transform as a matrix.
void BuildCompositeTransform4x4(const transform& t, float out4x4[16]);

// --- Model instances and controls ------------------------------------------

struct model_instance;
struct control;
struct controlled_animation_builder;
struct track_mask;

model_instance* InstantiateModel(const model* m);
void FreeModelInstance(model_instance* instance);  // frees its controls
const skeleton* GetSourceSkeleton(const model_instance* instance);
const model* GetSourceModel(const model_instance* instance);

// Starts an animation at the given model-clock time.
controlled_animation_builder* BeginControlledAnimation(float startTime, const animation* a);
// Binds a track group of the animation to an instance's bones by name.
void SetTrackGroupTarget(controlled_animation_builder* builder, int32_t trackGroupIndex, model_instance* instance);
void SetTrackGroupModelMask(controlled_animation_builder* builder, int32_t trackGroupIndex, const track_mask* mask);
// The control, owned by the instance; null when the builder had no target.
// The builder is freed either way.
control* EndControlledAnimation(controlled_animation_builder* builder);

void SetModelClock(model_instance* instance, float clock);
void SetControlSpeed(control* c, float speed);  // 1 by default
void SetControlLoopCount(control* c, int32_t loopCount);  // 1 by default; 0 loops for ever
void SetControlWeight(control* c, float weight);  // 1 by default
float GetControlWeight(const control* c);
float GetControlLocalClock(const control* c);  // seconds into the animation, loops unrolled
bool ControlIsComplete(const control* c);  // its loops are played (never while it loops for ever)
void FreeControl(control* c);

track_mask* NewTrackMask(float defaultWeight, int32_t boneCount);
void SetTrackMaskBoneWeight(track_mask* mask, int32_t boneIndex, float weight);
void FreeTrackMask(track_mask* mask);

// Samples the instance's controls at their clocks into bones [first, first
// + count) of the local pose; bones no control moves keep the rest pose.
void SampleModelAnimations(model_instance* instance, int32_t firstBone, int32_t boneCount, local_pose* local);
// Samples every bone and builds the world pose.
void SampleModelAnimationsAccelerated(model_instance* instance, int32_t boneCount, const float* offset4x4,
                                      local_pose* local, world_pose* world);
// Moves a model matrix by the root motion of the instance's controls over
// the last secondsElapsed seconds of the model clock: the root's change in
// x and z, turned by the model matrix. in and out may be the same matrix.
void UpdateModelMatrix(const model_instance* instance, float secondsElapsed, const float* in4x4, float* out4x4);

}  // namespace granny
