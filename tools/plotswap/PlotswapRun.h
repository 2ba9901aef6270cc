// The state of one Plotswap run and the helpers its commands share: output,
// the end of a run at its first error, paths, folder listings, lines.
#pragma once

#include "tools/plotswap/Plotswap.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plotswap {

// Thrown by fail() after its message; plotswap_main ends the run with status 1.
struct SRunEnd
{
};

struct SFileCloser
{
	void operator()(FILE* file) const { fclose(file); }
};
using TFile = std::unique_ptr<FILE, SFileCloser>;

struct SFreer
{
	void operator()(char* text) const { free(text); }
};

// Settings of the run, fixed once the options are read, and the one
// detail-map search.
struct SRun
{
	explicit SRun(const SPlotswapIo& io) : io(io) {}

	SPlotswapIo io;
	char command = 0;
	bool dummy = false;
	std::unique_ptr<char, SFreer> ddata_directory;  // always ends with '/'
	const char* filter = nullptr;
	const char* map_name = nullptr;
	const char* ddb_file = nullptr;
	const char* ttmm_file = nullptr;
	int status = 0;  // set by failures after which the run goes on

	bool searching = false;
	std::string find_dir;
	std::vector<std::string> find_entries;
	size_t find_next = 0;
	char found[kMaxPath] = {};
};

void say(SRun& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
// An error message; the run goes on.
void complain(SRun& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void fail(SRun& run, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats a path into the buffer; false when it needs kMaxPath characters or more.
bool format_path(char (&buffer)[kMaxPath], const char* format, ...) __attribute__((format(printf, 2, 3)));
bool fits_path(const char* text);
// Whether the text from the name's last '.' on is ext, without regard to case.
bool has_extension(const char* name, const char* ext);
// Length of the folder part: through the last '/', else the last '\', else 0.
size_t folder_length(const char* path);
// Names that become part of a file name hold no folder separator.
bool holds_separator(std::string_view name);
bool is_regular_file(const char* path);
bool exists(const char* path);
// Creates an empty file, truncating one that exists; errno tells a failure.
bool create_empty_file(const char* path);
// The entry names of a folder, "." and ".." included, in byte order; errno
// tells a failure.
bool list_folder(const char* folder, std::vector<std::string>& names);

enum class ELine { kLine, kEnd, kTooLong, kError };
// Reads one line into the buffer, its text up to its first CR or LF.
// kTooLong when that text needs size characters or more.
ELine read_line(SRun& run, FILE* file, char* buffer, int size);

void set_ddata_directory(SRun& run, const char* dir);

// Detail-map associations.
bool is_associated_to(SRun& run, const char* detail_map_file_name, const char* map_name);
bool associate(SRun& run, const char* detail_map_file_name, const char* map_name);
bool disassociate(SRun& run, const char* detail_map_file_name, const char* map_name);
void list_associations(SRun& run, const char* detail_map_file_name);
const char* find_first_detail_map_file(SRun& run, const char* dir_name);
const char* find_next_detail_map_file(SRun& run);
void associate_files_in_dir(SRun& run, const char* dir_name);
void associate_arg_files(SRun& run, int argc, char* const* argv);
void cmd_associate(SRun& run, int argc, char* const* argv);
void cmd_clear_association(SRun& run, int argc, char* const* argv);
void cmd_list(SRun& run, int argc, char* const* argv);
void cmd_info(SRun& run, int argc, char* const* argv);

// Map matrix files and name files.
void cmd_extract_ttms(SRun& run);
void cmd_create_names(SRun& run);

}  // namespace plotswap
