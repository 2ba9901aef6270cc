// Plotswap, the map makers' console tool. It links detail maps ("*.ddata")
// to maps with empty marker files ("<stem>.<map>.glue" beside the detail
// map), creates empty name files for the detail maps listed in a detail-map
// database ("*.ddb") and moves the custom matrices of a map matrix file
// ("*.ttmm") into files of their own ("<name>.<matrix file>.ttm").
//
// One run performs one command, chosen by an option. Progress goes to the
// run's output stream and every error to its error stream; the first error
// ends the run with status 1 (a name file that cannot be created is the one
// failure after which the run goes on, ending with status 1). Work done
// before an error stays; a map matrix file is replaced in one rename at the
// very end, so a failed run leaves it as it was.
//
// Single-threaded. Options are read with the C library's getopt, whose
// state is global: one run at a time per process. Paths and lines hold at
// most 1023 characters, a map matrix file at most 9999 matrices.
#pragma once

#include <cstdio>

namespace plotswap {

constexpr int kMaxPath = 1024;  // path buffers, with the terminator
constexpr int kMaxLine = 1024;  // line buffers, with the terminator
constexpr int kMaxTtms = 9999;  // matrices of one map matrix file

struct SPlotswapIo
{
	FILE* out = stdout;
	FILE* err = stderr;
	// Puts the new map matrix file in place of the old one.
	int (*rename_file)(const char* from, const char* to) = ::rename;
};

// The whole run: reads the options of argv and performs the command on the
// arguments after them. Returns the exit status, 0 or 1.
int plotswap_main(int argc, char* const argv[], const SPlotswapIo& io = SPlotswapIo());

// Whether a matrix of this name stays in the map matrix file (letter case
// counts); false for null.
bool is_standard_ttm(const char* name);

}  // namespace plotswap
