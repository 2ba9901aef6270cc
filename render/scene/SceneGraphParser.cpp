/*
 * Runs the scene graph driver's life and its frame. The constructor queries the engine's
 * interfaces, creates singletons, and registers the database handlers, the script module and the
 * collision producer. The destructor undoes these, and releases meshes and handlers only with the
 * database they were registered with. Run calls the before-execute hook, then Execute (clear,
 * pre-draw events, physics tick, then the animate and draw events that fill the draw lists), then
 * the before-render hook, then ExecutePart2 (opaque, pooled and instanced meshes, decals,
 * transparent, shadows, an optional second pass, post effects, reticle, iron sight, interface).
 * Both halves share m_bInFrame, so neither runs inside the other. Folder and property ids are
 * cached in members between frames.
 */
#include "render/scene/SceneGraphParser.h"

#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/String.h"
#include "engine/App.h"
#include "engine/PhysicsUniverse.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/odb/ObjectDataBase.h"
#include "OdeExtension/MCCollisionSphereList.h"
#include "OdeExtension/MCUniverse.h"
#include "platform/window/Window.h"
#include "render/device/Brell3DHal.h"
#include "render/scene/BlendingMgr.h"
#include "render/scene/Brell3D.h"
#include "render/scene/ImpostorMgr.h"
#include "render/scene/InstancedMeshRenderer.h"
#include "render/scene/StaticMeshPool.h"
#include "render/scene/FrameAnimator.h"
#include "render/scene/ShadowMap.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionMeshProvider.h"
#include "terrain/physics/LocalPhysics.h"
#include "terrain/tem/TerrainModifier.h"

#include <cmath>
#include <cstdio>

ISceneGraphParser::~ISceneGraphParser() = default;

namespace {

// The horizon map covers the window it was made for; the test is off while
// the render target (an off-screen one of the post effects) or the window
// has another size. Before any render target is set the back buffer, of the
// window's size, is drawn into.
bool HorizonFitsTarget(IBrell3DHal* device, const CHorizonOcclusionMap& map)
{
	if (!device || map.GetWidth() <= 0 || map.GetHeight() <= 0)
		return false;
	uint32_t width = 0, height = 0;
	GetDrawTargetSize(*device, &width, &height);
	const base::SosGlobal& os = base::osGlobal;
	// All four sizes must equal the client area. With a 1280x720 window and a 640x360 post-effect
	// target current, the width check fails and horizon occlusion is off for the frame.
	return static_cast<int32_t>(width) == os.ClientWidth && static_cast<int32_t>(height) == os.ClientHeight &&
	       map.GetWidth() == os.ClientWidth && map.GetHeight() == os.ClientHeight;
}

// Requester name passed with each interface query.
constexpr const char* kRequester = "CSceneGraphParser";
// Bit of the universe's flag word A, set while collision rendering is on and cleared otherwise,
// once per frame.
constexpr uint32_t kCollisionDebugFlag = 0x10;
constexpr uint32_t kCollisionWatchColour = 0xFF00FF00;
constexpr int kCollisionWatchSegments = 16;
// Grid steps per world unit in height queries: x = 1.5 becomes coordinate 384.
constexpr float kHeightScale = 256.0f;
// The largest height-grid coordinate HeightAt hands the terrain.
constexpr float kHeightLimit = 4294967040.0f;  // the largest float below 2^32

// Checks the mill first, so an interface that is not registered gives null without a query. Each
// non-null answer holds a reference that the destructor gives back through Release.
base::IBComInterface* Query(base::EINTERFACEID id)
{
	if (!base::InstanceMill.BComInterfaceExists(id))
		return nullptr;
	void* out = nullptr;
	base::InstanceMill.BComQueryInterface(id, &out, kRequester);
	return static_cast<base::IBComInterface*>(out);
}

// Nulls the pointer after releasing it, so a second call on the same member does nothing.
void Release(base::IBComInterface*& object)
{
	if (object)
		object->Release();
	object = nullptr;
}

using gdb::Database;

// A folder id kept between frames; a missing folder is looked for again
// only once a folder has been made.
int KeptFolder(gdb::SCachedFolder& cached, const char* path)
{
	return gdb::CachedFolderID(Database(), cached, path);
}

// 0 marks an unresolved id. A property that does not exist yet is looked up again on every call
// until it is found, and a found id is never looked up again.
gdb::PropertyId PropertyOnce(gdb::PropertyId& cached, const char* path)
{
	if (cached == 0 && Database())
		cached = Database()->GetPropertyIDIfExists(path);
	return cached;
}

// Services of the driver now alive. The constructor sets it; the destructor clears it only if it
// still points at that driver's services, so a driver made later keeps its own.
ISceneServices* g_pActiveServices = nullptr;

}  // namespace

ISceneServices* ActiveSceneServices()
{
	return g_pActiveServices;
}

uint32_t SceneHeightCoordinate(float value)
{
	// Scales before clamping, so the limits apply to grid steps: 10.25 gives 2624.
	const float scaled = value * kHeightScale;
	// Written as not-greater-than so that NaN falls here along with negatives and zero: -2 gives
	// 0.
	if (!(scaled > 0.0f))
		return 0;
	// Clamps first, since converting a float at or above 2^32 to uint32_t is undefined. For
	// example, 2e7 scales to 5.12e9 and gives 4294967040.
	if (scaled >= kHeightLimit)
		return static_cast<uint32_t>(kHeightLimit);
	return static_cast<uint32_t>(scaled);
}

// Order matters here. The services pointer is made global before the iron sight is created with
// this driver as its view. The object database exists before its definition folder is set. The
// collision mesh provider is initialized only when a manager exists.
CSceneGraphParser::CSceneGraphParser(ISceneServices* services) : m_pServices(services)
{
	logging.Log(base::LOG_INFO, "sgp constructor");
	m_pHorizonMap = std::make_unique<CHorizonOcclusionMap>();
	m_pFrameAnimators = std::make_unique<CFrameAnimatorTable>(true);
	IShadowInterface::CreateSingleton();
	g_pActiveServices = m_pServices;
	m_pIronSight = m_pServices ? m_pServices->CreateIronSight(kSceneDefaultFOV, this) : nullptr;
	if (m_pServices)
		m_pServices->CreateItemManager();
	CObjectDataBase::CreateSingleton();
	CMCLocalSystem::CreateSingleton();
	if (col::ICollisionMeshManager* manager = col::ICollisionMeshManager::Instance())
		if (CMCCollisionMeshProvider* provider = manager->GetCollisionMeshProvider())
			provider->Initialize();
	if (CObjectDataBase::m_pSingleton)
		CObjectDataBase::m_pSingleton->SetDefinitionFolder("ObjectDataBase");
	if (m_pServices)
		m_pServices->SetupReticle();

	m_pImageHelper = Query(base::IID_IMAGEHELPER);
	m_pResourceSystem = Query(base::IID_RSCSYSTEM);
	m_pSoundSystem = Query(base::IID_SOUNDSYSTEM);
	m_pInput = Query(base::IID_INPUT);

	// Handlers are registered only when there is a database; remembering which one lets the
	// destructor unregister them only there.
	if (gdb::IGameDataBase* db = Database()) {
		m_ResourceHandler = db->RegisterEventHandler(gdb::fccT_RSC, this, &OnResourceEvent);
		m_MeshHandler = db->RegisterEventHandler(gdb::fccT_SGPMESH, this, &OnMeshEvent);
		m_pHandlerDatabase = db;
		RegisterObjectHandlers();
	}
	RegisterScriptModule();
	RegisterCollisionProducer();

	// The scene's own script module comes with the script functions of the
	// scene; the interface's follows it.
	if (m_pServices)
		m_pServices->RegisterInterfaceModule();

	m_pMaterialManager = Query(base::IID_MATERIALMANAGER);
	m_pTextureManager = Query(base::IID_TEXTUREMANAGER);
	m_pAnimationManager = Query(base::IID_GRANNYANIMATIONMANAGER);
	m_pTerrainModifierObject = Query(base::IID_TERRAINMODIFIER);
	// Null when the queried object is not a terrain modifier; HeightAt then answers 0.
	m_pTerrainModifier = dynamic_cast<tem::ITerrainModifier*>(m_pTerrainModifierObject);
	m_RefillStationsFolder = {};
	IStaticMeshPool::createSingleton();
	// The instanced renderer gets the config's settings only when a config is loaded; otherwise
	// SetConfig is not called.
	if (IInstancedMeshRenderer* instanced = IInstancedMeshRenderer::createSingleton())
		if (const gdb::T_CONFIG* config = Config())
			instanced->SetConfig(config->InstancedMeshes);
}

// Tears down roughly in reverse: the rendering singletons first, then the owned iron sight and
// post effects through the services, the collision mesh provider and the terrain modifier.
// Handlers and queried interfaces follow, and last come the local physics, the object database and
// the item manager.
CSceneGraphParser::~CSceneGraphParser()
{
	m_pHorizonMap.reset();
	m_pFrameAnimators.reset();
	logging.Log(base::LOG_INFO, "sgp destructor");
	if (g_pActiveServices == m_pServices)
		g_pActiveServices = nullptr;
	logging.Log(base::LOG_INFO, "delete staticmeshpool singleton!");
	IInstancedMeshRenderer::deleteSingleton();
	IStaticMeshPool::deleteSingleton();
	if (m_pServices) {
		m_pServices->DeleteIronSight(m_pIronSight);
		m_pServices->DeletePostFX(m_pPostFX);
	}
	m_pIronSight = nullptr;
	m_pPostFX = nullptr;
	if (col::ICollisionMeshManager* manager = col::ICollisionMeshManager::Instance())
		if (CMCCollisionMeshProvider* provider = manager->GetCollisionMeshProvider())
			provider->Shutdown();
	// The cast pointer points into the object about to be released, so it is nulled first.
	m_pTerrainModifier = nullptr;
	Release(m_pTerrainModifierObject);
	if (m_pServices)
		m_pServices->ShutdownReticle();
	// The handlers go with the driver: no resource reaches a driver that is gone.
	UnregisterScriptModule();
	// If the database has changed since registration, the meshes and handlers are left alone here.
	if (m_pHandlerDatabase && Database() == m_pHandlerDatabase) {
		// The models hold device buffers: they go while the device is there.
		ReleaseMeshes();
		UnregisterObjectHandlers();
		Database()->UnregisterEventHandler(m_MeshHandler);
		Database()->UnregisterEventHandler(m_ResourceHandler);
	}
	Release(m_pTextureManager);
	Release(m_pMaterialManager);
	Release(m_pAnimationManager);
	Release(m_pInput);
	Release(m_pImageHelper);
	IShadowInterface::DestroySingleton();
	Release(m_pSoundSystem);
	Release(m_pResourceSystem);
	CMCLocalSystem::DeleteSingleton();
	CObjectDataBase::DeleteSingleton();
	if (m_pServices)
		m_pServices->DeleteItemManager();
}

// --- Frame ---

gdb::T_CONFIG* CSceneGraphParser::Config()
{
	// Null when no config is loaded. Every reader in this file checks for null and then uses the
	// defaults: pre-draw and draw events on, optional passes off.
	return static_cast<gdb::T_CONFIG*>(base::blGlobal.pConfig);
}

bool CSceneGraphParser::Renders() const
{
	// Clients always render; a server renders only while the debug overlay is on.
	return !base::blGlobal.bIsServer || base::blGlobal.bDebugOverlay;
}

void CSceneGraphParser::FireInto(int folder, gdb::EgdbEvent event) const
{
	// Folder 0 stands for one that was not found and gets no event.
	if (folder != 0 && Database())
		Database()->FireEventInFolder(folder, event);
}

void CSceneGraphParser::PostFX(EPostFXStep step)
{
	// Without a post-effects object the steps are skipped.
	if (m_pPostFX && m_pServices)
		m_pServices->RunPostFX(m_pPostFX, step);
}

// Both times are ignored. The scene folder is resolved before Execute because Execute fires into
// the id it is given.
void CSceneGraphParser::Run(long, long)
{
	m_BeforeExecute.Call(0);
	KeptFolder(m_SceneFolder, "\\scenegraph\\scene");
	Execute(m_SceneFolder.id);
	m_BeforeRender.Call(0);
	ExecutePart2();
}

void CSceneGraphParser::LoadFadeSet(const char* name, SFadeSet& set)
{
	// Marked loaded before the lookup, so a missing object database or key is not tried again and
	// the defaults 5, 10 and 0.3 stay.
	if (set.bLoaded)
		return;
	set.bLoaded = true;
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	if (!odb)
		return;
	// Values come from the key HPBlend and its subkey named after the set.
	const long root = odb->OpenKey("HPBlend");
	const long key = root ? odb->OpenSubKey(root, name) : 0;
	if (!key)
		return;
	set.fNear = odb->QueryFloatValue(key, "fNear", nullptr);
	set.fFadeOut = odb->QueryFloatValue(key, "fFadeOut", nullptr);
	set.fBlendFactor = odb->QueryFloatValue(key, "fBlendFactor", nullptr);
}

void CSceneGraphParser::Execute(int folder)
{
	// Refuses a nested call without touching m_bInFrame, which the outer call still owns.
	if (m_bInFrame) {
		app.BrellAssert(1, "CSceneGraphParser::Execute() called inside a running frame");
		return;
	}
	m_bInFrame = true;
	ExecuteBody(folder);
	m_bInFrame = false;
}

void CSceneGraphParser::ExecuteBody(int folder)
{
	gdb::T_CONFIG* config = Config();
	// Without a config both kinds of event are fired.
	const bool preDraw = !(config && config->NoPreDrawEvent);
	const bool draw = !(config && config->NoDrawEvent);
	const bool renders = Renders();
	gdb::IGameDataBase* db = Database();
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	IBrell3D* scene = IBrell3D::m_pSingleton;

	LoadFadeSet("SniperKit", m_SniperKitFade);
	LoadFadeSet("Laying", m_LayingFade);
	KeptFolder(m_TerrainFolder, "\\SceneGraph\\Scene\\Terrain");
	KeptFolder(m_SceneFolder, "\\scenegraph\\scene");

	if (renders && device) {
		// The stencil is cleared only on devices that have one. The projection is set before the
		// pre-draw events so that their handlers see it.
		uint32_t flags = CLEAR_TARGET | CLEAR_ZBUFFER;
		if (device->stencilAvailable)
			flags |= CLEAR_STENCIL;
		device->Clear(0, nullptr, flags, kSceneClearColour, 1.0f, 0);
		UpdateProjection(kSceneNearPlane);
	}
	// The shadow pass brackets only the pre-draw of plug-ins, game logic and refill stations; game
	// tickers and shots are fired after it ends.
	const bool shadowPass = renders && config && config->ShadowMap && IShadowInterface::s_pSingleton;
	if (shadowPass)
		IShadowInterface::s_pSingleton->BeginShadowPass();
	if (preDraw) {
		FireInto(KeptFolder(m_PlugInsFolder, "\\PlugIns"), kSceneEventPreDraw);
		FireInto(KeptFolder(m_GameLogicFolder, "\\GameLogic"), kSceneEventPreDraw);
		FireInto(KeptFolder(m_RefillStationsFolder, "\\RefillStations"), kSceneEventPreDraw);
	}
	if (shadowPass)
		IShadowInterface::s_pSingleton->EndShadowPass();
	if (preDraw) {
		FireInto(KeptFolder(m_GameTickersFolder, "\\GameTickers"), kSceneEventPreDraw);
		FireInto(KeptFolder(m_ShotsFolder, "\\GameLogic\\Shots"), kSceneEventPreDraw);
	}

	IMCUniverse* universe = physics::GetMCUniverseInternal();
	// Reports a missing universe but carries on; the universe steps are then skipped while the
	// local system still ticks.
	app.BrellAssert(universe == nullptr, "CSceneGraphParser::Execute() no Universe");
	// The same application time reaches both the universe and the local physics.
	const uint32_t appTime = base::blGlobal.ActTime;
	if (universe)
		universe->SetWorldsValue(appTime);
	if (CMCLocalSystem::m_pSingleton)
		CMCLocalSystem::m_pSingleton->PhysicsTick(appTime);

	// Post effects update before the items' pre-draw and draw their off-screen targets after it.
	PostFX(EPostFXStep::Update);
	if (m_pServices && preDraw)
		FireInto(m_pServices->GetItemsFolder(), kSceneEventPreDraw);
	PostFX(EPostFXStep::RenderOffscreenTargets);

	if (universe) {
		// The debug flag follows bRenderCollision every frame, so turning it off clears the bit on
		// the next frame.
		if (base::blGlobal.bRenderCollision) {
			universe->SetFlagBitsA(kCollisionDebugFlag);
			universe->RenderCollisionSpheres();
		} else {
			universe->ClearFlagBitsA(kCollisionDebugFlag);
		}
	}

	// Start of the CPU count logged at the end of ExecuteBody: the cost from the animate event to
	// the end of the draw events.
	m_uTickStart = app.GetCPUCount();
	FireInto(m_SceneFolder.id, kSceneEventAnimate);

	if (renders) {
		// The camera is updated before the terrain's pre-draw and before any draw event uses the
		// frustums.
		ExecuteCamera();
		// Fired only once the terrain property has been found.
		if (db && PropertyOnce(m_TerrainProperty, "\\SceneGraph\\Scene\\Terrain") != 0)
			db->FireEvent(kSceneEventPreDraw, m_TerrainProperty, 0);
		PostFX(EPostFXStep::ClearVisibleObjects);
		if (IImpostorManager::m_pSingleton)
			IImpostorManager::m_pSingleton->BeginFrame();
		if (device)
			device->BeginScene();
		if (scene)
			scene->ClearShadowVolumes();
		// Counters start at zero each frame; the drawing counts into them and ExecutePart2Body
		// prints them.
		m_Counters = SFrameCounters();
		if (device)
			device->SetRenderState(RS_FOGENABLE, 1);
		PostFX(EPostFXStep::BeginBackBufferTargets);
		// The projection is set again after the post effects switch to their back-buffer targets,
		// and the horizon test below sees the target they left current.
		UpdateProjection(kSceneNearPlane);
		// Off while an off-screen target is current or the window has another
		// size than the map.
		m_bHorizonActive = m_bHorizonAllowed && m_pHorizonMap && HorizonFitsTarget(device, *m_pHorizonMap);
		if (m_bHorizonActive)
			m_pHorizonMap->Clear();
		if (draw) {
			// Draw events go to the game tickers, then the folder given to Execute, then the
			// terrain.
			FireInto(m_GameTickersFolder.id, kSceneEventDraw);
			if (folder != 0 && db)
				db->FireEventInFolder(folder, kSceneEventDraw);
			FireInto(m_TerrainFolder.id, kSceneEventDraw);
		}
		// CollisionWatch names a property. Only a placed-object record ("sgp3") has its collision
		// sphere drawn; other kinds draw nothing.
		if (config && config->CollisionWatch != 0 && db && scene) {
			const auto* watched = static_cast<const gdb::T_SGP3DOBJECT*>(
			    db->GetPropertyFCC(config->CollisionWatch) == gdb::fccT_SGP3DOBJECT
			        ? db->GetPropertyData(config->CollisionWatch, nullptr)
			        : nullptr);
			if (watched) {
				Mgc::Sphere sphere;
				sphere.Center = Mgc::Vector3{watched->SphereCenter.x, watched->SphereCenter.y, watched->SphereCenter.z};
				sphere.Radius = watched->SphereRadius;
				scene->RenderSphere(sphere, kCollisionWatchSegments, kCollisionWatchColour, -1);
			}
		}
		// Fog, switched on before the draw events, is off again for the second half.
		if (device)
			device->SetRenderState(RS_FOGENABLE, 0);
	}
	logging.Log(base::LOG_HALVAR, "SCENE RENDERING cpu %lu",
	            static_cast<unsigned long>(app.GetCPUCount() - m_uTickStart));
}

void CSceneGraphParser::ExecutePart2()
{
	if (m_bInFrame) {
		app.BrellAssert(1, "CSceneGraphParser::ExecutePart2() called inside a running frame");
		return;
	}
	m_bInFrame = true;
	ExecutePart2Body();
	m_bInFrame = false;
}

void CSceneGraphParser::ExecutePart2Body()
{
	// A server without the debug overlay skips the whole render half.
	if (!Renders())
		return;
	gdb::T_CONFIG* config = Config();
	const bool draw = !(config && config->NoDrawEvent);
	gdb::IGameDataBase* db = Database();
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	IBrell3D* scene = IBrell3D::m_pSingleton;

	// Impostors update only when configured and while 3D rendering is on.
	if (config && config->UseImpostor && m_bRender3D && IImpostorManager::m_pSingleton)
		IImpostorManager::m_pSingleton->Update(false);
	if (IBlendingMgr::m_pSingleton)
		IBlendingMgr::m_pSingleton->Advance(base::blGlobal.TCs);
	if (scene) {
		// Opaque list 0 is drawn here; list 1 is drawn only in the optional second pass.
		scene->RenderOpaque(0);
		scene->RenderPreTransformedList();
	}
	if (config && config->MeshPool.render)
		if (IStaticMeshPool* pool = IStaticMeshPool::Instance())
			pool->Render();
	if (config && config->InstancedMeshes.Enable)
		if (IInstancedMeshRenderer* instanced = IInstancedMeshRenderer::getInstance()) {
			PrintInstancedStats(instanced->GetStats());
			instanced->Render(1);
		}
	// The after-opaque hook runs twice: phase 0 after the opaque, pooled and instanced meshes, and
	// phase 1 after the shadow map.
	if (m_bRender3D)
		m_AfterOpaque.Call(0);
	if (m_pServices)
		m_pServices->UpdateDecals(base::blGlobal.TCs);
	if (m_bRender3D)
		m_AfterDecals.Call(0);
	// Plug-ins add their draws after the decals and before the transparent pass.
	if (draw)
		FireInto(KeptFolder(m_PlugInsFolder, "\\PlugIns"), kSceneEventDraw);
	PostFX(EPostFXStep::RenderVisibleObjects);
	if (scene)
		scene->RenderTransparent();
	// The reticle's draw event is never fired on a server.
	if (!base::blGlobal.bIsServer && db && PropertyOnce(m_ReticleProperty, "\\SceneGraph\\Reticle") != 0)
		db->FireEvent(kSceneEventDraw, m_ReticleProperty, 0);
	if (m_pServices)
		m_pServices->RenderVectors(0);
	if (config && config->ShadowMap && IShadowInterface::s_pSingleton)
		IShadowInterface::s_pSingleton->Render();
	if (m_bRender3D)
		m_AfterOpaque.Call(1);
	// The second pass draws opaque list 1 with a nearer near plane and a freshly cleared depth
	// buffer, so it lies over the whole scene drawn so far.
	if (config && config->enableSecondSceneRenderPass) {
		UpdateProjection(kSceneSecondPassNearPlane);
		if (device)
			device->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0);
		if (scene)
			scene->RenderOpaque(1);
		if (device)
			device->SetRenderState(RS_FOGENABLE, 0);
	}
	// Render lists are emptied only after every pass has used them.
	if (scene)
		scene->ResetRenderLists();
	PostFX(EPostFXStep::EndBackBufferTargets);
	// Restores the default near plane that the second pass may have changed.
	UpdateProjection(kSceneNearPlane);
	m_AfterScene.Call(0);
	PostFX(EPostFXStep::RenderOverlayQuads);
	if (m_pServices) {
		m_pServices->RenderReticle();
		// The iron sight is drawn only while the field of view is narrower than the default, for
		// example 30 against 50 degrees.
		if (m_fFOV < m_fDefaultFOV)
			m_pServices->RenderIronSight(m_pIronSight);
	}
	if (draw)
		FireInto(m_PlugInsFolder.id, kSceneEventFrameDrawn);
	if (device)
		device->RenderTexture();

	// With the menu system disabled, the frame-rate text and the interface are skipped, but the
	// vector pass below still runs.
	if (m_pServices && !(config && config->DisableMenuSystem)) {
		if (base::blGlobal.bShowFrameRate) {
			char text[32];
			// A rate of 59.94 gives "59.94 fps", well inside the 32-character buffer.
			snprintf(text, sizeof text, "%.2f fps", static_cast<double>(base::blGlobal.FrameRate));
			m_pServices->AddVectorText(50, 50, text, kFrameRateColour);
		}
		if (m_pServices->HasInterface()) {
			UpdateStatisticsWindows();
			if (m_pInput)
				m_pServices->HandleInputFocus(m_pInput);
			m_pServices->RenderInterface();
		}
	}
	if (m_pServices)
		m_pServices->RenderVectors(1);
	if (device)
		device->EndScene();
	if (m_pServices)
		m_pServices->UpdateFontTexture();
	// The frame counters filled during ExecuteBody's draw events are written at fixed screen
	// positions.
	CApp::FastTextOut(900, 800, "ogc:%d  rgc:%d  oc:%d  rc:%d  ", m_Counters.groupsTested, m_Counters.groupsDrawn,
	                  m_Counters.objectsTested, m_Counters.objectsDrawn);
	CApp::FastTextOut(900, 816, "size change: %d    ", m_Counters.sizeChanges);
}

void CSceneGraphParser::PrintInstancedStats(const uint32_t* stats)
{
	using R = IInstancedMeshRenderer;
	// Marks separator lines, which are printed as plain text through "%s" and read no stat.
	const int rule = -1;
	// The primitives are a third of the vertices.
	const struct
	{
		const char* format;
		int stat;
		uint32_t divisor;
	} kLines[] = {{"Meshes        : %d         ", R::STAT_MESHES, 1},
	              {"Primitives    : %d         ", R::STAT_VERTICES, 3},
	              {"Vertices      : %d         ", R::STAT_VERTICES, 1},
	              {"---------------------------", rule, 1},
	              {"Draw calls    : %d         ", R::STAT_DRAWCALLS, 1},
	              {"Textures      : %d         ", R::STAT_TEXTURES, 1},
	              {"VertexBuffers : %d         ", R::STAT_VERTEXBUFFERS, 1},
	              {"---------------------------", rule, 1},
	              {"Inserts       : %d         ", R::STAT_INSERTS, 1},
	              {"Updates       : %d         ", R::STAT_UPDATES, 1},
	              {"Shows         : %d         ", R::STAT_SHOWS, 1}};
	int y = kInstancedStatsY;
	for (const auto& line : kLines) {
		if (line.stat == rule)
			CApp::FastTextOut(kInstancedStatsX, y, "%s", line.format);
		else
			CApp::FastTextOut(kInstancedStatsX, y, line.format, static_cast<int>(stats[line.stat] / line.divisor));
		// Each line is kInstancedStatsLine (14) lower, starting at y 814.
		y += kInstancedStatsLine;
	}
}

void CSceneGraphParser::UpdateStatisticsWindows()
{
	const base::SGlobal& bl = base::blGlobal;
	// Each window's text is built only while that window is visible.
	if (m_pServices->IsInterfaceWindowVisible("renderStats")) {
		// Static buffer reused across frames and emptied before each build.
		static base::CString text;
		text = "";
		win::SPoint cursor{};
		win::GetCursorPos(cursor);
		char line[256];
		snprintf(line, sizeof line, "MousePos pos(%d, %d) fps(%.2f)\nwin size(%d,%d)\n", static_cast<int>(cursor.x),
		         static_cast<int>(cursor.y), static_cast<double>(bl.FrameRate), base::osGlobal.ClientWidth,
		         base::osGlobal.ClientHeight);
		text += line;
		int mode = 0;
		double position[3] = {0, 0, 0};
		if (gdb::IGameDataBase* db = Database()) {
			// The camera is read only when its property is a camera record; otherwise mode 0 and a
			// zero position are shown.
			if (PropertyOnce(m_CameraProperty, "\\SceneGraph\\The_cam") != 0 &&
			    db->GetPropertyFCC(m_CameraProperty) == gdb::fccT_CAMERA) {
				if (const auto* camera =
				        static_cast<const gdb::T_CAMERA*>(db->GetPropertyData(m_CameraProperty, nullptr))) {
					mode = camera->Mode;
					position[0] = camera->Position.x, position[1] = camera->Position.y,
					position[2] = camera->Position.z;
				}
			}
		}
		base::SVector3D offset{0, 0, 0};
		if (IBrell3D::m_pSingleton)
			offset = IBrell3D::m_pSingleton->GetSceneOffset();
		// The scene position is the camera position less the scene offset: x 1000 with an offset
		// of 960 shows 40.
		snprintf(line, sizeof line, "camera mode(%d) pos(%.2f %.2f %.2f)\n scenepos(%.2f %.2f %.2f)\n", mode,
		         position[0], position[1], position[2], position[0] - offset.x, position[1] - offset.y,
		         position[2] - offset.z);
		text += line;
		char physics[CMCLocalSystem::kStatisticsChars];
		CMCLocalSystem::FormatStatistics(physics, sizeof physics);
		text += physics;
		m_pServices->SetInterfaceWindowText("renderStats", text.c_str());
	}
	if (m_pServices->IsInterfaceWindowVisible("gameTime")) {
		char line[32];
		snprintf(line, sizeof line, "GameTime(%d)", static_cast<int>(bl.GameTime));
		m_pServices->SetInterfaceWindowText("gameTime", line);
	}
}

// --- Operations ---

void CSceneGraphParser::RefreshScene()
{
	// Folders are resolved again, so a scene or terrain folder made since the last frame also gets
	// the event.
	FireInto(KeptFolder(m_SceneFolder, "\\scenegraph\\scene"), gdb::gdbEventChanged);
	FireInto(KeptFolder(m_TerrainFolder, "\\SceneGraph\\Scene\\Terrain"), gdb::gdbEventChanged);
}

void CSceneGraphParser::SetDataFolder(int index, int folder)
{
	// Only indexes 0 to 2 are stored; others are reported and ignored, and GetDataFolder answers 0
	// for them.
	if (index < 0 || index >= kSceneDataFolders) {
		app.BrellAssert(1, "CSceneGraphParser::SetDataFolder(): no data folder %d", index);
		return;
	}
	m_DataFolders[index] = folder;
}

int CSceneGraphParser::GetDataFolder(int index)
{
	return index >= 0 && index < kSceneDataFolders ? m_DataFolders[index] : 0;
}

void CSceneGraphParser::SetAfterOpaqueCallback(TSceneCallback callback, void* context)
{
	// Replaces any earlier hook; a null function turns the hook off, since SCallback::Call skips
	// it.
	m_AfterOpaque = {callback, context};
}

void CSceneGraphParser::SetAfterDecalsCallback(TSceneCallback callback, void* context)
{
	m_AfterDecals = {callback, context};
}

void CSceneGraphParser::SetAfterSceneCallback(TSceneCallback callback, void* context)
{
	m_AfterScene = {callback, context};
}

void CSceneGraphParser::SetBeforeExecuteCallback(TSceneCallback callback, void* context)
{
	m_BeforeExecute = {callback, context};
}

void CSceneGraphParser::SetBeforeRenderCallback(TSceneCallback callback, void* context)
{
	m_BeforeRender = {callback, context};
}

base::IBCom* CSceneGraphParser::GetReticle()
{
	return m_pServices ? m_pServices->GetReticle() : nullptr;
}

void CSceneGraphParser::SetRender3D(bool on)
{
	if (gdb::T_CONFIG* config = Config())
		config->NoDrawEvent = on ? 0 : 1;
	m_bRender3D = on;
}

float CSceneGraphParser::HeightAt(float x, float z)
{
	// Without an open map there are no heights (the terrain would assert).
	tem::ITerrainModifier* terrain = m_pTerrainModifier;
	if (!terrain || !terrain->isOpen())
		return 0.0f;
	// Both coordinates pass through SceneHeightCoordinate, so negative positions query grid
	// coordinate 0.
	return terrain->getInterpolatedTerrainHeightAt(SceneHeightCoordinate(x), SceneHeightCoordinate(z));
}

CPostFX* CSceneGraphParser::GetPostFX()
{
	// Reports when there is no post-effects object and still answers null.
	app.BrellAssert(m_pPostFX == nullptr, "PostFX==NULL !");
	return m_pPostFX;
}

void CSceneGraphParser::SetPostFX(CPostFX* postFX)
{
	// The previous object is deleted through the services only when a different one arrives.
	// Setting the same pointer keeps it, and setting null deletes the current one.
	if (postFX != m_pPostFX && m_pServices)
		m_pServices->DeletePostFX(m_pPostFX);
	m_pPostFX = postFX;
}
