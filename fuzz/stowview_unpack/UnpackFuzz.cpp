// Mounts the input as korvath1.pak of a fresh game folder and unpacks it.
// The game folder may afterwards hold the pack, its log and the content
// folder only; anything else was written outside the content folder.
#include "tools/stowview/StowviewDlg.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The folder of this fuzzer process, removed when it exits.
struct SFolder
{
	fs::path path = fs::temp_directory_path() / ("stowview_unpack_fuzz_" + std::to_string(getpid()));
	~SFolder()
	{
		std::error_code ec;
		fs::remove_all(path, ec);
	}
};

const fs::path& Root()
{
	static const SFolder folder;
	return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const fs::path game = Root() / "Game";
	std::error_code ec;
	fs::remove_all(Root(), ec);
	fs::create_directories(game);
	const std::string pack = (game / "korvath1.pak").string();
	if (FILE* f = fopen(pack.c_str(), "wb")) {
		fwrite(data, 1, size, f);
		fclose(f);
	}

	CStowviewDlg dialog;
	dialog.m_bNoGui = true;
	dialog.m_sGamePath = game.string() + "/";
	dialog.m_sContentPath = game.string() + "/Content/";
	dialog.m_sPackPath = pack;
	dialog.m_nMode = 1;
	dialog.RunOperation();

	for (const auto& e : fs::directory_iterator(game)) {
		const std::string name = e.path().filename().string();
		if (name != "korvath1.pak" && name != "korvath1.pak.txt" && name != "Content")
			abort();
	}
	for (const auto& e : fs::directory_iterator(Root()))
		if (e.path().filename() != "Game")
			abort();
	return 0;
}
