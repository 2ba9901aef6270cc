// Detail-map associations: a detail map D + S + ".ddata" is associated with
// the map M while the empty regular file D + S + "." + M + ".glue" exists.
// Stems and map names compare exactly, as the file system does.
#include "tools/plotswap/PlotswapRun.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace plotswap {

namespace {

constexpr char kDetailExtension[] = ".ddata";
constexpr char kMarkerExtension[] = ".glue";

// A detail map's folder ("./" when its name has none) and its stem within
// that folder.
struct SDetailName
{
	std::string folder;
	// A view into the caller's detail string, so it is valid only as long as that string lives.
	std::string_view stem;
};

// The checks that disassociate and list_associations share; who opens
// their messages.
SDetailName split_detail_name(SRun& run, const char* who, const char* detail)
{
	if (!detail)
		fail(run, "%sinternal error: detail_map_file_name is NULL.\n", who);
	if (!*detail)
		fail(run, "%sinternal error: detail_map_file_name is empty.\n", who);
	if (!fits_path(detail))
		fail(run, "%sinternal error: sorry, internal buffers are too small in order to copy the string \"%s\".\n",
		     who, detail);
	if (!has_extension(detail, kDetailExtension))
		fail(run, "error: %s is not the name of a detail-map file.\n", detail);
	// The stem runs from the end of the folder to the last '.', so "a.b.ddata" with no folder
	// gives the folder "./" and the stem "a.b".
	const size_t folder = folder_length(detail);
	const char* dot = strrchr(detail, '.');
	SDetailName name;
	name.folder = folder ? std::string(detail, folder) : std::string("./");
	name.stem = std::string_view(detail + folder, static_cast<size_t>(dot - detail) - folder);
	return name;
}

// Visits the entries of a detail map's folder with their paths until the
// visitor answers false; who opens the message about a path too long.
template <typename TVisit>
void for_each_folder_entry(SRun& run, const char* who, const SDetailName& detail, TVisit visit)
{
	// The folder's entries are all listed before any visit, and each path is the folder followed
	// by the entry, so the folder has to end in a separator, as "./" does.
	const char* folder = detail.folder.c_str();
	std::vector<std::string> entries;
	if (!list_folder(folder, entries))
		fail(run, "error: opendir(\"%s\") failed: %s\n", folder, strerror(errno));
	for (const std::string& entry : entries) {
		char path[kMaxPath];
		if (!format_path(path, "%s%s", folder, entry.c_str()))
			fail(run, "%sinternal error: sorry, internal buffers are too small in order to create the file name \"%s%s\".\n",
			     who, folder, entry.c_str());
		if (!visit(entry, path))
			return;
	}
}

struct SMarker
{
	std::string_view stem;
	std::string_view map;
};

// Reads a marker's entry name back: "<stem>.<map>.glue", the extension
// without regard to case, the map name the text after the last '.'.
bool read_marker(const std::string& entry, SMarker& marker)
{
	if (!has_extension(entry.c_str(), kMarkerExtension))
		return false;
	// The view ends before the last '.', which has_extension has just guaranteed is there.
	const std::string_view rest(entry.data(), entry.rfind('.'));
	const size_t dot = rest.rfind('.');
	// "a.b.m1.glue" gives the stem "a.b" and the map "m1"; "x.glue" has no second dot and
	// "a..glue" has an empty map, so both are rejected.
	if (dot == std::string_view::npos || dot + 1 == rest.size())
		return false;
	marker.stem = rest.substr(0, dot);
	marker.map = rest.substr(dot + 1);
	return true;
}

// The marker path of is_associated_to, with its checks.
void marker_path(SRun& run, const char* detail, const char* map, char (&path)[kMaxPath])
{
	static const char kWho[] = "bool is_associated_to (const char *, const char *): ";
	if (!detail)
		fail(run, "%sinternal error: detail_map_file_name must not be NULL.\n", kWho);
	if (!*detail)
		fail(run, "%sinternal error: *detail_map_file_name has a length of 0.\n", kWho);
	if (!map)
		fail(run, "%sinternal error: map_name must not be NULL.\n", kWho);
	if (!*map)
		fail(run, "%sinternal error: *map_name has a length of 0.\n", kWho);
	static const char kTooLong[] = "%ssorry, internal buffers are too small, file name is too long.\n";
	if (!fits_path(detail))
		fail(run, kTooLong, kWho);
	if (!has_extension(detail, kDetailExtension))
		fail(run, "%sthe file \"%s\" has not the name of a detail-map file.\n", kWho, detail);
	// The stem length drops ".ddata", so "d/x.ddata" with the map m becomes "d/x.m.glue".
	const int stem = static_cast<int>(strrchr(detail, '.') - detail);
	if (!format_path(path, "%.*s.%s.glue", stem, detail, map))
		fail(run, kTooLong, kWho);
}

// Runs a command's action on each detail map: those of the search directory
// that pass the filter, or the named ones. An action that answers true has
// changed the folder, and the search starts again. who opens the message
// about a name that is too long.
template <typename TAction>
void for_each_detail_map(SRun& run, int argc, char* const* argv, const char* who, TAction action)
{
	const char* dir = run.ddata_directory.get();
	if (argc == 0) {
		// With no names given, the search directory is scanned.
		const char* path = find_first_detail_map_file(run, dir);
		while (path) {
			// run.searching is cleared before the new search because find_first_detail_map_file
			// refuses to start while a search is in progress.
			if (action(path)) {
				run.searching = false;
				path = find_first_detail_map_file(run, dir);
			} else {
				path = find_next_detail_map_file(run);
			}
		}
		return;
	}
	for (int i = 0; i < argc; ++i) {
		char path[kMaxPath];
		if (!format_path(path, "%s%s", dir, argv[i]))
			fail(run,
			     "%ssorry, detail-map name is to long for internal working buffer: aborting. (file was \"%s%s\")\n",
			     who, dir, argv[i]);
		struct stat status;
		// A named file has to exist and be a regular file; one without the detail extension, or
		// one not associated with the filter map, is skipped without a message, and the action's
		// answer is not used.
		if (stat(path, &status) != 0)
			fail(run, "error: failed to stat() file \"%s\": %s\n", path, strerror(errno));
		if (!S_ISREG(status.st_mode))
			fail(run, "error: the file \"%s\" is not a regular file.\n", path);
		if (has_extension(path, kDetailExtension) && (!run.filter || is_associated_to(run, path, run.filter)))
			action(path);
	}
}

}  // namespace

bool is_associated_to(SRun& run, const char* detail_map_file_name, const char* map_name)
{
	char path[kMaxPath];
	marker_path(run, detail_map_file_name, map_name, path);
	return is_regular_file(path);
}

bool associate(SRun& run, const char* detail_map_file_name, const char* map_name)
{
	static const char kWho[] = "bool associate (const char *detail_map_file_name, const char *map_name)";
	if (!detail_map_file_name || !*detail_map_file_name)
		fail(run, "%s: internal error: detail_map_file_name is NULL or empty.\n", kWho);
	if (!exists(detail_map_file_name))
		fail(run, "error: the file \"%s\" does not exist.\n", detail_map_file_name);
	if (!map_name || !*map_name)
		fail(run, "%s: internal error: map_name is NULL or empty.\n", kWho);
	// An existing association makes the call return false and change nothing, which is how callers
	// count only new ones.
	if (is_associated_to(run, detail_map_file_name, map_name))
		return false;
	// In dummy mode the association is only announced, yet true is still returned.
	if (run.dummy) {
		say(run, "would associate \"%s\" with %s.\n", detail_map_file_name, map_name);
		return true;
	}
	char path[kMaxPath];
	marker_path(run, detail_map_file_name, map_name, path);
	if (!create_empty_file(path))
		fail(run, "error: could not create the file \"%s\": %s\n", path, strerror(errno));
	say(run, "associated \"%s\" with %s.\n", detail_map_file_name, map_name);
	return true;
}

bool disassociate(SRun& run, const char* detail_map_file_name, const char* map_name)
{
	static const char kWho[] = "void disassociate (const char *detail_map_file_name)";
	// A null map_name matches markers of every map.
	const SDetailName detail = split_detail_name(run, kWho, detail_map_file_name);
	bool found = false;
	for_each_folder_entry(run, kWho, detail, [&](const std::string& entry, const char* path) {
		SMarker marker;
		// Stems and map names compare exactly, while the marker extension ignores letter case.
		if (!read_marker(entry, marker) || marker.stem != detail.stem || (map_name && marker.map != map_name))
			return true;
		struct stat status;
		if (stat(path, &status) != 0)
			fail(run, "error: stat(\"%s\") failed: %s\n", path, strerror(errno));
		// An entry that is not a regular file is skipped, even if its name reads as a marker.
		if (!S_ISREG(status.st_mode))
			return true;
		if (!found) {
			if (run.dummy)
				say(run, "Would disassociate \"%s\" from\n", detail_map_file_name);
			else
				say(run, "Disassociating \"%s\" from\n", detail_map_file_name);
		}
		found = true;
		say(run, "\t%.*s\n", static_cast<int>(marker.map.size()), marker.map.data());
		if (!run.dummy && remove(path) != 0)
			fail(run, "error: failed to delete \"%s\": %s", path, strerror(errno));
		// A named map has one marker.
		return !map_name;
	});
	// True only when at least one marker matched, whether or not it was deleted in dummy mode.
	return found;
}

void list_associations(SRun& run, const char* detail_map_file_name)
{
	static const char kWho[] = "void list_associations (const char *detail_map_file_name)";
	const SDetailName detail = split_detail_name(run, kWho, detail_map_file_name);
	bool printed = false;
	for_each_folder_entry(run, kWho, detail, [&](const std::string& entry, const char* path) {
		// The extension is checked first, so only marker candidates are stat()ed.
		if (!has_extension(entry.c_str(), kMarkerExtension))
			return true;
		struct stat status;
		if (stat(path, &status) != 0)
			fail(run, "error: stat(\"%s\") failed: %s\n", path, strerror(errno));
		SMarker marker;
		if (!S_ISREG(status.st_mode) || !read_marker(entry, marker) || marker.stem != detail.stem)
			return true;
		if (!printed)
			say(run, "the map \"%s\" is associated with the following maps:\n", detail_map_file_name);
		printed = true;
		say(run, "\t%.*s\n", static_cast<int>(marker.map.size()), marker.map.data());
		return true;
	});
	if (!printed)
		say(run, "\"%s\" is not associated to a map.\n", detail_map_file_name);
}

// The search keeps its state in run: the folder's listing, the next entry to look at, the folder
// and the in-progress flag.
const char* find_first_detail_map_file(SRun& run, const char* dir_name)
{
	static const char kWho[] = "const char * find_first_detail_map_file(const char *dir_name)";
	if (run.searching)
		fail(run, "%s: internal error: search is already in progress.\n", kWho);
	if (!dir_name)
		fail(run, "%s: internal error: dir_name is NULL.\n", kWho);
	if (!fits_path(dir_name))
		fail(run, "%s: internal error: sorry, the internal buffers are to small in order to copy \"%s\".\n", kWho,
		     dir_name);
	if (!list_folder(dir_name, run.find_entries))
		fail(run, "error: opendir() for directory \"%s\" failed: %s\n", dir_name, strerror(errno));
	run.find_dir = dir_name;
	run.find_next = 0;
	run.searching = true;
	return find_next_detail_map_file(run);
}

const char* find_next_detail_map_file(SRun& run)
{
	static const char kWho[] = "const char * find_next_detail_map_file(const char *dir_name)";
	if (!run.searching)
		fail(run, "%s: internal error: find_dir is NULL. Call find_first_detail_map_file(const char *) first.\n", kWho);
	while (run.find_next < run.find_entries.size()) {
		const std::string& entry = run.find_entries[run.find_next++];
		char path[kMaxPath];
		if (!format_path(path, "%s%s", run.find_dir.c_str(), entry.c_str()))
			fail(run,
			     "%s: internal error: sorry, detail-map name is to long for internal working buffer: aborting. (file "
			     "was \"%s%s\")\n",
			     kWho, run.find_dir.c_str(), entry.c_str());
		// The name and the filter are checked before stat(), so the stat() call is made only for
		// candidates.
		if (!has_extension(entry.c_str(), kDetailExtension) || (run.filter && !is_associated_to(run, path, run.filter)))
			continue;
		struct stat status;
		if (stat(path, &status) != 0)
			fail(run, "stat (\"%s\") failed: %s\n", path, strerror(errno));
		if (S_ISREG(status.st_mode)) {
			// The path is copied into run.found, which the next call overwrites.
			memcpy(run.found, path, sizeof path);
			return run.found;
		}
	}
	// Reaching the end clears the search state, so find_first_detail_map_file may be called again.
	run.searching = false;
	run.find_entries.clear();
	return nullptr;
}

void associate_files_in_dir(SRun& run, const char* dir_name)
{
	if (!dir_name || !*dir_name)
		fail(run, "void associate_files_in_dir (const char *dir_name, const bool do_association = false): internal "
		          "error: dir_name is NULL or is empty.\n");
	say(run, "searching directory \"%s\"...\n", dir_name);
	std::vector<std::string> entries;
	if (!list_folder(dir_name, entries))
		fail(run, "Failed to open directory \"%s\": %s\n", dir_name, strerror(errno));
	int count = 0;
	for (const std::string& entry : entries) {
		char path[kMaxPath];
		if (!format_path(path, "%s%s", dir_name, entry.c_str()))
			fail(run, "sorry, detail-map name is to long for internal working buffer: aborting.\n");
		struct stat status;
		if (stat(path, &status) != 0)
			fail(run, "stat (\"%s\") failed: %s\n", entry.c_str(), strerror(errno));
		// Only a name whose first ".ddata" ends it, letter case counting.
		const size_t ddata = entry.find(kDetailExtension);
		// Unlike has_extension, this requires the first ".ddata" to end the name, so
		// "a.ddata.ddata" is skipped; associate's answer decides the count, so files already
		// associated are not counted.
		if (S_ISREG(status.st_mode) && ddata != std::string::npos && ddata + strlen(kDetailExtension) == entry.size() &&
		    associate(run, path, run.map_name))
			++count;
	}
	if (count)
		say(run, "associated %d files.\n", count);
	else
		say(run, "associated no files.\n");
}

void associate_arg_files(SRun& run, int argc, char* const* argv)
{
	const char* dir = run.ddata_directory.get();
	for (int i = 0; i < argc; ++i) {
		char path[kMaxPath];
		if (!format_path(path, "%s%s", dir, argv[i]))
			fail(run,
			     "void associate_arg_files (int argc, char **argv): sorry, file name \"%s%s\" is too long for internal "
			     "buffers. aborting.\n",
			     dir, argv[i]);
		// Nothing is checked here before associate, which fails on a file that does not exist; its
		// answer is not used.
		associate(run, path, run.map_name);
	}
}

void cmd_associate(SRun& run, int argc, char* const* argv)
{
	// Both a missing and an empty map name stop the command before anything is associated.
	if (!run.map_name)
		fail(run, "error: -m option is missing but needed by -a.\n");
	if (!*run.map_name)
		fail(run, "error: map name specified using the -m option has no length.\n");
	say(run, "associating '*.ddata's to map \"%s\"...\n", run.map_name);
	if (argc == 0)
		associate_files_in_dir(run, run.ddata_directory.get());
	else
		associate_arg_files(run, argc, argv);
	say(run, "done.\n");
}

void cmd_clear_association(SRun& run, int argc, char* const* argv)
{
	// In dummy mode nothing is deleted, so the lambda returns false and the search carries on
	// instead of starting over.
	for_each_detail_map(run, argc, argv, "void cmd_clear_association(int argc, char **argv): internal error: ",
	                    [&run](const char* path) {
		                    // Deleted markers change the folder's listing.
		                    return disassociate(run, path, run.map_name) && !run.dummy;
	                    });
}

void cmd_list(SRun& run, int argc, char* const* argv)
{
	// Listing changes nothing in the folder, so the lambda returns false and the search is never
	// restarted.
	for_each_detail_map(run, argc, argv, "void cmd_list(int argc, char **argv): ", [&run](const char* path) {
		say(run, "%s\n", path);
		return false;
	});
}

void cmd_info(SRun& run, int argc, char* const* argv)
{
	// Returns false for the same reason: printing a detail map's associations does not change the
	// folder.
	for_each_detail_map(run, argc, argv, "void cmd_info(int argc, char **argv): internal error: ",
	                    [&run](const char* path) {
		                    list_associations(run, path);
		                    return false;
	                    });
}

}  // namespace plotswap
