// Parses the input as one command-line text and, split at its NUL bytes, as
// the words of an argv; every option and argument is read back.
#include "tools/stowview/CommandLine.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string input(reinterpret_cast<const char*>(data), size);
	CCommandLine text;
	text.Create(input.c_str());

	std::vector<std::string> words;
	size_t start = 0;
	for (size_t at; (at = input.find('\0', start)) != std::string::npos; start = at + 1)
		words.push_back(input.substr(start, at - start));
	words.push_back(input.substr(start));
	std::vector<const char*> argv;
	for (const std::string& w : words)
		argv.push_back(w.c_str());
	CCommandLine line;
	line.CreateFromWords(static_cast<int>(argv.size()), argv.data());

	// Read everything back, as the program does.
	for (const CCommandLine* parsed : {&text, &line}) {
		for (const auto& [name, value] : parsed->Options())
			if (parsed->HasValue(name) && parsed->Option(name) != value)
				abort();
		for (const auto& r : parsed->Rejected())
			if (r.reason.empty())
				abort();
	}
	return 0;
}
