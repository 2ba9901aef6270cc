// A headless harness of the user interface for tests: a temporary install
// folder ("$0"), a game database and resource system whose "XMLTemplates"
// hold the layouts a test writes, the screen size in base::osGlobal, base's
// mouse handler, and the application. Mouse messages go through the mouse
// handler as the main window sends them, the cursor position through the
// record the frame reads, keys through the application's keyboard receiver.
// A drawing context is the test's (a recording one, or the OpenGL one of the
// UI's GL tests). One harness at a time; main thread only.
#pragma once

#include "base/FrameworkConfig.h"
#include "base/MouseHandler.h"
#include "ui/App.h"

#include <cstdint>
#include <memory>
#include <string>

namespace uitesting {

class CUiHarness
{
public:
	explicit CUiHarness(int32_t width = 800, int32_t height = 600);
	~CUiHarness();
	CUiHarness(const CUiHarness&) = delete;
	CUiHarness& operator=(const CUiHarness&) = delete;

	O2DS::C2DApp& App() { return *m_pApp; }
	const std::string& Root() const { return m_Root; }

	// A layout file (its name with the extension) under "XMLTemplates";
	// layouts written after Start are imported at once (the install folder
	// is mounted anew, so that Load and Dispatch find them).
	void AddLayout(const std::string& name, const std::string& xml);
	// Makes the resource system over the layouts written so far.
	void Start();
	// Reads the layout into the application (attached, as the scripts do).
	void Load(const std::string& name) { App().AttachObjectDefinitionFile(name.c_str()); }

	// The pointer's position as the next frame reads it.
	void MoveMouse(int32_t x, int32_t y);
	// Button messages at (x, y): button 0 left, 1 middle, 2 right.
	void Press(int button, int32_t x, int32_t y);
	void Release(int button, int32_t x, int32_t y);
	void DoubleClick(int button, int32_t x, int32_t y);
	void Wheel(int notches, int32_t x, int32_t y);
	// The pointer moved there, a frame, press, frame, release.
	void Click(int button, int32_t x, int32_t y);
	// A key pressed and released (virtual key), a character typed.
	void Key(uint16_t key);
	void KeyDown(uint16_t key);
	void Char(uint16_t character);
	void Frame() { App().Render(); }
	// The window dump of the tree, as Scroll Lock writes it in developer mode.
	std::string Dump();

private:
	void import();

	std::string m_Base;
	std::string m_Root;
	std::string m_SavedRoot;
	int32_t m_SavedSize[2] = {};
	base::CFrameworkConfig m_Config;
	base::CFrameworkConfig* m_pSavedConfig = nullptr;
	char* m_pSavedCommandLine = nullptr;
	std::string m_CommandLine = "KorvathQuarrow.exe";
	std::unique_ptr<base::CMouseHandler> m_pMouse;
	O2DS::C2DApp* m_pApp = nullptr;
	bool m_bStarted = false;
	int m_iImports = 0;
};

}  // namespace uitesting
