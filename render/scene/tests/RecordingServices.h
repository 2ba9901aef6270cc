// Scene services that write every call into one journal and answer what a
// test sets (render/scene/SceneServices.h).
#pragma once

#include "base/Vector3D.h"
#include "render/scene/SceneServices.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scenedriver {

using TJournal = std::vector<std::string>;

// Test double for ISceneServices: most calls append a fixed or formatted line to the shared
// journal, queries answer from the public fields below, and a few calls keep their arguments in
// fields instead of journaling.
class CRecordingServices final : public ISceneServices
{
public:
	// The journal is held by reference and must outlive this object; handing the same journal to
	// other recorders keeps one order across all of them.
	explicit CRecordingServices(TJournal& journal) : m_Journal(journal) {}

	void CreateItemManager() override { Note("CreateItemManager"); }
	void DeleteItemManager() override { Note("DeleteItemManager"); }
	int GetItemsFolder() override { return itemsFolder; }
	void DeletePostFX(CPostFX* postFX) override
	{
		// A null effect is not recorded, so only real deletions show in the journal.
		if (postFX)
			Note("DeletePostFX");
	}
	void RunPostFX(CPostFX*, EPostFXStep step) override
	{
		// Indexed by the step's integer value, so the names must keep the enum's order and step
		// must be one of these seven values; a step whose value is 4 records
		// "postfx:RenderVisibleObjects".
		static const char* const names[] = {"Update", "RenderOffscreenTargets", "ClearVisibleObjects",
		                                    "BeginBackBufferTargets", "RenderVisibleObjects", "EndBackBufferTargets",
		                                    "RenderOverlayQuads"};
		Note(std::string("postfx:") + names[static_cast<int>(step)]);
	}
	void SetupReticle() override { Note("SetupReticle"); }
	void ShutdownReticle() override { Note("ShutdownReticle"); }
	base::IBCom* GetReticle() override { return nullptr; }
	void RenderReticle() override { Note("RenderReticle"); }
	CIronSight* CreateIronSight(float, ISceneView* view) override
	{
		Note("CreateIronSight");
		// The view is kept for tests to inspect; returning null means no iron sight object ever
		// exists.
		this->view = view;
		return nullptr;
	}
	void DeleteIronSight(CIronSight*) override { Note("DeleteIronSight"); }
	void RenderIronSight(CIronSight*) override { Note("RenderIronSight"); }
	void UpdateDecals(uint32_t) override { Note("UpdateDecals"); }
	void SetDecalRenderState(bool on, uint32_t fadeMs) override
	{
		// std::to_string of a bool gives 0 or 1, so turning decals on with a 250 ms fade records
		// "decals:1:250".
		Note("decals:" + std::to_string(on) + ":" + std::to_string(fadeMs));
	}
	// Shadow decals are collected in shadowDecals rather than journaled.
	void AddShadowDecal(const SShadowDecal& decal) override { shadowDecals.push_back(decal); }
	void RenderVectors(int row) override { Note("vectors:" + std::to_string(row)); }
	void AddVectorText(int, int, const char* text, uint32_t) override { Note(std::string("text:") + text); }
	void AddTemplateProperties(base::IFile*) override { Note("AddTemplateProperties"); }
	bool HasInterface() override { return hasInterface; }
	// Only the window named "gameTime" reports as visible.
	bool IsInterfaceWindowVisible(const char* name) override { return std::string(name) == "gameTime"; }
	void SetInterfaceWindowText(const char* name, const char* text) override
	{
		Note(std::string("window:") + name + "=" + text);
	}
	void HandleInputFocus(base::IBComInterface*) override { Note("HandleInputFocus"); }
	void RenderInterface() override { Note("RenderInterface"); }
	void UpdateFontTexture() override { Note("UpdateFontTexture"); }
	void AddFont(const char* name) override { Note(std::string("font:") + name); }
	void RegisterInterfaceModule() override { Note("RegisterInterfaceModule"); }
	bool AddTextLayerLabel(int x, int y, const char* text, uint32_t) override
	{
		// Without a text layer the label is refused and nothing is recorded, so the caller sees
		// false.
		if (!hasTextLayer)
			return false;
		Note("label:" + std::to_string(x) + "," + std::to_string(y) + ":" + text);
		return true;
	}
	bool DrawTerrainObjectLabel(tof::ITerrainObject&, int x, int y) override
	{
		if (!hasTextLayer)
			return false;
		Note("terrain label:" + std::to_string(x) + "," + std::to_string(y));
		return true;
	}
	bool SetCamera() override { return cameraSet; }
	void OnCameraEvent(int event, uint32_t id, gdb::T_CAMERA* record) override
	{
		// Stores the record pointer, not a copy, so tests compare it against the database's record
		// address.
		cameraEvents.push_back({event, id, record});
	}
	void SetInputZoomRatio(float ratio) override { zoomRatio = ratio; }
	bool GetIronSightSway(CIronSight*, float& x, float& y) override
	{
		// x and y are written only while swaying; otherwise the caller's values stay as they were.
		if (swaying)
			x = swayX, y = swayY;
		return swaying;
	}
	void SetListener(const base::SVector3D& position, const base::SVector3D& direction,
	                 const base::SVector3D& up) override
	{
		listener = position, listenerDirection = direction, listenerUp = up;
		// Counts calls so a test can tell an update happened even when the stored vectors did not
		// change.
		++listenerCalls;
	}
	// Never accepts an offered object.
	bool OfferVisibleObject(CPostFX*, int32_t, gdb::T_SGP3DOBJECT*, float) override { return false; }
	void PostProcessProperties() override { Note("PostProcessProperties"); }

	int itemsFolder = 0;
	bool hasInterface = false;
	bool hasTextLayer = false;
	bool cameraSet = true;
	struct SCameraEvent
	{
		int event;
		uint32_t id;
		gdb::T_CAMERA* record;
	};
	std::vector<SCameraEvent> cameraEvents;
	// Starts at -1 so a test can tell whether SetInputZoomRatio was ever called.
	float zoomRatio = -1.0f;
	bool swaying = false;
	float swayX = 0.0f, swayY = 0.0f;
	base::SVector3D listener{0, 0, 0}, listenerDirection{0, 0, 0}, listenerUp{0, 0, 0};
	int listenerCalls = 0;
	std::vector<SShadowDecal> shadowDecals;
	ISceneView* view = nullptr;

private:
	void Note(const std::string& what) { m_Journal.push_back(what); }
	TJournal& m_Journal;
};

}  // namespace scenedriver
