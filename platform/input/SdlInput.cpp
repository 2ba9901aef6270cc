// The display back end over SDL2: keyboard, mouse and focus from an event
// watch (which sees pumped and pushed events alike, so the layer keeps its own
// state rather than SDL's, which ignores pushed events), game controllers and
// joysticks opened once at the start, haptic effects, and rumble for the
// controllers without a haptic device.
#include "platform/input/Effect.h"
#include "platform/input/InputPrivate.h"
#include "platform/input/SdlHaptic.h"
#include "platform/window/Window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace dinput::detail {

namespace {

// Longest rumble in milliseconds; Start also uses it when the duration or the iteration count is
// INFINITE, so that rumble ends after about 65.5 s unless it is started again.
constexpr uint32_t kMaxRumbleMs = 65535;
// SDL axes run -32768..32767, and adding this gives the raw 0..65535, e.g. -32768 gives 0 and 0
// gives 32768; trigger axes, 0..32767 in SDL, land in 32768..65535.
constexpr int32_t kRawCentre = 32768;
constexpr int kMouseButtonCount = 5;

// Axis a is reported under the GUID at index a, both for controllers and for plain joysticks.
const GUID* const kAxisGuids[kJoystickAxes] = {&GUID_XAxis,  &GUID_YAxis,  &GUID_ZAxis,
                                               &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis};

// The controller axis of each joystick axis X..Rz: the sticks, then the
// triggers on Z and Rz.
const SDL_GameControllerAxis kPadAxes[kJoystickAxes] = {
	SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,  SDL_CONTROLLER_AXIS_TRIGGERLEFT,
	SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
};

// Relies on the four d-pad buttons being consecutive in SDL's enum, as ReadJoystick's loop from
// DPAD_UP also does.
bool IsDpad(int button) { return button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; }

// Hundredths of a degree clockwise from up; centred (or impossible) is all bits.
uint32_t PovFromHat(uint8_t hat)
{
	// A combined hat such as SDL_HAT_RIGHTUP gives 4500, that is 45 degrees; bits no case names,
	// such as up with down, read as centred.
	switch (hat) {
	case SDL_HAT_UP: return 0;
	case SDL_HAT_RIGHTUP: return 4500;
	case SDL_HAT_RIGHT: return 9000;
	case SDL_HAT_RIGHTDOWN: return 13500;
	case SDL_HAT_DOWN: return 18000;
	case SDL_HAT_LEFTDOWN: return 22500;
	case SDL_HAT_LEFT: return 27000;
	case SDL_HAT_LEFTUP: return 31500;
	default: return 0xFFFFFFFFu;
	}
}

// Plays one effect on an SDL haptic device; m_Id stays -1 until the first Download creates the
// effect and goes back to -1 on Unload, which the destructor also calls.
class CHapticPlayer final : public CEffectPlayer
{
public:
	explicit CHapticPlayer(SDL_Haptic* haptic) : m_pHaptic(haptic) {}
	~CHapticPlayer() override { Unload(); }

	HRESULT Download(const SEffectParams& params) override
	{
		// The whole effect is converted on every download, so a later Download replaces all its
		// fields, not only the changed ones.
		SDL_HapticEffect effect = HapticEffect(params);
		// A failed creation is reported as DIERR_DEVICEFULL and leaves m_Id at -1, so the next
		// Download tries to create the effect again.
		if (m_Id < 0) {
			m_Id = SDL_HapticNewEffect(m_pHaptic, &effect);
			return m_Id < 0 ? DIERR_DEVICEFULL : DI_OK;
		}
		return SDL_HapticUpdateEffect(m_pHaptic, m_Id, &effect) < 0 ? DIERR_GENERIC : DI_OK;
	}
	HRESULT Start(uint32_t iterations) override
	{
		const Uint32 n = iterations == INFINITE ? SDL_HAPTIC_INFINITY : iterations;
		if (SDL_HapticRunEffect(m_pHaptic, m_Id, n) < 0)
			return DIERR_GENERIC;
		m_bStarted = true;
		return DI_OK;
	}
	HRESULT Stop() override
	{
		// The flag is cleared even when SDL fails to stop the effect.
		m_bStarted = false;
		return SDL_HapticStopEffect(m_pHaptic, m_Id) < 0 ? DIERR_GENERIC : DI_OK;
	}
	void Unload() override
	{
		if (m_Id >= 0)
			SDL_HapticDestroyEffect(m_pHaptic, m_Id);
		m_Id = -1;
		m_bStarted = false;
	}
	bool Playing() override
	{
		if (m_Id < 0)
			return false;
		// Devices that report status are asked directly, so an effect that ran out reads as
		// stopped; for the others the flag set by Start holds until Stop or Unload.
		if (SDL_HapticQuery(m_pHaptic) & SDL_HAPTIC_STATUS)
			return SDL_HapticGetEffectStatus(m_pHaptic, m_Id) == 1;
		return m_bStarted;
	}
	bool Emulated() const override { return false; }

private:
	SDL_Haptic* m_pHaptic;
	int m_Id = -1;
	bool m_bStarted = false;
};

// Constant, ramp and periodic effects as rumble: |level| x gain for the
// effect's duration times its iterations, at most 65535 ms; no envelope.
class CRumblePlayer final : public CEffectPlayer
{
public:
	explicit CRumblePlayer(SDL_Joystick* joystick) : m_pJoystick(joystick) {}
	~CRumblePlayer() override { Unload(); }

	HRESULT Download(const SEffectParams& params) override
	{
		// The strength fraction is scaled to SDL's 0..0xFFFF and used for both motors; e.g. 0.5
		// gives lround(32767.5) = 32768.
		m_Strength = static_cast<Uint16>(std::lround(RumbleStrength(params) * 0xFFFF));
		// Kept in microseconds; Start turns it into whole milliseconds.
		m_Duration = params.Duration;
		// A rumble already under way takes the new strength at once, for only the time it had
		// left, so a download neither restarts nor lengthens it; Playing has just checked that the
		// end lies ahead.
		if (Playing()) {
			const Uint32 left = m_End - SDL_GetTicks();
			SDL_JoystickRumble(m_pJoystick, m_Strength, m_Strength, left);
		}
		return DI_OK;
	}
	HRESULT Start(uint32_t iterations) override
	{
		uint64_t total = kMaxRumbleMs;
		if (m_Duration != INFINITE && iterations != INFINITE)
			total = std::min<uint64_t>(static_cast<uint64_t>(m_Duration / 1000) * iterations, kMaxRumbleMs);
		if (SDL_JoystickRumble(m_pJoystick, m_Strength, m_Strength, static_cast<Uint32>(total)) < 0)
			return DIERR_GENERIC;
		m_End = SDL_GetTicks() + static_cast<Uint32>(total);
		// A duration under 1000 us gives 0 ms, and the player counts as not playing.
		m_bPlaying = total > 0;
		return DI_OK;
	}
	HRESULT Stop() override
	{
		// An idle player sends nothing, so stopping it does not cut short a rumble that another
		// player on the same joystick started.
		if (m_bPlaying)
			SDL_JoystickRumble(m_pJoystick, 0, 0, 0);
		m_bPlaying = false;
		return DI_OK;
	}
	void Unload() override { Stop(); }
	bool Playing() override
	{
		// The signed difference of the 32-bit tick values stays right across the counter's
		// wraparound; once the end is reached the flag is cleared here.
		if (m_bPlaying && static_cast<int32_t>(m_End - SDL_GetTicks()) <= 0)
			m_bPlaying = false;
		return m_bPlaying;
	}
	bool Emulated() const override { return true; }

private:
	SDL_Joystick* m_pJoystick;
	Uint16 m_Strength = 0;
	uint32_t m_Duration = INFINITE;
	Uint32 m_End = 0;
	bool m_bPlaying = false;
};

// One opened device; Joystick is closed on its own only when there is no Controller, because the
// controller's joystick comes from the controller.
struct SPad
{
	SDL_Joystick* Joystick = nullptr;
	SDL_GameController* Controller = nullptr;
	SDL_Haptic* Haptic = nullptr;
	SJoystickInfo Info;
	std::vector<int> Buttons;  // the SDL button of each button instance
};

class CSdlBackEnd final : public IBackEnd
{
public:
	bool Start() override
	{
		// Set before the joystick subsystem starts: controllers are read
		// whatever window has the focus (their devices are background ones).
		SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
		m_Systems = 0;
		// Each group starts on its own so that a missing one does not stop the rest; m_Systems
		// records the ones that started, and Stop quits exactly those.
		for (Uint32 system : {SDL_INIT_EVENTS, SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER, SDL_INIT_HAPTIC})
			if (SDL_InitSubSystem(system) == 0)
				m_Systems |= system;
		// Only events are required; without joysticks or haptics the back end still serves
		// keyboard, mouse and focus.
		if (!(m_Systems & SDL_INIT_EVENTS))
			return false;
		if (m_Systems & SDL_INIT_JOYSTICK) {
			// Their state is read by polling; nobody takes their events.
			SDL_JoystickEventState(SDL_IGNORE);
			SDL_GameControllerEventState(SDL_IGNORE);
			// Pads are only the devices that opened, so pad indices can differ from SDL's device
			// indices when an open fails.
			for (int i = 0; i < SDL_NumJoysticks(); ++i)
				Open(i);
		}
		// The watch sees only later focus changes, so the window focused now is the start value; 0
		// means none.
		SDL_Window* focus = SDL_GetKeyboardFocus();
		m_FocusWindow = focus ? SDL_GetWindowID(focus) : 0;
		SDL_AddEventWatch(&Watch, this);
		return true;
	}

	void Stop() override
	{
		// The watch goes first, so no event reaches Take while the pads and the focus are torn
		// down.
		SDL_DelEventWatch(&Watch, this);
		for (SPad& pad : m_Pads) {
			if (pad.Haptic)
				SDL_HapticClose(pad.Haptic);
			if (pad.Controller)
				SDL_GameControllerClose(pad.Controller);
			else if (pad.Joystick)
				SDL_JoystickClose(pad.Joystick);
		}
		m_Pads.clear();
		m_FocusWindow = 0;
		if (m_Systems)
			SDL_QuitSubSystem(m_Systems);
		m_Systems = 0;
	}

	bool HasKeyboardAndMouse() const override { return true; }
	int JoystickCount() const override { return static_cast<int>(m_Pads.size()); }
	// index must be below JoystickCount; it is not checked.
	const SJoystickInfo& Joystick(int index) const override { return m_Pads[static_cast<size_t>(index)].Info; }
	void UpdateJoysticks() override
	{
		// With joystick events ignored, this update is what refreshes the state that ReadJoystick
		// polls.
		if (m_Systems & SDL_INIT_JOYSTICK)
			SDL_JoystickUpdate();
	}

	void ReadJoystick(int index, SJoystickRaw& out) override
	{
		const SPad& pad = m_Pads[static_cast<size_t>(index)];
		if (pad.Controller) {
			// Axes the controller lacks keep whatever out already held.
			for (int a = 0; a < kJoystickAxes; ++a)
				if (SDL_GameControllerHasAxis(pad.Controller, kPadAxes[a]))
					out.Axes[a] = kRawCentre + SDL_GameControllerGetAxis(pad.Controller, kPadAxes[a]);
			uint8_t hat = SDL_HAT_CENTERED;
			const uint8_t bits[4] = {SDL_HAT_UP, SDL_HAT_DOWN, SDL_HAT_LEFT, SDL_HAT_RIGHT};
			// The d-pad buttons OR into one hat; up with right gives SDL_HAT_RIGHTUP and so 4500.
			for (int d = 0; d < 4; ++d)
				if (SDL_GameControllerGetButton(pad.Controller,
				                                static_cast<SDL_GameControllerButton>(SDL_CONTROLLER_BUTTON_DPAD_UP + d)))
					hat |= bits[d];
			out.Pov[0] = PovFromHat(hat);
			// Instance b reads the SDL button that Open recorded for it, so the values follow the
			// object list; pressed is 0x80.
			for (size_t b = 0; b < pad.Buttons.size() && b < static_cast<size_t>(kJoystickButtons); ++b)
				out.Buttons[b] = SDL_GameControllerGetButton(pad.Controller,
				                                             static_cast<SDL_GameControllerButton>(pad.Buttons[b]))
				                     ? 0x80
				                     : 0;
			return;
		}
		// Axes past the sixth fill the sliders in SDL's order, as in Open's object list; axes,
		// hats and buttons beyond the caps are not read.
		const int axes = std::min(SDL_JoystickNumAxes(pad.Joystick), kJoystickAxes + kJoystickSliders);
		for (int a = 0; a < axes; ++a)
			out.Axes[a] = kRawCentre + SDL_JoystickGetAxis(pad.Joystick, a);
		const int hats = std::min(SDL_JoystickNumHats(pad.Joystick), kJoystickHats);
		for (int h = 0; h < hats; ++h)
			out.Pov[h] = PovFromHat(SDL_JoystickGetHat(pad.Joystick, h));
		const int buttons = std::min(SDL_JoystickNumButtons(pad.Joystick), kJoystickButtons);
		for (int b = 0; b < buttons; ++b)
			out.Buttons[b] = SDL_JoystickGetButton(pad.Joystick, b) ? 0x80 : 0;
	}

	bool HasFocus(void* hWnd) override
	{
		// The handle goes through the window layer to its SDL window; a null handle, or no focused
		// window (0), gives false.
		SDL_Window* window = hWnd ? static_cast<SDL_Window*>(win::NativeHandle(hWnd)) : nullptr;
		return window && m_FocusWindow != 0 && SDL_GetWindowID(window) == m_FocusWindow;
	}

	CEffectPlayer* NewEffectPlayer(int joystick, EEffectType type) override
	{
		const SPad& pad = m_Pads[static_cast<size_t>(joystick)];
		// A pad with a haptic device uses only that device, and gets no player for a type it does
		// not support; rumble is tried only on pads without one.
		if (pad.Haptic)
			return (SDL_HapticQuery(pad.Haptic) & SdlHapticType(type)) ? new CHapticPlayer(pad.Haptic) : nullptr;
		// Condition effects get no rumble player; only the other types play as rumble.
		if (pad.Info.Rumble && !IsCondition(type))
			return new CRumblePlayer(pad.Joystick);
		return nullptr;
	}

	void SetGain(int joystick, uint32_t gain) override
	{
		SDL_Haptic* haptic = m_Pads[static_cast<size_t>(joystick)].Haptic;
		if (haptic && (SDL_HapticQuery(haptic) & SDL_HAPTIC_GAIN))
			SDL_HapticSetGain(haptic, static_cast<int>(gain * 100 / kFullRange));
	}

	void SetAutoCenter(int joystick, bool on) override
	{
		SDL_Haptic* haptic = m_Pads[static_cast<size_t>(joystick)].Haptic;
		if (haptic && (SDL_HapticQuery(haptic) & SDL_HAPTIC_AUTOCENTER))
			SDL_HapticSetAutocenter(haptic, on ? 100 : 0);
	}

private:
	void Open(int index)
	{
		SPad pad;
		// A controller's joystick is taken from the controller, not opened a second time.
		if (SDL_IsGameController(index)) {
			pad.Controller = SDL_GameControllerOpen(index);
			pad.Joystick = pad.Controller ? SDL_GameControllerGetJoystick(pad.Controller) : nullptr;
		} else {
			pad.Joystick = SDL_JoystickOpen(index);
		}
		// A device that fails to open gets no pad.
		if (!pad.Joystick)
			return;
		SJoystickInfo& info = pad.Info;
		const char* name = SDL_JoystickName(pad.Joystick);
		info.Name = name ? name : "Joystick";
		if (pad.Controller) {
			info.Gamepad = true;
			// Axis objects keep their X..Rz instance even when some axes are missing, so a
			// controller without triggers lists instances 0, 1, 3 and 4.
			for (int a = 0; a < kJoystickAxes; ++a)
				if (SDL_GameControllerHasAxis(pad.Controller, kPadAxes[a]))
					info.Objects.push_back({*kAxisGuids[a], EObject::Axis, a});
			// A single POV object if the controller has any d-pad button.
			for (int d = SDL_CONTROLLER_BUTTON_DPAD_UP; d <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++d)
				if (SDL_GameControllerHasButton(pad.Controller, static_cast<SDL_GameControllerButton>(d))) {
					info.Objects.push_back({GUID_POV, EObject::Pov, 0});
					break;
				}
			// SDL's button order; the d-pad is the hat.
			for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
				if (!IsDpad(b) && SDL_GameControllerHasButton(pad.Controller, static_cast<SDL_GameControllerButton>(b))) {
					// Instances are dense: the nth button found gets instance n, and pad.Buttons
					// maps it back to its SDL button.
					info.Objects.push_back({GUID_Button, EObject::Button, static_cast<int>(pad.Buttons.size())});
					pad.Buttons.push_back(b);
				}
		} else {
			// Sliders are numbered from 0 after the six axes, e.g. SDL axis 7 becomes slider 1.
			for (int a = 0; a < SDL_JoystickNumAxes(pad.Joystick) && a < kJoystickAxes + kJoystickSliders; ++a)
				info.Objects.push_back(a < kJoystickAxes ? SObject{*kAxisGuids[a], EObject::Axis, a}
				                                         : SObject{GUID_Slider, EObject::Slider, a - kJoystickAxes});
			for (int h = 0; h < SDL_JoystickNumHats(pad.Joystick); ++h)
				info.Objects.push_back({GUID_POV, EObject::Pov, h});
			for (int b = 0; b < SDL_JoystickNumButtons(pad.Joystick); ++b)
				info.Objects.push_back({GUID_Button, EObject::Button, b});
		}
		// Opened only when the haptic subsystem started and SDL answers 1 (haptic), not 0 or an
		// error.
		if ((m_Systems & SDL_INIT_HAPTIC) && SDL_JoystickIsHaptic(pad.Joystick) == 1)
			pad.Haptic = SDL_HapticOpenFromJoystick(pad.Joystick);
		// Rumble stands in only when there is no haptic device, so a pad never plays through both.
		info.Rumble = !pad.Haptic && SDL_JoystickHasRumble(pad.Joystick) == SDL_TRUE;
		info.Effects = pad.Haptic || info.Rumble;
		m_Pads.push_back(std::move(pad));
	}

	static int SDLCALL Watch(void* self, SDL_Event* e)
	{
		static_cast<CSdlBackEnd*>(self)->Take(*e);
		return 0;
	}

	void Take(const SDL_Event& e)
	{
		switch (e.type) {
		case SDL_KEYDOWN:
		case SDL_KEYUP:
			// Repeats are dropped, so the layer sees only presses and releases.
			if (!e.key.repeat)
				InputKey(ScanCodeFromSdl(e.key.keysym.scancode), e.type == SDL_KEYDOWN, e.key.timestamp);
			break;
		case SDL_MOUSEMOTION: InputMouseMove(e.motion.xrel, e.motion.yrel); break;
		case SDL_MOUSEWHEEL: {
			// The fractional motion is kept, and a flipped wheel is negated so that the sign
			// always means the same direction; e.g. half a notch gives lround(0.5 * kWheelNotch).
			float notches = e.wheel.preciseY;
			if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
				notches = -notches;
			InputMouseWheel(static_cast<int>(std::lround(notches * kWheelNotch)));
			break;
		}
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
			// Only SDL buttons 1..5 are passed on.
			if (e.button.button >= SDL_BUTTON_LEFT && e.button.button < SDL_BUTTON_LEFT + kMouseButtonCount) {
				// SDL counts left, middle, right; the record left, right, middle.
				static const int kOrder[kMouseButtonCount] = {0, 2, 1, 3, 4};
				// E.g. SDL_BUTTON_RIGHT (3) gives index 2 and so record button 1.
				InputMouseButton(kOrder[e.button.button - SDL_BUTTON_LEFT], e.type == SDL_MOUSEBUTTONDOWN);
			}
			break;
		case SDL_WINDOWEVENT:
			if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
				std::lock_guard guard(Lock());
				const bool gained = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
				// A loss from a window other than the tracked one keeps the tracked focus, so a
				// gain for a new window that arrives before the old window's loss is not wiped.
				if (gained)
					m_FocusWindow = e.window.windowID;
				else if (m_FocusWindow == e.window.windowID)
					m_FocusWindow = 0;
				// Every focus event tells the layer, even a loss from a window that was not
				// tracked; true means lost.
				InputFocusChanged(!gained);
			}
			break;
		default: break;
		}
	}

	Uint32 m_Systems = 0;
	std::vector<SPad> m_Pads;
	Uint32 m_FocusWindow = 0;
};

}  // namespace

IBackEnd& SdlBackEnd()
{
	// One back end per process, made on first use; Stop resets its state, so it can be started
	// again.
	static CSdlBackEnd back;
	return back;
}

}  // namespace dinput::detail
