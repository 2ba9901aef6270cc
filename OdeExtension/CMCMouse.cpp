/*
 * Turns the cursor's position in a window into per-axis steering factors in [-1, 1], measured from
 * the window centre, and can also clip, centre or freeze the cursor. All window and cursor work
 * goes through one host shared by every mouse object, so SetCursorHost must be called before Init,
 * Capture, Center or UpdateMouseFactors do anything. Init reads the client size and passes it to
 * Calibrate, which fixes the centre, dead zone and scale. AxisFactor then uses those values on
 * each UpdateMouseFactors call.
 */
#include "OdeExtension/MCMouse.h"

#include "OdeExtension/MCOutput.h"

#include <cmath>
#include <cstdio>

namespace {

// Shared by all instances; while it is null, every host-dependent method returns early or reports
// failure.
IMCCursorHost* s_pHost = nullptr;

constexpr int kReportX = 100;
constexpr int kReportY = 100;

}  // namespace

CMCMouse::CMCMouse() = default;
CMCMouse::CMCMouse(const CMCMouse& other) = default;
CMCMouse& CMCMouse::operator=(const CMCMouse& other) = default;

CMCMouse::~CMCMouse()
{
	// Releases the clip only if this mouse set it and a host is still present.
	if (m_bCaptured && m_Window && s_pHost)
		s_pHost->ClipCursor(nullptr);
}

void CMCMouse::SetCursorHost(IMCCursorHost* host)
{
	s_pHost = host;
}

IMCCursorHost* CMCMouse::GetCursorHost()
{
	return s_pHost;
}

void CMCMouse::ClampUnitFactor(float& value)
{
	if (value > 1)
		value = 1;
	else if (value < -1)
		value = -1;
}

void CMCMouse::Init(uintptr_t window, float deadZone)
{
	m_Window = window;
	SMCRect client = {};
	// Negative client extents are skipped rather than cast to huge unsigned sizes; without a host
	// or window the previous calibration stays.
	if (m_Window && s_pHost && s_pHost->GetClientRect(m_Window, client) && client.right >= 0 && client.bottom >= 0)
		Calibrate(static_cast<unsigned>(client.right), static_cast<unsigned>(client.bottom), deadZone);
}

void CMCMouse::Calibrate(unsigned width, unsigned height, float deadZone)
{
	m_fDeadZone = deadZone;
	m_CentreX = width / 2;
	m_CentreY = height / 2;
	m_Width = width;
	m_Height = height;
	// Worked example: 800 by 600 with dead zone 20 gives centre (400, 300), half 300 and factor
	// scale 1/280.
	m_fMinSide = static_cast<float>(width < height ? width : height);
	m_fHalf = m_fMinSide * 0.5f;
	// A dead zone wider than half the short side is cut to a tenth of that half, e.g. 400 on a 600
	// side becomes 30.
	if (m_fDeadZone > m_fHalf)
		m_fDeadZone = 0.1f * m_fHalf;
	if (m_fHalf != 0)
		m_fInverseHalf = 1.0f / m_fHalf;
	// Without room outside the dead zone the factors stay 0.
	const float room = m_fHalf - m_fDeadZone;
	m_fFactorScale = room > 0 ? 1.0f / room : 0.0f;
}

void CMCMouse::Capture(bool on)
{
	if (!m_Window || !s_pHost)
		return;
	if (!on) {
		s_pHost->ClipCursor(nullptr);
		return;
	}
	SMCRect rect = {};
	if (s_pHost->GetWindowRect(m_Window, rect) && s_pHost->ClipCursor(&rect))
		m_bCaptured = true;
}

void CMCMouse::Center()
{
	if (!m_Window || !s_pHost)
		return;
	SMCPoint p = {static_cast<int32_t>(m_CentreX), static_cast<int32_t>(m_CentreY)};
	if (s_pHost->ClientToScreen(m_Window, p))
		s_pHost->SetCursorPos(p.x, p.y);
}

void CMCMouse::Lock(bool on)
{
	// Repeated calls with the same value do nothing, so the cursor position is saved only on
	// entering the lock and restored only on leaving it.
	if (on == m_bLocked)
		return;
	m_bLocked = on;
	if (on)
		GetMousePos(m_Saved);
	else
		SetMousePos(m_Saved);
}

void CMCMouse::SetMouseFactor(EMouseAxle axle, float value)
{
	// Out-of-range axles are ignored, and the value is clamped into [-1, 1].
	if (axle < 0 || axle >= MOUSE_AXLES)
		return;
	ClampUnitFactor(value);
	m_Factors[axle] = value;
}

float CMCMouse::GetMouseFactor(EMouseAxle axle) const
{
	return axle >= 0 && axle < MOUSE_AXLES ? m_Factors[axle] : 0.0f;
}

float CMCMouse::GetMouseMoveFactor(EMouseAxle axle) const
{
	return axle >= 0 && axle < MOUSE_AXLES ? m_Movement[axle] : 0.0f;
}

void CMCMouse::SetInvertMouseAxle(EMouseAxle axle, bool on)
{
	if (axle >= 0 && axle < MOUSE_AXLES)
		m_Invert[axle] = on;
}

float CMCMouse::AxisFactor(int offset) const
{
	const float d = static_cast<float>(offset);
	// Offsets not strictly beyond the dead zone, and NaN, give 0.
	if (!(std::fabs(d) > m_fDeadZone))
		return 0;
	// The dead zone is subtracted so the factor starts at 0 at its edge: with the 800x600
	// calibration an offset of 160 gives (160-20)/280 = 0.5, or 0.125 in cubic mode; offsets past
	// the half side exceed 1 and are clamped by the caller.
	float f = (d > 0 ? d - m_fDeadZone : d + m_fDeadZone) * m_fFactorScale;
	if (m_Mode == MOUSE_CUBIC)
		f = f * f * f;
	return f;
}

void CMCMouse::UpdateMouseFactors(float)
{
	// While locked, the factors and movement keep their last values.
	if (!m_Window || m_bLocked || !s_pHost)
		return;
	SMCPoint p = {};
	if (!GetMousePos(p))
		return;
	// Movement is the screen-space change since the previous successful read, and it is recorded
	// even if the client conversion below fails.
	m_Movement[MOUSE_X] = static_cast<float>(p.x - m_Last.x);
	m_Movement[MOUSE_Y] = static_cast<float>(p.y - m_Last.y);
	m_Last = p;
	if (!ScreenToClient(p))
		return;
	const int x = p.x - static_cast<int>(m_CentreX), y = p.y - static_cast<int>(m_CentreY);
	float fx = AxisFactor(x);
	// Screen y grows downwards: up is positive (and 0 stays +0).
	float fy = 0 - AxisFactor(y);
	ClampUnitFactor(fx);
	ClampUnitFactor(fy);
	// Only the factors computed here are inverted: the third axis keeps its
	// value rather than flipping at every update.
	m_Factors[MOUSE_X] = m_Invert[MOUSE_X] ? -fx : fx;
	m_Factors[MOUSE_Y] = m_Invert[MOUSE_Y] ? -fy : fy;
}

bool CMCMouse::GetMousePos(SMCPoint& point)
{
	return s_pHost && s_pHost->GetCursorPos(point);
}

bool CMCMouse::SetMousePos(SMCPoint& point)
{
	return s_pHost && s_pHost->SetCursorPos(point.x, point.y);
}

bool CMCMouse::ScreenToClient(SMCPoint& point) const
{
	return m_Window && s_pHost && s_pHost->ScreenToClient(m_Window, point);
}

void CMCMouse::Report(IMCRenderer* renderer) const
{
	if (!renderer || !m_Window || !s_pHost)
		return;
	SMCPoint p = {};
	if (!s_pHost->GetCursorPos(p) || !ScreenToClient(p))
		return;
	char text[128];
	// Shows the offset from the calibrated centre, not the raw client position.
	snprintf(text, sizeof(text), "Mouse: pos-[X(%d) Y(%d)] factor[X(%.2f) Y(%.2f)]", p.x - static_cast<int>(m_CentreX),
	         p.y - static_cast<int>(m_CentreY), static_cast<double>(m_Factors[MOUSE_X]),
	         static_cast<double>(m_Factors[MOUSE_Y]));
	renderer->AddTextPosition(kReportX, kReportY, text, kReportColour);
}
