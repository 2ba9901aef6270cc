// The fixture of the particle and effect tests: the game-database fixture
// (GameDataTest.h) with the event system (object 30), the recording device,
// scene and sound service, a configuration record (TerrainObjectRenderDepth
// 1500, ParticleLOD 0), frames of 100 ms, the template root folder, the
// engine's random sequence from seed 1, and the particle manager's own
// renderer a recording one in direct-flush mode (ManagerBillboards()). A
// fixture that draws on a device of its own clears m_bRecordingDevice in its
// constructor; one that draws through the scene's own billboard renderers
// (the particle manager's and the scene's shared one) clears
// m_bRecordingBillboards.
//
// Helpers make emitter and effect templates, load and reload object definitions and
// run frames through the switch properties' event 3, as the scene driver
// does. Managers that a test made are gone after it.
#pragma once

#include "base/EventSystem.h"
#include "base/InstanceMill.h"
#include "base/Random.h"
#include "effects/effectsystem/EffectMgr.h"
#include "effects/particles/ParticleEmitter.h"
#include "effects/particles/ParticleSystem.h"
#include "effects/particles/Particles.h"
#include "effects/testing/GameDataTest.h"
#include "effects/testing/RecordingBillboardRenderer.h"
#include "effects/testing/RecordingDevice.h"
#include "effects/testing/RecordingScene.h"
#include "effects/testing/RecordingSoundSystem.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/rsc/XMLFile.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace effectstest {

constexpr uint32_t kFrameMs = 100;
constexpr int32_t kTerrainDepth = 1500;

class CEffectsTest : public CGameDataTest
{
protected:
	void SetUp() override
	{
		CGameDataTest::SetUp();
		m_pEvents = events::CreateEventSystem();
		base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, m_pEvents);
		if (m_bRecordingDevice)
			device = std::make_unique<CRecordingDevice>();
		scene = std::make_unique<CRecordingScene>(m_bRecordingBillboards);
		sound = std::make_unique<CRecordingSoundSystem>();
		config = {};
		config.TerrainObjectRenderDepth = kTerrainDepth;
		config.ParticleLOD = 0;
		config.RenderBillboards = 1;
		m_pSavedConfig = base::blGlobal.pConfig;
		base::blGlobal.pConfig = &config;
		m_uSavedFrame = base::blGlobal.TCs;
		base::blGlobal.TCs = kFrameMs;
		db->CreateFolderBranch(ParticleSystem::kTemplateRootPath);
		base::SeedEngineRand(1);
		s_pManagerBillboards = nullptr;
		ParticleSystem::CParticleMgr::SetRendererFactory(m_bRecordingBillboards ? &MakeManagerBillboards : nullptr);
	}
	void TearDown() override
	{
		while (EffectSystem::CEffectMgr::getSingletonPtr())
			EffectSystem::CEffectMgr::deleteSingleton();
		while (ParticleSystem::CParticleMgr::getSingletonPtr())
			ParticleSystem::CParticleMgr::deleteSingleton();
		ParticleSystem::CParticleMgr::SetRendererFactory(nullptr);
		s_pManagerBillboards = nullptr;
		if (CObjectDataBase::m_pSingleton)
			CObjectDataBase::DeleteSingleton();
		base::blGlobal.TCs = m_uSavedFrame;
		base::blGlobal.pConfig = m_pSavedConfig;
		sound.reset();
		scene.reset();
		device.reset();
		base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, nullptr);
		m_pEvents->Release();
		base::SeedEngineRand(base::kEngineRandDefaultSeed);
		CGameDataTest::TearDown();
	}

	// The particle manager, made and set up with the texture "particles".
	ParticleSystem::CParticleMgr& Particles()
	{
		if (!ParticleSystem::CParticleMgr::getSingletonPtr()) {
			ParticleSystem::CParticleMgr::createSingleton();
			ParticleSystem::CParticleMgr::getSingletonPtr()->setup("particles");
		}
		return *ParticleSystem::CParticleMgr::getSingletonPtr();
	}
	// The effect manager, made and set up (which sets up the particle manager).
	EffectSystem::CEffectMgr& Effects()
	{
		if (!EffectSystem::CEffectMgr::getSingletonPtr()) {
			EffectSystem::CEffectMgr::createSingleton();
			EffectSystem::CEffectMgr::getSingletonPtr()->setup("particles");
		}
		return *EffectSystem::CEffectMgr::getSingletonPtr();
	}
	static CRecordingBillboardRenderer& ManagerBillboards() { return *s_pManagerBillboards; }

	// A template of the record type in its folder, zeroed, then filled.
	template <class T>
	gdb::PropertyId Template(const char* folderPath, gdb::EGDB_DATATYPEFCC type, const char* name,
	                         const std::function<void(T&)>& fill)
	{
		const gdb::PropertyId id = db->CreateProperty(db->CreateFolderBranch(folderPath), name, type, 1);
		fill(*static_cast<T*>(db->Lock(id, nullptr, nullptr, 0)));
		db->Unlock(id);
		return id;
	}
	gdb::PropertyId EmitterTemplate(const char* name, const std::function<void(gdb::T_EMITTERTEMPLATE&)>& fill)
	{
		return Template(ParticleSystem::kEmitterFolderPath, gdb::fccT_EMITTERTEMPLATE, name, fill);
	}
	gdb::PropertyId EffectTemplate(const char* name, const std::function<void(gdb::T_EFFECTTEMPLATE&)>& fill)
	{
		return Template(EffectSystem::kEffectFolderPath, gdb::fccT_EFFECTTEMPLATE, name, fill);
	}
	// A curve of points (t0, v0, t1, v1, ...).
	static void Curve(gdb::T_TIMELINE& line, std::initializer_list<float> values)
	{
		line.count = 0;
		for (auto it = values.begin(); it != values.end() && it + 1 != values.end(); it += 2) {
			line.values[line.count].x = *it;
			line.values[line.count].y = *(it + 1);
			++line.count;
		}
	}
	// A continuous billboard emitter: rate particles per second of life 10 s,
	// size 1, for lifeTime seconds, within the 3-unit kill radius.
	static void Billboards(gdb::T_EMITTERTEMPLATE& t, float rate, float lifeTime = 100.0f)
	{
		t.m_iParticleType = ParticleSystem::PARTICLE_BILLBOARD;
		t.m_fLifeTime = lifeTime;
		Curve(t.m_sEEmit, {0.0f, rate, 1000.0f, rate});
		Curve(t.m_sELife, {0.0f, 10.0f, 1000.0f, 10.0f});
		Curve(t.m_sESize, {0.0f, 1.0f, 1000.0f, 1.0f});
		Curve(t.m_sPSize, {0.0f, 1.0f, 1.0f, 1.0f});
		t.m_fTexWidth = t.m_fTexHeight = 1.0f;
		t.m_iTexFrames = 1;
	}
	static void EmitterEntry(gdb::T_EFFECTTEMPLATE& t, const char* name, float start, int loops, bool follow)
	{
		gdb::T_PEDATA& e = t.m_sPECont.m_sPEData[t.m_sPECont.m_iPEDataCount++];
		snprintf(e.m_szName, sizeof e.m_szName, "%s", name);
		e.m_fT = start;
		e.m_fSizeFactor = e.m_fTimeFactor = e.m_fEmitterFactor = 1.0f;
		e.m_iLoops = loops;
		e.m_iUpdate = follow ? 1 : 0;
	}
	static void SoundEntry(gdb::T_EFFECTTEMPLATE& t, const char* name, float start, int plays, bool follow)
	{
		gdb::T_SOUNDDATA& s = t.m_sSoundCont.m_sSoundData[t.m_sSoundCont.m_iSoundDataCount++];
		snprintf(s.m_szName, sizeof s.m_szName, "%s", name);
		s.m_fT = start;
		s.m_iPEIndex = plays;
		s.m_iUpdate = follow ? 1 : 0;
	}

	// One frame as the scene driver runs it: event 3 on the switch
	// properties, effects before particles, then the transparent pass.
	void Frame(int count = 1)
	{
		for (int i = 0; i < count; ++i) {
			if (EffectSystem::CEffectMgr* effects = EffectSystem::CEffectMgr::getSingletonPtr())
				db->FireEvent(static_cast<gdb::EgdbEvent>(3), effects->GetSwitchProperty(), 0);
			if (ParticleSystem::CParticleMgr* particles = ParticleSystem::CParticleMgr::getSingletonPtr())
				db->FireEvent(static_cast<gdb::EgdbEvent>(3), particles->GetSwitchProperty(), 0);
			scene->DrawTransparent();
		}
	}

	// Loads a definition text as the object-database root of the name.
	bool LoadDefinition(const char* rootName, const std::string& xml)
	{
		if (!CObjectDataBase::m_pSingleton)
			CObjectDataBase::CreateSingleton();
		std::string enginePath = m_Root.Write("ObjectDataBase/" + std::string(rootName) + ".xml", xml);
		for (char& c : enginePath)
			c = c == '/' ? '\\' : c;
		auto* file = new rsc::CXMLFile(enginePath.c_str(), true);
		file->ReadXML(nullptr);
		const bool ok = CObjectDataBase::m_pSingleton->LoadDefinitionFile(rootName, file);
		file->Release();
		return ok;
	}

	// Writes the definition text again and has the object database read the
	// changed file, which tells the key listeners.
	void ReloadDefinition(const char* rootName, const std::string& xml)
	{
		std::string enginePath = m_Root.Write("ObjectDataBase/" + std::string(rootName) + ".xml", xml);
		for (char& c : enginePath)
			c = c == '/' ? '\\' : c;
		auto* file = new rsc::CXMLFile(enginePath.c_str(), true);
		CObjectDataBase::m_pSingleton->OnFileChanged(file, 0);
		file->Release();
	}

	bool m_bRecordingDevice = true;
	bool m_bRecordingBillboards = true;
	std::unique_ptr<CRecordingDevice> device;
	std::unique_ptr<CRecordingScene> scene;
	std::unique_ptr<CRecordingSoundSystem> sound;
	gdb::T_CONFIG config = {};

private:
	static IBrellBillboardRenderer* MakeManagerBillboards(unsigned long, bool directFlush)
	{
		s_pManagerBillboards = new CRecordingBillboardRenderer(directFlush);
		return s_pManagerBillboards;
	}

	static inline CRecordingBillboardRenderer* s_pManagerBillboards = nullptr;
	base::IBComInterface* m_pEvents = nullptr;
	void* m_pSavedConfig = nullptr;
	uint32_t m_uSavedFrame = 0;
};

}  // namespace effectstest
