// Splits the input into lines as the portal library's reader does and parses
// each; a line that parses must format back to a line that parses to the same
// verb and fields, and every field must survive its encoding.
#include "platform/hostlink/Hostlink.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string input(reinterpret_cast<const char*>(data), size);
	size_t start = 0;
	while (start <= input.size()) {
		size_t end = input.find('\n', start);
		if (end == std::string::npos)
			end = input.size();
		std::string line = input.substr(start, end - start);
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		std::string verb;
		std::vector<std::string> fields;
		if (portal::ParseLine(line, verb, fields)) {
			std::string again;
			std::vector<std::string> back;
			const std::string formatted = portal::FormatLine(verb, fields);
			if (formatted.size() <= portal::kMaxLineBytes &&
			    (!portal::ParseLine(formatted, again, back) || again != verb || back != fields))
				abort();
		}
		std::string decoded;
		if (!portal::DecodeField(portal::EncodeField(line), decoded) || decoded != line)
			abort();
		start = end + 1;
	}
	return 0;
}
