// Options, the help and version texts, the search directory.
#include "tools/plotswap/tests/PlotswapFixture.h"

#include <sstream>

namespace plotswap_test {
namespace {

using CCommandLineTest = CPlotswapTest;

// Splits text at each '\n' without keeping it; a final '\n' adds no empty line, but an empty line
// between two breaks is kept.
std::vector<std::string> Lines(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream stream(text);
	for (std::string line; std::getline(stream, line);)
		lines.push_back(line);
	return lines;
}

TEST_F(CCommandLineTest, HelpTextHasItsFixedLinesInOrder)
{
	// With no arguments the help is printed with status 0.
	const SResult help = Run({});
	EXPECT_EQ(help.status, 0);
	EXPECT_EQ(help.err, "");
	const std::string& text = help.out;
	// rfind with position 0 checks that the text starts with this prefix.
	EXPECT_EQ(text.rfind("Manages associations of detail-map to maps.\n\nUsage: Plotswap [<command>]", 0), 0u);
	ASSERT_GE(text.size(), 4u);
	EXPECT_EQ(text.substr(text.size() - 4), ".\n\n\n");

	// Entries in their order, each line of an entry's text starting at column 13.
	const char* const order[] = {"Commands:", " -a ", " -c ", " -h ", " -i ", " -n <ddb> ", " -l ", " -t <ttmm> ",
	                             " -v ", "Options:", " -d <dir> ", " -f <name> ", " -m <name> ", " -0 "};
	size_t at = 0;
	for (const char* entry : order) {
		const size_t found = text.find(std::string("\n") + entry, at);
		ASSERT_NE(found, std::string::npos) << entry;
		// Each search starts just after the newline before the previous entry, so the entries must
		// appear in this order.
		at = found + 1;
	}
	EXPECT_NE(text.find("\n -h         Prints this help.\n"), std::string::npos);
	EXPECT_NE(text.find("\n -t <ttmm>  Extracts custom TTMs from specified '*.ttmm' file.\n"), std::string::npos);
	// Only the lines from "Commands:" on are checked for the column layout.
	const std::vector<std::string> lines = Lines(text.substr(text.find("Commands:\n")));
	for (const std::string& line : lines) {
		if (line.empty() || line == "Commands:" || line == "Options:")
			continue;
		ASSERT_GT(line.size(), 12u) << line;
		// An entry line has a space at index 11 and its text at index 12: in " -h         Prints
		// this help." indices 3 to 11 are spaces and index 12 is 'P'. A continuation line starts
		// with 12 spaces.
		if (line.rfind(" -", 0) == 0)
			EXPECT_EQ(line.substr(11, 1), " ") << line;
		else
			EXPECT_EQ(line.substr(0, 12), std::string(12, ' ')) << line;
		EXPECT_NE(line[12], ' ') << line;
	}

	// -h, dummy mode with -h, and options after a file argument give the same text.
	EXPECT_EQ(Run({"-h"}).out, text);
	// With -0 the output still equals the help text, so dummy mode is not announced before the
	// help.
	EXPECT_EQ(Run({"-0", "-h"}).out, text);
	// -l after a.ddata is not read as a command, so the run prints the help with status 0.
	const SResult afterFile = Run({"a.ddata", "-l"});
	EXPECT_EQ(afterFile.status, 0);
	EXPECT_EQ(afterFile.out, text);
}

TEST_F(CCommandLineTest, VersionTextNamesTheVersion)
{
	for (const std::vector<std::string>& args : {std::vector<std::string>{"-v"}, {"-0", "-v"}}) {
		const SResult version = Run(args);
		EXPECT_EQ(version.status, 0);
		EXPECT_EQ(version.err, "");
		// The output starts with the version line, so -0 is not announced before it either.
		EXPECT_EQ(version.out.rfind("Plotswap, version 0.3.\n", 0), 0u) << version.out;
		EXPECT_NE(version.out.find("GNU Lesser General Public License"), std::string::npos);
	}
}

TEST_F(CCommandLineTest, RefusedCommandLinesWriteNothing)
{
	Write("a.ddata");
	const std::string kHint = "Use Plotswap -h to print a brief help for available options.\n";
	// Each row is refused with status 1 and no output. A second command names both letters, -m
	// with no value is reported as an unknown option, and map names given with -m or -f must hold
	// no '/' or '\'; -m also refuses '.'.
	const struct
	{
		std::vector<std::string> args;
		std::string err;
	} rows[] = {
		{{"-l", "-i"}, "error: cannot perform command 'i'. You specified to perform the command\n'l' already.\n"},
		{{"-l", "-l"}, "error: cannot perform command 'l'. You specified to perform the command\n'l' already.\n"},
		{{"-t", "x.ttmm", "-n", "x.ddb"},
		 "error: cannot perform command 'n'. You specified to perform the command\n't' already.\n"},
		{{"-x"}, "Unknown option x.\n" + kHint},
		{{"-l", "-m"}, "Unknown option m.\n" + kHint},
		{{"-a", "-m", "../city"},
		 "error: the map name \"../city\" given with -m must not contain '/' or '\\'.\n"},
		{{"-a", "-m", "c\\ity"}, "error: the map name \"c\\ity\" given with -m must not contain '/' or '\\'.\n"},
		{{"-a", "-m", "new.york"}, "error: the map name \"new.york\" given with -m must not contain '.'.\n"},
		{{"-l", "-f", "a/b"}, "error: the map name \"a/b\" given with -f must not contain '/' or '\\'.\n"},
	};
	for (const auto& row : rows) {
		// Options after the refused one are never read, so -d comes first.
		std::vector<std::string> args = {"-d", Dir()};
		args.insert(args.end(), row.args.begin(), row.args.end());
		const SResult result = Run(args);
		EXPECT_EQ(result.status, 1) << row.err;
		EXPECT_EQ(result.out, "") << row.err;
		EXPECT_EQ(result.err, row.err);
		// No row creates or removes a file in the folder.
		EXPECT_EQ(Files(), std::vector<std::string>{"a.ddata"}) << row.err;
	}
}

TEST_F(CCommandLineTest, DummyModeIsAnnouncedFirst)
{
	Write("a.ddata");
	const SResult list = Run({"-0", "-l", "-d", Dir()});
	EXPECT_EQ(list.status, 0);
	// The dummy announcement is the first output line, ahead of the listed path.
	EXPECT_EQ(list.out, "working in dummy mode.\n" + Path("a.ddata") + "\n");
}

TEST_F(CCommandLineTest, SearchDirectoryEndsWithASlash)
{
	MakeFolder("maps");
	Write("maps/a.ddata");
	// A folder whose name ends in '\', a legal name character on POSIX file systems.
	MakeFolder("back\\");
	Write("back\\/b.ddata");
	const struct
	{
		std::string dir;
		std::string out;
	} rows[] = {
		{Path("maps"), Path("maps/a.ddata\n")},
		{Path("maps/"), Path("maps/a.ddata\n")},
		{Path("back\\"), Path("back\\/b.ddata\n")},
	};
	// A '/' is added only when the path does not already end with one; a trailing '\' does not
	// count, giving back\/b.ddata.
	for (const auto& row : rows)
		EXPECT_EQ(Run({"-l", "-d", row.dir}).out, row.out) << row.dir;

	// A later -d replaces the earlier one; without -d the current folder is searched.
	EXPECT_EQ(Run({"-d", Path("back\\"), "-d", Path("maps"), "-l"}).out, Path("maps/a.ddata\n"));
	const CCurrentFolder current(Path("maps"));
	// Without -d the printed paths start with "./", also for a named file.
	EXPECT_EQ(Run({"-l"}).out, "./a.ddata\n");
	EXPECT_EQ(Run({"-l", "a.ddata"}).out, "./a.ddata\n");
}

}  // namespace
}  // namespace plotswap_test
