// A game plug-in as the game's own drive the effects: through the exported
// statics of the effect and particle managers and their virtual operations
// only. Init makes and sets up the effect manager, starts the effect
// "plugin_fountain" lifted by 2 units through its transform record, and
// lights the particles; each event the effect tells is counted; Free lets
// the manager go. Its results are in the record's VersionID: "fx <setup>
// <handle>".
#include "effects/effectsystem/EffectMgr.h"
#include "engine/gdb/PlugIn.h"

#include <cstdio>

namespace {

class CPlugInObject : public base::IBCom
{
};

CPlugInObject* g_pObject = nullptr;
int g_iEvents = 0;

void OnEffect(uintptr_t, int32_t, int) { ++g_iEvents; }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) base::IBCom* Init(gdb::SPlugInEntry* entry)
{
	EffectSystem::CEffectMgr::createSingleton();
	EffectSystem::CEffectMgr* effects = EffectSystem::CEffectMgr::getSingletonPtr();
	const bool setUp = effects && effects->setup("particles");
	int32_t handle = setUp ? effects->createEffect("plugin_fountain", base::SVector3D(0, 0, 10), base::SVector3D(0, 1, 0)) : -1;
	if (handle >= 0)
		if (ParticleSystem::SEmitterTransform* transform = effects->registerEventHandler(0, handle, &OnEffect))
			transform->position.y += 2.0f;
	if (ParticleSystem::CParticleMgr* particles = ParticleSystem::CParticleMgr::getSingletonPtr())
		particles->setLightColor(0xFF808080u, 0xFF808080u);
	if (entry && entry->pPlugIn)
		snprintf(entry->pPlugIn->VersionID, sizeof entry->pPlugIn->VersionID, "fx %d %d", setUp ? 1 : 0,
		         static_cast<int>(handle));
	g_pObject = new CPlugInObject();
	return g_pObject;
}

__attribute__((visibility("default"))) int EffectsTestEvents() { return g_iEvents; }

__attribute__((visibility("default"))) void Free()
{
	EffectSystem::CEffectMgr::deleteSingleton();
	if (g_pObject)
		g_pObject->Release();
	g_pObject = nullptr;
}

}  // extern "C"
