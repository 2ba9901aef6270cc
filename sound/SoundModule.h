// The script module "Sound": what scripts reach of the sound service. Both
// sound services register it when they are made and remove it when they go;
// its functions act on the service that registered last, and answer -1, 0,
// nothing or the configured values once no service is left. The Python side
// (argument formats, results) is script/modules/SoundModule.cpp. Main thread
// only.
#pragma once

#include "platform/sound/Audio.h"
#include "script/ScriptSystem.h"

#include <cstdint>
#include <vector>

class ISoundSystem;

namespace soundmodule {

constexpr const char* kModuleName = "Sound";
constexpr float kDefaultRadioTimeoutSeconds = 3.0f;

// The integer constants: "InvalidSoundID" and the priorities.
const SScriptConstant* Constants();

// Registers the module for the service; the module id, -1 without a script
// system. backend names the providers (null: the service's provider table).
int Register(ISoundSystem* service, audio::IAudioBackend* backend);
// Removes the module's record (when the script system that took it still
// runs) and forgets the service; id becomes -1.
void Unregister(int& id, ISoundSystem* service);

int32_t Play2D(const char* name, float volume);
// A world position: the scene offset of the scene renderer is subtracted.
int32_t Play3D(const char* name, float x, float y, float z, float volume);
void FadeOut(int32_t soundId, float seconds);
void Stop(int32_t soundId);
void StopAllSounds();
void PlayRadio(const char* name, float timeoutSeconds, float volume);
bool IsPlaying(int32_t soundId);
void SetEnvironment(const char* name);
void SetDefaultSoundInfo(int priority, float volume);
const char* GetLocalizedSoundName(const char* name);
// The configured provider ("" without a configuration).
const char* GetCurrentProvider();
// The names of the 3D providers in the order of their enumeration.
std::vector<const char*> GetSoundProviders();

}  // namespace soundmodule

namespace script {

// The method table of "Sound" (defined by the script host).
const PyMethodDef* SoundModuleMethods();

}  // namespace script
