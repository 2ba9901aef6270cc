// What the scene graph driver asks of the services above the renderer: the
// game's item manager, the post effects, the reticle and the iron sight, the
// decals, the vector system's drawing and text, the generic property
// dispatch of XML templates, the 2D interface with its surfaces and script
// module. Those services include the renderer, so the driver cannot include
// them; the engine's start-up implements this interface over them and hands
// it to the driver at construction (engine/startup/SceneServices.h). Tests
// hand in one that records the calls. Every operation is safe to call when
// the service behind it is missing: it then does nothing and answers
// neutrally. Main thread only.
#pragma once

#include <cstdint>

class CIronSight;
class CPostFX;
namespace base {
class IBCom;
class IBComInterface;
class IFile;
struct SVector3D;
}  // namespace base

namespace gdb {
struct T_CAMERA;
struct T_SGP3DOBJECT;
}
namespace tof {
class ITerrainObject;
}

// A shadow of the shadow map laid onto the terrain as a decal: the decal
// manager's description with the fields the shadow map sets.
struct SShadowDecal
{
	uint32_t materialId;
	float position[3];   // scene coordinates
	float direction[3];  // the sun's
	float normal[3];     // across the shadow
	float width, length;
	float left, top, right, bottom;  // the spot in the shadow map
	uint8_t lineMask;  // the line test's flag mask: which objects it leaves out
};

// The driver's side, which the iron sight reads and changes its field of
// view through.
class ISceneView
{
public:
	virtual float GetFOV() = 0;
	virtual void SetFOV(float degrees) = 0;
	virtual float GetDefaultFOV() = 0;
	virtual const base::SVector3D* GetCameraPosition() = 0;
	virtual const base::SVector3D* GetCameraDirection() = 0;
	virtual CPostFX* GetPostFXIfAny() = 0;

protected:
	~ISceneView() = default;
};

// The post-effect calls of the frame, in the order the driver makes them.
enum class EPostFXStep
{
	Update,
	RenderOffscreenTargets,
	ClearVisibleObjects,
	BeginBackBufferTargets,
	RenderVisibleObjects,
	EndBackBufferTargets,
	RenderOverlayQuads,
};

class ISceneServices
{
public:
	virtual ~ISceneServices() = default;

	// The game's item manager, made and deleted with the driver.
	virtual void CreateItemManager() = 0;
	virtual void DeleteItemManager() = 0;
	// The folder of the item properties; 0 when there is none.
	virtual int GetItemsFolder() = 0;

	virtual void DeletePostFX(CPostFX* postFX) = 0;
	virtual void RunPostFX(CPostFX* postFX, EPostFXStep step) = 0;

	// The reticle's data type and script module, and their removal.
	virtual void SetupReticle() = 0;
	virtual void ShutdownReticle() = 0;
	// The current reticle's engine object (no reference added), or null.
	virtual base::IBCom* GetReticle() = 0;
	// Draws the current reticle when it is enabled.
	virtual void RenderReticle() = 0;

	virtual CIronSight* CreateIronSight(float defaultFOV, ISceneView* view) = 0;
	virtual void DeleteIronSight(CIronSight* sight) = 0;
	// Draws the iron sight when it is zoomed.
	virtual void RenderIronSight(CIronSight* sight) = 0;

	virtual void UpdateDecals(uint32_t elapsedMs) = 0;
	// Switches the decal rendering on or off, fading over the milliseconds
	// (the blending manager's fades).
	virtual void SetDecalRenderState(bool on, uint32_t fadeMs)
	{
		(void)on;
		(void)fadeMs;
	}
	// Lays a shadow-map spot onto the terrain.
	virtual void AddShadowDecal(const SShadowDecal& decal) { (void)decal; }

	// The vector system's rows (0 after the transparent pass, 1 over the
	// interface) and its screen text.
	virtual void RenderVectors(int row) = 0;
	virtual void AddVectorText(int x, int y, const char* text, uint32_t colour) = 0;

	// Properties defined in an XML template.
	virtual void AddTemplateProperties(base::IFile* file) = 0;

	// The 2D interface.
	virtual bool HasInterface() = 0;
	virtual bool IsInterfaceWindowVisible(const char* name) = 0;
	virtual void SetInterfaceWindowText(const char* name, const char* text) = 0;
	virtual void HandleInputFocus(base::IBComInterface* input) = 0;
	virtual void RenderInterface() = 0;
	virtual void UpdateFontTexture() = 0;
	virtual void AddFont(const char* name) = 0;
	virtual void RegisterInterfaceModule() = 0;
	// A label on the interface's "textlayer" window at a screen point; false
	// (and nothing drawn) while that window is not there.
	virtual bool AddTextLayerLabel(int x, int y, const char* text, uint32_t colour) = 0;
	// A terrain object draws its own label on that window at a screen
	// point; false (and nothing drawn) while the window is not there.
	virtual bool DrawTerrainObjectLabel(tof::ITerrainObject& object, int x, int y) = 0;

	// The camera controller: false when it did not place the camera this
	// frame (the main script's camera hook then runs).
	virtual bool SetCamera() = 0;
	// Every database event of a camera record ("camP"), for the camera
	// controller; the record is null when the property has none.
	virtual void OnCameraEvent(int /*event*/, uint32_t /*id*/, gdb::T_CAMERA* /*record*/) {}
	// The input service's zoom ratio (field of view / default).
	virtual void SetInputZoomRatio(float ratio) = 0;
	// The iron sight's sway angles (radians, about x and y) while it is
	// active; false, and the angles untouched, otherwise.
	virtual bool GetIronSightSway(CIronSight*, float& /*x*/, float& /*y*/) { return false; }
	// The 3D sound listener, in scene coordinates.
	virtual void SetListener(const base::SVector3D& position, const base::SVector3D& direction,
	                         const base::SVector3D& up) = 0;
	// Offers a drawn scene object to the post effects; true when an effect
	// takes it (and draws it itself).
	virtual bool OfferVisibleObject(CPostFX* postFX, int32_t id, gdb::T_SGP3DOBJECT* record, float depth) = 0;
	// Resolves the property references of XML-read properties.
	virtual void PostProcessProperties() = 0;
};

// The services of the scene graph driver that runs, null without one: what
// scene code outside the driver (the models' debug display) draws its labels
// through.
ISceneServices* ActiveSceneServices();
