// The controller manager through the input service: the controller list
// file, the maps it loads, the walk over them and the controllers made and
// released on them.
#include "input/tests/InputTestUtil.h"

#include <algorithm>

using namespace inputtest;

namespace {

// A controller file with one action map of a single axis, index 1; the tests count that axis to
// tell whether a file was really read.
constexpr const char* kMap = R"(<Controller><ActionMap><Axis Index="1"/></ActionMap></Controller>)";

// Adds a helper that collects the map names in the order of the service's map walk, so each test
// can check which list entries became maps.
class Mapping : public ControllerFiles
{
protected:
	// Walks from GetFirstActionMap until GetNextActionMap returns null. The result follows the
	// walk order, not the list order, so a test with several maps sorts the names before comparing
	// them.
	std::vector<std::string> MapNames()
	{
		std::vector<std::string> names;
		for (IBrellInputActionMap* map = Input().GetFirstActionMap(); map; map = Input().GetNextActionMap()) {
			base::CString name;
			map->GetName(&name);
			names.push_back(name.c_str());
		}
		return names;
	}
};

}  // namespace

TEST_F(Mapping, TheListNamesTheMaps)
{
	Make();
	WriteController("WindowSystem", kMap);
	WriteController("Vehicles", kMap);
	CAssertWatch asserts;
	// Of these entries only the first WindowSystem is expected to load. The second WindowSystem
	// raises the duplicate message, and the Vehicles entry after the '#' line gives no map.
	ASSERT_TRUE(Input().LoadMapping(WriteList("*\nWindowSystem,0\nWindowSystem,1\n#\nVehicles,2\n").c_str()));
	EXPECT_EQ(MapNames(), std::vector<std::string>{"WindowSystem"});
	EXPECT_TRUE(asserts.Saw("CInputControllerManager::LoadMapping -> More than one controller with name "
	                        "'WindowSystem' found in 'alltest.map'. Ignoring redundant entry."));
	// One axis shows that the first entry's file was read, not just its name registered.
	EXPECT_EQ(Input().GetManager().FindActionMap("WindowSystem")->GetAxes().GetCount(), 1u);

	// Lines before the star are outdated.
	asserts.Reset();
	// Without a star line nothing is loaded. Exactly two asserts are expected, one of them the
	// outdated-file message.
	ASSERT_TRUE(Input().LoadMapping(WriteList("WindowSystem,0\nVehicles,0\n").c_str()));
	EXPECT_EQ(MapNames(), std::vector<std::string>{});
	EXPECT_EQ(asserts.Raised(), 2u);
	EXPECT_TRUE(asserts.Saw("CInputControllerManager::LoadMapping -> You have an outdated 'alltest.map' file. Pleasy "
	                        "get the latest version from your version control system."));

	// A missing controller file leaves an empty map; a comma at the very end
	// is reported.
	asserts.Reset();
	// No file is written for Infantry. The map still appears by name, with the missing-file
	// message. The empty text after the trailing comma raises the empty-line assert.
	ASSERT_TRUE(Input().LoadMapping(WriteList("*\nInfantry,").c_str()));
	EXPECT_EQ(MapNames(), std::vector<std::string>{"Infantry"});
	EXPECT_TRUE(asserts.Saw("Assertion failed: 'false == strLine.empty()'."));
	EXPECT_TRUE(asserts.Saw("CInputControllerManager::LoadMapping -> Missing XML file for controller 'Infantry'. "
	                        "Could not load mapping."));
}

TEST_F(Mapping, NamesWithoutCommasBlankLinesAndLineBreaks)
{
	// Names are found whatever the line ends; empty ones are skipped.
	Make();
	for (const char* name : {"WindowSystem", "Vehicles", "Air"})
		WriteController(name, kMap);
	CAssertWatch asserts;
	// Covers a star line with trailing text, CRLF endings, blank lines, and spaces around a name
	// followed by two numbers. All of these must load without a single assert.
	ASSERT_TRUE(Input().LoadMapping(WriteList("* maps\r\nWindowSystem\r\n\r\n  Vehicles ,3,4\r\nAir\n\n").c_str()));
	std::vector<std::string> names = MapNames();
	// Sorted because the walk order is not the order of the list.
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"Air", "Vehicles", "WindowSystem"}));
	EXPECT_EQ(asserts.Raised(), 0u) << asserts.Last();
	for (const char* name : {"WindowSystem", "Vehicles", "Air"})
		EXPECT_EQ(Input().GetManager().FindActionMap(name)->GetAxes().GetCount(), 1u) << name;
}

TEST_F(Mapping, NamesThatWouldReachOtherFilesAreRefused)
{
	Make();
	// A controller file placed outside the root. It must read back unchanged at the end, so no
	// loaded or rewritten map may reach it.
	const std::string victim = CTempRoot::WriteAt(m_Root.outside / "Controller_x.xml", kMap);
	// Four names are expected to be refused: a relative path with '/', one with '\', an absolute
	// path, and 64 characters against the 63 allowed. Good has no file written yet still becomes a
	// map.
	const std::string list = WriteList("*\n../../outside/Controller_x,1\n..\\..\\outside\\x\n/etc/passwd\n" +
	                                   std::string(64, 'n') + "\nGood\n");
	CLogs logs;
	ASSERT_TRUE(Input().LoadMapping(list.c_str()));
	EXPECT_EQ(MapNames(), std::vector<std::string>{"Good"});
	EXPECT_EQ(logs.Count("is refused (letters, digits, '_' and '-', at most 63 characters)"), 4);
	// Each of the four refusals must also name the list file it came from.
	EXPECT_EQ(logs.Count(list), 4);
	EXPECT_EQ(CTempRoot::Read(victim), kMap);
}

TEST_F(Mapping, ALoadThatFailsLeavesNothing)
{
	Make();
	WriteController("WindowSystem", kMap);
	ASSERT_TRUE(Input().LoadMapping(WriteList("*\nWindowSystem\n").c_str()));
	// One controller is left alive so the failing load below has something to release.
	Input().CreateController("WindowSystem");
	CLogs logs;
	// A list file that does not exist makes LoadMapping return false. It still drops the old maps
	// and the controller, as the next lines check.
	EXPECT_FALSE(Input().LoadMapping((m_Root.root / "missing.map").c_str()));
	EXPECT_EQ(Input().GetFirstActionMap(), nullptr);
	EXPECT_EQ(Input().GetControllerCount(), 0);
	EXPECT_TRUE(logs.Contains("CInputControllerManager::DestroyControllers -> Releasing 1 left-over input controllers"));
	// With the maps gone, continuing the walk also yields null rather than a stale map.
	EXPECT_EQ(Input().GetNextActionMap(), nullptr);
}

TEST_F(Mapping, ControllersAreMadeAndReleased)
{
	Make();
	WriteController("WindowSystem", kMap);
	ASSERT_TRUE(Input().LoadMapping(WriteList("*\nWindowSystem\n").c_str()));
	CAssertWatch asserts;
	// Two controllers of the same map are distinct objects. They sit in the list in creation
	// order, so index 1 is the second one.
	IBrellController* first = Input().CreateController("WindowSystem");
	IBrellController* second = Input().CreateController("WindowSystem");
	EXPECT_NE(first, second);
	EXPECT_EQ(asserts.Raised(), 0u) << asserts.Last();
	EXPECT_EQ(Input().GetControllerCount(), 2);
	EXPECT_EQ(Input().GetController(1), second);
	// An index past the end returns null and raises the list's index assert.
	EXPECT_EQ(Input().GetController(2), nullptr);
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'this->m_mgrControllers.GetControllers().IsValidIndex( a_iIndex )'.");
	// A fresh controller holds one reference, the one the list keeps.
	EXPECT_EQ(dynamic_cast<CBrellController*>(first)->GetRefCount(), 1);

	// A name without a map is reported; the controller reads nothing.
	IBrellController* stray = Input().CreateController("Nobody");
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'true == this->m_mapActionMaps.IsValidKey( a_strName )'.");
	// An unknown name still returns a controller, after the assert; when live it reads 0 from
	// every axis.
	ASSERT_NE(stray, nullptr);
	stray->SetMode(eCtrlLive);
	EXPECT_EQ(stray->GetAxisValue(1, true), 0);

	Input().ReleaseController(nullptr);
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'NULL != pController'.");
	Input().GetManager().ReleaseController(nullptr);
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'NULL != a_pController'.");
	// The list held first, second and stray. Releasing first leaves two, with second moving to
	// index 0.
	Input().ReleaseController(first);
	EXPECT_EQ(Input().GetControllerCount(), 2);
	EXPECT_EQ(Input().GetController(0), second);

	// A holder's reference outlives the list's: the controller is off and
	// reads 0, and giving it back again changes nothing.
	second->AddRef();
	second->SetMode(eCtrlFed);
	second->SetAxisState(1, 50);
	// Reloading the mapping empties the list. The extra reference keeps second alive, switched
	// off, reading 0 and without a map.
	ASSERT_TRUE(Input().LoadMapping(WriteList("*\nWindowSystem\n").c_str()));
	EXPECT_EQ(Input().GetControllerCount(), 0);
	EXPECT_EQ(second->GetMode(), eCtrlOff);
	EXPECT_EQ(second->GetAxisValue(1, false), 0);
	EXPECT_EQ(second->GetActionMap(), nullptr);
	asserts.Reset();
	// Second is no longer in the list, so releasing it only asserts. Its count stays 1, the
	// holder's reference, which the next Release gives back.
	Input().ReleaseController(second);
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'this->IsValidIndex( a_iIndex )'.");
	EXPECT_EQ(dynamic_cast<CBrellController*>(second)->GetRefCount(), 1);
	second->Release();
}

TEST_F(Mapping, SettingsForEveryMap)
{
	Make();
	for (const char* name : {"WindowSystem", "Vehicles"})
		WriteController(name, kMap);
	ASSERT_TRUE(Input().LoadMapping(WriteList("*\nWindowSystem\nVehicles\n").c_str()));
	Input().SetMouseAxisModeForAll(1);
	Input().SetMouseSensitivityForAll(2.5f);
	Input().EnableJoystickForAll(true);
	Input().EnableForceFeedbackForAll(true);
	for (IBrellInputActionMap* map = Input().GetFirstActionMap(); map; map = Input().GetNextActionMap()) {
		EXPECT_EQ(map->GetMouseAxisMode(), 1);
		EXPECT_FLOAT_EQ(map->GetMouseSensitivity(), 2.5f);
		EXPECT_TRUE(map->IsJoystickEnabled());
		EXPECT_TRUE(map->IsForceFeedbackEnabled());
	}
	// A copy of the manager is expected to start without any action maps.
	CInputControllerManager copy(Input().GetManager());
	EXPECT_EQ(copy.FirstActionMap(), nullptr);
}
