// Window sounds: the value key of each sound flag, the style a window plays
// (its "soundStyle", else its class name, else "default") and the windows
// that stay silent, over an object database with "OVL_SoundStyles" and a
// sound service that records what it is asked to play.
#include "effects/testing/RecordingSoundSystem.h"
#include "engine/odb/tests/TestODB.h"
#include "ui/testing/UiHarness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using O2DS::C2DApp;
using O2DS::I2DWindow;
using uitesting::CUiHarness;

namespace {

// Every key of the style "fancy"; "O2DWindow" and "default" have the left
// click only.
constexpr const char* kAllStyles = R"xml(<OVL_SoundStyles>
  <fancy s_sndHilite="hilite" s_sndLClick="lclick" s_sndMClick="mclick" s_sndRClick="rclick"
         s_sndDblClick="dblclick" s_sndSFX1="sfx1" s_sndSFX2="sfx2" s_sndSFX3="sfx3"/>
  <O2DWindow s_sndLClick="window-click"/>
  <default s_sndLClick="default-click"/>
  <quiet s_sndLClick=""/>
</OVL_SoundStyles>)xml";
constexpr const char* kDefaultOnly = R"xml(<OVL_SoundStyles><default s_sndLClick="default-click"/></OVL_SoundStyles>)xml";

class WindowSounds : public ::testing::Test
{
protected:
	// The sound styles of that file; without a file the database has none.
	void Styles(const char* xml)
	{
		odb = new odbtest::CTestODB;
		CObjectDataBase::m_pSingleton = odb;
		if (!xml)
			return;
		const std::string path = ui.Root() + "/SoundStyles.xml";
		std::ofstream(path, std::ios::binary) << xml;
		ASSERT_TRUE(odbtest::LoadFile(*odb, "OVL_SoundStyles", path));
	}
	void TearDown() override
	{
		CObjectDataBase::m_pSingleton = nullptr;
		if (odb)
			odb->Release();
	}
	// A visible, enabled window of the root under the pointer's clicks.
	I2DWindow* Window(const char* layout)
	{
		ui.AddLayout("W.xml", std::string("<l>") + layout + "</l>");
		ui.Start();
		ui.Load("W.xml");
		I2DWindow* w = ui.App().GetNamedWnd("w");
		EXPECT_NE(w, nullptr);
		return w;
	}
	std::vector<std::string> Played()
	{
		std::vector<std::string> played = sounds.Calls();
		sounds.ClearCalls();
		return played;
	}

	CUiHarness ui{640, 480};
	effectstest::CRecordingSoundSystem sounds;
	odbtest::CTestODB* odb = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(WindowSounds, EachFlagPlaysItsKeyOfTheStyle)
{
	Styles(kAllStyles);
	const struct
	{
		uint32_t flag;
		const char* played;  // null: nothing
	} rows[] = {
	    {O2DS::WND_SNDHILITE, "hilite"}, {O2DS::WND_SNDLCLICK, "lclick"},     {O2DS::WND_SNDMCLICK, "mclick"},
	    {O2DS::WND_SNDRCLICK, "rclick"}, {O2DS::WND_SNDDBLCLICK, "dblclick"}, {O2DS::WND_SNDSFX1, "sfx1"},
	    {O2DS::WND_SNDSFX2, "sfx2"},     {O2DS::WND_SNDSFX3, "sfx3"},         {O2DS::WND_VISIBLE, nullptr},
	    {O2DS::WND_SNDLCLICK | O2DS::WND_SNDRCLICK, nullptr},
	};
	for (const auto& row : rows) {
		ui.App().PlayWindowSound(row.flag, "fancy");
		EXPECT_EQ(Played(), row.played ? Calls{std::string("Play2DByName ") + row.played + " 1"} : Calls{})
		    << std::hex << row.flag;
	}
	// A style the database lacks plays from "default"; an empty value plays
	// nothing.
	const struct
	{
		const char* style;
		const char* played;
	} styles[] = {{"nosuchstyle", "default-click"}, {"", "default-click"}, {nullptr, "default-click"},
	              {"quiet", nullptr},              {"FANCY", "lclick"}};
	for (const auto& row : styles) {
		ui.App().PlayWindowSound(O2DS::WND_SNDLCLICK, row.style);
		EXPECT_EQ(Played(), row.played ? Calls{std::string("Play2DByName ") + row.played + " 1"} : Calls{})
		    << (row.style ? row.style : "(null)");
	}
}

TEST_F(WindowSounds, WithoutStylesNothingPlays)
{
	Styles(nullptr);
	ui.App().PlayWindowSound(O2DS::WND_SNDLCLICK, "default");
	EXPECT_EQ(Played(), Calls{});
	CObjectDataBase::m_pSingleton = nullptr;
	ui.App().PlayWindowSound(O2DS::WND_SNDLCLICK, "default");
	EXPECT_EQ(Played(), Calls{});
}

TEST_F(WindowSounds, AWindowPlaysItsStyleThenItsClassThenDefault)
{
	Styles(kAllStyles);
	I2DWindow* w = Window(R"(<WND class="dlg" name="w" align="none" ltwh="10 10 100 100" flags="sndlclick|sndrclick|snddblclick|sndhilite" soundStyle="fancy"/>
<WND class="dlg" name="plain" align="none" ltwh="200 10 100 100" flags="sndlclick"/>
<WND class="dlg" name="silent" align="none" ltwh="300 200 100 100"/>)");
	ASSERT_NE(w, nullptr);
	EXPECT_STREQ(w->GetSoundStyle(), "fancy");
	// Entering plays the hover sound, then the clicks theirs.
	ui.Click(0, 50, 50);
	EXPECT_EQ(Played(), (Calls{"Play2DByName hilite 1", "Play2DByName lclick 1"}));
	ui.Click(2, 50, 50);
	EXPECT_EQ(Played(), Calls{"Play2DByName rclick 1"});
	ui.Click(1, 50, 50);  // the middle click's flag is not set
	EXPECT_EQ(Played(), Calls{});
	ui.DoubleClick(0, 50, 50);
	ui.Release(0, 50, 50);
	EXPECT_EQ(Played(), (Calls{"Play2DByName dblclick 1", "Play2DByName lclick 1"}));
	// A window without a style plays its class's, "O2DWindow".
	ui.Click(0, 250, 50);
	EXPECT_EQ(Played(), Calls{"Play2DByName window-click 1"});
	// A window without sound flags plays nothing.
	ui.Click(0, 350, 250);
	EXPECT_EQ(Played(), Calls{});
}

TEST_F(WindowSounds, APlainWindowFallsBackToDefault)
{
	Styles(kDefaultOnly);
	Window(R"(<WND class="dlg" name="w" align="none" ltwh="10 10 100 100" flags="sndlclick"/>)");
	ui.Click(0, 50, 50);
	EXPECT_EQ(Played(), Calls{"Play2DByName default-click 1"});
}

TEST_F(WindowSounds, SilentWhileSoundsAreOffHiddenOrDisabled)
{
	Styles(kAllStyles);
	I2DWindow* w = Window(R"(<WND class="dlg" name="w" align="none" ltwh="10 10 100 100" flags="sndlclick|sndhilite" soundStyle="fancy"/>)");
	ASSERT_NE(w, nullptr);
	ui.Click(0, 50, 50);
	EXPECT_EQ(Played(), (Calls{"Play2DByName hilite 1", "Play2DByName lclick 1"}));

	w->EnableSounds(false);
	ui.MoveMouse(400, 400);
	ui.Frame();
	ui.Click(0, 50, 50);
	EXPECT_EQ(Played(), Calls{});
	w->EnableSounds(true);

	// A disabled window still gets the click (its listeners hear it), but
	// plays no sound.
	w->Disable();
	w->OnClick(O2DS::MOUSE_BTN_LEFT);
	EXPECT_EQ(Played(), Calls{});
	w->Enable();
	w->Hide(true);
	w->OnClick(O2DS::MOUSE_BTN_LEFT);
	EXPECT_EQ(Played(), Calls{});
	w->Show(true);
	w->OnClick(O2DS::MOUSE_BTN_LEFT);
	EXPECT_EQ(Played(), Calls{"Play2DByName lclick 1"});
}

}  // namespace
