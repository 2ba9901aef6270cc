// The vector system's text through the start-up's text layer into the user
// interface's "textlayer" window.
#include "base/InstanceMill.h"
#include "effects/testing/RecordingDevice.h"
#include "effects/vector/VectorSystem.h"
#include "engine/startup/Creators.h"
#include "engine/startup/VectorTextLayer.h"
#include "ui/TextWindow.h"
#include "ui/testing/FakeInput.h"
#include "ui/testing/RecordingDC.h"
#include "ui/testing/UiHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using uitesting::CFakeController;

class VectorTextLayer : public ::testing::Test
{
protected:
	void SetUp() override
	{
		vectors = dynamic_cast<C2DVectorSystem*>(engine::CreateVectorSystemWithTextLayer());
		ASSERT_NE(vectors, nullptr);
	}
	void TearDown() override
	{
		CloseUi();
		vectors->Release();
	}

	// A fresh application with the elements as its layout.
	void OpenUi(const std::string& elements)
	{
		CloseUi();
		ui = std::make_unique<uitesting::CUiHarness>(640, 480);
		ui->App().SetI2DDC(&dc);
		ui->AddLayout("L.xml", "<l>" + elements + "</l>");
		ui->Start();
		ui->Load("L.xml");
	}
	void CloseUi()
	{
		if (ui)
			ui->App().SetI2DDC(nullptr);
		ui.reset();
	}
	// The texts one frame drew, "text@left,top".
	std::string Frame()
	{
		dc.Clear();
		ui->Frame();
		std::string out;
		for (const auto& t : dc.texts)
			out += (out.empty() ? "" : "|") + t.text + "@" + std::to_string(t.rect.left) + "," +
			       std::to_string(t.rect.top);
		return out;
	}
	void AddAll()
	{
		vectors->Add3DTextPosition(base::SVector3D(0, 0, 0.5f), "scene", 0xFFFF0000, true);
		vectors->AddTextPosition(10, 20, "screen", 0xFFFFFFFF);
		vectors->AddTextCenterPosition(100, 100, "four", 0xFF00FF00);
	}

	effectstest::CRecordingDevice device;  // identity transforms: the scene's origin is the screen's centre
	uitesting::CFakeInput input;
	uitesting::CRecordingDC dc;
	std::unique_ptr<uitesting::CUiHarness> ui;
	C2DVectorSystem* vectors = nullptr;
};

constexpr const char* kTextLayer = R"(<WND class="multitext" name="textlayer" align="none" ltwh="0 0 640 480"/>)";

TEST_F(VectorTextLayer, ScreenAndSceneTextReachTheWindow)
{
	OpenUi(kTextLayer);
	AddAll();
	// The scene's origin projects to the screen's centre; the centred text
	// is 4 characters of 8 pixels, one line of 12.
	EXPECT_EQ(Frame(), "scene@320,240|screen@10,20|four@84,94");
	EXPECT_EQ(Frame(), "");  // items live one frame
	// The first scene text set up the window controller before it looked
	// the window up; once the window is known, no text sets it up again.
	ASSERT_EQ(input.Controllers().size(), 1u);
	const CFakeController* controller = input.Controllers()[0];
	AddAll();
	EXPECT_EQ(Frame(), "scene@320,240|screen@10,20|four@84,94");
	ASSERT_EQ(input.Controllers().size(), 1u);
	EXPECT_EQ(input.Controllers()[0], controller);
}

TEST_F(VectorTextLayer, TextIsDroppedWithoutAMultiTextWindow)
{
	// No application, then one without the window, then one whose
	// "textlayer" is a plain text window.
	AddAll();
	for (const char* layout : {R"(<WND class="text" name="other" ltwh="0 0 10 10"/>)",
	                           R"(<WND class="text" name="textlayer" ltwh="0 0 10 10"/>)"}) {
		OpenUi(layout);
		AddAll();
		EXPECT_EQ(Frame(), "") << layout;
		// The scene text set up the window controller, as it does while
		// no window is known.
		EXPECT_EQ(input.Controllers().size(), 1u) << layout;
	}
}

TEST_F(VectorTextLayer, FollowsANewApplication)
{
	OpenUi(kTextLayer);
	vectors->AddTextPosition(1, 2, "first", 0xFFFFFFFF);
	EXPECT_EQ(Frame(), "first@1,2");
	OpenUi(R"(<WND class="text" name="x"/>)" + std::string(kTextLayer));
	vectors->AddTextPosition(3, 4, "second", 0xFFFFFFFF);
	EXPECT_EQ(Frame(), "second@3,4");
}

TEST_F(VectorTextLayer, Get2DDCIsTheApplicationsDrawingContext)
{
	EXPECT_EQ(vectors->Get2DDC(), nullptr);
	OpenUi(kTextLayer);
	EXPECT_EQ(vectors->Get2DDC(), &dc);
	CloseUi();
	EXPECT_EQ(vectors->Get2DDC(), nullptr);
}

TEST_F(VectorTextLayer, TheRegistrysVectorSystemHasTheLayer)
{
	engine::RegisterCreators();
	void* object = nullptr;
	base::InstanceMill.CreateInstance(base::IID_2DVECTORSYSTEM, &object, nullptr);
	auto* made = dynamic_cast<C2DVectorSystem*>(static_cast<base::IBComInterface*>(object));
	ASSERT_NE(made, nullptr);
	OpenUi(kTextLayer);
	made->AddTextPosition(5, 6, "registry", 0xFFFFFFFF);
	EXPECT_EQ(Frame(), "registry@5,6");
	made->Release();
}

}  // namespace
