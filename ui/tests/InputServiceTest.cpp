// The application with an input service: toggles through the window
// controller, the keyboard target of the modal stack, the controller made
// anew after a new mapping, the mouse switched off while dragging; and the
// sound service's channel monitor writing into "channelstealer".
#include "ui/testing/FakeInput.h"
#include "ui/tests/WidgetTestUtil.h"

#include "platform/sound/AudioFake.h"
#include "sound/CSoundSystem.h"
#include "sound/Providers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace O2DS;
using uitest::WidgetTest;
using uitesting::CFakeController;
using uitesting::CFakeInput;

namespace {

class CToggles : public IToggleFunction
{
public:
	void CallToggle(const char* name, int activated) override { heard.push_back(name + std::to_string(activated)); }
	std::vector<std::string> heard;
};
using Heard = std::vector<std::string>;

class InputService : public WidgetTest
{
protected:
	void SetUp() override
	{
		Load(R"(<TOGGLE axis="1" name="jump" type="down"/><TOGGLE axis="2" name="map" type="up|down"/>
		        <TOGGLE axis="3" name="cheat" type="down" debug="true"/>
		        <WND class="dlg" name="menu" flags="modal" visible="false"/>
		        <WND class="dlg" name="chat" flags="modal|focus" visible="false"/>
		        <WND class="text" name="field" flags="tabstop"/>)");
		App().SetToggleFunc(&toggles);
		App().InitController();
	}
	void TearDown() override
	{
		App().SetToggleFunc(nullptr);
		App().cleanupController();
	}
	CFakeController* Controller() { return input.Find("WindowSystem"); }

	CFakeInput input;
	CToggles toggles;
};

TEST_F(InputService, TogglesThroughTheWindowController)
{
	ASSERT_EQ(input.Controllers().size(), 1u);
	CFakeController* c = Controller();
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c->GetMode(), eCtrlLive);
	ASSERT_EQ(App().Mappings().size(), 3u);
	using S = IBrellControllerListener;
	c->Fire(1, S::eAxisActivated);
	c->Fire(1, S::eAxisReleased);  // "down" only
	c->Fire(2, S::eAxisActivated);
	c->Fire(2, S::eAxisReleased);
	c->Fire(3, S::eAxisActivated);  // a debug toggle outside developer mode
	c->Fire(4, S::eAxisActivated);  // no such mapping
	EXPECT_EQ(toggles.heard, (Heard{"jump1", "map1", "map0"}));

	// While the player has the input, or toggles are off, nothing fires.
	toggles.heard.clear();
	App().FocusInputOnPlayer(true);
	c->Fire(1, S::eAxisActivated);
	App().FocusInputOnPlayer(false);
	App().EnableToggles(false);
	c->Fire(1, S::eAxisActivated);
	App().EnableToggles(true);
	EXPECT_TRUE(toggles.heard.empty());

	// One window controller however often it is made.
	App().InitController();
	App().InitController();
	ASSERT_EQ(input.Controllers().size(), 1u);
	Controller()->Fire(1, S::eAxisActivated);
	EXPECT_EQ(toggles.heard, (Heard{"jump1"}));
}

TEST_F(InputService, ANewMappingGetsANewController)
{
	input.LoadMapping("Controllers.xml");
	EXPECT_TRUE(input.Controllers().empty());
	App().HandleInputFocus(&input);
	ASSERT_EQ(input.Controllers().size(), 1u);
	EXPECT_EQ(Controller()->ListenerCount(), 1u);
	App().HandleInputFocus(&input);
	EXPECT_EQ(input.Controllers().size(), 1u);
	Controller()->Fire(2, IBrellControllerListener::eAxisActivated);
	EXPECT_EQ(toggles.heard, (Heard{"map1"}));
}

TEST_F(InputService, TheModalStackSetsTheKeyboardTarget)
{
	I2DWindow* menu = App().GetNamedWnd("menu");
	I2DWindow* chat = App().GetNamedWnd("chat");
	ASSERT_TRUE(menu && chat);
	struct SStep
	{
		I2DWindow* window;
		bool push;
		int target;  // 0 the interface, 1 the game
		bool toggles;
	};
	const SStep steps[] = {
	    {menu, true, 0, false},  // a modal menu takes the keys
	    {chat, true, 1, true},   // a "focus" window lets them through
	    {chat, false, 0, false}, {menu, false, 1, true},
	};
	for (const SStep& s : steps) {
		s.push ? App().SetModalWindow(s.window) : App().RemoveModalWindow(s.window);
		EXPECT_EQ(input.keyboardTarget, s.target) << s.window->Name() << (s.push ? " pushed" : " removed");
		EXPECT_EQ(App().TogglesEnabled(), s.toggles) << s.window->Name();
	}
}

TEST_F(InputService, InputFocusAndTheMouseWhileDragging)
{
	EXPECT_FALSE(App().HandleInputFocus(&input));
	EXPECT_EQ(input.mouseEnabled, 1);
	I2DWindow* field = App().GetNamedWnd("field");
	App().SetFocusWindow(field);
	App().SetDragWindow(field);
	EXPECT_TRUE(App().HandleInputFocus(&input));
	EXPECT_EQ(input.mouseEnabled, 0);
	App().SetDragWindow(nullptr);
	App().HandleInputFocus(&input);
	EXPECT_EQ(input.mouseEnabled, 1);
	EXPECT_TRUE(App().HandleInputFocus(nullptr));
}

// The service's view of its monitor window.
class CMonitorProbe : public CSoundSystem
{
public:
	CMonitorProbe()
	    : CSoundSystem(std::make_shared<audio::CRecordingBackend>(sound::kSoundProviders, sound::kSoundProviderCount))
	{
	}
	using CSoundSystem::FindChannelMonitorWindow;
};

TEST_F(WidgetTest, ChannelMonitorWritesIntoItsWindow)
{
	auto probe = std::make_unique<CMonitorProbe>();
	EXPECT_EQ(probe->FindChannelMonitorWindow(), nullptr);  // no window yet
	Load(R"(<WND class="text" name="channelstealer" visible="false"/>)");
	sound::IChannelMonitorWindow* monitor = probe->FindChannelMonitorWindow();
	ASSERT_NE(monitor, nullptr);
	EXPECT_FALSE(monitor->IsVisible());
	App().ShowWindow("channelstealer", true);
	EXPECT_TRUE(monitor->IsVisible());
	monitor->SetText("3D 1: shot");
	EXPECT_STREQ(App().GetWindowTextA("channelstealer"), "3D 1: shot");

	// A window made again under the name is found again.
	App().DestroyWindow(App().GetNamedWnd("channelstealer"));
	EXPECT_FALSE(monitor->IsVisible());
	monitor->SetText("lost");
	App().CreateI2DWindow("text", nullptr)->SetName("channelstealer");
	monitor->SetText("found");
	EXPECT_STREQ(App().GetWindowTextA("channelstealer"), "found");
	probe.reset();
}

}  // namespace
