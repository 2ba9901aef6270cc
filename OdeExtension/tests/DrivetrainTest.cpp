// The drivetrain: the configuration keys and their refusals, RPM and the
// automatic gearbox, the torque curve, the per-step update of the wheel
// drivetrain, temperature and the speed limits.
#include "OdeExtension/CMCDrivetrain.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// Answers from its table by "SECTION/key" and records every question.
class CFakeReader : public IMCConfigReader
{
public:
	// GetValue answers with the default it is given. It does not look in the table and does not
	// record the question, so keys read through it never appear in asked.
	int GetValue(const char*, const char*, int defaultValue) override { return defaultValue; }
	// Appends the key to asked and stores the default as a float. It then answers from values,
	// truncating a stored float to int; a key missing from values gets its own default back.
	int GetInt(const char* section, const char* key, int defaultValue) override
	{
		asked.push_back(Key(section, key));
		defaults[Key(section, key)] = static_cast<float>(defaultValue);
		auto it = values.find(Key(section, key));
		return it == values.end() ? defaultValue : static_cast<int>(it->second);
	}
	// Same bookkeeping as GetInt. A key asked twice appears twice in asked but keeps only its
	// latest default in defaults.
	float GetFloat(const char* section, const char* key, float defaultValue) override
	{
		asked.push_back(Key(section, key));
		defaults[Key(section, key)] = defaultValue;
		auto it = values.find(Key(section, key));
		return it == values.end() ? defaultValue : it->second;
	}

	// Joins the section and the key with a slash, so "ENGINE" and "fBaseTorque" give
	// "ENGINE/fBaseTorque". This is the form that values, defaults and the test tables all use.
	static std::string Key(const char* section, const char* key) { return std::string(section) + "/" + key; }

	std::map<std::string, float> values;
	std::map<std::string, float> defaults;
	std::vector<std::string> asked;
};

class DrivetrainTest : public UniverseTest
{
protected:
	// A wheel drivetrain with all defaults read, the engine on.
	void Start(CMCDrivetrain& drivetrain)
	{
		// The reader must be attached before ReadDrivetrainConfig, which reads every key through
		// it. SetRunning comes last, so the computing methods then behave as with the engine on.
		drivetrain.SetConfigReader(&m_Reader);
		drivetrain.ReadDrivetrainConfig();
		drivetrain.SetRunning(true);
	}

	CFakeReader m_Reader;
};

}  // namespace

TEST_F(DrivetrainTest, ReadsTheKeyTableInOrderWithItsDefaults)
{
	CMCWheelDrivetrain d;
	Start(d);
	const std::vector<std::pair<std::string, float>> table = {
	    {"TRANSMISSION/iNumGears", 5},          {"TRANSMISSION/fReverseGear", -3.5f},
	    {"TRANSMISSION/fGear1", 3.5f},          {"TRANSMISSION/fGear2", 2.2f},
	    {"TRANSMISSION/fGear3", 1.5f},          {"TRANSMISSION/fGear4", 1.1f},
	    {"TRANSMISSION/fGear5", 0.94f},         {"TRANSMISSION/fDifferentialratio", 15.0f},
	    {"TRANSMISSION/fGearefficiency", 0.7f}, {"TRANSMISSION/iRPMGearShiftUp", 4000},
	    {"TRANSMISSION/iRPMGearShiftDown", 2000}, {"TRANSMISSION/iRPMMax", 7000},
	    {"TRANSMISSION/iRPMMin", 800},          {"PHYSICS/fDrag", 0.387f},
	    {"PHYSICS/fRollingResistance", 30.0f},  {"ENGINE/fBaseTorque", 190.0f},
	    {"ENGINE/fBreakForce", 1000.0f},        {"ENGINE/fMaxTemperature", 100.0f},
	    {"ENGINE/fHeatEmitterAngle", 0.7853982f}, {"ENGINE/fHeatEmitterMultiplier", 2.0f},
	};
	// The exact count and order pin down the key table: adding, removing or reordering a key fails
	// here. Each default is compared exactly as a float.
	ASSERT_EQ(m_Reader.asked.size(), table.size());
	for (size_t i = 0; i < table.size(); ++i) {
		EXPECT_EQ(m_Reader.asked[i], table[i].first);
		EXPECT_EQ(m_Reader.defaults[table[i].first], table[i].second) << table[i].first;
	}
	EXPECT_EQ(d.GetGear(), 1);
	EXPECT_EQ(d.GetGearInUse(), 1);
	EXPECT_TRUE(d.IsAutomatic());
	EXPECT_EQ(d.GetMaxRPM(), 7000);
	EXPECT_EQ(d.GetHeatEmitterAngle(), 0.7853982f);
	// Reading only defaults writes nothing to the output, whereas each refused value in the
	// hostile-value test writes one line.
	EXPECT_TRUE(m_Output.lines.empty());
}

TEST_F(DrivetrainTest, TheTransmissionReaderAnswersOnlyTheTransmissionSection)
{
	CFakeReader gearbox;
	gearbox.values["TRANSMISSION/iNumGears"] = 4;
	gearbox.values["ENGINE/fBaseTorque"] = 99;
	m_Reader.values["TRANSMISSION/iNumGears"] = 3;
	m_Reader.values["ENGINE/fBaseTorque"] = 250;
	CMCDrivetrain* d = new CMCDrivetrain;
	d->SetTransmissionConfigReader(&gearbox);
	d->SetConfigReader(&m_Reader);
	d->ReadDrivetrainConfig();
	// The gear count 4 comes from the transmission reader although the main reader offers 3. The
	// base torque 250 comes from the main reader although the transmission reader offers 99, so
	// each section is taken from one reader only.
	EXPECT_EQ(d->GetGearCount(), 4);
	EXPECT_EQ(d->GetBaseTorque(), 250);
	// rfind with position 0 is a starts-with test: every key the transmission reader saw begins
	// with "TRANSMISSION/", and no key the main reader saw does.
	for (const std::string& key : gearbox.asked)
		EXPECT_EQ(key.rfind("TRANSMISSION/", 0), 0u) << key;
	for (const std::string& key : m_Reader.asked)
		EXPECT_NE(key.rfind("TRANSMISSION/", 0), 0u) << key;
	EXPECT_EQ(d->QueryInterface(14), static_cast<IMCDrivetrain*>(d));
	EXPECT_EQ(d->QueryInterface(16), nullptr);
	// The heap drivetrain is released through Delete, not delete.
	d->Delete();
}

TEST_F(DrivetrainTest, BeforeAnyReadTheConstantsAreTheDefaults)
{
	CMCDrivetrain* d = new CMCDrivetrain;
	d->ReadDrivetrainConfig();  // no reader: only the run state is reset
	d->SetRunning(true);
	// With no reader, the built-in constants give the same 5013 as a read of all defaults, so the
	// two sets of defaults agree.
	EXPECT_EQ(d->UpdateRPM(10.0f, 1), 5013);
	EXPECT_FLOAT_EQ(*d->GetRPMFractionPtr(), 5013.0f / 7000);
	EXPECT_EQ(d->GetGearCount(), 5);
	d->Delete();
}

TEST_F(DrivetrainTest, RpmAndTheAutomaticGearbox)
{
	CMCWheelDrivetrain d;
	Start(d);
	EXPECT_EQ(d.UpdateRPM(10.0f, 1), 5013);
	// The fraction is the rpm over the maximum, here 5013 / 7000.
	EXPECT_FLOAT_EQ(*d.GetRPMFractionPtr(), 5013.0f / 7000);
	// Speed 0 in gear 1 gives the minimum rpm 800, not 0.
	EXPECT_EQ(d.UpdateRPM(0, 1), 800);  // idle at rest

	// Previous rpm 4000 in gear 1 shifts up before computing.
	d.SetRPMFraction(4000.0f / 7000);
	// A fraction of 4000 / 7000 reads back as exactly 4000, the shift-up rpm. Gear -1 lets the
	// gearbox choose, and it shifts before computing the new rpm.
	ASSERT_EQ(d.GetRPM(), 4000);
	d.UpdateRPM(0, -1);
	EXPECT_EQ(d.GetGear(), 2);
	// At the gear count it stays.
	for (int i = 0; i < 6; ++i) {
		// Fraction 1 is 7000 rpm, above the 4000 shift-up point, so each call moves up one gear
		// until the gear count 5 stops it.
		d.SetRPMFraction(1);
		d.UpdateRPM(0, -1);
	}
	EXPECT_EQ(d.GetGear(), 5);
	// Low rpm shifts down, never below 1.
	for (int i = 0; i < 6; ++i) {
		// Fraction 0 is below the 2000 shift-down point, so each call moves down one gear until it
		// reaches gear 1.
		d.SetRPMFraction(0);
		d.UpdateRPM(0, -1);
	}
	EXPECT_EQ(d.GetGear(), 1);
	// A given gear leaves the field alone.
	d.UpdateRPM(100.0f, 0);
	// Here gear 0 is given, so the stored gear stays 1, and speed 100 drives the rpm to its cap of
	// 7000.
	EXPECT_EQ(d.GetGear(), 1);
	EXPECT_EQ(d.GetRPM(), 7000);

	d.SetRunning(false);
	// With the engine off, the rpm and its fraction are both 0 whatever the speed.
	EXPECT_EQ(d.UpdateRPM(10.0f, 1), 0);
	EXPECT_EQ(*d.GetRPMFractionPtr(), 0);
}

TEST_F(DrivetrainTest, TheGearboxNeverEntersReverse)
{
	CMCWheelDrivetrain d;
	Start(d);
	d.SetRPMFraction(0);
	d.UpdateRPM(0, -1);
	EXPECT_EQ(d.GetGear(), 1);  // the gearbox never enters reverse
	// Reverse as given keeps the automatic gear.
	EXPECT_EQ(d.UpdateRPM(-10.0f, 0), 5013);
	EXPECT_EQ(d.GetGear(), 1);
}

TEST_F(DrivetrainTest, TheTorqueCurve)
{
	CMCDrivetrain* d = new CMCDrivetrain;
	d->SetConfigReader(&m_Reader);
	d->ReadDrivetrainConfig();
	d->SetRunning(true);
	const struct
	{
		int rpm;
		float torque;
	} rows[] = {{3999, 190.0f}, {4000, 190.0f * (1 - 4000.0f / 7000)}, {7000, 0}};
	for (const auto& row : rows) {
		// The 1e-7 nudge keeps float rounding from turning the fraction back into rpm − 1; the
		// ASSERT checks the round trip.
		d->SetRPMFraction(static_cast<float>(row.rpm) / 7000 + 1e-7f);
		ASSERT_EQ(d->GetRPM(), row.rpm);
		// An override of -1 leaves the torque to the curve.
		d->Update(0.1f, 0, 1, -1.0f);
		EXPECT_NEAR(d->GetEngineTorque(), row.torque, 1e-3) << row.rpm;
	}
	EXPECT_NEAR(190.0f * (1 - 4000.0f / 7000), 81.43f, 0.01f);
	// An override is taken as it is and drops the resistance.
	d->Update(0.1f, 5, 1, 50.0f);
	EXPECT_EQ(d->GetEngineTorque(), 50.0f);
	EXPECT_EQ(d->GetResistance(), 0);
	// The drive force is never negative.
	d->Update(0.1f, 1000.0f, 1, -1.0f);
	EXPECT_LT(d->GetResistance(), 0);
	EXPECT_EQ(d->GetDriveForce(0), 0);
	d->SetRunning(false);
	d->Update(0.1f, 0, 1, -1.0f);
	// With the engine off the torque is 0, whatever the rpm.
	EXPECT_EQ(d->GetEngineTorque(), 0);
	d->Delete();
}

TEST_F(DrivetrainTest, SimulateAtRest)
{
	CMCWheelDrivetrain d;
	Start(d);
	const float still[3] = {0, 0, 0};
	// At rest the engine idles at 800 in gear 1. The drive torque 13965 is 190 × 3.5 × 15 × 0.7 ×
	// 2 (base torque, first gear, differential, efficiency, output scale); each wheel gets half,
	// 6982.5, and the brake torque 500 is half the brake force 1000.
	d.Simulate(0.1f, still, true);
	EXPECT_EQ(d.GetRPM(), 800);
	EXPECT_EQ(d.GetGear(), 1);
	EXPECT_EQ(d.GetGearInUse(), 1);
	EXPECT_FLOAT_EQ(d.GetDriveTorque(), 13965.0f);
	EXPECT_FLOAT_EQ(d.GetWheelTorque(1), 6982.5f);
	EXPECT_FLOAT_EQ(d.GetBrakeTorque(1), 500.0f);
	EXPECT_EQ(d.QueryInterface(16), static_cast<IMCWheelDrive*>(&d));
	EXPECT_EQ(d.QueryInterface(14), static_cast<IMCDrivetrain*>(&d));
	// The output scale 2 is the inverse of the default wheel radius 0.5, and the circumference is
	// 2π × 0.5.
	EXPECT_EQ(d.GetOutputScale(), 2.0f);
	EXPECT_FLOAT_EQ(d.GetWheelCircumference(), 3.1415927f);

	// Backwards drives the reverse gear.
	const float back[3] = {0, 0, 1};
	// Moving backwards puts reverse, gear 0, in use while the automatic gear stays 1.
	d.Simulate(0.1f, back, false);
	EXPECT_EQ(d.GetGearInUse(), 0);
	EXPECT_EQ(d.GetGear(), 1);
	EXPECT_FLOAT_EQ(d.GetWheelSpeed(), 10.0f);
}

TEST_F(DrivetrainTest, TemperatureStaysBetweenZeroAndItsMaximum)
{
	CMCWheelDrivetrain d;
	Start(d);
	// One running second adds 3.3333335 (see the hostile-value test). Thirty-one seconds would
	// pass 103, so the value is held at the maximum 100.
	for (int i = 0; i < 31; ++i)
		d.UpdateTemperature(1.0f);
	EXPECT_EQ(d.GetTemperature(), 100.0f);
	d.SetRunning(false);
	// Off, it cools: 60 s from 100 leaves 50. A further 100 s would go below zero, so the value is
	// held at 0.
	d.UpdateTemperature(60.0f);
	EXPECT_NEAR(d.GetTemperature(), 50.0f, 1e-3);
	d.UpdateTemperature(100.0f);
	EXPECT_EQ(d.GetTemperature(), 0);
}

TEST_F(DrivetrainTest, SpeedLimitsAndTopSpeed)
{
	CMCWheelDrivetrain d;
	Start(d);
	// k is the differential 15 times a fixed factor; each expected speed is an rpm divided by gear
	// ratio × k.
	const float k = 15.0f * 9.549297f;
	// Top gear 5 uses the maximum rpm 7000 whatever the flag. In gear 2 the flag picks 7000 when
	// true and the shift-up rpm 4000 when false.
	EXPECT_FLOAT_EQ(d.GetShiftUpWheelSpeed(5, false), 7000 / (0.94f * k));
	EXPECT_FLOAT_EQ(d.GetShiftUpWheelSpeed(2, true), 7000 / (2.2f * k));
	EXPECT_FLOAT_EQ(d.GetShiftUpWheelSpeed(2, false), 4000 / (2.2f * k));
	// Reverse divides the shift-down rpm 2000 by the negative ratio −3.5 and halves the result, so
	// its speed is negative.
	EXPECT_FLOAT_EQ(d.GetShiftDownSpeed(0), 2000 / (-3.5f * k) * 0.5f);
	// Past the gear count the top gear; before reverse no ratio.
	EXPECT_EQ(d.GetShiftUpWheelSpeed(9, false), d.GetShiftUpWheelSpeed(5, false));
	EXPECT_EQ(d.GetShiftDownWheelSpeed(6), 0);
	EXPECT_EQ(d.GetShiftDownWheelSpeed(-1), 0);
	// Gear 9 in Update yields no drive torque, even with a torque override of 50.
	d.Update(0.1f, 0, 9, 50.0f);
	EXPECT_EQ(d.GetDriveTorque(), 0);

	// Zero and negative top speeds are refused, leaving the differential at 15. A top speed of 50
	// rescales so that top gear's shift-up speed becomes 50.
	d.SetTopSpeed(0);
	d.SetTopSpeed(-5);
	EXPECT_EQ(d.GetDifferentialRatio(), 15.0f);
	d.SetTopSpeed(50.0f);
	EXPECT_NEAR(d.GetShiftUpSpeed(5), 50.0f, 1e-3);

	d.SetWheelRadius(0);  // refused: no inverse
	EXPECT_EQ(d.GetWheelRadius(), 0.5f);
	// A radius of 2 gives an output scale of 1 / 2 = 0.5.
	d.SetWheelRadius(2.0f);
	EXPECT_EQ(d.GetOutputScale(), 0.5f);
	EXPECT_EQ(d.GetWheelSpinSpeed(3.0f), 15.0f);
}

TEST_F(DrivetrainTest, HostileValuesAreRefusedKeyByKey)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	// Each row spoils one key: zero or too many gears, a non-positive maximum rpm, a minimum above
	// the maximum, a zero ratio, or a NaN or infinite float.
	const struct
	{
		const char* key;
		float value;
	} rows[] = {
	    {"TRANSMISSION/iNumGears", 0},        {"TRANSMISSION/iNumGears", 16},
	    {"TRANSMISSION/iRPMMax", 0},          {"TRANSMISSION/iRPMMax", -5},
	    {"TRANSMISSION/iRPMMin", 9000},       {"TRANSMISSION/fGear3", 0},
	    {"TRANSMISSION/fReverseGear", 0},     {"TRANSMISSION/fDifferentialratio", 0},
	    {"TRANSMISSION/fGear1", nan},         {"PHYSICS/fDrag", inf},
	    {"ENGINE/fBaseTorque", nan},          {"ENGINE/fMaxTemperature", -inf},
	};
	for (const auto& row : rows) {
		// A fresh reader and drivetrain per row, so that exactly one key is bad.
		CFakeReader reader;
		reader.values[row.key] = row.value;
		CMCWheelDrivetrain d;
		d.SetConfigReader(&reader);
		m_Output.lines.clear();
		d.ReadDrivetrainConfig();
		// Each refusal writes exactly one line, naming "[SECTION] key" split from the row's key at
		// the slash.
		ASSERT_EQ(m_Output.lines.size(), 1u) << row.key;
		const std::string key = std::string(row.key);
		const std::string section = key.substr(0, key.find('/')), name = key.substr(key.find('/') + 1);
		EXPECT_TRUE(m_Output.Saw("[" + section + "] " + name)) << m_Output.lines[0];
		// Every value is the default again: the defaults' numbers hold.
		d.SetRunning(true);
		EXPECT_EQ(d.UpdateRPM(10.0f, 1), 5013) << row.key;
		EXPECT_EQ(d.GetGearCount(), 5);
		EXPECT_EQ(d.GetMinRPM(), 800);
		d.Update(0.1f, 0, 1, -1.0f);
		EXPECT_TRUE(std::isfinite(d.GetResistance()));
		d.UpdateTemperature(1.0f);
		// After one second, 3.3333335 is the heating seen with the default maximum temperature, so
		// that key too was left at its default.
		EXPECT_NEAR(d.GetTemperature(), 3.3333335f, 1e-5);
	}
}
