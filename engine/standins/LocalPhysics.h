// Stand-in of the engine's local physics: small private physics worlds
// (CMCLocalWorld, one named IMCWorld of the universe with one simple body for
// all its rigid bodies) and the process-wide CMCLocalSystem that makes, keeps
// and deletes them. Worlds take the local-world defaults (32 Hz, ERP 0.9, CFM
// 0.01, a surface of mode 8 with mu 10000 and soft ERP 0.05, a tenth of the
// earth's gravity) and the collision-mesh provider, so that they collide with
// the terrain. Rigid bodies come from model frames only; scene objects give
// none. Main thread only.
#pragma once

#include "OdeExtension/MCUniverse.h"
#include "base/String.h"
#include "base/Vector3D.h"

#include <cstdint>
#include <memory>
#include <vector>

class CFrame;

class CMCLocalWorld
{
public:
	static constexpr float kMaxStepSeconds = 2.0f;

	explicit CMCLocalWorld(const char* name);
	CMCLocalWorld(const CMCLocalWorld&) = delete;
	CMCLocalWorld& operator=(const CMCLocalWorld&) = delete;
	// DestroyMCWorld.
	virtual ~CMCLocalWorld();

	// Makes the physics world with the given settings (the defaults for
	// null) and the collision-mesh provider; nothing without a universe or
	// when the world exists.
	void CreateMCWorld(const _SWorldCreateInfo* info);
	// The world's bodies are in place: the system steps it from now on.
	void PostCreateMCWorld();
	void DestroyMCWorld();
	IMCWorld* GetMCWorld() const { return m_pWorld; }
	IMCBody* GetMCBody() const { return m_pBody; }
	// Makes the class-10 body on first use; null without a world.
	IMCSimpleBody* GetMCSimpleBody();
	bool IsEnablePhysics() const { return m_bEnablePhysics; }
	void SetEnablePhysics(bool on) { m_bEnablePhysics = on; }
	// Whether the world's own rigid bodies collide with each other.
	void SetAllowInternalCollisions(bool on);
	// Tells the world the SGP id of what it simulates; scene objects give no
	// body here, so the result is null.
	CMCRigidBody* CreateRigidbodyFromSGPId(long sgpId, const base::SVector3D& position, float mass,
	                                       const dSurfaceParameters* surface, bool setTransform);
	// Steps the world while physics is on; steps over 2 s are skipped.
	void Step(float seconds);
	const char* GetName() const { return m_Name.c_str(); }

	static void SetupDefaultWorldCreateInfo(_SWorldCreateInfo* info);
	// A box body for one visible mesh frame of a model instance, posed on its
	// oriented box; a frame no side of which passes minSize is hidden and
	// gives null.
	static CMCRigidBody* CreateRigidBodyFromFrame(IMCBody* body, long sgpId, CFrame* frame, int instanceId,
	                                              float minSize, float mass, const dSurfaceParameters* surface);

	uint8_t m_bFlag = 0;  // set by a frame explosion that made the world

private:
	IMCWorld* m_pWorld = nullptr;
	IMCBody* m_pBody = nullptr;
	IMCSimpleBody* m_pSimpleBody = nullptr;
	bool m_bEnablePhysics = false;
	base::CString m_Name;
};

class CMCLocalSystem
{
public:
	static CMCLocalSystem* m_pSingleton;
	// Made by the first creation, deleted by as many deletions.
	static void CreateSingleton();
	static void DeleteSingleton();

	CMCLocalSystem();
	CMCLocalSystem(const CMCLocalSystem&) = delete;
	CMCLocalSystem& operator=(const CMCLocalSystem&) = delete;
	~CMCLocalSystem();

	// A new world without a physics world, kept in the list.
	CMCLocalWorld* CreateMCLocalWorld(const char* name);
	// Removes and deletes a world of the list.
	void DeleteMCLocalWorld(CMCLocalWorld* world);
	// Steps every world by the time since the previous tick.
	void PhysicsTick(uint32_t timeMs);
	size_t GetWorldCount() const { return m_Worlds.size(); }

private:
	static int s_iUsers;

	std::vector<std::unique_ptr<CMCLocalWorld>> m_Worlds;
	uint32_t m_uLastTick = 0;
	bool m_bTicked = false;
};
