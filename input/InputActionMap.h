// The action map: one controller's axes by integer key with its device
// settings, the rebinding operations that keep an input bound once per map,
// and the controller file that stores it.
//
// The file of a map is "$0\Bin\Config\Controller_<name>.xml"; names are
// letters, digits, '_' and '-', at most kMaxNameChars (IsFileName), so a
// name never reaches another folder. Files come from mods: larger than
// kMaxFileBytes, malformed or without content they are refused with one
// warning and leave the map unchanged. Loading normalises the axes and
// rewrites the file (through a temporary file renamed over it) unless the
// process is the dedicated server, runs with "-nulldevice", or the file held
// entries the reader could not keep. Main thread only.
#pragma once

#include "base/String.h"
#include "base/ValArray.h"
#include "input/BrellInput.h"
#include "input/InputAction.h"
#include "input/InputTable.h"

#include <cstdint>

class CDX8InputActionMap : public CDX8InputBase, public IBrellInputActionMap
{
public:
	using TAxes = input::TKeyTable<CDX8InputAxis*>;

	static constexpr const char* kFileFormat = "$0\\Bin\\Config\\Controller_%s.xml";
	static constexpr int kMaxNameChars = 63;
	static constexpr int kMaxFileBytes = 1 << 20;
	static constexpr float kDefaultMouseSensitivity = 10.0f;

	CDX8InputActionMap() = default;
	// Copies take the name, the mouse settings and deep copies of the axes;
	// their device switches stay off.
	CDX8InputActionMap(const CDX8InputActionMap& other);
	CDX8InputActionMap& operator=(const CDX8InputActionMap& other);
	~CDX8InputActionMap() override;

	// --- IBrellInputActionMap ---
	bool IsExclusive() const override { return m_uExclusive != 0; }
	bool IsJoystickEnabled() const override { return m_uEnableJoystick != 0; }
	bool IsForceFeedbackEnabled() const override { return m_uEnableForceFeedback != 0; }
	void GetName(base::CString* a_pstrName) override;
	int GetMouseAxisMode() const override { return m_iMouseAxisMode; }
	float GetMouseSensitivity() const override { return m_fMouseSensitivity; }
	void SetName(const base::CString& name) override { m_strName = name; }
	void SetMouseAxisMode(int mode) override { m_iMouseAxisMode = mode; }
	void SetMouseSensitivity(float sensitivity) override { m_fMouseSensitivity = sensitivity; }
	void EnableJoystick(bool enable) override { m_uEnableJoystick = enable ? 1 : 0; }
	void EnableForceFeedback(bool enable) override { m_uEnableForceFeedback = enable ? 1 : 0; }
	bool GetFirstAxisKey(int* a_piKey) override;
	bool GetNextAxisKey(int* a_piKey) override;
	bool HasAxis(int key) override { return m_mapAxes.IsValidKey(key); }
	IBrellInputAxis* GetAxis(int key) override;
	void SetAxis(int key, IBrellInputAxis* axis) override;
	bool RemoveAxis(int key) override;
	void CopyLinkedAxis(int key, IBrellInputAxis* source) override;
	void ClearEvent(int axisKey, int action, int event) override;
	void SetEvent(int a_iAxisKey, int a_iAction, int a_iEvent, IBrellInputEvent* event) override;
	void RemoveConflicts(IBrellInputEvent* event) override;
	bool Load() override;
	void Save() override;

	const TAxes& GetAxes() const { return m_mapAxes; }
	TAxes& GetAxes() { return m_mapAxes; }
	// The axis of a key, null when there is none (not reported).
	CDX8InputAxis* FindAxis(int key) const;
	const base::CString& GetNameText() const { return m_strName; }
	// No axes, "[Unnamed]", the default settings.
	void Clear();
	void CopyFrom(const CDX8InputActionMap& other);
	// An "ActionMap" element. Axes that replace one read before, and events
	// of unknown types, are counted in *a_pSkipped.
	void ReadXML(const base::CStdXMLTreeNode& a_Node, int* a_pSkipped = nullptr);
	// Appends the "ActionMap" element, its axes by ascending key.
	void WriteXML(base::CStdXMLTreeNode& a_Parent) const;
	// Reads a controller file (an engine path) and normalises its axes; the
	// map keeps its name. False when nothing was read (the map unchanged).
	bool LoadFromFile(const char* path);
	// Writes the file through a temporary file renamed over it; false when
	// it could not be written (the old file stays).
	bool SaveToFile(const char* path);
	// Appends every binding of the same input in the map's axes.
	void FindConflicts(const CDX8InputEvent& event, base::TValArray<SEventLocation>& list);
	void RemoveConflicts(const CDX8InputEvent& event);

	// Whether a name may name a controller file.
	static bool IsFileName(const char* name);
	// The expanded path of a name's controller file; false (reported) for a
	// name that may not name one.
	static bool FilePath(const base::CString& name, base::CString& path);

private:
	// Stores the axis (taking over the caller's reference); true when it
	// replaced one.
	bool StoreAxis(int key, CDX8InputAxis* axis);
	void ResetCursorAt(const TAxes::SEntry* entry);

	const TAxes::SEntry* m_pKeyCursor = nullptr;  // null: no walk (GetNextAxisKey is false)
	TAxes m_mapAxes;
	base::CString m_strName = CDX8InputAction::kUnnamed;
	int32_t m_iMouseAxisMode = 0;
	float m_fMouseSensitivity = kDefaultMouseSensitivity;
	uint32_t m_uExclusive = 0;
	uint32_t m_uEnableJoystick = 0;
	uint32_t m_uEnableForceFeedback = 0;
};

namespace input {

CDX8InputActionMap* AsActionMap(IBrellInputActionMap* map);

}  // namespace input
