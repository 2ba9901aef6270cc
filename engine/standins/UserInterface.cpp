/*
 * Keeps the most recently built C2DApp in a static pointer, which its destructor clears only while
 * it still points to that app. The display methods only log, and OpenDisplay always answers true.
 * Create2DApp builds an app and opens its display without a layout.
 */
#include "engine/standins/UserInterface.h"

#include "engine/standins/Journal.h"

#include <new>

using engine::standins::Note;
using engine::standins::NoteWith;

namespace O2DS {

C2DApp* C2DApp::m_pInstance = nullptr;

C2DApp::C2DApp()
{
	Note("O2DS::C2DApp::C2DApp");
	m_pInstance = this;
}

C2DApp::~C2DApp()
{
	Note("O2DS::C2DApp::~C2DApp");
	if (m_pInstance == this)
		m_pInstance = nullptr;
}

bool C2DApp::OpenDisplay(const char* layout)
{
	NoteWith("O2DS::C2DApp::OpenDisplay", "(%s)", layout ? layout : "no layout");
	return true;
}

void C2DApp::ShutDown()
{
	Note("O2DS::C2DApp::ShutDown");
}

void C2DApp::ShowWindow(const char* name, bool show)
{
	NoteWith("O2DS::C2DApp::ShowWindow", "(%s, %s)", name ? name : "", show ? "show" : "hide");
}

base::IBComInterface* Create2DApp()
{
	auto* application = new (std::nothrow) C2DApp();
	if (application)
		application->OpenDisplay(nullptr);
	// The cast picks the IBCom base of the app; a failed allocation gives null.
	return static_cast<base::IBCom*>(application);
}

}  // namespace O2DS
