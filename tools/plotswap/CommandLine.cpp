// The Plotswap run: options, help and version texts, the search directory.
#include "tools/plotswap/PlotswapRun.h"

#include <cstring>
#include <new>
#include <unistd.h>

namespace plotswap {

namespace {

// '+' stops the parser at the first argument that is no option, so file
// names come last and options after them are file names too.
constexpr char kOptions[] = "+achiln:t:v0d:f:m:";

// Printed by -h and also whenever no command option was given, since run_command falls back to
// 'h'.
constexpr char kHelp[] =
	"Manages associations of detail-map to maps.\n"
	"\n"
	"Usage: Plotswap [<command>] [<options>] [<files>]\n"
	"\n"
	"Commands:\n"
	" -a         Associates the <files> with the map given by -m. Without\n"
	"            <files> every '*.ddata' file of the search directory is\n"
	"            associated; -d sets the search directory (the current\n"
	"            directory when omitted).\n"
	"\n"
	" -c         Clears the associations of the <files> with the map given by\n"
	"            -m. Without <files> every '*.ddata' file of the search\n"
	"            directory that matches the filter is processed; without -m\n"
	"            all associations of each detail map are cleared; -f limits\n"
	"            the work to detail maps associated with a given map.\n"
	"\n"
	" -h         Prints this help.\n"
	"\n"
	" -i         Prints the associations of the detail maps found through\n"
	"            <files> and the -d and -f options.\n"
	"\n"
	" -n <ddb>   Creates the '*.name' files of the maps listed in the\n"
	"            detail-map database file <ddb>, without testing whether a\n"
	"            name file exists already.\n"
	"\n"
	" -l         Prints a list of the detail maps found through <files> and\n"
	"            the -d and -f options.\n"
	"\n"
	" -t <ttmm>  Extracts custom TTMs from specified '*.ttmm' file.\n"
	"\n"
	" -v         Prints the version of the program.\n"
	"\n"
	"Options:\n"
	" -d <dir>   The directory in which the command works (the current\n"
	"            directory when omitted).\n"
	"\n"
	" -f <name>  Name of a map used as filter: only detail maps associated\n"
	"            with that map are processed.\n"
	"\n"
	" -m <name>  Name of the map the detail maps are to be associated with.\n"
	"\n"
	" -0         Dummy mode: all messages are printed as if the command were\n"
	"            performed, and nothing is changed.\n"
	"\n"
	"\n";

constexpr char kVersion[] =
	"Plotswap, version 0.3.\n"
	"Copyright (C) the KorvathQuarrow developers.\n"
	"Options are read with getopt of the GNU C Library, which is free software\n"
	"under the GNU Lesser General Public License, version 2.1 or later.\n";

// fail prints the message and throws SRunEnd, so this never returns and the second command letter
// is never stored.
void command_already_given(SRun& run, char command)
{
	fail(run, "error: cannot perform command '%c'. You specified to perform the command\n'%c' already.\n", command,
	     run.command);
}

// Allows one command per run: for "-a -c" the 'c' ends the run with status 1, naming 'a' as the
// command already chosen.
void choose(SRun& run, char command)
{
	if (run.command)
		command_already_given(run, command);
	run.command = command;
}

// A map name becomes part of a marker's file name.
void check_map_option(SRun& run, char option, const char* name)
{
	if (holds_separator(name))
		fail(run, "error: the map name \"%s\" given with -%c must not contain '/' or '\\'.\n", name, option);
	// Markers are read back with the text after their last '.' as the map
	// name, so a marker of a dotted name would never be found again.
	if (option == 'm' && strchr(name, '.'))
		fail(run, "error: the map name \"%s\" given with -m must not contain '.'.\n", name);
}

void read_options(SRun& run, int argc, char* const argv[])
{
	// With glibc's getopt, 0 instead of 1 also resets its internal state, so the leading '+' of
	// kOptions is honoured again.
	optind = 0;  // a fresh parse for every run of the process
	// getopt prints its own message for an unknown option or a missing argument, which the default
	// branch relies on.
	opterr = 1;
	int option;
	while ((option = getopt(argc, argv, kOptions)) != -1) {
		switch (option) {
		case 'a':
		case 'c':
		case 'h':
		case 'i':
		case 'l':
		case 'v':
			choose(run, static_cast<char>(option));
			break;
		case 'n':
			choose(run, 'n');
			// Keeps a pointer into argv, not a copy, so argv must outlive the run.
			run.ddb_file = optarg;
			break;
		case 't':
			choose(run, 't');
			run.ttmm_file = optarg;
			break;
		case '0':
			// Only sets a flag, so -0 combines with any command in any position before the files.
			run.dummy = true;
			break;
		case 'd':
			// Takes effect at once, and a later -d replaces an earlier one.
			set_ddata_directory(run, optarg);
			break;
		case 'f':
			// Only -m is also refused a '.', so a dotted filter name is accepted.
			check_map_option(run, 'f', optarg);
			run.filter = optarg;
			break;
		case 'm':
			check_map_option(run, 'm', optarg);
			run.map_name = optarg;
			break;
		default:
			// getopt has printed its own diagnostic.
			fail(run, "Unknown option %c.\nUse Plotswap -h to print a brief help for available options.\n", optopt);
		}
	}
}

void run_command(SRun& run, int argc, char* const argv[])
{
	// Runs before the options so that "./" is the directory unless some -d replaces it.
	set_ddata_directory(run, "");
	read_options(run, argc, argv);
	if (!run.command)
		run.command = 'h';
	// Help and version change nothing, so the dummy notice is left out for them; "Plotswap -0"
	// alone prints only the help.
	if (run.dummy && run.command != 'h' && run.command != 'v')
		say(run, "working in dummy mode.\n");

	// The '+' in kOptions makes getopt stop at the first non-option, leaving optind on it: for
	// "Plotswap -a -m X a.ddata b.ddata", argc is 6, optind is 4 and files is 2.
	const int files = argc - optind;
	char* const* file = argv + optind;
	switch (run.command) {
	case 'a':
		cmd_associate(run, files, file);
		break;
	case 'c':
		cmd_clear_association(run, files, file);
		break;
	case 'i':
		cmd_info(run, files, file);
		break;
	case 'l':
		cmd_list(run, files, file);
		break;
	// -n and -t take their file from their option argument and ignore any trailing files.
	case 'n':
		cmd_create_names(run);
		break;
	case 't':
		cmd_extract_ttms(run);
		break;
	case 'v':
		fputs(kVersion, run.io.out);
		break;
	default:
		fputs(kHelp, run.io.out);
		break;
	}
}

}  // namespace

// Stores the directory with a trailing '/' so file names can be appended directly: "" becomes
// "./", "maps" becomes "maps/" and "maps/" stays as it is; a null dir ends the run.
void set_ddata_directory(SRun& run, const char* dir)
{
	static const char kWho[] = "void set_ddata_directory (const char *)";
	if (!dir)
		fail(run, "%s: internal error: ddata directory is NULL.\n", kWho);
	if (!*dir) {
		char* copy = strdup("./");
		if (!copy)
			fail(run, "%s: failed to copy string.\n", kWho);
		run.ddata_directory.reset(copy);
		return;
	}
	// dir is non-empty here, so strlen(dir) - 1 is a valid index.
	const char* slash = dir[strlen(dir) - 1] == '/' ? "" : "/";
	// With a null buffer and size 0, snprintf only returns the length it would write; a negative
	// value is an encoding error.
	const int length = snprintf(nullptr, 0, "%s%s", dir, slash);
	char* text = length >= 0 ? static_cast<char*>(malloc(static_cast<size_t>(length) + 1)) : nullptr;
	if (!text)
		fail(run, "%s: allocation failed.\n", kWho);
	// text is not owned by run yet, so it is freed before fail throws.
	if (snprintf(text, static_cast<size_t>(length) + 1, "%s%s", dir, slash) != length) {
		free(text);
		fail(run, "%s: snprintf() failed.\n", kWho);
	}
	run.ddata_directory.reset(text);
}

int plotswap_main(int argc, char* const argv[], const SPlotswapIo& io)
{
	SRun run(io);
	// Every error path goes through fail, which throws SRunEnd; its message is already printed, so
	// the handler only sets the status.
	try {
		run_command(run, argc, argv);
	} catch (const SRunEnd&) {
		run.status = 1;
	} catch (const std::bad_alloc&) {
		complain(run, "error: out of memory.\n");
		run.status = 1;
	}
	// Ensures progress text is written before the caller exits or reuses the stream.
	fflush(run.io.out);
	return run.status;
}

}  // namespace plotswap
