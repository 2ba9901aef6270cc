/*
 * Plays the single camera flight of the process and builds its three kinds of flight. The keys
 * live in the flight's vector, and the item pair holds two indices into it plus pointers to the
 * keys of the current segment, which QueryItems refreshes after each index change. The ticker's
 * period is the duration of the key the segment ends at, and its phase blends eye, look-at and up.
 * Each builder calls Reset, then AddKey for every key, then SetPlayMode and Start, and
 * StepCameraFlight then calls Frame once per frame. Adding keys after Start can reallocate the
 * vector the pair's pointers point into.
 */
#include "game/camera/CameraFlight.h"

#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "game/camera/CameraSetup.h"

#include <algorithm>
#include <cmath>

namespace {

using base::kTwoPi;
// Look-at flight: 11 keys at t = 0, 0.1, … 1.0, each 0.2 s long, so the flight takes about 2 s.
constexpr int kLookAtKeys = 11;
constexpr float kLookAtStep = 0.1f;
constexpr float kLookAtKeyDuration = 0.2f;
constexpr float kLookAtRise = 0.25f;
constexpr int kCommanderKeys = 9;  // after the first
constexpr float kCommanderKeyDuration = 0.1f;
constexpr float kCircleFirstKeyDuration = 1.0f;
// Frame receives milliseconds and Step takes seconds.
constexpr float kFlightSecondsPerMs = 0.001f;

// Row 3 of the matrix holds the translation.
base::SVector3D Translation(const base::_SMatrix& m) { return base::SVector3D(m.m[3][0], m.m[3][1], m.m[3][2]); }

// UNIT_Z turned by the matrix's rotation.
base::SVector3D Forward(const base::_SMatrix& m)
{
	return base::TransformedDirection(base::SVector3D::UNIT_Z, m);
}

base::SVector3D Lerp(const base::SVector3D& a, const base::SVector3D& b, float p) { return a * (1.0f - p) + b * p; }

}  // namespace

CCameraFlight& CameraFlight()
{
	static CCameraFlight flight;
	return flight;
}

// --- CMCCameraItemPair ---

void CMCCameraItemPair::QueryItems()
{
	// With no keys the pointers keep their values, which are null after Reset.
	if (!m_pKeys || m_pKeys->empty())
		return;
	const int count = static_cast<int>(m_pKeys->size());
	// An index past the list becomes 0: with 3 keys, a next index of 3 gives key 0.
	if (m_iFirst >= count || m_iFirst < 0)
		m_iFirst = 0;
	if (m_iNext >= count || m_iNext < 0)
		m_iNext = 0;
	m_pFirst = &(*m_pKeys)[m_iFirst];
	m_pNext = &(*m_pKeys)[m_iNext];
	logging.Log(base::LOG_INFO, "CMCCameraItemPair::QueryItems() FirstIDX(%d) NextIDX(%d) ---------------", m_iFirst,
	            m_iNext);
}

// --- CCameraFlight ---

CCameraFlight::CCameraFlight() { m_Pair.SetKeys(&m_Keys); }

void CCameraFlight::Reset()
{
	m_uClock = 0;
	m_bFinished = false;
	m_Pair = CMCCameraItemPair();
	m_Pair.SetKeys(&m_Keys);
	m_pA = m_pB = nullptr;
	m_Keys.clear();
	m_Keys.shrink_to_fit();
	m_iPlayMode = ePlayOnce;
}

void CCameraFlight::AddKey(const base::SVector3D& eye, const base::SVector3D& lookAt, const base::SVector3D& up,
                           float duration)
{
	_SCameraFlightKey key;
	key.eye = eye;
	key.lookAt = lookAt;
	key.up = up;
	key.duration = duration;
	m_Keys.push_back(key);
}

// The loop range covers every key until SetLoopRange narrows it. With one key both indices end as
// 0, so the segment runs from key 0 to key 0. With no keys both pointers stay null and Step does
// nothing.
void CCameraFlight::Start()
{
	m_iLoopFirst = 0;
	m_iLoopLast = static_cast<int>(m_Keys.size()) - 1;
	m_Pair.QueryItems();
	m_pA = m_Pair.GetFirst();
	m_pB = m_Pair.GetNext();
	if (m_pB) {
		m_Ticker.SetPeriod(m_pB->duration);
		m_Ticker.Reset();
		m_Ticker.Tick(0.0f);
	}
	Step(0.0f);
}

void CCameraFlight::Advance()
{
	// Play once moves both indices on by one. A loop whose segment ends at the loop's last key
	// goes back to its first key, and the segment after that is (first, first + 1). Example with
	// keys 0 to 4 and range (1, 4): (0,1), (1,2), (2,3), (3,4), (4,1), (1,2), …
	const int first = m_Pair.GetFirstIndex(), next = m_Pair.GetNextIndex();
	if (m_iPlayMode == ePlayOnce)
		m_Pair.SetIndices(first + 1, next + 1);
	else if (next == m_iLoopLast)
		m_Pair.SetIndices(first + 1, m_iLoopFirst);
	else
		m_Pair.SetIndices(next, next + 1);
	m_Pair.QueryItems();
	m_pA = m_Pair.GetFirst();
	m_pB = m_Pair.GetNext();
	if (m_pB) {
		// The time beyond the old segment carries into the new one.
		const float carried = m_Ticker.GetAccumulatedTime();
		m_Ticker.SetPeriod(m_pB->duration);
		m_Ticker.Reset();
		m_Ticker.Tick(carried);
	}
}

void CCameraFlight::Step(float dt)
{
	// Null pointers mean Start has not run or found no keys.
	if (m_Keys.empty() || !m_pA || !m_pB)
		return;
	if (m_Ticker.Tick(dt) != 0) {
		if (m_iPlayMode == ePlayOnce) {
			// The last segment ends at key size − 1, and only then does the flight finish. From
			// then on the outputs keep the values of the step before the end.
			if (m_Pair.GetNextIndex() < static_cast<int>(m_Keys.size()) - 1)
				Advance();
			else
				m_bFinished = true;
		} else if (m_iPlayMode == eLoop) {
			Advance();
		}
	}
	if (m_bFinished)
		return;
	const float p = m_Ticker.GetPhase();
	m_vEye = Lerp(m_pA->eye, m_pB->eye, p);
	m_vLookAt = Lerp(m_pA->lookAt, m_pB->lookAt, p);
	m_vUp = Lerp(m_pA->up, m_pB->up, p);
}

bool CCameraFlight::Frame(uint32_t now)
{
	// A clock of 0 means no frame has been seen since Reset, so this frame only records the time.
	if (m_uClock == 0) {
		m_uClock = now;
		return false;
	}
	// Time going backwards resets the clock, and the next frame starts afresh. Example of a normal
	// frame: 1000 ms then 1050 ms gives dt = 0.05 s.
	if (now < m_uClock) {
		m_uClock = 0;
		return false;
	}
	const float dt = static_cast<float>(now - m_uClock) * kFlightSecondsPerMs;
	m_uClock = now;
	Step(dt);
	return true;
}

// --- The builders and the step of CCameraSetup ---

void CCameraSetup::StepCameraFlight(long)
{
	CCameraFlight& flight = CameraFlight();
	// The camera is updated only on frames where the flight stepped.
	if (flight.Frame(base::blGlobal.ActTime))
		UpdateCamera(flight.GetEye(), flight.GetLookAt(), flight.GetUp(), &flight.GetLookAt(), true);
}

bool CCameraSetup::IsCameraFlightFinished() { return CameraFlight().IsFinished(); }

void CCameraSetup::CreateLookAtCameraFlight(const base::_SMatrix* from, const base::_SMatrix* to)
{
	CCameraFlight& flight = CameraFlight();
	// Reset runs before the null checks, so a missing matrix leaves an empty flight that Step
	// ignores.
	flight.Reset();
	if (!from || !to)
		return;
	const base::SVector3D a = Translation(*from), b = Translation(*to);
	base::SVector3D h = b - a;
	h.y = 0.0f;
	h.Normalize();
	// The eye moves away from the target horizontally and rises 0.25 per unit. At t = 1 the eye is
	// a − h + (0, 0.25, 0). The look-at point goes from one unit ahead of from to b.
	const base::SVector3D back = base::SVector3D(0.0f, kLookAtRise, 0.0f) - h;
	const base::SVector3D lookFrom = a + Forward(*from);
	float t = 0.0f;
	for (int i = 0; i < kLookAtKeys; ++i, t += kLookAtStep) {
		base::SVector3D eye = a + back * t;
		float terrain = 0.0f, water = 0.0f;
		GetTerrainAndWaterHeight(eye, terrain, water);
		// The water test comes first, so only an eye that is already clear of the water is lifted
		// to the terrain.
		if (eye.y < water + kClearance)
			eye.y = water + kClearance;
		else if (eye.y < terrain + kClearance)
			eye.y = terrain + kClearance;
		flight.AddKey(eye, lookFrom + (b - lookFrom) * t, base::SVector3D::UNIT_Y, kLookAtKeyDuration);
	}
	flight.SetPlayMode(CCameraFlight::ePlayOnce);
	flight.Start();
}

void CCameraSetup::CreateCommanderCameraFlight(const base::_SMatrix* from, const base::_SMatrix* to)
{
	CCameraFlight& flight = CameraFlight();
	flight.Reset();
	if (!from || !to)
		return;
	const base::SVector3D a = Translation(*from), b = Translation(*to);
	const base::SVector3D lookFrom = a + Forward(*from);
	const base::SVector3D d = b - lookFrom;
	const base::SVector3D down(0.0f, 0.0f, -1.0f);
	// The first key's duration is never used, because a segment takes the duration of the key it
	// ends at.
	flight.AddKey(a, lookFrom, down, 0.0f);
	for (int t = 1; t <= kCommanderKeys; ++t) {
		// s = 1 − e^−t eases in: 0.632, 0.865, … 0.99988 at t = 9. The camera therefore closes
		// most of the distance early and never quite reaches a + d. The 9 segments take 0.9 s in
		// all.
		const float s = 1.0f - std::exp(-static_cast<float>(t));
		flight.AddKey(a + d * s, lookFrom + d * s, down, kCommanderKeyDuration);
	}
	flight.SetPlayMode(CCameraFlight::ePlayOnce);
	flight.Start();
}

void CCameraSetup::CreateCameraFlight(const base::_SMatrix* object)
{
	CCameraFlight& flight = CameraFlight();
	flight.Reset();
	const _SCircleFlight& circle = g_CircleFlight;
	const int32_t count = circle.pointCount;
	// The point count is checked before the object, and both refusals leave the flight empty.
	if (count < 1 || count > kMaxCirclePoints) {
		logging.Log(base::LOG_WARN, "CCameraSetup::CreateCameraFlight() refused %d circle points (1 to %d); the "
		                            "camera stays", static_cast<int>(count), static_cast<int>(kMaxCirclePoints));
		return;
	}
	if (!object)
		return;
	flight.SetPlayMode(CCameraFlight::eLoop);
	base::_SMatrix camera;
	base::CBrell3DMath::SetIdentityMatrix(camera);
	GetCameraMatrix(camera);
	const base::SVector3D p = Translation(camera), f = Forward(camera);
	// Key 0 is the current view, looking one unit ahead, with 1 s to reach the first circle point.
	flight.AddKey(p, p + f, base::SVector3D::UNIT_Y, kCircleFirstKeyDuration);

	const base::SVector3D o = Translation(*object);
	const base::SVector3D look = o + circle.lookAtOffset;
	base::SVector3D h(f.x, 0.0f, f.z);
	h.Normalize();
	const float d = std::clamp(base::DotProduct(h, base::SVector3D::UNIT_Z), -1.0f, 1.0f);
	// acos gives 0 to π. A negative d maps the angle into [π, 3π/2): d = 1 gives 0, and d = −1
	// gives π.
	float start = std::acos(d);
	if (d < 0.0f)
		start = kTwoPi - start;
	const float step = kTwoPi / static_cast<float>(count);
	const auto point = [&o](float radius, float angle) {
		return base::SVector3D(o.x + radius * std::cos(angle), o.y, o.z + radius * std::sin(angle));
	};
	for (int32_t k = 1; k <= count; ++k) {
		// The angle falls by step at each key, and the last key lands back at start − 2π. Example
		// with 4 points: start − π/2, start − π, start − 3π/2, start − 2π.
		const float angle = start - static_cast<float>(k) * step;
		const base::SVector3D at = point(circle.radius, angle);
		const base::SVector3D eye(at.x + circle.eyeOffset.x, o.y + circle.eyeOffset.y, at.z + circle.eyeOffset.z);
		base::SVector3D lookAt = look;
		// A look-at radius other than zero moves the look-at point around its own circle, shifted
		// by the angle offset and held at the height of look.
		if (circle.lookAtRadius != 0.0f) {
			lookAt = point(circle.lookAtRadius, start + circle.lookAtAngleOffset - static_cast<float>(k) * step);
			lookAt.y = look.y;
		}
		flight.AddKey(eye, lookAt, base::SVector3D::UNIT_Y, circle.keyDuration);
	}
	flight.Start();
	// After the last point the flight goes on to point 1: the old view is
	// used only once.
	flight.SetLoopRange(1, static_cast<int>(flight.GetKeyCount()) - 1);
}
