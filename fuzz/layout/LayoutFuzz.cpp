// The input is a layout file. It is read into a fresh application twice
// (dispatched, then attached), together with a layout that includes itself
// before the same elements; the lists it made are filled with rows, cells
// and texts taken from the input, columns are set and the lists sorted; then
// a frame is drawn through the drawing context of a memory device, and keys
// and clicks reach the windows.
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "platform/font/FontFake.h"
#include "platform/window/Window.h"
#include "render/device/Brell3DHal.h"
#include "ui/UserInterface.h"
#include "ui/testing/UiHarness.h"
#include "ui/tests/MemoryDevice.h"
#include "ui/tests/UiTestFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Fills every list below the window: rows whose cells take pieces of the
// input as text and markup, columns of widths from the input, a sort.
void FillLists(O2DS::I2DWindow* window, const std::string& input)
{
	for (O2DS::I2DWindow* c = window->GetFirst(); c; c = c->GetNext())
		FillLists(c, input);
	auto* list = dynamic_cast<O2DS::COwnerDrawListWidget*>(window);
	if (!list)
		return;
	const size_t piece = input.size() / 4 + 1;
	for (uint32_t row = 0; row < 6; ++row) {
		const std::string text = input.substr(std::min(input.size(), row * piece / 2), piece);
		if (auto* grid = dynamic_cast<O2DS::CXMLGridView*>(list)) {
			grid->AddRow(row);
			grid->SetColumnState(int(row), int(int8_t(row < input.size() ? input[row] : 0)) * 50, true, row);
			grid->SetColumnStateEx(int(row), row % 2 == 0);
			grid->SetItemText(row, int(row), base::CString(text.c_str()));
			grid->SetItem(row, int(row + 1), text.c_str());
			grid->SetHeaderItemText(int(row), text.c_str(), 0);
		} else if (auto* texts = dynamic_cast<O2DS::CTextWindowListWidget*>(list)) {
			texts->addItem(row);
			if (base::CString* record = texts->getString(row))
				*record = text.c_str();
		}
	}
	list->selectItem(1, true);
	list->SortListItems([](void*, uint32_t a, uint32_t b) { return a % 3 < b % 3; }, 1, nullptr);
	list->VScroll(50);
	list->deleteItem(0);
}

struct SWorld
{
	SWorld()
	{
		device = uitest::StartMemoryDevice(config, 640, 480, "layout fuzz");
		if (!device)
			abort();
		CSurfaceManager& manager = *CSurfaceManager::GetSurfaceManager();
		manager.GetFontRenderer().Renderer().SetRasteriser(std::make_unique<font::CFakeRasteriser>());
		manager.SetFileSource(&files);
		files.Add(kFontsGroup, "pal1:fnt", uitest::Description({"pal1", "", "600", "600", "64", "64", "Fake Sans:9"}));
		files.Add(kFontDefsGroup, "pal1", "definitions");
		manager.LoadSurface("none");  // makes the font texture
		manager.LoadSurface("pal1");
	}
	base::CFrameworkConfig config;
	uitest::CMemoryDevice* device = nullptr;
	uitest::CFileSource files;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld world;
	const std::string layout(reinterpret_cast<const char*>(data), size);
	{
		uitesting::CUiHarness ui(640, 480);
		ui.AddLayout("Fuzz.xml", layout);
		ui.AddLayout("Self.xml", "<l><WND_RESOURCE name=\"Self.xml\"/><WND_RESOURCE name=\"Fuzz.xml\"/></l>");
		ui.Start();
		O2DS::C2DApp& app = ui.App();
		app.SetI2DDC(CSurfaceManager::GetSurfaceManager()->Get2DDC());
		app.Dispatch("Fuzz.xml");
		ui.Load("Fuzz.xml");
		ui.Load("Self.xml");
		FillLists(app.GetRoot(), layout);
		world.device->draws.clear();
		ui.Frame();
		for (uint16_t key : {uint16_t(9), uint16_t(13), uint16_t('a'), uint16_t(9), uint16_t(27)})
			ui.Key(key);
		ui.Char('x');
		for (int i = 0; i < 4; ++i) {
			ui.Click(i % 3, 40 + 150 * i, 30 + 100 * i);
			ui.DoubleClick(0, 40 + 150 * i, 30 + 100 * i);
			ui.Wheel(1, 40, 30);
		}
		ui.MoveMouse(600, 400);
		ui.Frame();
		app.SetI2DDC(nullptr);
	}
	world.device->draws.clear();
	return 0;
}
