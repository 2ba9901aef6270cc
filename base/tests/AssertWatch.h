// Watches the engine assertion: how many were raised since construction and
// the text of the last one (from the check ring of osGlobal).
#pragma once

#include "engine/Global.h"

#include <cstdint>
#include <string>

class CAssertWatch
{
public:
	CAssertWatch() : m_uStart(base::osGlobal.CheckCount) {}

	uint32_t Raised() const { return base::osGlobal.CheckCount - m_uStart; }
	// The last assertion's text, without the time stamp and the line break.
	std::string Last() const
	{
		if (Raised() == 0)
			return "";
		std::string line = base::osGlobal.CheckLines[(base::osGlobal.CheckCount - 1) % base::kRecentLines].c_str();
		const size_t colon = line.find("): ");
		if (colon != std::string::npos)
			line = line.substr(colon + 3);
		if (!line.empty() && line.back() == '\n')
			line.pop_back();
		return line;
	}

private:
	uint32_t m_uStart;
};
