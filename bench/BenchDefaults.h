// Command-line defaults of a benchmark program: each default flag holds
// unless the command line gives the same flag. Random interleaving is the
// usual one: the repetitions of all rows run in a shuffled order, so that
// an ours row and its baseline row sample the same stretches of a shared
// machine's load, and repetition k of one lies near repetition k of the
// other for the ratio rows.
#pragma once

#include <cstring>
#include <initializer_list>
#include <vector>

namespace benchdefaults {

constexpr const char* kInterleave = "--benchmark_enable_random_interleaving=true";

// argv with each default whose flag (the text before "=") argv lacks, and a
// closing null; count receives the number of arguments.
inline std::vector<char*> Args(int argc, char** argv, std::initializer_list<const char*> defaults, int& count)
{
	std::vector<char*> args(argv, argv + argc);
	for (const char* flag : defaults) {
		const char* equals = strchr(flag, '=');
		const size_t name = equals ? static_cast<size_t>(equals - flag) : strlen(flag);
		bool given = false;
		for (int i = 1; i < argc && !given; ++i)
			given = strncmp(argv[i], flag, name) == 0 && (argv[i][name] == '=' || argv[i][name] == 0);
		if (!given)
			args.push_back(const_cast<char*>(flag));
	}
	count = static_cast<int>(args.size());
	args.push_back(nullptr);
	return args;
}

}  // namespace benchdefaults
