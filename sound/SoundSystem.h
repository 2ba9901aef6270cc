// The sound service: the one object through which the game makes sound,
// ISoundSystem, reached through its static singleton or as registry id 9. A
// player's process gets CSoundSystem over the audio layer; the dedicated
// server gets the silent CDummySoundSystem, which answers every operation
// without touching an audio library.
//
// Sound keys are game-database property ids of sound descriptions and sound
// lists. A sound id names a started sound: the channel in the upper 16 bits
// (0..9999 a 3D channel, 10000 + n the 2D channel n) and the description's
// serial number in the lower 16; kInvalidSoundId names none. Positions are
// scene coordinates.
//
// The sound data (descriptions, files, lists, environments) lives in the game
// database folder "Sound" (sound/SoundData.h); scripts reach the service
// through the module "Sound" (sound/SoundModule.h), game objects through
// CSoundObject (sound/SoundObject.h).
//
// Ownership: CreateSingleton makes and registers the service. DeleteSingleton
// does the service's whole shutdown at once and drops the creator's
// reference; the object itself goes with its last Release, so a component
// that still holds a reference never reaches freed memory (it finds a silent
// service).
//
// Threads: the main thread only, without locks, except sound::StopAfterCrash,
// which is safe in a signal handler: it only sets a flag, after which no
// operation of any sound service reaches the audio layer again.
#pragma once

#include "base/Com.h"
#include "base/Vector3D.h"

#include <cstdint>

class ISoundSystem : public base::IBCom
{
public:
	// The service, or null.
	static ISoundSystem* m_pSingleton;

	// Makes the silent service in the server process, else the real one, and
	// registers it as id 9; nothing when one exists.
	static void CreateSingleton();
	// Unregisters id 9, shuts the service down and drops its reference.
	static void DeleteSingleton();
	// Both raise "SoundSystem Singleton object does not exist" without a
	// service; the reference form then gives an inert silent service.
	static ISoundSystem& GetSingleton();
	static ISoundSystem* GetSingletonPtr();

	// Builds the sound lists, once, after the script interpreter started.
	virtual void Init() = 0;
	// Hangs the per-tick work on the game-logic tick, at the end of start-up.
	virtual void RegisterTicker() = 0;
	// Releases channels, listener, provider, driver and library; a second call
	// releases nothing.
	virtual void ShutdownDriver() = 0;
	virtual int32_t Play2D(int32_t key, float volume) = 0;
	virtual int32_t Play2DByName(const char* name, float volume) = 0;
	virtual void QueueSound(const char* name, float timeoutSeconds, float volume) = 0;
	virtual int32_t Play3D(int32_t key, const base::SVector3D& position, float volume) = 0;
	virtual int32_t Play3DByName(const char* name, const base::SVector3D& position, float volume) = 0;
	virtual void Stop(int32_t soundId) = 0;
	virtual void StopAllSounds() = 0;
	virtual void FadeOut(int32_t soundId, float seconds) = 0;
	virtual void SetEnvironment(const char* name) = 0;
	virtual void SetPosition(int32_t soundId, const base::SVector3D& position) = 0;
	virtual void SetVolume(int32_t soundId, float volume) = 0;
	virtual void SetPitch(int32_t soundId, float octaves) = 0;
	// Without force the listener moves at most once per AllowListenerUpdate.
	virtual void SetListenerPosition(const base::SVector3D& position, bool force) = 0;
	virtual void SetListenerOrientation(const base::SVector3D& face, const base::SVector3D& up) = 0;
	virtual bool IsPlaying(int32_t soundId) = 0;
	virtual void SetDefaultSoundInfo(int priority, float volume) = 0;
	// The description or list of that name, 0 when there is none.
	virtual int32_t GetSoundKey(const char* name) = 0;
	// "<language>_misc_<name>", cut at kLocalizedNameChars, in one buffer that
	// the next call overwrites.
	virtual const char* GetLocalizedSoundName(const char* name) = 0;
	// Once per game-logic tick.
	virtual void AllowListenerUpdate() = 0;
	// The destructor's work, done by DeleteSingleton; a second call does
	// nothing.
	virtual void Close() = 0;
};

namespace sound {

constexpr int32_t kInvalidSoundId = -1;
constexpr int32_t k2DChannelIdBase = 10000;
constexpr int kLocalizedNameChars = 99;

// The service for this process, with its one reference: registry id 9's
// creation.
ISoundSystem* CreateSoundSystem();

// The crash handler's stop (launcher/CrashLog.h SetCrashSoundStop).
void StopAfterCrash();
bool IsStoppedAfterCrash();

}  // namespace sound
