// One frame of the particle manager: 50 emitters of 200 live billboards each
// (moved under gravity, sized and faded by their curves, drawn as
// camera-facing quads) through CParticleMgr::update on the null device,
// the quads written by the manager's own billboard renderer into its vertex
// buffer and drawn by the scene's transparent pass. Beside it, a plain loop
// of the same arithmetic over an array of particles into a vertex array:
// the cost of the manager's structure over the work itself.
#include "base/Random.h"
#include "bench/BenchRatios.h"
#include "effects/particles/ParticleEmitter.h"
#include "effects/particles/ParticleMath.h"
#include "effects/particles/ParticleSystem.h"
#include "effects/testing/EffectsWorld.h"
#include "render/scene/BillboardRenderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kEmitters = 50;
constexpr int kParticles = ParticleSystem::kMaxParticles;
constexpr uint32_t kFrameMs = 16;

void Curve(gdb::T_TIMELINE& line, float t0, float v0, float t1, float v1)
{
	line.values[0] = {t0, v0};
	line.values[1] = {t1, v1};
	line.count = 2;
}

struct SWorld : effectstest::SEffectsWorld
{
	SWorld() : SEffectsWorld(effectstest::EWorldDevice::Null, false, kFrameMs)
	{
		gameConfig.TerrainObjectRenderDepth = 100000;
		gameConfig.RenderBillboards = 1;
		base::SeedEngineRand(1);
		db->CreateFolderBranch(ParticleSystem::kEmitterFolderPath);
		ParticleSystem::CParticleMgr::createSingleton();
		particles = ParticleSystem::CParticleMgr::getSingletonPtr();
		particles->setup("particles");
		// Long-lived billboards made in one burst, drifting within the
		// emitter's reach.
		const gdb::PropertyId id = db->CreateProperty(particles->GetEmitterFolder(), "bench", gdb::fccT_EMITTERTEMPLATE, 1);
		auto* t = static_cast<gdb::T_EMITTERTEMPLATE*>(db->Lock(id, nullptr, nullptr, 0));
		t->m_fLifeTime = 1e9f;
		t->m_fStartForce = 0.01f;
		t->m_sPosVar = {1.0f, 1.0f, 1.0f};
		t->m_sDirVar = {3.0f, 3.0f, 3.0f};
		t->m_sGForce = {0.0f, -0.0001f, 0.0f};
		Curve(t->m_sELife, 0.0f, 1e6f, 1e9f, 1e6f);
		Curve(t->m_sESize, 0.0f, 0.5f, 1e9f, 0.5f);
		Curve(t->m_sPSize, 0.0f, 1.0f, 1.0f, 2.0f);
		Curve(t->m_sPAlpha, 0.0f, 1.0f, 1.0f, 0.0f);
		t->m_iColorOption = 1;
		t->m_fTexWidth = t->m_fTexHeight = 1.0f;
		t->m_iTexFrames = 1;
		db->Unlock(id);
		transforms.resize(kEmitters);
		const uint32_t burst = kParticles;
		for (int i = 0; i < kEmitters; ++i) {
			ParticleSystem::SEmitterTransform& tr = transforms[i];
			tr.position = base::SVector3D(static_cast<float>(i % 10) * 5.0f, static_cast<float>(i / 10) * 5.0f, 50.0f);
			tr.direction = base::SVector3D(0, 1, 0);
			tr.sizeFactor = tr.timeFactor = 1.0f;
			tr.burstMode = 1;
			memcpy(&tr.emitFactor, &burst, sizeof burst);
			particles->createEmitter("bench", tr.position, tr.direction, &tr, 1.0f, 1.0f, 1.0f, 0);
		}
		particles->update();
	}
	ParticleSystem::CParticleMgr* particles = nullptr;
	std::vector<ParticleSystem::SEmitterTransform> transforms;
};

SWorld& World()
{
	static SWorld world;
	return world;
}

void BM_ParticleMgrFrame(benchmark::State& state)
{
	SWorld& world = World();
	int drawn = 0;
	for (auto _ : state) {
		world.particles->update();
		world.scene->DrawTransparent();
	}
	// The quads of the last frame, six indices each.
	const auto* billboards = dynamic_cast<CBrellBillboardRenderer*>(world.particles->getBillboardRenderer());
	for (int32_t i = 0; billboards && i < billboards->Segments().GetSize(); ++i)
		drawn += static_cast<int>(billboards->Segments().ElementAt(i)->indexCount / 6);
	state.counters["billboards"] = drawn;
	state.SetItemsProcessed(state.iterations() * drawn);
}
BENCHMARK(BM_ParticleMgrFrame)->Unit(benchmark::kMicrosecond);

// The same work on plain arrays: age, range test, motion, size and alpha by
// linear curves, the depth under the view, the camera-facing quad. Besides
// that the loop does what the manager must do for every particle and a
// plain loop leaves out easily: the range test from the emitter in three
// axes and the emitter's reach, motion on every axis with the emitter's
// step, alpha kept within its byte, the depth test against the render
// depth, the spin and the texture frame of the particle's age. Like the
// manager it turns a quad only when its angle is not 0. It writes no
// indices: quads in order draw with the same indices every frame.
struct SPlain
{
	float position[3], velocity[3];
	float life, totalLife, baseSize, size, rotation, spin;
	uint32_t colour;
};

void BM_PlainLoop(benchmark::State& state)
{
	std::vector<SPlain> particles(kEmitters * kParticles);
	for (size_t i = 0; i < particles.size(); ++i) {
		SPlain& p = particles[i];
		p = {{static_cast<float>(i % 7), static_cast<float>(i % 5), 50.0f}, {0.001f, 0.002f, 0.0f}, 1e6f, 1e6f, 0.5f, 0.5f,
		     0.0f, 0.0f, 0xFFFFFFFF};
	}
	std::vector<IBrellBillboardRenderer::SBillboardVertex> vertices(particles.size() * 4);
	const float dt = kFrameMs * 0.001f, gravity = -0.0001f;
	const float acceleration[3] = {0.0f, gravity, 0.0f}, step[3] = {0.0f, 0.0f, 0.0f};
	const float view[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	const float depthRow[4] = {view[0][2], view[1][2], view[2][2], 0.0f}, maxDepth = 100000.0f;
	const float frames = 1.0f, texRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
	const float emitterAt[3] = {0.0f, 0.0f, 50.0f};
	float reach = 0.0f;
	for (auto _ : state) {
		size_t v = 0;
		for (SPlain& p : particles) {
			p.life -= dt;
			float d = 0.0f;
			for (int k = 0; k < 3; ++k)
				d += (p.position[k] - emitterAt[k]) * (p.position[k] - emitterAt[k]);
			if (d > 1e9f || p.life <= 0.0f)
				continue;
			reach = std::max(reach, d);
			for (int k = 0; k < 3; ++k) {
				p.velocity[k] += acceleration[k] * dt;
				p.position[k] += p.velocity[k] * dt + step[k];
			}
			const float f = 1.0f - p.life / p.totalLife;
			p.size = p.baseSize * (1.0f + f);
			const float alpha = std::min(1.0f - f, 1.0f) * 255.0f;
			const uint32_t a = alpha > 0.0f ? (alpha >= 255.0f ? 255u : static_cast<uint32_t>(alpha)) : 0u;
			p.colour = (p.colour & 0x00FFFFFFu) | a << 24;
			const float depth = p.position[0] * depthRow[0] + p.position[1] * depthRow[1] + p.position[2] * depthRow[2] +
			                    depthRow[3];
			if (!(depth < maxDepth))
				continue;
			p.rotation += dt * p.spin;
			const float frame = ParticleSystem::TruncFloat((1.0f - (p.life / p.totalLife + 0.01f)) * frames);
			const float u0 = frame * texRect[2] + texRect[0];
			const float whole = ParticleSystem::TruncFloat(u0);
			const float tu = u0 - whole, tv = whole + texRect[1];
			float c = 1.0f, s = 0.0f;
			if (p.rotation != 0.0f) {
				c = std::cos(p.rotation);
				s = std::sin(p.rotation);
			}
			const float r[3] = {(view[0][0] * c + view[0][1] * s) * p.size, (view[1][0] * c + view[1][1] * s) * p.size,
			                    (view[2][0] * c + view[2][1] * s) * p.size};
			const float u[3] = {(view[0][1] * c - view[0][0] * s) * p.size, (view[1][1] * c - view[1][0] * s) * p.size,
			                    (view[2][1] * c - view[2][0] * s) * p.size};
			const float sign[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
			for (int q = 0; q < 4; ++q, ++v) {
				IBrellBillboardRenderer::SBillboardVertex& out = vertices[v];
				out.x = p.position[0] + sign[q][0] * r[0] + sign[q][1] * u[0];
				out.y = p.position[1] + sign[q][0] * r[1] + sign[q][1] * u[1];
				out.z = p.position[2] + sign[q][0] * r[2] + sign[q][1] * u[2];
				out.colour = p.colour;
				out.u = q == 1 || q == 2 ? tu + texRect[2] : tu;
				out.v = q >= 2 ? tv + texRect[3] : tv;
			}
		}
		benchmark::DoNotOptimize(vertices.data());
		benchmark::DoNotOptimize(reach);
		benchmark::ClobberMemory();
	}
	state.counters["billboards"] = static_cast<double>(particles.size());
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(particles.size()));
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv)
{
	return benchratios::Main(argc, argv, "Particle frame against the plain loop",
	                         {{"manager frame / plain loop (CPU time)", "BM_ParticleMgrFrame", "BM_PlainLoop",
	                           benchratios::EValue::CpuTime, nullptr, 2.0, true}});
}
