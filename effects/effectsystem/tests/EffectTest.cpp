// Effects: the time table of emitter and sound entries, loops, emitters that
// follow the effect, emitters that cannot be made, and the sound service
// that may be gone.
#include "effects/testing/EffectsTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace effectstest;
using namespace EffectSystem;

namespace {

// The fixture defines the "puff" emitter used by most tests here and gives the sound stub a key
// for "bang".
class Effect : public CEffectsTest
{
protected:
	void SetUp() override
	{
		CEffectsTest::SetUp();
		// Particles of 0.25 s over 0.2 s of emission.
		EmitterTemplate("puff", [](gdb::T_EMITTERTEMPLATE& t) {
			Billboards(t, 10.0f, 0.2f);
			Curve(t.m_sELife, {0.0f, 0.25f, 10.0f, 0.25f});
		});
		sound->SetKey("bang", 5);
	}
	int32_t Make(const char* name, base::SVector3D at = base::SVector3D(0, 0, 10))
	{
		return Effects().createEffect(name, at, base::SVector3D(0, 0, 2));
	}
	// The slot is the handle's upper 16 bits.
	CEffect* Of(int32_t handle) { return Effects().GetEffect(static_cast<int>(static_cast<uint32_t>(handle) >> 16)); }
	static void OnEffect(uintptr_t user, int32_t handle, int event)
	{
		reinterpret_cast<std::vector<std::pair<int32_t, int>>*>(user)->push_back({handle, event});
	}
};

}  // namespace

TEST_F(Effect, AnEntryAtTimeZeroStartsAtTheFirstUpdate)
{
	EffectTemplate("one", [](gdb::T_EFFECTTEMPLATE& t) { EmitterEntry(t, "puff", 0.0f, 0, false); });
	const int32_t h = Make("one");
	ASSERT_GE(h, 0);
	CEffect* e = Of(h);
	ASSERT_NE(e, nullptr);
	// An entry with start time 0 still waits until the first update, and no emitter exists yet.
	EXPECT_EQ(e->GetEmitterEntries()[0].state, CEffect::ENTRY_WAITING);
	EXPECT_EQ(Particles().GetSlotCount(), 0u);
	EXPECT_FLOAT_EQ(e->getTransform()->direction.z, 1.0f);
	Frame();
	EXPECT_EQ(e->GetEmitterEntries()[0].state, CEffect::ENTRY_RUNNING);
	// The started entry records the particle manager's emitter index, here 0.
	EXPECT_EQ(e->GetEmitterEntries()[0].emitter, 0);
}

TEST_F(Effect, LoopsRunTheEmitterAgainAndAnEffectEndsWhenNothingRuns)
{
	struct SRow
	{
		int loops;
		int runs;
	};
	// 0 loops means one run; 2 loops mean three runs.
	const SRow rows[] = {{0, 1}, {2, 3}};
	for (const SRow& row : rows) {
		const std::string name = "loops" + std::to_string(row.loops);
		EffectTemplate(name.c_str(), [&](gdb::T_EFFECTTEMPLATE& t) { EmitterEntry(t, "puff", 0.0f, row.loops, false); });
		std::vector<std::pair<int32_t, int>> events;
		int32_t h = Make(name.c_str());
		Effects().registerEventHandler(reinterpret_cast<uintptr_t>(&events), h, &Effect::OnEffect);
		// Count the starts of the emitter's emission: its age falls back to 0.
		int runs = 0;
		float lastAge = -1.0f;
		// Stops after 60 frames or as soon as the end event arrives.
		for (int frame = 0; frame < 60 && events.empty(); ++frame) {
			Frame();
			const ParticleSystem::CParticleEmitter* emitter = Particles().GetEmitter(0);
			if (emitter && emitter->GetAge() < lastAge)
				++runs;
			// The first frame that shows an emitter counts as the first run.
			if (emitter && lastAge < 0.0f)
				++runs;
			// While no emitter exists, the last age is kept.
			lastAge = emitter ? emitter->GetAge() : lastAge;
		}
		EXPECT_EQ(runs, row.runs) << row.loops;
		// The effect ended by itself: its callback got event 0.
		ASSERT_EQ(events.size(), 1u) << row.loops;
		EXPECT_EQ(events[0], std::make_pair(h, kEffectEventEnded));
		EXPECT_EQ(Effects().GetEffect(0), nullptr);
		// The effect counter of the statistics is back to 0 after the end.
		EXPECT_EQ(Effects().GetStatistics().counters[0], 0);
	}
}

// An entry with -1 loops, whether emitter or sound, puts the effect in no group (-1) even though
// m_iLOD is 2. A finite entry keeps group 2.
TEST_F(Effect, EndlessEntriesBelongToNoGroup)
{
	EffectTemplate("endless", [](gdb::T_EFFECTTEMPLATE& t) {
		t.m_iLOD = 2;
		EmitterEntry(t, "puff", 0.0f, -1, false);
	});
	EffectTemplate("endless sound", [](gdb::T_EFFECTTEMPLATE& t) {
		t.m_iLOD = 2;
		SoundEntry(t, "bang", 0.0f, -1, false);
	});
	EffectTemplate("grouped", [](gdb::T_EFFECTTEMPLATE& t) {
		t.m_iLOD = 2;
		EmitterEntry(t, "puff", 0.0f, 0, false);
	});
	EXPECT_EQ(Of(Make("endless"))->getGroup(), -1);
	EXPECT_EQ(Of(Make("endless sound"))->getGroup(), -1);
	EXPECT_EQ(Of(Make("grouped"))->getGroup(), 2);
	Frame(30);
	// After 30 frames, the two endless effects (slots 0 and 1) still live, while the finite one in
	// slot 2 has ended by itself.
	EXPECT_NE(Effects().GetEffect(0), nullptr);
	EXPECT_NE(Effects().GetEffect(1), nullptr);
	EXPECT_EQ(Effects().GetEffect(2), nullptr);
}

TEST_F(Effect, SoundsPlayAsOftenAsTheEntrySaysAndFollowTheEffect)
{
	EffectTemplate("sounds", [](gdb::T_EFFECTTEMPLATE& t) {
		SoundEntry(t, "bang", 0.0f, 0, false);  // once; the effect does not wait for it
		SoundEntry(t, "bang", 0.15f, 1, true);  // twice, where the effect is
	});
	const int32_t h = Make("sounds", base::SVector3D(1, 2, 3));
	ParticleSystem::SEmitterTransform* transform = Of(h)->getTransform();
	Frame();
	// The first frame plays only the time-0 entry, at the creation point (1, 2, 3).
	EXPECT_EQ(sound->Calls(), (std::vector<std::string>{"Play3DByName bang 1 2 3 1"}));
	sound->ClearCalls();
	transform->position = base::SVector3D(4, 5, 6);
	Frame();
	// The 0.15 entry plays at the transform's new position, because the position was moved before
	// that frame.
	EXPECT_EQ(sound->Calls(), (std::vector<std::string>{"Play3DByName bang 4 5 6 1"}));
	sound->ClearCalls();
	Frame();
	// A following sound is moved each frame. Here the sound stub's sound 2 is moved.
	EXPECT_EQ(sound->Calls(), (std::vector<std::string>{"SetPosition 2 4 5 6"}));
	// Stopping the sound lets the entry play its second run in the next frame.
	sound->Stop(2);
	sound->ClearCalls();
	Frame();
	// Its second play: then the entry is done and the sound plays out.
	EXPECT_EQ(sound->Calls(), (std::vector<std::string>{"Play3DByName bang 4 5 6 1"}));
	sound->ClearCalls();
	Frame(2);
	EXPECT_TRUE(sound->Calls().empty());
	// Once no entry runs and no sound plays, the effect has removed itself.
	EXPECT_EQ(Effects().GetEffect(0), nullptr);
}

TEST_F(Effect, AnEmitterThatCannotBeMadeIsTriedAgainEveryFrame)
{
	// A mesh particle type with no mesh makes emitter creation fail.
	EmitterTemplate("meshless", [](gdb::T_EMITTERTEMPLATE& t) { t.m_iParticleType = ParticleSystem::PARTICLE_MESH; });
	EffectTemplate("broken", [](gdb::T_EFFECTTEMPLATE& t) { EmitterEntry(t, "meshless", 0.0f, 0, false); });
	const int32_t h = Make("broken");
	CAssertWatch asserts;
	Frame(3);
	int reports = 0;
	for (const std::string& text : asserts.Texts())
		reports += text == "CEffect::startParticleEmitter(): Can't create emitter effect: meshless[Renko]";
	// Each of the three frames retries and reports once.
	EXPECT_EQ(reports, 3);
	ASSERT_NE(Of(h), nullptr);
	// The entry never starts, so the effect stays alive.
	EXPECT_EQ(Of(h)->GetEmitterEntries()[0].state, CEffect::ENTRY_WAITING);
}

TEST_F(Effect, AnInactiveEmitterKeepsItsEffectAliveUntilItIsRemoved)
{
	EmitterTemplate("physics", [](gdb::T_EMITTERTEMPLATE& t) {
		Billboards(t, 10.0f, 0.2f);
		t.m_iUsePhysic = 1;
	});
	EffectTemplate("heavy", [](gdb::T_EFFECTTEMPLATE& t) { EmitterEntry(t, "physics", 0.0f, 0, false); });
	EffectSystem::SParticleSettings settings = *Effects().getParticleSettings();
	// Physics is switched off, while this emitter asks for it.
	settings.bUsePhysics = 0;
	Effects().setParticleSettings(settings);
	const int32_t h = Make("heavy");
	Frame(20);
	ASSERT_NE(Of(h), nullptr);
	EXPECT_EQ(Of(h)->GetEmitterEntries()[0].state, CEffect::ENTRY_RUNNING);
	// The emitter is made but stays inactive, so its entry counts as running and the effect cannot
	// end by itself after 20 frames.
	EXPECT_FALSE(Particles().GetEmitter(0)->IsActive());
	Effects().removeEffect(h);
	EXPECT_EQ(Of(h), nullptr);
}

TEST_F(Effect, FollowersKeepTheirEffectAliveAndItsSlotOutOfReuse)
{
	// The emitter follows the effect; its particles live 2 s after 0.2 s of
	// emission.
	EmitterTemplate("trail", [](gdb::T_EMITTERTEMPLATE& t) {
		Billboards(t, 10.0f, 0.2f);
		Curve(t.m_sELife, {0.0f, 2.0f, 10.0f, 2.0f});
	});
	EffectTemplate("follow", [](gdb::T_EFFECTTEMPLATE& t) { EmitterEntry(t, "trail", 0.0f, 0, true); });
	EffectTemplate("other", [](gdb::T_EFFECTTEMPLATE& t) { SoundEntry(t, "bang", 100.0f, 0, false); });
	const int32_t h = Make("follow", base::SVector3D(1, 1, 1));
	ParticleSystem::SEmitterTransform* transform = Of(h)->getTransform();
	Frame(3);
	// The one reference is the emitter that follows the record.
	EXPECT_EQ(transform->refCount, 1);
	// Removed while its emitter still rides on the transform: the slot is
	// not given to the next effect, which would clear the record.
	Effects().removeEffect(h);
	// The removed effect's slot is held back as retired.
	EXPECT_EQ(Effects().GetRetiredCount(), 1u);
	const int32_t next = Make("other", base::SVector3D(9, 9, 9));
	// The new effect takes slot 1, not the held-back 0.
	EXPECT_EQ(static_cast<uint32_t>(next) >> 16, 1u);
	// The record keeps the old effect's position, so the still-living emitter is not moved.
	EXPECT_FLOAT_EQ(transform->position.x, 1.0f);
	EXPECT_EQ(Particles().GetEmitter(0)->GetTransform(), transform);
	Frame(30);
	// After 30 frames the particles have died, the emitter is gone and the record has no
	// references.
	EXPECT_EQ(transform->refCount, 0);
	EXPECT_EQ(Particles().GetEmitter(0), nullptr);
	EXPECT_EQ(Effects().GetRetiredCount(), 0u);
	// Back in the queue once the emitter went.
	EXPECT_EQ(static_cast<uint32_t>(Make("other")) >> 16, 0u);

	// Left alone, the effect lives as long as its follower.
	const int32_t alone = Make("follow");
	const int slot = static_cast<int>(static_cast<uint32_t>(alone) >> 16);
	int frames = 0;
	while (Effects().GetEffect(slot) && frames < 100) {
		Frame();
		++frames;
	}
	// The effect ends with its follower's particles, not with its 0.2 of emission.
	EXPECT_GT(frames, 20);
	EXPECT_LT(frames, 30);
}

TEST_F(Effect, EffectsNeedNoSoundServiceAndOutliveIt)
{
	EffectTemplate("sounds", [](gdb::T_EFFECTTEMPLATE& t) {
		SoundEntry(t, "bang", 0.0f, -1, false);
		EmitterEntry(t, "puff", 0.0f, 0, false);
	});
	const int32_t h = Make("sounds");
	Frame();
	ASSERT_EQ(sound->Calls().size(), 1u);
	// Destroying the sound stub clears the sound singleton.
	sound.reset();
	EXPECT_EQ(ISoundSystem::m_pSingleton, nullptr);
	Frame(5);
	Effects().removeEffect(h);
	const int32_t again = Make("sounds");
	Frame(2);
	// A new effect is still made and runs without a sound service.
	EXPECT_NE(Of(again), nullptr);
	// The manager and its effects go without a sound service.
	EffectSystem::CEffectMgr::deleteSingleton();
}

TEST_F(Effect, TemplatesWithoutEntriesOrWithTooManyEntries)
{
	EffectTemplate("empty", [](gdb::T_EFFECTTEMPLATE&) {});
	EffectTemplate("crowded", [](gdb::T_EFFECTTEMPLATE& t) {
		for (int i = 0; i < kMaxEffectEntries; ++i)
			EmitterEntry(t, "puff", 0.0f, 0, false);
		// The counts claim more entries than the lists hold.
		t.m_sPECont.m_iPEDataCount = 200;
		t.m_sSoundCont.m_iSoundDataCount = 0x7FFFFF0C;  // 12 in the low byte
	});
	CAssertWatch asserts;
	EXPECT_EQ(Make("empty"), -1);
	EXPECT_TRUE(asserts.Contains("Could not create effect"));
	const int32_t h = Make("crowded");
	ASSERT_GE(h, 0);
	// Each list is capped at kMaxEffectEntries, whatever the template's count claims.
	EXPECT_EQ(Of(h)->GetEmitterEntries().size(), static_cast<size_t>(kMaxEffectEntries));
	EXPECT_EQ(Of(h)->GetSoundEntries().size(), static_cast<size_t>(kMaxEffectEntries));
}

TEST_F(Effect, AnEntryWhoseEmitterWentLeavesItsIndexToOthers)
{
	EffectTemplate("puff then bang", [](gdb::T_EFFECTTEMPLATE& t) {
		EmitterEntry(t, "puff", 0.0f, 0, false);
		SoundEntry(t, "bang", 100.0f, 0, false);
	});
	EffectTemplate("endless", [](gdb::T_EFFECTTEMPLATE& t) { EmitterEntry(t, "puff", 0.0f, -1, false); });
	const int32_t first = Make("puff then bang");
	Frame(8);
	// The first effect's emitter entry is done and its emitter index 0 is free. The later sound
	// entry keeps the effect alive.
	ASSERT_EQ(Of(first)->GetEmitterEntries()[0].state, CEffect::ENTRY_DONE);
	ASSERT_EQ(Particles().GetEmitter(0), nullptr);
	Make("endless");
	Frame();
	// The endless effect's emitter took the freed index 0.
	const ParticleSystem::CParticleEmitter* other = Particles().GetEmitter(0);
	ASSERT_NE(other, nullptr);
	// Ending the first effect leaves the emitter that now has its old index.
	Effects().removeEffect(first);
	// Removing the first effect must not stop or age the emitter that now sits at index 0.
	EXPECT_EQ(other->getState(), ParticleSystem::EMITTER_RUNNING);
	EXPECT_LT(other->GetAge(), other->GetLifeTime());
}
