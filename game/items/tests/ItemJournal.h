// What the test item classes were told, in order, for the tests to compare.
#pragma once

#include <string>
#include <vector>

namespace itemtest {

inline std::vector<std::string>& Journal()
{
	static std::vector<std::string> journal;
	return journal;
}

}  // namespace itemtest
