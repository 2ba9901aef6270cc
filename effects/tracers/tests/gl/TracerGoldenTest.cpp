// Tracers drawn on the OpenGL device (the effects' drawing settings) with the
// content's additive effect "trac": the V-shaped fins of three tracers in
// flight, fading from the leading to the trailing end, drawn by the scene's
// billboard renderer in its transparent pass.
#include "base/Brell3DMath.h"
#include "effects/testing/EffectsTest.h"
#include "effects/testing/GoldenScene.h"
#include "effects/tracers/TracerMgr.h"

#include <gtest/gtest.h>

namespace {

const char* const kSettings = R"(<Tracer><Settings iStartColorR="255" iStartColorG="220" iStartColorB="120"
  iStartColorA="255" iEndColorR="255" iEndColorG="80" iEndColorB="0" iEndColorA="0" fStartDistance="0"
  fVelocityVariation="0" fWidth="0.25" fLength="3" sTracerTex="particles"/></Tracer>)";

class TracerGolden : public effectstest::CEffectsTest
{
protected:
	TracerGolden()
	{
		m_bRecordingDevice = false;
		m_bRecordingBillboards = false;
	}
	void SetUp() override
	{
		d = golden.Open();
		ASSERT_NE(d, nullptr);
		CEffectsTest::SetUp();
		config.GameObjectRenderDepth = 1000;
		base::blGlobal.TCs = 50;
		ASSERT_TRUE(golden.AddTextures({"particles"}));
		golden.Begin(base::SVector3D(0, 2.0f, -4.0f), base::SVector3D(0, 1.0f, 0));
	}
	void TearDown() override
	{
		golden.EndScene();
		while (CTracerMgr::getSingletonPtr())
			CTracerMgr::deleteSingleton();
		CEffectsTest::TearDown();
		golden.Close();
	}

	effectstest::CGoldenSession golden;
	CBrell3DDirectX8* d = nullptr;
};

}  // namespace

TEST_F(TracerGolden, FinsInFlight)
{
	ASSERT_TRUE(LoadDefinition("Tracer", kSettings));
	CTracerMgr::createSingleton();
	CTracerMgr& tracers = *CTracerMgr::getSingletonPtr();
	tracers.setup();
	const struct
	{
		base::SVector3D from, direction;
	} shots[] = {{{-3, 0.5f, -2}, {1, 0.2f, 1}}, {{3, 0.3f, -1}, {-1, 0.4f, 2}}, {{0, 2.5f, 6}, {0, -0.2f, -1}}};
	for (const auto& shot : shots) {
		CTracerMgr::STracerDesc desc{shot.from, shot.direction, 50.0f, 20.0f};
		ASSERT_NE(tracers.addTracer(desc), 0u);
	}
	for (int frame = 0; frame < 2; ++frame) {
		d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF101020, 1.0f, 0);
		db->FireEvent(static_cast<gdb::EgdbEvent>(3), tracers.GetSwitchProperty(), 0);
		scene->DrawTransparent();
	}
	EXPECT_EQ(tracers.GetTracers().size(), 3u);
	EXPECT_TRUE(devicetest::MatchesGolden("fins_in_flight"));
}
