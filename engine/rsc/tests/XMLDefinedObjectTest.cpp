/*
 * Tests how CXMLDefinedObject finds, attaches, rereads and dispatches XML definitions from the
 * templates group, and how CXMLResourceMap caches the objects it makes by name. The fixture writes
 * three template files, starts the resource system and imports the Templates directory into
 * kXMLTemplatesGroup with extensions enabled, so a bare file name resolves against it. Each test
 * watches reads through a CTagRecorder set as the dispatch target and change notices through
 * CListener. Objects are reference counted, and each test releases what it creates.
 */
#include "engine/rsc/XMLDefinedObject.h"

#include "engine/rsc/XMLFile.h"
#include "engine/rsc/XMLResourceMap.h"
#include "engine/rsc/tests/RscTestUtil.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using rsc::CXMLDefinedObject;
using rsc::CXMLResourceMap;
using rsctest::CLogs;
using rsctest::CTagRecorder;

// Records each change notice as an object and name pair in arrival order, so tests can count
// notices and check who sent them.
class CListener : public rsc::IObjectDefinitionChangeListener
{
public:
	void OnObjectDefinitionChanged(CXMLDefinedObject* object, const char* name) override
	{
		heard.emplace_back(object, name);
	}
	std::vector<std::pair<CXMLDefinedObject*, std::string>> heard;
};

class XMLDefinedObjectTest : public rsctest::CRscTest
{
protected:
	void SetUp() override
	{
		CRscTest::SetUp();
		// Tank has one child tag, so each read of it gives a recorder two tags; the .tga file
		// gives a name that resolves but is not XML.
		m_Root.Write("Templates/Tank.xml", "<Tank><Engine/></Tank>");
		m_Root.Write("Templates/Jeep.xml", "<Jeep/>");
		m_Root.Write("Templates/wall.tga", "TGA");
		rsc::CCbsRscSystem& system = Start();
		// The group must exist before the import; $0 in the path is the root that m_Root writes
		// under.
		system.CreateGroup(rsc::kXMLTemplatesGroup, -1);
		system.ImportDirectory(rsc::kXMLTemplatesGroup, "$0\\Templates", rsc::ENABLE_EXTENSIONS);
	}
};

TEST_F(XMLDefinedObjectTest, MissingAndNonXMLDefinitions)
{
	CXMLDefinedObject* object = new CXMLDefinedObject();
	CLogs logs;
	EXPECT_FALSE(object->Dispatch("Truck.xml"));
	EXPECT_TRUE(logs.Contains("The file Truck.xml could not be found."));
	EXPECT_EQ(CXMLDefinedObject::IsObjectDefintionFile("Truck.xml"), nullptr);
	EXPECT_TRUE(logs.Contains("CXMLDefinedObject::IsObjectDefintionFile() The file 'Truck.xml' could not be found."));

	// A texture is a definition file by name but never an XML resource.
	EXPECT_NE(CXMLDefinedObject::IsObjectDefintionFile("wall.tga"), nullptr);
	// wall.tga resolves as a file yet yields no XML resource, so attaching it by name or by file
	// leaves the object without a definition.
	EXPECT_EQ(CXMLDefinedObject::GetXMLResource("wall.tga"), nullptr);
	object->AttachObjectDefinitionFile("wall.tga");
	EXPECT_FALSE(object->HasObjectDefinitionFile());
	object->AttachObjectDefinitionFile(CXMLDefinedObject::IsObjectDefintionFile("wall.tga"));
	EXPECT_FALSE(object->HasObjectDefinitionFile());
	EXPECT_STREQ(object->GetObjectDefinitionName(), "");
	EXPECT_EQ(object->GetRoot(), nullptr);
	object->Release();

	// Neither an unknown name nor a non-XML file adds an entry, so the map stays empty.
	CXMLResourceMap map(true);
	EXPECT_EQ(map.AttachObjectDefinitionFile("wall.tga", nullptr), nullptr);
	EXPECT_EQ(map.AttachObjectDefinitionFile("Truck.xml", nullptr), nullptr);
	EXPECT_EQ(map.GetSize(), 0u);
}

TEST_F(XMLDefinedObjectTest, AttachReadsAndReloadRereads)
{
	CTagRecorder recorder;
	CListener listener;
	CXMLDefinedObject* object = new CXMLDefinedObject();
	EXPECT_EQ(object->GetIXMLDispatch(), static_cast<base::IXMLDispatch*>(object));
	object->SetIXMLDispatch(&recorder);
	object->AddObjectDefinitionChangeListener(&listener);
	// Adding the same listener twice and adding null leave one registration, which the single
	// notice below shows.
	object->AddObjectDefinitionChangeListener(&listener);  // once only
	object->AddObjectDefinitionChangeListener(nullptr);

	// Attached by file: the name becomes the file's title.
	object->AttachObjectDefinitionFile(CXMLDefinedObject::GetXMLResource("Tank.xml"));
	ASSERT_TRUE(object->HasObjectDefinitionFile());
	EXPECT_STREQ(object->GetObjectDefinitionName(), "Tank");
	EXPECT_EQ(recorder.tags, (std::vector<std::string>{"Tank", "Engine"}));
	ASSERT_EQ(listener.heard.size(), 1u);
	EXPECT_EQ(listener.heard[0], std::make_pair(object, std::string("Tank")));

	// Rewriting the file changes what Reload reads, and the successful reread adds a second
	// notice.
	m_Root.Write("Templates/Tank.xml", "<Tank2/>");
	object->Reload();
	EXPECT_EQ(recorder.tags, (std::vector<std::string>{"Tank", "Engine", "Tank2"}));
	EXPECT_STREQ(object->GetRoot()->Name().c_str(), "Tank2");
	EXPECT_EQ(listener.heard.size(), 2u);

	// A broken definition is reported; the object keeps what it read.
	m_Root.Write("Templates/Tank.xml", "<Tank3>");
	// CAssertWatch collects the assertion texts raised while it exists, here the parse error with
	// the resolved path.
	CAssertWatch checks;
	object->Reload();
	EXPECT_TRUE(checks.Contains("Error in File: $0\\Templates\\Tank.xml"));
	// The failed parse dispatches no tag, so the recorder still holds three.
	EXPECT_EQ(recorder.tags.size(), 3u);

	// Dispatch by name reads without attaching.
	EXPECT_TRUE(object->Dispatch("Jeep.xml"));
	EXPECT_EQ(recorder.tags.back(), "Jeep");
	// Dispatch by name read Jeep but left Tank as the attached file.
	EXPECT_STREQ(object->GetObjectDefinitionFile()->GetFileName(), "$0\\Templates\\Tank.xml");

	object->RemoveObjectDefinitionChangeListener(&listener);
	object->Reload();
	EXPECT_EQ(listener.heard.size(), 4u);  // the broken reload and the dispatch, then nothing
	object->Release();
}

TEST_F(XMLDefinedObjectTest, ResourceMapCachesByNameAndTellsParentListeners)
{
	CXMLDefinedObject* parent = new CXMLDefinedObject();
	CListener parentListener, childListener;
	parent->AddObjectDefinitionChangeListener(&parentListener);
	CTagRecorder recorder;
	{
		CXMLResourceMap map(false);
		map.SetParent(parent);
		CXMLDefinedObject* tank = map.AttachObjectDefinitionFile("Tank.xml", &recorder);
		ASSERT_NE(tank, nullptr);
		EXPECT_EQ(tank->GetParent(), parent);
		// Attached through the map, the name is the one looked up, not the file title that
		// attaching by file gives.
		EXPECT_STREQ(tank->GetObjectDefinitionName(), "Tank.xml");
		tank->AddObjectDefinitionChangeListener(&childListener);
		ASSERT_EQ(parentListener.heard.size(), 1u);
		EXPECT_EQ(parentListener.heard[0], std::make_pair(tank, std::string("Tank.xml")));

		// The same name in another case gives the same object, read again.
		EXPECT_EQ(map.AttachObjectDefinitionFile("TANK.XML", &recorder), tank);
		EXPECT_EQ(parentListener.heard.size(), 2u);
		EXPECT_EQ(childListener.heard.size(), 1u);
		// Both lookups read the file, so the tags of Tank appear twice.
		EXPECT_EQ(recorder.tags, (std::vector<std::string>{"Tank", "Engine", "Tank", "Engine"}));
		// The extra reference shows whether Clear releases: a non-owning map leaves the count at
		// two.
		tank->AddRef();
		// A map that does not own its objects leaves them alone.
		map.Clear();
		EXPECT_EQ(tank->GetRefCnt(), 2);
		tank->Release();
		tank->Release();
	}
	// An owning map releases its objects when it is destroyed.
	CXMLResourceMap* map = new CXMLResourceMap(false);
	// AllowDelete makes the map own its objects, so deleting it drops one reference and leaves
	// only the test's own.
	map->AllowDelete();
	CXMLDefinedObject* jeep = map->AttachObjectDefinitionFile("Jeep.xml", nullptr);
	ASSERT_NE(jeep, nullptr);
	jeep->AddRef();
	delete map;
	EXPECT_EQ(jeep->GetRefCnt(), 1);
	jeep->Release();
	parent->Release();
}

}  // namespace
