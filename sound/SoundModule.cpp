/*
 * Connects script calls to whichever sound service registered last. Register stores the service
 * and backend in one file-level target and adds the "Sound" extension module with the constant
 * table. Unregister clears that target only when the departing service is the one stored. Each
 * wrapper looks up the stored service on every call and, without one, returns kInvalidSoundId or
 * false, does nothing, or falls back to the shared sound::LocalizedSoundName builder. Provider
 * names come from the backend's enumeration or, without a backend, from the static provider table.
 */
#include "sound/SoundModule.h"

#include "base/FrameworkConfig.h"
#include "engine/Global.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/Brell3D.h"
#include "sound/LocalizedName.h"
#include "sound/Providers.h"
#include "sound/SoundData.h"
#include "sound/SoundSystem.h"

namespace soundmodule {

namespace {

// Caps the enumerated list, so a backend whose enumeration keeps answering true cannot grow the
// vector without bound.
constexpr int kMaxProviders = 64;

// The registration state that every wrapper reads; Unregister resets all three fields together to
// null.
struct STarget
{
	ISoundSystem* service = nullptr;
	audio::IAudioBackend* backend = nullptr;
	IScriptSystem* scripts = nullptr;  // where the module's record is
};
STarget g_Target;

// The last entry, with a null name, marks the end of the table.
const SScriptConstant kConstants[] = {
    {SScriptConstant::TYPE_INT, "InvalidSoundID", 0, sound::kInvalidSoundId, 0.0f},
    {SScriptConstant::TYPE_INT, "sndprioAtmosphere", 0, sound::kPriorityAtmosphere, 0.0f},
    {SScriptConstant::TYPE_INT, "sndprioLow2D", 0, sound::kPriorityLow2D, 0.0f},
    {SScriptConstant::TYPE_INT, "sndprioPlayer", 0, sound::kPriorityPlayer, 0.0f},
    {SScriptConstant::TYPE_INT, "sndprioShot", 0, sound::kPriorityShot, 0.0f},
    {SScriptConstant::TYPE_INT, "sndprioVehicle", 0, sound::kPriorityVehicle, 0.0f},
    {SScriptConstant::TYPE_INT, "sndprioVoice", 0, sound::kPriorityVoice, 0.0f},
    {SScriptConstant::TYPE_INT, "sndprioGameEvent", 0, sound::kPriorityGameEvent, 0.0f},
    {SScriptConstant::TYPE_INT, "sndprioBGM", 0, sound::kPriorityBGM, 0.0f},
    {SScriptConstant::TYPE_INT, nullptr, 0, 0, 0.0f},
};

// Read on every call rather than cached, so a service unregistered between two script calls is
// noticed at once.
ISoundSystem* Service()
{
	return g_Target.service;
}

}  // namespace

const SScriptConstant* Constants()
{
	return kConstants;
}

// Service and backend are stored even without a script system, so the wrappers still act on the
// service while -1 is returned.
int Register(ISoundSystem* service, audio::IAudioBackend* backend)
{
	g_Target.service = service;
	g_Target.backend = backend;
	IScriptSystem* scripts = IScriptSystem::m_pSingleton;
	const int id = scripts ? scripts->AddExtensionModule(kModuleName, script::SoundModuleMethods(), kConstants) : -1;
	// Only an accepted registration records the script system, so Unregister never removes an id
	// from a script system that did not issue it.
	if (id >= 0)
		g_Target.scripts = scripts;
	return id;
}

void Unregister(int& id, ISoundSystem* service)
{
	// The module is removed only while the script system that accepted it is still the current
	// singleton; otherwise the id is just dropped.
	if (id >= 0 && IScriptSystem::m_pSingleton && IScriptSystem::m_pSingleton == g_Target.scripts)
		IScriptSystem::m_pSingleton->RemoveExtensionModule(id);
	id = -1;
	// A later service may have registered over this one; its target then stays. Example: A
	// registers, B registers (target B), A unregisters, and the target is still B.
	if (g_Target.service == service)
		g_Target = STarget{};
}

int32_t Play2D(const char* name, float volume)
{
	return Service() ? Service()->Play2DByName(name, volume) : sound::kInvalidSoundId;
}

int32_t Play3D(const char* name, float x, float y, float z, float volume)
{
	if (!Service())
		return sound::kInvalidSoundId;
	// Scripts pass world coordinates; subtracting the renderer's scene offset gives scene
	// coordinates. Example: world x 1000 with offset x 900 plays at scene x 100.
	base::SVector3D position(x, y, z);
	if (const IBrell3D* scene = IBrell3D::m_pSingleton) {
		const base::SVector3D& offset = scene->GetSceneOffset();
		position.x -= offset.x;
		position.y -= offset.y;
		position.z -= offset.z;
	}
	return Service()->Play3DByName(name, position, volume);
}

void FadeOut(int32_t soundId, float seconds)
{
	if (Service())
		Service()->FadeOut(soundId, seconds);
}

void Stop(int32_t soundId)
{
	if (Service())
		Service()->Stop(soundId);
}

void StopAllSounds()
{
	if (Service())
		Service()->StopAllSounds();
}

void PlayRadio(const char* name, float timeoutSeconds, float volume)
{
	if (Service())
		Service()->QueueSound(name, timeoutSeconds, volume);
}

bool IsPlaying(int32_t soundId)
{
	return Service() && Service()->IsPlaying(soundId);
}

void SetEnvironment(const char* name)
{
	if (Service())
		Service()->SetEnvironment(name);
}

void SetDefaultSoundInfo(int priority, float volume)
{
	if (Service())
		Service()->SetDefaultSoundInfo(priority, volume);
}

const char* GetLocalizedSoundName(const char* name)
{
	return Service() ? Service()->GetLocalizedSoundName(name) : sound::LocalizedSoundName(name);
}

const char* GetCurrentProvider()
{
	// Static and sized to the config field, so the returned pointer lasts until the next call; the
	// %.* precision bounds the copy even if the field has no terminator.
	static char s_Provider[sizeof(gdb::T_SOUNDCONFIG::Provider)];
	s_Provider[0] = 0;
	if (const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig))
		snprintf(s_Provider, sizeof s_Provider, "%.*s", static_cast<int>(sizeof s_Provider - 1),
		         config->SoundConfig.Provider);
	return s_Provider;
}

std::vector<const char*> GetSoundProviders()
{
	std::vector<const char*> names;
	// Without a backend the names come from sound::kSoundProviders in table order.
	if (!g_Target.backend) {
		for (const audio::SProvider& provider : sound::kSoundProviders)
			names.push_back(provider.name);
		return names;
	}
	// next is the backend's enumeration cursor; a null name is stored as "" so callers never see
	// null entries.
	uint32_t next = 0;
	audio::HProvider provider;
	const char* name = nullptr;
	while (names.size() < static_cast<size_t>(kMaxProviders) &&
	       g_Target.backend->EnumerateProviders(&next, &provider, &name))
		names.push_back(name ? name : "");
	return names;
}

}  // namespace soundmodule
