// The Stowview program itself, run as a build script runs it, and the pack
// that the build step content_packs made of content/.
#include "tools/stowview/tests/StowviewTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace stowtest;

namespace {

const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

TEST(Program, HelpPrintsTheUsageWithoutADisplay)
{
	const SRunResult r = RunProgram(STOWVIEW_PROGRAM, {"-help"}, {}, kNoDisplay);
	EXPECT_EQ(r.code, 0);
	EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
	          "Usage: Stowview [-gamepath:<path>] [-pakname:<name>] [-diff] [-compress] [-encrypt] [-modeless] "
	          "[-nogui] [-help|-?]");
	EXPECT_EQ(r.err, "");
}

TEST(Program, NoGuiPacksWithoutADisplay)
{
	CTempFolder game;
	game.Write("Content/Sub/a.txt", "A");
	const SRunResult full = RunProgram(STOWVIEW_PROGRAM, {"-nogui", "-gamepath:" + game.Path()}, {}, kNoDisplay);
	EXPECT_EQ(full.code, 0) << full.err;
	game.Write("Content/b.txt", "B");
	const SRunResult diff =
		RunProgram(STOWVIEW_PROGRAM, {"-nogui", "-diff", "-gamepath:" + game.Path()}, {}, kNoDisplay);
	EXPECT_EQ(diff.code, 2) << diff.err;
	EXPECT_EQ(ReadChain(game.Path()), DiskTree(game.Path() + "Content", "\\Content\\"));
}

TEST(Program, AWindowWithoutADisplaySaysSo)
{
	CTempFolder game;
	game.Make("Content");
	const SRunResult r = RunProgram(STOWVIEW_PROGRAM, {"-gamepath:" + game.Path()}, {}, kNoDisplay);
	EXPECT_EQ(r.code, 255);
	EXPECT_EQ(r.err, "Stowview: the window cannot be shown: there is no display (-nogui runs without a window)\n");
}

// The pack the build put beside bin/, mounted as the engine mounts its packs,
// holds content/ and what the build drew (generated_content/) byte for byte
// and nothing else.
TEST(ContentPacks, PackMatchesTheContentFolder)
{
	const char* source = getenv("KQ_SOURCE_DIR");
	ASSERT_NE(source, nullptr);
	const fs::path pack = KQ_CONTENT_PACK;
	const std::map<std::string, SPacked> packed = ReadChain(pack.parent_path().string() + "/");
	std::map<std::string, SPacked> content = DiskTree(std::string(source) + "/content", "\\Content\\");
	for (auto& [path, file] : DiskTree(KQ_GENERATED_CONTENT, "\\Content\\"))
		content[path] = file;
	EXPECT_FALSE(content.empty());
	ASSERT_EQ(packed.size(), content.size());
	for (const auto& [path, file] : content) {
		ASSERT_TRUE(packed.count(path)) << path;
		EXPECT_EQ(packed.at(path).content, file.content) << path;
		EXPECT_EQ(packed.at(path).mode, 1u) << path;  // the build packs compressed
	}
}

}  // namespace
