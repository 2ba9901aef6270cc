// What the widget tests share: a harness with a recording drawing context,
// layouts read from one text, windows found by name.
#pragma once

#include "ui/UserInterface.h"
#include "ui/testing/RecordingDC.h"
#include "ui/testing/UiHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace uitest {

// Whether this program counts its allocations (not under the address
// sanitizer), and the count so far.
bool CountsAllocations();
size_t AllocationCount();

class WidgetTest : public ::testing::Test
{
protected:
	WidgetTest() { fresh(); }
	~WidgetTest() override { ui->App().SetI2DDC(nullptr); }

	O2DS::C2DApp& App() { return ui->App(); }
	// Reads the elements (inside one root element) as the layout of a
	// fresh application (the windows of an earlier one are gone).
	void Load(const std::string& elements)
	{
		if (m_bLoaded)
			fresh();
		m_bLoaded = true;
		ui->AddLayout("W.xml", "<l>" + elements + "</l>");
		ui->Start();
		ui->Load("W.xml");
	}
	template <class TWindow>
	TWindow* Named(const char* name)
	{
		return dynamic_cast<TWindow*>(App().GetNamedWnd(name));
	}
	// The screen rectangle's centre of a window.
	static O2DS::C2DPoint Centre(const O2DS::I2DWindow* w)
	{
		const O2DS::C2DRect& r = w->GetScreenRect();
		return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
	}
	void ClickOn(const O2DS::I2DWindow* w, int button = 0)
	{
		const O2DS::C2DPoint c = Centre(w);
		ui->Click(button, c.x, c.y);
	}
	// A frame with the recorded draws cleared first.
	void Frame()
	{
		dc.Clear();
		ui->Frame();
	}

	std::unique_ptr<uitesting::CUiHarness> ui;
	uitesting::CRecordingDC dc;

private:
	void fresh()
	{
		if (ui)
			ui->App().SetI2DDC(nullptr);
		ui.reset();
		ui = std::make_unique<uitesting::CUiHarness>(640, 480);
		ui->App().SetI2DDC(&dc);
	}
	bool m_bLoaded = false;
};

// Records the signals and clicks that reach a window.
class CSignalLog : public O2DS::CDefaultWindowListener
{
public:
	void OnSignal(O2DS::I2DWindow*, int a, int b, int) override { signals.push_back({a, b}); }
	void OnClick(O2DS::I2DWindow*, O2DS::EMouseBtns) override { ++clicks; }
	bool OnVirtualKeyDown(O2DS::I2DWindow*, uint16_t key) override { return key == takes; }
	std::vector<std::pair<int, int>> signals;
	int clicks = 0;
	uint16_t takes = 0;
};

}  // namespace uitest
