// MotionCore, the physics library over the Open Dynamics Engine (double
// precision). Its one entry is GetMCUniverse: the single physics universe of
// the process, which owns every world, the four collision sphere lists, the
// universe's mesh buffer list, the table of body creators, two words of debug
// and configuration flags and the text-command entry for the console's "mc"
// switches.
//
// - The universe is made by the first GetMCUniverse, which also opens ODE for
//   the calling thread; it lives until the process ends. Shutdown deletes the
//   worlds and the sphere lists and closes ODE; it runs again at process exit
//   and does nothing twice. A GetMCUniverse after Shutdown opens ODE again with
//   new sphere lists (the engine may start more than once in a process).
// - Objects are destroyed only by their owner or through Delete of one of
//   their interfaces. MotionCore never frees what the host hands in (output,
//   renderer, geometry drawer, provider); the host frees MotionCore objects
//   only through Delete or DestroyWorld.
// - Everything runs on the host's main thread; nothing here takes a lock or
//   starts a thread.
// - Program errors are reported through MotionCore's report channel (standard
//   error and the host's output, rate-limited) and do not stop the process;
//   ODE's own fatal checks are logged there before ODE ends the process.
// - Bodies of classes 9 (generic), 10 (simple), 12 (figure), 13 (vehicle),
//   15 (wheeled vehicle), 18 and 24 (flyer, one creator), 19 (rope),
//   21 (two spheres), 22 and 23 (composites) have a creator from the start;
//   AttachBodyCreator refuses a second one for these numbers.
// - The universe's IMCReset (Reset of every world, in list order) is not
//   handed out by QueryInterface, which answers id 1 only; the host reaches
//   it from the object: dynamic_cast<IMCReset*>(universe->GetObject()).
// - Besides the universe, MotionCore exports six helper classes for game
//   code: CMCAngleStabilisator, CMCCameraFollower, CMCRecorder,
//   CMCAeroControl, CMCControlerValue and CMCMouse; and of the rigid body
//   the two members the engine calls that are not virtual, GetTransform and
//   Activate (the others it calls are virtual or inline).
// - Collisions that may involve a triangle mesh go through MCCollide
//   (trimesh/MCTriMesh.h).
#pragma once

#include "OdeExtension/MCAngleStabilisator.h"
#include "OdeExtension/MCBody.h"
#include "OdeExtension/MCBodyControls.h"
#include "OdeExtension/MCCameraFollower.h"
#include "OdeExtension/MCCollisionSphere.h"
#include "OdeExtension/MCCollisionSphereList.h"
#include "OdeExtension/MCExport.h"
#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/MCMeshBufferList.h"
#include "OdeExtension/MCObject.h"
#include "OdeExtension/MCJoint.h"
#include "OdeExtension/MCMotionState.h"
#include "OdeExtension/MCOutput.h"
#include "OdeExtension/MCRecorder.h"
#include "OdeExtension/MCRigidBody.h"
#include "OdeExtension/MCWorld.h"
#include "OdeExtension/trimesh/MCTriMesh.h"

#include <cstdint>

class CMCTimerSet;

// A body creator: makes a body of its class number in the world.
using TMCBodyCreator = IMCBody* (*)(IMCWorld* world);

// Id 1 of the universe.
class IMCCommandTarget
{
public:
	// 0 when text was a MotionCore switch it handled, 1 otherwise (also for
	// every malformed text, which changes nothing).
	virtual int ExecuteCommand(const char* text, int ignored) = 0;

protected:
	~IMCCommandTarget() = default;
};

class IMCMemoryStats
{
public:
	// Bytes held by MotionCore's counted buffers.
	virtual int32_t* GetAllocatedBytes() = 0;

protected:
	~IMCMemoryStats() = default;
};

// Live objects: created minus destroyed.
class IMCObjectCounters
{
public:
	virtual int GetBodyCount() = 0;
	virtual int GetRigidBodyCount() = 0;
	virtual int GetGeometryCount() = 0;

protected:
	~IMCObjectCounters() = default;
};

// Flag word A: debug drawing and debug behaviour.
enum EMCFlagA : uint32_t
{
	MCFLAGA_RENDER_BODIES = 1,
	MCFLAGA_RENDER_GEOMETRIES = 2,
	MCFLAGA_RENDER_CONTACTS = 4,
	MCFLAGA_RENDER_SWEEPCONTACT = 8,
	MCFLAGA_RENDER_RELEASED_SPHERES = 16,
	MCFLAGA_RENDER_RAYTESTS = 32,
	MCFLAGA_RENDER_FRAMES = 64,
	MCFLAGA_DEBUG_EXTRAPOLATION = 256,
	MCFLAGA_DEBUG_ROPE = 512,
	MCFLAGA_RENDER_CLONES = 1024,
	MCFLAGA_RENDER_INTERPOLATION = 2048,
	MCFLAGA_DEBUG_HELIAUTOALTITUDE = 4096,
	MCFLAGA_DEBUG_NODAMAGE = 8192,
	MCFLAGA_DEBUG_NOTERRAINHEIGHTCHECK = 16384,
	MCFLAGA_DEBUG_NETPOSITION = 32768,
	MCFLAGA_DEBUG_COLLISIONRESOLVE = 0x10000,
	MCFLAGA_DEBUG_CTRL_STEER = 0x20000,
	MCFLAGA_DEBUG_TREES = 0x40000,
};

// Flag word B: configuration.
enum EMCFlagB : uint32_t
{
	MCFLAGB_COMPLEXWHEELS = 2,
	MCFLAGB_COLLISIONVALIDATOR = 4,
	MCFLAGB_PHYSICSSTEP = 8,  // gates the ODE integration step of every world
};

class IMCUniverse
{
public:
	static constexpr int kCollisionSphereLists = 4;
	static constexpr int kCommandTargetId = MCIID_COMMANDTARGET;
	static constexpr int kBodyClasses = 256;
	static constexpr int kGravityConstants = 8;

	virtual CMCObject* GetObject() = 0;
	// Does nothing: the universe lives until the process ends.
	virtual void Delete() = 0;
	// kCommandTargetId gives the IMCCommandTarget, other ids null (the
	// IMCReset too: see above).
	virtual void* QueryInterface(int id) = 0;
	virtual IMCMemoryStats* GetMemoryStats() = 0;
	virtual CMCGeometryUtility* GetGeometryUtility() = 0;
	virtual IMCContactReportSink* GetContactReportSink() = 0;
	virtual void SetContactReportSink(IMCContactReportSink* sink) = 0;
	virtual void SetOutput(IMCOutput* output) = 0;
	virtual IMCOutput* GetOutput() = 0;
	// Minimum and maximum, 5 and 10 at start.
	virtual int32_t* GetContactLimits() = 0;
	virtual uint32_t GetFlagsA() = 0;
	virtual void SetFlagBitsA(uint32_t mask) = 0;
	virtual void ClearFlagBitsA(uint32_t mask) = 0;
	virtual bool HasFlagBitsA(uint32_t mask) = 0;
	virtual void SetFlagsA(uint32_t value) = 0;
	virtual uint32_t GetFlagsB() = 0;
	virtual void SetFlagBitsB(uint32_t mask) = 0;
	virtual void ClearFlagBitsB(uint32_t mask) = 0;
	virtual bool HasFlagBitsB(uint32_t mask) = 0;
	virtual void SetFlagsB(uint32_t value) = 0;
	// The host's geometry drawer (IMCGeometryDrawer*), or null.
	virtual void* GetHostWord() = 0;
	virtual void SetHostWord(void* word) = 0;
	// Index 0 to 7; 0 for any other index.
	virtual float GetGravityConstant(int index) = 0;
	virtual IMCWorld* CreateWorld() = 0;
	// False for null; otherwise deletes the world when it is listed and
	// answers true either way (the pointer is not read).
	virtual bool DestroyWorld(IMCWorld* world) = 0;
	virtual bool HasWorld(IMCWorld* world) = 0;
	virtual int GetWorldCount() = 0;
	virtual void ListWorlds() = 0;
	virtual void Shutdown() = 0;
	virtual void RefreshCachedValue() = 0;
	virtual uint32_t GetCachedValue() = 0;
	// Step(dt) of every world, in list order.
	virtual void StepAllWorlds(float dt) = 0;
	// Null outside the list.
	virtual IMCWorld* GetWorld(int index) = 0;
	// CollideWithWorld(world) of every world.
	virtual void CollideAllWorldsWith(IMCWorld* world) = 0;
	// A class number outside 0..255, or one that has a creator, is refused
	// and reported.
	virtual void AttachBodyCreator(int classNumber, TMCBodyCreator creator) = 0;
	// The table entry (which may hold null); null outside 0..255.
	virtual TMCBodyCreator* GetBodyCreator(int classNumber) = 0;
	virtual float GetInfinity() = 0;
	virtual void SetWorldsValue(uint32_t value) = 0;
	// Hands the host's time to the four sphere lists.
	virtual void SetCollisionSphereParam(unsigned timeMs) = 0;
	virtual CMCTimerSet* GetTimerSet() = 0;
	// List 0 to 3, null for another index or after Shutdown.
	virtual IMCCollisionSphereList* GetCollisionSphereList(int index) = 0;
	// Asks the provider for the sphere around position; null without one.
	virtual CMCCollisionSphere* QueryCollisionMesh(const float* position, float radius, int listIndex,
	                                               IMCWorld* world) = 0;
	virtual void SetCollisionMeshProvider(IMCCollisionMeshProvider* provider) = 0;
	virtual IMCCollisionMeshProvider* GetCollisionMeshProvider() = 0;
	// Debug drawing of every sphere list.
	virtual void RenderCollisionSpheres() = 0;
	// Every sphere list releases all its spheres.
	virtual void InvalidateAll() = 0;
	// Every sphere list releases the spheres around pos (heights ignored).
	virtual void Invalidate(const float* pos, float radius) = 0;
	virtual void SetSphereQueryMode(bool on) = 0;
	virtual IMCMeshBufferList* GetMeshBufferList() = 0;
	// Merges count contact geometries into the first, at the mean of their
	// positions (no centre line, unlike a trimesh's merged sphere contact).
	virtual void MergeContacts(dContactGeom* contacts, int count) = 0;
	virtual void GetGeomMatrix(dGeomID geom, float out[16], int rowMajor) = 0;

protected:
	~IMCUniverse() = default;
};

// The universe of the process; never null.
MC_API IMCUniverse* GetMCUniverse();
