/*
 * Models an engine and gearbox. Configuration is read with validation, and each refused value
 * falls back to its default with a logged message. UpdateRPM turns a wheel speed into engine RPM
 * through the gear and differential ratios, shifting up or down first when automatic. Update turns
 * the torque curve at that RPM into drive torque and a speed-dependent resistance, which
 * GetDriveForce combines with the pedal. The wheel drivetrain's Simulate feeds all of these from a
 * body velocity each step: RPM and gear, then torques, then engine temperature.
 */
#include "OdeExtension/CMCDrivetrain.h"

#include "OdeExtension/MCReport.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Configuration section names.
constexpr const char* kTransmission = "TRANSMISSION";
constexpr const char* kPhysics = "PHYSICS";
constexpr const char* kEngine = "ENGINE";

constexpr int kDefaultGears = 5;
// Index 0 is reverse, indices 1..5 are forward gears; kRatioKeys names each in the same order.
constexpr float kDefaultRatios[CMCDrivetrain::kConfiguredGears + 1] = {-3.5f, 3.5f, 2.2f, 1.5f, 1.1f, 0.94f};
constexpr const char* kRatioKeys[CMCDrivetrain::kConfiguredGears + 1] = {"fReverseGear", "fGear1", "fGear2",
                                                                        "fGear3",       "fGear4", "fGear5"};
constexpr float kDefaultDifferential = 15.0f;
constexpr float kDefaultEfficiency = 0.7f;
constexpr int kDefaultShiftUp = 4000;
constexpr int kDefaultShiftDown = 2000;
constexpr int kDefaultRpmMax = 7000;
constexpr int kDefaultRpmMin = 800;
constexpr float kDefaultDrag = 0.387f;
constexpr float kDefaultRolling = 30.0f;
constexpr float kDefaultBaseTorque = 190.0f;
constexpr float kDefaultBrakeForce = 1000.0f;
constexpr float kDefaultMaxTemperature = 100.0f;
constexpr float kDefaultHeatAngle = 0.7853982f;
constexpr float kDefaultHeatMultiplier = 2.0f;
// Fractions of the maximum temperature per second.
constexpr float kHeatRate = 0.033333335f;
// 1/120 of the maximum per second, so a stopped engine cools from the maximum to 0 in about 120 s.
constexpr float kCoolRate = 0.008333334f;
// Passed as torqueOverride to mean that the torque comes from the curve and resistance applies.
constexpr float kTorqueFromCurve = -1.0f;

// Returns every default unchanged; MCDefaultConfigReader hands out its single instance.
class CDefaultReader : public IMCConfigReader
{
public:
	int GetValue(const char*, const char*, int defaultValue) override { return defaultValue; }
	int GetInt(const char*, const char*, int defaultValue) override { return defaultValue; }
	float GetFloat(const char*, const char*, float defaultValue) override { return defaultValue; }
};

CDefaultReader s_DefaultReader;

void Refuse(const char* section, const char* key, const char* why)
{
	MCWrite(MCFormat("Drivetrain: [%s] %s refused (%s), the default holds\n", section, key, why));
}

// A float of the configuration: a number, and not 0 where nonZero.
float ReadFloat(IMCConfigReader* reader, const char* section, const char* key, float defaultValue, bool nonZero)
{
	// Rejects NaN and infinities; ratios use nonZero because a ratio of 0 would stop the drive and
	// divide by zero in WheelSpeedForRpm.
	const float v = reader->GetFloat(section, key, defaultValue);
	if (!std::isfinite(v)) {
		Refuse(section, key, "not a number");
		return defaultValue;
	}
	if (nonZero && v == 0) {
		Refuse(section, key, "0");
		return defaultValue;
	}
	return v;
}

}  // namespace

IMCConfigReader* MCDefaultConfigReader()
{
	return &s_DefaultReader;
}

CMCDrivetrain::CMCDrivetrain()
{
	// Valid values exist before any configuration is read.
	SetDefaults();
}

void CMCDrivetrain::SetDefaults()
{
	m_GearCount = kDefaultGears;
	std::copy(std::begin(kDefaultRatios), std::end(kDefaultRatios), m_GearRatio);
	m_fDifferentialRatio = kDefaultDifferential;
	m_fGearEfficiency = kDefaultEfficiency;
	m_RpmShiftUp = kDefaultShiftUp;
	m_RpmShiftDown = kDefaultShiftDown;
	m_RpmMax = kDefaultRpmMax;
	// Kept in step with m_RpmMax so RPM fractions avoid a division.
	m_fInvRpmMax = 1.0f / static_cast<float>(kDefaultRpmMax);
	m_RpmMin = kDefaultRpmMin;
	m_fDrag = kDefaultDrag;
	m_fRollingResistance = kDefaultRolling;
	m_fBaseTorque = kDefaultBaseTorque;
	m_fBrakeForce = kDefaultBrakeForce;
	m_fMaxTemperature = kDefaultMaxTemperature;
	m_fHeatEmitterAngle = kDefaultHeatAngle;
	m_fHeatEmitterMultiplier = kDefaultHeatMultiplier;
}

void* CMCDrivetrain::QueryInterface(int id)
{
	return id == MCIID_DRIVETRAIN ? static_cast<IMCDrivetrain*>(this) : nullptr;
}

void CMCDrivetrain::ClearRunState()
{
	m_bRunning = false;
	m_fWheelSpeed = 0;
	m_fPreviousWheelSpeed = 0;
	m_fWheelAcceleration = 0;
	m_fDriveTorque = 0;
	m_fResistance = 0;
	m_fLastRpmSpeed = 0;
	m_fTemperature = 0;
}

void CMCDrivetrain::ReadDrivetrainConfig()
{
	// The run state is cleared even when no reader is set.
	ClearRunState();
	if (!m_pReader)
		return;
	// Gearbox keys come from the transmission reader when one is set, otherwise from the main
	// reader.
	IMCConfigReader* gearbox = m_pTransmissionReader ? m_pTransmissionReader : m_pReader;
	m_bAutomatic = true;
	// Each read restarts automatic in first gear at 0 RPM.
	m_Gear = 1;
	m_GearInUse = 1;
	m_Rpm = 0;

	m_GearCount = gearbox->GetInt(kTransmission, "iNumGears", kDefaultGears);
	// More than five gears is refused, because only five forward ratios are configured.
	if (m_GearCount < 1 || m_GearCount > kConfiguredGears) {
		Refuse(kTransmission, "iNumGears", "outside 1..5");
		m_GearCount = kDefaultGears;
	}
	for (int i = 0; i <= kConfiguredGears; ++i)
		m_GearRatio[i] = ReadFloat(gearbox, kTransmission, kRatioKeys[i], kDefaultRatios[i], true);
	m_fDifferentialRatio = ReadFloat(gearbox, kTransmission, "fDifferentialratio", kDefaultDifferential, true);
	m_fGearEfficiency = ReadFloat(gearbox, kTransmission, "fGearefficiency", kDefaultEfficiency, false);
	m_RpmShiftUp = gearbox->GetInt(kTransmission, "iRPMGearShiftUp", kDefaultShiftUp);
	m_RpmShiftDown = gearbox->GetInt(kTransmission, "iRPMGearShiftDown", kDefaultShiftDown);
	m_RpmMax = gearbox->GetInt(kTransmission, "iRPMMax", kDefaultRpmMax);
	// iRPMMax must stay positive, since its inverse is taken below.
	if (m_RpmMax <= 0) {
		Refuse(kTransmission, "iRPMMax", "not above 0");
		m_RpmMax = kDefaultRpmMax;
	}
	m_RpmMin = gearbox->GetInt(kTransmission, "iRPMMin", kDefaultRpmMin);
	if (m_RpmMin > m_RpmMax) {
		Refuse(kTransmission, "iRPMMin", "above iRPMMax");
		// The fallback never exceeds the accepted maximum.
		m_RpmMin = std::min(kDefaultRpmMin, m_RpmMax);
	}
	m_fDrag = ReadFloat(m_pReader, kPhysics, "fDrag", kDefaultDrag, false);
	m_fRollingResistance = ReadFloat(m_pReader, kPhysics, "fRollingResistance", kDefaultRolling, false);
	m_fBaseTorque = ReadFloat(m_pReader, kEngine, "fBaseTorque", kDefaultBaseTorque, false);
	m_fBrakeForce = ReadFloat(m_pReader, kEngine, "fBreakForce", kDefaultBrakeForce, false);
	m_fMaxTemperature = ReadFloat(m_pReader, kEngine, "fMaxTemperature", kDefaultMaxTemperature, false);
	m_fHeatEmitterAngle = ReadFloat(m_pReader, kEngine, "fHeatEmitterAngle", kDefaultHeatAngle, false);
	m_fHeatEmitterMultiplier =
	    ReadFloat(m_pReader, kEngine, "fHeatEmitterMultiplier", kDefaultHeatMultiplier, false);
	// Computed last from the validated maximum.
	m_fInvRpmMax = 1.0f / static_cast<float>(m_RpmMax);
}

float CMCDrivetrain::GetRatio(int gear) const
{
	return gear >= 0 && gear <= m_GearCount && gear < kRatios ? m_GearRatio[gear] : 0.0f;
}

float CMCDrivetrain::GetCurveTorque() const
{
	// Example with the defaults: below 4000 RPM it gives 190; at 5000 it gives 190 - 5000/7000 *
	// 190 ≈ 54.3; at 7000 or more, or with the engine off, it gives 0.
	if (!m_bRunning || m_Rpm >= m_RpmMax)
		return 0;
	if (m_Rpm < m_RpmShiftUp)
		return m_fBaseTorque;
	return m_fBaseTorque - static_cast<float>(m_Rpm) * m_fInvRpmMax * m_fBaseTorque;
}

int CMCDrivetrain::UpdateRPM(float wheelSpeed, int gear)
{
	if (!m_bRunning) {
		m_Rpm = 0;
		m_fRpmFraction = 0;
		return 0;
	}
	// A gear of -1 means the current gear, shifted first by one step when automatic: up at or
	// above iRPMGearShiftUp below the top gear, down at or below iRPMGearShiftDown above first.
	if (gear == -1) {
		if (m_bAutomatic) {
			if (m_Rpm >= m_RpmShiftUp && m_Gear > 0 && m_Gear < m_GearCount)
				++m_Gear;
			else if (m_Rpm <= m_RpmShiftDown && m_Gear > 1)
				--m_Gear;
		}
		gear = m_Gear;
	}
	m_fLastRpmSpeed = wheelSpeed;
	// Example: 10 rad/s in first gear (3.5) with differential 15 gives 3.5 * 15 * 10 * 9.549 ≈
	// 5013 RPM, a fraction of about 0.716 of 7000.
	const float turns = std::fabs(GetRatio(gear) * m_fDifferentialRatio * wheelSpeed * kRpmPerRadian);
	// Truncated towards 0; beyond the maximum (or no number) before the int.
	if (turns >= static_cast<float>(m_RpmMax))
		m_Rpm = m_RpmMax;
	else
		m_Rpm = std::isnan(turns) ? 0 : static_cast<int>(turns);
	// Engine speed never drops below the minimum, so a standing vehicle reads iRPMMin.
	if (m_Rpm < m_RpmMin)
		m_Rpm = m_RpmMin;
	m_fRpmFraction = static_cast<float>(m_Rpm) * m_fInvRpmMax;
	return m_Rpm;
}

void CMCDrivetrain::SetRPMFraction(float fraction)
{
	// NaN counts as 0 and the fraction is clamped to [0, 1].
	const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
	m_fRpmFraction = f;
	m_Rpm = static_cast<int>(static_cast<float>(m_RpmMax) * f);
}

void CMCDrivetrain::Update(float dt, float wheelSpeed, int gear, float torqueOverride)
{
	const bool curve = torqueOverride == kTorqueFromCurve;
	m_fEngineTorque = curve ? GetCurveTorque() : torqueOverride;
	m_fPreviousWheelSpeed = m_fWheelSpeed;
	m_fWheelSpeed = wheelSpeed;
	// A dt of 0 gives no acceleration instead of a division by zero.
	m_fWheelAcceleration = dt != 0 ? (m_fWheelSpeed - m_fPreviousWheelSpeed) / dt : 0.0f;
	// The magnitude is taken, so reverse's negative ratio still yields positive drive torque.
	m_fDriveTorque = std::fabs(GetOutputScale() * GetRatio(gear) * m_fGearEfficiency * m_fDifferentialRatio *
	                           m_fEngineTorque);
	// Example: wheel speed 20 with the defaults gives -((20 * 0.387 + 30) * 20) ≈ -754.8; an
	// overridden torque has no resistance.
	m_fResistance =
	    curve ? -std::fabs((std::fabs(wheelSpeed) * m_fDrag + m_fRollingResistance) * wheelSpeed) : 0.0f;
}

void CMCDrivetrain::UpdateTemperature(float dt)
{
	if (m_bRunning) {
		if (m_fTemperature < m_fMaxTemperature)
			m_fTemperature = std::min(m_fTemperature + m_fMaxTemperature * kHeatRate * dt, m_fMaxTemperature);
		return;
	}
	m_fTemperature = std::max(m_fTemperature - m_fMaxTemperature * kCoolRate * dt, 0.0f);
}

float CMCDrivetrain::WheelSpeedForRpm(float rpm, int gear) const
{
	// Inverts UpdateRPM's relation; example: 4000 RPM in first gear with differential 15 gives
	// 4000 / 501.3 ≈ 7.98 rad/s.
	const float per = GetRatio(gear) * m_fDifferentialRatio * kRpmPerRadian;
	return per != 0 ? rpm / per : 0.0f;
}

float CMCDrivetrain::GetShiftUpWheelSpeed(int gear, bool atMaxRPM)
{
	int r = atMaxRPM ? m_RpmMax : m_RpmShiftUp;
	// The top gear and beyond always shift at iRPMMax.
	if (gear >= m_GearCount) {
		gear = m_GearCount;
		r = m_RpmMax;
	}
	return WheelSpeedForRpm(static_cast<float>(r), gear);
}

float CMCDrivetrain::GetShiftDownWheelSpeed(int gear)
{
	return WheelSpeedForRpm(static_cast<float>(m_RpmShiftDown), gear);
}

float CMCDrivetrain::GetDriveForce(float pedal)
{
	// Negative resistance can cancel the pedal's share, but the force never goes below 0.
	return std::max(0.0f, std::fabs(pedal) * m_fDriveTorque + m_fResistance);
}

void* CMCWheelDrivetrain::QueryInterface(int id)
{
	if (id == MCIID_WHEELDRIVE)
		return static_cast<IMCWheelDrive*>(this);
	return CMCDrivetrain::QueryInterface(id);
}

void CMCWheelDrivetrain::Simulate(float dt, const float* velocity, bool forward)
{
	if (!velocity)
		return;
	// Only the speed's magnitude is used; direction comes from forward.
	const float v = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
	// Example: speed 2 with radius 0.5 gives a spin of 10 * 2 * 2 = 40, and Update receives a
	// wheel speed of 0.5 * 40 = 20.
	const float spin = kSpeedScale * v * GetOutputScale();
	// Forward lets the automatic gearbox choose; otherwise reverse (gear 0) is used.
	UpdateRPM(spin, forward ? -1 : 0);
	const int g = forward ? GetGear() : 0;
	Update(dt, m_fWheelRadius * spin, g, kTorqueFromCurve);
	UpdateTemperature(dt);
	// Records which gear actually drove this step.
	SetGearInUse(g);
}

void CMCWheelDrivetrain::SetTopSpeed(float speed)
{
	if (!(speed > 0) || !std::isfinite(speed))
		return;
	// Solves the differential ratio so that the top gear reaches iRPMMax at this speed. Example:
	// speed 50, top ratio 0.94 and radius 0.5 give 7000 * 0.5 / 448.8 ≈ 7.80.
	const float per = speed * GetRatio(m_GearCount) * kRpmPerRadian;
	if (per != 0)
		m_fDifferentialRatio = static_cast<float>(m_RpmMax) * m_fWheelRadius / per;
}

float CMCWheelDrivetrain::GetBrakeTorque(float pedal)
{
	// Resistance adds to braking whichever sign it has.
	return (GetBrakeForce() * pedal + std::fabs(GetResistance())) * m_fWheelRadius;
}

void CMCWheelDrivetrain::SetWheelRadius(float radius)
{
	if (!(radius > 0) || !std::isfinite(radius)) {
		MC_REPORT("CMCWheelDrivetrain::SetWheelRadius(%g) needs a radius above 0", static_cast<double>(radius));
		return;
	}
	m_fWheelRadius = radius;
	m_fInverseWheelRadius = 1.0f / radius;
	// The circumference follows the radius, and the inverse radius is the output scale.
	m_fWheelCircumference = radius * 6.2831855f;
}
