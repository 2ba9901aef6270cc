/*
 * Implements actions, which hold input events and match them against input messages, and axes,
 * which hold actions. Each list entry owns one reference: entries come in with AddRef or as a
 * fresh object. ReleaseAll, RemoveEntry and ReplaceEntry give references back, each taking the
 * entry out of its slot before releasing it. Copies are deep: CopyFrom clones each event or copies
 * each action, so a copy shares no entry with its source. ReadXML and WriteXML move the same
 * fields to and from XML nodes, and the conflict walk runs from axis to action to event, skipping
 * hidden owners and hidden events.
 */
#include "input/InputAction.h"

#include "base/XMLParser.h"
#include "input/InputXML.h"

namespace {

// Releases every entry from the last to the first and leaves the list empty.
template <class T>
void ReleaseAll(base::TValArray<T*>& items)
{
	// Taken out first: a release may reach code that looks at the list.
	while (!items.IsEmpty()) {
		T* item = *items.ElementAt(items.GetSize() - 1);
		items.RemoveAt(items.GetSize() - 1);
		if (item)
			item->Release();
	}
	items.RemoveAll();
}

// The list's entry at an index; null, reported, for an index outside it.
template <class T>
T* EntryAt(const base::TValArray<T*>& items, int index, const char* check)
{
	// Gives the stored pointer without adding a reference, so the caller gets no reference of its
	// own.
	if (!items.IsValidIndex(index)) {
		input::ReportCheck(check);
		return nullptr;
	}
	return *items.ElementAt(index);
}

// Takes the entry at an index out of the list (closing the gap) and
// releases it.
template <class T>
void RemoveEntry(base::TValArray<T*>& items, int index, const char* check)
{
	if (!items.IsValidIndex(index)) {
		input::ReportCheck(check);
		return;
	}
	T* item = *items.ElementAt(index);
	// Removing closes the gap, so every later entry's index drops by one.
	items.RemoveAt(index);
	if (item)
		item->Release();
}

// Stores an item at a valid index with a reference of its own, releasing the
// one it replaces.
template <class T>
void ReplaceEntry(base::TValArray<T*>& items, int index, T* item)
{
	// The new reference is taken before the old one goes, so storing the entry already at that
	// index nets zero: AddRef raises its count by one, and Release lowers it back. The index must
	// be valid and the item non-null, since neither is checked here.
	item->AddRef();
	T* old = *items.ElementAt(index);
	*items.ElementAt(index) = item;
	if (old)
		old->Release();
}

void CopyName(const base::CString& name, base::CString* a_pstrName)
{
	// A null destination is reported and nothing is written.
	if (!a_pstrName) {
		input::ReportCheck("NULL != a_pstrName");
		return;
	}
	*a_pstrName = name;
}

}  // namespace

namespace input {

// Each cast gives null for an object of another implementation of the interface; callers report
// that and change nothing.
CDX8InputEvent* AsEvent(IBrellInputEvent* event) { return dynamic_cast<CDX8InputEvent*>(event); }
CDX8InputAction* AsAction(IBrellInputAction* action) { return dynamic_cast<CDX8InputAction*>(action); }
CDX8InputAxis* AsAxis(IBrellInputAxis* axis) { return dynamic_cast<CDX8InputAxis*>(axis); }

}  // namespace input

// --- CDX8InputAction ---

CDX8InputAction::CDX8InputAction(const CDX8InputAction& other) : CDX8InputBase(other), IBrellInputAction(other)
{
	// CopyFrom empties this object first, then takes the other's fields and clones of its events.
	CopyFrom(other);
}

CDX8InputAction& CDX8InputAction::operator=(const CDX8InputAction& other)
{
	CopyFrom(other);
	return *this;
}

// Gives back the reference each listed event holds.
CDX8InputAction::~CDX8InputAction() { ReleaseAll(m_arrEvents); }

void CDX8InputAction::GetName(base::CString* a_pstrName) { CopyName(m_strName, a_pstrName); }

bool CDX8InputAction::HasEventOfType(int type)
{
	// Null entries are skipped; the answer is true as soon as one event has the type.
	for (int32_t i = 0; i < m_arrEvents.GetSize(); ++i)
		if (const CDX8InputEvent* event = *m_arrEvents.ElementAt(i); event && event->GetType() == type)
			return true;
	return false;
}

void CDX8InputAction::AddEvent(IBrellInputEvent* a_pIEvent)
{
	if (!a_pIEvent) {
		input::ReportCheck("NULL != a_pIEvent");
		return;
	}
	CDX8InputEvent* event = input::AsEvent(a_pIEvent);
	if (!event) {
		input::ReportCheck("NULL != pEvent");
		return;
	}
	// The same event object is listed at most once through AddEvent; a second add changes nothing
	// and takes no reference.
	for (int32_t i = 0; i < m_arrEvents.GetSize(); ++i)
		if (*m_arrEvents.ElementAt(i) == event)
			return;
	// Unlike SetEvent, AddEvent stores the event with the scaling it already has.
	event->AddRef();
	m_arrEvents.Add() = event;
}

void CDX8InputAction::RemoveEvent(int index)
{
	RemoveEntry(m_arrEvents, index, "this->m_arrEvents.IsValidIndex( a_iIndex )");
}

void CDX8InputAction::SetEvent(int index, IBrellInputEvent* a_pIEvent)
{
	if (!a_pIEvent) {
		input::ReportCheck("NULL != a_pIEvent");
		return;
	}
	CDX8InputEvent* event = input::AsEvent(a_pIEvent);
	if (!event) {
		input::ReportCheck("NULL != pEvent");
		return;
	}
	// Index -1 or the current size appends. For a list of 3, indices 3 and -1 append, 0 to 2
	// replace, and 4 is reported.
	const bool append = index == -1 || index == m_arrEvents.GetSize();
	if (!append && !m_arrEvents.IsValidIndex(index)) {
		input::ReportCheck("this->m_arrEvents.IsValidIndex( a_iIndex )");
		return;
	}
	// The scaling is set on the given event object itself, so every other holder of that object
	// sees the action's scaling too.
	event->SetScaling(m_fScaling);
	if (append) {
		event->AddRef();
		m_arrEvents.Add() = event;
	} else {
		ReplaceEntry(m_arrEvents, index, event);
	}
}

IBrellInputEvent* CDX8InputAction::GetEvent(int index)
{
	// The returned event carries no reference of its own.
	return EntryAt(m_arrEvents, index, "this->m_arrEvents.IsValidIndex( a_iIndex )");
}

bool CDX8InputAction::Matches(const SInputMessage* a_pMessage, float* a_pValue)
{
	if (!a_pMessage) {
		input::ReportCheck("NULL != a_pMessage");
		return false;
	}
	float value = 0.0f;
	bool match = false;
	// Events are tried in list order, and the first match stops the loop, so its value is the one
	// reported.
	for (int32_t i = 0; i < m_arrEvents.GetSize() && !match; ++i)
		if (CDX8InputEvent* event = *m_arrEvents.ElementAt(i))
			match = event->Matches(a_pMessage, &value);
	// The value pointer may be null; when nothing matches, it reads 0.
	if (a_pValue)
		*a_pValue = match ? value : 0.0f;
	return match;
}

// Clone and CreateCopy both give a deep copy, with cloned events.
IBrellInputAction* CDX8InputAction::Clone() { return CreateCopy(*this); }

void CDX8InputAction::Clear()
{
	ReleaseAll(m_arrEvents);
	// The result is an unnamed action with no events, m_uHidden 0 and scaling 1.
	m_strName = kUnnamed;
	m_uHidden = 0;
	m_fScaling = 1.0f;
}

void CDX8InputAction::CopyFrom(const CDX8InputAction& other)
{
	// The self-copy guard matters: without it, Clear would release the very events about to be
	// cloned.
	if (&other == this)
		return;
	Clear();
	m_strName = other.m_strName;
	m_fScaling = other.m_fScaling;
	m_uHidden = other.m_uHidden;
	// Each event is cloned and the clone's reference goes to the list. Null entries are left out,
	// so the copy can be shorter than its source.
	for (int32_t i = 0; i < other.m_arrEvents.GetSize(); ++i)
		if (const CDX8InputEvent* event = *other.m_arrEvents.ElementAt(i))
			m_arrEvents.Add() = const_cast<CDX8InputEvent*>(event)->Clone();
}

CDX8InputAction* CDX8InputAction::CreateCopy(const CDX8InputAction& source)
{
	return input::NewRef<CDX8InputAction>(source);
}

void CDX8InputAction::ReadXML(const base::CStdXMLTreeNode& a_Node, int* a_pSkipped)
{
	input::CheckElementName(a_Node, "Action");
	// Clear comes first, so reading replaces every field and event rather than adding to them.
	Clear();
	m_strName = input::Attribute(a_Node, "Name");
	input::ReadFlagAttribute(a_Node, "Hidden", m_uHidden);
	input::ReadFloatAttribute(a_Node, "Scaling", m_fScaling);
	input::ForEachChild(a_Node, "Event", [&](const base::CStdXMLTreeNode& child) {
		const int type = CDX8InputEvent::GetTypeByName(input::Attribute(child, "Type").c_str());
		CDX8InputEvent* event = CDX8InputEvent::SpawnInstance(type);
		// An event type whose name gives no instance is reported and left out. It is counted in
		// *a_pSkipped when a counter is given.
		if (!event) {
			input::ReportCheck("NULL != pEvent");
			if (a_pSkipped)
				++*a_pSkipped;
			return;
		}
		event->ReadXML(child);
		m_arrEvents.Add() = event;
	});
}

void CDX8InputAction::WriteXML(base::CStdXMLTreeNode& a_Parent) const
{
	base::CStdXMLTreeNode& node = input::AddElement(a_Parent, "Action");
	input::SetAttribute(node, "Name", m_strName.c_str());
	input::SetAttribute(node, "Hidden", static_cast<int32_t>(m_uHidden));
	input::SetAttribute(node, "Scaling", m_fScaling);
	for (int32_t i = 0; i < m_arrEvents.GetSize(); ++i) {
		const CDX8InputEvent* event = *m_arrEvents.ElementAt(i);
		if (!event)
			continue;
		base::CStdXMLTreeNode& eventNode = input::AddElement(node, "Event");
		// The type is written by name so that ReadXML can turn it back through GetTypeByName.
		input::SetAttribute(eventNode, "Type", CDX8InputEvent::GetTypeName(event->GetType()));
		event->WriteXML(eventNode);
	}
}

bool CDX8InputAction::Conflicts(const CDX8InputEvent* candidate, const CDX8InputEvent& event) const
{
	// A null candidate, a hidden one or one that is not equal never conflicts.
	return candidate && !candidate->IsHidden() && candidate->IsEqual(event);
}

void CDX8InputAction::FindConflicts(const CDX8InputEvent& event, base::TValArray<SEventLocation>& list)
{
	// A hidden action reports no conflicts. The first two location fields stay null for the
	// enclosing axis to fill.
	if (IsHidden())
		return;
	for (int32_t i = 0; i < m_arrEvents.GetSize(); ++i)
		if (CDX8InputEvent* candidate = *m_arrEvents.ElementAt(i); Conflicts(candidate, event))
			list.Add() = SEventLocation{nullptr, nullptr, this, candidate};
}

void CDX8InputAction::RemoveConflicts(const CDX8InputEvent& event)
{
	if (IsHidden())
		return;
	for (int32_t i = 0; i < m_arrEvents.GetSize(); ++i) {
		CDX8InputEvent* candidate = *m_arrEvents.ElementAt(i);
		// Conflicting events become fresh NONE events at the same index, so indices and the list
		// length are kept. Events already of type NONE stay in place rather than being spawned
		// again.
		if (!Conflicts(candidate, event) || candidate->GetType() == INPUTEVENT_NONE)
			continue;
		*m_arrEvents.ElementAt(i) = CDX8InputEvent::SpawnInstance(INPUTEVENT_NONE);
		// The old event's reference is released only after its slot holds the replacement.
		candidate->Release();
	}
}

// --- CDX8InputAxis ---

CDX8InputAxis::CDX8InputAxis(const CDX8InputAxis& other) : CDX8InputBase(other), IBrellInputAxis(other)
{
	CopyFrom(other);
}

CDX8InputAxis& CDX8InputAxis::operator=(const CDX8InputAxis& other)
{
	CopyFrom(other);
	return *this;
}

CDX8InputAxis::~CDX8InputAxis() { ReleaseAll(m_arrActions); }

void CDX8InputAxis::GetName(base::CString* a_pstrName) { CopyName(m_strName, a_pstrName); }

bool CDX8InputAxis::HasEventOfType(int type)
{
	for (int32_t i = 0; i < m_arrActions.GetSize(); ++i)
		if (CDX8InputAction* action = *m_arrActions.ElementAt(i); action && action->HasEventOfType(type))
			return true;
	return false;
}

void CDX8InputAxis::AddAction(IBrellInputAction* a_pIAction)
{
	// A null pointer and an action of another implementation both fail the cast and are reported.
	// An action added twice is listed twice, each entry holding its own reference.
	CDX8InputAction* action = input::AsAction(a_pIAction);
	if (!action) {
		input::ReportCheck("NULL != a_pIAction");
		return;
	}
	action->AddRef();
	m_arrActions.Add() = action;
}

void CDX8InputAxis::RemoveAction(int index)
{
	RemoveEntry(m_arrActions, index, "this->m_arrActions.IsValidIndex( a_iIndex )");
}

void CDX8InputAxis::SetAction(int index, IBrellInputAction* a_pIAction)
{
	// Only an existing index can be replaced; unlike SetEvent, there is no append.
	if (!m_arrActions.IsValidIndex(index)) {
		input::ReportCheck("this->m_arrActions.IsValidIndex( a_iIndex )");
		return;
	}
	CDX8InputAction* action = input::AsAction(a_pIAction);
	if (!action) {
		input::ReportCheck("NULL != a_pIAction");
		return;
	}
	ReplaceEntry(m_arrActions, index, action);
}

IBrellInputAction* CDX8InputAxis::GetAction(int index)
{
	return EntryAt(m_arrActions, index, "this->m_arrActions.IsValidIndex( a_iIndex )");
}

IBrellInputAxis* CDX8InputAxis::Clone() { return CreateCopy(*this); }

void CDX8InputAxis::Clear()
{
	ReleaseAll(m_arrActions);
	// The result is an unnamed axis with no actions, m_uHidden 0 and m_iLinked 0.
	m_strName = CDX8InputAction::kUnnamed;
	m_uHidden = 0;
	m_iLinked = 0;
}

void CDX8InputAxis::CopyFrom(const CDX8InputAxis& other)
{
	if (&other == this)
		return;
	Clear();
	m_strName = other.m_strName;
	m_uHidden = other.m_uHidden;
	m_iLinked = other.m_iLinked;
	// Actions are copied through CreateCopy, which clones their events too, so the copy shares
	// nothing with its source.
	for (int32_t i = 0; i < other.m_arrActions.GetSize(); ++i)
		if (const CDX8InputAction* action = *other.m_arrActions.ElementAt(i))
			m_arrActions.Add() = CDX8InputAction::CreateCopy(*action);
}

CDX8InputAxis* CDX8InputAxis::CreateCopy(const CDX8InputAxis& source)
{
	return input::NewRef<CDX8InputAxis>(source);
}

void CDX8InputAxis::ReadXML(const base::CStdXMLTreeNode& a_Node, int* a_pSkipped)
{
	input::CheckElementName(a_Node, "Axis");
	Clear();
	m_strName = input::Attribute(a_Node, "Name");
	input::ReadFlagAttribute(a_Node, "Hidden", m_uHidden);
	input::ReadIntAttribute(a_Node, "Linked", m_iLinked);
	input::ForEachChild(a_Node, "Action", [&](const base::CStdXMLTreeNode& child) {
		// Every Action child becomes an action, even when all its events were skipped. *a_pSkipped
		// totals the skipped events over all actions.
		CDX8InputAction* action = input::NewRef<CDX8InputAction>();
		action->ReadXML(child, a_pSkipped);
		m_arrActions.Add() = action;
	});
}

void CDX8InputAxis::WriteXML(base::CStdXMLTreeNode& a_Node) const
{
	// Writes onto the node the caller supplies, which ReadXML expects to be named Axis, while each
	// action adds its own Action element.
	input::SetAttribute(a_Node, "Name", m_strName.c_str());
	input::SetAttribute(a_Node, "Hidden", static_cast<int32_t>(m_uHidden));
	input::SetAttribute(a_Node, "Linked", m_iLinked);
	for (int32_t i = 0; i < m_arrActions.GetSize(); ++i)
		if (const CDX8InputAction* action = *m_arrActions.ElementAt(i))
			action->WriteXML(a_Node);
}

void CDX8InputAxis::SplitDirections()
{
	// One new action per position: positions from POSITIVE_FIXED on are hidden, even positions get
	// scaling 1, and odd ones get -1.
	CDX8InputAction* targets[POSITIONS];
	for (int position = 0; position < POSITIONS; ++position) {
		targets[position] = input::NewRef<CDX8InputAction>();
		targets[position]->SetHidden(position >= POSITIVE_FIXED);
		targets[position]->SetScaling(position % 2 == 0 ? 1.0f : -1.0f);
	}
	for (int32_t i = 0; i < m_arrActions.GetSize(); ++i) {
		const CDX8InputAction* action = *m_arrActions.ElementAt(i);
		if (!action)
			continue;
		const base::TValArray<CDX8InputEvent*>& events = action->GetEvents();
		for (int32_t j = 0; j < events.GetSize(); ++j) {
			CDX8InputEvent* event = *events.ElementAt(j);
			if (!event)
				continue;
			const auto* movement = dynamic_cast<const CDX8InputEventMouseMovement*>(event);
			// Mouse movement on any axis but Z, and mouse factor events, are hidden before they
			// are placed.
			if ((movement && movement->GetAxis() != INPUTAXIS_Z) || event->GetType() == INPUTEVENT_MOUSE_FACTOR)
				event->SetHidden(true);
			// Written as !(>= 0) so that a NaN scaling also counts as negative.
			const bool negative = !(event->GetScaling() >= 0.0f);
			// Hidden events go to the fixed pair and others to the plain pair, with the negative
			// one at +1. A visible event with scaling -0.5 goes to POSITIVE + 1.
			const int position = (event->IsHidden() ? POSITIVE_FIXED : POSITIVE) + (negative ? 1 : 0);
			CDX8InputAction* target = targets[position];
			// Name and scaling come from the last event placed in a target. With events from two
			// actions, the target ends with the second action's name and that event's scaling,
			// replacing the ±1 set above.
			target->SetName(action->GetNameText());
			target->SetScaling(event->GetScaling());
			// The event is shared, not copied: the target takes its own reference before the old
			// actions are released below.
			event->AddRef();
			target->m_arrEvents.Add() = event;
		}
	}
	ReleaseAll(m_arrActions);
	// Every target is listed, including those that got no event, each keeping the reference it was
	// made with.
	for (CDX8InputAction* target : targets)
		m_arrActions.Add() = target;
}

void CDX8InputAxis::FindConflicts(const CDX8InputEvent& event, base::TValArray<SEventLocation>& list)
{
	if (IsHidden())
		return;
	// Only entries added by this axis's actions get pAxis, so entries already in the list keep
	// theirs.
	const int32_t first = list.GetSize();
	for (int32_t i = 0; i < m_arrActions.GetSize(); ++i)
		if (CDX8InputAction* action = *m_arrActions.ElementAt(i))
			action->FindConflicts(event, list);
	for (int32_t i = first; i < list.GetSize(); ++i)
		list.ElementAt(i)->pAxis = this;
}

void CDX8InputAxis::RemoveConflicts(const CDX8InputEvent& event)
{
	// A hidden axis removes nothing; each action then checks its own hidden flag.
	if (IsHidden())
		return;
	for (int32_t i = 0; i < m_arrActions.GetSize(); ++i)
		if (CDX8InputAction* action = *m_arrActions.ElementAt(i))
			action->RemoveConflicts(event);
}
