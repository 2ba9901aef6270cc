// The scene graph driver (CSceneGraphParser behind ISceneGraphParser): the
// per-frame conductor of what is drawn. The scene lives in the game database
// under "\SceneGraph"; the driver fires the database's events into its
// folders (pre-draw 6, animate 9, draw 3, frame drawn 11) so that the owners
// of drawable things hand their meshes to the renderer (Brell3D.h), then runs
// the renderer's passes, the post effects, the reticle, the iron sight, the
// vector system and the 2D interface in a fixed order. Run is one frame: the
// scene tick (Execute) and the frame render (ExecutePart2).
//
// The driver also turns content resources ("rsc " properties) into scene
// records: meshes into "sgpm" records holding their loaded 3D objects,
// textures into the texture manager and "sgpt" records, effects into device
// effects and "sgpe" records, fonts into the surface manager, XML templates
// into properties and object definitions. SetDataFolder names the folders of
// the records.
//
// Ownership: one instance, made by ISceneGraphParser::CreateSingleton (the
// accessors are the start-up's, engine/startup/Singletons.h) and deleted at
// close. It owns its post-effects object, its iron sight, the object
// database, the local physics system and (through ISceneServices) the item
// manager. Services above the renderer are reached through ISceneServices.
// The driver keeps the placed objects ("sgp3"), object groups ("sggr") and
// lights ("lght") in step with their records through its event handlers,
// builds the camera's view, projection and culling frustums from
// "\SceneGraph\The_cam" each frame, and decides per object whether and how
// it is drawn (SceneObjects.cpp, SceneCamera.cpp, SceneObjectDrawing.cpp).
// The driver owns the horizon occlusion map (cleared each frame while the
// camera and the render target allow it) and the shadow map singleton.
// The driver also owns the static mesh pool and the instanced mesh renderer,
// and draws distant objects through the renderer's impostor manager.
// Main thread only;
// Execute and ExecutePart2 are not re-entrant: a call from inside a running
// frame is refused and reported.
#pragma once

#include "base/Array.h"
#include "base/Matrix.h"
#include "base/Plane.h"
#include "base/Vector3D.h"
#include "engine/gdb/GdbTypes.h"
#include "engine/gdb/HandleTable.h"
#include "render/scene/HorizonOcclusionMap.h"
#include "render/scene/SceneServices.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CFrameAnimatorTable;
class CIronSight;
class CPostFX;
class IBrell3DObject;
class IObjectInterfaceBase;
class IBrellInput;
namespace base {
class IBCom;
class IBComInterface;
}  // namespace base
namespace gdb {
struct T_CAMERA;
struct T_CONFIG;
struct T_SGP3DOBJECT;
struct T_SGPOBJECTGROUP;
}
namespace tem {
class ITerrainModifier;
}

// A frame hook of a plug-in library: (context, phase).
using TSceneCallback = void (*)(void* context, int phase);

// The clear colour of every frame and the folders the driver fires into.
constexpr uint32_t kSceneClearColour = 0x007FCFFF;
constexpr float kSceneDefaultFOV = 50.0f;
constexpr float kSceneNearPlane = 0.01f;
constexpr float kSceneSecondPassNearPlane = 0.001f;
constexpr int kSceneDataFolders = 3;  // textures, meshes, effects
constexpr uint32_t kFrameRateColour = 0xFFFEF500;
constexpr int kInstancedStatsX = 512, kInstancedStatsY = 814, kInstancedStatsLine = 14;

// The events the driver raises besides the database's own.
constexpr gdb::EgdbEvent kSceneEventDraw = static_cast<gdb::EgdbEvent>(3);       // add yourself to the lists
constexpr gdb::EgdbEvent kSceneEventPreDraw = static_cast<gdb::EgdbEvent>(6);    // update before the draw
constexpr gdb::EgdbEvent kSceneEventAnimate = static_cast<gdb::EgdbEvent>(9);
constexpr gdb::EgdbEvent kSceneEventFrameDrawn = static_cast<gdb::EgdbEvent>(11);

// Flag bits of a placed object's record read by the drawing.
constexpr uint16_t kSGPStatic = 0x8;
constexpr uint16_t kSGPUseMeshPool = 0x40;
constexpr uint16_t kSGPSniperKitFade = 0x80;
constexpr uint16_t kSGPNoImpostor = 0x100;
constexpr uint16_t kSGPLayingFade = 0x200;
constexpr uint16_t kSGPNotImpostor = 0x380;  // any of these keeps an object from impostors
constexpr float kSceneFarPlane = 3500.0f;
constexpr float kImpostorLargestSize = 32.0f;    // pixels
constexpr uint32_t kImpostorRefused = 0xFFFF0000u;  // asserted when a manager answers it
constexpr uint32_t kSceneLabelColour = 0xFFFFFF00;

// One member of an object group as its culling list holds it (scene
// coordinates).
struct SSGPCullRecord
{
	int32_t id = 0;
	base::SVector3D centre{0, 0, 0};
	float radius = 0.0f;
	base::SVector3D boxMin{0, 0, 0}, boxMax{0, 0, 0};
};
using TSGPCullingList = base::TArray<SSGPCullRecord>;

// How RenderObject is reached: by the object's own draw event (frustum
// tested here) or as a member of a group that was tested.
enum class ESGPDrawMode
{
	Individual,
	GroupMember,
};

// A culling frustum: six planes (left, right, top, bottom, near, far),
// normal . p + d >= 0 inside.
struct SSceneFrustum
{
	base::SPlane planes[6];
};

// The collision type tag of a placed model's collision object by the
// record's CollisionType: 2 "tree", 3 "bush", 4 "buil", 5 "sold", 6 "fnce",
// anything else "xfil".
uint32_t SceneCollisionTag(int32_t collisionType);

// The effect code of a resource name: its first four characters, padded with
// blanks, the first in the lowest byte.
uint32_t SceneEffectCode(const char* name);
// A terrain grid coordinate (1/256 units) of a height query: NaN and
// negative values give 0, values beyond the unsigned range its largest.
uint32_t SceneHeightCoordinate(float value);
// The view matrix of a camera record relative to the scene offset, by the
// record's fourth rotation value: above 2.5 the first three are a look-at
// point, above 1.5 Euler angles (swayed by the two angles about x and y),
// else a quaternion.
void SceneCameraView(const gdb::T_CAMERA& camera, const base::SVector3D& sceneOffset, float swayX, float swayY,
                     base::_SMatrix& view);

class ISceneGraphParser
{
public:
	// Accessors: engine/startup/Singletons.cpp.
	static ISceneGraphParser* m_pSingleton;
	static void CreateSingleton();
	static void DeleteSingleton();
	static ISceneGraphParser& GetSingleton();
	static ISceneGraphParser* GetSingletonPtr();

	virtual ~ISceneGraphParser();

	// One frame; both times are ignored.
	virtual void Run(long gameTime, long elapsedMs) = 0;
	// Fires "changed" into the scene and terrain folders.
	virtual void RefreshScene() = 0;
	// Index 0 textures, 1 meshes, 2 effects; other indexes store nothing.
	virtual void SetDataFolder(int index, int folder) = 0;
	virtual int GetDataFolder(int index) = 0;
	virtual const base::SVector3D* GetCameraUp() = 0;
	virtual const base::SVector3D* GetCameraRight() = 0;
	virtual const base::SVector3D* GetCameraDirection() = 0;
	virtual const base::SVector3D* GetCameraPosition() = 0;
	virtual void SetAfterOpaqueCallback(TSceneCallback callback, void* context) = 0;
	virtual void SetAfterDecalsCallback(TSceneCallback callback, void* context) = 0;
	virtual void SetAfterSceneCallback(TSceneCallback callback, void* context) = 0;
	virtual void SetBeforeExecuteCallback(TSceneCallback callback, void* context) = 0;
	virtual void SetBeforeRenderCallback(TSceneCallback callback, void* context) = 0;
	virtual CIronSight* GetIronSight() = 0;
	virtual void SetDefaultFOV(float degrees) = 0;
	virtual float GetDefaultFOV() = 0;
	virtual void SetFOV(float degrees) = 0;
	virtual float GetFOV() = 0;
	// The camera record's property (0 when there is none).
	virtual long GetCameraPropertyID() = 0;
	// The view matrix of the camera record, relative to the scene offset;
	// false (view untouched) without a camera record.
	virtual bool GetCameraViewMatrix(base::_SMatrix& view, const base::SVector3D& sceneOffset) = 0;
	virtual base::IBCom* GetReticle() = 0;
	virtual void ReleaseMeshes() = 0;
	virtual void SetRender3D(bool on) = 0;
	virtual float HeightAt(float x, float z) = 0;
	// Asserts "PostFX==NULL !" and answers null when there is none.
	virtual CPostFX* GetPostFX() = 0;
	// Null unless horizon occlusion is active this frame.
	virtual CHorizonOcclusionMap* GetHorizonOcclusionMap() = 0;

	// The start-up hands over the post-effects object made with the driver;
	// the driver deletes it.
	virtual void SetPostFX(CPostFX* postFX) = 0;
};

class CSceneGraphParser : public ISceneGraphParser, private ISceneView
{
public:
	// The frame counters shown at the end of the frame, counted by the group
	// and object drawing.
	struct SFrameCounters
	{
		int groupsTested = 0, groupsDrawn = 0, objectsTested = 0, objectsDrawn = 0, sizeChanges = 0;
	};

	explicit CSceneGraphParser(ISceneServices* services);
	~CSceneGraphParser() override;
	CSceneGraphParser(const CSceneGraphParser&) = delete;
	CSceneGraphParser& operator=(const CSceneGraphParser&) = delete;

	void Run(long gameTime, long elapsedMs) override;
	// The scene tick: events, physics, the frame's draw lists.
	void Execute(int folder);
	// The frame render: passes, effects, reticle, interface.
	void ExecutePart2();

	void RefreshScene() override;
	void SetDataFolder(int index, int folder) override;
	int GetDataFolder(int index) override;
	const base::SVector3D* GetCameraUp() override { return &m_vCameraUp; }
	const base::SVector3D* GetCameraRight() override { return &m_vCameraRight; }
	const base::SVector3D* GetCameraDirection() override { return &m_vCameraDirection; }
	const base::SVector3D* GetCameraPosition() override { return &m_vCameraPosition; }
	void SetAfterOpaqueCallback(TSceneCallback callback, void* context) override;
	void SetAfterDecalsCallback(TSceneCallback callback, void* context) override;
	void SetAfterSceneCallback(TSceneCallback callback, void* context) override;
	void SetBeforeExecuteCallback(TSceneCallback callback, void* context) override;
	void SetBeforeRenderCallback(TSceneCallback callback, void* context) override;
	CIronSight* GetIronSight() override { return m_pIronSight; }
	void SetDefaultFOV(float degrees) override { m_fDefaultFOV = degrees; }
	float GetDefaultFOV() override { return m_fDefaultFOV; }
	void SetFOV(float degrees) override { m_fFOV = degrees; }
	float GetFOV() override { return m_fFOV; }
	long GetCameraPropertyID() override;
	bool GetCameraViewMatrix(base::_SMatrix& view, const base::SVector3D& sceneOffset) override;
	base::IBCom* GetReticle() override;
	void ReleaseMeshes() override;
	void SetRender3D(bool on) override;
	float HeightAt(float x, float z) override;
	CPostFX* GetPostFX() override;
	CHorizonOcclusionMap* GetHorizonOcclusionMap() override { return m_bHorizonActive ? m_pHorizonMap.get() : nullptr; }
	void SetPostFX(CPostFX* postFX) override;

	// Resolves the property references of XML-read properties.
	void PostProcessProperties();
	bool GetRender3D() const { return m_bRender3D; }
	SFrameCounters& Counters() { return m_Counters; }

	// The game-database handlers of resources and mesh records.
	static void OnResourceEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long parameter);
	static void OnMeshEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long parameter);

	// --- Placed objects, groups and lights (SceneObjects.cpp) ---
	static void OnObjectEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long parameter);
	static void OnGroupEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long parameter);
	static void OnLightEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long parameter);
	static void OnCameraEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long parameter);
	// The model instance, matrix, bounds and group record of a placed object.
	void UpdateSceneObject(gdb::PropertyId id);
	// The new instance's frame animator, when the model has frame
	// animations ("FA_" and its object name).
	void AttachFrameAnimator(IBrell3DObject* model, const gdb::T_SGP3DOBJECT& record);
	CFrameAnimatorTable* GetFrameAnimators() const { return m_pFrameAnimators.get(); }
	void ReleaseSceneObject(gdb::PropertyId id);
	void Animate(gdb::PropertyId id);
	void UpdateLight(gdb::PropertyId id);
	// 0 outside, 1 fully inside, 2 partly inside; draws the visible members.
	int RenderObjectGroup(gdb::T_SGPOBJECTGROUP* group);
	int ClassifyGroup(const gdb::T_SGPOBJECTGROUP& group) const;
	bool IsCullRecordVisible(const SSGPCullRecord& record) const;
	// The culling list of a group's handle; null when it has none.
	TSGPCullingList* GetCullingList(uint32_t handle) const { return m_CullingLists.Get(handle); }

	// --- The camera (SceneCamera.cpp) ---
	// Places the camera above the map point and makes it the scene origin.
	void InitCamera(double x, double z);
	// The view of the camera record; false (view untouched) without one.
	bool BuildViewMatrix(base::_SMatrix& view, const base::SVector3D& sceneOffset);
	void UpdateProjection(float nearPlane);
	void UpdateViewProjection(bool withInverse);
	void UpdateCamera();
	const base::_SMatrix& GetViewMatrix() const { return m_ViewMatrix; }
	const SSceneFrustum& GetTerrainObjectFrustum() const { return m_TerrainFrustum; }
	const SSceneFrustum& GetGameObjectFrustum() const { return m_GameFrustum; }
	const base::SVector3D& GetFrustumCentre() const { return m_vFrustumCentre; }
	float GetFrustumRadius() const { return m_fFrustumRadius; }
	float GetTanFOV() const { return m_fTanFOV; }
	bool IsHorizonActive() const { return m_bHorizonActive; }
	// Whether the view lets horizon occlusion be used this frame.
	bool IsHorizonAllowed() const { return m_bHorizonAllowed; }
	// The developer camera's mode: 0 stored, 1 frozen, 2 free, 3 from the INI file.
	static int& DebugCameraMode();

	// --- Drawing (SceneObjectDrawing.cpp) ---
	void RenderObject(gdb::T_SGP3DOBJECT* record, gdb::PropertyId id, ESGPDrawMode mode, bool horizonTest);
	void DrawObjectLabel(gdb::PropertyId id);
	// An object of at most kImpostorLargestSize pixels that may be one is
	// drawn as an impostor; false when it is to be drawn as itself.
	bool DrawAsImpostor(gdb::T_SGP3DOBJECT& record, gdb::PropertyId id, IObjectInterfaceBase& base, float depth);
	// The sphere's diameter in pixels of the configured screen width at the
	// view depth, through the device's projection.
	static float ProjectedDiameter(float radius, float depth);
	// The opacity of a fade set at a depth (times the tangent of the field of view).
	static float FadeOpacity(float viewDistance, float nearDistance, float fadeOut, float floor);
	// The debug label of a placed object ("name (0x..) " and its flag words).
	static std::string ObjectLabel(const char* modelName, gdb::PropertyId id, const gdb::T_SGP3DOBJECT& record,
	                               const char* collisionType);

private:
	struct SCallback
	{
		TSceneCallback function = nullptr;
		void* context = nullptr;
		void Call(int phase) const
		{
			if (function)
				function(context, phase);
		}
	};
	struct SFadeSet
	{
		float fNear = 5.0f, fFadeOut = 10.0f, fBlendFactor = 0.3f;
		bool bLoaded = false;
	};

	// ISceneView, for the iron sight.
	CPostFX* GetPostFXIfAny() override { return m_pPostFX; }

	bool Renders() const;
	static gdb::T_CONFIG* Config();
	void LoadFadeSet(const char* name, SFadeSet& set);
	void FireInto(int folder, gdb::EgdbEvent event) const;
	void PostFX(EPostFXStep step);
	void ExecuteCamera();
	void DeveloperCameraKeys(gdb::T_CAMERA& camera);
	gdb::T_CAMERA* CameraRecord();
	void RegisterObjectHandlers();
	void RegisterScriptModule();
	// The producer of placed models' collision objects, with the collision factory.
	void RegisterCollisionProducer();
	void UnregisterScriptModule();
	void UnregisterObjectHandlers();
	bool SphereOutside(const base::SVector3D& centre, float radius) const;
	static bool SphereAndBoxVisible(const SSceneFrustum& frustum, const base::SVector3D& centre, float radius,
	                                const base::SVector3D& boxMin, const base::SVector3D& boxMax);
	void UpdateStatisticsWindows();
	// The instanced renderer's counters at kInstancedStatsX, kInstancedStatsY.
	static void PrintInstancedStats(const uint32_t* stats);
	void ExecuteBody(int folder);
	void ExecutePart2Body();

	void CreateMeshResource(gdb::PropertyId resource);
	void RegisterTextureResource(gdb::PropertyId resource);
	void RegisterEffectResource(gdb::PropertyId resource);
	void LoadXMLTemplateResource(gdb::PropertyId resource);

	ISceneServices* m_pServices;
	tem::ITerrainModifier* m_pTerrainModifier = nullptr;
	gdb::SCachedFolder m_TerrainFolder, m_SceneFolder, m_RefillStationsFolder;
	gdb::SCachedFolder m_PlugInsFolder, m_GameLogicFolder, m_GameTickersFolder, m_ShotsFolder;
	gdb::PropertyId m_TerrainProperty = 0, m_ReticleProperty = 0, m_CameraProperty = 0;
	CIronSight* m_pIronSight = nullptr;
	base::_SMatrix m_ViewMatrix{};
	base::SVector3D m_vCameraPosition{0, 0, 0}, m_vCameraUp{0, 1, 0}, m_vCameraRight{1, 0, 0},
	    m_vCameraDirection{0, 0, 1};
	base::IBComInterface* m_pInput = nullptr;
	base::IBComInterface* m_pImageHelper = nullptr;
	base::IBComInterface* m_pResourceSystem = nullptr;
	base::IBComInterface* m_pSoundSystem = nullptr;
	base::IBComInterface* m_pTextureManager = nullptr;
	base::IBComInterface* m_pMaterialManager = nullptr;
	base::IBComInterface* m_pAnimationManager = nullptr;
	base::IBComInterface* m_pTerrainModifierObject = nullptr;
	bool m_bRender3D = true;
	SFadeSet m_SniperKitFade, m_LayingFade;
	int m_DataFolders[kSceneDataFolders] = {};
	int m_iScriptModule = -1;
	SCallback m_AfterOpaque, m_AfterDecals, m_AfterScene, m_BeforeExecute, m_BeforeRender;
	float m_fDefaultFOV = kSceneDefaultFOV, m_fFOV = kSceneDefaultFOV, m_fTanFOV = 0.0f;
	CPostFX* m_pPostFX = nullptr;
	bool m_bHorizonActive = false, m_bHorizonAllowed = false;
	std::unique_ptr<CHorizonOcclusionMap> m_pHorizonMap;
	// Model name -> the animator of its latest instance; one reference each.
	std::unique_ptr<CFrameAnimatorTable> m_pFrameAnimators;
	SSceneFrustum m_TerrainFrustum{}, m_GameFrustum{};
	base::SVector3D m_vFrustumCentre{0, 0, 0};
	float m_fFrustumRadius = 0.0f;
	gdb::T_CAMERA* m_pCameraRecord = nullptr;  // the record of the camera's event 2
	bool m_bNoCameraReported = false, m_bLightIdReported = false;
	gdb::THandleTable<TSGPCullingList> m_CullingLists;
	std::map<uint32_t, std::unique_ptr<TSGPCullingList>> m_CullingListStore;  // by handle, owning
	int m_ObjectHandler = -1, m_GroupHandler = -1, m_LightHandler = -1, m_CameraHandler = -1;
	SFrameCounters m_Counters;
	long m_uTickStart = 0;
	bool m_bInFrame = false;
	int m_ResourceHandler = -1, m_MeshHandler = -1;
	std::map<uint32_t, std::string> m_EffectNames;  // by effect code, the first file's name
	void* m_pHandlerDatabase = nullptr;  // the database the handlers are registered with
};
