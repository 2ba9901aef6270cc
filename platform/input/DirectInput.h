// The input device layer: keyboard, mouse, game controllers and force
// feedback with the objects, records and result codes of DirectInput 8, the
// device interface the input service was written against.
//
// DirectInput8Create gives the DirectInput object; it enumerates the game
// controllers (once: a controller plugged in later is not seen by that
// object) and creates devices for them and for the system keyboard and mouse.
// A device takes a cooperative level, one of the three standard data formats
// (c_dfDIKeyboard, c_dfDIMouse2, c_dfDIJoystick2; their records are
// byte-exact: 256, 20 and 272 bytes) and 32-bit properties for the whole
// device, and is read while acquired: the immediate state, and for the
// keyboard buffered items (DIDEVICEOBJECTDATA, 20 bytes) in a ring of
// DIPROP_BUFFERSIZE items. A full ring drops new items and the next read
// answers DI_BUFFEROVERFLOW.
//
// Foreground devices follow the focus of their cooperative window: without
// it Acquire answers DIERR_OTHERAPPHASPRIO; losing it unacquires them, empties
// the ring and releases every key and button; reads then answer
// DIERR_INPUTLOST until the next Acquire. Mouse axes sum the motion (X, Y) and
// the wheel (Z, kWheelNotch a notch); in DIPROPAXISMODE_REL each read gives
// the motion since the last one. Joystick axes are 0..65535 after the dead
// zone and saturation (0..10000 of the half range, around the centre); hats
// are hundredths of a degree clockwise from up, 0xFFFFFFFF when centred.
//
// Back ends follow the window layer (win::CurrentBackEnd() when the first
// DirectInput object is made): Display reads SDL2 (keyboard, mouse, game
// controllers, joysticks, haptic devices, else rumble), Fake plays the
// scripted devices of InputFake.h, Headless (a dedicated server) has no
// devices at all. Force-feedback effects are the eleven standard types; effect
// files ("*.ffe") are XML files of this layer, described in README.md here.
//
// Results are HRESULT-style codes: success is >= 0. Objects are reference
// counted (AddRef / Release); a device keeps its DirectInput object alive and
// an effect its device. Everything belongs to the main thread; only the
// display's event callback may run elsewhere, and it takes the layer's lock.
#pragma once

#include <cstdint>

namespace dinput {

using HRESULT = int32_t;

constexpr bool Succeeded(HRESULT code) { return code >= 0; }
constexpr bool Failed(HRESULT code) { return code < 0; }

constexpr HRESULT Code(uint32_t bits) { return static_cast<HRESULT>(bits); }

// --- Result codes ---

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_NOEFFECT = 1;        // already acquired; needs no polling
constexpr HRESULT DI_BUFFEROVERFLOW = 1;  // items were lost since the last read
constexpr HRESULT DI_PROPNOEFFECT = 1;
constexpr HRESULT DI_POLLEDDEVICE = 2;
constexpr HRESULT DI_DOWNLOADSKIPPED = 3;
constexpr HRESULT DI_EFFECTRESTARTED = 4;
constexpr HRESULT DI_TRUNCATED = 8;
constexpr HRESULT DI_WRITEPROTECT = 0x13;

constexpr HRESULT E_PENDING = Code(0x8000000A);
constexpr HRESULT DIERR_UNSUPPORTED = Code(0x80004001);
constexpr HRESULT DIERR_NOINTERFACE = Code(0x80004002);
constexpr HRESULT DIERR_GENERIC = Code(0x80004005);
constexpr HRESULT DIERR_DEVICENOTREG = Code(0x80040154);
constexpr HRESULT DIERR_INSUFFICIENTPRIVS = Code(0x80040200);
constexpr HRESULT DIERR_DEVICEFULL = Code(0x80040201);
constexpr HRESULT DIERR_MOREDATA = Code(0x80040202);
constexpr HRESULT DIERR_NOTDOWNLOADED = Code(0x80040203);
constexpr HRESULT DIERR_HASEFFECTS = Code(0x80040204);
constexpr HRESULT DIERR_NOTEXCLUSIVEACQUIRED = Code(0x80040205);
constexpr HRESULT DIERR_INCOMPLETEEFFECT = Code(0x80040206);
constexpr HRESULT DIERR_NOTBUFFERED = Code(0x80040207);
constexpr HRESULT DIERR_EFFECTPLAYING = Code(0x80040208);
constexpr HRESULT DIERR_UNPLUGGED = Code(0x80040209);
constexpr HRESULT DIERR_REPORTFULL = Code(0x8004020A);
constexpr HRESULT DIERR_MAPFILEFAIL = Code(0x8004020B);
constexpr HRESULT DIERR_NOTFOUND = Code(0x80070002);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = Code(0x80070005);
constexpr HRESULT DIERR_NOTACQUIRED = Code(0x8007000C);
constexpr HRESULT DIERR_OUTOFMEMORY = Code(0x8007000E);
constexpr HRESULT DIERR_NOTINITIALIZED = Code(0x80070015);
constexpr HRESULT DIERR_INPUTLOST = Code(0x8007001E);
constexpr HRESULT DIERR_INVALIDPARAM = Code(0x80070057);
constexpr HRESULT DIERR_ACQUIRED = Code(0x800700AA);
constexpr HRESULT DIERR_ALREADYINITIALIZED = Code(0x800704DF);

constexpr uint32_t DIRECTINPUT_VERSION = 0x0800;
constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr int DIENUM_STOP = 0;
constexpr int DIENUM_CONTINUE = 1;
constexpr int kMaxPathChars = 260;

// --- Identifiers ---

struct GUID
{
	uint32_t Data1;
	uint16_t Data2;
	uint16_t Data3;
	uint8_t Data4[8];
};
bool operator==(const GUID& a, const GUID& b);

// This layer's own identifiers: a kind in Data1, an instance in Data2.
constexpr GUID MakeGuid(uint32_t kind, uint16_t instance = 0)
{
	return {kind, instance, 0, {'K', 'Q', 'I', 'N', 'P', 'U', 'T', 0}};
}

inline constexpr GUID GUID_SysKeyboard = MakeGuid(0x0101);
inline constexpr GUID GUID_SysMouse = MakeGuid(0x0102);
// Game controller n of a DirectInput object (its instance GUID).
constexpr GUID GUID_Joystick(uint16_t n) { return MakeGuid(0x0103, n); }

// Object types reported by EnumObjects.
inline constexpr GUID GUID_XAxis = MakeGuid(0x0201);
inline constexpr GUID GUID_YAxis = MakeGuid(0x0202);
inline constexpr GUID GUID_ZAxis = MakeGuid(0x0203);
inline constexpr GUID GUID_RxAxis = MakeGuid(0x0204);
inline constexpr GUID GUID_RyAxis = MakeGuid(0x0205);
inline constexpr GUID GUID_RzAxis = MakeGuid(0x0206);
inline constexpr GUID GUID_Slider = MakeGuid(0x0207);
inline constexpr GUID GUID_Button = MakeGuid(0x0208);
inline constexpr GUID GUID_Key = MakeGuid(0x0209);
inline constexpr GUID GUID_POV = MakeGuid(0x020A);
inline constexpr GUID GUID_Unknown = MakeGuid(0x020B);

// The eleven standard effect types.
inline constexpr GUID GUID_ConstantForce = MakeGuid(0x0301);
inline constexpr GUID GUID_RampForce = MakeGuid(0x0302);
inline constexpr GUID GUID_Square = MakeGuid(0x0303);
inline constexpr GUID GUID_Sine = MakeGuid(0x0304);
inline constexpr GUID GUID_Triangle = MakeGuid(0x0305);
inline constexpr GUID GUID_SawtoothUp = MakeGuid(0x0306);
inline constexpr GUID GUID_SawtoothDown = MakeGuid(0x0307);
inline constexpr GUID GUID_Spring = MakeGuid(0x0308);
inline constexpr GUID GUID_Damper = MakeGuid(0x0309);
inline constexpr GUID GUID_Inertia = MakeGuid(0x030A);
inline constexpr GUID GUID_Friction = MakeGuid(0x030B);

// --- Records (byte-exact) ---

struct DIDEVICEOBJECTDATA
{
	uint32_t dwOfs;        // keyboard: the scan code (DIK_)
	uint32_t dwData;       // keyboard: bit 7 set for a press
	uint32_t dwTimeStamp;  // milliseconds
	uint32_t dwSequence;
	uint32_t uAppData;
};
static_assert(sizeof(DIDEVICEOBJECTDATA) == 20);

struct DIMOUSESTATE2
{
	int32_t lX;
	int32_t lY;
	int32_t lZ;
	uint8_t rgbButtons[8];  // left, right, middle, X1, X2
};
static_assert(sizeof(DIMOUSESTATE2) == 20);

constexpr int kJoystickAxes = 6;
constexpr int kJoystickSliders = 2;
constexpr int kJoystickHats = 4;
constexpr int kJoystickButtons = 128;

struct DIJOYSTATE2
{
	int32_t lX, lY, lZ, lRx, lRy, lRz;
	int32_t rglSlider[kJoystickSliders];
	uint32_t rgdwPOV[kJoystickHats];
	uint8_t rgbButtons[kJoystickButtons];
	int32_t lVX, lVY, lVZ, lVRx, lVRy, lVRz;
	int32_t rglVSlider[kJoystickSliders];
	int32_t lAX, lAY, lAZ, lARx, lARy, lARz;
	int32_t rglASlider[kJoystickSliders];
	int32_t lFX, lFY, lFZ, lFRx, lFRy, lFRz;
	int32_t rglFSlider[kJoystickSliders];
};
static_assert(sizeof(DIJOYSTATE2) == 272);

constexpr uint32_t kKeyboardStateBytes = 256;

// Byte offsets in the joystick record.
constexpr uint32_t DIJOFS_X = 0;
constexpr uint32_t DIJOFS_Y = 4;
constexpr uint32_t DIJOFS_Z = 8;
constexpr uint32_t DIJOFS_RX = 12;
constexpr uint32_t DIJOFS_RY = 16;
constexpr uint32_t DIJOFS_RZ = 20;
constexpr uint32_t DIJOFS_SLIDER(int n) { return 24 + 4 * static_cast<uint32_t>(n); }
constexpr uint32_t DIJOFS_POV(int n) { return 32 + 4 * static_cast<uint32_t>(n); }
constexpr uint32_t DIJOFS_BUTTON(int n) { return 48 + static_cast<uint32_t>(n); }

struct DIDEVCAPS
{
	uint32_t dwSize;
	uint32_t dwFlags;
	uint32_t dwDevType;
	uint32_t dwAxes;
	uint32_t dwButtons;
	uint32_t dwPOVs;
	uint32_t dwFFSamplePeriod;
	uint32_t dwFFMinTimeResolution;
	uint32_t dwFirmwareRevision;
	uint32_t dwHardwareRevision;
	uint32_t dwFFDriverVersion;
};
static_assert(sizeof(DIDEVCAPS) == 44);

constexpr uint32_t DIDC_ATTACHED = 0x00000001;
constexpr uint32_t DIDC_POLLEDDEVICE = 0x00000002;
constexpr uint32_t DIDC_EMULATED = 0x00000004;
constexpr uint32_t DIDC_POLLEDDATAFORMAT = 0x00000008;
constexpr uint32_t DIDC_FORCEFEEDBACK = 0x00000100;
constexpr uint32_t DIDC_FFATTACK = 0x00000200;
constexpr uint32_t DIDC_FFFADE = 0x00000400;
constexpr uint32_t DIDC_SATURATION = 0x00000800;
constexpr uint32_t DIDC_POSNEGCOEFFICIENTS = 0x00001000;
constexpr uint32_t DIDC_POSNEGSATURATION = 0x00002000;
constexpr uint32_t DIDC_DEADBAND = 0x00004000;
constexpr uint32_t DIDC_STARTDELAY = 0x00008000;
constexpr uint32_t DIDC_ALIAS = 0x00010000;
constexpr uint32_t DIDC_PHANTOM = 0x00020000;
constexpr uint32_t DIDC_HIDDEN = 0x00040000;

constexpr uint32_t DI8DEVCLASS_ALL = 0;
constexpr uint32_t DI8DEVCLASS_GAMECTRL = 4;
constexpr uint32_t DIEDFL_ATTACHEDONLY = 0x00000001;
constexpr uint32_t DI8DEVTYPE_MOUSE = 0x12;
constexpr uint32_t DI8DEVTYPE_KEYBOARD = 0x13;
constexpr uint32_t DI8DEVTYPE_JOYSTICK = 0x14;
constexpr uint32_t DI8DEVTYPE_GAMEPAD = 0x15;

struct DIDEVICEINSTANCE
{
	uint32_t dwSize;
	GUID guidInstance;
	GUID guidProduct;
	uint32_t dwDevType;
	char tszInstanceName[kMaxPathChars];
	char tszProductName[kMaxPathChars];
};

// Object type bits; the instance number sits in bits 8 to 23.
constexpr uint32_t DIDFT_ALL = 0;
constexpr uint32_t DIDFT_ABSAXIS = 0x00000002;
constexpr uint32_t DIDFT_PSHBUTTON = 0x00000004;
constexpr uint32_t DIDFT_POV = 0x00000010;
constexpr uint32_t DIDFT_FFACTUATOR = 0x01000000;
constexpr uint32_t DIDFT_MAKEINSTANCE(uint32_t n) { return (n & 0xFFFF) << 8; }
constexpr uint32_t DIDFT_GETINSTANCE(uint32_t type) { return (type >> 8) & 0xFFFF; }

struct DIDEVICEOBJECTINSTANCE
{
	uint32_t dwSize;
	GUID guidType;
	uint32_t dwOfs;   // in the joystick record, where it has a place there
	uint32_t dwType;  // DIDFT_ bits and the instance number
	char tszName[kMaxPathChars];
};

// The standard data formats; a device accepts only these three.
struct DIDATAFORMAT
{
	uint32_t dwSize;
	uint32_t dwDataSize;  // bytes of the state record
};
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse2;
extern const DIDATAFORMAT c_dfDIJoystick2;

// --- Properties ---

struct DIPROPHEADER
{
	uint32_t dwSize;
	uint32_t dwHeaderSize;
	uint32_t dwObj;
	uint32_t dwHow;
};
struct DIPROPDWORD
{
	DIPROPHEADER diph;
	uint32_t dwData;
};
static_assert(sizeof(DIPROPDWORD) == 20);

constexpr uint32_t DIPH_DEVICE = 0;

enum EProperty : uint32_t
{
	DIPROP_BUFFERSIZE = 1,
	DIPROP_AXISMODE = 2,
	DIPROP_RANGE = 4,
	DIPROP_DEADZONE = 5,
	DIPROP_SATURATION = 6,
	DIPROP_FFGAIN = 7,
	DIPROP_AUTOCENTER = 9,
	DIPROP_CALIBRATIONMODE = 10,
	DIPROP_CALIBRATION = 11,
	DIPROP_INSTANCENAME = 13,
	DIPROP_PRODUCTNAME = 14,
	DIPROP_CPOINTS = 22,
	DIPROP_APPDATA = 23,
};

constexpr uint32_t DIPROPAXISMODE_ABS = 0;
constexpr uint32_t DIPROPAXISMODE_REL = 1;
constexpr uint32_t DIPROPCALIBRATIONMODE_COOKED = 0;
constexpr uint32_t DIPROPCALIBRATIONMODE_RAW = 1;
constexpr uint32_t DIPROPAUTOCENTER_OFF = 0;
constexpr uint32_t DIPROPAUTOCENTER_ON = 1;
constexpr uint32_t kMaxBufferItems = 1024;
constexpr uint32_t kFullRange = 10000;  // dead zone, saturation, gains, levels

// --- Cooperative levels ---

constexpr uint32_t DISCL_EXCLUSIVE = 0x00000001;
constexpr uint32_t DISCL_NONEXCLUSIVE = 0x00000002;
constexpr uint32_t DISCL_FOREGROUND = 0x00000004;
constexpr uint32_t DISCL_BACKGROUND = 0x00000008;
constexpr uint32_t DISCL_NOWINKEY = 0x00000010;

constexpr uint32_t DIGDD_PEEK = 0x00000001;

// --- Force feedback ---

constexpr uint32_t DI_SECONDS = 1000000;  // effect times are microseconds
constexpr uint32_t DI_DEGREES = 100;

struct DIENVELOPE
{
	uint32_t dwSize;
	uint32_t dwAttackLevel;  // 0 .. 10000
	uint32_t dwAttackTime;   // microseconds
	uint32_t dwFadeLevel;
	uint32_t dwFadeTime;
};
struct DICONSTANTFORCE
{
	int32_t lMagnitude;  // -10000 .. 10000
};
struct DIRAMPFORCE
{
	int32_t lStart;
	int32_t lEnd;
};
struct DIPERIODIC
{
	uint32_t dwMagnitude;  // 0 .. 10000
	int32_t lOffset;
	uint32_t dwPhase;      // hundredths of a degree
	uint32_t dwPeriod;     // microseconds
};
struct DICONDITION
{
	int32_t lOffset;
	int32_t lPositiveCoefficient;
	int32_t lNegativeCoefficient;
	uint32_t dwPositiveSaturation;
	uint32_t dwNegativeSaturation;
	int32_t lDeadBand;
};

constexpr uint32_t DIEFF_OBJECTOFFSETS = 0x00000002;
constexpr uint32_t DIEFF_POLAR = 0x00000020;

// An effect's parameters. The direction is polar (rglDirection[0], hundredths
// of a degree clockwise from up) over the axes X and Y.
struct DIEFFECT
{
	uint32_t dwSize;
	uint32_t dwFlags;
	uint32_t dwDuration;  // microseconds, INFINITE
	uint32_t dwSamplePeriod;
	uint32_t dwGain;      // 0 .. 10000
	uint32_t dwTriggerButton;
	uint32_t dwTriggerRepeatInterval;
	uint32_t cAxes;
	const uint32_t* rgdwAxes;
	const int32_t* rglDirection;
	const DIENVELOPE* lpEnvelope;  // null: none
	uint32_t cbTypeSpecificParams;
	const void* lpvTypeSpecificParams;
	uint32_t dwStartDelay;  // microseconds
};

constexpr uint32_t DIEB_NOTRIGGER = 0xFFFFFFFFu;

constexpr uint32_t DIEP_DURATION = 0x00000001;
constexpr uint32_t DIEP_SAMPLEPERIOD = 0x00000002;
constexpr uint32_t DIEP_GAIN = 0x00000004;
constexpr uint32_t DIEP_TRIGGERBUTTON = 0x00000008;
constexpr uint32_t DIEP_TRIGGERREPEATINTERVAL = 0x00000010;
constexpr uint32_t DIEP_AXES = 0x00000020;
constexpr uint32_t DIEP_DIRECTION = 0x00000040;
constexpr uint32_t DIEP_ENVELOPE = 0x00000080;
constexpr uint32_t DIEP_TYPESPECIFICPARAMS = 0x00000100;
constexpr uint32_t DIEP_STARTDELAY = 0x00000200;
constexpr uint32_t DIEP_ALLPARAMS = 0x000003FF;
constexpr uint32_t DIEP_START = 0x20000000;
constexpr uint32_t DIEP_NODOWNLOAD = 0x80000000;

constexpr uint32_t DIEGES_PLAYING = 0x00000001;
constexpr uint32_t DIEGES_EMULATED = 0x00000002;

constexpr uint32_t DIFEF_MODIFYIFNEEDED = 0x00000010;

struct DIFILEEFFECT
{
	uint32_t dwSize;
	GUID GuidEffect;
	const DIEFFECT* lpDiEffect;
	char szFriendlyName[kMaxPathChars];
};

// --- Keyboard scan codes (DIK_) of the keys the engine names ---

constexpr uint8_t DIK_ESCAPE = 0x01;
constexpr uint8_t DIK_1 = 0x02;
constexpr uint8_t DIK_0 = 0x0B;
constexpr uint8_t DIK_BACK = 0x0E;
constexpr uint8_t DIK_TAB = 0x0F;
constexpr uint8_t DIK_Q = 0x10;
constexpr uint8_t DIK_W = 0x11;
constexpr uint8_t DIK_E = 0x12;
constexpr uint8_t DIK_RETURN = 0x1C;
constexpr uint8_t DIK_LCONTROL = 0x1D;
constexpr uint8_t DIK_A = 0x1E;
constexpr uint8_t DIK_S = 0x1F;
constexpr uint8_t DIK_D = 0x20;
constexpr uint8_t DIK_LSHIFT = 0x2A;
constexpr uint8_t DIK_RSHIFT = 0x36;
constexpr uint8_t DIK_LMENU = 0x38;
constexpr uint8_t DIK_SPACE = 0x39;
constexpr uint8_t DIK_F1 = 0x3B;
constexpr uint8_t DIK_NUMPADENTER = 0x9C;
constexpr uint8_t DIK_RCONTROL = 0x9D;
constexpr uint8_t DIK_RMENU = 0xB8;
constexpr uint8_t DIK_UP = 0xC8;
constexpr uint8_t DIK_LEFT = 0xCB;
constexpr uint8_t DIK_RIGHT = 0xCD;
constexpr uint8_t DIK_DOWN = 0xD0;

constexpr int kWheelNotch = 120;  // mouse Z per notch of the wheel

// --- Interfaces ---

class IDirectInputEffect
{
public:
	virtual uint32_t AddRef() = 0;
	virtual uint32_t Release() = 0;
	virtual HRESULT GetEffectGuid(GUID* out) = 0;
	// Sets the parameters named by the DIEP_ flags; a downloaded effect is
	// updated on the device (restarted with DIEP_START) unless DIEP_NODOWNLOAD.
	virtual HRESULT SetParameters(const DIEFFECT* effect, uint32_t flags) = 0;
	// Downloads when needed and plays iterations times (INFINITE: endless).
	virtual HRESULT Start(uint32_t iterations, uint32_t flags) = 0;
	virtual HRESULT Stop() = 0;
	// DIEGES_ bits.
	virtual HRESULT GetEffectStatus(uint32_t* flags) = 0;
	virtual HRESULT Download() = 0;
	virtual HRESULT Unload() = 0;

protected:
	~IDirectInputEffect() = default;
};

using EnumObjectsCallback = int (*)(const DIDEVICEOBJECTINSTANCE* object, void* context);
using EnumEffectsInFileCallback = int (*)(const DIFILEEFFECT* effect, void* context);

class IDirectInputDevice8
{
public:
	virtual uint32_t AddRef() = 0;
	virtual uint32_t Release() = 0;
	virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
	virtual HRESULT EnumObjects(EnumObjectsCallback callback, void* context, uint32_t flags) = 0;
	virtual HRESULT SetProperty(EProperty property, const DIPROPHEADER* header) = 0;
	virtual HRESULT Acquire() = 0;
	virtual HRESULT Unacquire() = 0;
	// size must be the data format's record size.
	virtual HRESULT GetDeviceState(uint32_t size, void* out) = 0;
	// Takes up to *count items (DIGDD_PEEK leaves them); *count becomes the
	// number taken. recordSize is sizeof(DIDEVICEOBJECTDATA).
	virtual HRESULT GetDeviceData(uint32_t recordSize, DIDEVICEOBJECTDATA* out, uint32_t* count,
	                              uint32_t flags) = 0;
	virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
	virtual HRESULT SetCooperativeLevel(void* hWnd, uint32_t flags) = 0;
	virtual HRESULT Poll() = 0;
	// parameters may be null: the effect then plays only once they are set.
	virtual HRESULT CreateEffect(const GUID& type, const DIEFFECT* parameters, IDirectInputEffect** out,
	                             void* outer) = 0;
	// Reads an effect file (an engine path) and calls back once per effect.
	virtual HRESULT EnumEffectsInFile(const char* path, EnumEffectsInFileCallback callback, void* context,
	                                  uint32_t flags) = 0;

protected:
	~IDirectInputDevice8() = default;
};

using EnumDevicesCallback = int (*)(const DIDEVICEINSTANCE* device, void* context);

class IDirectInput8
{
public:
	virtual uint32_t AddRef() = 0;
	virtual uint32_t Release() = 0;
	virtual HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8** out, void* outer) = 0;
	virtual HRESULT EnumDevices(uint32_t deviceClass, EnumDevicesCallback callback, void* context,
	                            uint32_t flags) = 0;

protected:
	~IDirectInput8() = default;
};

// The DirectInput object; version must be DIRECTINPUT_VERSION.
HRESULT DirectInput8Create(void* hInstance, uint32_t version, IDirectInput8** out, void* outer);

// The character of a key (a DIK_ scan code) on the keyboard layout in use, as
// one UTF-16 code unit: the unshifted symbol, upper-cased where that gives a
// character. 0 for keys without one: space and controls, dead keys,
// characters beyond 16 bits. On a display its own layout; else the XKB
// layout named by XKB_DEFAULT_LAYOUT (and the other XKB_DEFAULT_ names),
// "us" when none is.
uint16_t KeyCharacter(uint8_t scanCode);

// Where the layer reports rejected input (a bad effect file), once per file
// and DirectInput object; null: standard error.
using WarningHandler = void (*)(const char* text);
void SetWarningHandler(WarningHandler handler);

}  // namespace dinput
