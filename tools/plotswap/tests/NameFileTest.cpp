// Name files from detail-map databases: -n.
#include "tools/plotswap/tests/PlotswapFixture.h"

#include <filesystem>

namespace plotswap_test {
namespace {

using Names = std::vector<std::string>;
using CNameFileTest = CPlotswapTest;

// One database record of six lines: the detail-map file stem, the name, and the coordinates left,
// top, right and bottom as 0, 0, 512, 512.
std::string Record(const std::string& file, const std::string& name, const std::string& end = "\n")
{
	return file + end + name + end + "0" + end + "0" + end + "512" + end + "512" + end;
}

TEST_F(CNameFileTest, NameFilesForTheDetailMapsThatExist)
{
	MakeFolder("maps");
	for (const std::string end : {"\n", "\r\n"}) {
		Write("maps/a.ddata");
		Write("maps/c.ddata");
		Write("maps/c.Gamma.name", "old");
		// Three records; b has no b.ddata, so only a and c get name files, each named
		// <stem>.<name>.name.
		Write("maps/world.ddb", Record("a", "Alpha", end) + Record("b", "Beta", end) + Record("c", "Gamma", end));

		const SResult dummy = Run({"-0", "-n", Path("maps/world.ddb")});
		EXPECT_EQ(dummy.status, 0);
		EXPECT_EQ(dummy.out, "working in dummy mode.\n"
		                     "would create \"" + Path("maps/a.Alpha.name") + "\".\n"
		                     "would create \"" + Path("maps/c.Gamma.name") + "\".\n");
		EXPECT_EQ(Files("maps"), (Names{"a.ddata", "c.Gamma.name", "c.ddata", "world.ddb"}));

		const SResult result = Run({"-n", Path("maps/world.ddb")});
		EXPECT_EQ(result.status, 0);
		EXPECT_EQ(result.err, "");
		EXPECT_EQ(result.out, "creating \"" + Path("maps/a.Alpha.name") + "\".\n"
		                      "creating \"" + Path("maps/c.Gamma.name") + "\".\n");
		EXPECT_EQ(Files("maps"), (Names{"a.Alpha.name", "a.ddata", "c.Gamma.name", "c.ddata", "world.ddb"}));
		// The existing c.Gamma.name is truncated to an empty file.
		EXPECT_EQ(Read("maps/c.Gamma.name"), "");
		// Removed so that the next line-end pass creates it again; Write restores c.Gamma.name.
		std::filesystem::remove_all(Path("maps/a.Alpha.name"));
	}
}

TEST_F(CNameFileTest, NameFileThatCannotBeCreatedEndsWithStatusOne)
{
	Write("a.ddata");
	Write("c.ddata");
	MakeFolder("a.Alpha.name");  // a folder in the way
	Write("world.ddb", Record("a", "Alpha") + Record("c", "Gamma"));
	// The folder a.Alpha.name cannot be created as a file; the error is reported, the run goes on
	// to c and ends with status 1.
	const SResult result = Run({"-n", Path("world.ddb")});
	EXPECT_EQ(result.status, 1);
	EXPECT_EQ(result.out, "creating \"" + Path("a.Alpha.name") + "\".\n"
	                      "creating \"" + Path("c.Gamma.name") + "\".\n");
	EXPECT_EQ(result.err, "error: failed to create file \"" + Path("a.Alpha.name") + "\": Is a directory\n");
	EXPECT_TRUE(Exists("c.Gamma.name"));
}

TEST_F(CNameFileTest, FaultyDatabasesStopTheRun)
{
	Write("a.ddata");
	const std::string p = Path("world.ddb");
	const std::string whole = Record("a", "Alpha");
	const struct
	{
		std::string database;
		std::string err;
	} rows[] = {
		{whole + "b\n", "failed to read detail-map name from\"" + p + "\".\n"},
		{whole + "b\nBeta\n", "failed to read coordinate 'left' from\"" + p + "\".\n"},
		{whole + "b\nBeta\n0\n", "failed to read coordinate 'top' from\"" + p + "\".\n"},
		{whole + "b\nBeta\n0\n0\n", "failed to read coordinate 'right' from\"" + p + "\".\n"},
		{whole + "b\nBeta\n0\n0\n9", "failed to read coordinate 'bottom' from\"" + p + "\".\n"},
		{whole + Record("../b", "Beta"), "error:\"" + p + "\":7: the name \"../b\" must not contain '/' or '\\'.\n"},
		{whole + Record("b", "Be\\ta"), "error:\"" + p + "\":8: the name \"Be\\ta\" must not contain '/' or '\\'.\n"},
		{whole + Record("b", std::string(plotswap::kMaxLine, 'B')),
		 "error:\"" + p + "\":8: the line is longer than 1023 characters.\n"},
	};
	for (const auto& row : rows) {
		Write("world.ddb", row.database);
		const SResult result = Run({"-n", p});
		EXPECT_EQ(result.status, 1) << row.err;
		EXPECT_EQ(result.out, "creating \"" + Path("a.Alpha.name") + "\".\n");
		EXPECT_EQ(result.err, row.err);
		// Each run writes a.Alpha.name for the whole first record and then stops, creating nothing
		// for b.
		EXPECT_EQ(Files(), (Names{"a.Alpha.name", "a.ddata", "world.ddb"}));
	}

	// A missing database is refused with status 1, and an empty path with its own message.
	const SResult missing = Run({"-n", Path("none.ddb")});
	EXPECT_EQ(missing.status, 1);
	EXPECT_EQ(missing.err, "error: the file \"" + Path("none.ddb") + "\" does not exits.\n");
	EXPECT_EQ(Run({"-n", ""}).err,
	          "error: you must specify the file name of the '*.ddb' file to create the\n'*.name' files of.\n");
}

}  // namespace
}  // namespace plotswap_test
