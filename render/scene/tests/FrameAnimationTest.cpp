// Frame transformers, XML frame animations and their animators on a loaded
// .x model, ticked by a fake clock of 40 ms frames.
#include "render/scene/FrameAnimation.h"

#include "base/Brell3DMath.h"
#include "base/Ticker.h"
#include "base/tests/AssertWatch.h"
#include "render/scene/Frame.h"
#include "render/scene/FrameAnimator.h"
#include "render/scene/FrameTransformer.h"
#include "render/scene/tests/XFileFixtures.h"
#include "render/scene/tests/XObjectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace xfixture;
using xobject::THandle;

// Door is placed away from the origin and carries DoorMesh as a child, so the rotation tests can
// check that a child's combined matrix follows its parent's turn. Lamp, Rotor and Flap are plain
// quads that other tests switch, move or rotate on their own.
const std::string kModel = Frame("Door", Frame("DoorMesh", kQuad), {1000, 0, 0}) + Frame("Lamp", kQuad) +
                           Frame("Rotor", kQuad) + Frame("Flap", kQuad);

// Lines of the log ring written since the mark that hold a text.
class CLogCount
{
public:
	// The mark is the ring's write count when the object is made, so Count sees only lines logged
	// after that point.
	CLogCount() : m_uStart(base::osGlobal.LogCount) {}
	int Count(const std::string& text) const
	{
		int n = 0;
		// Lines are found in the ring by taking the running count modulo kRecentLines. Each
		// comparison adds 0 or 1, so the result is the number of matching lines, not the number of
		// matches.
		for (uint32_t i = m_uStart; i < base::osGlobal.LogCount; ++i)
			n += std::string(base::osGlobal.LogLines[i % base::kRecentLines].c_str()).find(text) != std::string::npos;
		return n;
	}

private:
	uint32_t m_uStart;
};

class FrameAnimation : public xobject::XObject
{
protected:
	void SetUp() override
	{
		XObject::SetUp();
		// GameTime is saved here and put back in TearDown. The clock is set to 1000 and ticked
		// once with the tick control freshly reset, so the first Step always moves from a known
		// time to 1040.
		m_uSavedTime = base::blGlobal.GameTime;
		base::blGlobal.GameTime = 1000;
		CTickControl::Reset();
		CTickControl::Tick(base::blGlobal.GameTime);
		// CreateInstance fills record.InstanceID, which Read, Data and Local all use to reach this
		// instance's animator and frame data.
		model = Load("door.x", kModel);
		x = X(model);
		x->CreateInstance(&record);
	}
	void TearDown() override
	{
		// The model handle is dropped first, then the tick control and game time are undone, in
		// the reverse order of SetUp.
		model.reset();
		CTickControl::Reset();
		base::blGlobal.GameTime = m_uSavedTime;
		XObject::TearDown();
	}
	// Reads an animation text into the instance's animator.
	CFrameAnimator* Read(const std::string& xml)
	{
		// The instance's animator is taken as a CFrameAnimator. SetIFrame binds it to this file's
		// frames, so frame names in the XML resolve against this model.
		auto* animator = static_cast<CFrameAnimator*>(x->GetFrameAnimator(record.InstanceID));
		animator->SetIFrame(x);
		base::CStdXMLParser parser;
		// The text is wrapped in an ANIMATIONS root, so callers pass only ANIMATION elements.
		// Read("") dispatches an empty root and adds nothing.
		parser.SetXML(("<ANIMATIONS>" + xml + "</ANIMATIONS>").c_str());
		std::unique_ptr<base::CStdXMLTreeNode> root(parser.Parse());
		// If parsing fails, the test is marked failed with the parser's message, nothing is
		// dispatched, and the animator comes back unchanged.
		EXPECT_NE(root, nullptr) << parser.getErrorString().c_str();
		if (root)
			root->Dispatch(animator);
		return animator;
	}
	CFrameAnimation* Start(const std::string& xml, const char* name = "a")
	{
		// Animation() always names its element "a". One PrepareStart here arms a single play; a
		// test that wants several plays calls Read and starts it by hand.
		CFrameAnimation* animation = Read(xml)->GetFrameAnimation(name);
		EXPECT_NE(animation, nullptr);
		if (animation)
			animation->PrepareStart();
		return animation;
	}
	// One 40 ms frame: the clock, the animators, the matrices.
	void Step(int frames = 1)
	{
		for (int i = 0; i < frames; ++i) {
			// Each step moves game time 40 ms, ticks the control with it, advances the animations
			// and then rebuilds the matrices, so Local and Visible read the result of that step.
			base::blGlobal.GameTime += 40;
			CTickControl::Tick(base::blGlobal.GameTime);
			x->Animate(&record);
			x->Transform(&record);
		}
	}
	// Per-instance data of a frame of this model, looked up by frame name.
	CFrameInstanceData* Data(const char* frame) { return x->GetFrame(frame)->GetInstanceData(record.InstanceID); }
	const base::_SMatrix& Local(const char* frame) { return Data(frame)->m_LocalMatrix; }
	bool Visible(const char* frame) { return Data(frame)->m_bVisible != 0; }

	THandle model;
	CObjectXFile* x = nullptr;
	gdb::T_SGP3DOBJECT record = {};

private:
	uint32_t m_uSavedTime = 0;
};

std::string Animation(const std::string& attributes, const std::string& items)
{
	// Every animation built here is named "a", which Start's default name relies on.
	return "<ANIMATION name=\"a\" " + attributes + ">" + items + "</ANIMATION>";
}

// --- Transformers ---

TEST_F(FrameAnimation, ARotatorToNinetyDegreesGivesAQuarterTurnAndFinishes)
{
	// At frequency 0.25 turns per second, one 40 ms step turns 0.25 × 360 × 0.04 = 3.6 degrees. A
	// maxRotation of 90 gives max turns 0.25, so the full turn needs 25 steps.
	CFrameAnimation* a = Start(Animation("", "<ANIMATION_ITEM type_0=\"ROTATE\" frame=\"Door\" axis=\"y\" "
	                                         "maxRotation=\"90\" frequency=\"0.25\" time=\"1\"/>"));
	CSequenceItem* item = a->GetFirstItem();
	auto* rotator = static_cast<CMatrixRotator*>(item->GetMatrixModifier(animation::ROTATE));
	ASSERT_NE(rotator, nullptr);
	EXPECT_FLOAT_EQ(rotator->GetMaxTurns(), 0.25f);
	// After 12 steps the angle is 12 × 3.6 = 43.2 degrees, still short of the end.
	Step(12);  // 12 steps of 3.6 degrees: the start turns in its own frame
	EXPECT_FALSE(rotator->IsFinished());
	EXPECT_NEAR(rotator->GetAngle(), 12 * 3.6f * CMatrixRotator::kDegrees, 1e-3f);
	EXPECT_NEAR(Local("Door").m[0][0], std::cos(12 * 3.6f * CMatrixRotator::kDegrees), 1e-3f);
	// After 32 steps in all, 25 were needed, so the rotator has clamped at exactly 0.25 turns and
	// finished.
	Step(20);
	EXPECT_TRUE(rotator->IsFinished());
	EXPECT_FLOAT_EQ(rotator->GetTurns(), 0.25f);
	EXPECT_NEAR(Local("Door").m[0][0], 0.0f, 1e-5f);
	// At 90 degrees about y, the x column has swung fully into z. Only the magnitude is checked,
	// so the direction of the turn is not fixed here.
	EXPECT_NEAR(std::fabs(Local("Door").m[0][2]), 1.0f, 1e-5f);
	EXPECT_FALSE(a->IsStarted());  // the only item is done: the animation stops
	// The mesh below the door turns with it about the door's hinge.
	const base::_SMatrix* mesh = x->GetFrame("DoorMesh")->GetCombinedMatrix(record.InstanceID);
	// The child mesh's combined matrix carries the door's rotation, so its first cell is 0 as
	// well.
	EXPECT_NEAR(mesh->m[0][0], 0.0f, 1e-5f);
	EXPECT_NEAR(mesh->m[3][0], 1.0f, 1e-5f);

	// A LOOP item starts again from the start angle once it is through.
	THandle other = Load("loop.x", kModel);
	// A second model and instance replace x and record. The first handle stays alive in `model`
	// until TearDown.
	x = X(other);
	x->CreateInstance(&record);
	CFrameAnimation* loop = Start(Animation("", "<ANIMATION_ITEM type_0=\"ROTATE\" type_1=\"LOOP\" frame=\"Door\" "
	                                            "minRotation=\"30\" maxRotation=\"90\" frequency=\"1\" time=\"0.25\"/>"));
	CSequenceItem* loopItem = loop->GetFirstItem();
	auto* looping = static_cast<CMatrixRotator*>(loopItem->GetMatrixModifier(animation::ROTATE));
	// With minRotation 30 and maxRotation 90, the range is 60 degrees, that is 60/360 = 1/6 turn.
	EXPECT_NEAR(looping->GetMaxTurns(), 60.0f / 360.0f, 1e-6f);
	// At one turn per second a step turns 14.4 degrees, so the 60 degrees are covered within the
	// fifth step. After 10 steps the rotator reports finished at 30 + 60 = 90 degrees.
	Step(10);
	EXPECT_TRUE(looping->IsFinished());
	EXPECT_NEAR(Local("Door").m[0][0], 0.0f, 1e-5f);  // 30 + 60 degrees
	// Driving the item directly once more makes the finished LOOP rotator start over. The turns go
	// back to 0, and the frame shows the 30-degree start angle.
	loopItem->Transform(0.5f);
	EXPECT_FLOAT_EQ(looping->GetTurns(), 0.0f);
	EXPECT_NEAR(Local("Door").m[0][0], std::cos(30.0f * CMatrixRotator::kDegrees), 1e-5f);
}

TEST_F(FrameAnimation, FrequencyZeroLeavesTheFrameAndMoversSnapToTheirEnd)
{
	// With frequency 0 the rotator never turns, so the door's local matrix stays identity.
	Start(Animation("", "<ANIMATION_ITEM type_0=\"ROTATE\" frame=\"Door\" frequency=\"0\"/>"));
	Step(10);
	EXPECT_TRUE(base::CBrell3DMath::IsIdentity(Local("Door")));

	THandle other = Load("mover.x", kModel);
	x = X(other);
	x->CreateInstance(&record);
	CFrameAnimation* a = Start(Animation("", "<ANIMATION_ITEM type_0=\"MOVE\" frame=\"Lamp\" startPos=\"0 0 0\" "
	                                         "endPos=\"1 2 3\" time=\"0.2\"/>"));
	auto* mover = static_cast<CMatrixMover*>(a->GetFirstItem()->GetMatrixModifier(animation::MOVE));
	// After 0.08 of 0.2 s the fraction is 0.4, so the move from 0 0 0 toward 1 2 3 gives y = 0.8
	// and z = 1.2.
	Step(2);  // 0.08 of 0.2 s
	EXPECT_NEAR(mover->GetResult().y, 0.8f, 1e-4f);
	EXPECT_NEAR(Local("Lamp").m[3][2], 1.2f, 1e-4f);
	// The period elapses: the phase wraps, the mover takes its end and stays.
	Step(3);
	EXPECT_FLOAT_EQ(mover->GetResult().x, 1.0f);
	EXPECT_FLOAT_EQ(Local("Lamp").m[3][2], 3.0f);
	// Later steps keep the end position, and the animation has stopped because its only item is
	// done.
	Step(5);
	EXPECT_FLOAT_EQ(Local("Lamp").m[3][1], 2.0f);
	EXPECT_FALSE(a->IsStarted());
}

TEST_F(FrameAnimation, TwoRotationsOfOneFrameChainAndTheSecondContinuesFromTheFirst)
{
	// Each item is a quarter turn at one turn per second, so each lasts 0.25 s, or 6.25 steps.
	CFrameAnimation* a = Start(Animation("", "<ANIMATION_ITEM type_0=\"ROTATE\" frame=\"Door\" maxRotation=\"90\" "
	                                         "frequency=\"1\" time=\"0.25\"/>"
	                                         "<ANIMATION_ITEM type_0=\"ROTATE\" frame=\"Door\" maxRotation=\"90\" "
	                                         "frequency=\"1\" time=\"0.25\"/>"));
	CSequenceItem* first = a->GetFirstItem();
	CSequenceItem* second = first->GetNext();
	auto* r1 = static_cast<CMatrixRotator*>(first->GetMatrixModifier(animation::ROTATE));
	auto* r2 = static_cast<CMatrixRotator*>(second->GetMatrixModifier(animation::ROTATE));
	// The second rotator of the same frame links back to the first, both as its previous and as
	// its head, and the first links forward to it.
	EXPECT_EQ(r2->GetPrevious(), r1);
	EXPECT_EQ(r2->GetHead(), r1);
	EXPECT_EQ(r1->GetNext(), r2);
	// After 9 steps (0.36 s) the first link is done and the second has run about 0.11 s. A first
	// cell below -0.3 means the door is past 90 degrees, since cos 90° is 0.
	Step(9);
	EXPECT_TRUE(r1->IsFinished());
	EXPECT_TRUE(a->IsCurrentItem(second));
	// The second link goes on from the first one's end: past a quarter turn.
	EXPECT_LT(Local("Door").m[0][0], -0.3f);
	// After 21 steps in all (0.84 s, more than the 0.5 s of both links) the door stands at 180
	// degrees, where the cosine is -1.
	Step(12);
	EXPECT_TRUE(r2->IsFinished());
	EXPECT_NEAR(Local("Door").m[0][0], -1.0f, 1e-5f);  // half a turn in all
}

// --- Animations ---

TEST_F(FrameAnimation, ALoopAnimationRestartsAndNeverStops)
{
	// Each SWITCH item lasts 0.08 s, or two steps, so one cycle takes four steps. Twelve steps
	// cover about three cycles, which is why at least four visibility changes are expected and the
	// LOOP animation is still started.
	CFrameAnimation* a = Start(Animation("type_0=\"LOOP\"",
	                                     "<ANIMATION_ITEM type_0=\"SWITCH\" frame=\"Lamp\" visible=\"false\" time=\"0.08\"/>"
	                                     "<ANIMATION_ITEM type_0=\"SWITCH\" frame=\"Lamp\" visible=\"true\" time=\"0.08\"/>"));
	std::vector<bool> seen;
	for (int i = 0; i < 12; ++i) {
		Step();
		seen.push_back(Visible("Lamp"));
	}
	EXPECT_TRUE(a->IsStarted());
	int changes = 0;
	for (size_t i = 1; i < seen.size(); ++i)
		changes += seen[i] != seen[i - 1];
	EXPECT_GE(changes, 4) << "the lamp blinks on";
}

TEST_F(FrameAnimation, ThreeStartsPlayThreeTimesThenTheFinishItem)
{
	// Read is used instead of Start so that PrepareStart can be called three times by hand.
	CFrameAnimation* a = Read(Animation("", "<ANIMATION_ITEM type_0=\"SWITCH\" frame=\"Lamp\" visible=\"true\" time=\"0.08\"/>"
	                                        "<FINISH_ANIMATION_ITEM type_0=\"SWITCH\" frame=\"Lamp\" visible=\"false\"/>"))
	                         ->GetFrameAnimation("a");
	ASSERT_NE(a->GetFinishItem(), nullptr);
	// Each PrepareStart adds one play, so the first step reports 3 play loops, counting down to 0
	// as the plays end.
	a->PrepareStart();
	a->PrepareStart();
	a->PrepareStart();
	std::vector<uint32_t> loops;
	// The loop always takes at least one step, then stops once the animation is no longer started,
	// and never runs past 20 steps.
	for (int i = 0; i < 20 && (loops.empty() || a->IsStarted()); ++i) {
		Step();
		// Only changes of the play-loop count are recorded, so the vector lists each value once,
		// in order.
		if (loops.empty() || loops.back() != a->GetPlayLoops())
			loops.push_back(a->GetPlayLoops());
		if (a->IsStarted()) {
			// While any play remains, the main item keeps the lamp shown. After the last play, the
			// finish item hides it.
			EXPECT_TRUE(Visible("Lamp")) << i;
		}
	}
	EXPECT_EQ(loops, (std::vector<uint32_t>{3, 2, 1, 0}));
	EXPECT_FALSE(a->IsStarted());
	EXPECT_FALSE(Visible("Lamp"));
}

TEST_F(FrameAnimation, ASteppedAnimationIdlesOnAFinishedRotationUntilTheNextItemIsPlayed)
{
	// In a STEPPED animation a finished item stays current and the animation idles, instead of
	// moving on to the next item by itself.
	CFrameAnimation* a = Start(Animation("type_0=\"STEPPED\"",
	                                     "<ANIMATION_ITEM name=\"open\" type_0=\"ROTATE\" frame=\"Door\" maxRotation=\"90\" "
	                                     "frequency=\"1\" time=\"0.25\"/>"
	                                     "<ANIMATION_ITEM name=\"flap\" type_0=\"ROTATE\" frame=\"Flap\" axis=\"x\" "
	                                     "maxRotation=\"45\" frequency=\"1\" time=\"0.125\"/>"));
	CSequenceItem* open = a->GetSequenceItem("OPEN");  // names in any case
	ASSERT_NE(open, nullptr);
	// Twenty steps are 0.8 s, well past the 0.25 s that "open" needs.
	Step(20);
	EXPECT_TRUE(open->IsFinished());
	EXPECT_TRUE(a->IsIdle());
	EXPECT_TRUE(open->IsCurrentItem());
	// "flap" has not been played yet, so its frame is untouched.
	EXPECT_TRUE(base::CBrell3DMath::IsIdentity(Local("Flap")));
	// The animation is idle, so this call makes "flap" the current item. It rotates 45 degrees
	// about x within 0.125 s, and the 0.4 s of ten steps is enough.
	a->PlayItemByNameIfIdle("flap");
	Step(10);
	EXPECT_TRUE(a->GetSequenceItem("flap")->IsCurrentItem());
	EXPECT_TRUE(a->GetSequenceItem("flap")->IsFinished());
	// A rotation about x shows its cosine in the y row's y cell.
	EXPECT_NEAR(Local("Flap").m[1][1], std::cos(45.0f * CMatrixRotator::kDegrees), 1e-4f);
	// An unknown name leaves the current item as it was.
	a->PlayItemByName("nothing");  // plays nothing
	EXPECT_TRUE(a->GetSequenceItem("flap")->IsCurrentItem());
}

TEST_F(FrameAnimation, ZeroTimeItemsAreHandledInTheTickOfTheItemBefore)
{
	// The first item shows the lamp for 0.04 s, exactly one step. The two zero-time items after it
	// run in the same tick as that item's end, so the lamp and the rotor change together. The last
	// item holds the animation open for one second, longer than the six steps.
	CFrameAnimation* a = Start(Animation("",
	                                     "<ANIMATION_ITEM type_0=\"SWITCH\" frame=\"Lamp\" visible=\"true\" time=\"0.04\"/>"
	                                     "<ANIMATION_ITEM type_0=\"SWITCH\" frame=\"Lamp\" visible=\"false\" time=\"0\"/>"
	                                     "<ANIMATION_ITEM type_0=\"SWITCH\" frame=\"Rotor\" visible=\"false\" time=\"0\"/>"
	                                     "<ANIMATION_ITEM type_0=\"SWITCH\" frame=\"Flap\" visible=\"false\" time=\"1\"/>"));
	bool together = false;
	for (int i = 0; i < 6; ++i) {
		Step();
		EXPECT_EQ(Visible("Lamp"), Visible("Rotor")) << i;
		together = together || (!Visible("Lamp") && !Visible("Rotor") && !Visible("Flap"));
	}
	EXPECT_TRUE(together);
	EXPECT_TRUE(a->IsStarted());  // the last item lasts a second
}

TEST_F(FrameAnimation, DoubleDefinitionsAndMissingDefinitions)
{
	// Read("") gives the instance's animator bound to x, with no animations added.
	CFrameAnimator* animator = Read("");
	// The mark is taken after Read, so only lines logged by the two adds below are counted.
	CLogCount logs;
	// Animation names compare in any case. The second add returns the first animation, logs one
	// "double definition" and adds nothing.
	CFrameAnimation* first = animator->AddFrameAnimation("twice");
	CFrameAnimation* second = animator->AddFrameAnimation("TWICE");
	EXPECT_EQ(first, second);
	EXPECT_EQ(logs.Count("double definition"), 1);
	EXPECT_EQ(animator->GetAnimationCount(), 1u);
	// The output is preset to a non-null value so the test can see whether the call writes null
	// into it.
	CSequenceItem* out = reinterpret_cast<CSequenceItem*>(1);
	EXPECT_FALSE(animator->GetSequenceItem("a", "b", "x", &out));
	EXPECT_TRUE(animator->GetSequenceItem("none", "NONE", "x", &out));
	EXPECT_EQ(out, nullptr);

	// An ANIMATION read twice is the same animation, read again from scratch.
	Read(Animation("", "<ANIMATION_ITEM name=\"one\" type_0=\"SWITCH\"/>") +
	     Animation("", "<ANIMATION_ITEM name=\"two\" type_0=\"SWITCH\"/>"));
	// Both ANIMATION elements are named "a". Reading the second clears the items of the first, so
	// only "two" is left.
	CFrameAnimation* a = animator->GetFrameAnimation("a");
	EXPECT_EQ(a->GetItemCount(), 1u);
	EXPECT_EQ(a->GetSequenceItem("one"), nullptr);
	EXPECT_NE(a->GetSequenceItem("two"), nullptr);

	// Without an "FA_" definition of the model there is no animator.
	Definitions({{"FA_other", "<ANIMATIONS/>"}});
	// The test expects this model's key to be "FA_door". With only "FA_other" defined, attaching
	// returns null but still leaves a null entry under "FA_door".
	CFrameAnimatorTable table(true);
	EXPECT_EQ(table.AttachForIFrame(x, record.InstanceID, nullptr), nullptr);
	EXPECT_TRUE(table.KeyExists("FA_door"));
	EXPECT_EQ(table["FA_door"], nullptr);
}

class CListener : public rsc::IObjectDefinitionChangeListener
{
public:
	void OnObjectDefinitionChanged(rsc::CXMLDefinedObject*, const char* name) override { heard.push_back(name); }
	std::vector<std::string> heard;
};

TEST_F(FrameAnimation, TheTableAttachesTheModelsFileAndHoldsOneReferencePerEntry)
{
	// PrepareStartOnFileChanged starts the animation as soon as the file is read, so the steps
	// below play it without a call to Start.
	Definitions({{"FA_door", "<ANIMATIONS>" +
	                                 Animation("PrepareStartOnFileChanged=\"TRUE\"",
	                                           "<ANIMATION_ITEM type_0=\"ROTATE\" frame=\"Door\" maxRotation=\"90\" "
	                                           "frequency=\"1\" time=\"0.25\"/>") +
	                                 "</ANIMATIONS>"}});
	CListener listener;
	{
		CFrameAnimatorTable table(true);
		IFrameAnimator* animator = table.AttachForIFrame(x, record.InstanceID, &listener);
		ASSERT_NE(animator, nullptr);
		EXPECT_EQ(animator, x->GetFrameAnimator(record.InstanceID));
		// The listener hears the name of each animation read from the attached file.
		EXPECT_EQ(listener.heard, (std::vector<std::string>{"a"}));
		// Attaching the same instance again returns the animator already there and does not read
		// the file again, so the listener hears nothing more.
		EXPECT_EQ(table.AttachForIFrame(x, record.InstanceID, &listener), animator);
		EXPECT_EQ(listener.heard.size(), 1u);  // attached once, not read again
		// Twelve steps are 0.48 s, more than the 0.25 s of the quarter turn.
		Step(12);  // started by reading the file
		EXPECT_NEAR(Local("Door").m[0][0], 0.0f, 1e-5f);

		// A second copy takes the entry; the first copy goes while the
		// table still holds its animator, which then no longer reaches it.
		gdb::T_SGP3DOBJECT second = {};
		// A second instance gets an animator of its own from the same table.
		x->CreateInstance(&second);
		IFrameAnimator* other = table.AttachForIFrame(x, second.InstanceID, &listener);
		EXPECT_NE(other, animator);
		// Deleting the second instance empties that animator and unbinds it from the file. Animate
		// on it still returns true.
		x->DeleteInstance(&second);
		EXPECT_EQ(static_cast<CFrameAnimator*>(other)->GetAnimationCount(), 0u);
		EXPECT_EQ(other->GetIFrame(), nullptr);
		EXPECT_TRUE(other->Animate());
	}  // the table releases the animator it holds: once
	// Deleting the first instance clears its animator slot.
	x->DeleteInstance(&record);
	EXPECT_EQ(x->GetFrameAnimator(record.InstanceID), nullptr);
}

TEST_F(FrameAnimation, AnimatorsTickOncePerGameTimeAndEachAnimationInItsOwnPeriod)
{
	// "slow" has an animation time of 0.08 s, so it advances only on every second 40 ms step, by
	// 0.08 each time. "fast" advances every step by 0.04. Each MOVE goes to x = 1 over 1 s, so x
	// equals the seconds played, as in the two expected rows.
	CFrameAnimator* animator = Read(
	    "<ANIMATION name=\"slow\" time=\"0.08\"><ANIMATION_ITEM type_0=\"MOVE\" type_1=\"LOOP\" "
	    "frame=\"Lamp\" endPos=\"1 0 0\" time=\"1\"/></ANIMATION>"
	    "<ANIMATION name=\"fast\"><ANIMATION_ITEM type_0=\"MOVE\" type_1=\"LOOP\" frame=\"Rotor\" endPos=\"1 0 0\" "
	    "time=\"1\"/></ANIMATION>");
	animator->GetFrameAnimation("slow")->PrepareStart();
	animator->GetFrameAnimation("fast")->PrepareStart();
	std::vector<float> slow, fast;
	for (int i = 0; i < 5; ++i) {
		Step();
		slow.push_back(Local("Lamp").m[3][0]);
		fast.push_back(Local("Rotor").m[3][0]);
	}
	const std::vector<float> slowSteps = {0.0f, 0.08f, 0.08f, 0.16f, 0.16f};
	const std::vector<float> fastSteps = {0.04f, 0.08f, 0.12f, 0.16f, 0.2f};
	for (size_t i = 0; i < slow.size(); ++i) {
		EXPECT_NEAR(slow[i], slowSteps[i], 1e-5f) << i;
		EXPECT_NEAR(fast[i], fastSteps[i], 1e-5f) << i;
	}
	// A second update in the same game time changes nothing.
	const uint32_t ticks = animator->GetTickCount();
	// The tick control moves on, but GameTime stays at the last step's value. Both Animate calls
	// therefore see a game time already handled, and the tick count stays the same.
	CTickControl::Tick(base::blGlobal.GameTime + 40);
	x->Animate(&record);
	x->Animate(&record);
	EXPECT_EQ(animator->GetTickCount(), ticks);
}

// --- Bad input ---

TEST_F(FrameAnimation, ResourceFilesNestBoundedAndAFileOpenInTheChainIsRefused)
{
	// Animation "a" names its own file as resource, "b" chains part1 to part2 and back to part1,
	// and "deep" chains n0 through n11.
	std::vector<std::pair<std::string, std::string>> files = {
		{"FA_door", "<ANIMATIONS>" + Animation("resource=\"FA_door\"", "<ANIMATION_ITEM name=\"own\" type_0=\"SWITCH\"/>") +
		                "<ANIMATION name=\"b\" resource=\"part1\"/>" + "<ANIMATION name=\"deep\" resource=\"n0\"/>" +
		                "</ANIMATIONS>"},
		{"part1", "<ANIMATION resource=\"part2\"><ANIMATION_ITEM name=\"p1\" type_0=\"SWITCH\"/></ANIMATION>"},
		{"part2", "<ANIMATION resource=\"part1\"><ANIMATION_ITEM name=\"p2\" type_0=\"SWITCH\"/></ANIMATION>"},
	};
	// Twelve nested files, more than kMaxResourceDepth.
	for (int i = 0; i < 12; ++i)
		files.push_back({"n" + std::to_string(i), "<ANIMATION resource=\"n" + std::to_string(i + 1) +
		                                              "\"><ANIMATION_ITEM name=\"n" + std::to_string(i) +
		                                              "\" type_0=\"SWITCH\"/></ANIMATION>"});
	Definitions(files);
	CLogCount logs;
	CFrameAnimatorTable table(true);
	auto* animator = static_cast<CFrameAnimator*>(table.AttachForIFrame(x, record.InstanceID, nullptr));
	ASSERT_NE(animator, nullptr);
	// A file that is already open further up the chain is refused with one log line, and the items
	// read before the refusal stay.
	EXPECT_EQ(logs.Count("resource 'FA_door' is already being read"), 1);
	EXPECT_EQ(logs.Count("resource 'part1' is already being read"), 1);
	EXPECT_NE(animator->GetFrameAnimation("a")->GetSequenceItem("own"), nullptr);
	CFrameAnimation* b = animator->GetFrameAnimation("b");
	EXPECT_NE(b->GetSequenceItem("p1"), nullptr);
	EXPECT_NE(b->GetSequenceItem("p2"), nullptr);
	CFrameAnimation* deep = animator->GetFrameAnimation("deep");
	// The chain stops after kMaxResourceDepth files: items n0 to n7 are read, n8 is not, and one
	// line about nesting deeper than 8 files is logged.
	EXPECT_EQ(deep->GetItemCount(), static_cast<uint32_t>(kMaxResourceDepth));
	EXPECT_NE(deep->GetSequenceItem("n7"), nullptr);
	EXPECT_EQ(deep->GetSequenceItem("n8"), nullptr);
	EXPECT_EQ(logs.Count("nests deeper than 8 files"), 1);
}

TEST_F(FrameAnimation, TimesAreClampedNonFiniteNumbersKeepDefaultsAndALoopOfZeroTimeItemsEndsItsTick)
{
	// Item time to expected period: a negative time clamps to 0, a tiny positive time is raised to
	// kMinItemSeconds, nan and inf keep the default of 1, and a missing time also gives 1.
	const struct
	{
		const char* attributes;
		float period;
	} rows[] = {
		{"time=\"-1\"", 0.0f},       {"time=\"1e-9\"", kMinItemSeconds}, {"time=\"nan\"", 1.0f},
		{"time=\"inf\"", 1.0f},      {"time=\"0.5\"", 0.5f},              {"", 1.0f},
	};
	for (const auto& r : rows) {
		CFrameAnimation* a =
		    Read(Animation("", std::string("<ANIMATION_ITEM type_0=\"SWITCH\" ") + r.attributes + "/>"))->GetFrameAnimation("a");
		EXPECT_FLOAT_EQ(a->GetFirstItem()->GetPeriod(), r.period) << r.attributes;
	}
	// An animation time of -3 clamps to 0. maxRotation inf gives a rotator that cannot finish, and
	// frequency nan keeps the default of 1. The nan in the axis leaves an axis whose y component
	// is 1.
	CFrameAnimation* a = Read(Animation("time=\"-3\"", "<ANIMATION_ITEM type_0=\"ROTATE\" frame=\"Door\" "
	                                                   "maxRotation=\"inf\" frequency=\"nan\" axis=\"nan 1 0\"/>"))
	                         ->GetFrameAnimation("a");
	EXPECT_FLOAT_EQ(a->GetPeriod(), 0.0f);
	auto* rotator = static_cast<CMatrixRotator*>(a->GetFirstItem()->GetMatrixModifier(animation::ROTATE));
	EXPECT_FALSE(rotator->CanFinish());
	EXPECT_FLOAT_EQ(rotator->GetFrequency(), 1.0f);
	EXPECT_FLOAT_EQ(rotator->GetAxis().y, 1.0f);

	// Two zero-time items in a LOOP: each tick handles three items and goes
	// on; the overrun is logged once.
	CLogCount logs;
	// Both items take no time, so each tick would loop forever. Instead each tick handles three
	// items and stops, and the overrun is logged only once over the three steps.
	CFrameAnimation* loop = Start(Animation("type_0=\"LOOP\"",
	                                        "<ANIMATION_ITEM type_0=\"SWITCH\" frame=\"Lamp\" visible=\"false\" time=\"0\"/>"
	                                        "<ANIMATION_ITEM type_0=\"SWITCH\" frame=\"Lamp\" visible=\"true\" time=\"0\"/>"));
	Step(3);
	EXPECT_TRUE(loop->IsStarted());
	EXPECT_EQ(logs.Count("more than 3 items in one tick"), 1);
}

TEST_F(FrameAnimation, AStackedRotationLeavesTheFramesWithItsItem)
{
	// With UseQuaterionStack, the rotation goes onto the frame's rotation list as one entry. At
	// one turn per second, five steps give 0.2 turn, so the first cell is cos(0.2 × 2π).
	CFrameAnimation* a = Start(Animation("", "<ANIMATION_ITEM type_0=\"ROTATE\" frame=\"Rotor\" UseQuaterionStack=\"TRUE\" "
	                                         "frequency=\"1\" time=\"1\"/>"));
	EXPECT_TRUE(a->GetFirstItem()->UseQuaterionStack());
	Step(5);
	CFrameInstanceData* rotor = Data("Rotor");
	ASSERT_NE(rotor->m_pRotationList, nullptr);
	EXPECT_EQ(rotor->m_pRotationList->GetSize(), 1u);
	EXPECT_NEAR(Local("Rotor").m[0][0], std::cos(5 * 0.04f * CMatrixRotator::kTwoPi), 1e-3f);
	// Clear takes the item's entry off the list, and the step after it runs with the list empty.
	a->Clear();
	EXPECT_EQ(rotor->m_pRotationList->GetSize(), 0u);
	Step();
}

TEST_F(FrameAnimation, AFrameTheModelLacksIsReportedAndLeftOut)
{
	// The missing main frame "Window" raises an assertion, and the missing FRAME child "Chimney"
	// is logged. Only the Lamp transformer is kept, and index 1 returns null.
	CAssertWatch watch;
	CLogCount logs;
	CFrameAnimation* a = Read(Animation("", "<ANIMATION_ITEM type_0=\"SWITCH\" frame=\"Window\"><FRAME name=\"Lamp\"/>"
	                                        "<FRAME name=\"Chimney\"/></ANIMATION_ITEM>"))
	                         ->GetFrameAnimation("a");
	EXPECT_TRUE(watch.Saw("ERROR Frame Window does not exist"));
	EXPECT_EQ(logs.Count("ERROR Frame Chimney does not exist"), 1);
	EXPECT_EQ(a->GetFirstItem()->GetTransformers().GetSize(), 1u);
	EXPECT_EQ(a->GetFirstItem()->GetFrameTransformer(0)->GetMeshFrame(), x->GetFrame("Lamp"));
	EXPECT_EQ(a->GetFirstItem()->GetFrameTransformer(1), nullptr);
}

}  // namespace
