// The call log of the recording doubles: one line per call, in order.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace effectstest {

class CCallLog
{
public:
	void Log(const char* format, ...) __attribute__((format(printf, 2, 3)))
	{
		char line[512];
		va_list args;
		va_start(args, format);
		vsnprintf(line, sizeof line, format, args);
		va_end(args);
		m_Calls.emplace_back(line);
	}
	const std::vector<std::string>& Calls() const { return m_Calls; }
	// The calls whose line begins with prefix.
	std::vector<std::string> CallsOf(const std::string& prefix) const
	{
		std::vector<std::string> out;
		for (const std::string& call : m_Calls)
			if (call.compare(0, prefix.size(), prefix) == 0)
				out.push_back(call);
		return out;
	}
	void Clear() { m_Calls.clear(); }

private:
	std::vector<std::string> m_Calls;
};

}  // namespace effectstest
