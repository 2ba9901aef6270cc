// The aero control, the controller value and the mouse control over a fake
// cursor host.
#include "OdeExtension/CMCFlyerBody.h"
#include "OdeExtension/MCAeroControl.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <cmath>

namespace {

// A screen with one window whose client area starts at origin.
class CFakeHost : public IMCCursorHost
{
public:
	// The test's whole screen: the cursor in screen coordinates, one window whose client area
	// starts at origin, a count of cursor moves and whether a clip rectangle is set.
	bool GetCursorPos(SMCPoint& out) override
	{
		out = cursor;
		return true;
	}
	bool SetCursorPos(int32_t x, int32_t y) override
	{
		cursor = {x, y};
		++moves;
		return true;
	}
	// Only the one window converts; any other handle leaves the point unchanged and reports
	// failure.
	bool ClientToScreen(uintptr_t w, SMCPoint& p) override
	{
		if (w != window)
			return false;
		p.x += origin.x, p.y += origin.y;
		return true;
	}
	bool ScreenToClient(uintptr_t w, SMCPoint& p) override
	{
		if (w != window)
			return false;
		p.x -= origin.x, p.y -= origin.y;
		return true;
	}
	// The rectangle is filled even for another window, but only the known window returns true.
	bool GetClientRect(uintptr_t w, SMCRect& out) override
	{
		out = {0, 0, width, height};
		return w == window;
	}
	bool GetWindowRect(uintptr_t w, SMCRect& out) override
	{
		out = {origin.x, origin.y, origin.x + width, origin.y + height};
		return w == window;
	}
	// A null rectangle releases the clip, so clipped records whether Capture last asked for one.
	bool ClipCursor(const SMCRect* rect) override
	{
		clipped = rect != nullptr;
		return true;
	}

	// Puts the cursor at client coordinates.
	void At(int x, int y) { cursor = {origin.x + x, origin.y + y}; }

	uintptr_t window = 0x1234;
	SMCPoint origin = {100, 50};
	int32_t width = 800;
	int32_t height = 600;
	SMCPoint cursor = {};
	bool clipped = false;
	int moves = 0;
};

class MouseTest : public ::testing::Test
{
protected:
	// CMCMouse reads the cursor through a host set for the whole class, so each test installs the
	// fake and takes it out again.
	void SetUp() override { CMCMouse::SetCursorHost(&m_Host); }
	void TearDown() override { CMCMouse::SetCursorHost(nullptr); }

	CFakeHost m_Host;
};

class AeroTest : public WorldTest
{
protected:
	CMCFlyerBody* Flyer(IMCWorld* world)
	{
		return static_cast<CMCFlyerBody*>(world->CreateBody(CMCFlyerBody::kClassNumber));
	}
};

}  // namespace

TEST_F(MouseTest, FactorsFromTheCursorInTheClientArea)
{
	CMCMouse mouse;
	mouse.Init(m_Host.window, 50);
	// The 800 by 600 client area has its centre at 400, 300. Cursor x 650 is 250 right of it; less
	// the dead zone of 50 that leaves 200, and 200 times 1/250 gives the linear factor 0.8. The
	// cubic mode then gives 0.8 cubed, 0.512.
	EXPECT_FLOAT_EQ(mouse.GetFactorScale(), 1.0f / 250);
	mouse.SetMouseMode(CMCMouse::MOUSE_LINEAR);
	m_Host.At(650, 300);
	mouse.UpdateMouseFactors(0);
	EXPECT_FLOAT_EQ(mouse.GetMouseFactor(CMCMouse::MOUSE_X), 0.8f);
	EXPECT_EQ(mouse.GetMouseFactor(CMCMouse::MOUSE_Y), 0);
	mouse.SetMouseMode(CMCMouse::MOUSE_CUBIC);
	mouse.UpdateMouseFactors(0);
	EXPECT_FLOAT_EQ(mouse.GetMouseFactor(CMCMouse::MOUSE_X), 0.512f);
	EXPECT_EQ(mouse.GetMouseMoveFactor(CMCMouse::MOUSE_X), 0);  // no movement since

	mouse.SetMouseMode(CMCMouse::MOUSE_LINEAR);
	// Client y 200 is 100 above the centre; less the dead zone that is 50, times 1/250 gives 0.2.
	// The move factors are the raw client deltas since the last update: x 650 to 400 is -250, y
	// 300 to 200 is -100.
	m_Host.At(400, 200);  // up: a positive factor
	mouse.UpdateMouseFactors(0);
	EXPECT_FLOAT_EQ(mouse.GetMouseFactor(CMCMouse::MOUSE_Y), 0.2f);
	EXPECT_EQ(mouse.GetMouseMoveFactor(CMCMouse::MOUSE_X), -250);
	EXPECT_EQ(mouse.GetMouseMoveFactor(CMCMouse::MOUSE_Y), -100);
	// On the dead zone's edge: 0; far out: clamped.
	m_Host.At(450, 300);
	mouse.UpdateMouseFactors(0);
	// x 450 lies exactly 50 from the centre, the dead zone's width, so nothing is left to scale.
	EXPECT_EQ(mouse.GetMouseFactor(CMCMouse::MOUSE_X), 0);
	m_Host.At(-2000, 5000);
	mouse.UpdateMouseFactors(0);
	EXPECT_EQ(mouse.GetMouseFactor(CMCMouse::MOUSE_X), -1);
	EXPECT_EQ(mouse.GetMouseFactor(CMCMouse::MOUSE_Y), -1);

	CMCMouse wide;
	wide.Calibrate(800, 600, 400);
	EXPECT_FLOAT_EQ(wide.GetDeadZone(), 30);
}

TEST_F(MouseTest, InvertingTouchesOnlyTheFactorsOfTheUpdate)
{
	CMCMouse mouse;
	mouse.Init(m_Host.window, 50);
	mouse.SetMouseMode(CMCMouse::MOUSE_LINEAR);
	mouse.SetInvertMouseAxle(CMCMouse::MOUSE_X, true);
	mouse.SetInvertMouseAxle(CMCMouse::MOUSE_THIRD, true);
	mouse.SetMouseFactor(CMCMouse::MOUSE_THIRD, 0.5f);
	m_Host.At(650, 300);
	// Repeated updates keep -0.8, so inversion is applied to each new factor rather than flipping
	// the stored one. The third axis keeps its set 0.5 despite its inversion flag, since an update
	// does not recompute it.
	for (int i = 0; i < 3; ++i) {
		mouse.UpdateMouseFactors(0);
		EXPECT_FLOAT_EQ(mouse.GetMouseFactor(CMCMouse::MOUSE_X), -0.8f);
		EXPECT_EQ(mouse.GetMouseFactor(CMCMouse::MOUSE_THIRD), 0.5f);
	}
}

TEST_F(MouseTest, LockCentreCaptureAndNoWindow)
{
	CMCMouse mouse;
	mouse.Init(m_Host.window, 50);
	mouse.SetMouseMode(CMCMouse::MOUSE_LINEAR);
	m_Host.At(650, 300);
	mouse.UpdateMouseFactors(0);
	mouse.Lock(true);
	mouse.Lock(true);  // saved once
	m_Host.At(10, 10);
	// While locked, an update keeps the factors from before the lock, 0.8, though the cursor has
	// moved to 10, 10.
	mouse.UpdateMouseFactors(0);
	EXPECT_FLOAT_EQ(mouse.GetMouseFactor(CMCMouse::MOUSE_X), 0.8f);
	mouse.Lock(false);
	// Unlocking returns the cursor to where the first Lock found it: client 650, 300 plus the
	// origin 100, 50 gives screen 750, 350, in exactly one SetCursorPos call, which is what shows
	// the second Lock did not save again.
	EXPECT_EQ(m_Host.cursor.x, 750);
	EXPECT_EQ(m_Host.cursor.y, 350);
	EXPECT_EQ(m_Host.moves, 1);

	mouse.Center();
	// Center puts the cursor on the client centre 400, 300, which is screen 500, 350.
	EXPECT_EQ(m_Host.cursor.x, 500);
	EXPECT_EQ(m_Host.cursor.y, 350);
	mouse.Capture(true);
	EXPECT_TRUE(m_Host.clipped);
	EXPECT_TRUE(mouse.IsCaptured());

	CRecordingRenderer renderer;
	mouse.Report(&renderer);
	ASSERT_EQ(renderer.texts.size(), 1u);
	EXPECT_EQ(renderer.texts[0].text, "Mouse: pos-[X(0) Y(0)] factor[X(0.80) Y(0.00)]");
	EXPECT_EQ(renderer.texts[0].colour, 0xffffff00u);

	// A zero-size client area gives factors of 0, not 1/0.
	CMCMouse flat;
	m_Host.width = m_Host.height = 0;
	flat.Init(m_Host.window, 50);
	EXPECT_EQ(flat.GetFactorScale(), 0);
	m_Host.At(300, -200);
	flat.UpdateMouseFactors(0);
	EXPECT_EQ(flat.GetMouseFactor(CMCMouse::MOUSE_X), 0);
	EXPECT_EQ(flat.GetMouseFactor(CMCMouse::MOUSE_Y), 0);

	// Without a host the mouse acts as with no window.
	CMCMouse::SetCursorHost(nullptr);
	CMCMouse alone;
	alone.Init(m_Host.window, 50);
	alone.UpdateMouseFactors(0);
	alone.Center();
	EXPECT_EQ(alone.GetMouseFactor(CMCMouse::MOUSE_X), 0);
	CMCMouse::SetCursorHost(&m_Host);
	mouse.Capture(false);
	EXPECT_FALSE(m_Host.clipped);
}

TEST_F(AeroTest, AccelerationsRatesLockAndSnap)
{
	IMCWorld* world = MakeWorld(false);
	CMCFlyerBody* flyer = Flyer(world);
	CMCAeroControl aero;
	aero.SetAcceleration(ACCELERATION_X, 5);
	// Accelerations are clamped into -1 to 1; values inside the range are kept as given.
	EXPECT_EQ(aero.GetAcceleration(ACCELERATION_X), 1);
	aero.SetAcceleration(ACCELERATION_X, -7);
	EXPECT_EQ(aero.GetAcceleration(ACCELERATION_X), -1);
	aero.SetAcceleration(ACCELERATION_X, 0.3f);
	EXPECT_EQ(aero.GetAcceleration(ACCELERATION_X), 0.3f);
	aero.Step(0.1f);  // no flyer: nothing
	EXPECT_EQ(aero.GetInput(AERO_X), 0);

	aero.SetFlyer(flyer);
	aero.SetAcceleration(ACCELERATION_X, 1.0f);
	for (int i = 1; i <= 25; ++i) {
		aero.Step(0.1f);
		// With full acceleration each 0.1 s step raises the force factor by 0.05, so it reaches 1
		// at step 20 and stays capped through step 25; at factor 1 the X force is 100.
		EXPECT_NEAR(aero.GetForceFactor(ACCELERATION_X), std::min(1.0f, 0.05f * i), 1e-5) << i;
	}
	EXPECT_FLOAT_EQ(aero.GetForce(AERO_X), 100.0f);

	aero.SetForceFactor(ACCELERATION_Y, 0.28f);
	aero.SetTargetForceFactor(ACCELERATION_Y, 0.3f);
	aero.LockForceFactor(true);
	aero.Step(0.1f);
	// A locked factor within reach of its target, 0.28 to 0.3, snaps onto the target in one step
	// and the lock is released.
	EXPECT_EQ(aero.GetForceFactor(ACCELERATION_Y), 0.3f);
	EXPECT_FALSE(aero.IsForceFactorLocked());

	aero.SetForceFactor(ACCELERATION_Z, 0.005f);
	aero.SetForceFactor(ACCELERATION_Y, 0.5f);
	aero.Step(0.1f);
	// A factor as small as 0.005 is dropped to 0 by the step, while 0.5 is left alone.
	EXPECT_EQ(aero.GetForceFactor(ACCELERATION_Z), 0);
	EXPECT_EQ(aero.GetForceFactor(ACCELERATION_Y), 0.5f);

	aero.SetCtrlAccelerationTime(AERO_X, 0);
	// The rate is the inverse of the acceleration time, 1/4 for 4; a time of 0 gives 1.
	// ResetForces clears factors and accelerations but keeps rates.
	EXPECT_EQ(aero.GetRate(AERO_X), 1.0f);
	aero.SetCtrlAccelerationTime(AERO_X, 4);
	EXPECT_EQ(aero.GetRate(AERO_X), 0.25f);
	aero.ResetForces();
	EXPECT_EQ(aero.GetForceFactor(ACCELERATION_Y), 0);
	EXPECT_EQ(aero.GetAcceleration(ACCELERATION_X), 0);
	EXPECT_EQ(aero.GetRate(AERO_X), 0.25f);
	EXPECT_STREQ(CMCAeroControl::GetControlName(AERO_PITCH), "pitch");
}

TEST_F(AeroTest, TheMouseSetsTheAttitudeTargetsOfModelTwo)
{
	IMCWorld* world = MakeWorld(false);
	CMCFlyerBody* flyer = Flyer(world);
	flyer->SetFlightModel(CMCFlyerBody::MODEL_HELICOPTER);
	CMCMouse mouse;
	mouse.SetMouseFactor(CMCMouse::MOUSE_Y, 0.5f);
	CMCAeroControl aero;
	aero.SetFlyer(flyer);
	aero.SetMCMouse(&mouse);
	aero.Step(0.1f);
	// In the helicopter model the mouse Y factor 0.5 becomes the pitch input and a negative pitch
	// target; roll, with no X factor, stays 0.
	EXPECT_NEAR(flyer->State().pitchTarget, -0.1570796f, 1e-6);
	EXPECT_EQ(flyer->State().rollTarget, 0);
	EXPECT_EQ(aero.GetInput(AERO_PITCH), 0.5f);

	// A master takes over the rotational factors.
	struct CMaster : IMCAeroControlMaster
	{
		bool OnAeroControlStep(float, CMCAeroControl*) override { return true; }
	} master;
	aero.SetAeroControlMaster(&master);
	// With a master whose step returns true, the pitch force factor is the raw input 0.5.
	aero.Step(0.1f);
	EXPECT_EQ(aero.GetControlForceFactor(AERO_PITCH), 0.5f);
}

TEST(ControlerValueTest, DigitalFactorsAndStep)
{
	const float rows[][2] = {{0.1f, 0}, {0.11f, 1}, {-0.5f, -1}, {3, 1}, {-0.1f, 0}};
	// A digital factor with magnitude 0.1 or less becomes 0; anything above becomes 1 or -1 with
	// its sign, so 3 gives 1 and -0.5 gives -1.
	for (const auto& row : rows) {
		float v = row[0];
		CMCControlerValue::ClampDigitalFactor(v);
		EXPECT_EQ(v, row[1]) << row[0];
	}
	CMCControlerValue value;
	value.SetTriggerFactor(0.7f);
	value.SetAttackTime(2);
	value.Step(1);
	EXPECT_EQ(value.GetTriggerFactor(), 0.7f);
	EXPECT_EQ(value.GetAttackTime(), 2);
	EXPECT_EQ(value.GetValue(), 0);
	value.SetDigitalTriggerFactor(0.4f);
	// The digital setter passes 0.4 through the same rule, so it stores 1.
	EXPECT_EQ(value.GetTriggerFactor(), 1);
}
