// Which frames of a model explode, which are hidden, and in what order the
// parts are made; showing and hiding the prepared parts.
#include "terrain/physics/FrameExplosion.h"
#include "terrain/physics/tests/PhysicsFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using physicstest::AddPart;
using physicstest::MakeRoot;
using physicstest::TModel;

namespace {

class CExplosionTrees : public physicstest::TLocalPhysicsScene<CTerrainWorld>
{
protected:
	void SetUp() override
	{
		TLocalPhysicsScene::SetUp();
		OpenFlat();
		std::srand(11);
	}

	// A part of edge 0.4 at its own place above the ground.
	CFrame* Part(CFrame* parent, const char* name)
	{
		const float at = 2.0f + float(m_iParts++);
		return AddPart(parent, name, base::SVector3D(at, kGround + 2, 8), 0.2f);
	}

	// The names of the frames that became parts, in part order.
	std::vector<std::string> Explode(CMCFrameExplosion& explosion, CFrame* root, bool onlyExpFrames, int instance = 0)
	{
		explosion.SetBaseFrame(root);
		explosion.SetInstanceID(instance);
		explosion.SetExplosionFrameOnly(onlyExpFrames);
		explosion.SetExplosionCenter(base::SVector3D(8, kGround + 1, 8));
		explosion.CreateDefaultWorld();
		explosion.Initialize();
		std::map<const CFrameInstanceData*, std::string> names;
		Collect(root, instance, names);
		std::vector<std::string> parts;
		for (uint32_t i = 0; i < explosion.GetPartCount(); ++i)
			parts.push_back(names[explosion.GetPartInstance(i)]);
		EXPECT_EQ(explosion.GetBodyCount(), explosion.GetPartCount());
		return parts;
	}

	static void Collect(CFrame* frame, int instance, std::map<const CFrameInstanceData*, std::string>& names)
	{
		if (const CFrameInstanceData* data = frame->GetInstanceData(instance))
			names[data] = frame->GetFrameName();
		for (uint32_t i = 0; i < frame->GetChildCount(); ++i)
			Collect(frame->GetChild(i), instance, names);
	}

	int m_iParts = 0;
};

using ExplosionTrees = CExplosionTrees;

}  // namespace

TEST_F(ExplosionTrees, WhichFramesExplodeAndInWhatOrder)
{
	struct SRow
	{
		const char* what;
		bool onlyExpFrames;
		std::vector<std::string> parts;
	};
	// root: hull (tower (gun), xTrackR (wheel)), exp_door (knob), aexp_lid, hidden (inner)
	const SRow rows[] = {
	    // Children before their parents; the track and what hangs on it stay
	    // out, as does the hidden frame's subtree.
	    {"everything", false, {"gun", "tower", "hull", "knob", "exp_door", "aexp_lid"}},
	    // Only the "exp_" frame and what lies below it; "aexp_" is no prefix.
	    {"prepared parts", true, {"knob", "exp_door"}},
	};
	for (const SRow& row : rows) {
		m_iParts = 0;
		TModel root = MakeRoot();
		CFrame* hull = Part(root.get(), "hull");
		Part(Part(hull, "tower"), "gun");
		CFrame* track = Part(hull, "xTrackR");
		Part(track, "wheel");
		Part(Part(root.get(), "exp_door"), "knob");
		Part(root.get(), "aexp_lid");
		CFrame* hidden = Part(root.get(), "hidden");
		Part(hidden, "inner");
		physicstest::FinishModel(root.get());
		hidden->GetInstanceData(0)->m_bVisible = 0;

		CMCFrameExplosion explosion;
		EXPECT_EQ(Explode(explosion, root.get(), row.onlyExpFrames), row.parts) << row.what;
		EXPECT_FALSE(track->GetInstanceData(0)->m_bVisible) << row.what;
		EXPECT_TRUE(track->GetChild(0)->GetInstanceData(0)->m_bVisible) << row.what;
	}

	// No "exp_" frame at all: everything, or nothing.
	for (bool onlyExpFrames : {false, true}) {
		m_iParts = 0;
		TModel root = MakeRoot();
		Part(Part(root.get(), "a"), "b");
		physicstest::FinishModel(root.get());
		CMCFrameExplosion explosion;
		EXPECT_EQ(Explode(explosion, root.get(), onlyExpFrames).size(), onlyExpFrames ? 0u : 2u);
	}
}

TEST_F(ExplosionTrees, SeventyFramesKeepTheFirstSixtyFourInTheWalksOrder)
{
	TModel root = MakeRoot();
	// Ten groups of six children under a group frame: 70 frames.
	std::vector<std::string> expected;
	for (int g = 0; g < 10; ++g) {
		const std::string group = "group" + std::to_string(g);
		CFrame* frame = Part(root.get(), group.c_str());
		for (int c = 0; c < 6; ++c) {
			const std::string child = group + "_" + std::to_string(c);
			Part(frame, child.c_str());
			expected.push_back(child);
		}
		expected.push_back(group);
	}
	physicstest::FinishModel(root.get());
	expected.resize(CMCFrameExplosion::kMaxParts);
	CMCFrameExplosion explosion;
	EXPECT_EQ(Explode(explosion, root.get(), false), expected);

	// Again: the world is emptied first.
	explosion.Initialize();
	EXPECT_EQ(explosion.GetPartCount(), CMCFrameExplosion::kMaxParts);
	EXPECT_EQ(explosion.GetBodyCount(), CMCFrameExplosion::kMaxParts);
}

TEST_F(ExplosionTrees, AnInstanceWithoutRecordsExplodesNothingAndHidesNothing)
{
	TModel root = MakeRoot();
	CFrame* track = Part(root.get(), "TrackL");
	Part(root.get(), "exp_part");
	physicstest::FinishModel(root.get());
	CMCFrameExplosion explosion;
	EXPECT_TRUE(Explode(explosion, root.get(), false, 3).empty());
	EXPECT_TRUE(track->GetInstanceData(0)->m_bVisible);
	explosion.HideFrames(base::CString("exp_"), true);
	EXPECT_TRUE(root->GetChild(1)->GetInstanceData(0)->m_bVisible);
}

TEST_F(ExplosionTrees, PreparedPartsAreShownWithTheObjectsDamageLevel)
{
	TModel root = MakeRoot();
	CFrame* body = Part(root.get(), "body");
	CFrame* part = Part(body, "exp_wing");
	CFrame* tip = Part(part, "tip");
	CFrame* other = Part(root.get(), "other");
	physicstest::FinishModel(root.get());
	const gdb::PropertyId id = Place("plane", 8, kGround, 8);
	Change(id, [](gdb::T_SGP3DOBJECT& r) { r.damageLevel = 3; });
	CMCFrameExplosion explosion;
	explosion.SetBaseFrame(root.get());
	explosion.SetInstanceID(0);
	explosion.SetSGPID(id);

	explosion.HideFrames(base::CString("exp_"), true);
	EXPECT_FALSE(part->GetInstanceData(0)->m_bVisible);
	EXPECT_TRUE(tip->GetInstanceData(0)->m_bVisible);
	EXPECT_EQ(part->GetDamageLevel(), 0);  // hiding leaves the levels

	explosion.HideFrames(base::CString("exp_"), false);
	EXPECT_TRUE(part->GetInstanceData(0)->m_bVisible);
	EXPECT_EQ(part->GetDamageLevel(), 3);
	EXPECT_EQ(tip->GetDamageLevel(), 3);  // passed down
	EXPECT_EQ(body->GetDamageLevel(), 0);
	EXPECT_EQ(other->GetDamageLevel(), 0);
}
