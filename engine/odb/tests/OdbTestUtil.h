// Helpers of the object-database tests: the assertion texts raised since a
// mark, without their time stamps.
#pragma once

#include "engine/Global.h"

#include <cstdint>
#include <string>
#include <vector>

namespace odbtest {

class CChecks
{
public:
	CChecks() : m_uStart(base::osGlobal.CheckCount) {}

	uint32_t Count() const { return base::osGlobal.CheckCount - m_uStart; }
	// The texts raised since the mark (at most the ring's size), oldest first.
	std::vector<std::string> Texts() const
	{
		std::vector<std::string> out;
		const uint32_t ring = static_cast<uint32_t>(base::kRecentLines);
		const uint32_t end = base::osGlobal.CheckCount;
		uint32_t i = Count() > ring ? end - ring : m_uStart;
		for (; i != end; ++i)
			out.push_back(Strip(base::osGlobal.CheckLines[i & (ring - 1)].c_str()));
		return out;
	}
	std::string Last() const { return Count() ? Texts().back() : std::string(); }
	void Reset() { m_uStart = base::osGlobal.CheckCount; }

private:
	// A line is "<stamp> (gt N, gtl N): <text>\n".
	static std::string Strip(const std::string& line)
	{
		const size_t at = line.find("): ");
		std::string text = at == std::string::npos ? line : line.substr(at + 3);
		if (!text.empty() && text.back() == '\n')
			text.pop_back();
		return text;
	}

	uint32_t m_uStart;
};

}  // namespace odbtest
