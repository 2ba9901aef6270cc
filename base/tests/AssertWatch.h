// Watches the engine assertion: how many were raised since a mark and their
// texts (from the check ring of osGlobal).
#pragma once

#include "base/Global.h"

#include <cstdint>
#include <string>
#include <vector>

class CAssertWatch
{
public:
	CAssertWatch() : m_uStart(base::osGlobal.CheckCount) {}

	uint32_t Raised() const { return base::osGlobal.CheckCount - m_uStart; }
	// Moves the mark to now: what was raised before no longer counts.
	void Reset() { m_uStart = base::osGlobal.CheckCount; }

	// The last assertion's line as the ring holds it, time stamp and line
	// break included; "" when none was raised since the mark.
	std::string LastLine() const { return Raised() ? Line(base::osGlobal.CheckCount - 1) : std::string(); }
	// The last assertion's text, without the time stamp and the line break.
	std::string Last() const { return Text(LastLine()); }
	// The texts raised since the mark, oldest first; the ring keeps only the
	// latest kRecentLines of them.
	std::vector<std::string> Texts() const
	{
		const uint32_t ring = static_cast<uint32_t>(base::kRecentLines);
		const uint32_t end = base::osGlobal.CheckCount;
		std::vector<std::string> out;
		for (uint32_t i = Raised() > ring ? end - ring : m_uStart; i != end; ++i)
			out.push_back(Text(Line(i)));
		return out;
	}
	// Whether a text raised since the mark is exactly `text`.
	bool Saw(const std::string& text) const
	{
		for (const std::string& t : Texts())
			if (t == text)
				return true;
		return false;
	}
	// Whether a text raised since the mark holds `text`.
	bool Contains(const std::string& text) const
	{
		for (const std::string& t : Texts())
			if (t.find(text) != std::string::npos)
				return true;
		return false;
	}

private:
	static std::string Line(uint32_t index) { return base::osGlobal.CheckLines[index % base::kRecentLines].c_str(); }
	// A line is "<stamp> (gt N, gtl N): <text>\n".
	static std::string Text(std::string line)
	{
		const size_t colon = line.find("): ");
		if (colon != std::string::npos)
			line = line.substr(colon + 3);
		if (!line.empty() && line.back() == '\n')
			line.pop_back();
		return line;
	}

	uint32_t m_uStart;
};
