// Takes the input as an emitter template (the first 1002 bytes, zero-padded)
// and runs an emitter of it for 50 frames of 100 ms through the particle
// manager, its particles drawn by the scene's own billboard renderers on the
// recording device, with a contact of
// the first particle on the way. The pool must hold at most 200 particles
// and every emitter must be gone afterwards.
#include "base/Random.h"
#include "effects/particles/ParticleEmitter.h"
#include "effects/particles/ParticleSystem.h"
#include "effects/particles/Particles.h"
#include "effects/testing/EffectsWorld.h"
#include "effects/testing/RecordingSoundSystem.h"

#include <ode/contact.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFrames = 50;
constexpr uint32_t kFrameMs = 100;

void Require(bool condition)
{
	if (!condition)
		abort();
}

struct SWorld : effectstest::SEffectsWorld
{
	SWorld() : SEffectsWorld(effectstest::EWorldDevice::Recording, false, kFrameMs)
	{
		sound = new effectstest::CRecordingSoundSystem();
		sound->SetKey("crash", 3);
		gameConfig.TerrainObjectRenderDepth = 1500;
		gameConfig.RenderBillboards = 1;
		db->CreateFolderBranch(ParticleSystem::kEmitterFolderPath);
		ParticleSystem::CParticleMgr::createSingleton();
		particles = ParticleSystem::CParticleMgr::getSingletonPtr();
		particles->setup("particles");
		templateId = db->CreateProperty(particles->GetEmitterFolder(), "fuzzed", gdb::fccT_EMITTERTEMPLATE, 1);
	}
	effectstest::CRecordingSoundSystem* sound = nullptr;
	ParticleSystem::CParticleMgr* particles = nullptr;
	gdb::PropertyId templateId = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld world;
	gdb::T_EMITTERTEMPLATE t = {};
	memcpy(&t, data, size < sizeof t ? size : sizeof t);
	world.db->SetProperty(world.templateId, &t);
	base::SeedEngineRand(1);

	const int index = world.particles->createEmitter("fuzzed", base::SVector3D(0, 0, 10), base::SVector3D(0, 1, 0),
	                                                 nullptr, 1.0f, 1.0f, 1.0f, 0);
	dContact contacts[3] = {};
	for (int i = 0; i < 3; ++i) {
		contacts[i].geom.pos[0] = i;
		contacts[i].geom.normal[1] = 1;
	}
	for (int frame = 0; frame < kFrames; ++frame) {
		world.db->FireEvent(static_cast<gdb::EgdbEvent>(3), world.particles->GetSwitchProperty(), 0);
		world.scene->DrawTransparent();
		world.device->ClearCalls();
		world.sound->ClearCalls();
		ParticleSystem::CParticleEmitter* emitter = index >= 0 ? world.particles->GetEmitter(index) : nullptr;
		if (!emitter)
			continue;
		Require(emitter->GetLiveCount() <= ParticleSystem::kMaxParticles);
		if (frame == kFrames / 2 && emitter->GetLiveCount() > 0)
			emitter->GetParticle(0)->OnContact(nullptr, 0, 3, contacts);
	}
	world.particles->removeEmitter(index);
	for (uint32_t i = 0; i < world.particles->GetSlotCount(); ++i)
		Require(world.particles->GetEmitter(static_cast<int>(i)) == nullptr);
	return 0;
}
