// The controller manager: the input configuration of the input service, one
// action map per controller name from the controller list file and the
// controllers made on those maps.
//
// The list file is text: lines before the first line starting with "*" are
// outdated, a line starting with "#" ends the list, every other line names a
// controller before its first comma (numbers after it are not used). Names
// are those of CDX8InputActionMap::IsFileName; others are refused with a
// message naming the file. Lines longer than kLineChars - 2 end the reading.
//
// The controller list holds one reference to each controller. A controller
// that leaves the list (ReleaseController, LoadMapping, the service's end)
// is switched off and loses its listeners and its service first, so code
// that still holds a reference keeps a valid object that reads 0. Main
// thread only.
#pragma once

#include "base/String.h"
#include "base/ValArray.h"
#include "input/InputActionMap.h"
#include "input/InputTable.h"

class CBrellController;

class CInputControllerManager
{
public:
	using TActionMaps = input::TNameTable<CDX8InputActionMap*>;

	static constexpr int kLineChars = 1024;

	CInputControllerManager() = default;
	// A manager is never copied: a copy starts empty, assignment changes
	// nothing (both reported).
	CInputControllerManager(const CInputControllerManager& other);
	CInputControllerManager& operator=(const CInputControllerManager& other);
	~CInputControllerManager();

	// Replaces the configuration with the list file's: the controllers and
	// maps go first. False when the file cannot be opened.
	bool LoadMapping(const base::CString& fileName);
	// A new controller for the name (reported when it has no map), kept in
	// the list; the caller gets no reference of its own.
	CBrellController* CreateController(const base::CString& name);
	void ReleaseController(CBrellController* a_pController);
	void DestroyControllers();
	void ClearActionMaps();

	TActionMaps& GetActionMaps() { return m_mapActionMaps; }
	base::TValArray<CBrellController*>& GetControllers() { return m_Controllers; }
	CDX8InputActionMap* FindActionMap(const char* name) const;
	// The map of a name; an empty one is entered for a name without one.
	CDX8InputActionMap& GetActionMap(const char* name);

	// The one walk over the maps that the service's interface offers; null
	// at the end, and after the maps were cleared.
	CDX8InputActionMap* FirstActionMap();
	CDX8InputActionMap* NextActionMap();

private:
	// Takes a controller out of the list; answers whether it was there.
	bool Unlist(CBrellController* controller);
	void ReadControllerLine(const base::CString& fileName, char* line);

	TActionMaps m_mapActionMaps;
	base::TValArray<CBrellController*> m_Controllers;
	const TActionMaps::SEntry* m_pMapCursor = nullptr;
};
