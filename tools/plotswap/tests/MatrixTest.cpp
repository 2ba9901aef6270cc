// Moving custom matrices out of map matrix files: -t.
#include "tools/plotswap/tests/PlotswapFixture.h"

#include <cerrno>
#include <unistd.h>

namespace plotswap_test {
namespace {

using Names = std::vector<std::string>;
using CMatrixTest = CPlotswapTest;

// Appends end after every line, the last one included; no lines give an empty text.
std::string Join(const Names& lines, const std::string& end = "\n")
{
	std::string text;
	for (const std::string& line : lines)
		text += line + end;
	return text;
}

// Each matrix here has width times height value lines: Asphalt, 2 by 1, has two, and so does
// Bridge, 1 by 2. Asphalt is the matrix the runs keep in the matrix file.
const Names kAsphalt = {"MATRIX NAME:Asphalt", "MATRIX WIDTH:2", "MATRIX HEIGHT:1", "FF00", "0x1a"};
const Names kBridge = {"MATRIX NAME:Bridge", "MATRIX WIDTH:1", "MATRIX HEIGHT:2", "7", "C"};
// Its header lines use other words before the colons, and its name differs from Asphalt only in
// case, yet it is extracted as the custom TTM "asphalt".
const Names kLower = {"name of this one:asphalt", "w:1", "h:1", " -3"};

// Joins the parts in the order given.
Names Concat(std::initializer_list<Names> parts)
{
	Names all;
	for (const Names& part : parts)
		all.insert(all.end(), part.begin(), part.end());
	return all;
}

TEST_F(CMatrixTest, CustomMatricesMoveToFilesOfTheirOwn)
{
	MakeFolder("maps");
	for (const std::string end : {"\n", "\r\n"}) {
		// A blank line and a line of a space and a tab follow the last matrix and are accepted.
		const std::string matrix = Join(Concat({{"MATRIX COUNT:3"}, kAsphalt, kBridge, kLower}), end) + end + " \t" + end;
		Write("maps/island.ttmm", matrix);
		const SResult result = Run({"-t", Path("maps/island.ttmm")});
		EXPECT_EQ(result.status, 0);
		EXPECT_EQ(result.err, "");
		EXPECT_EQ(result.out, "found custom TTM \"Bridge\".\n"
		                      "found custom TTM \"asphalt\".\n"
		                      "have extracted 2 custom TTMs.\n");
		// Each custom matrix goes to <TTM name>.<matrix file stem>.ttm beside the matrix file; in
		// the second pass the files from the first are replaced.
		EXPECT_EQ(Files("maps"), (Names{"Bridge.island.ttm", "asphalt.island.ttm", "island.ttmm"}));
		// The rewritten matrix file keeps only Asphalt, with its count in four digits, LF line
		// ends even for CRLF input, and no trailing blank lines.
		EXPECT_EQ(Read("maps/island.ttmm"), Join(Concat({{"MATRIX COUNT:0001"}, kAsphalt})));
		EXPECT_EQ(Read("maps/Bridge.island.ttm"), Join(kBridge));
		EXPECT_EQ(Read("maps/asphalt.island.ttm"), Join(kLower));
	}
}

TEST_F(CMatrixTest, LongestLineIsCopiedWhole)
{
	// 'F' and kMaxLine - 2 letters make a line of kMaxLine - 1 characters, the longest accepted;
	// one more gives the too-long error tested below.
	const std::string longest = "F" + std::string((plotswap::kMaxLine - 1) - 1, 'x');
	Write("a.ttmm", Join({"MATRIX COUNT:1", "MATRIX NAME:Road", "MATRIX WIDTH:1", "MATRIX HEIGHT:1", longest}));
	EXPECT_EQ(Run({"-t", Path("a.ttmm")}).status, 0);
	EXPECT_EQ(Read("Road.a.ttm"), Join({"MATRIX NAME:Road", "MATRIX WIDTH:1", "MATRIX HEIGHT:1", longest}));
	// With no matrix left, the count becomes 0000 and the file holds only that line.
	EXPECT_EQ(Read("a.ttmm"), "MATRIX COUNT:0000\n");
}

TEST_F(CMatrixTest, DummyModeChangesNoFile)
{
	const std::string matrix = Join(Concat({{"MATRIX COUNT:2"}, kBridge, kAsphalt}));
	Write("island.ttmm", matrix);
	// Dummy mode reports only Bridge as custom, says it would extract 1, and touches no file.
	const SResult result = Run({"-0", "-t", Path("island.ttmm")});
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.out, "working in dummy mode.\n"
	                      "found custom TTM \"Bridge\".\n"
	                      "would create file \"" + Path("Bridge.island.ttm") + "\".\n"
	                      "would have extracted 1 custom TTMs.\n");
	EXPECT_EQ(Files(), Names{"island.ttmm"});
	EXPECT_EQ(Read("island.ttmm"), matrix);
}

TEST_F(CMatrixTest, WithoutCustomMatricesTheFileStays)
{
	// A count of zero, a count of 0001 with only Asphalt, and a negative count with a blank line
	// all find no custom TTM.
	for (const std::string& matrix : {Join({"MATRIX COUNT:0"}), Join(Concat({{"MATRIX COUNT:0001"}, kAsphalt})),
	                                  Join({"MATRIX COUNT:-4", ""})}) {
		Write("x.ttmm", matrix);
		const SResult result = Run({"-t", Path("x.ttmm")});
		EXPECT_EQ(result.status, 0);
		EXPECT_EQ(result.out, "did not find any custom TTMs. No TTMs have been extracted.\n");
		EXPECT_EQ(Files(), Names{"x.ttmm"});
		// The file is left byte for byte, so a count such as 0001 is not rewritten.
		EXPECT_EQ(Read("x.ttmm"), matrix);
	}
}

TEST_F(CMatrixTest, FaultyMatrixFilesStayAsTheyWere)
{
	const std::string p = Path("m.ttmm");
	// kMaxLine characters, one more than the longest accepted line.
	const std::string tooLong((plotswap::kMaxLine - 1) + 1, '1');
	const struct
	{
		Names lines;
		std::string err;
	} rows[] = {
		{{}, "error: failed to read from \"" + p + "\": Success\n"},
		{{"MATRIX COUNT:10000"},
		 "void cmd_extract_ttms(): internal error: sorry, this program can handle only a maximzm of 9999 TTMs.\n"},
		{{"MATRIX COUNT:99999999999999999999999"},
		 "void cmd_extract_ttms(): internal error: sorry, this program can handle only a maximzm of 9999 TTMs.\n"},
		{{"MATRIX COUNT:many"}, "error: failed to read MATRIX COUNT from \"" + p + "\": Invalid argument\n"},
		{{"COUNT:1"}, "error: failed to read MATRIX COUNT from \"" + p + "\": Invalid argument\n"},
		{{"MATRIX COUNT:1"}, "syntax error: near line 1 in file \"" + p + "\".\n"},
		{{"MATRIX COUNT:1", "MATRIX NAME Bridge"}, "syntax error:\"" + p + "\":2: missing colon.\n"},
		{{"MATRIX COUNT:1", "MATRIX NAME:"}, "syntax error:\"" + p + "\":2: missing TTM name.\n"},
		{{"MATRIX COUNT:1", "MATRIX NAME:../Bridge"},
		 "syntax error:\"" + p + "\":2: the TTM name \"../Bridge\" must not contain '/' or '\\'.\n"},
		{{"MATRIX COUNT:1", "MATRIX NAME:a\\b"},
		 "syntax error:\"" + p + "\":2: the TTM name \"a\\b\" must not contain '/' or '\\'.\n"},
		{{"MATRIX COUNT:1", "MATRIX NAME:Asphalt", "MATRIX WIDTH 1"},
		 "syntax error: missing colon in file \"" + p + "\", line number 3.\n"},
		{{"MATRIX COUNT:1", "MATRIX NAME:Asphalt", "MATRIX WIDTH:"},
		 "syntax error: missing MATRIX WIDTH value in file \"" + p + "\", line number 3.\n"},
		{{"MATRIX COUNT:1", "MATRIX NAME:Asphalt", "MATRIX WIDTH:-2"},
		 "syntax error:\"" + p + "\":3: MATRIX WIDTH must not be <= 0.\n"},
		{{"MATRIX COUNT:1", "MATRIX NAME:Asphalt", "MATRIX WIDTH:0"},
		 "syntax error:\"" + p + "\":3: MATRIX WIDTH must not be <= 0.\n"},
		{{"MATRIX COUNT:1", "MATRIX NAME:Asphalt", "MATRIX WIDTH:wide"},
		 "syntax error:\"" + p + "\":3: MATRIX WIDTH must not be <= 0.\n"},
		{{"MATRIX COUNT:1", "MATRIX NAME:Asphalt", "MATRIX WIDTH:1", "MATRIX HEIGHT:"},
		 "syntax error: missing MATRIX HEIGHT value in file \"" + p + "\", line number 4.\n"},
		{{"MATRIX COUNT:1", "MATRIX NAME:Asphalt", "MATRIX WIDTH:1", "MATRIX HEIGHT:0"},
		 "syntax error:\"" + p + "\":4: MATRIX HEIGHT must not be <= 0.\n"},
		{{"MATRIX COUNT:1", "MATRIX NAME:Asphalt", "MATRIX WIDTH:1", "MATRIX HEIGHT:2", "1F", "zz"},
		 "syntax error:\"" + p + "\":6: \"zz\" is no valid hex number.\n"},
		{{"MATRIX COUNT:1", "MATRIX NAME:Asphalt", "MATRIX WIDTH:3000000000", "MATRIX HEIGHT:99999999999999999999", "1"},
		 "syntax error: near line 5 in file \"" + p + "\".\n"},
		{{"MATRIX COUNT:1", "MATRIX NAME:Asphalt", "MATRIX WIDTH:1", "MATRIX HEIGHT:1", tooLong},
		 "syntax error:\"" + p + "\":5: the line is longer than 1023 characters.\n"},
		{Concat({{"MATRIX COUNT:1"}, kBridge, {"", "MATRIX NAME:Asphalt"}}),
		 "syntax error:\"" + p + "\":8: line after the last matrix.\n"},
		{Concat({{"MATRIX COUNT:2"}, kBridge, kBridge}),
		 "syntax error:\"" + p + "\":7: the custom TTM \"Bridge\" is given a second time.\n"},
	};
	for (const auto& row : rows) {
		const std::string matrix = Join(row.lines);
		Write("m.ttmm", matrix);
		const SResult result = Run({"-t", p});
		EXPECT_EQ(result.status, 1) << row.err;
		EXPECT_EQ(result.err, row.err);
		EXPECT_EQ(Read("m.ttmm"), matrix) << row.err;
		// Only custom files written whole before the fault, and the new matrix file, stay beside it.
		for (const std::string& name : Files()) {
			if (name != "m.ttmm" && name != "m.ttmm.plotswaptmp") {
				EXPECT_EQ(Read(name), Join(kBridge)) << row.err << name;
			}
		}
	}
	// Bridge.m.ttm comes from the last two rows, where Bridge was written whole before the error,
	// and the new matrix file m.ttmm.plotswaptmp is left beside m.ttmm.
	EXPECT_EQ(Files(), (Names{"Bridge.m.ttm", "m.ttmm", "m.ttmm.plotswaptmp"}));
}

TEST_F(CMatrixTest, RefusedMatrixFileNames)
{
	Write("noext");
	MakeFolder("x.ttmm.plotswaptmp");  // a folder in the way of the new matrix file
	Write("x.ttmm", Join({"MATRIX COUNT:0"}));
	// An empty path, a missing file, a name without the .ttmm extension and a folder in place of
	// the new matrix file are each refused with no output; the extension error names the file
	// without its folder.
	const struct
	{
		std::string path;
		std::string err;
	} rows[] = {
		{"", "error: you must specify the file name of the '*.ttmm' from which the custom\nTTMs shall be extracted.\n"},
		{Path("none.ttmm"), "error: the file \"" + Path("none.ttmm") + "\" does not exits.\n"},
		{Path("noext"), "error: \"noext\" is not the name of a '*.ttmm' file.\n"},
		{Path("x.ttmm"), "error: failed to open \"" + Path("x.ttmm.plotswaptmp") + "\" for writing: Is a directory"},
	};
	for (const auto& row : rows) {
		const SResult result = Run({"-t", row.path});
		EXPECT_EQ(result.status, 1);
		EXPECT_EQ(result.out, "");
		EXPECT_EQ(result.err, row.err);
	}
	EXPECT_EQ(Files(), (Names{"noext", "x.ttmm", "x.ttmm.plotswaptmp"}));
}

// Given as rename_file, it makes every rename fail as a move across file systems does, with errno
// EXDEV.
int FailToRename(const char*, const char*)
{
	errno = EXDEV;
	return -1;
}

TEST_F(CMatrixTest, FailedRenameLeavesTheMatrixFileWhole)
{
	const std::string matrix = Join(Concat({{"MATRIX COUNT:2"}, kAsphalt, kBridge}));
	Write("island.ttmm", matrix);
	plotswap::SPlotswapIo io;
	io.rename_file = &FailToRename;
	const SResult result = Run({"-t", Path("island.ttmm")}, io);
	EXPECT_EQ(result.status, 1);
	// Bridge is extracted before the rename is tried, so its file stays after the failure.
	EXPECT_EQ(result.out, "found custom TTM \"Bridge\".\n");
	EXPECT_EQ(result.err, "error: failed to rename \"" + Path("island.ttmm.plotswaptmp") + "\" to \"" +
	                          Path("island.ttmm") + "\": Invalid cross-device link\n");
	// The original keeps its content while the new content waits in the .plotswaptmp file.
	EXPECT_EQ(Read("island.ttmm"), matrix);
	EXPECT_EQ(Read("island.ttmm.plotswaptmp"), Join(Concat({{"MATRIX COUNT:0001"}, kAsphalt})));
	EXPECT_EQ(Read("Bridge.island.ttm"), Join(kBridge));
}

TEST_F(CMatrixTest, FullDiskLeavesTheMatrixFileWhole)
{
	// Writes to /dev/full fail with ENOSPC, so a symlink to it makes one output file fail.
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	const std::string matrix = Join(Concat({{"MATRIX COUNT:2"}, kAsphalt, kBridge}));
	Write("island.ttmm", matrix);
	// The first row breaks the new matrix file, reported as a failed seek; the second breaks
	// Bridge's custom file.
	const struct
	{
		std::string full;
		std::string err;
	} rows[] = {
		{"island.ttmm.plotswaptmp", "error: seek failed: No space left on device\n"},
		{"Bridge.island.ttm",
		 "error: failed to write to file \"" + Path("Bridge.island.ttm") + "\": No space left on device\n"},
	};
	for (const auto& row : rows) {
		// Removes whatever an earlier run left under that name; the result is not checked.
		unlink(Path(row.full).c_str());
		ASSERT_EQ(symlink("/dev/full", Path(row.full).c_str()), 0);
		const SResult result = Run({"-t", Path("island.ttmm")});
		EXPECT_EQ(result.status, 1);
		EXPECT_EQ(result.err, row.err);
		EXPECT_EQ(Read("island.ttmm"), matrix);
		// Removes the link before the next row.
		ASSERT_EQ(unlink(Path(row.full).c_str()), 0);
	}
}

}  // namespace
}  // namespace plotswap_test
