// The tracer manager: flights and their last step, speeds, the switch, the
// depth limit, the fin's orientation, the settings and their reload, refused
// tracers and the frame's one batch.
#include "base/tests/AssertWatch.h"
#include "effects/testing/EffectsTest.h"
#include "effects/tracers/TracerMgr.h"
#include "script/Console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const char* const kSettings = R"(<Tracer><Settings iStartColorR="255" iStartColorG="128" iStartColorB="0"
  iStartColorA="511" iEndColorR="1" iEndColorG="2" iEndColorB="3" iEndColorA="0" fStartDistance="0"
  fVelocityVariation="0" fWidth="0.5" fLength="2"/></Tracer>)";

class Tracers : public effectstest::CEffectsTest
{
protected:
	void SetUp() override
	{
		CEffectsTest::SetUp();
		config.GameObjectRenderDepth = 1000;
		base::blGlobal.TCs = 50;
	}
	void TearDown() override
	{
		while (CTracerMgr::getSingletonPtr())
			CTracerMgr::deleteSingleton();
		CEffectsTest::TearDown();
	}
	CTracerMgr& Manager()
	{
		if (!CTracerMgr::getSingletonPtr()) {
			CTracerMgr::createSingleton();
			CTracerMgr::getSingletonPtr()->setup();
		}
		return *CTracerMgr::getSingletonPtr();
	}
	// One frame as the scene driver runs it: event 3 on the switch property.
	void Frame() { db->FireEvent(static_cast<gdb::EgdbEvent>(3), Manager().GetSwitchProperty(), 0); }
	unsigned long Add(base::SVector3D direction, float distance, float speed, base::SVector3D position = {0, 0, 0})
	{
		CTracerMgr::STracerDesc desc{position, direction, distance, speed};
		return Manager().addTracer(desc);
	}
	effectstest::CRecordingBillboardRenderer& Billboards() { return scene->Billboards(); }
	// Rewrites the definition file "Tracer" and lets the object database
	// read it again, as its file watch does.
	void Reload(const std::string& xml)
	{
		std::string path = m_Root.Write("ObjectDataBase/Tracer.xml", xml);
		for (char& c : path)
			c = c == '/' ? '\\' : c;
		auto* file = new rsc::CXMLFile(path.c_str(), true);
		CObjectDataBase::m_pSingleton->OnFileChanged(file, 0);
		file->Release();
	}
};

TEST_F(Tracers, FlyTheirDistanceAndStopExactlyAtIt)
{
	ASSERT_TRUE(LoadDefinition("Tracer", kSettings));
	const unsigned long id = Add({1, 0, 0}, 10.0f, 100.0f);
	EXPECT_EQ(id, 1u);
	Frame();
	ASSERT_EQ(Manager().GetTracers().size(), 1u);
	EXPECT_FLOAT_EQ(Manager().GetTracers().front()->position.x, 5.0f);
	Frame();
	EXPECT_TRUE(Manager().GetTracers().empty());  // left after the second frame
	EXPECT_EQ(Manager().GetFreeRecords(), 1u);

	// A last step shorter than a frame's: the tracer ends on its distance.
	Add({1, 0, 0}, 7.0f, 100.0f);
	const CTracerMgr::STracer* tracer = Manager().GetTracers().front();
	Frame();
	EXPECT_FLOAT_EQ(tracer->position.x, 5.0f);
	Frame();
	EXPECT_FLOAT_EQ(tracer->position.x, 7.0f);  // the record is free, not freed
	EXPECT_TRUE(Manager().GetTracers().empty());

	// Speed 0.5 is raised to 1; ids are never reused.
	EXPECT_EQ(Add({1, 0, 0}, 10.0f, 0.5f), 3u);
	Frame();
	EXPECT_FLOAT_EQ(Manager().GetTracers().front()->position.x, 0.05f);
}

TEST_F(Tracers, RefusedTracers)
{
	struct SRow
	{
		base::SVector3D direction;
		float distance, speed;
	};
	const SRow rows[] = {{{0, 0, 0}, 10, 10},    {{kNaN, 0, 0}, 10, 10}, {{1, 0, 0}, 0, 10},  {{1, 0, 0}, kInf, 10},
	                     {{1, 0, 0}, -1, 10},    {{1, 0, 0}, 10, 0},     {{1, 0, 0}, 10, kNaN}, {{kInf, 1, 0}, 10, 10}};
	for (const SRow& row : rows)
		EXPECT_EQ(Add(row.direction, row.distance, row.speed), 0u) << row.distance << " " << row.speed;
	EXPECT_TRUE(Manager().GetTracers().empty());
	EXPECT_EQ(Add({0, 0, 1}, 1, 1), 1u);
}

TEST_F(Tracers, TheFinIsDrawnInOneBatchWhileSwitchedOnAndNear)
{
	ASSERT_TRUE(LoadDefinition("Tracer", kSettings));
	Manager();
	EXPECT_EQ(Manager().GetSettings().startColour, 0xFFFF8000u);  // alpha 511 taken modulo 256
	EXPECT_EQ(Manager().GetSettings().endColour, 0x00010203u);
	Add({0, 0, 1}, 100.0f, 1.0f, {1, 2, 3});
	Add({0, 0, -1}, 100.0f, 1.0f, {0, 0, 0});
	Billboards().ClearCalls();
	device->ClearCalls();
	Frame();
	EXPECT_EQ(Billboards().CallsOf("BeginBatch"),
	          (std::vector<std::string>{"BeginBatch " + std::to_string(Manager().GetMaterial()) + " 0 1"}));
	EXPECT_EQ(Billboards().CallsOf("EndBatch").size(), 1u);
	EXPECT_EQ(device->CallsOf("SetTransform 0").size(), 1u);
	ASSERT_EQ(Billboards().Faces().size(), 4u);
	// Along +z: vertex 3 (the leading tip, start colour) at length 2 ahead.
	const auto& lead = Billboards().Faces()[0];
	EXPECT_FLOAT_EQ(lead.v[1].z, 5.0f);
	EXPECT_EQ(lead.v[1].colour, 0xFFFF8000u);
	EXPECT_FLOAT_EQ(lead.v[2].x, 0.5f);  // vertex 4: (-w, -w, L) + (1, 2, 3)
	EXPECT_FLOAT_EQ(lead.v[2].y, 1.5f);
	EXPECT_EQ(lead.v[0].colour, 0x00010203u);
	// Along -z the rotation is minus the identity: x, y and z all mirror.
	const auto& back = Billboards().Faces()[2];
	EXPECT_NEAR(back.v[1].z, -2.0f, 1e-5f);
	EXPECT_NEAR(back.v[2].x, 0.5f, 1e-5f);
	EXPECT_NEAR(back.v[2].y, 0.5f, 1e-5f);

	// Switched off: they move and age, but nothing is drawn.
	Manager().setRenderState(false);
	Billboards().ClearCalls();
	Frame();
	EXPECT_TRUE(Billboards().CallsOf("RenderBillboard").empty());
	EXPECT_FLOAT_EQ(Manager().GetTracers().front()->position.z, 3.1f);
	Manager().setRenderState(true);

	// Beyond the render depth: moved, not drawn.
	config.GameObjectRenderDepth = -10;
	Billboards().ClearCalls();
	Frame();
	EXPECT_TRUE(Billboards().CallsOf("RenderBillboard").empty());
	EXPECT_FLOAT_EQ(Manager().GetTracers().front()->position.z, 3.15f);
}

TEST_F(Tracers, SettingsDefaultsAndReload)
{
	CAssertWatch asserts;
	Manager();
	EXPECT_TRUE(asserts.Saw("CTracerMgr::ReadFile: Can't read tracer settings."));
	EXPECT_FLOAT_EQ(Manager().GetTemplate()[2].x, 0.002f);
	EXPECT_FLOAT_EQ(Manager().GetTemplate()[3].z, 0.4f);
	CTracerMgr::deleteSingleton();

	// Missing and non-finite values keep their defaults with their messages.
	ASSERT_TRUE(LoadDefinition("Tracer", R"(<Tracer><Settings fLength="nan" fStartDistance="inf"/></Tracer>)"));
	asserts.Reset();
	Manager();
	EXPECT_TRUE(asserts.Saw("CTracerMgr::ReadFile: Could not read width of tracers"));
	EXPECT_TRUE(asserts.Saw("CTracerMgr::ReadFile: Could not read start color (alpha) of tracers"));
	EXPECT_TRUE(asserts.Saw("CTracerMgr::ReadFile: Could not read length of tracers"));
	EXPECT_FLOAT_EQ(Manager().GetSettings().width, 0.002f);
	EXPECT_FLOAT_EQ(Manager().GetSettings().length, 0.4f);
	EXPECT_FLOAT_EQ(Manager().GetSettings().startDistance, 0.1f);
	EXPECT_EQ(Manager().GetSettings().startColour, 0xFFFFFFFFu);

	// The file changed: the object database reads it again and the manager,
	// its listener, rebuilds the template.
	Reload(R"(<Tracer><Settings fWidth="0.25"/></Tracer>)");
	EXPECT_FLOAT_EQ(Manager().GetTemplate()[1].x, -0.25f);

	// Once the manager is gone the object database calls it no more.
	CTracerMgr::deleteSingleton();
	Reload(R"(<Tracer><Settings fWidth="0.3"/></Tracer>)");
	EXPECT_EQ(CTracerMgr::getSingletonPtr(), nullptr);
}

TEST_F(Tracers, TheSwitchPropertyAndTheConsole)
{
	auto* console = new CGameConsole();
	console->InitInstance();
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, console);
	CTracerMgr& m = Manager();
	EXPECT_EQ(db->GetPropertyIDIfExists("\\SceneGraph\\Scene\\Terrain\\TracerSystem"), m.GetSwitchProperty());
	for (const auto& [line, on] : {std::pair{"!tracers OFF", false}, {"!tracers", false}, {"!tracers 1", true},
	                               {"!tracers 0", false}, {"!tracers what", false}, {"!tracers on", true}}) {
		console->ExecCommand(line);
		EXPECT_EQ(m.GetRenderState(), on) << line;
	}
	CTracerMgr::deleteSingleton();
	console->ExecCommand("!tracers off");
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
	console->Release();
}

}  // namespace
