// The kill-message view: the console's lines in the window "killmsgView",
// each kept for about kKillMessageSeconds.
#include "script/Console.h"

// The ticker's steps reach OnStep through the step listener, and the destructor removes the ticker
// again.
CKillMessageConsole::CKillMessageConsole()
{
	m_pOutputWindow = "killmsgView";
	m_pInputWindow = nullptr;
	m_pInputParentWindow = nullptr;
	m_iVisibleLines = kKillMessageVisibleLines;
	m_bKillMessages = true;
	m_pTicker = CTickControl::AddTicker(1.0f);
	if (m_pTicker)
		m_pTicker->AddStepListener(this);
}

CKillMessageConsole::~CKillMessageConsole()
{
	if (m_pTicker)
		CTickControl::RemoveTicker(m_pTicker);
	m_pTicker = nullptr;
}

void CKillMessageConsole::OnStep(float seconds)
{
	// A long pause counts as at most kKillMessageMaxStep, so one late step cannot age every line
	// past its limit at once.
	const float step = seconds < kKillMessageMaxStep ? seconds : kKillMessageMaxStep;
	for (size_t i = 0; i < m_Lines.size();) {
		// A line is checked before it ages, so it goes on the first step after its age passes
		// kKillMessageSeconds; after an erase, i stays put.
		if (m_Lines[i].age > kKillMessageSeconds) {
			m_Lines.erase(m_Lines.begin() + static_cast<std::ptrdiff_t>(i));
			continue;
		}
		m_Lines[i].age += step;
		++i;
	}
	// This is -1 once no line is left.
	m_iLastLine = static_cast<int>(m_Lines.size()) - 1;
	ScrollToEnd();
}
