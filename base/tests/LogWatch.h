// Keeps log lines in the ring of recent lines and off the console while it
// lives, so that a test counts the lines logged since it was made.
#pragma once

#include "base/FrameworkConfig.h"
#include "base/Global.h"

#include <cstdint>
#include <string>

class CLogWatch
{
public:
	CLogWatch() : m_pSaved(base::pFrameworkConfig)
	{
		m_Config.lognoconsole = 1;
		m_Config.AddLogInfosToCrashLog = 1;
		base::pFrameworkConfig = &m_Config;
	}
	~CLogWatch() { base::pFrameworkConfig = m_pSaved; }
	CLogWatch(const CLogWatch&) = delete;
	CLogWatch& operator=(const CLogWatch&) = delete;

	// Lines since the mark that contain text (of the ring's last lines).
	int Count(const char* text) const
	{
		int found = 0;
		for (uint32_t i = m_uStart; i < base::osGlobal.LogCount; ++i)
			if (std::string(base::osGlobal.LogLines[i % base::kRecentLines].c_str()).find(text) != std::string::npos)
				++found;
		return found;
	}
	void Reset() { m_uStart = base::osGlobal.LogCount; }

private:
	base::CFrameworkConfig m_Config;
	base::CFrameworkConfig* m_pSaved;
	uint32_t m_uStart = base::osGlobal.LogCount;
};
