// The physics universe: its "mc" switches, worlds, body creators, constants,
// the collision-mesh query and its shutdown.
#include "OdeExtension/CMCCollisionSphereList.h"
#include "OdeExtension/CMCTimerSet.h"
#include "OdeExtension/CMCUniverse.h"
#include "OdeExtension/MCAlloc.h"
#include "OdeExtension/MCCommand.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <cfloat>
#include <cmath>
#include <string>

namespace {

// One row of the command table holds the text, the expected return and the universe state after
// the command. The defaults match the state Restore sets, so a row names only what its command
// changes.
struct SSwitchRow
{
	const char* text;
	int result;
	uint32_t startA = 0;
	uint32_t flagsA = 0;
	uint32_t flagsB = MCFLAGB_PHYSICSSTEP;
	int32_t minContacts = 5;
	int32_t maxContacts = 10;
	uint32_t meshRender = 0;
	bool sphereQuery = false;
};

class CommandTest : public UniverseTest
{
protected:
	void TearDown() override
	{
		// Puts the switches back to the baseline so commands in one test do not carry over into
		// later tests.
		Restore(0);
		UniverseTest::TearDown();
	}

	// Brings flags, contact limits, mesh render flags and the sphere query mode back to the
	// baseline the rows compare against. Only flagsA varies, set to the row's start value.
	void Restore(uint32_t flagsA)
	{
		m_pUniverse->SetFlagsA(flagsA);
		m_pUniverse->SetFlagsB(MCFLAGB_PHYSICSSTEP);
		m_pUniverse->GetContactLimits()[0] = 5;
		m_pUniverse->GetContactLimits()[1] = 10;
		m_pUniverse->GetMeshBufferList()->ClearRenderFlags(~0u);
		m_pUniverse->SetSphereQueryMode(false);
	}

	int Execute(const char* text)
	{
		// The command target is reached through QueryInterface. Standard output is captured
		// because ExecuteCommand prints each token it splits.
		auto* target = static_cast<IMCCommandTarget*>(m_pUniverse->QueryInterface(IMCUniverse::kCommandTargetId));
		testing::internal::CaptureStdout();
		const int result = target->ExecuteCommand(text, 0);
		m_Echo = testing::internal::GetCapturedStdout();
		return result;
	}

	std::string m_Echo;
};

}  // namespace

TEST_F(CommandTest, SwitchTable)
{
	constexpr uint32_t kBodies = MCFLAGA_RENDER_BODIES | MCFLAGA_RENDER_GEOMETRIES;
	// "mc render bodies " is 17 characters, so adding 1005 zeros and "1" makes 1023, the longest
	// text accepted, and the leading zeros still read as 1. One more character gives 1024, which
	// is refused.
	const std::string longest = "mc render bodies " + std::string(1023 - 18, '0') + "1";
	const std::string tooLong = longest + "1";
	// The table shows these rules. Render, debug and VF names ignore case. Values other than 0 and
	// 1 leave a render flag as it was. Unknown render and debug names fail, while unknown config
	// names succeed and change nothing. VF limits refuse negatives. The value is the last of at
	// least four tokens and must read in full as an int.
	const SSwitchRow rows[] = {
	    {.text = "mc render bodies 1", .result = 0, .startA = 0, .flagsA = kBodies},
	    {.text = "mc render bodies 0", .result = 0, .startA = kBodies, .flagsA = 0},
	    {.text = "mc render bodies 5", .result = 0, .startA = 0, .flagsA = 0},
	    {.text = "mc render bodies 5", .result = 0, .startA = kBodies, .flagsA = kBodies},
	    {.text = "MC RENDER Geometries 1", .result = 0, .startA = 0, .flagsA = MCFLAGA_RENDER_GEOMETRIES},
	    {.text = "mc render contacts 1", .result = 0, .startA = 0, .flagsA = MCFLAGA_RENDER_CONTACTS},
	    {.text = "mc render coll_tris 1", .result = 0, .meshRender = MCMESH_RENDER_TRIANGLES},
	    {.text = "mc render coll_aabbtree 1", .result = 0, .meshRender = MCMESH_RENDER_AABBTREE},
	    {.text = "mc render unknown 1", .result = 1},
	    {.text = "mc debug net 1", .result = 0, .startA = 0, .flagsA = MCFLAGA_DEBUG_NETPOSITION},
	    {.text = "mc debug Coll_Resolve 1", .result = 0, .startA = 0, .flagsA = MCFLAGA_DEBUG_COLLISIONRESOLVE},
	    {.text = "mc debug anything 1", .result = 1},
	    {.text = "mc.config.physicsstep.0", .result = 0, .flagsB = 0},
	    {.text = "mc config nophysicsstepping 0", .result = 0, .flagsB = 0},
	    {.text = "mc config PHYSICSSTEP 0", .result = 0},  // "contains" is case-sensitive: unknown, handled
	    {.text = "mc config complexwheels 1", .result = 0, .flagsB = MCFLAGB_PHYSICSSTEP | MCFLAGB_COMPLEXWHEELS},
	    {.text = "mc config collisionvalidator 1", .result = 0, .flagsB = MCFLAGB_PHYSICSSTEP | MCFLAGB_COLLISIONVALIDATOR},
	    {.text = "mc config getcolsphere2 1", .result = 0, .sphereQuery = true},
	    {.text = "mc config anything 1", .result = 0},
	    {.text = "mc VF maxContacts -1", .result = 1},
	    {.text = "mc VF maxContacts 20", .result = 0, .maxContacts = 20},
	    {.text = "mc vf MINCONTACTS 3", .result = 0, .minContacts = 3},
	    {.text = "mc VF anything 3", .result = 0},
	    {.text = "mc VF anything -3", .result = 1},
	    {.text = "mc nothing bodies 1", .result = 1},
	    {.text = "mc render bodies one", .result = 1},
	    {.text = "mc render bodies 1x", .result = 1},
	    {.text = "mc render bodies +1", .result = 0, .startA = 0, .flagsA = kBodies},
	    {.text = "mc render bodies -", .result = 1},
	    {.text = "mc render bodies 2147483647", .result = 0},
	    {.text = "mc render bodies 2147483648", .result = 1},  // past int
	    {.text = "mc render bodies -2147483648", .result = 0},
	    {.text = "mc render bodies 99999999999999999999", .result = 1},
	    {.text = "mc render 1", .result = 1},  // three tokens
	    {.text = "mc render bodies 1 ", .result = 0, .startA = 0, .flagsA = kBodies},  // a trailing separator adds no token
	    {.text = "mc render bodies x 1", .result = 0, .startA = 0, .flagsA = kBodies},  // the value is the last token
	    {.text = " mc render bodies 1", .result = 1},  // an empty first token
	    {.text = "mc..render.bodies.1", .result = 1},  // tokens "mc", ".render", "bodies", "1"
	    {.text = "xx render bodies 1", .result = 1},
	    {.text = "", .result = 1},
	    {.text = nullptr, .result = 1},
	    {.text = longest.c_str(), .result = 0, .startA = 0, .flagsA = kBodies},
	    {.text = tooLong.c_str(), .result = 1},
	};
	for (const SSwitchRow& row : rows) {
		// Only the failure message replaces a null text; Execute gets the null pointer itself and
		// must return 1.
		const std::string text = row.text ? row.text : "(null)";
		// Every row starts from the same baseline. flagsA is set to the row's start value, so
		// switching on and switching off are both checked.
		Restore(row.startA);
		EXPECT_EQ(Execute(row.text), row.result) << text;
		EXPECT_EQ(m_pUniverse->GetFlagsA(), row.flagsA) << text;
		EXPECT_EQ(m_pUniverse->GetFlagsB(), row.flagsB) << text;
		EXPECT_EQ(m_pUniverse->GetContactLimits()[0], row.minContacts) << text;
		EXPECT_EQ(m_pUniverse->GetContactLimits()[1], row.maxContacts) << text;
		EXPECT_EQ(m_pUniverse->GetMeshBufferList()->GetRenderFlags(), row.meshRender) << text;
		// The sphere query mode lives in CMCCollisionSphereList, not in the universe, so it is
		// read there.
		EXPECT_EQ(CMCCollisionSphereList::SphereQueryMode(), row.sphereQuery) << text;
	}
}

TEST_F(CommandTest, EchoesEachToken)
{
	EXPECT_EQ(Execute("mc render.bodies 1"), 0);
	// Space and dot both separate tokens, and each token is echoed on its own line.
	EXPECT_EQ(m_Echo, "add token 'mc'\nadd token 'render'\nadd token 'bodies'\nadd token '1'\n");
	// Refused texts of 1024 characters are not even split.
	EXPECT_EQ(Execute(std::string(1024, 'a').c_str()), 1);
	// A text of 1024 characters is refused before splitting, so nothing is echoed.
	EXPECT_EQ(m_Echo, "");
}

// A space or dot ends a token, and the character right after it always begins the next token, even
// if it is a separator. So "a...b" gives "a", then "." ended by the third dot, then "b". A leading
// separator gives an empty first token, a trailing one adds none, and empty text gives no tokens.
TEST(MCSplitCommand, Tokens)
{
	struct SRow
	{
		const char* text;
		std::vector<std::string> tokens;
	};
	const SRow rows[] = {
	    {"a b", {"a", "b"}},
	    {"a..b", {"a", ".b"}},
	    {"a...b", {"a", ".", "b"}},
	    {"a  b", {"a", " b"}},
	    {"a. b", {"a", " b"}},
	    {" a", {"", "a"}},
	    {".", {""}},
	    {"a.", {"a"}},
	    {"a", {"a"}},
	    {"", {}},
	};
	for (const SRow& row : rows) {
		// Starting from a stale entry checks that the split replaces the vector's contents rather
		// than appending.
		std::vector<std::string> tokens = {"stale"};
		MCSplitCommand(row.text, tokens);
		EXPECT_EQ(tokens, row.tokens) << '"' << row.text << '"';
	}
}

TEST_F(UniverseTest, WorldsAreCountedListedAndDestroyedOnce)
{
	IMCWorld* first = m_pUniverse->CreateWorld();
	IMCWorld* second = m_pUniverse->CreateWorld();
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(m_pUniverse->GetWorldCount(), 2);
	EXPECT_EQ(m_pUniverse->GetWorld(0), first);
	EXPECT_EQ(m_pUniverse->GetWorld(1), second);
	// Indexes outside 0 to count − 1 give nullptr.
	EXPECT_EQ(m_pUniverse->GetWorld(2), nullptr);
	EXPECT_EQ(m_pUniverse->GetWorld(-1), nullptr);
	EXPECT_EQ(first->GetUniverse(), m_pUniverse);
	// QueryInterface answers the world's own ID with the world itself and another ID with nullptr.
	EXPECT_EQ(first->QueryInterface(MCIID_WORLD), first);
	EXPECT_EQ(first->QueryInterface(MCIID_BODY), nullptr);

	// Names count the worlds made: the second is one further.
	int number = 0;
	// The number in the default name is read rather than fixed, because other tests also create
	// worlds; each new world takes the next number.
	ASSERT_EQ(sscanf(first->GetName(), "MCWorld_%d", &number), 1);
	EXPECT_EQ(std::string(second->GetName()), "MCWorld_" + std::to_string(number + 1));
	testing::internal::CaptureStdout();
	// ListWorlds prints one "World [name]" line per world, in creation order, to standard output.
	m_pUniverse->ListWorlds();
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
	          std::string("World [") + first->GetName() + "]\nWorld [" + second->GetName() + "]\n");

	EXPECT_TRUE(m_pUniverse->HasWorld(first));
	EXPECT_TRUE(m_pUniverse->DestroyWorld(first));
	EXPECT_EQ(m_pUniverse->GetWorldCount(), 1);
	EXPECT_FALSE(m_pUniverse->HasWorld(first));
	// Destroying it again answers true and changes nothing.
	EXPECT_TRUE(m_pUniverse->DestroyWorld(first));
	EXPECT_EQ(m_pUniverse->GetWorldCount(), 1);
	// A null world answers false.
	EXPECT_FALSE(m_pUniverse->DestroyWorld(nullptr));

	m_pUniverse->SetWorldsValue(77);
	// SetWorldsValue reaches the remaining world.
	EXPECT_EQ(second->GetWorldValue(), 77u);
	second->SetName("");
	// An empty name is ignored and the default name stays.
	EXPECT_EQ(std::string(second->GetName()), "MCWorld_" + std::to_string(number + 1));
	// A longer name is cut to the longest.
	second->SetName(std::string(IMCWorld::kMaxName + 5, 'n').c_str());
	EXPECT_EQ(std::string(second->GetName()), std::string(IMCWorld::kMaxName, 'n'));
	second->SetName("game");
	EXPECT_STREQ(second->GetName(), "game");
}

TEST_F(UniverseTest, BodyCreatorsAndConstantsRefuseWhatIsOutsideTheirTables)
{
	auto creator = [](IMCWorld*) -> IMCBody* { return nullptr; };
	auto other = [](IMCWorld*) -> IMCBody* { return reinterpret_cast<IMCBody*>(1); };
	constexpr int kClass = 200;
	ASSERT_NE(m_pUniverse->GetBodyCreator(kClass), nullptr);
	// GetBodyCreator returns the address of the class's slot, so a caller can read the slot or
	// write to it directly.
	ASSERT_EQ(*m_pUniverse->GetBodyCreator(kClass), nullptr);
	m_pUniverse->AttachBodyCreator(kClass, creator);
	EXPECT_EQ(*m_pUniverse->GetBodyCreator(kClass), creator);

	// A second creator is refused and reported; the first stays.
	m_pUniverse->AttachBodyCreator(kClass, other);
	EXPECT_EQ(*m_pUniverse->GetBodyCreator(kClass), creator);
	EXPECT_TRUE(m_Output.Saw("CMCUniverse::AttachBodyCreator(...) create function for this class allready set ("));
	*m_pUniverse->GetBodyCreator(kClass) = nullptr;

	// -1 and kBodyClasses lie outside the table. Attaching to either is reported with the class
	// number, and GetBodyCreator returns nullptr instead of a slot.
	for (int bad : {-1, IMCUniverse::kBodyClasses}) {
		m_Output.lines.clear();
		MCReportResetLimits();  // one site reports once per interval
		m_pUniverse->AttachBodyCreator(bad, creator);
		EXPECT_TRUE(m_Output.Saw("CMCUniverse::AttachBodyCreator(" + std::to_string(bad) + ")")) << bad;
		EXPECT_EQ(m_pUniverse->GetBodyCreator(bad), nullptr) << bad;
	}

	EXPECT_FLOAT_EQ(m_pUniverse->GetGravityConstant(2), 9.8067f);
	EXPECT_FLOAT_EQ(m_pUniverse->GetGravityConstant(7), 14.7f);
	m_Output.lines.clear();
	// Indexes past 7 or below 0 return 0 and are reported with the index.
	EXPECT_EQ(m_pUniverse->GetGravityConstant(8), 0.0f);
	EXPECT_EQ(m_pUniverse->GetGravityConstant(-1), 0.0f);
	EXPECT_TRUE(m_Output.Saw("CMCUniverse::GetGravityConstant(8)"));
	EXPECT_TRUE(std::isinf(m_pUniverse->GetInfinity()));
}

TEST_F(UniverseTest, ConstructionState)
{
	EXPECT_EQ(m_pUniverse, GetMCUniverse());
	// Of the IDs tried, only kCommandTargetId gives an interface.
	EXPECT_NE(m_pUniverse->QueryInterface(IMCUniverse::kCommandTargetId), nullptr);
	for (int id : {0, 2, 4, 8, 9})
		EXPECT_EQ(m_pUniverse->QueryInterface(id), nullptr) << id;
	EXPECT_NE(m_pUniverse->GetGeometryUtility(), nullptr);
	EXPECT_NE(m_pUniverse->GetTimerSet(), nullptr);
	EXPECT_NE(m_pUniverse->GetMeshBufferList(), nullptr);
	EXPECT_EQ(m_pUniverse->GetMeshBufferList()->QueryInterface(0), nullptr);
	EXPECT_EQ(m_pUniverse->GetMeshBufferList()->GetBufferTable()[0], nullptr);

	// Sphere list i: red 255 - 63.75 i, green 63.75 i, cut to whole numbers.
	const uint32_t colours[] = {0xffff007fu, 0xffbf3f7fu, 0xff7f7f7fu, 0xff3fbf7fu};
	for (int i = 0; i < IMCUniverse::kCollisionSphereLists; ++i) {
		auto* list = static_cast<CMCCollisionSphereList*>(m_pUniverse->GetCollisionSphereList(i));
		ASSERT_NE(list, nullptr);
		EXPECT_EQ(list->GetColour(), colours[i]) << i;
		// The second colour, the 0.1 minimum radius and the 1.5 factor are the same for every
		// list. The largest radius starts at FLT_MAX until it is set.
		EXPECT_EQ(list->GetColour2(), 0xffffff00u) << i;
		EXPECT_FLOAT_EQ(list->GetCreateMinRadius(), 0.1f) << i;
		EXPECT_FLOAT_EQ(list->GetCreateRadiusFactor(), 1.5f) << i;
		EXPECT_EQ(list->GetCreateMaxRadius(), FLT_MAX) << i;
		list->SetCreateMaxRadius(7.0f);
		EXPECT_FLOAT_EQ(list->GetCreateMaxRadius(), 7.0f) << i;
		list->SetCreateMaxRadius(-1.0f);
	}
	EXPECT_EQ(m_pUniverse->GetCollisionSphereList(4), nullptr);
	EXPECT_EQ(m_pUniverse->GetCollisionSphereList(-1), nullptr);

	// SetCollisionSphereParam hands its value to every list as its time.
	m_pUniverse->SetCollisionSphereParam(12345);
	for (int i = 0; i < IMCUniverse::kCollisionSphereLists; ++i)
		EXPECT_EQ(m_pUniverse->GetCollisionSphereList(i)->GetTime(), 12345u) << i;

	// The counted allocator's bytes show through the memory statistics.
	int32_t* bytes = m_pUniverse->GetMemoryStats()->GetAllocatedBytes();
	// The allocator counts bytes and takes the old and new sizes from the caller on realloc and
	// free. The sizes passed must therefore match what was allocated, or the count drifts.
	const int32_t before = *bytes;
	void* block = MCAlloc(100);
	EXPECT_EQ(*bytes, before + 100);
	block = MCRealloc(block, 100, 300);
	EXPECT_EQ(*bytes, before + 300);
	MCFree(block, 300);
	EXPECT_EQ(*bytes, before);
}

namespace {

// Records the request it receives and answers with a preset sphere pointer.
class CRecordingProvider : public CProviderBase
{
public:
	void QueryCollisionMesh(TCollisionMeshProviderInfo* info) override
	{
		seen = *info;
		info->result = answer;
	}

	TCollisionMeshProviderInfo seen = {};
	CMCCollisionSphere* answer = nullptr;
};

}  // namespace

TEST_F(UniverseTest, QueryCollisionMeshFillsTheRequestForTheProvider)
{
	const float position[3] = {1, 2, 3};
	// With no provider set, the query returns nullptr.
	EXPECT_EQ(m_pUniverse->QueryCollisionMesh(position, 4, 0, nullptr), nullptr);  // no provider

	CRecordingProvider provider;
	// Any non-null address serves as the answer; the test only compares it and never uses it.
	provider.answer = reinterpret_cast<CMCCollisionSphere*>(&provider);
	m_pUniverse->SetCollisionMeshProvider(&provider);
	EXPECT_EQ(m_pUniverse->GetCollisionMeshProvider(), &provider);
	IMCWorld* world = m_pUniverse->CreateWorld();
	// List index 2 exists, so the request carries flag 1 and that list, and its result starts as
	// nullptr for the provider to fill.
	EXPECT_EQ(m_pUniverse->QueryCollisionMesh(position, 4, 2, world), provider.answer);
	EXPECT_EQ(provider.seen.centre[0], 1);
	EXPECT_EQ(provider.seen.centre[1], 2);
	EXPECT_EQ(provider.seen.centre[2], 3);
	EXPECT_EQ(provider.seen.radius, 4);
	EXPECT_EQ(provider.seen.flag, 1);
	EXPECT_EQ(provider.seen.world, world);
	EXPECT_EQ(provider.seen.pCollisionSphereList, m_pUniverse->GetCollisionSphereList(2));
	EXPECT_EQ(provider.seen.result, nullptr);
	EXPECT_EQ(provider.seen.listIndex, 2);

	provider.answer = nullptr;
	// Index 9 is no list, yet the provider is still asked, with flag 0 and no list.
	EXPECT_EQ(m_pUniverse->QueryCollisionMesh(position, 4, 9, nullptr), nullptr);
	EXPECT_EQ(provider.seen.flag, 0);
	EXPECT_EQ(provider.seen.pCollisionSphereList, nullptr);
	// Cleared before the local provider goes out of scope.
	m_pUniverse->SetCollisionMeshProvider(nullptr);
}

TEST_F(UniverseTest, ShutdownRunsOnceAndTheNextUseOpensAgain)
{
	m_pUniverse->CreateWorld();
	// The counter line goes to the host's output, not to standard output.
	testing::internal::CaptureStdout();
	// Shutdown destroys the worlds and the sphere lists and reports the mapper's creation counter
	// through the host output.
	m_pUniverse->Shutdown();
	const std::string first = testing::internal::GetCapturedStdout();
	EXPECT_EQ(first.find("CMCGeometryMapper::g_CreateCount("), std::string::npos) << first;
	EXPECT_TRUE(m_Output.Saw("CMCGeometryMapper::g_CreateCount(")) << testing::PrintToString(m_Output.lines);
	EXPECT_EQ(m_pUniverse->GetWorldCount(), 0);
	EXPECT_EQ(m_pUniverse->GetCollisionSphereList(0), nullptr);
	m_pUniverse->SetCollisionSphereParam(1);  // no lists: nothing to hand it to

	m_Output.lines.clear();
	// A second shutdown finds nothing to do and reports nothing.
	m_pUniverse->Shutdown();
	EXPECT_TRUE(m_Output.lines.empty()) << testing::PrintToString(m_Output.lines);

	// After shutdown, GetMCUniverse gives the same universe with its sphere lists rebuilt at their
	// default settings, and worlds can be created again.
	EXPECT_EQ(GetMCUniverse(), m_pUniverse);
	ASSERT_NE(m_pUniverse->GetCollisionSphereList(3), nullptr);
	EXPECT_FLOAT_EQ(m_pUniverse->GetCollisionSphereList(3)->GetCreateMinRadius(), 0.1f);
	IMCWorld* world = m_pUniverse->CreateWorld();
	ASSERT_NE(world, nullptr);
	EXPECT_NE(world->GetODEWorld(), nullptr);
}

TEST_F(UniverseTest, TimerSetDrawsThroughTheRendererInTheUserData)
{
	CRecordingRenderer renderer;
	// Report draws through the IMCRenderer stored as the universe object's user data; with none
	// stored, nothing is drawn.
	m_pUniverse->GetTimerSet()->Report(0, 0);  // no renderer: nothing drawn
	m_pUniverse->GetObject()->SetUserData(static_cast<IMCRenderer*>(&renderer));
	m_pUniverse->GetTimerSet()->Report(4, 8);
	// Cleared before the local renderer goes out of scope.
	m_pUniverse->GetObject()->SetUserData(nullptr);
	ASSERT_GE(renderer.texts.size(), 1u);
	EXPECT_EQ(renderer.texts[0].x, 4);
	EXPECT_EQ(renderer.texts[0].y, 8);
	// The first text is drawn at the given position in colour 0xFFFFFF00.
	EXPECT_EQ(renderer.texts[0].colour, 0xFFFFFF00u);
}
