// Action maps: their axes and key walk, the rebinding inside a map, copies,
// and the controller file: reading, normalising, rewriting and refusing.
#include "input/InputActionMap.h"
#include "input/tests/InputTestUtil.h"

using namespace inputtest;
using namespace dinput;

namespace {

// Every kind, an axis without an action split yet, keys out of order.
constexpr const char* kEveryKind = R"(<?xml version="1.0"?>
<Controller Name="Vehicles">
  <ActionMap Name="Vehicles" MouseSensitivity="4.5" MouseAxisMode="1" Exclusive="1" EnableJoystick="1">
    <Axis Index="20" Name="Throttle" Linked="2">
      <Action Name="Up"><Event Type="Keyboard Key"><KeyboardKey Key="W"/></Event>
        <Event Type="Joystick Movement" Scaling="-1" Device="2"><JoystickMovement Axis="Y-Axis" Direction="Negative"/></Event>
        <Event Type="Joystick Slider" Device="2"><JoystickSlider Slider="1" Direction="Positive"/></Event></Action>
      <Action Name="Down" Scaling="-1"><Event Type="Keyboard Key" Scaling="-1"><KeyboardKey Key="S"/></Event>
        <Event Type="Joystick POV" Scaling="-1" Device="2"><JoystickPOV POV="0" Direction="Down"/></Event></Action>
    </Axis>
    <Axis Index="-2" Name="Look">
      <Action><Event Type="Mouse Movement" Scaling="0.5" Device="1"><MouseMovement Axis="X-Axis" Direction="Both"/></Event>
        <Event Type="Mouse Factor"/><Event Type="Mouse Button" Device="1"><MouseButton Button="1"/></Event>
        <Event Type="Joystick Rotation" Device="3"><JoystickRotation Axis="Z-Axis" Direction="Both"/></Event>
        <Event Type="Joystick Button" Device="2"><JoystickButton Button="5"/></Event><Event Type="None"/></Action>
    </Axis>
    <Axis Index="7" Name="Fire"/>
  </ActionMap>
</Controller>)";

// Helpers to build keyboard key events and to read back the event type or key code at an axis key,
// action index and event index.
class ActionMaps : public ControllerFiles
{
protected:
	static CDX8InputEvent* Key(uint8_t code)
	{
		CDX8InputEvent* e = CDX8InputEvent::SpawnInstance(INPUTEVENT_KEYBOARD_KEY);
		dynamic_cast<CDX8InputEventKeyboardKey*>(e)->SetKeyCode(code);
		return e;
	}
	// Returns -1 when the event index is out of range. The axis key and action index are not
	// checked and must exist.
	static int TypeAt(CDX8InputActionMap& map, int key, int action, int event)
	{
		const CDX8InputAction* a = *map.FindAxis(key)->GetActions().ElementAt(action);
		return a->GetEvents().IsValidIndex(event) ? (*a->GetEvents().ElementAt(event))->GetType() : -1;
	}
	// Assumes the event at that place is a keyboard key; any other kind makes the cast null.
	static uint32_t KeyAt(CDX8InputActionMap& map, int key, int action, int event)
	{
		const CDX8InputAction* a = *map.FindAxis(key)->GetActions().ElementAt(action);
		return dynamic_cast<CDX8InputEventKeyboardKey*>(*a->GetEvents().ElementAt(event))->GetKeyCode();
	}
};

}  // namespace

TEST_F(ActionMaps, FilesLoadNormaliseAndRewrite)
{
	WriteController("Vehicles", kEveryKind);
	CAssertWatch asserts;
	// LoadMap reads the file and, as the later checks show, rewrites it in normal form.
	TRef<CDX8InputActionMap> map = LoadMap("Vehicles");
	EXPECT_EQ(asserts.Raised(), 0u) << asserts.Last();
	EXPECT_FLOAT_EQ(map->GetMouseSensitivity(), 4.5f);
	EXPECT_EQ(map->GetMouseAxisMode(), 1);
	EXPECT_TRUE(map->IsExclusive());
	EXPECT_TRUE(map->IsJoystickEnabled());
	// The file sets no force-feedback attribute, so it stays off.
	EXPECT_FALSE(map->IsForceFeedbackEnabled());
	ASSERT_EQ(map->GetAxes().GetCount(), 3u);
	// Every axis ends with four actions, whether it had two (20), one (-2) or none (7) in the
	// file.
	for (int key : {20, -2, 7})
		EXPECT_EQ(map->FindAxis(key)->GetActionCount(), 4) << key;
	EXPECT_EQ(map->FindAxis(20)->GetLinked(), 2);
	// The key and the stick's negative half up, the slider's positive
	// half and the two "Down" bindings down.
	EXPECT_EQ(TypeAt(*map, 20, 0, 0), INPUTEVENT_KEYBOARD_KEY);
	// The positions checked here and below are where the normalised map puts each binding: the
	// slider in action 0 at event 1, the stick movement in action 1 at event 0, the POV in action
	// 1 at event 2. Look's movement and mouse factor sit in action 2.
	EXPECT_EQ(TypeAt(*map, 20, 0, 1), INPUTEVENT_JOYSTICK_SLIDER);
	EXPECT_EQ(TypeAt(*map, 20, 1, 0), INPUTEVENT_JOYSTICK_MOVEMENT);
	EXPECT_EQ(TypeAt(*map, 20, 1, 2), INPUTEVENT_JOYSTICK_POV);
	EXPECT_EQ(TypeAt(*map, -2, 2, 0), INPUTEVENT_MOUSE_MOVEMENT);  // hidden now
	EXPECT_EQ(TypeAt(*map, -2, 2, 1), INPUTEVENT_MOUSE_FACTOR);

	// The rewrite: ascending keys, six decimals, four actions an axis.
	const std::string written = ReadController("Vehicles");
	// The rewrite must begin with this exact declaration, in single quotes, followed by the
	// Controller element.
	EXPECT_EQ(written.rfind("<?xml version='1.0' encoding='utf-8'?>\n<Controller", 0), 0u) << written;
	// Index -2 must come before 7 and 7 before 20, so the axes are written in ascending key order.
	const size_t minus2 = written.find("Index='-2'"), seven = written.find("Index='7'"), twenty = written.find("Index='20'");
	ASSERT_NE(minus2, std::string::npos);
	EXPECT_LT(minus2, seven);
	EXPECT_LT(seven, twenty);
	EXPECT_NE(written.find("MouseSensitivity='4.500000'"), std::string::npos);
	EXPECT_NE(written.find("JoystickSlider"), std::string::npos);
	// No temporary file may remain next to the controller file after the rewrite.
	EXPECT_FALSE(std::filesystem::exists(ControllerPath("Vehicles") + ".tmp"));

	// Loading the rewrite gives the same file again.
	TRef<CDX8InputActionMap> again = LoadMap("Vehicles");
	// Reading the rewrite and writing it again must give the same bytes.
	EXPECT_EQ(ReadController("Vehicles"), written);
	EXPECT_EQ(again->GetAxes().GetCount(), 3u);

	// Names read back as they were: "%" and controls are written as codes.
	WriteController("Odd", R"(<C><ActionMap><Axis Index="1" Name="50%25%09&amp;%01 &lt;x&gt;"/></ActionMap></C>)");
	TRef<CDX8InputActionMap> odd = LoadMap("Odd");
	// The first load rewrites the file and the second reads that rewrite, so the name check covers
	// the encoding the writer produced.
	TRef<CDX8InputActionMap> oddBack = LoadMap("Odd");
	base::CString name;
	oddBack->FindAxis(1)->GetName(&name);
	EXPECT_EQ(name, "50%\t&\x01 <x>");

	// The defaults come back as written: MouseSensitivity 10.
	TRef<CDX8InputActionMap> plain(new CDX8InputActionMap());
	plain->AddRef();
	plain->SetName(base::CString("Plain"));
	plain->Save();
	EXPECT_NE(ReadController("Plain").find("MouseSensitivity='10.000000'"), std::string::npos);
	TRef<CDX8InputActionMap> plainBack = LoadMap("Plain");
	EXPECT_FLOAT_EQ(plainBack->GetMouseSensitivity(), 10.0f);
}

TEST_F(ActionMaps, NoRewriteOnTheServerOrTheNullDevice)
{
	for (int run = 0; run < 2; ++run) {
		// Run 0 is a server and run 1 uses the null device, each flag set alone. Both runs must
		// leave the file byte for byte as written.
		base::blGlobal.bIsServer = run == 0;
		base::blGlobal.bNullDevice = run == 1;
		WriteController("Vehicles", kEveryKind);
		TRef<CDX8InputActionMap> map = LoadMap("Vehicles");
		EXPECT_EQ(map->GetAxes().GetCount(), 3u);
		EXPECT_EQ(ReadController("Vehicles"), kEveryKind) << run;
	}
}

TEST_F(ActionMaps, FilesThatAreRefusedOrOnlyPartlyRead)
{
	WriteController("Vehicles", kEveryKind);
	TRef<CDX8InputActionMap> map = LoadMap("Vehicles");
	const std::string good = ReadController("Vehicles");
	// Each refused file must fail to load, log its warning once and name the file. It must also
	// leave the three axes loaded before untouched and the file itself unwritten.
	struct { const char* content; const char* warning; } refused[] = {
		{"<Controller><ActionMap>", "is not a controller file"},
		{"<Controller Name='x'/>", "holds no action map"},
		{"not xml at all", "is not a controller file"},
	};
	for (const auto& r : refused) {
		WriteController("Vehicles", r.content);
		CLogs logs;
		EXPECT_FALSE(map->Load()) << r.content;
		EXPECT_EQ(logs.Count(r.warning), 1) << r.content;
		EXPECT_TRUE(logs.Contains("Controller_Vehicles.xml")) << r.content;
		EXPECT_EQ(map->GetAxes().GetCount(), 3u) << r.content;  // unchanged
		EXPECT_EQ(ReadController("Vehicles"), r.content);       // not rewritten
	}
	// 1 << 20 is 1048576 spaces plus the tags, which goes past the limit, so the file is refused
	// with the size message.
	WriteController("Vehicles", "<Controller><ActionMap/></Controller>" + std::string(1 << 20, ' '));
	CLogs big;
	EXPECT_FALSE(map->Load());
	EXPECT_TRUE(big.Contains("is larger than 1048576 bytes"));
	std::filesystem::remove(ControllerPath("Vehicles"));
	EXPECT_FALSE(map->Load());  // missing: no message
	EXPECT_EQ(map->GetAxes().GetCount(), 3u);

	// Entries the reader leaves out (an unknown kind, an axis given twice,
	// one without an index replacing the one before) would be lost by a
	// rewrite: the map is read, the file kept.
	const char* partly[] = {
		R"(<C><ActionMap><Axis Index="5"><Action><Event Type="Gamepad Stick"/></Action></Axis></ActionMap></C>)",
		R"(<C><ActionMap><Axis Index="5" Name="A"/><Axis Index="5" Name="B"/></ActionMap></C>)",
		R"(<C><ActionMap><Axis Index="5" Name="A"/><Axis Name="B"/></ActionMap></C>)",
	};
	// These files load, but each is expected to leave one axis, keep the file as it was and log
	// one "not rewritten" line.
	for (const char* content : partly) {
		WriteController("Vehicles", content);
		CLogs logs;
		ASSERT_TRUE(map->Load()) << content;
		EXPECT_EQ(map->GetAxes().GetCount(), 1u) << content;
		EXPECT_EQ(ReadController("Vehicles"), content);
		EXPECT_EQ(logs.Count("it is not rewritten"), 1) << content;
	}
	base::CString name;
	map->FindAxis(5)->GetName(&name);
	EXPECT_EQ(name, "B");  // the second of two
}

TEST_F(ActionMaps, AMapKeepsTheNameItWasLoadedUnder)
{
	// A file that calls its map otherwise would send the rewrite, and every
	// later save, to another file.
	WriteController("Vehicles", R"(<Controller><ActionMap Name="Infantry"><Axis Index="1"/></ActionMap></Controller>)");
	CLogs logs;
	TRef<CDX8InputActionMap> map = LoadMap("Vehicles");
	EXPECT_EQ(map->GetNameText(), "Vehicles");
	EXPECT_TRUE(logs.Contains("names its map 'Infantry'; it stays 'Vehicles'"));
	EXPECT_FALSE(HasController("Infantry"));
	EXPECT_NE(ReadController("Vehicles").find("Name='Vehicles'"), std::string::npos);
	map->Save();
	EXPECT_FALSE(HasController("Infantry"));

	// Only names of plain letters, digits, '_' and '-' have files.
	const std::string outside = (m_Root.outside / "evil.xml").string();
	for (const char* name : {"../../outside/evil", "a/b", "with space", "", "x\\y", "Ünicode"}) {
		CLogs refusals;
		map->SetName(base::CString(name));
		EXPECT_FALSE(map->Load()) << name;
		map->Save();
		EXPECT_EQ(refusals.Count("no controller file for the name"), 2) << name;
	}
	EXPECT_FALSE(std::filesystem::exists(outside));
	// Sixty-three characters is the longest accepted name; sixty-four is refused.
	EXPECT_TRUE(CDX8InputActionMap::IsFileName(std::string(63, 'a').c_str()));
	EXPECT_FALSE(CDX8InputActionMap::IsFileName(std::string(64, 'a').c_str()));
	EXPECT_TRUE(CDX8InputActionMap::IsFileName("Window_System-2"));
}

TEST_F(ActionMaps, AxesAndTheKeyWalk)
{
	CAssertWatch asserts;
	TRef<CDX8InputActionMap> map(new CDX8InputActionMap());
	map->AddRef();
	for (int key : {7, 20, -2, 3}) {
		TRef<CDX8InputAxis> axis(new CDX8InputAxis());
		axis->AddRef();
		map->SetAxis(key, axis.get());
		// A count of 2 shows the map took its own reference to the axis.
		EXPECT_EQ(axis->GetRefCount(), 2);
	}
	// Buckets by key >> 4: 0 holds 3 and 7 (newest first), 1 holds 20, 15 holds -2.
	std::vector<int> walk;
	int key = 0;
	for (bool more = map->GetFirstAxisKey(&key); more; more = map->GetNextAxisKey(&key))
		walk.push_back(key);
	EXPECT_EQ(walk, (std::vector<int>{3, 7, 20, -2}));
	// Once the walk has ended, further calls keep returning false.
	EXPECT_FALSE(map->GetNextAxisKey(&key));

	// Removing the entry under the cursor ends the walk.
	ASSERT_TRUE(map->GetFirstAxisKey(&key));
	// Key 3 is under the cursor after GetFirstAxisKey. Removing it must end the walk quietly, with
	// no assert.
	EXPECT_TRUE(map->RemoveAxis(3));
	EXPECT_FALSE(map->GetNextAxisKey(&key));
	EXPECT_EQ(asserts.Raised(), 0u) << asserts.Last();

	// A second removal of the same key fails with the key assert.
	EXPECT_FALSE(map->RemoveAxis(3));
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'this->m_mapAxes.IsValidKey( a_iAxisKey )'.");
	// An unknown key gives null from GetAxis; no assert is checked here.
	EXPECT_EQ(map->GetAxis(99), nullptr);
	EXPECT_FALSE(map->GetFirstAxisKey(nullptr));
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'NULL != a_piKey'.");

	// A null axis leaves the key without one.
	map->SetAxis(7, nullptr);
	EXPECT_TRUE(map->HasAxis(7));
	// The key stays in the map, but FindAxis gives null for it.
	EXPECT_EQ(map->FindAxis(7), nullptr);

	// Copies are deep and leave the device switches off.
	map->FindAxis(20)->SetName(base::CString("Throttle"));
	map->EnableJoystick(true);
	map->SetMouseSensitivity(3.0f);
	TRef<CDX8InputActionMap> copy(new CDX8InputActionMap(*map));
	copy->AddRef();
	EXPECT_FALSE(copy->IsJoystickEnabled());
	EXPECT_FLOAT_EQ(copy->GetMouseSensitivity(), 3.0f);
	ASSERT_NE(copy->FindAxis(20), nullptr);
	// A different axis pointer for key 20 shows the copy holds its own axes.
	EXPECT_NE(copy->FindAxis(20), map->FindAxis(20));
	walk.clear();
	for (bool more = copy->GetFirstAxisKey(&key); more; more = copy->GetNextAxisKey(&key))
		walk.push_back(key);
	// Key 3 was removed above. Key 7 is still walked even though it has no axis.
	EXPECT_EQ(walk, (std::vector<int>{7, 20, -2}));
}

TEST_F(ActionMaps, BindingKeepsAnInputInOnePlace)
{
	WriteController("Infantry", R"(<Controller><ActionMap>
	  <Axis Index="1"><Action><Event Type="Keyboard Key"><KeyboardKey Key="W"/></Event></Action></Axis>
	  <Axis Index="2"><Action><Event Type="Keyboard Key"><KeyboardKey Key="S"/></Event></Action>
	                  <Action><Event Type="Keyboard Key" Hidden="1"><KeyboardKey Key="W"/></Event></Action></Axis>
	</ActionMap></Controller>)");
	TRef<CDX8InputActionMap> map = LoadMap("Infantry");
	CAssertWatch asserts;
	{
		// W onto axis 2 after S: axis 1's W becomes "None", the hidden W stays.
		TRef<CDX8InputEvent> w(Key(DIK_W));
		// Places W at axis 2, action 0, event 1.
		map->SetEvent(2, 0, 1, w.get());
		EXPECT_EQ(KeyAt(*map, 2, 0, 1), DIK_W);
		// Axis 1's W becomes "None", so W is bound in only one visible place.
		EXPECT_EQ(TypeAt(*map, 1, 0, 0), INPUTEVENT_NONE);
		// The hidden W, found at action 2 after loading, is kept.
		EXPECT_EQ(TypeAt(*map, 2, 2, 0), INPUTEVENT_KEYBOARD_KEY);
		// The map holds one reference to the event besides the local one.
		EXPECT_EQ(w->GetRefCount(), 2);
	}
	TRef<CDX8InputEvent> d(Key(DIK_D));
	// Event index 3 is past the two events of that action, so it asserts and sets nothing.
	map->SetEvent(2, 0, 3, d.get());
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'a_iEvent <= iEventCount'.");
	map->SetEvent(2, 9, 0, d.get());
	EXPECT_EQ(asserts.Last(),
	          "Assertion failed: 'this->m_mapAxes[ a_iAxisKey ]->GetActions().IsValidIndex( a_iAction )'.");
	map->SetEvent(5, 0, 0, d.get());
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'this->m_mapAxes.IsValidKey( a_iAxisKey )'.");
	// None of the three failed calls may add an event: the action still has two.
	EXPECT_EQ(map->FindAxis(2)->GetActions().ElementAt(0)[0]->GetEventCount(), 2);

	// An event of the map handed back to it survives the conflicts it has
	// with itself.
	IBrellInputEvent* own = (*map->FindAxis(2)->GetActions().ElementAt(0))->GetEvent(0);
	// The event passed in is the one the map itself stores at axis 2, action 0, event 0; after the
	// call that slot reads "None".
	map->RemoveConflicts(own);
	EXPECT_EQ(TypeAt(*map, 2, 0, 0), INPUTEVENT_NONE);
	map->ClearEvent(2, 0, 1);
	EXPECT_EQ(TypeAt(*map, 2, 0, 1), INPUTEVENT_NONE);
}

TEST_F(ActionMaps, LinkedAxesAreCopiedOverEachOther)
{
	const char* file = R"(<Controller><ActionMap>
	  <Axis Index="1" Linked="4"><Action><Event Type="Keyboard Key"><KeyboardKey Key="W"/></Event></Action></Axis>
	  <Axis Index="2"><Action><Event Type="Keyboard Key"><KeyboardKey Key="Q"/></Event></Action></Axis>
	</ActionMap></Controller>)";
	WriteController("Air", file);
	WriteController("Ground", file);
	TRef<CDX8InputActionMap> air = LoadMap("Air"), ground = LoadMap("Ground");
	TRef<CDX8InputEvent> q(Key(DIK_Q));
	air->SetEvent(1, 0, 0, q.get());

	// Axis 2 is not linked, so the copy leaves ground's axis 1 with its W.
	ground->CopyLinkedAxis(2, air->FindAxis(1));  // 2 is not linked
	EXPECT_EQ(KeyAt(*ground, 1, 0, 0), DIK_W);
	// Linked axis 1 takes air's Q. Ground's axis 2 loses its Q as a conflict, and the axis copied
	// in is a separate object from air's.
	ground->CopyLinkedAxis(1, air->FindAxis(1));
	EXPECT_EQ(KeyAt(*ground, 1, 0, 0), DIK_Q);
	EXPECT_EQ(TypeAt(*ground, 2, 0, 0), INPUTEVENT_NONE);  // Q left its old place
	EXPECT_NE(ground->FindAxis(1), air->FindAxis(1));
}
