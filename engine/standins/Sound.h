// Stand-in of the sound system (registry id 9): silent in every process. The
// server process gets CDummySoundSystem, a client CSoundSystem; neither plays
// anything yet. Main thread only.
#pragma once

#include "base/Com.h"

class ISoundSystem : public base::IBCom
{
public:
	// The sound system, or null.
	static ISoundSystem* m_pSingleton;

	// Creates the silent system in a server process, else the real one, and
	// registers it as id 9; does nothing when one exists.
	static void CreateSingleton();
	// Destroys it and stores null under id 9.
	static void DeleteSingleton();

	// Builds the sound lists, once at start-up.
	virtual void Init() = 0;
	// Registers the sound ticker at the end of the start-up.
	virtual void StartTicker() = 0;
	virtual void Shutdown() = 0;
	// Once per game-logic tick.
	virtual void Update() = 0;
};

namespace engine::standins {

// What both sound systems answer: nothing is played.
class CSilentSound : public ISoundSystem
{
public:
	void Init() override;
	void StartTicker() override;
	void Shutdown() override;
	void Update() override;
};

}  // namespace engine::standins

class CSoundSystem : public engine::standins::CSilentSound
{
public:
	CSoundSystem();
	~CSoundSystem() override;
};

class CDummySoundSystem : public engine::standins::CSilentSound
{
public:
	CDummySoundSystem();
	~CDummySoundSystem() override;
};

// The registry's creator of id 9: CDummySoundSystem in the server process
// (blGlobal.bIsServer), else CSoundSystem.
base::IBComInterface* CreateSoundSystem();
