/*
 * Keeps a controller's axes in a key table that holds one reference per axis, walked by a cursor
 * that GetFirstAxisKey starts, GetNextAxisKey advances, and RemoveAxis and Clear reset. Rebinding
 * goes through RemoveConflicts, which asks every axis to turn other bindings of the same input
 * into None events before SetEvent or CopyLinkedAxis writes the new binding. LoadFromFile parses a
 * file and reads its first element with ReadXML. It then restores the map's name, splits each axis
 * into its four directions and, where allowed, writes the result back through SaveToFile, which
 * wraps WriteXML's element in a "Controller" root.
 */
#include "input/InputActionMap.h"

#include "base/File.h"
#include "base/Logging.h"
#include "base/XMLParser.h"
#include "engine/Global.h"
#include "input/InputXML.h"
#include "platform/os/Os.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Appended to the target path: the file is first written under this name, checked, then renamed
// over the target, e.g. "Controller_Pad.xml" is written as "Controller_Pad.xml.tmp".
constexpr const char* kTemporarySuffix = ".tmp";

// The map's entries in walk order.
std::vector<const CDX8InputActionMap::TAxes::SEntry*> Entries(const CDX8InputActionMap::TAxes& axes)
{
	// Collected into a vector so CopyFrom can walk the entries backwards; the table itself is only
	// walked forwards with First and Next.
	std::vector<const CDX8InputActionMap::TAxes::SEntry*> entries;
	for (const auto* e = axes.First(); e; e = axes.Next(e))
		entries.push_back(e);
	return entries;
}

}  // namespace

namespace input {

CDX8InputActionMap* AsActionMap(IBrellInputActionMap* map) { return dynamic_cast<CDX8InputActionMap*>(map); }

}  // namespace input

// The bases are copied before CopyFrom runs; CopyFrom begins with Clear, which is what leaves the
// device switches at zero.
CDX8InputActionMap::CDX8InputActionMap(const CDX8InputActionMap& other)
    : CDX8InputBase(other), IBrellInputActionMap(other)
{
	CopyFrom(other);
}

// Unlike the copy constructor, the bases are not assigned here; CopyFrom returns at once on
// self-assignment.
CDX8InputActionMap& CDX8InputActionMap::operator=(const CDX8InputActionMap& other)
{
	CopyFrom(other);
	return *this;
}

// Clear releases each axis reference the map holds.
CDX8InputActionMap::~CDX8InputActionMap() { Clear(); }

void CDX8InputActionMap::GetName(base::CString* a_pstrName)
{
	if (!a_pstrName) {
		input::ReportCheck("NULL != a_pstrName");
		return;
	}
	*a_pstrName = m_strName;
}

// --- Keys and axes ---

bool CDX8InputActionMap::GetFirstAxisKey(int* a_piKey)
{
	if (!a_piKey) {
		input::ReportCheck("NULL != a_piKey");
		return false;
	}
	// The cursor is a member, so only one walk over the keys runs at a time and starting a new one
	// drops the old position. An empty table leaves the cursor null, which also makes
	// GetNextAxisKey return false.
	m_pKeyCursor = m_mapAxes.First();
	if (!m_pKeyCursor)
		return false;
	*a_piKey = m_pKeyCursor->Key;
	return true;
}

bool CDX8InputActionMap::GetNextAxisKey(int* a_piKey)
{
	if (!a_piKey) {
		input::ReportCheck("NULL != a_piKey");
		return false;
	}
	// Without a started walk, or after the walk ended or its entry was removed, there is nothing
	// to advance from.
	if (!m_pKeyCursor)
		return false;
	m_pKeyCursor = m_mapAxes.Next(m_pKeyCursor);
	if (!m_pKeyCursor)
		return false;
	*a_piKey = m_pKeyCursor->Key;
	return true;
}

// Called before an entry leaves the table: a walk standing on it then ends at the next
// GetNextAxisKey instead of stepping from an entry that is no longer there.
void CDX8InputActionMap::ResetCursorAt(const TAxes::SEntry* entry)
{
	if (m_pKeyCursor == entry)
		m_pKeyCursor = nullptr;
}

CDX8InputAxis* CDX8InputActionMap::FindAxis(int key) const
{
	// Find returns the slot; a key that is present but stores a null axis also gives null here.
	CDX8InputAxis* const* axis = m_mapAxes.Find(key);
	return axis ? *axis : nullptr;
}

IBrellInputAxis* CDX8InputActionMap::GetAxis(int key)
{
	// Unlike FindAxis, a missing key is reported; a key stored with a null axis returns null
	// without a report.
	if (!m_mapAxes.IsValidKey(key)) {
		input::ReportCheck("this->m_mapAxes.IsValidKey( a_iAxisKey )");
		return nullptr;
	}
	return FindAxis(key);
}

bool CDX8InputActionMap::StoreAxis(int key, CDX8InputAxis* axis)
{
	// The new axis is stored before the old one is released, so storing the same axis again
	// (SetAxis adds a reference first) leaves its count unchanged: 1 + 1 - 1. Replacing keeps the
	// same entry, so a key walk standing on it continues.
	CDX8InputAxis** slot = m_mapAxes.Find(key);
	const bool replaced = slot != nullptr;
	if (!slot)
		slot = &m_mapAxes.Add(key);
	CDX8InputAxis* old = *slot;
	*slot = axis;
	if (old)
		old->Release();
	return replaced;
}

void CDX8InputActionMap::SetAxis(int key, IBrellInputAxis* axis)
{
	// A non-null axis of another class is refused and the key is left as it was; a null axis is
	// stored as null, which releases any axis the key held.
	CDX8InputAxis* stored = input::AsAxis(axis);
	if (axis && !stored) {
		input::ReportCheck("NULL != pAxis");
		return;
	}
	// The caller keeps its own reference; StoreAxis takes over this added one.
	if (stored)
		stored->AddRef();
	StoreAxis(key, stored);
}

bool CDX8InputActionMap::RemoveAxis(int key)
{
	TAxes::SEntry* entry = m_mapAxes.FindEntry(key);
	if (!entry) {
		input::ReportCheck("this->m_mapAxes.IsValidKey( a_iAxisKey )");
		return false;
	}
	CDX8InputAxis* axis = entry->Value;
	// The cursor is cleared and the entry removed before the release, so the table no longer holds
	// the axis while its release runs.
	ResetCursorAt(entry);
	m_mapAxes.Remove(key);
	if (axis)
		axis->Release();
	return true;
}

// --- Rebinding ---

void CDX8InputActionMap::CopyLinkedAxis(int key, IBrellInputAxis* source)
{
	// A missing key is ignored silently here, unlike in GetAxis.
	if (!m_mapAxes.IsValidKey(key))
		return;
	CDX8InputAxis* pAxisSrc = input::AsAxis(source);
	if (!pAxisSrc) {
		input::ReportCheck("NULL != pAxisSrc");
		return;
	}
	CDX8InputAxis* pAxisDst = FindAxis(key);
	if (!pAxisDst) {
		input::ReportCheck("NULL != pAxisDst");
		return;
	}
	// Copying happens only between two different, visible axes of the same nonzero link group:
	// groups 2 and 2 copy, while 0 and 0 or 2 and 3 do not.
	if (pAxisDst == pAxisSrc || pAxisSrc->IsHidden() || pAxisDst->IsHidden() || pAxisSrc->GetLinked() == 0 ||
	    pAxisSrc->GetLinked() != pAxisDst->GetLinked())
		return;
	// The source is kept alive while its events' conflicts are removed from this map, which may
	// itself hold the source under another key.
	input::CHeldRef holdSource(pAxisSrc);
	const base::TValArray<CDX8InputAction*>& actions = pAxisSrc->GetActions();
	for (int32_t i = 0; i < actions.GetSize(); ++i) {
		CDX8InputAction* action = *actions.ElementAt(i);
		if (!action) {
			input::ReportCheck("NULL != pAction");
			continue;
		}
		const base::TValArray<CDX8InputEvent*>& events = action->GetEvents();
		for (int32_t j = 0; j < events.GetSize(); ++j) {
			CDX8InputEvent* event = *events.ElementAt(j);
			if (!event) {
				input::ReportCheck("NULL != pEvent");
				continue;
			}
			// Each event is held across RemoveConflicts, because the bindings that call rewrites
			// may include this very event.
			input::CHeldRef holdEvent(event);
			RemoveConflicts(*event);
		}
	}
	// The conflicts may have left this key.
	if (CDX8InputAxis* destination = FindAxis(key))
		destination->CopyFrom(*pAxisSrc);
}

void CDX8InputActionMap::SetEvent(int a_iAxisKey, int a_iAction, int a_iEvent, IBrellInputEvent* event)
{
	CDX8InputAxis* axis = FindAxis(a_iAxisKey);
	if (!m_mapAxes.IsValidKey(a_iAxisKey) || !axis) {
		input::ReportCheck("this->m_mapAxes.IsValidKey( a_iAxisKey )");
		return;
	}
	if (!axis->GetActions().IsValidIndex(a_iAction)) {
		input::ReportCheck("this->m_mapAxes[ a_iAxisKey ]->GetActions().IsValidIndex( a_iAction )");
		return;
	}
	CDX8InputAction* pAction = *axis->GetActions().ElementAt(a_iAction);
	if (!pAction) {
		input::ReportCheck("NULL != pAction");
		return;
	}
	CDX8InputEvent* pEvent = input::AsEvent(event);
	if (!pEvent) {
		input::ReportCheck("NULL != pEvent");
		return;
	}
	const int iEventCount = pAction->GetEventCount();
	// An index equal to the count, one past the last event, is let through; the action's SetEvent
	// decides what it does with it.
	if (!(a_iEvent <= iEventCount)) {
		input::ReportCheck("a_iEvent <= iEventCount");
		return;
	}
	// The conflicts may include the event itself, and the action may go
	// with its axis.
	input::CHeldRef holdEvent(pEvent);
	input::CHeldRef holdAction(pAction);
	// Conflicts are removed before the event is placed, so this call never turns the new binding
	// itself into a None event.
	RemoveConflicts(*pEvent);
	pAction->SetEvent(a_iEvent, pEvent);
}

void CDX8InputActionMap::ClearEvent(int axisKey, int action, int event)
{
	// The spawned event starts with one reference. SetEvent and the action take their own, so
	// releasing the spawn's reference leaves the event to wherever SetEvent stored it.
	CDX8InputEvent* none = CDX8InputEvent::SpawnInstance(INPUTEVENT_NONE);
	SetEvent(axisKey, action, event, none);
	none->Release();
}

void CDX8InputActionMap::RemoveConflicts(IBrellInputEvent* event)
{
	CDX8InputEvent* pEvent = input::AsEvent(event);
	if (!pEvent) {
		input::ReportCheck("NULL != pEvent");
		return;
	}
	// Held for the same reason as in SetEvent: the event may be one of the bindings that are
	// rewritten.
	input::CHeldRef hold(pEvent);
	RemoveConflicts(*pEvent);
}

void CDX8InputActionMap::RemoveConflicts(const CDX8InputEvent& event)
{
	// Null axes are skipped; each axis skips itself when it is hidden.
	for (const TAxes::SEntry* e = m_mapAxes.First(); e; e = m_mapAxes.Next(e))
		if (e->Value)
			e->Value->RemoveConflicts(event);
}

void CDX8InputActionMap::FindConflicts(const CDX8InputEvent& event, base::TValArray<SEventLocation>& list)
{
	// Axes append entries with pActionMap null, and only the entries added by this call are
	// stamped, so earlier entries from other maps keep theirs. A list of 2 that grows to 5 gets
	// this map in entries 2 to 4.
	const int32_t first = list.GetSize();
	for (const TAxes::SEntry* e = m_mapAxes.First(); e; e = m_mapAxes.Next(e))
		if (e->Value)
			e->Value->FindConflicts(event, list);
	for (int32_t i = first; i < list.GetSize(); ++i)
		list.ElementAt(i)->pActionMap = this;
}

// --- Content ---

void CDX8InputActionMap::Clear()
{
	// The walk ends: GetNextAxisKey returns false until GetFirstAxisKey is called again.
	m_pKeyCursor = nullptr;
	// Taken out first: releasing an axis may reach code that looks at the map.
	while (const TAxes::SEntry* e = m_mapAxes.First()) {
		CDX8InputAxis* axis = e->Value;
		m_mapAxes.Remove(e->Key);
		if (axis)
			axis->Release();
	}
	m_strName = CDX8InputAction::kUnnamed;
	m_iMouseAxisMode = 0;
	m_fMouseSensitivity = kDefaultMouseSensitivity;
	m_uExclusive = 0;
	m_uEnableJoystick = 0;
	m_uEnableForceFeedback = 0;
}

void CDX8InputActionMap::CopyFrom(const CDX8InputActionMap& other)
{
	// Self-copy returns first, because Clear would otherwise empty the source before it is read.
	if (&other == this)
		return;
	Clear();
	m_strName = other.m_strName;
	m_iMouseAxisMode = other.m_iMouseAxisMode;
	// The exclusive, joystick and force-feedback switches are not copied and stay at zero from
	// Clear.
	m_fMouseSensitivity = other.m_fMouseSensitivity;
	// Added oldest first, so the copy walks in the source's order.
	const auto entries = Entries(other.m_mapAxes);
	// Each source axis becomes a new copy with one reference; a null axis stays null under its
	// key.
	for (auto it = entries.rbegin(); it != entries.rend(); ++it)
		m_mapAxes.Add((*it)->Key) = (*it)->Value ? CDX8InputAxis::CreateCopy(*(*it)->Value) : nullptr;
}

void CDX8InputActionMap::ReadXML(const base::CStdXMLTreeNode& a_Node, int* a_pSkipped)
{
	input::CheckElementName(a_Node, "ActionMap");
	// Clear runs first, so nothing from the previous contents survives the read and the settings
	// start at their defaults.
	Clear();
	m_strName = input::Attribute(a_Node, "Name");
	input::ReadFloatAttribute(a_Node, "MouseSensitivity", m_fMouseSensitivity);
	input::ReadIntAttribute(a_Node, "MouseAxisMode", m_iMouseAxisMode);
	input::ReadFlagAttribute(a_Node, "Exclusive", m_uExclusive);
	input::ReadFlagAttribute(a_Node, "EnableJoystick", m_uEnableJoystick);
	input::ReadFlagAttribute(a_Node, "EnableForceFeedback", m_uEnableForceFeedback);
	// An "Axis" without a readable "Index" takes the key of the one before.
	int32_t key = -1;
	// The first Axis with no readable Index goes under key -1. Each axis starts with the one
	// reference that StoreAxis takes over. A key seen twice keeps the later axis, releases the
	// earlier one and counts one skipped entry.
	input::ForEachChild(a_Node, "Axis", [&](const base::CStdXMLTreeNode& child) {
		input::ReadIntAttribute(child, "Index", key);
		CDX8InputAxis* axis = input::NewRef<CDX8InputAxis>();
		axis->ReadXML(child, a_pSkipped);
		if (StoreAxis(key, axis) && a_pSkipped)
			++*a_pSkipped;
	});
}

void CDX8InputActionMap::WriteXML(base::CStdXMLTreeNode& a_Parent) const
{
	base::CStdXMLTreeNode& node = input::AddElement(a_Parent, "ActionMap");
	input::SetAttribute(node, "Name", m_strName.c_str());
	input::SetAttribute(node, "MouseAxisMode", m_iMouseAxisMode);
	input::SetAttribute(node, "MouseSensitivity", m_fMouseSensitivity);
	input::SetAttribute(node, "Exclusive", static_cast<int32_t>(m_uExclusive));
	input::SetAttribute(node, "EnableJoystick", static_cast<int32_t>(m_uEnableJoystick));
	input::SetAttribute(node, "EnableForceFeedback", static_cast<int32_t>(m_uEnableForceFeedback));

	// The keys are sorted so the file lists axes by ascending key, whatever the table's walk
	// order: keys walked as 5, 1, 3 are written as 1, 3, 5. A key holding a null axis gets no
	// element.
	std::vector<int32_t> keys;
	for (const TAxes::SEntry* e = m_mapAxes.First(); e; e = m_mapAxes.Next(e))
		keys.push_back(e->Key);
	std::sort(keys.begin(), keys.end());
	for (int32_t key : keys) {
		const CDX8InputAxis* axis = FindAxis(key);
		if (!axis)
			continue;
		base::CStdXMLTreeNode& axisNode = input::AddElement(node, "Axis");
		input::SetAttribute(axisNode, "Index", key);
		axis->WriteXML(axisNode);
	}
}

// --- Files ---

bool CDX8InputActionMap::IsFileName(const char* name)
{
	// Null and empty names are refused.
	if (!name || !*name)
		return false;
	int n = 0;
	// n is the index of the character being checked, so the 64th character (n = 63) fails and a
	// name of at most 63 plain characters passes. Dots, slashes and spaces fail.
	for (const char* p = name; *p; ++p, ++n) {
		const char c = *p;
		const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
		                   c == '-';
		if (!plain || n >= kMaxNameChars)
			return false;
	}
	return true;
}

bool CDX8InputActionMap::FilePath(const base::CString& name, base::CString& path)
{
	// The warning shows at most 80 characters of the name, and path is left unchanged on refusal.
	if (!IsFileName(name.c_str())) {
		logging.Log(base::LOG_WARN,
		            "CDX8InputActionMap -> no controller file for the name '%.80s': names are letters, digits, "
		            "'_' and '-', at most %d characters.",
		            name.c_str(), kMaxNameChars);
		return false;
	}
	base::CString file;
	file.format(kFileFormat, name.c_str());
	// The formatted engine path is expanded, so the name "Pad" gives "Controller_Pad.xml" in the
	// Config folder.
	path = base::CreatePathName(file);
	return true;
}

bool CDX8InputActionMap::Load()
{
	base::CString path;
	// False both for a name that cannot name a file and for a file that could not be read.
	return FilePath(m_strName, path) && LoadFromFile(path.c_str());
}

void CDX8InputActionMap::Save()
{
	base::CString path;
	// The result of SaveToFile is dropped; a failure shows only as its warning.
	if (FilePath(m_strName, path))
		SaveToFile(path.c_str());
}

bool CDX8InputActionMap::LoadFromFile(const char* path)
{
	// A null path opens the empty name rather than being dereferenced.
	base::CStdFile file(path ? path : "");
	const int size = file.GetSize();
	// A size of zero or less reads nothing and logs nothing, and files over 1 << 20 = 1048576
	// bytes are refused with a warning. In both cases the map is untouched because ReadXML has not
	// run yet.
	if (size <= 0)
		return false;
	if (size > kMaxFileBytes) {
		logging.Log(base::LOG_WARN, "CDX8InputActionMap::LoadFromFile -> '%s' is larger than %d bytes: not read.",
		            file.GetFileName(), kMaxFileBytes);
		return false;
	}
	base::CStdXMLParser parser;
	parser.SetXML(file);
	// The parser returns a tree that this method owns; each path from here on deletes root once.
	base::CStdXMLTreeNode* root = parser.Parse();
	if (!root) {
		logging.Log(base::LOG_WARN, "CDX8InputActionMap::LoadFromFile -> '%s' is not a controller file (%s): not read.",
		            file.GetFileName(), parser.getErrorString().c_str());
		return false;
	}
	const base::CStdXMLTreeNodeList& children = root->GetChildNodeList();
	// Only the first child of the root is read, which matches SaveToFile writing the ActionMap
	// element as the only child of a Controller root.
	const base::CStdXMLTreeNode* content = children.GetSize() > 0 ? children[0] : nullptr;
	if (!content) {
		logging.Log(base::LOG_WARN, "CDX8InputActionMap::LoadFromFile -> '%s' holds no action map: not read.",
		            file.GetFileName());
		delete root;
		return false;
	}

	// The map keeps the name it was loaded under: its file is the one read,
	// whatever name the file gives.
	const base::CString name = m_strName;
	int skipped = 0;
	ReadXML(*content, &skipped);
	const base::TXMLAttributes* attributes = content->GetAttributes();
	if (attributes && attributes->KeyExists("Name") && !(m_strName == name))
		logging.Log(base::LOG_WARN, "CDX8InputActionMap::LoadFromFile -> '%s' names its map '%.80s'; it stays '%s'.",
		            file.GetFileName(), m_strName.c_str(), name.c_str());
	m_strName = name;
	delete root;
	// Each axis is split into the four actions of its positions, whether or not the file gets
	// rewritten afterwards.
	for (const TAxes::SEntry* e = m_mapAxes.First(); e; e = m_mapAxes.Next(e))
		if (e->Value)
			e->Value->SplitDirections();

	// Server and null-device runs return here: the map is loaded but the file is not touched.
	if (base::blGlobal.bIsServer || base::blGlobal.bNullDevice)
		return true;
	// A rewrite would drop the entries that were not read, so the file is kept as it is.
	if (skipped > 0) {
		logging.Log(base::LOG_WARN,
		            "CDX8InputActionMap::LoadFromFile -> '%s' holds %d entries that were not read (unknown event "
		            "types, axes given twice); it is not rewritten.",
		            file.GetFileName(), skipped);
		return true;
	}
	// The file is rewritten in normalised form under the same path; a failed write still leaves
	// the load a success.
	SaveToFile(path);
	return true;
}

bool CDX8InputActionMap::SaveToFile(const char* path)
{
	if (!path || !*path)
		return false;
	// The target is expanded before the temporary name is formed from it.
	const base::CString target = base::CreatePathName(path);
	base::CString temporary = target;
	temporary += kTemporarySuffix;

	// A "Controller" root named after the map wraps the ActionMap element, matching what
	// LoadFromFile reads back as the root's first child.
	base::CStdXMLTreeNode* root = input::NewElement("Controller");
	input::SetAttribute(*root, "Name", m_strName.c_str());
	WriteXML(*root);
	base::CStdFile file(temporary.c_str());
	bool written = base::CStdXMLParser::CreateXMLFile(file, root);
	delete root;

	// What was written must read back whole before it replaces the file.
	if (written) {
		base::CStdXMLParser check;
		check.SetXML(file);
		base::CStdXMLTreeNode* back = check.Parse();
		written = back != nullptr;
		delete back;
	}
	// On success the rename replaces the target; on any failure the temporary file is removed and
	// the target is left as it was.
	const std::string from = os::ToPosixPath(temporary.c_str());
	if (written)
		written = std::rename(from.c_str(), os::ToPosixPath(target.c_str()).c_str()) == 0;
	if (!written) {
		std::remove(from.c_str());
		logging.Log(base::LOG_WARN, "CDX8InputActionMap::SaveToFile -> '%s' could not be written.", target.c_str());
	}
	return written;
}
