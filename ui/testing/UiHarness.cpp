/*
 * Sets up a test environment in a fresh temporary install folder. The process globals it touches
 * (install path, framework config, command line, client size, mouse position) are set for the
 * test, and all but the mouse position are saved and restored at destruction. The constructor
 * creates the game database, a mouse handler and an application with an open display. Start
 * creates the resource system and imports layout folder 0. Each AddLayout writes into the current
 * numbered folder and, once Start has run, imports that folder straight away. The input helpers
 * send Windows-style mouse messages to the mouse handler and key events to the application.
 */
#include "ui/testing/UiHarness.h"

#include "base/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "bundlo/BundloContext.h"
#include "engine/rsc/RscSystem.h"
#include "platform/window/Messages.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace uitesting {

namespace fs = std::filesystem;

namespace {

long PointParam(int32_t x, int32_t y)
{
	// Packs x into the low 16 bits and y into the high 16 bits. For example, (10, 20) gives
	// 0x0014000A, and -1 becomes 0xFFFF in its half.
	return static_cast<long>((uint32_t(uint16_t(y)) << 16) | uint16_t(x));
}

// Index 0 is the left button, 1 the middle and 2 the right, in each table.
constexpr unsigned kDown[3] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
constexpr unsigned kUp[3] = {WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
constexpr unsigned kDouble[3] = {WM_LBUTTONDBLCLK, WM_MBUTTONDBLCLK, WM_RBUTTONDBLCLK};

}  // namespace

CUiHarness::CUiHarness(int32_t width, int32_t height)
{
	// mkdtemp replaces the X's. If it fails, a fixed folder name is used instead.
	char pattern[] = "/tmp/ui_harness_XXXXXX";
	const char* made = mkdtemp(pattern);
	m_Base = made ? made : "/tmp/ui_harness_failed";
	m_Root = m_Base + "/install";
	fs::create_directories(m_Root + "/Layouts");
	m_SavedRoot = base::blGlobal.InstallDirectory0;
	snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", m_Root.c_str());
	m_pSavedConfig = base::pFrameworkConfig;
	m_Config.lognoconsole = 1;
	base::pFrameworkConfig = &m_Config;
	m_pSavedCommandLine = base::osGlobal.pCommandLine;
	m_SavedSize[0] = base::osGlobal.ClientWidth;
	m_SavedSize[1] = base::osGlobal.ClientHeight;
	base::osGlobal.ClientWidth = width;
	base::osGlobal.ClientHeight = height;
	// The mouse counts as off-screen until MoveMouse is called.
	base::blGlobal.MouseX = -1;
	base::blGlobal.MouseY = -1;
	gdb::IGameDataBase::CreateSingleton();
	m_pMouse = std::make_unique<base::CMouseHandler>();
	m_pApp = new O2DS::C2DApp();
	m_pApp->OpenDisplay(nullptr);
}

CUiHarness::~CUiHarness()
{
	// The application is shut down and released before the resource and database singletons are
	// deleted.
	m_pApp->ShutDown();
	m_pApp->Release();
	m_pMouse.reset();
	rsc::CCbsRscSystem::DeleteSingleton();
	gdb::IGameDataBase::DeleteSingleton();
	base::osGlobal.ClientWidth = m_SavedSize[0];
	base::osGlobal.ClientHeight = m_SavedSize[1];
	base::osGlobal.pCommandLine = m_pSavedCommandLine;
	base::pFrameworkConfig = m_pSavedConfig;
	snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", m_SavedRoot.c_str());
	std::error_code ignored;
	fs::remove_all(m_Base, ignored);
}

void CUiHarness::AddLayout(const std::string& name, const std::string& xml)
{
	// Before Start, this writes into folder 0, which Start imports. After Start, each call imports
	// its own folder.
	const std::string folder = m_Root + "/Layouts/" + std::to_string(m_iImports);
	fs::create_directories(folder);
	std::ofstream(folder + "/" + name, std::ios::binary) << xml;
	if (m_bStarted)
		import();
}

void CUiHarness::Start()
{
	if (m_bStarted)
		return;
	m_bStarted = true;
	// The command line points at a buffer the harness owns while the resource system starts.
	base::osGlobal.pCommandLine = m_CommandLine.data();
	rsc::CCbsRscSystem::CreateSingleton();
	rsc::CCbsRscSystem::m_pSingleton->CreateGroup(rsc::kXMLTemplatesGroup, -1);
	import();
}

void CUiHarness::import()
{
	rsc::CCbsRscSystem* resources = rsc::CCbsRscSystem::m_pSingleton;
	// The resource system reads the install folder's tree when it mounts it:
	// files written since then are found in a newer mount of the folder.
	if (m_iImports > 0)
		if (CBundloContext* packs = resources->GetPackFileSystem())
			packs->AddSingleFilePath((m_Root + "/").c_str());
	// The counter is incremented after use, and the next folder is created ahead of time, so the
	// next AddLayout writes where nothing has been imported yet.
	const std::string folder = "$0\\Layouts\\" + std::to_string(m_iImports++);
	resources->ImportDirectory(rsc::kXMLTemplatesGroup, folder.c_str(), rsc::ENABLE_EXTENSIONS);
	fs::create_directories(m_Root + "/Layouts/" + std::to_string(m_iImports));
}

void CUiHarness::MoveMouse(int32_t x, int32_t y)
{
	base::blGlobal.MouseX = x;
	base::blGlobal.MouseY = y;
}

void CUiHarness::Press(int button, int32_t x, int32_t y) { m_pMouse->handleMessages(kDown[button % 3], 0, PointParam(x, y)); }

void CUiHarness::Release(int button, int32_t x, int32_t y) { m_pMouse->handleMessages(kUp[button % 3], 0, PointParam(x, y)); }

void CUiHarness::DoubleClick(int button, int32_t x, int32_t y)
{
	m_pMouse->handleMessages(kDouble[button % 3], 0, PointParam(x, y));
}

void CUiHarness::Wheel(int notches, int32_t x, int32_t y)
{
	// The wheel distance goes in the high word of wParam as a signed 16-bit value. For example, -1
	// notch gives -120, which is 0xFF88.
	m_pMouse->handleMessages(WM_MOUSEWHEEL, uint32_t(uint16_t(int16_t(notches * WHEEL_DELTA))) << 16, PointParam(x, y));
}

void CUiHarness::Click(int button, int32_t x, int32_t y)
{
	// The steps run as move, frame, press, frame, release, with no frame after the release.
	MoveMouse(x, y);
	Frame();
	Press(button, x, y);
	Frame();
	Release(button, x, y);
}

void CUiHarness::KeyDown(uint16_t key) { App().HandleKeyEvent(base::KEYBOARD_EVENT_KEYDOWN, key); }

void CUiHarness::Key(uint16_t key)
{
	// Sends a key-down and then a key-up, with no character event.
	App().HandleKeyEvent(base::KEYBOARD_EVENT_KEYDOWN, key);
	App().HandleKeyEvent(base::KEYBOARD_EVENT_KEYUP, key);
}

void CUiHarness::Char(uint16_t character) { App().HandleKeyEvent(base::KEYBOARD_EVENT_CHAR, character); }

std::string CUiHarness::Dump()
{
	std::error_code ignored;
	// The old dump is removed first, so if DumpWindows writes nothing, the result is empty rather
	// than stale.
	fs::remove(m_Root + "/WindowDump.txt", ignored);
	App().DumpWindows();
	std::ifstream in(m_Root + "/WindowDump.txt", std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace uitesting
