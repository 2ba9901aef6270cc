/*
 * Keeps the input configuration: a name table of action maps and a list of controllers, each entry
 * holding one reference to its object. LoadMapping empties both, then reads the controller list
 * file line by line. ReadControllerLine turns each usable name into a loaded map, entered through
 * GetActionMap. CreateController adds controllers to the list, and ReleaseController,
 * DestroyControllers and the destructor take them out, calling Drop before the list's Release.
 * FirstActionMap and NextActionMap share one cursor into the table, which ClearActionMaps resets.
 */
#include "input/ControllerManager.h"

#include "base/Assert.h"
#include "base/File.h"
#include "base/Logging.h"
#include "input/BrellController.h"

#include <cstring>

namespace {

// One message serves both copy operations; neither of them copies any state.
constexpr const char* kCopyForbidden = "CInputControllerManager::CopyFrom -> Copy forbidden!";

// A name without its line break and the blanks around it.
void Strip(char* name)
{
	// Trailing line breaks, blanks and tabs go first, then leading blanks and tabs are shifted
	// out. For "  ab\n", n drops from 5 to 4, start becomes 2, and the memmove moves the 3 bytes
	// "ab" plus the terminator to the front. A name of only blanks ends with n 0 and start 0,
	// leaving an empty string.
	size_t n = std::strlen(name);
	while (n > 0 && (name[n - 1] == '\n' || name[n - 1] == '\r' || name[n - 1] == ' ' || name[n - 1] == '\t'))
		name[--n] = 0;
	size_t start = 0;
	while (name[start] == ' ' || name[start] == '\t')
		++start;
	if (start)
		std::memmove(name, name + start, n - start + 1);
}

}  // namespace

// The copy starts as a default, empty manager and only reports the attempt.
CInputControllerManager::CInputControllerManager(const CInputControllerManager&) { base::BrellAssert(1, kCopyForbidden); }

CInputControllerManager& CInputControllerManager::operator=(const CInputControllerManager&)
{
	base::BrellAssert(1, kCopyForbidden);
	return *this;
}

CInputControllerManager::~CInputControllerManager()
{
	// Controllers are released before the maps, the same order LoadMapping uses.
	DestroyControllers();
	ClearActionMaps();
	m_Controllers.RemoveAll();
}

// --- Action maps ---

CDX8InputActionMap* CInputControllerManager::FindActionMap(const char* name) const
{
	// A null name is looked up as the empty name, the key GetActionMap enters for it.
	CDX8InputActionMap* const* map = m_mapActionMaps.Find(name ? name : "");
	return map ? *map : nullptr;
}

CDX8InputActionMap& CInputControllerManager::GetActionMap(const char* name)
{
	// Get yields the table's slot for the name. A null slot gets a new map whose reference the
	// table owns until ClearActionMaps.
	CDX8InputActionMap*& map = m_mapActionMaps.Get(name ? name : "");
	if (!map) {
		map = input::NewRef<CDX8InputActionMap>();
		map->SetName(base::CString(name ? name : ""));
	}
	return *map;
}

void CInputControllerManager::ClearActionMaps()
{
	// Reset so that a NextActionMap after clearing returns null instead of following a removed
	// entry.
	m_pMapCursor = nullptr;
	// Taken out first: a map's end may reach code that looks at the table.
	while (const TActionMaps::SEntry* e = m_mapActionMaps.First()) {
		// The value is read before Remove ends the entry that e points to.
		CDX8InputActionMap* map = e->Value;
		m_mapActionMaps.Remove(e->Key.c_str());
		if (map)
			map->Release();
	}
}

CDX8InputActionMap* CInputControllerManager::FirstActionMap()
{
	// Each FirstActionMap restarts the shared walk at the table's first entry.
	m_pMapCursor = m_mapActionMaps.First();
	return m_pMapCursor ? m_pMapCursor->Value : nullptr;
}

CDX8InputActionMap* CInputControllerManager::NextActionMap()
{
	// Without a cursor (no walk begun, walk ended, or maps cleared), the walk stays at its end.
	if (!m_pMapCursor)
		return nullptr;
	m_pMapCursor = m_mapActionMaps.Next(m_pMapCursor);
	return m_pMapCursor ? m_pMapCursor->Value : nullptr;
}

// --- Controllers ---

CBrellController* CInputControllerManager::CreateController(const base::CString& name)
{
	// A name without a map is only reported; the controller is still made and listed.
	if (!m_mapActionMaps.IsValidKey(name.c_str()))
		base::BrellAssert(1, "Assertion failed: '%s'.", "true == this->m_mapActionMaps.IsValidKey( a_strName )");
	CBrellController* controller = input::NewRef<CBrellController>(name);
	// The list keeps the object's reference; the returned pointer carries none of its own.
	m_Controllers.Add() = controller;
	return controller;
}

bool CInputControllerManager::Unlist(CBrellController* controller)
{
	// Searched from the end, so when a pointer is listed twice, only its last entry is removed.
	for (int32_t i = m_Controllers.GetSize() - 1; i >= 0; --i)
		if (*m_Controllers.ElementAt(i) == controller) {
			m_Controllers.RemoveAt(i);
			return true;
		}
	return false;
}

void CInputControllerManager::ReleaseController(CBrellController* a_pController)
{
	if (!a_pController) {
		base::BrellAssert(1, "Assertion failed: '%s'.", "NULL != a_pController");
		return;
	}
	// Only the list's reference is given back: a controller that is not in
	// the list (released before, or dropped by a new mapping) keeps the
	// references its holders have.
	if (!Unlist(a_pController)) {
		base::BrellAssert(1, "Assertion failed: '%s'.", "this->IsValidIndex( a_iIndex )");
		return;
	}
	// Drop runs while the list's reference still keeps the controller alive.
	a_pController->Drop();
	a_pController->Release();
}

void CInputControllerManager::DestroyControllers()
{
	// Controllers still listed here are counted in a warning before they go.
	if (!m_Controllers.IsEmpty())
		logging.Log(base::LOG_WARN, "CInputControllerManager::DestroyControllers -> Releasing %d left-over input controllers ...",
		            m_Controllers.GetSize());
	while (!m_Controllers.IsEmpty()) {
		// Each controller is taken out of the list before Drop and Release run, so the list no
		// longer holds it when it is released.
		CBrellController* controller = *m_Controllers.ElementAt(0);
		m_Controllers.RemoveAt(0);
		if (controller) {
			controller->Drop();
			controller->Release();
		}
	}
}

// --- The controller list file ---

bool CInputControllerManager::LoadMapping(const base::CString& fileName)
{
	// Both are emptied before the file is opened, so a file that cannot be opened leaves the
	// manager with no controllers and no maps.
	DestroyControllers();
	ClearActionMaps();

	base::CStdFile* file = new base::CStdFile(fileName.c_str());
	base::IFileAccessor* accessor = file->GetFileAccessor();
	if (!accessor || !accessor->Open(base::FILEMODE_READ | base::FILEMODE_TEXT | base::FILEMODE_QUIET)) {
		if (accessor)
			accessor->Release();
		file->Release();
		return false;
	}
	char line[kLineChars];
	// Each line before the first line starting with '*' is reported and skipped; the '*' line
	// itself names nothing.
	bool outdated = true;
	bool inList = false;
	while (accessor->GetString(line, sizeof line)) {
		// A line starting with '#' ends reading; lines after it are not looked at.
		if (line[0] == '#')
			break;
		if (line[0] == '*') {
			outdated = false;
			inList = true;
			continue;
		}
		if (outdated) {
			base::BrellAssert(1, "CInputControllerManager::LoadMapping -> You have an outdated 'alltest.map' file. "
			                   "Pleasy get the latest version from your version control system.");
			continue;
		}
		if (!inList)
			base::BrellAssert(1, "Assertion failed: '%s'.", "bIsController");
		ReadControllerLine(fileName, line);
	}
	accessor->Close();
	accessor->Release();
	file->Release();
	// True once the file was read, even when names were refused or maps failed to load.
	return true;
}

void CInputControllerManager::ReadControllerLine(const base::CString& fileName, char* line)
{
	// The name ends at the first comma; the numbers after it are not used.
	if (char* comma = std::strchr(line, ',')) {
		*comma = 0;
		// A comma with nothing after it is reported, yet the name before it is still used.
		if (comma[1] == 0)
			base::BrellAssert(1, "Assertion failed: '%s'.", "false == strLine.empty()");
	}
	// For "Pad_1 , 3\n", the cut at the comma leaves "Pad_1 ", which Strip turns into "Pad_1". A
	// line that strips to nothing is skipped without a message.
	Strip(line);
	if (!*line)
		return;
	if (!CDX8InputActionMap::IsFileName(line)) {
		// The %.80s format keeps an overlong refused name short in the log.
		logging.Log(base::LOG_WARN,
		            "CInputControllerManager::LoadMapping -> '%s': the controller name '%.80s' is refused (letters, "
		            "digits, '_' and '-', at most %d characters).",
		            fileName.c_str(), line, CDX8InputActionMap::kMaxNameChars);
		return;
	}
	// The first entry of a name wins; later duplicates are reported and dropped.
	if (m_mapActionMaps.IsValidKey(line)) {
		base::BrellAssert(1,
		                "CInputControllerManager::LoadMapping -> More than one controller with name '%s' found in "
		                "'alltest.map'. Ignoring redundant entry.",
		                line);
		return;
	}
	CDX8InputActionMap& map = GetActionMap(line);
	// A map whose file fails to load is reported but stays entered under its name.
	if (!map.Load())
		base::BrellAssert(1,
		                "CInputControllerManager::LoadMapping -> Missing XML file for controller '%s'. Could not "
		                "load mapping.",
		                line);
}
