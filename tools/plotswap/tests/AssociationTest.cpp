// Detail-map association markers: -a, -c, -i and -l.
#include "tools/plotswap/tests/PlotswapFixture.h"

namespace plotswap_test {
namespace {

using Names = std::vector<std::string>;
using CAssociationTest = CPlotswapTest;

TEST_F(CAssociationTest, AssociateEveryDetailMapOfTheFolder)
{
	// Only b.ddata is expected to gain a marker: a.ddata already has a.city.glue, and the folder
	// search passes over A.DDATA, c.ddata.ddata, notes.txt and the folder d.ddata.
	for (const char* name : {"a.ddata", "b.ddata", "a.city.glue", "A.DDATA", "c.ddata.ddata", "notes.txt"})
		Write(name);
	MakeFolder("d.ddata");
	// No -d is given, so the search directory is "./" and it prefixes every printed path.
	const CCurrentFolder current(Dir());

	const SResult dummy = Run({"-0", "-a", "-m", "city"});
	EXPECT_EQ(dummy.status, 0);
	EXPECT_EQ(dummy.out, "working in dummy mode.\n"
	                     "associating '*.ddata's to map \"city\"...\n"
	                     "searching directory \"./\"...\n"
	                     "would associate \"./b.ddata\" with city.\n"
	                     "associated 1 files.\n"
	                     "done.\n");
	// The expected listing is in byte order, so upper-case names come first; the dummy run left
	// the folder as it was.
	EXPECT_EQ(Files(), (Names{"A.DDATA", "a.city.glue", "a.ddata", "b.ddata", "c.ddata.ddata", "d.ddata", "notes.txt"}));

	const SResult done = Run({"-a", "-m", "city"});
	EXPECT_EQ(done.status, 0);
	EXPECT_EQ(done.err, "");
	EXPECT_EQ(done.out, "associating '*.ddata's to map \"city\"...\n"
	                    "searching directory \"./\"...\n"
	                    "associated \"./b.ddata\" with city.\n"
	                    "associated 1 files.\n"
	                    "done.\n");
	// The real run adds exactly b.city.glue, the marker built from the stem b and the map name
	// city.
	EXPECT_EQ(Files(), (Names{"A.DDATA", "a.city.glue", "a.ddata", "b.city.glue", "b.ddata", "c.ddata.ddata", "d.ddata",
	                          "notes.txt"}));

	// A third run finds every candidate associated and reports "no files" instead of a count of 0.
	EXPECT_EQ(Run({"-a", "-m", "city"}).out, "associating '*.ddata's to map \"city\"...\n"
	                                         "searching directory \"./\"...\n"
	                                         "associated no files.\n"
	                                         "done.\n");
}

TEST_F(CAssociationTest, AssociateNamedDetailMaps)
{
	Write("a.ddata");
	Write("A.DDATA");
	// Named files are taken relative to -d, so A.DDATA is accepted here; with names there is no
	// "searching directory" line and no count line.
	const SResult done = Run({"-a", "-m", "city", "-d", Dir(), "a.ddata", "A.DDATA"});
	EXPECT_EQ(done.status, 0);
	EXPECT_EQ(done.out, "associating '*.ddata's to map \"city\"...\n"
	                    "associated \"" + Path("a.ddata") + "\" with city.\n"
	                    "associated \"" + Path("A.DDATA") + "\" with city.\n"
	                    "done.\n");
	// The marker keeps the stem's letter case: A.DDATA gets A.city.glue beside a.ddata's
	// a.city.glue.
	EXPECT_EQ(Files(), (Names{"A.DDATA", "A.city.glue", "a.city.glue", "a.ddata"}));
}

TEST_F(CAssociationTest, RefusedAssociations)
{
	Write("a.ddata");
	Write("x.txt");
	MakeFolder("a.town.glue");  // a folder in the way of the marker
	const std::string opening = "associating '*.ddata's to map \"town\"...\n";
	// Each row is a run that must end with status 1. Rows that pass option checking print the
	// opening line before the error, while option errors print nothing on out. The -l and -i rows
	// expect a missing file to fail at stat() and a folder named like a marker to be refused as
	// not a regular file.
	const struct
	{
		std::vector<std::string> args;
		std::string out;
		std::string err;
	} rows[] = {
		{{"-a"}, "", "error: -m option is missing but needed by -a.\n"},
		{{"-a", "-m", ""}, "", "error: map name specified using the -m option has no length.\n"},
		{{"-a", "-m", "town", "x.txt"}, opening,
		 "bool is_associated_to (const char *, const char *): the file \"" + Path("x.txt") +
		     "\" has not the name of a detail-map file.\n"},
		{{"-a", "-m", "town", "b.ddata"}, opening, "error: the file \"" + Path("b.ddata") + "\" does not exist.\n"},
		{{"-a", "-m", "town", "a.ddata"}, opening,
		 "error: could not create the file \"" + Path("a.town.glue") + "\": Is a directory\n"},
		{{"-l", "b.ddata"}, "", "error: failed to stat() file \"" + Path("b.ddata") + "\": No such file or directory\n"},
		{{"-i", "a.town.glue"}, "", "error: the file \"" + Path("a.town.glue") + "\" is not a regular file.\n"},
		{{"-l", "-f", "", "a.ddata"}, "",
		 "bool is_associated_to (const char *, const char *): internal error: *map_name has a length of 0.\n"},
	};
	for (const auto& row : rows) {
		// Every row runs against the fixture folder, so the expected error paths are built with
		// Path.
		std::vector<std::string> args = {"-d", Dir()};
		args.insert(args.end(), row.args.begin(), row.args.end());
		const SResult result = Run(args);
		EXPECT_EQ(result.status, 1) << row.err;
		EXPECT_EQ(result.out, row.out);
		EXPECT_EQ(result.err, row.err);
		// No row creates or removes anything, and the a.town.glue folder stays although creating a
		// marker there failed.
		EXPECT_EQ(Files(), (Names{"a.ddata", "a.town.glue", "x.txt"}));
	}
}

TEST_F(CAssociationTest, ClearNamedAssociations)
{
	for (const char* name : {"a.ddata", "a.city.glue", "a.town.glue", "b.ddata", "b.city.glue"})
		Write(name);
	// With -m only the city marker of the named detail map goes; b.city.glue stays because b.ddata
	// is not named.
	const SResult one = Run({"-c", "-m", "city", "-d", Dir(), "a.ddata"});
	EXPECT_EQ(one.status, 0);
	EXPECT_EQ(one.out, "Disassociating \"" + Path("a.ddata") + "\" from\n\tcity\n");
	EXPECT_EQ(Files(), (Names{"a.ddata", "a.town.glue", "b.city.glue", "b.ddata"}));

	// Restores the marker so that the next run has two to clear.
	Write("a.city.glue");
	// Without -m every marker of a.ddata is removed, its map names printed in byte order under one
	// heading.
	const SResult all = Run({"-c", "-d", Dir(), "a.ddata"});
	EXPECT_EQ(all.status, 0);
	EXPECT_EQ(all.out, "Disassociating \"" + Path("a.ddata") + "\" from\n\tcity\n\ttown\n");
	EXPECT_EQ(Files(), (Names{"a.ddata", "b.city.glue", "b.ddata"}));

	// A detail map without markers prints nothing.
	EXPECT_EQ(Run({"-c", "-d", Dir(), "a.ddata"}).out, "");
}

TEST_F(CAssociationTest, ClearTheFolderStartsAgainAfterDeletions)
{
	const Names markers = {"a.x.glue", "a.y.glue", "b.x.glue", "c.y.glue"};
	for (const char* name : {"a.ddata", "b.ddata", "c.ddata"})
		Write(name);
	for (const std::string& name : markers)
		Write(name);
	const Names before = Files();

	// Dummy mode reports every detail map that has markers, with its map names, and deletes
	// nothing.
	const SResult dummy = Run({"-0", "-c", "-d", Dir()});
	EXPECT_EQ(dummy.status, 0);
	EXPECT_EQ(dummy.out, "working in dummy mode.\n"
	                     "Would disassociate \"" + Path("a.ddata") + "\" from\n\tx\n\ty\n"
	                     "Would disassociate \"" + Path("b.ddata") + "\" from\n\tx\n"
	                     "Would disassociate \"" + Path("c.ddata") + "\" from\n\ty\n");
	EXPECT_EQ(Files(), before);

	// -f x selects a.ddata and b.ddata, the ones with an x marker, and then clears all their
	// markers, a.y.glue included; c.ddata, with only a y marker, is kept.
	const SResult filtered = Run({"-c", "-f", "x", "-d", Dir()});
	EXPECT_EQ(filtered.status, 0);
	EXPECT_EQ(filtered.err, "");
	EXPECT_EQ(filtered.out, "Disassociating \"" + Path("a.ddata") + "\" from\n\tx\n\ty\n"
	                        "Disassociating \"" + Path("b.ddata") + "\" from\n\tx\n");
	EXPECT_EQ(Files(), (Names{"a.ddata", "b.ddata", "c.ddata", "c.y.glue"}));

	// Writes back all four markers so that -m y starts from the full set.
	for (const std::string& name : markers)
		Write(name);
	// -m y removes only y markers, leaving a.x.glue and b.x.glue.
	const SResult byMap = Run({"-c", "-m", "y", "-d", Dir()});
	EXPECT_EQ(byMap.out, "Disassociating \"" + Path("a.ddata") + "\" from\n\ty\n"
	                     "Disassociating \"" + Path("c.ddata") + "\" from\n\ty\n");
	EXPECT_EQ(Files(), (Names{"a.ddata", "a.x.glue", "b.ddata", "b.x.glue", "c.ddata"}));
}

TEST_F(CAssociationTest, InfoAndListFollowTheFilter)
{
	// c.city.GLUE counts as a city marker, while c..glue and c.glue are not shown as maps.
	for (const char* name : {"a.ddata", "a.town.glue", "a.city.glue", "b.ddata", "A.DDATA", "A.city.glue",
	                         "c.ddata", "c.city.GLUE", "c..glue", "c.glue"})
		Write(name);
	MakeFolder("b.city.glue");  // no marker: not a regular file

	// -i walks the detail maps in byte order and prints a heading with map names for each, or a
	// not-associated line for b.ddata.
	const SResult info = Run({"-i", "-d", Dir()});
	EXPECT_EQ(info.status, 0);
	EXPECT_EQ(info.out, "the map \"" + Path("A.DDATA") + "\" is associated with the following maps:\n\tcity\n"
	                    "the map \"" + Path("a.ddata") + "\" is associated with the following maps:\n\tcity\n\ttown\n"
	                    "\"" + Path("b.ddata") + "\" is not associated to a map.\n"
	                    "the map \"" + Path("c.ddata") + "\" is associated with the following maps:\n\tcity\n");

	EXPECT_EQ(Run({"-l", "-d", Dir()}).out, Path("A.DDATA\n") + Path("a.ddata\n") + Path("b.ddata\n") + Path("c.ddata\n"));
	// c.ddata is left out although -i lists it with city: its only city marker is spelled
	// c.city.GLUE.
	EXPECT_EQ(Run({"-l", "-f", "city", "-d", Dir()}).out, Path("A.DDATA\n") + Path("a.ddata\n"));
	// With named files the filter still applies: b.ddata has no town marker and c.glue is not
	// printed.
	EXPECT_EQ(Run({"-l", "-f", "town", "-d", Dir(), "b.ddata", "a.ddata", "c.glue"}).out, Path("a.ddata\n"));
	EXPECT_EQ(Run({"-i", "-f", "town", "-d", Dir()}).out,
	          "the map \"" + Path("a.ddata") + "\" is associated with the following maps:\n\tcity\n\ttown\n");
}

TEST_F(CAssociationTest, StemsCompareWithTheirLetterCase)
{
	for (const char* name : {"a.ddata", "A.ddata", "a.city.glue", "A.city.glue", "A.town.glue"})
		Write(name);
	// a.city.glue belongs to a.ddata only; A.city.glue and A.town.glue are A.ddata's.
	EXPECT_EQ(Run({"-i", "-d", Dir(), "a.ddata"}).out,
	          "the map \"" + Path("a.ddata") + "\" is associated with the following maps:\n\tcity\n");

	const SResult one = Run({"-c", "-m", "city", "-d", Dir(), "a.ddata"});
	EXPECT_EQ(one.out, "Disassociating \"" + Path("a.ddata") + "\" from\n\tcity\n");
	EXPECT_EQ(Files(), (Names{"A.city.glue", "A.ddata", "A.town.glue", "a.ddata"}));

	Write("a.city.glue");
	// Map names also compare with their case, so -m City finds no marker of A.ddata and prints
	// nothing.
	EXPECT_EQ(Run({"-c", "-m", "City", "-d", Dir(), "A.ddata"}).out, "");
	const SResult all = Run({"-c", "-d", Dir(), "A.ddata"});
	EXPECT_EQ(all.out, "Disassociating \"" + Path("A.ddata") + "\" from\n\tcity\n\ttown\n");
	// Clearing A.ddata removes A.city.glue and A.town.glue but leaves the restored a.city.glue.
	EXPECT_EQ(Files(), (Names{"A.ddata", "a.city.glue", "a.ddata"}));
}

}  // namespace
}  // namespace plotswap_test
