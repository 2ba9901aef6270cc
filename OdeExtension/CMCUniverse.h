// The physics universe (see MCUniverse.h).
#pragma once

#include "OdeExtension/CMCCollisionSphereList.h"
#include "OdeExtension/CMCMeshBufferList.h"
#include "OdeExtension/MCUniverse.h"
#include "OdeExtension/TMCPointerArray.h"

#include <string>
#include <vector>

// Declared ahead so the adapter can hold a universe pointer before the class below is defined.
class CMCUniverse;

// Draws screen text through the renderer in the universe's user data; the
// universe gives it to the timer set.
class CMCRenderAdapter : public IMCTextAdapter
{
public:
	static constexpr uint32_t kColour = 0xFFFFFF00u;

	// Until this is called m_pUniverse stays null.
	void SetUniverse(CMCUniverse* universe) { m_pUniverse = universe; }
	void DrawText(int x, int y, const char* text) override;

private:
	CMCUniverse* m_pUniverse = nullptr;
};

// One object serves as the universe, its reset, its command target and its object counters, and
// GetObject hands back the same object.
class CMCUniverse : public CMCObject,
                    public IMCUniverse,
                    public IMCReset,
                    public IMCCommandTarget,
                    public IMCObjectCounters
{
public:
	// These two defaults seed m_ContactLimits.
	static constexpr int32_t kDefaultMinContacts = 5;
	static constexpr int32_t kDefaultMaxContacts = 10;
	static constexpr float kSphereListMinRadius = 0.1f;
	static constexpr float kSphereListRadiusFactor = 1.5f;

	CMCUniverse();
	~CMCUniverse() override;

	// IMCUniverse
	CMCObject* GetObject() override { return this; }
	// Deleting through the interface does nothing, so the universe is not freed this way.
	void Delete() override {}
	void* QueryInterface(int id) override;
	IMCMemoryStats* GetMemoryStats() override;
	CMCGeometryUtility* GetGeometryUtility() override;
	IMCContactReportSink* GetContactReportSink() override { return m_pContactReportSink; }
	void SetContactReportSink(IMCContactReportSink* sink) override { m_pContactReportSink = sink; }
	void SetOutput(IMCOutput* output) override;
	IMCOutput* GetOutput() override;
	// Returns the live two-element array, so a caller can change the limits in place; by default
	// they hold 5 and 10.
	int32_t* GetContactLimits() override { return m_ContactLimits; }
	uint32_t GetFlagsA() override { return m_FlagsA; }
	void SetFlagBitsA(uint32_t mask) override { m_FlagsA |= mask; }
	void ClearFlagBitsA(uint32_t mask) override { m_FlagsA &= ~mask; }
	// True only when every bit of mask is set: with flags 0b0101, mask 0b0110 gives false and mask
	// 0b0100 gives true. A mask of 0 is always true.
	bool HasFlagBitsA(uint32_t mask) override { return (m_FlagsA & mask) == mask; }
	void SetFlagsA(uint32_t value) override { m_FlagsA = value; }
	uint32_t GetFlagsB() override { return m_FlagsB; }
	void SetFlagBitsB(uint32_t mask) override { m_FlagsB |= mask; }
	void ClearFlagBitsB(uint32_t mask) override { m_FlagsB &= ~mask; }
	bool HasFlagBitsB(uint32_t mask) override { return (m_FlagsB & mask) == mask; }
	void SetFlagsB(uint32_t value) override { m_FlagsB = value; }
	void* GetHostWord() override { return m_pHostWord; }
	void SetHostWord(void* word) override { m_pHostWord = word; }
	float GetGravityConstant(int index) override;
	IMCWorld* CreateWorld() override;
	bool DestroyWorld(IMCWorld* world) override;
	bool HasWorld(IMCWorld* world) override;
	// The count comes straight from the world array, so it changes as CreateWorld and DestroyWorld
	// run.
	int GetWorldCount() override { return m_Worlds.Count(); }
	void ListWorlds() override;
	void Shutdown() override;
	void RefreshCachedValue() override;
	uint32_t GetCachedValue() override;
	void StepAllWorlds(float dt) override;
	IMCWorld* GetWorld(int index) override;
	void CollideAllWorldsWith(IMCWorld* world) override;
	void AttachBodyCreator(int classNumber, TMCBodyCreator creator) override;
	TMCBodyCreator* GetBodyCreator(int classNumber) override;
	float GetInfinity() override;
	void SetWorldsValue(uint32_t value) override;
	void SetCollisionSphereParam(unsigned timeMs) override;
	CMCTimerSet* GetTimerSet() override;
	IMCCollisionSphereList* GetCollisionSphereList(int index) override;
	CMCCollisionSphere* QueryCollisionMesh(const float* position, float radius, int listIndex,
	                                       IMCWorld* world) override;
	void SetCollisionMeshProvider(IMCCollisionMeshProvider* provider) override { m_pProvider = provider; }
	IMCCollisionMeshProvider* GetCollisionMeshProvider() override { return m_pProvider; }
	void RenderCollisionSpheres() override;
	void InvalidateAll() override;
	void Invalidate(const float* pos, float radius) override;
	void SetSphereQueryMode(bool on) override;
	IMCMeshBufferList* GetMeshBufferList() override { return m_pMeshBuffers; }
	void MergeContacts(dContactGeom* contacts, int count) override;
	void GetGeomMatrix(dGeomID geom, float out[16], int rowMajor) override;

	// IMCReset: Reset of every world, in list order.
	void Reset() override;

	// IMCCommandTarget
	int ExecuteCommand(const char* text, int ignored) override;

	// IMCObjectCounters
	int GetBodyCount() override;
	int GetRigidBodyCount() override;
	int GetGeometryCount() override;

	bool IsShutDown() const { return m_bShutDown; }
	// Opens ODE again and makes new sphere lists after Shutdown.
	void Reopen();
	unsigned GetCollisionSphereTime() const { return m_uSphereTime; }
	// Returns a reference, not a copy, so it shows whatever m_Tokens holds at the time it is read.
	const std::vector<std::string>& GetCommandTokens() const { return m_Tokens; }

private:
	void MakeSphereLists();

	IMCContactReportSink* m_pContactReportSink = nullptr;
	CMCMeshBufferList* m_pMeshBuffers = nullptr;
	// Index 0 starts at kDefaultMinContacts (5) and index 1 at kDefaultMaxContacts (10).
	int32_t m_ContactLimits[2] = {kDefaultMinContacts, kDefaultMaxContacts};
	// Flag set B starts with MCFLAGB_PHYSICSSTEP set, while set A starts empty.
	uint32_t m_FlagsB = MCFLAGB_PHYSICSSTEP;
	uint32_t m_FlagsA = 0;
	unsigned m_uSphereTime = 0;
	TMCPointerArray<IMCWorld> m_Worlds{true};
	// One creator slot for each body class number, all zeroed until AttachBodyCreator fills one.
	TMCBodyCreator m_Creators[kBodyClasses] = {};
	void* m_pHostWord = nullptr;
	IMCCollisionMeshProvider* m_pProvider = nullptr;
	// Every slot starts null.
	CMCCollisionSphereList* m_pSphereLists[kCollisionSphereLists] = {};
	std::vector<std::string> m_Tokens;
	// Stays false until Shutdown; IsShutDown reports it.
	bool m_bShutDown = false;
};

// The universe when it has been made, without making it.
IMCUniverse* MCUniverseIfMade();

// Live-object counters of the body kinds.
struct SMCObjectCount
{
	// The live count is created minus destroyed, so 7 created and 3 destroyed leave 4 live.
	int32_t created;
	int32_t destroyed;
};
// Returns references, so callers change the counts in place.
SMCObjectCount& MCBodyCount();
SMCObjectCount& MCRigidBodyCount();
