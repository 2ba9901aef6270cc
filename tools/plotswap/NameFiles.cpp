// The -n command: creates an empty name file "<file>.<name>.name" beside a
// detail-map database for every detail map "<file>.ddata" it lists that
// exists. A record is six lines: the detail map's file name without
// extension, its name, and its coordinates left, top, right and bottom
// (read, not used).
#include "tools/plotswap/PlotswapRun.h"

#include <cerrno>
#include <cstring>

namespace plotswap {

namespace {

constexpr const char* kCoordinates[] = {"left", "top", "right", "bottom"};

struct SDatabase
{
	SRun& run;
	FILE* file;
	const char* path;
	unsigned line = 0;

	// Reads the next line; false at the end of the file or after a read error.
	bool next(char (&text)[kMaxLine])
	{
		const ELine read = read_line(run, file, text, sizeof text);
		if (read == ELine::kTooLong)
			fail(run, "error:\"%s\":%u: the line is longer than %d characters.\n", path, line + 1, kMaxLine - 1);
		if (read != ELine::kLine)
			return false;
		++line;
		return true;
	}

	// A name that becomes part of a file name, read on the given line.
	void check_name(const char* name, unsigned name_line)
	{
		if (holds_separator(name))
			fail(run, "error:\"%s\":%u: the name \"%s\" must not contain '/' or '\\'.\n", path, name_line, name);
	}
};

}  // namespace

void cmd_create_names(SRun& run)
{
	static const char kWho[] = "void cmd_create_names()";
	const char* path = run.ddb_file;
	if (!path || !*path)
		fail(run, "error: you must specify the file name of the '*.ddb' file to create the\n'*.name' files of.\n");
	if (!exists(path))
		fail(run, "error: the file \"%s\" does not exits.\n", path);
	if (!fits_path(path))
		fail(run, "%s: internal error: sorry, internal buffers are too small in order to copy \"%s\".\n", kWho, path);

	const std::string folder(path, folder_length(path));
	SDatabase database{run, fopen(path, "r"), path};
	const TFile input(database.file);
	if (!database.file)
		fail(run, "error: failed to open \"%s\": %s", path, strerror(errno));

	char file_name[kMaxLine], detail_name[kMaxLine], coordinate[kMaxLine];
	for (;;) {
		if (!database.next(file_name)) {
			if (ferror(database.file))
				fail(run, "error: failed to read detail-map file name from \"%s\": %s\n", path, strerror(errno));
			return;
		}
		const unsigned record_line = database.line;
		if (!database.next(detail_name))
			fail(run, "failed to read detail-map name from\"%s\".\n", path);
		for (const char* which : kCoordinates) {
			if (!database.next(coordinate))
				fail(run, "failed to read coordinate '%s' from\"%s\".\n", which, path);
		}
		database.check_name(file_name, record_line);
		database.check_name(detail_name, record_line + 1);

		char detail_path[kMaxPath];
		if (!format_path(detail_path, "%s%s.ddata", folder.c_str(), file_name))
			fail(run,
			     "%s: internal error: sorry, internal buffers are too small to create file name \"%s%s.ddata\"\n.",
			     kWho, folder.c_str(), file_name);
		if (!exists(detail_path))
			continue;
		char name_path[kMaxPath];
		if (!format_path(name_path, "%s%s.%s.name", folder.c_str(), file_name, detail_name))
			fail(run,
			     "%s: internal error: sorry, internal buffers are too small to create the file name "
			     "\"%s%s.%s.name\".\n",
			     kWho, folder.c_str(), file_name, detail_name);
		if (run.dummy) {
			say(run, "would create \"%s\".\n", name_path);
			continue;
		}
		say(run, "creating \"%s\".\n", name_path);
		// The run goes on with the next record and ends with status 1.
		if (!create_empty_file(name_path)) {
			complain(run, "error: failed to create file \"%s\": %s\n", name_path, strerror(errno));
			run.status = 1;
		}
	}
}

}  // namespace plotswap
