/*
 * Holds the process-wide physics universe. It opens and closes ODE; owns the worlds, the collision
 * sphere lists and the mesh buffers; maps body class numbers to creator functions; and routes
 * text, queries and commands between the worlds and the host. GetMCUniverse hands out one static
 * instance and reopens it after Shutdown, which deletes the worlds and sphere lists and closes ODE
 * without destroying the object. Bodies, rigid bodies and geometries are counted as created and
 * destroyed totals, whose difference is the live count.
 */
#include "OdeExtension/CMCUniverse.h"

#include "OdeExtension/CMCBody.h"
#include "OdeExtension/CMCComposite23Body.h"
#include "OdeExtension/CMCExtraBodies.h"
#include "OdeExtension/CMCFlyerBody.h"
#include "OdeExtension/CMCGeometryMapper.h"
#include "OdeExtension/CMCGeometryUtility.h"
#include "OdeExtension/CMCTimerSet.h"
#include "OdeExtension/CMCWheeledVehicle.h"
#include "OdeExtension/CMCWorld.h"
#include "OdeExtension/MCAlloc.h"
#include "OdeExtension/MCCommand.h"
#include "OdeExtension/MCOde.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/trimesh/MCContactMerge.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

constexpr float kGravityTable[IMCUniverse::kGravityConstants] = {3.62f, 8.49f, 9.8067f, 3.75f,
                                                                      26.0f, 11.1f, 9.4f,    14.7f};

class CMCMemoryStats : public IMCMemoryStats
{
public:
	int32_t* GetAllocatedBytes() override { return MCAllocatedBytes(); }
};

CMCMemoryStats s_MemoryStats;
CMCRenderAdapter s_RenderAdapter;
CMCUniverse* s_pUniverse = nullptr;
uint32_t s_CachedValue = 0;
SMCObjectCount s_Bodies = {};
SMCObjectCount s_RigidBodies = {};

// The request record of the universe's QueryCollisionMesh.
TCollisionMeshProviderInfo s_Request = {{0, 0, 0, 0}, 0, 0, nullptr, nullptr, nullptr, 1};

}  // namespace

// The static is built once; a Shutdown in between makes this call reopen ODE and the sphere lists
// before handing the instance out.
IMCUniverse* GetMCUniverse()
{
	static CMCUniverse universe;
	if (universe.IsShutDown())
		universe.Reopen();
	return &universe;
}

IMCUniverse* MCUniverseIfMade()
{
	return s_pUniverse;
}

SMCObjectCount& MCBodyCount()
{
	return s_Bodies;
}

SMCObjectCount& MCRigidBodyCount()
{
	return s_RigidBodies;
}

// Draws through the renderer held in the universe's user data; nothing is drawn until a universe
// and a renderer are set.
void CMCRenderAdapter::DrawText(int x, int y, const char* text)
{
	if (!m_pUniverse)
		return;
	if (auto* renderer = static_cast<IMCRenderer*>(m_pUniverse->GetUserData()))
		renderer->AddTextPosition(x, y, text, kColour);
}

CMCUniverse::CMCUniverse()
{
	MCOpenODE();
	m_pMeshBuffers = new CMCMeshBufferList();
	MakeSphereLists();
	s_RenderAdapter.SetUniverse(this);
	MCTimerSet().SetTextOutput(&s_RenderAdapter);
	s_pUniverse = this;
	const struct
	{
		int classNumber;
		TMCBodyCreator creator;
	} creators[] = {
	    {CMCBody::kClassNumber, &CMCBody::Create},
	    {CMCSimpleBody::kClassNumber, &CMCSimpleBody::Create},
	    {CMCComposite23Body::kClassNumber, &CMCComposite23Body::Create},
	    {CMCVehicleBody::kClassNumber, &CMCVehicleBody::Create},
	    {CMCWheeledVehicle::kClassNumber, &CMCWheeledVehicle::Create},
	    {CMCFlyerBody::kClassNumber, &CMCFlyerBody::Create},
	    {CMCFlyerBody::kSecondClassNumber, &CMCFlyerBody::Create},
	    {CMCComposite22Body::kClassNumber, &CMCComposite22Body::Create},
	    {CMCTwoSphereBody::kClassNumber, &CMCTwoSphereBody::Create},
	    {CMCRopeBody::kClassNumber, &CMCRopeBody::Create},
	    {CMCFigureBody::kClassNumber, &CMCFigureBody::Create},
	};
	// Only empty slots are filled, so creators attached earlier keep their place; CMCFlyerBody
	// serves two class numbers.
	for (const auto& entry : creators)
		if (!m_Creators[entry.classNumber])
			m_Creators[entry.classNumber] = entry.creator;
}

CMCUniverse::~CMCUniverse()
{
	// At process exit the host's objects may be gone already.
	SetOutput(nullptr);
	// Shutdown does nothing if it already ran; the mesh buffer list itself is deleted only here.
	m_pProvider = nullptr;
	m_pHostWord = nullptr;
	m_pUserData = nullptr;
	m_pContactReportSink = nullptr;
	Shutdown();
	MCTimerSet().SetTextOutput(nullptr);
	s_RenderAdapter.SetUniverse(nullptr);
	s_pUniverse = nullptr;
	m_pMeshBuffers->Delete();
	m_pMeshBuffers = nullptr;
}

// Each list gets its computed first colour and the default second colour, then the same minimum
// radius and radius factor.
void CMCUniverse::MakeSphereLists()
{
	for (int i = 0; i < kCollisionSphereLists; ++i) {
		auto* list = new CMCCollisionSphereList();
		// Red from 255 down and green from 0 up in steps of 63.75, cut to
		// whole numbers.
		const uint32_t red = static_cast<uint32_t>(255.0f - 63.75f * static_cast<float>(i));
		const uint32_t green = static_cast<uint32_t>(63.75f * static_cast<float>(i));
		list->SetColours(0xff000000u | red << 16 | green << 8 | 127u, CMCCollisionSphereList::kDefaultColour2);
		m_pSphereLists[i] = list;
	}
	for (CMCCollisionSphereList* list : m_pSphereLists)
		list->SetCreateMinRadius(kSphereListMinRadius);
	for (CMCCollisionSphereList* list : m_pSphereLists)
		list->SetCreateRadiusFactor(kSphereListRadiusFactor);
}

// The mesh buffer list survives Shutdown, so only ODE and the sphere lists are rebuilt.
void CMCUniverse::Reopen()
{
	if (!m_bShutDown)
		return;
	MCOpenODE();
	MakeSphereLists();
	m_bShutDown = false;
}

void* CMCUniverse::QueryInterface(int id)
{
	return id == kCommandTargetId ? static_cast<IMCCommandTarget*>(this) : nullptr;
}

IMCMemoryStats* CMCUniverse::GetMemoryStats()
{
	return &s_MemoryStats;
}

CMCGeometryUtility* CMCUniverse::GetGeometryUtility()
{
	return &MCGeometryUtility();
}

void CMCUniverse::SetOutput(IMCOutput* output)
{
	MCSetOutput(output);
}

IMCOutput* CMCUniverse::GetOutput()
{
	return MCGetOutput();
}

// An index outside the table is reported and gives 0.
float CMCUniverse::GetGravityConstant(int index)
{
	if (index < 0 || index >= kGravityConstants) {
		MC_REPORT("CMCUniverse::GetGravityConstant(%d) no such constant", index);
		return 0;
	}
	return kGravityTable[index];
}

IMCWorld* CMCUniverse::CreateWorld()
{
	if (m_bShutDown)
		Reopen();
	auto* world = new (std::nothrow) CMCWorld(this);
	if (!world)
		return nullptr;
	// A world that cannot join the list is deleted at once.
	if (!m_Worlds.Add(world)) {
		world->Delete();
		return nullptr;
	}
	return world;
}

// Returns true for any non-null world, found or not; only a listed world is deleted.
bool CMCUniverse::DestroyWorld(IMCWorld* world)
{
	if (!world)
		return false;
	const int at = m_Worlds.Find(world);
	if (at >= 0) {
		// Out of the list first, so that the world's clearing sees only the
		// others.
		m_Worlds.RemoveAt(at);
		world->Delete();
	}
	return true;
}

bool CMCUniverse::HasWorld(IMCWorld* world)
{
	// Compares through the world's interface pointer, so the IMCWorld passed in matches.
	for (int i = 0; i < m_Worlds.Count(); ++i)
		if (m_Worlds[i]->QueryInterface(MCIID_WORLD) == world)
			return true;
	return false;
}

void CMCUniverse::ListWorlds()
{
	for (int i = 0; i < m_Worlds.Count(); ++i)
		printf("World [%s]\n", m_Worlds[i]->GetName());
}

void CMCUniverse::Shutdown()
{
	if (m_bShutDown)
		return;
	m_bShutDown = true;
	// Worlds leave the list before they are deleted, as in DestroyWorld.
	while (!m_Worlds.Empty()) {
		IMCWorld* world = m_Worlds[0];
		m_Worlds.RemoveAt(0);
		world->Delete();
	}
	for (CMCCollisionSphereList*& list : m_pSphereLists) {
		delete list;
		list = nullptr;
	}
	// The universe's own buffers hold ODE geometries too.
	m_pMeshBuffers->ReleaseBuffers();
	// Swapping with an empty vector frees the capacity as well as the entries.
	std::vector<dGeomID>().swap(MCGeometryRegistry());
	// Through the host's output, so that it reaches the log with its time.
	MCWrite(MCFormat("CMCGeometryMapper::g_CreateCount(%d), CMCGeometryMapper::g_DestroyCount(%d)",
	                 CMCGeometryMapper::g_CreateCount, CMCGeometryMapper::g_DestroyCount));
	std::vector<std::string>().swap(m_Tokens);
	MCCloseODE();
}

void CMCUniverse::RefreshCachedValue()
{
	s_CachedValue = GetCachedValue();
}

uint32_t CMCUniverse::GetCachedValue()
{
	return s_CachedValue;
}

void CMCUniverse::StepAllWorlds(float dt)
{
	for (int i = 0; i < m_Worlds.Count(); ++i)
		m_Worlds[i]->Step(dt, nullptr);
}

void CMCUniverse::CollideAllWorldsWith(IMCWorld* world)
{
	for (int i = 0; i < m_Worlds.Count(); ++i)
		m_Worlds[i]->CollideWithWorld(world);
}

IMCWorld* CMCUniverse::GetWorld(int index)
{
	return index >= 0 && index < m_Worlds.Count() ? m_Worlds[index] : nullptr;
}

// A slot can be set once; a second attach is reported and ignored.
void CMCUniverse::AttachBodyCreator(int classNumber, TMCBodyCreator creator)
{
	if (classNumber < 0 || classNumber >= kBodyClasses) {
		MC_REPORT("CMCUniverse::AttachBodyCreator(%d) no such class number", classNumber);
		return;
	}
	if (m_Creators[classNumber]) {
		MC_REPORT("CMCUniverse::AttachBodyCreator(...) create function for this class allready set");
		return;
	}
	m_Creators[classNumber] = creator;
}

// Returns the slot itself, so a caller can read it or fill it.
TMCBodyCreator* CMCUniverse::GetBodyCreator(int classNumber)
{
	if (classNumber < 0 || classNumber >= kBodyClasses) {
		MC_REPORT("CMCUniverse::GetBodyCreator(%d) no such class number", classNumber);
		return nullptr;
	}
	return &m_Creators[classNumber];
}

float CMCUniverse::GetInfinity()
{
	return static_cast<float>(dInfinity);
}

void CMCUniverse::SetWorldsValue(uint32_t value)
{
	for (int i = 0; i < m_Worlds.Count(); ++i)
		m_Worlds[i]->SetWorldValue(value);
}

// The time is kept and passed to every list's Update.
void CMCUniverse::SetCollisionSphereParam(unsigned timeMs)
{
	m_uSphereTime = timeMs;
	for (CMCCollisionSphereList* list : m_pSphereLists)
		if (list)
			list->Update(timeMs);
}

CMCTimerSet* CMCUniverse::GetTimerSet()
{
	return &MCTimerSet();
}

IMCCollisionSphereList* CMCUniverse::GetCollisionSphereList(int index)
{
	return index >= 0 && index < kCollisionSphereLists ? m_pSphereLists[index] : nullptr;
}

CMCCollisionSphere* CMCUniverse::QueryCollisionMesh(const float* position, float radius, int listIndex,
                                                    IMCWorld* world)
{
	// Fills the one static request record, so its fields hold only the latest query; the provider
	// leaves its answer in result. flag is 1 when a world is given, and a list index out of range
	// gives a null list pointer.
	if (!m_pProvider || !position)
		return nullptr;
	TCollisionMeshProviderInfo& info = s_Request;
	info.centre[0] = position[0];
	info.centre[1] = position[1];
	info.centre[2] = position[2];
	info.radius = radius;
	info.world = world;
	info.flag = world ? 1 : 0;
	info.pCollisionSphereList = GetCollisionSphereList(listIndex);
	info.result = nullptr;
	info.listIndex = listIndex;
	m_pProvider->QueryCollisionMesh(&info);
	return info.result;
}

void CMCUniverse::RenderCollisionSpheres()
{
	for (CMCCollisionSphereList* list : m_pSphereLists)
		if (list)
			list->Render();
}

void CMCUniverse::InvalidateAll()
{
	for (CMCCollisionSphereList* list : m_pSphereLists)
		if (list)
			list->ReleaseAll();
}

// Each list releases what lies within radius of pos.
void CMCUniverse::Invalidate(const float* pos, float radius)
{
	for (CMCCollisionSphereList* list : m_pSphereLists)
		if (list)
			list->ReleaseArea(pos, radius);
}

void CMCUniverse::MergeContacts(dContactGeom* contacts, int count)
{
	// The contact stride passed is sizeof(dContactGeom), matching a plain array.
	MCMergeContactGeoms(contacts, sizeof(dContactGeom), count);
}

void CMCUniverse::SetSphereQueryMode(bool on)
{
	CMCCollisionSphereList::SphereQueryMode() = on;
}

void CMCUniverse::GetGeomMatrix(dGeomID geom, float out[16], int rowMajor)
{
	MCGeometryUtility().GeomToMatrix(out, geom, nullptr, nullptr, rowMajor);
}

// Returns 1 when the text is null, empty or at least kMCMaxCommandText long, has too few tokens,
// does not start with "mc" in any case, or ends in a token that is not a value. Otherwise tokens 1
// and 2 and the parsed value go to the handler. m_Tokens is reused between calls, and each token
// is printed.
int CMCUniverse::ExecuteCommand(const char* text, int)
{
	if (!text || !*text || strnlen(text, kMCMaxCommandText) >= kMCMaxCommandText)
		return 1;
	MCSplitCommand(text, m_Tokens);
	for (const std::string& token : m_Tokens)
		printf("add token '%s'\n", token.c_str());
	if (m_Tokens.size() < kMCMinCommandTokens || strcasecmp(m_Tokens[0].c_str(), "mc") != 0)
		return 1;
	int value = 0;
	if (!MCParseCommandValue(m_Tokens.back(), value))
		return 1;
	return MCHandleDebugToken(*this, m_Tokens[1], m_Tokens[2], value);
}

// Live bodies are the created total minus the destroyed total.
int CMCUniverse::GetBodyCount()
{
	return s_Bodies.created - s_Bodies.destroyed;
}

int CMCUniverse::GetRigidBodyCount()
{
	return s_RigidBodies.created - s_RigidBodies.destroyed;
}

int CMCUniverse::GetGeometryCount()
{
	return CMCGeometryMapper::g_CreateCount - CMCGeometryMapper::g_DestroyCount;
}
