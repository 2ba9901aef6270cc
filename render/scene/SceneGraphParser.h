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
// Parts of the frame whose services are not built yet (shadow map, impostors,
// static mesh pool, instanced meshes, horizon occlusion, animation manager,
// the camera and the scene-object handlers) are skipped. Main thread only;
// Execute and ExecutePart2 are not re-entrant: a call from inside a running
// frame is refused and reported.
#pragma once

#include "base/Matrix.h"
#include "base/Vector3D.h"
#include "engine/gdb/GdbTypes.h"
#include "render/scene/SceneServices.h"

#include <cstdint>
#include <map>
#include <string>

class CIronSight;
class CPostFX;
class IBrellInput;
namespace base {
class IBCom;
class IBComInterface;
}  // namespace base
namespace gdb {
struct T_CONFIG;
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

// The events the driver raises besides the database's own.
constexpr gdb::EgdbEvent kSceneEventDraw = static_cast<gdb::EgdbEvent>(3);       // add yourself to the lists
constexpr gdb::EgdbEvent kSceneEventPreDraw = static_cast<gdb::EgdbEvent>(6);    // update before the draw
constexpr gdb::EgdbEvent kSceneEventAnimate = static_cast<gdb::EgdbEvent>(9);
constexpr gdb::EgdbEvent kSceneEventFrameDrawn = static_cast<gdb::EgdbEvent>(11);

// The effect code of a resource name: its first four characters, padded with
// blanks, the first in the lowest byte.
uint32_t SceneEffectCode(const char* name);
// A terrain grid coordinate (1/256 units) of a height query: NaN and
// negative values give 0, values beyond the unsigned range its largest.
uint32_t SceneHeightCoordinate(float value);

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
	virtual long GetCameraPropertyID() = 0;
	virtual base::IBCom* GetReticle() = 0;
	virtual void ReleaseMeshes() = 0;
	virtual void SetRender3D(bool on) = 0;
	virtual float HeightAt(float x, float z) = 0;
	// Asserts "PostFX==NULL !" and answers null when there is none.
	virtual CPostFX* GetPostFX() = 0;
	// Null unless horizon occlusion is active this frame.
	virtual void* GetHorizonOcclusionMap() = 0;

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
	long GetCameraPropertyID() override { return m_CameraProperty; }
	base::IBCom* GetReticle() override;
	void ReleaseMeshes() override;
	void SetRender3D(bool on) override;
	float HeightAt(float x, float z) override;
	CPostFX* GetPostFX() override;
	void* GetHorizonOcclusionMap() override { return nullptr; }
	void SetPostFX(CPostFX* postFX) override;

	bool GetRender3D() const { return m_bRender3D; }
	SFrameCounters& Counters() { return m_Counters; }

	// The game-database handlers of resources and mesh records.
	static void OnResourceEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long parameter);
	static void OnMeshEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long parameter);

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
	void UpdateProjection(float nearPlane);
	void ExecuteCamera();
	void UpdateStatisticsWindows();
	void ExecuteBody(int folder);
	void ExecutePart2Body();

	void CreateMeshResource(gdb::PropertyId resource);
	void RegisterTextureResource(gdb::PropertyId resource);
	void RegisterEffectResource(gdb::PropertyId resource);
	void LoadXMLTemplateResource(gdb::PropertyId resource);

	ISceneServices* m_pServices;
	tem::ITerrainModifier* m_pTerrainModifier = nullptr;
	int m_TerrainFolder = 0, m_SceneFolder = 0, m_RefillStationsFolder = 0;
	int m_PlugInsFolder = 0, m_GameLogicFolder = 0, m_GameTickersFolder = 0, m_ShotsFolder = 0;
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
	bool m_bHorizonActive = false;
	SFrameCounters m_Counters;
	long m_uTickStart = 0;
	bool m_bInFrame = false;
	int m_ResourceHandler = -1, m_MeshHandler = -1;
	std::map<uint32_t, std::string> m_EffectNames;  // by effect code, the first file's name
	void* m_pHandlerDatabase = nullptr;  // the database the handlers are registered with
};
