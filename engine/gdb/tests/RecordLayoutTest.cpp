// Every record type's size and every member's offset, type, count, access and
// detail level, against the layouts the records have on the wire and in files;
// and the native packed records against the registered types.
#include "engine/gdb/GameDataTypes.h"
#include "engine/gdb/GameRecords.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One expected member of a record, compared field by field with the registered member and with
// what Get resolves for its name.
struct SExpectedMember
{
	// Byte offset from the start of the record. The records are packed, so each offset is the
	// previous offset plus that member's size: T_CAMERA's INT8 at 84 closes an 85-byte record, and
	// T_CONFIG's INT32 sits at the odd offset 73.
	int offset;
	// Registered member name, also passed unchanged to Get as the member path, so it must match
	// byte for byte, including any punctuation as in "idCount;".
	const char* name;
	// Name of the element type, checked against GetElementType()->GetName(); it may be a base type
	// such as REAL32 or another record such as T_VECTOR3D.
	const char* type;
	// Number of elements. An array member spans count times the element size, so T_SUNFLARES'
	// arrays of five REAL32 step the offsets by 20.
	int count;
	// Expected access level as published; for the four password members of T_SERVERCONFIG the test
	// expects gdbAccessLocal instead of this value.
	int access;
	// Expected detail level, compared unchanged with GetDetailLevel.
	int detail;
};

// One expected record type, matched against the registered type at the same position in the list.
struct SExpectedType
{
	// Type name, compared with GetName and also passed to IsSecret.
	const char* name;
	// Four-character code as text, turned into an FCC by CodeOf; both the type's own FCC and the
	// list's lookup by that FCC must lead to this type.
	const char* code;
	// Whole record size in bytes. For these packed records it equals the last member's offset plus
	// its span: T_RSC's UINT8 at 260 gives 261, T_SGP3DOBJECTIDLIST's 1 + 128 × 4 gives 513, and
	// T_EFFECTTEMPLATE's 6 + 3364 + 3220 gives 6590.
	int size;
	// Members in registration order; the index in this vector is the index passed to GetMember.
	std::vector<SExpectedMember> members;
};

// The published layouts, in registration order.
const SExpectedType kExpected[] = {
	{"T_GDBDEBUG", "gdbd", 4, {
		{0, "LogChanges", "PROPERTYID", 1, 1, 8},
	}},
	{"T_VECTOR2D", "v2d\"", 8, {
		{0, "x", "REAL32", 1, 1, 8},
		{4, "y", "REAL32", 1, 1, 8},
	}},
	{"T_VECTOR3D", "v3d\"", 12, {
		{0, "x", "REAL32", 1, 1, 8},
		{4, "y", "REAL32", 1, 1, 8},
		{8, "z", "REAL32", 1, 1, 8},
	}},
	{"T_REAL64_VECTOR3D", "v3dd", 24, {
		{0, "x", "REAL64", 1, 1, 8},
		{8, "y", "REAL64", 1, 1, 8},
		{16, "z", "REAL64", 1, 1, 8},
	}},
	{"T_QUATERNION", "quat", 16, {
		{0, "x", "REAL32", 1, 1, 8},
		{4, "y", "REAL32", 1, 1, 8},
		{8, "z", "REAL32", 1, 1, 8},
		{12, "w", "REAL32", 1, 1, 8},
	}},
	{"T_CAMERA", "camP", 85, {
		{0, "Rotation", "T_QUATERNION", 1, 1, 8},
		{16, "Position", "T_REAL64_VECTOR3D", 1, 1, 8},
		{40, "PrevPosition", "T_REAL64_VECTOR3D", 1, 1, 8},
		{64, "Mode", "INT32", 1, 1, 8},
		{68, "RotationSpeedScale", "INT32", 1, 1, 8},
		{72, "MoveSpeedScale", "REAL32", 1, 1, 8},
		{76, "MoveSpeedPower", "INT32", 1, 1, 8},
		{80, "SGPObject", "PROPERTYID", 1, 1, 8},
		{84, "trackingenabled", "INT8", 1, 1, 8},
	}},
	{"T_RSC", "rsc ", 261, {
		{0, "Filename", "ASTRING", 256, 1, 8},
		{256, "Position", "UINT32", 1, 1, 8},
		{260, "Flags", "UINT8", 1, 1, 8},
	}},
	{"T_PLUGIN", "plug", 112, {
		{0, "Filename", "ASTRING", 64, 1, 8},
		{64, "VersionID", "ASTRING", 12, 1, 8},
		{76, "Date", "ASTRING", 16, 1, 8},
		{92, "Time", "ASTRING", 16, 1, 8},
		{108, "ID", "INT32", 1, 1, 8},
	}},
	{"T_4x4MATRIX", "4x4m", 64, {
		{0, "Val", "REAL32", 16, 1, 8},
	}},
	{"T_SGP3DOBJECT", "sgp3", 152, {
		{0, "flags", "UINT16", 1, 1, 4},
		{2, "damageLevel", "INT8", 1, 1, 4},
		{3, "sceneRenderPass", "INT8", 1, 1, 4},
		{4, "MeshID", "PROPERTYID", 1, 3, 7},
		{8, "StaticMeshHandle", "UINT32", 1, 2, 8},
		{12, "InstanceID", "INT32", 1, 2, 8},
		{16, "SphereCenter", "T_VECTOR3D", 1, 1, 4},
		{28, "SphereRadius", "REAL32", 1, 1, 4},
		{32, "Position", "T_REAL64_VECTOR3D", 1, 1, 4},
		{56, "Rotation", "T_QUATERNION", 1, 1, 4},
		{72, "Scale", "T_VECTOR3D", 1, 1, 4},
		{84, "LastMeshID", "PROPERTYID", 1, 2, 8},
		{88, "TerrainObjectPtr", "INT32", 1, 2, 8},
		{92, "ICollisionObjectPtr", "UINT32", 1, 2, 8},
		{96, "MasterObject", "PROPERTYID", 1, 2, 8},
		{100, "SimulationObjectPtr", "UINT32", 1, 2, 8},
		{104, "CollisionType", "INT32", 1, 2, 8},
		{108, "ItemID", "PROPERTYID", 1, 3, 7},
		{112, "ImpostorID", "UINT32", 1, 2, 8},
		{116, "opacity", "REAL32", 1, 1, 4},
		{120, "InstancedMeshHandle", "UINT32", 1, 2, 8},
		{124, "m_vecBoxMin", "T_VECTOR3D", 1, 1, 4},
		{136, "m_vecBoxMax", "T_VECTOR3D", 1, 1, 4},
		{148, "m_idObjectGroup", "PROPERTYID", 1, 1, 8},
	}},
	{"T_MODIFICATIONS", "mods", 1044, {
		{0, "processedModificationCount", "UINT32", 1, 2, 8},
		{4, "subTileX", "UINT32", 1, 3, 7},
		{8, "subTileY", "UINT32", 1, 3, 7},
		{12, "modificationCount", "UINT32", 1, 3, 7},
		{16, "modificationDataSize", "UINT32", 1, 3, 7},
		{20, "modificationData", "UINT8", 1024, 3, 6},
	}},
	{"T_STATES", "stat", 1037, {
		{0, "subTileX", "UINT32", 1, 3, 7},
		{4, "subTileY", "UINT32", 1, 3, 7},
		{8, "data", "UINT8", 1024, 3, 6},
		{1032, "initialised", "UINT8", 1, 2, 8},
		{1033, "terrainObjectsPtr", "UINT32", 1, 2, 8},
	}},
	{"T_SGPMESH", "sgpm", 12, {
		{0, "Resource", "PROPERTYID", 1, 1, 8},
		{4, "UseCount", "INT32", 1, 1, 8},
		{8, "Loaded", "INT32", 1, 1, 8},
	}},
	{"T_SGPTEXTURE", "sgpt", 12, {
		{0, "Resource", "PROPERTYID", 1, 1, 8},
		{4, "PixelFormat", "INT32", 1, 1, 8},
		{8, "Loaded", "INT32", 1, 1, 8},
	}},
	{"T_SGPEFFECT", "sgpe", 8, {
		{0, "Resource", "PROPERTYID", 1, 1, 8},
		{4, "ForceTechnique", "INT32", 1, 1, 8},
	}},
	{"T_LIGHT", "lght", 76, {
		{0, "Type", "INT32", 1, 1, 8},
		{4, "Diffuse", "UINT32", 1, 1, 8},
		{8, "Ambient", "UINT32", 1, 1, 8},
		{12, "Specular", "UINT32", 1, 1, 8},
		{16, "Position", "T_VECTOR3D", 1, 1, 8},
		{28, "Direction", "T_VECTOR3D", 1, 1, 8},
		{40, "Range", "REAL32", 1, 1, 8},
		{44, "FallOff", "REAL32", 1, 1, 8},
		{48, "Att0", "REAL32", 1, 1, 8},
		{52, "Att1", "REAL32", 1, 1, 8},
		{56, "Att2", "REAL32", 1, 1, 8},
		{60, "Theta", "REAL32", 1, 1, 8},
		{64, "Phi", "REAL32", 1, 1, 8},
		{68, "BrellLightID", "INT32", 1, 1, 8},
		{72, "Enable", "INT32", 1, 1, 8},
	}},
	{"T_SGPOBJECTGROUP", "sggr", 52, {
		{0, "Position", "T_VECTOR3D", 1, 1, 8},
		{12, "SphereSize", "REAL32", 1, 1, 8},
		{16, "ObjectFolder", "FOLDERID", 1, 1, 8},
		{20, "bIsInViewcone", "INT32", 1, 1, 8},
		{24, "m_arrSGPObjCullingList", "UINT32", 1, 1, 8},
		{28, "m_vecBoxMin", "T_VECTOR3D", 1, 1, 8},
		{40, "m_vecBoxMax", "T_VECTOR3D", 1, 1, 8},
	}},
	{"T_SGP3DOBJECTIDLIST", "soil", 513, {
		{0, "idCount;", "UINT8", 1, 1, 8},
		{1, "ids", "PROPERTYID", 128, 1, 8},
	}},
	{"T_TIMELINE", "tili", 133, {
		{0, "values", "T_VECTOR2D", 16, 1, 8},
		{128, "variation", "REAL32", 1, 1, 8},
		{132, "count", "UINT8", 1, 1, 8},
	}},
	{"T_COLORT", "colt", 8, {
		{0, "m_fT", "REAL32", 1, 1, 8},
		{4, "m_iColor", "UINT32", 1, 1, 8},
	}},
	{"T_COLORLINE", "coli", 65, {
		{0, "values", "T_COLORT", 8, 1, 8},
		{64, "count", "UINT8", 1, 1, 8},
	}},
	{"T_EMITTERTEMPLATE", "Emtt", 1002, {
		{0, "m_iParticleType", "UINT8", 1, 1, 8},
		{1, "m_iUsePhysic", "UINT8", 1, 1, 8},
		{2, "m_iSplitCount", "UINT8", 1, 1, 8},
		{3, "m_iSorted", "UINT8", 1, 1, 8},
		{4, "m_fStartForce", "REAL32", 1, 1, 8},
		{8, "m_sPosVar", "T_VECTOR3D", 1, 1, 8},
		{20, "m_sDirVar", "T_VECTOR3D", 1, 1, 8},
		{32, "m_sSpinVar", "T_VECTOR3D", 1, 1, 8},
		{44, "m_sGForce", "T_VECTOR3D", 1, 1, 8},
		{56, "m_sEForce", "T_VECTOR3D", 1, 1, 8},
		{68, "m_sWForce", "T_VECTOR3D", 1, 1, 8},
		{80, "m_sEEmit", "T_TIMELINE", 1, 1, 8},
		{213, "m_sELife", "T_TIMELINE", 1, 1, 8},
		{346, "m_sESize", "T_TIMELINE", 1, 1, 8},
		{479, "m_sPSize", "T_TIMELINE", 1, 1, 8},
		{612, "m_sPAlpha", "T_TIMELINE", 1, 1, 8},
		{745, "m_sPColor", "T_COLORLINE", 1, 1, 8},
		{810, "m_iColorOption", "UINT32", 1, 1, 8},
		{814, "m_fLifeTime", "REAL32", 1, 1, 8},
		{818, "m_fTexX", "REAL32", 1, 1, 8},
		{822, "m_fTexY", "REAL32", 1, 1, 8},
		{826, "m_fTexWidth", "REAL32", 1, 1, 8},
		{830, "m_fTexHeight", "REAL32", 1, 1, 8},
		{834, "m_iTexFrames", "UINT32", 1, 1, 8},
		{838, "m_fMaxRadius", "REAL32", 1, 1, 8},
		{842, "ParticleMesh", "ASTRING", 80, 1, 8},
		{922, "Sound", "ASTRING", 80, 1, 8},
	}},
	{"T_CONSTRUCTIONTILE_LOD", "cstr", 24, {
		{0, "BuildingHighToMed", "REAL32", 1, 1, 8},
		{4, "BuildingMedToLow", "REAL32", 1, 1, 8},
		{8, "InteriorHighToMed", "REAL32", 1, 1, 8},
		{12, "InteriorMedToLow", "REAL32", 1, 1, 8},
		{16, "FenceHighToMed", "REAL32", 1, 1, 8},
		{20, "FenceMedToLow", "REAL32", 1, 1, 8},
	}},
	{"T_TERRAINSHADOWS_OBJECT_LOD", "tsol", 12, {
		{0, "TextureSize", "INT32", 1, 1, 8},
		{4, "CellSize", "INT32", 1, 1, 8},
		{8, "Magnitude", "REAL32", 1, 1, 8},
	}},
	{"T_TERRAINSHADOWS_OBJECT", "tsob", 48, {
		{0, "EnableSoldiers", "INT8", 1, 1, 8},
		{1, "EnableBuildings", "INT8", 1, 1, 8},
		{2, "EnableXFiles", "INT8", 1, 1, 8},
		{3, "EnableVehicles", "INT8", 1, 1, 8},
		{4, "UpdateLatency", "INT32", 1, 1, 8},
		{8, "Capacity", "INT32", 1, 1, 8},
		{12, "LOD0", "T_TERRAINSHADOWS_OBJECT_LOD", 1, 1, 8},
		{24, "LOD1", "T_TERRAINSHADOWS_OBJECT_LOD", 1, 1, 8},
		{36, "LOD2", "T_TERRAINSHADOWS_OBJECT_LOD", 1, 1, 8},
	}},
	{"T_TERRAINSHADOWS", "trsh", 54, {
		{0, "Enable", "INT8", 1, 1, 8},
		{1, "EnableTrees", "INT8", 1, 1, 8},
		{2, "EnableObjects", "INT8", 1, 1, 8},
		{3, "Debug", "INT8", 1, 1, 8},
		{4, "DebugTrees", "INT8", 1, 1, 8},
		{5, "DebugObjects", "INT8", 1, 1, 8},
		{6, "Objects", "T_TERRAINSHADOWS_OBJECT", 1, 1, 8},
	}},
	{"T_INSTANCEDMESHES", "inme", 9, {
		{0, "MaxBytesPerPool", "UINT32", 1, 1, 8},
		{4, "MaxShaderConstants", "UINT16", 1, 1, 8},
		{6, "MinMeshesPerPool", "UINT8", 1, 1, 8},
		{7, "Enable", "UINT8", 1, 1, 8},
		{8, "Render", "UINT8", 1, 1, 8},
	}},
	{"T_STATICMESHPOOL", "stmp", 8, {
		{0, "enabled", "INT8", 1, 1, 8},
		{1, "render", "INT8", 1, 1, 8},
		{2, "showmem", "INT8", 1, 1, 8},
		{3, "checkobjects", "INT8", 1, 1, 8},
		{4, "frame", "INT8", 1, 1, 8},
		{5, "minFrame", "INT8", 1, 1, 8},
		{6, "building", "INT8", 1, 1, 8},
		{7, "fence", "INT8", 1, 1, 8},
	}},
	{"T_SOUNDCONFIG", "sndc", 269, {
		{0, "Provider", "ASTRING", 256, 1, 8},
		{256, "MusicVolume", "REAL32", 1, 1, 8},
		{260, "EffectsVolume", "REAL32", 1, 1, 8},
		{264, "VoiceVolume", "REAL32", 1, 1, 8},
		{268, "EnableChatSounds", "INT8", 1, 1, 8},
	}},
	{"T_CONFIG", "cnfg", 615, {
		{0, "DebugHelper", "UINT32", 1, 2, 8},
		{4, "CollisionDebug", "INT32", 1, 2, 8},
		{8, "CollisionDebugMask", "UINT32", 1, 2, 8},
		{12, "TerrainObjectRenderDepth", "INT32", 1, 2, 8},
		{16, "GameObjectRenderDepth", "INT32", 1, 2, 8},
		{20, "DebugRenderDepth", "INT32", 1, 2, 8},
		{24, "RenderTerrainTexture", "INT8", 1, 2, 8},
		{25, "RenderTerrain", "INT8", 1, 2, 8},
		{26, "RenderWater", "INT8", 1, 2, 8},
		{27, "RenderOpaqueMesh", "INT8", 1, 2, 8},
		{28, "RenderAlphaMesh", "INT8", 1, 2, 8},
		{29, "RenderBillboards", "INT8", 1, 2, 8},
		{30, "RenderGrass", "INT8", 1, 2, 8},
		{31, "RenderBuilding", "INT8", 1, 2, 8},
		{32, "RenderFence", "INT8", 1, 2, 8},
		{33, "RenderGranny", "INT8", 1, 2, 8},
		{34, "RenderXFile", "INT8", 1, 2, 8},
		{35, "RenderTree", "INT8", 1, 2, 8},
		{36, "RenderStencilShadows", "INT8", 1, 2, 8},
		{37, "RenderStreets", "INT8", 1, 2, 8},
		{38, "Render2DLines", "INT8", 1, 2, 8},
		{39, "RenderStaticPool", "INT8", 1, 2, 8},
		{40, "DisableStaticPool", "INT8", 1, 2, 8},
		{41, "DisableDrawIndexedPrimitive", "INT8", 1, 2, 8},
		{42, "DisableMenuSystem", "INT8", 1, 2, 8},
		{43, "dumpGameUnits", "INT8", 1, 2, 8},
		{44, "dumpStates", "INT8", 1, 2, 8},
		{45, "dumpModifications", "INT8", 1, 2, 8},
		{46, "fov", "INT8", 1, 2, 8},
		{47, "TerrainDebug", "INT8", 1, 2, 8},
		{48, "TimeModifier", "INT8", 1, 2, 8},
		{49, "RenderFarDistanceDetailMap", "INT8", 1, 2, 8},
		{50, "ProfileCameraMode", "INT8", 1, 2, 8},
		{51, "LocalSoldierGodMode", "INT8", 1, 3, 7},
		{52, "RenderShotFX", "INT8", 1, 2, 8},
		{53, "CreateAISoundTrigger", "INT8", 1, 2, 8},
		{54, "WeaponCreateParticleEffect", "INT8", 1, 2, 8},
		{55, "CreateEmitter", "INT8", 1, 2, 8},
		{56, "LODDistance", "REAL32", 1, 2, 8},
		{60, "LODDistanceOffset", "REAL32", 1, 2, 8},
		{64, "GRVertexCnt", "INT8", 1, 2, 8},
		{65, "GRIndexCnt", "INT8", 1, 2, 8},
		{66, "RenderTracks", "INT8", 1, 2, 8},
		{67, "RenderWeather", "INT8", 1, 2, 8},
		{68, "MinVertices", "INT16", 1, 2, 8},
		{70, "ShowMaterialType", "INT8", 1, 2, 8},
		{71, "ShowIK", "INT8", 1, 2, 8},
		{72, "DisableTM", "INT8", 1, 2, 8},
		{73, "CollisionWatch", "INT32", 1, 2, 8},
		{77, "ObjectInfoRange", "REAL32", 1, 2, 8},
		{81, "ShadowMap", "INT8", 1, 2, 8},
		{82, "ShadowMapRes", "INT8", 1, 2, 8},
		{83, "GRLOD1", "REAL32", 1, 2, 8},
		{87, "GRLOD2", "REAL32", 1, 2, 8},
		{91, "GRSize", "REAL32", 1, 2, 8},
		{95, "GRMaxBones", "INT8", 1, 2, 8},
		{96, "GRBLOD", "REAL32", 1, 2, 8},
		{100, "GrRootLODDistance", "REAL32", 1, 2, 8},
		{104, "GrAnimLODDistance", "REAL32", 1, 2, 8},
		{108, "NoDrawEvent", "INT8", 1, 2, 8},
		{109, "NoPreDrawEvent", "INT8", 1, 2, 8},
		{110, "NoGameLogicEvent", "INT8", 1, 2, 8},
		{111, "ForceDepthBufferMode", "INT8", 1, 2, 8},
		{112, "MultiInstantShotDebug", "INT8", 1, 2, 8},
		{113, "AlphaMeshesAsOpaque", "INT8", 1, 2, 8},
		{114, "ShowOnImpact", "INT8", 1, 2, 8},
		{115, "ShowSplashDamage", "INT8", 1, 2, 8},
		{116, "ShowBuildingImpact", "INT8", 1, 2, 8},
		{117, "ShowImpostorTexture", "INT8", 1, 2, 8},
		{118, "UseImpostor", "INT8", 1, 2, 8},
		{119, "CreateDIPLog", "INT8", 1, 2, 8},
		{120, "TerrainShadows", "T_TERRAINSHADOWS", 1, 2, 8},
		{174, "InstancedMeshes", "T_INSTANCEDMESHES", 1, 2, 8},
		{183, "ConstructionTileLOD", "T_CONSTRUCTIONTILE_LOD", 1, 2, 8},
		{207, "DebugSensors", "INT8", 1, 2, 8},
		{208, "MaxDecalNumber", "INT32", 1, 2, 8},
		{212, "MeshPool", "T_STATICMESHPOOL", 1, 2, 8},
		{220, "SoundConfig", "T_SOUNDCONFIG", 1, 2, 8},
		{489, "EnableLightingMeshes", "INT8", 1, 2, 8},
		{490, "bFlipMouseButton", "INT8", 1, 2, 8},
		{491, "StartLightingDegree", "REAL32", 1, 2, 8},
		{495, "ParticleLOD", "INT8", 1, 2, 8},
		{496, "ProjectileDebug", "INT8", 1, 2, 8},
		{497, "ShowBuildingTileRange", "REAL32", 1, 2, 8},
		{501, "MinimalFrameModulo", "INT8", 1, 2, 8},
		{502, "SpawnInFirstPerson", "INT8", 1, 2, 8},
		{503, "UseQuadTree", "INT8", 1, 2, 8},
		{504, "BuildingRendererBuffered", "INT8", 1, 2, 8},
		{505, "BuildingRendererMaxBuffers", "INT8", 1, 2, 8},
		{506, "BuildingRendererBufferSize", "UINT16", 1, 2, 8},
		{508, "OcclusionCulling", "INT8", 1, 2, 8},
		{509, "OcclusionCullingDebug", "INT8", 1, 2, 8},
		{510, "SoldierNameFadeOut", "REAL32", 1, 2, 8},
		{514, "ActivityRingsFadeOut", "REAL32", 1, 2, 8},
		{518, "MipMapLOD", "UINT16", 1, 2, 8},
		{520, "TerrainTextureSize", "INT16", 1, 2, 8},
		{522, "SpeedX", "REAL32", 1, 2, 8},
		{526, "RangeX", "REAL32", 1, 2, 8},
		{530, "UseShotAOIRange", "INT8", 1, 2, 8},
		{531, "mission", "ASTRING", 64, 2, 8},
		{595, "netrate", "UINT16", 1, 2, 8},
		{597, "ConsoleFontName", "ASTRING", 5, 2, 8},
		{602, "ConsoleFontSize", "UINT8", 1, 2, 8},
		{603, "telm", "UINT32", 1, 2, 8},
		{607, "pmap_transparent", "INT8", 1, 2, 8},
		{608, "pmap_shownames", "INT8", 1, 2, 8},
		{609, "enableFog", "INT8", 1, 2, 8},
		{610, "enableSecondSceneRenderPass", "INT8", 1, 2, 8},
		{611, "pmap_zoom", "REAL32", 1, 2, 8},
	}},
	{"T_SERVERCONFIG", "scfg", 1145, {
		{0, "servername", "ASTRING", 128, 3, 7},
		{128, "maxclients", "UINT32", 1, 3, 8},
		{132, "maxclientslocked", "UINT16", 1, 3, 8},
		{134, "clienttimeout", "INT32", 1, 3, 8},
		{138, "gameport", "UINT16", 1, 3, 8},
		{140, "adminport", "UINT16", 1, 3, 8},
		{142, "ipaddress", "ASTRING", 80, 3, 8},
		{222, "adminpw", "ASTRING", 64, 3, 8},
		{286, "portalid", "ASTRING", 128, 3, 8},
		{414, "portalpw", "ASTRING", 128, 3, 8},
		{542, "portalReconnectTimeout", "UINT32", 1, 3, 8},
		{546, "serverPassword", "ASTRING", 64, 3, 8},
		{610, "roundstats", "ASTRING", 160, 3, 8},
		{770, "timelimit", "UINT32", 1, 3, 7},
		{774, "fraglimit", "UINT32", 1, 3, 7},
		{778, "caplimit", "UINT32", 1, 3, 7},
		{782, "roundlimit", "UINT32", 1, 3, 7},
		{786, "vehicle_respawn_time", "UINT32", 1, 3, 8},
		{790, "player_respawn_time", "UINT32", 1, 3, 8},
		{794, "spawnonce_allow_time", "UINT32", 1, 3, 8},
		{798, "conquest_neutraltime", "UINT8", 1, 3, 7},
		{799, "conquest_conquertime", "UINT8", 1, 3, 7},
		{800, "autoteam", "INT8", 1, 3, 7},
		{801, "force_autoteam_on_death_diff", "INT8", 1, 3, 7},
		{802, "killmessages", "INT8", 1, 3, 8},
		{803, "gamemode", "ASTRING", 64, 3, 8},
		{867, "gamemap", "ASTRING", 64, 3, 8},
		{931, "rconpw", "ASTRING", 64, 3, 8},
		{995, "highpingkick", "UINT16", 1, 3, 8},
		{997, "highpingtime", "UINT16", 1, 3, 8},
		{999, "aoi_min", "INT32", 1, 3, 8},
		{1003, "aoi_max", "INT32", 1, 3, 8},
		{1007, "teamkill_killsuntilkick", "INT32", 1, 3, 7},
		{1011, "teamkill_period", "INT32", 1, 3, 7},
		{1015, "teamkill_ban", "INT8", 1, 3, 7},
		{1016, "teamkill_suspend", "INT8", 1, 3, 8},
		{1017, "mirrordamage_enabled", "INT8", 1, 3, 8},
		{1018, "mirrordamage_directhit", "REAL32", 1, 3, 8},
		{1022, "mirrordamage_splash", "REAL32", 1, 3, 8},
		{1026, "vote_timeout", "INT32", 1, 3, 7},
		{1030, "teamchange_disable_time", "INT32", 1, 3, 7},
		{1034, "pricing_rifles", "REAL32", 1, 3, 7},
		{1038, "pricing_vehicles", "REAL32", 1, 3, 7},
		{1042, "pricing_flyer", "REAL32", 1, 3, 7},
		{1046, "buy_sell_ratio", "REAL32", 1, 3, 7},
		{1050, "vehicle_destruction_cash_percentage", "REAL32", 1, 3, 8},
		{1054, "start_amount", "INT32", 1, 3, 7},
		{1058, "start_team_amount", "INT32", 1, 3, 7},
		{1062, "round_time_change", "INT32", 1, 3, 8},
		{1066, "respawntimer_start", "INT16", 1, 3, 7},
		{1068, "respawntimer_increment", "INT16", 1, 3, 8},
		{1070, "moneyspirit1_enabled", "INT8", 1, 3, 7},
		{1071, "moneyspirit1_time", "INT16", 3, 3, 7},
		{1077, "moneyspirit1_amount", "INT32", 3, 3, 7},
		{1089, "forcedCameraMode", "INT8", 1, 3, 7},
		{1090, "runningspeedmultiplier", "REAL32", 1, 3, 7},
		{1094, "hardborder", "REAL32", 1, 3, 7},
		{1098, "bordertype", "INT8", 1, 3, 7},
		{1099, "showcompass", "INT8", 1, 3, 7},
		{1100, "hideplayernames", "INT8", 1, 3, 7},
		{1101, "spawn_safety_time", "UINT32", 1, 3, 7},
		{1105, "TQItemGodMode", "INT8", 1, 3, 7},
		{1106, "NoAmmo", "INT8", 1, 3, 7},
		{1107, "RecoilScale", "REAL32", 1, 3, 7},
		{1111, "BreathScale", "REAL32", 1, 3, 7},
		{1115, "ReticleAccuracy", "REAL32", 1, 3, 7},
		{1119, "markC4", "UINT8", 1, 3, 7},
		{1120, "threatInd", "UINT8", 1, 3, 7},
		{1121, "sniperInvisible", "UINT8", 1, 3, 7},
		{1122, "vehicleLock", "UINT8", 1, 3, 7},
		{1123, "lockAfterPurchasing", "UINT8", 1, 3, 7},
		{1124, "lockAfterLeaving", "UINT8", 1, 3, 7},
		{1125, "globalDamageScale", "REAL32", 1, 3, 7},
		{1129, "zoomedAccuracyScale", "REAL32", 1, 3, 7},
		{1133, "globalAccuracyScale", "REAL32", 1, 3, 7},
		{1137, "grenadeDeletionTimeout", "UINT8", 1, 3, 7},
		{1138, "alwaysParachute", "UINT8", 1, 3, 7},
		{1139, "reloadSpeedScale", "REAL32", 1, 3, 7},
		{1143, "whatToDoWithCheater", "UINT8", 1, 3, 7},
		{1144, "roundStartDelay", "UINT8", 1, 3, 7},
	}},
	{"T_SUNFLARES", "sfls", 80, {
		{0, "fLengthFactor", "REAL32", 5, 1, 8},
		{20, "fScaleFactor", "REAL32", 5, 1, 8},
		{40, "fAlphaFactor", "REAL32", 5, 1, 8},
		{60, "iTextureIndex", "UINT32", 5, 1, 8},
	}},
	{"T_WEATHERSTATE", "wths", 800, {
		{0, "Angles", "REAL32", 11, 1, 8},
		{44, "SunLightDiffuse", "UINT32", 11, 1, 8},
		{88, "SunLightAmbient", "UINT32", 11, 1, 8},
		{132, "SunLightSpecular", "UINT32", 11, 1, 8},
		{176, "BackLightDiffuse", "UINT32", 11, 1, 8},
		{220, "BackLightAmbient", "UINT32", 11, 1, 8},
		{264, "BackLightSpecular", "UINT32", 11, 1, 8},
		{308, "SkyDomeColor", "UINT32", 11, 1, 8},
		{352, "SkyDomeSA", "REAL32", 11, 1, 8},
		{396, "SkyDomeAF", "REAL32", 11, 1, 8},
		{440, "FogColor", "UINT32", 11, 1, 8},
		{484, "FogDensity", "REAL32", 11, 1, 8},
		{528, "CloudColor", "UINT32", 11, 1, 8},
		{572, "CloudDensity", "REAL32", 1, 1, 8},
		{576, "RainParticleWidth", "REAL32", 1, 1, 8},
		{580, "RainParticleHeight", "REAL32", 1, 1, 8},
		{584, "RainParticleMax", "UINT32", 1, 1, 8},
		{588, "RainBoxLength", "UINT32", 1, 1, 8},
		{592, "RainEmitterRate", "UINT32", 1, 1, 8},
		{596, "RainGravity", "T_VECTOR3D", 1, 1, 8},
		{608, "RainVariation", "T_VECTOR3D", 1, 1, 8},
		{620, "RainTextureIndex", "UINT32", 1, 1, 8},
		{624, "SunFlareSize", "REAL32", 11, 1, 8},
		{668, "SunFlareAlpha", "REAL32", 11, 1, 8},
		{712, "SunTexIndex", "UINT32", 11, 1, 8},
		{756, "SunFlareTexIndex", "UINT32", 11, 1, 8},
	}},
	{"T_WEATHER", "wthr", 9068, {
		{0, "fSunAzmiuthAngle", "REAL32", 1, 2, 8},
		{4, "fSunAltitudeAngle", "REAL32", 1, 2, 8},
		{8, "fSunBlendFactor", "REAL32", 1, 1, 7},
		{12, "fSunBlendingRadius", "REAL32", 1, 1, 7},
		{16, "fMoonSizeFactor", "REAL32", 1, 1, 7},
		{20, "fMoonIllumination", "REAL32", 1, 2, 8},
		{24, "fWorldLongitude", "REAL32", 1, 1, 7},
		{28, "fWorldLatitude", "REAL32", 1, 1, 7},
		{32, "fWorldTimeZone", "REAL32", 1, 1, 7},
		{36, "iDateDayOfYear", "UINT32", 1, 1, 0},
		{40, "iDateYear", "UINT32", 1, 1, 0},
		{44, "iDateMonth", "UINT32", 1, 1, 0},
		{48, "iDateDay", "UINT32", 1, 1, 0},
		{52, "iDateHour", "UINT32", 1, 1, 7},
		{56, "iDateMinute", "UINT32", 1, 1, 0},
		{60, "iDateSecond", "UINT32", 1, 1, 0},
		{64, "iDateMiliSeconds", "UINT32", 1, 2, 8},
		{68, "fDateTimeScale", "REAL32", 1, 1, 7},
		{72, "fCloudLayer1Height", "REAL32", 1, 1, 7},
		{76, "fCloudLayer2Height", "REAL32", 1, 1, 7},
		{80, "sunny", "T_WEATHERSTATE", 1, 2, 8},
		{880, "foggy", "T_WEATHERSTATE", 1, 2, 8},
		{1680, "cloudy", "T_WEATHERSTATE", 1, 2, 8},
		{2480, "stormy", "T_WEATHERSTATE", 1, 2, 8},
		{3280, "rainy", "T_WEATHERSTATE", 1, 2, 8},
		{4080, "snowy", "T_WEATHERSTATE", 1, 2, 8},
		{4880, "snowy2", "T_WEATHERSTATE", 1, 2, 8},
		{5680, "snowy3", "T_WEATHERSTATE", 1, 2, 8},
		{6480, "desert_sunny1", "T_WEATHERSTATE", 1, 2, 8},
		{7280, "desert_sunny2", "T_WEATHERSTATE", 1, 2, 8},
		{8080, "desert_storm", "T_WEATHERSTATE", 1, 2, 8},
		{8880, "fLensFlareMaxSize", "UINT32", 1, 1, 7},
		{8884, "SunFlares", "T_SUNFLARES", 1, 1, 7},
		{8964, "Wind", "T_VECTOR3D", 1, 1, 0},
		{8976, "SkyDomeColor", "UINT32", 1, 2, 8},
		{8980, "SkyDomeSA", "REAL32", 1, 2, 8},
		{8984, "SkyDomeAF", "REAL32", 1, 2, 8},
		{8988, "FogColor", "UINT32", 1, 2, 8},
		{8992, "FogDensity", "REAL32", 1, 2, 8},
		{8996, "CloudColor", "UINT32", 1, 2, 8},
		{9000, "CloudDensity", "REAL32", 1, 2, 8},
		{9004, "SunFlareSize", "REAL32", 1, 2, 8},
		{9008, "SunFlareAlpha", "REAL32", 1, 2, 8},
		{9012, "RainQuadLength", "UINT32", 1, 2, 8},
		{9016, "RainParticleMax", "UINT32", 1, 2, 8},
		{9020, "RainParticleRate", "UINT32", 1, 2, 8},
		{9024, "RainParticleWidth", "REAL32", 1, 2, 8},
		{9028, "RainParticleHeight", "REAL32", 1, 2, 8},
		{9032, "RainGravity", "T_VECTOR3D", 1, 2, 8},
		{9044, "RainVariation", "T_VECTOR3D", 1, 2, 8},
		{9056, "StateA", "UINT32", 1, 1, 7},
		{9060, "StateB", "UINT32", 1, 1, 7},
		{9064, "StateRation", "REAL32", 1, 1, 0},
	}},
	{"T_PEDATA", "peda", 280, {
		{0, "m_szName", "ASTRING", 256, 1, 8},
		{256, "m_fT", "REAL32", 1, 1, 8},
		{260, "m_fSizeFactor", "REAL32", 1, 1, 8},
		{264, "m_fTimeFactor", "REAL32", 1, 1, 8},
		{268, "m_fEmitterFactor", "REAL32", 1, 1, 8},
		{272, "m_iLoops", "INT32", 1, 1, 8},
		{276, "m_iUpdate", "INT32", 1, 1, 8},
	}},
	{"T_SOUNDDATA", "sdda", 268, {
		{0, "m_szName", "ASTRING", 256, 1, 8},
		{256, "m_fT", "REAL32", 1, 1, 8},
		{260, "m_iPEIndex", "INT32", 1, 1, 8},
		{264, "m_iUpdate", "INT32", 1, 1, 8},
	}},
	{"T_EFFECTCONFIG", "fxcf", 4, {
		{0, "EffectMgr", "INT32", 1, 2, 8},
	}},
	{"T_PEDATACONTAINER", "pect", 3364, {
		{0, "m_sPEData", "T_PEDATA", 12, 1, 8},
		{3360, "m_iPEDataCount", "INT32", 1, 1, 8},
	}},
	{"T_SOUNDDATACONTAINER", "sdct", 3220, {
		{0, "m_sSoundData", "T_SOUNDDATA", 12, 1, 8},
		{3216, "m_iSoundDataCount", "INT32", 1, 1, 8},
	}},
	{"T_EFFECTTEMPLATE", "fxfx", 6590, {
		{0, "m_iCylces", "INT32", 1, 2, 8},
		{4, "m_iLOD", "INT8", 1, 2, 8},
		{5, "m_iSpace", "INT8", 1, 2, 8},
		{6, "m_sPECont", "T_PEDATACONTAINER", 1, 2, 8},
		{3370, "m_sSoundCont", "T_SOUNDDATACONTAINER", 1, 2, 8},
	}},
	{"T_ODBKEY", "odbk", 2, {
		{0, "ODBIndex", "INT16", 1, 1, 8},
	}},
};

// Members whose access level is deliberately lower than the published one:
// the server's passwords never leave the process.
bool IsSecret(const std::string& type, const std::string& member)
{
	// True only for the four password members of T_SERVERCONFIG; any other type or member gives
	// false, so every other expected access value is compared as written in the table.
	return type == "T_SERVERCONFIG" &&
	       (member == "adminpw" || member == "portalpw" || member == "serverPassword" || member == "rconpw");
}

// Copies the code text over four spaces, so a code shorter than four characters is padded on the
// right with spaces, and the fifth byte stays 0 as the terminator.
gdb::EGDB_DATATYPEFCC CodeOf(const char* text)
{
	char code[5] = {' ', ' ', ' ', ' ', 0};
	memcpy(code, text, strlen(text));
	return gdb::MakeFCC(code);
}

// Test fixture: each test gets its own list, filled in the constructor with the base types first
// and then the game records, so the records follow the base types in registration order.
struct SRegistered : ::testing::Test
{
	SRegistered()
	{
		// The base types come first, which puts them at indices 0 to 12; the game records' index
		// checks rely on that.
		gdb::AddDefaultDataTypes(list);
		// The game records are appended after the base types, in the order kExpected lists them.
		gdb::RegisterGameDataTypes(list);
	}
	// Owned by the fixture and rebuilt for every test, so no test sees another test's list.
	gdb::CDataTypeList list;
};

}  // namespace

// Walks kExpected alongside the list from the first game record, checking each type's name, code,
// lookup by code, index, size, and every member's description and resolved layout.
TEST_F(SRegistered, EveryTypeInOrderWithItsSizeAndMembers)
{
	// The 13 base types (INT8 at 0 through FOLDERID at 12) plus the 41 records of kExpected give
	// 54. ASSERT stops the test here, so later GetDataType calls never index past the list.
	ASSERT_EQ(list.GetDataTypeCount(), 54);
	EXPECT_STREQ(list.GetDataType(0)->GetName(), "INT8");
	EXPECT_STREQ(list.GetDataType(12)->GetName(), "FOLDERID");
	// Game records start right after the base types; the checks at 13 and 53 after the loop pin
	// this start to 13 and the last record to the list's end.
	int index = gdb::kBaseTypeCount;
	for (const SExpectedType& e : kExpected) {
		// Names the record in any failure message from the checks below.
		SCOPED_TRACE(e.name);
		const gdb::CDataType* type = list.GetDataType(index);
		// A missing type at this index stops the test before it is dereferenced.
		ASSERT_NE(type, nullptr);
		EXPECT_STREQ(type->GetName(), e.name);
		// Checks both directions of the code: the type's FCC equals the code, and looking the code
		// up in the list returns this same object.
		EXPECT_EQ(type->GetFCC(), CodeOf(e.code));
		EXPECT_EQ(list.GetDataType(CodeOf(e.code)), type);
		// A type's own index must equal its position in the list.
		EXPECT_EQ(type->GetIndex(), index);
		EXPECT_EQ(type->GetSize(), e.size);
		// ASSERT returns from the whole test, so a count mismatch ends it before GetMember is
		// asked for an index beyond the members.
		ASSERT_EQ(type->GetMemberCount(), e.members.size());
		for (unsigned i = 0; i < e.members.size(); ++i) {
			const SExpectedMember& m = e.members[i];
			const gdb::CDataType* member = type->GetMember(i);
			// Adds the member name under the record name in failure messages.
			SCOPED_TRACE(m.name);
			EXPECT_STREQ(member->GetName(), m.name);
			// The element type is compared by name, so a nested record such as T_TIMELINE inside
			// T_EMITTERTEMPLATE must be registered before the record that uses it.
			EXPECT_STREQ(member->GetElementType()->GetName(), m.type);
			EXPECT_EQ(member->GetCount(), m.count);
			// The four server passwords are expected at gdbAccessLocal whatever the table says;
			// every other member must carry the table's access value.
			EXPECT_EQ(member->GetAccessLevel(), IsSecret(e.name, m.name) ? gdb::gdbAccessLocal : m.access);
			EXPECT_EQ(member->GetDetailLevel(), m.detail);
			// The member path of each member resolves to its published offset.
			gdb::SDataRef ref{};
			// Zero-filled buffer of exactly the record's size, handed to Get as the record's data.
			std::vector<char> data(type->GetSize());
			// A null result means the name did not resolve as a member path; ASSERT then stops the
			// test before ref is read.
			ASSERT_NE(type->Get(m.name, &ref, data.data()), nullptr);
			// Offset and count come from path resolution, not from the member object, so they
			// check the layout independently of GetMember. For example, T_EMITTERTEMPLATE's
			// timelines of 133 bytes each fall at 80, 213, 346, 479 and 612.
			EXPECT_EQ(ref.offset, m.offset);
			EXPECT_EQ(ref.count, m.count);
			// The span is the element size times the count; T_RSC's Filename of 256 ASTRING
			// elements fills the 256 bytes before Position.
			EXPECT_EQ(ref.size, member->GetSize() * m.count);
			// The resolved reference carries the member's own FCC.
			EXPECT_EQ(ref.fcc, member->GetFCC());
		}
		// Advances in step with kExpected, which is in registration order.
		++index;
	}
	// Checks the first and the last game record, tying the 13 base types and the 41 records to
	// fixed positions.
	EXPECT_STREQ(list.GetDataType(13)->GetName(), "T_GDBDEBUG");
	EXPECT_STREQ(list.GetDataType(53)->GetName(), "T_ODBKEY");
}

// Checks that exactly the four password members of T_SERVERCONFIG are local and that every other
// member is at gdbAccessServerToClients.
TEST_F(SRegistered, PasswordsOfTheServerRecordNeverLeaveTheProcess)
{
	// Looked up by its FCC constant rather than by name or index.
	const gdb::CDataType* server = list.GetDataType(gdb::fccT_SERVERCONFIG);
	ASSERT_NE(server, nullptr);
	for (const char* name : {"adminpw", "portalpw", "serverPassword", "rconpw"}) {
		// Looked up by name; ASSERT stops the test if a password member is missing.
		const gdb::CDataType* member = server->FindMember(name);
		ASSERT_NE(member, nullptr) << name;
		EXPECT_EQ(member->GetAccessLevel(), gdb::gdbAccessLocal) << name;
	}
	// Everything else of the record keeps access level 3.
	int others = 0;
	// Visits every member by index, skipping the four passwords through the same IsSecret the
	// first test uses.
	for (unsigned i = 0; i < server->GetMemberCount(); ++i)
		if (!IsSecret("T_SERVERCONFIG", server->GetMember(i)->GetName())) {
			// The table lists 3 for these members, so this test and the first one both pass only
			// while gdbAccessServerToClients is 3.
			EXPECT_EQ(server->GetMember(i)->GetAccessLevel(), gdb::gdbAccessServerToClients);
			++others;
		}
	// T_SERVERCONFIG registers 80 members, and 80 less the 4 passwords leaves 76. This count
	// catches a member that turns local without being named here.
	EXPECT_EQ(others, 76);
}

// The native records expand from the same description: each member's
// offsetof must match the registered offset.
TEST_F(SRegistered, NativeRecordsMatchTheRegisteredLayout)
{
	// One entry per native record or member: the registered type name, the member path (empty for
	// the record itself), and the offsetof and sizeof taken from the native struct.
	struct SNative { const char* type; const char* member; size_t offset; size_t size; };
	std::vector<SNative> natives;
// GDB_TYPE opens a block that names the native struct TRecord and its type name for the member
// macros that follow, and it stores the whole struct's sizeof under an empty member name. GDB_END
// closes the block, so each record's aliases stay local to it.
#define GDB_TYPE(name, code, size) { using TRecord = gdb::name; const char* typeName = #name; \
	natives.push_back({typeName, "", 0, sizeof(TRecord)});
// The C++ member name doubles as the member path.
#define GDB_MEMBER(member, type, count, access, detail) natives.push_back({typeName, #member, offsetof(TRecord, member), sizeof(TRecord::member)});
// Stores the given text as the path, while offsetof and sizeof use the C++ member, so the
// registered name may differ from the field name.
#define GDB_MEMBER_NAMED(member, text, type, count, access, detail) natives.push_back({typeName, text, offsetof(TRecord, member), sizeof(TRecord::member)});
// Handles are checked like ordinary members.
#define GDB_HANDLE(member, type, count, access, detail) natives.push_back({typeName, #member, offsetof(TRecord, member), sizeof(TRecord::member)});
#define GDB_END(name) }
#include "engine/gdb/GameTypes.def"
#undef GDB_TYPE
#undef GDB_MEMBER
#undef GDB_MEMBER_NAMED
#undef GDB_HANDLE
#undef GDB_END
	// Each entry is checked against the type registered under the same name.
	for (const SNative& n : natives) {
		SCOPED_TRACE(std::string(n.type) + "." + n.member);
		// Looked up by name; a native record with no registered type stops the test.
		const gdb::CDataType* type = list.GetDataType(n.type);
		ASSERT_NE(type, nullptr);
		gdb::SDataRef ref{};
		// Zero-filled buffer of the record's size, handed to Get as in the first test.
		std::vector<char> probe(type->GetSize());
		// An empty member name marks the whole-record entry: only sizeof is compared with the
		// registered size, and then the loop moves on.
		if (!*n.member) {
			EXPECT_EQ(static_cast<int>(n.size), type->GetSize());
			continue;
		}
		// A path that does not resolve stops the test before ref is read.
		ASSERT_NE(type->Get(n.member, &ref, probe.data()), nullptr);
		// offsetof of the packed native struct must equal the offset the registered description
		// resolves.
		EXPECT_EQ(static_cast<size_t>(ref.offset), n.offset);
		// sizeof of an array member covers all its elements, which is the same span as ref.size,
		// the element size times the count.
		EXPECT_EQ(static_cast<size_t>(ref.size), n.size);
	}
}
