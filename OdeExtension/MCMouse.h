// The mouse control: the cursor inside the game window as two control factors
// in [-1, 1] (a virtual joystick with a dead zone round the client centre),
// the raw cursor movement, confining, centring and locking the cursor.
// Exported. It reaches the cursor and the window only through the host set
// with SetCursorHost (the engine gives one over its window layer); without a
// host it acts as with no window. Main thread only.
#pragma once

#include "OdeExtension/MCExport.h"

#include <cstdint>

class IMCRenderer;

// Points and rectangles of the window system, in pixels.
struct SMCPoint
{
	int32_t x, y;
};
struct SMCRect
{
	int32_t left, top, right, bottom;
};

// The cursor and window functions the mouse needs; each returns false when it
// could not do its work (a window that is gone).
class IMCCursorHost
{
public:
	// Screen coordinates.
	virtual bool GetCursorPos(SMCPoint& out) = 0;
	virtual bool SetCursorPos(int32_t x, int32_t y) = 0;
	virtual bool ClientToScreen(uintptr_t window, SMCPoint& point) = 0;
	virtual bool ScreenToClient(uintptr_t window, SMCPoint& point) = 0;
	// (0, 0, client width, client height).
	virtual bool GetClientRect(uintptr_t window, SMCRect& out) = 0;
	// The outer rectangle in screen coordinates.
	virtual bool GetWindowRect(uintptr_t window, SMCRect& out) = 0;
	// Null frees the cursor.
	virtual bool ClipCursor(const SMCRect* rect) = 0;

protected:
	~IMCCursorHost() = default;
};

class MC_API CMCMouse
{
public:
	enum EMouseAxle : int
	{
		MOUSE_X = 0,
		MOUSE_Y = 1,
		MOUSE_THIRD = 2,
		MOUSE_AXLES = 3,
	};
	enum EMouseMode : int
	{
		MOUSE_LINEAR = 0,
		MOUSE_CUBIC = 1,
	};
	static constexpr float kDefaultDeadZone = 50.0f;
	static constexpr uint32_t kReportColour = 0xffffff00u;

	CMCMouse();
	CMCMouse(const CMCMouse& other);
	CMCMouse& operator=(const CMCMouse& other);
	// Frees the cursor when it was captured.
	virtual ~CMCMouse();

	// The host of every mouse; null: no window.
	static void SetCursorHost(IMCCursorHost* host);
	static IMCCursorHost* GetCursorHost();

	// Calibrates from the window's client area.
	void Init(uintptr_t window, float deadZone);
	// A dead zone past half the smaller side becomes a tenth of that half; a
	// client area without size gives factors of 0.
	void Calibrate(unsigned width, unsigned height, float deadZone);
	void Capture(bool on);
	void Center();
	// Locking keeps the cursor position, unlocking puts the cursor back.
	void Lock(bool on);
	bool IsLocked() const { return m_bLocked; }
	void SetMouseMode(EMouseMode mode) { m_Mode = mode; }
	void SetMouseFactor(EMouseAxle axle, float value);
	float GetMouseFactor(EMouseAxle axle) const;
	float GetMouseMoveFactor(EMouseAxle axle) const;
	void SetInvertMouseAxle(EMouseAxle axle, bool on);
	// Factors X and Y from the cursor; nothing without a window or while
	// locked.
	void UpdateMouseFactors(float);

	virtual bool GetMousePos(SMCPoint& point);
	virtual bool SetMousePos(SMCPoint& point);
	virtual bool ScreenToClient(SMCPoint& point) const;
	virtual void Report(IMCRenderer* renderer) const;

	static void ClampUnitFactor(float& value);

	uintptr_t GetWindow() const { return m_Window; }
	float GetDeadZone() const { return m_fDeadZone; }
	float GetFactorScale() const { return m_fFactorScale; }
	bool IsCaptured() const { return m_bCaptured; }

private:
	MC_LOCAL float AxisFactor(int offset) const;

	uintptr_t m_Window = 0;
	unsigned m_CentreX = 0;
	unsigned m_CentreY = 0;
	float m_Factors[MOUSE_AXLES] = {};
	bool m_Invert[MOUSE_AXLES] = {};
	EMouseMode m_Mode = MOUSE_CUBIC;
	float m_Movement[MOUSE_AXLES] = {};
	bool m_bLocked = false;
	SMCPoint m_Saved = {};
	float m_fDeadZone = kDefaultDeadZone;
	unsigned m_Width = 0;
	unsigned m_Height = 0;
	float m_fMinSide = 0;
	float m_fHalf = 0;
	float m_fInverseHalf = 0;
	float m_fFactorScale = 1.0f;
	bool m_bCaptured = false;
	SMCPoint m_Last = {};
};
