// The fake back end: scripted controllers, input played by tests, scripted
// answers and the call log (InputFake.h).
#include "platform/input/Effect.h"
#include "platform/input/InputFake.h"
#include "platform/input/InputPrivate.h"
#include "platform/os/Os.h"

#include <algorithm>

namespace dinput {

using namespace detail;

namespace {

// Cap on the log, so a long test cannot grow Calls without bound. Note drops lines past it.
constexpr size_t kMaxCalls = 100000;

// Indexed by axis number. AddJoystick clamps its axis count to kJoystickAxes before reading this
// table.
const GUID* const kAxisGuids[kJoystickAxes] = {&GUID_XAxis,  &GUID_YAxis,  &GUID_ZAxis,
                                               &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis};

// Info is what the back end reports for the controller. Raw is what ReadJoystick copies out,
// written by SetAxis, SetButton and SetHat.
struct SFakeJoystick
{
	SJoystickInfo Info;
	SJoystickRaw Raw{};
};

struct SScript
{
	fake::EOp Op;
	int Device;
	HRESULT Code;
	// The matching calls still to answer. Scripted erases the entry when this reaches 0, and
	// Answer never adds one below 1.
	int Times;
};

struct SFake
{
	std::vector<SFakeJoystick> Joysticks;
	std::vector<SScript> Scripts;
	std::vector<std::string> Calls;
	bool KeepCalls = true;
	// Starts true. Key and the mouse calls deliver nothing while it is false.
	bool Focus = true;
};

SFake& Fake()
{
	// Made on first use, so it exists whenever either the back end or the fake:: calls reach it.
	static SFake fake;
	return fake;
}

// Plays nothing. It only remembers whether Start came after the last Stop or Unload.
class CFakePlayer final : public CEffectPlayer
{
public:
	HRESULT Download(const SEffectParams&) override { return DI_OK; }
	HRESULT Start(uint32_t) override
	{
		m_bPlaying = true;
		return DI_OK;
	}
	HRESULT Stop() override
	{
		m_bPlaying = false;
		return DI_OK;
	}
	void Unload() override { m_bPlaying = false; }
	bool Playing() override { return m_bPlaying; }
	bool Emulated() const override { return false; }

private:
	bool m_bPlaying = false;
};

class CFakeBackEnd final : public IBackEnd
{
public:
	bool Start() override { return true; }
	void Stop() override {}
	bool HasKeyboardAndMouse() const override { return true; }
	int JoystickCount() const override { return static_cast<int>(Fake().Joysticks.size()); }
	// Unchecked index: callers must keep it within 0..JoystickCount()-1.
	const SJoystickInfo& Joystick(int index) const override { return Fake().Joysticks[static_cast<size_t>(index)].Info; }
	void UpdateJoysticks() override {}
	void ReadJoystick(int index, SJoystickRaw& out) override
	{
		// An out-of-range index leaves out as it was.
		if (index >= 0 && index < JoystickCount())
			out = Fake().Joysticks[static_cast<size_t>(index)].Raw;
	}
	bool HasFocus(void*) override { return Fake().Focus; }
	CEffectPlayer* NewEffectPlayer(int, EEffectType) override { return new CFakePlayer(); }

	bool Scripted(fake::EOp op, int device, HRESULT& code) override
	{
		auto& scripts = Fake().Scripts;
		for (auto it = scripts.begin(); it != scripts.end(); ++it) {
			// Scripts are searched in the order added, and kAnyDevice matches every device. For
			// example, Answer(Poll, 0, code, 2) answers the next two Polls on joystick 0 with
			// code, the second of them erases it, and a third Poll finds nothing and returns
			// false.
			if (it->Op != op || (it->Device != device && it->Device != fake::kAnyDevice))
				continue;
			code = it->Code;
			// The erase invalidates it, which is why the function returns right after.
			if (--it->Times <= 0)
				scripts.erase(it);
			return true;
		}
		return false;
	}
	bool Logs() const override { return Fake().KeepCalls; }
	void Note(int device, const std::string& line) override
	{
		if (Fake().Calls.size() < kMaxCalls)
			Fake().Calls.push_back(DeviceName(device) + ": " + line);
	}
};

// Null for an unknown index, which is how the Set calls ignore it.
SFakeJoystick* Find(int joystick)
{
	auto& all = Fake().Joysticks;
	return joystick >= 0 && joystick < static_cast<int>(all.size()) ? &all[static_cast<size_t>(joystick)] : nullptr;
}

}  // namespace

namespace detail {

IBackEnd& FakeBackEnd()
{
	static CFakeBackEnd back;
	return back;
}

}  // namespace detail

namespace fake {

void Reset()
{
	std::lock_guard guard(Lock());
	SFake& f = Fake();
	f.Joysticks.clear();
	f.Scripts.clear();
	f.Calls.clear();
	f.KeepCalls = true;
	// InputFocusChanged is called only when the focus was lost, so devices see it come back.
	if (!f.Focus) {
		f.Focus = true;
		InputFocusChanged(false);
	}
}

int AddJoystick(const SJoystick& joystick)
{
	std::lock_guard guard(Lock());
	SFakeJoystick j;
	// A null name becomes an empty one.
	j.Info.Name = joystick.Name ? joystick.Name : "";
	j.Info.Effects = joystick.ForceFeedback;
	const int axes = std::clamp(joystick.Axes, 0, kJoystickAxes);
	// Objects go in the order axes, sliders, hats, buttons, which is the order EnumObjects
	// reports. Only the axis count is clamped.
	for (int i = 0; i < axes; ++i)
		j.Info.Objects.push_back({*kAxisGuids[i], EObject::Axis, i});
	for (int i = 0; i < joystick.Sliders; ++i)
		j.Info.Objects.push_back({GUID_Slider, EObject::Slider, i});
	for (int i = 0; i < joystick.Hats; ++i)
		j.Info.Objects.push_back({GUID_POV, EObject::Pov, i});
	for (int i = 0; i < joystick.Buttons; ++i)
		j.Info.Objects.push_back({GUID_Button, EObject::Button, i});
	// Axes start at rest (32767) and hats at 0xFFFFFFFF. Buttons stay 0 from Raw{}.
	for (int32_t& axis : j.Raw.Axes)
		axis = 32767;
	for (uint32_t& pov : j.Raw.Pov)
		pov = 0xFFFFFFFFu;
	Fake().Joysticks.push_back(j);
	// Controllers are only appended, and Reset clears them all, so the new one's index is the last
	// position.
	return static_cast<int>(Fake().Joysticks.size()) - 1;
}

void SetAxis(int joystick, int axis, int32_t value)
{
	std::lock_guard guard(Lock());
	// Indices kJoystickAxes and kJoystickAxes+1 are the two sliders.
	if (SFakeJoystick* j = Find(joystick); j && axis >= 0 && axis < kJoystickAxes + kJoystickSliders)
		j->Raw.Axes[axis] = value;
}

void SetButton(int joystick, int button, bool down)
{
	std::lock_guard guard(Lock());
	// 0x80 is the pressed bit of a DirectInput button byte.
	if (SFakeJoystick* j = Find(joystick); j && button >= 0 && button < kJoystickButtons)
		j->Raw.Buttons[button] = down ? 0x80 : 0;
}

void SetHat(int joystick, int hat, uint32_t value)
{
	std::lock_guard guard(Lock());
	if (SFakeJoystick* j = Find(joystick); j && hat >= 0 && hat < kJoystickHats)
		j->Raw.Pov[hat] = value;
}

// Like a display, the fake delivers input only while its window has the focus.
void Key(uint8_t scanCode, bool down)
{
	// Focus is read without the lock, and the entry point takes the lock itself.
	if (Fake().Focus)
		InputKey(scanCode, down, os::TickCount());
}

void MouseMove(int dx, int dy)
{
	if (Fake().Focus)
		InputMouseMove(dx, dy);
}

void MouseWheel(int delta)
{
	if (Fake().Focus)
		InputMouseWheel(delta);
}

void MouseButton(int button, bool down)
{
	if (Fake().Focus)
		InputMouseButton(button, down);
}

void Focus(bool gained)
{
	std::lock_guard guard(Lock());
	Fake().Focus = gained;
	// InputFocusChanged is called even when the focus does not change.
	InputFocusChanged(!gained);
}

void Answer(EOp op, int device, HRESULT code, int times)
{
	std::lock_guard guard(Lock());
	// A count of 0 or less adds no script.
	if (times > 0)
		Fake().Scripts.push_back({op, device, code, times});
}

// Returned without the lock. The test reads and clears it directly.
std::vector<std::string>& Calls() { return Fake().Calls; }

void KeepCalls(bool keep)
{
	std::lock_guard guard(Lock());
	Fake().KeepCalls = keep;
}

}  // namespace fake

}  // namespace dinput
