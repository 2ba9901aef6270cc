// Actions (named lists of events) and axes (named lists of actions), with
// their part of the controller file and the conflict search of rebinding.
// A loaded axis always has the four actions of SplitDirections. Containers
// hold one reference to each element. Main thread only.
#pragma once

#include "base/String.h"
#include "base/ValArray.h"
#include "input/BrellInput.h"
#include "input/InputEvent.h"

#include <cstdint>

class CDX8InputAction : public CDX8InputBase, public IBrellInputAction
{
public:
	static constexpr const char* kUnnamed = "[Unnamed]";

	CDX8InputAction() = default;
	CDX8InputAction(const CDX8InputAction& other);
	CDX8InputAction& operator=(const CDX8InputAction& other);
	~CDX8InputAction() override;

	// --- IBrellInputAction ---
	void GetName(base::CString* a_pstrName) override;
	void SetName(const base::CString& name) override { m_strName = name; }
	bool IsHidden() const override { return m_uHidden != 0; }
	void SetHidden(bool hidden) override { m_uHidden = hidden ? 1 : 0; }
	bool HasEventOfType(int type) override;
	void AddEvent(IBrellInputEvent* a_pIEvent) override;
	void RemoveEvent(int index) override;
	void SetEvent(int index, IBrellInputEvent* a_pIEvent) override;
	IBrellInputEvent* GetEvent(int index) override;
	int GetEventCount() override { return m_arrEvents.GetSize(); }
	bool Matches(const SInputMessage* a_pMessage, float* a_pValue) override;
	IBrellInputAction* Clone() override;

	const base::TValArray<CDX8InputEvent*>& GetEvents() const { return m_arrEvents; }
	const base::CString& GetNameText() const { return m_strName; }
	// The scaling an event gets when SetEvent puts it here.
	float GetScaling() const { return m_fScaling; }
	void SetScaling(float scaling) { m_fScaling = scaling; }
	// No events, "[Unnamed]", not hidden, scaling 1.
	void Clear();
	// A deep copy: clones of the source's events.
	void CopyFrom(const CDX8InputAction& other);
	// An "Action" element; events of an unknown type are left out and
	// counted in *a_pSkipped.
	void ReadXML(const base::CStdXMLTreeNode& a_Node, int* a_pSkipped = nullptr);
	// Appends the "Action" element to the parent.
	void WriteXML(base::CStdXMLTreeNode& a_Parent) const;
	// Appends the bindings of the same input, not hidden, to the list (map
	// and axis left null); nothing in a hidden action.
	void FindConflicts(const CDX8InputEvent& event, base::TValArray<SEventLocation>& list);
	// Makes those bindings "None" events, in place.
	void RemoveConflicts(const CDX8InputEvent& event);

	// A copy of an action with one reference.
	static CDX8InputAction* CreateCopy(const CDX8InputAction& source);

private:
	friend class CDX8InputAxis;  // SplitDirections moves events between actions

	bool Conflicts(const CDX8InputEvent* candidate, const CDX8InputEvent& event) const;

	base::TValArray<CDX8InputEvent*> m_arrEvents;
	base::CString m_strName = kUnnamed;
	float m_fScaling = 1.0f;
	uint32_t m_uHidden = 0;
};

class CDX8InputAxis : public CDX8InputBase, public IBrellInputAxis
{
public:
	// The four actions of a loaded axis, by position.
	enum EPosition : int
	{
		POSITIVE = 0,        // rebindable
		NEGATIVE = 1,
		POSITIVE_FIXED = 2,  // hidden
		NEGATIVE_FIXED = 3,
		POSITIONS = 4,
	};

	CDX8InputAxis() = default;
	CDX8InputAxis(const CDX8InputAxis& other);
	CDX8InputAxis& operator=(const CDX8InputAxis& other);
	~CDX8InputAxis() override;

	// --- IBrellInputAxis ---
	void GetName(base::CString* a_pstrName) override;
	void SetName(const base::CString& name) override { m_strName = name; }
	bool IsHidden() const override { return m_uHidden != 0; }
	void SetHidden(bool hidden) override { m_uHidden = hidden ? 1 : 0; }
	bool HasEventOfType(int type) override;
	void AddAction(IBrellInputAction* a_pIAction) override;
	void RemoveAction(int index) override;
	void SetAction(int index, IBrellInputAction* a_pIAction) override;
	IBrellInputAction* GetAction(int index) override;
	int GetActionCount() override { return m_arrActions.GetSize(); }
	IBrellInputAxis* Clone() override;

	const base::TValArray<CDX8InputAction*>& GetActions() const { return m_arrActions; }
	// The linked group: 0 none; axes of the same group in two maps are
	// copied over each other when one is rebound.
	int32_t GetLinked() const { return m_iLinked; }
	void Clear();
	void CopyFrom(const CDX8InputAxis& other);
	// An "Axis" element (its "Index" is the map's).
	void ReadXML(const base::CStdXMLTreeNode& a_Node, int* a_pSkipped = nullptr);
	// Writes into the map's "Axis" element.
	void WriteXML(base::CStdXMLTreeNode& a_Node) const;
	// Rearranges the events into the four actions of EPosition by the sign
	// of their scaling and their hidden flag; mouse movement other than the
	// wheel and the mouse factor become hidden.
	void SplitDirections();
	// Nothing for a hidden axis.
	void FindConflicts(const CDX8InputEvent& event, base::TValArray<SEventLocation>& list);
	void RemoveConflicts(const CDX8InputEvent& event);

	static CDX8InputAxis* CreateCopy(const CDX8InputAxis& source);

private:
	base::TValArray<CDX8InputAction*> m_arrActions;
	base::CString m_strName = CDX8InputAction::kUnnamed;
	uint32_t m_uHidden = 0;
	int32_t m_iLinked = 0;
};

namespace input {

// The classes of the input model behind interface pointers (dynamic casts):
// null for a null pointer and for objects of other classes.
CDX8InputEvent* AsEvent(IBrellInputEvent* event);
CDX8InputAction* AsAction(IBrellInputAction* action);
CDX8InputAxis* AsAxis(IBrellInputAxis* axis);

}  // namespace input
