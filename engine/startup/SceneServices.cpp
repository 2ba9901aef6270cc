/*
 * Implements the scene graph driver's services by forwarding each call to the engine subsystem
 * that owns it: singletons such as the item and decal managers, the 2D application, the surface
 * manager, and services looked up in the instance registry. Most calls first check that their
 * target exists, and do nothing or return false or 0 when it does not. The only state kept is the
 * iron sight made by CreateIronSight, whose scene view lives in the same allocation.
 * SetSceneDataFolders gives the driver its three data folders from the game database.
 */
#include "engine/startup/SceneServices.h"

#include "base/InstanceMill.h"
#include "effects/decals/DecalMgr.h"
#include "effects/gendispatch/GENCmdDispatch.h"
#include "effects/hud/IronSight.h"
#include "effects/hud/Reticle.h"
#include "effects/postfx/PostFX.h"
#include "effects/vector/VectorSystem.h"
#include "engine/gdb/GameDataBase.h"
#include "game/camera/CameraSetup.h"
#include "game/items/ItemMgr.h"
#include "input/BrellInput.h"
#include "render/scene/SceneGraphParser.h"
#include "script/O2DSModule.h"
#include "sound/SoundSystem.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/tof/TerrainObject.h"
#include "ui/App.h"
#include "ui/SurfaceManager.h"
#include "ui/TextWindow.h"
#include "ui/Window.h"

#include <new>

namespace {

// The iron sight's view of the scene, over the driver's.
class CIronSightView final : public IIronSightScene
{
public:
	// Not owned; every call goes straight through it, so the view must outlive this object.
	explicit CIronSightView(ISceneView* view) : m_pView(view) {}
	float GetCurrentFOV() override { return m_pView->GetFOV(); }
	void SetCurrentFOV(float degrees) override { m_pView->SetFOV(degrees); }
	float GetDefaultFOV() override { return m_pView->GetDefaultFOV(); }
	// Returns a copy of the vector the view points at, so the view must not return a null pointer.
	base::SVector3D GetCameraPosition() override { return *m_pView->GetCameraPosition(); }
	base::SVector3D GetCameraDirection() override { return *m_pView->GetCameraDirection(); }
	IPostFX* GetPostFX() override { return m_pView->GetPostFXIfAny(); }

private:
	ISceneView* m_pView;
};

// An iron sight with the view it was made for.
struct SIronSight
{
	// Declared before sight, so it is built first. The sight keeps its address through SetScene,
	// and both are freed together.
	CIronSightView view;
	CIronSight sight;
};

// The interface's "textlayer" window, or null while there is none.
O2DS::C2DMultiTextWindow* TextLayer()
{
	// Null when there is no application, no window of that name, or a window that is not a
	// multi-text window.
	O2DS::C2DApp* ui = O2DS::C2DApp::GetApp();
	O2DS::_SNamedWindow* named = ui ? ui->GetNamedWndInfo("textlayer") : nullptr;
	return named ? dynamic_cast<O2DS::C2DMultiTextWindow*>(named->window) : nullptr;
}

class CEngineSceneServices final : public ISceneServices
{
public:
	void CreateItemManager() override { CItemMgr::createSingleton(); }
	void DeleteItemManager() override { CItemMgr::deleteSingleton(); }
	// 0 while the item manager does not exist.
	int GetItemsFolder() override { return CItemMgr::m_pSingleton ? CItemMgr::m_pSingleton->GetItemsFolder() : 0; }

	void DeletePostFX(CPostFX* postFX) override { delete postFX; }
	// Maps each step to the matching post-effect call; a step not listed does nothing. postFX must
	// not be null.
	void RunPostFX(CPostFX* postFX, EPostFXStep step) override
	{
		switch (step) {
		case EPostFXStep::Update: postFX->Update(); break;
		case EPostFXStep::RenderOffscreenTargets: postFX->RenderOffscreenTargets(); break;
		case EPostFXStep::ClearVisibleObjects: postFX->ClearVisibleObjects(); break;
		case EPostFXStep::BeginBackBufferTargets: postFX->BeginBackBufferTargets(); break;
		case EPostFXStep::RenderVisibleObjects: postFX->RenderVisibleObjects(); break;
		case EPostFXStep::EndBackBufferTargets: postFX->EndBackBufferTargets(); break;
		case EPostFXStep::RenderOverlayQuads: postFX->RenderOverlayQuads(); break;
		}
	}

	void SetupReticle() override { CReticle::Setup(); }
	void ShutdownReticle() override { CReticle::Shutdown(); }
	base::IBCom* GetReticle() override { return CReticle::GetCurrent(); }
	void RenderReticle() override
	{
		// Only the current reticle, and only while it is enabled, is drawn.
		if (CReticle* reticle = CReticle::GetCurrent(); reticle && reticle->IsEnabled())
			reticle->Render();
	}

	CIronSight* CreateIronSight(float defaultFOV, ISceneView* view) override
	{
		// With nothrow, a failed allocation gives null instead of throwing. The view and sight are
		// copied into the new block, so SetScene must be pointed at the stored view, not the
		// temporary one.
		auto* made = new (std::nothrow) SIronSight{CIronSightView(view), CIronSight(defaultFOV)};
		if (!made)
			return nullptr;
		made->sight.SetScene(&made->view);
		// Only the latest sight is remembered, for DeleteIronSight to match against.
		m_pIronSight = made;
		return &made->sight;
	}
	void DeleteIronSight(CIronSight* sight) override
	{
		// Deletes only the sight last made here; any other pointer, null included, is ignored.
		if (m_pIronSight && &m_pIronSight->sight == sight) {
			delete m_pIronSight;
			m_pIronSight = nullptr;
		}
	}
	void RenderIronSight(CIronSight* sight) override
	{
		if (sight && sight->IsZoomed())
			sight->Render();
	}

	void UpdateDecals(uint32_t elapsedMs) override
	{
		// Decal calls are dropped while the decal manager does not exist.
		if (CDecalMgr::m_pSingleton)
			CDecalMgr::getSingleton().update(static_cast<int>(elapsedMs));
	}
	void SetDecalRenderState(bool on, uint32_t fadeMs) override
	{
		if (CDecalMgr::m_pSingleton)
			CDecalMgr::getSingleton().setRenderState(on, fadeMs);
	}
	void AddShadowDecal(const SShadowDecal& shadow) override
	{
		if (!CDecalMgr::m_pSingleton)
			return;
		// The shadow's float triples become local vectors whose addresses the descriptor holds, so
		// addDecal must be done with them before this returns. The normal goes into the tangent
		// field and the length into the height; every field not set stays zero from the braces.
		const base::SVector3D position(shadow.position[0], shadow.position[1], shadow.position[2]);
		const base::SVector3D direction(shadow.direction[0], shadow.direction[1], shadow.direction[2]);
		const base::SVector3D normal(shadow.normal[0], shadow.normal[1], shadow.normal[2]);
		CDecalMgr::SDecalDesc desc = {};
		desc.wantedKind = col::ICollisionObject::kTagTerrain;
		desc.materialId = shadow.materialId;
		desc.position = &position;
		desc.direction = &direction;
		desc.tangent = &normal;
		desc.width = shadow.width;
		desc.height = shadow.length;
		desc.left = shadow.left;
		desc.top = shadow.top;
		desc.right = shadow.right;
		desc.bottom = shadow.bottom;
		desc.lineMask = shadow.lineMask;
		CDecalMgr::getSingleton().addDecal(&desc);
	}

	void RenderVectors(int row) override
	{
		// The vector system is looked up in the registry on each call and released after use;
		// without it the call does nothing.
		if (C2DVectorSystem* vectors = Vectors()) {
			vectors->Render(row);
			vectors->Release();
		}
	}
	void AddVectorText(int x, int y, const char* text, uint32_t colour) override
	{
		if (C2DVectorSystem* vectors = Vectors()) {
			vectors->AddTextPosition(x, y, text, colour);
			vectors->Release();
		}
	}

	void AddTemplateProperties(base::IFile* file) override { CGENCmdDispatch::AddProperty(file); }

	bool HasInterface() override { return O2DS::C2DApp::GetApp() != nullptr; }
	bool IsInterfaceWindowVisible(const char* name) override
	{
		O2DS::C2DApp* ui = O2DS::C2DApp::GetApp();
		O2DS::_SNamedWindow* named = ui ? ui->GetNamedWndInfo(name) : nullptr;
		// True only when the named window exists and the lowest bit of its flags is set.
		return named && named->window && (named->window->GetFlags() & 1u);
	}
	void SetInterfaceWindowText(const char* name, const char* text) override
	{
		if (O2DS::C2DApp* ui = O2DS::C2DApp::GetApp())
			ui->SetWindowTextA(name, text);
	}
	void HandleInputFocus(base::IBComInterface* input) override
	{
		O2DS::C2DApp* ui = O2DS::C2DApp::GetApp();
		// Focus is passed on only when the interface exists and the given interface is an
		// IBrellInput.
		if (auto* typed = dynamic_cast<IBrellInput*>(input); ui && typed)
			ui->HandleInputFocus(typed);
	}
	void RenderInterface() override
	{
		if (O2DS::C2DApp* ui = O2DS::C2DApp::GetApp())
			ui->Render();
	}
	void UpdateFontTexture() override
	{
		if (CSurfaceManager* surfaces = CSurfaceManager::GetSurfaceManager())
			surfaces->UpdateFontTexture();
	}
	void AddFont(const char* name) override
	{
		if (CSurfaceManager* surfaces = CSurfaceManager::GetSurfaceManager())
			surfaces->LoadSurface(name);
	}
	void RegisterInterfaceModule() override { C2DScriptExtension::RegisterModule(); }
	bool AddTextLayerLabel(int x, int y, const char* text, uint32_t colour) override
	{
		O2DS::C2DMultiTextWindow* layer = TextLayer();
		// False tells the caller that no label was placed because the text layer is missing.
		if (!layer)
			return false;
		layer->AddTextPosition(O2DS::C2DPoint{x, y}, text, colour);
		return true;
	}
	bool DrawTerrainObjectLabel(tof::ITerrainObject& object, int x, int y) override
	{
		O2DS::C2DMultiTextWindow* layer = TextLayer();
		if (!layer)
			return false;
		object.DrawLabel(*layer, x, y);
		return true;
	}

	bool SetCamera() override { return CCameraSetup::SetCamera(); }
	void OnCameraEvent(int event, uint32_t id, gdb::T_CAMERA* record) override
	{
		// The driver's plain int and uint32_t are converted to the camera setup's event enum and
		// long id.
		CCameraSetup::EventHandler(static_cast<gdb::EgdbEvent>(event), static_cast<long>(id), record);
	}
	// The input service scales the mouse by the zoom (field of view / default).
	void SetInputZoomRatio(float ratio) override
	{
		// The input service is released after use; with no service registered the ratio is not
		// applied.
		if (auto* input = base::QueryRegistered<IBrellInput>(base::IID_INPUT, "CSceneGraphParser")) {
			input->SetMouseFactor(ratio);
			input->Release();
		}
	}
	bool GetIronSightSway(CIronSight* sight, float& x, float& y) override
	{
		// x and y are written only when true is returned, that is, for a zoomed sight.
		if (!sight || !sight->IsZoomed())
			return false;
		sight->GetRotation(&x, &y);
		return true;
	}
	void SetListener(const base::SVector3D& position, const base::SVector3D& direction,
	                 const base::SVector3D& up) override
	{
		if (auto* sound = base::QueryRegistered<ISoundSystem>(base::IID_SOUNDSYSTEM, "CSceneGraphParser")) {
			sound->SetListenerPosition(position, true);
			sound->SetListenerOrientation(direction, up);
			sound->Release();
		}
	}
	bool OfferVisibleObject(CPostFX* postFX, int32_t id, gdb::T_SGP3DOBJECT* record, float depth) override
	{
		// False without post effects; otherwise whatever AddVisibleObject returns, with the depth
		// given as the object's distance.
		if (!postFX)
			return false;
		SVisibleObject entry;
		entry.sceneObjectId = id;
		entry.record = record;
		entry.distance = depth;
		return postFX->AddVisibleObject(entry);
	}
	void PostProcessProperties() override { CGENCmdDispatch::PostProcessProperties(); }

private:
	static C2DVectorSystem* Vectors()
	{
		return base::QueryRegistered<C2DVectorSystem>(base::IID_2DVECTORSYSTEM, "CSceneGraphParser");
	}

	SIronSight* m_pIronSight = nullptr;
};

}  // namespace

// One function-local instance for the process, built on the first call.
ISceneServices* EngineSceneServices()
{
	static CEngineSceneServices services;
	return &services;
}

void SetSceneDataFolders(ISceneGraphParser& driver)
{
	// Index order is what SetDataFolder receives: 0 textures, 1 meshes, 2 effects.
	static const char* const kFolders[kSceneDataFolders] = {"\\scenegraph\\Data\\Texture", "\\scenegraph\\Data\\Mesh",
	                                                         "\\scenegraph\\Data\\Effect"};
	// Without a game database the driver's folders are left as they are.
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!db)
		return;
	for (int index = 0; index < kSceneDataFolders; ++index) {
		// Creating the branch is tried first; when that gives 0, the id of the folder with the
		// same path is looked up instead.
		const gdb::FolderId folder = db->CreateFolderBranch(kFolders[index]);
		driver.SetDataFolder(index, folder ? folder : db->GetFolderID(kFolders[index]));
	}
}
