// Runs the -t command on the input as a map matrix file in a fresh folder,
// first in dummy mode, then for real. Aborts when a file appears outside
// that folder or any other than the tool's own in it, when dummy mode
// changes a file, when a failed run changed the matrix file, when a
// successful one leaves its new matrix file behind, or when the real run
// succeeds where the dummy one failed.
#include "tools/plotswap/Plotswap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kMatrixName[] = "in.ttmm";
constexpr char kTempName[] = "in.ttmm.plotswaptmp";
constexpr char kCustomEnd[] = ".in.ttm";

// The folder that holds each input's own folder, in memory where the
// system offers it.
struct SRoot
{
	SRoot()
	{
		char shm[] = "/dev/shm/plotswap_fuzz_XXXXXX";
		char tmp[] = "/tmp/plotswap_fuzz_XXXXXX";
		if (mkdtemp(shm))
			path = shm;
		else if (mkdtemp(tmp))
			path = tmp;
		else
			abort();
		work = path + "/work/";
	}
	~SRoot() { rmdir(path.c_str()); }
	std::string path;
	std::string work;
};

const SRoot& Root()
{
	static const SRoot root;
	return root;
}

std::vector<std::string> Entries(const std::string& folder)
{
	std::vector<std::string> names;
	if (DIR* dir = opendir(folder.c_str())) {
		while (const dirent* entry = readdir(dir)) {
			if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
				names.emplace_back(entry->d_name);
		}
		closedir(dir);
	}
	return names;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
	FILE* file = fopen(path.c_str(), "wb");
	if (!file)
		return false;
	const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
	return fclose(file) == 0 && written;
}

std::string ReadFile(const std::string& path)
{
	std::string bytes;
	if (FILE* file = fopen(path.c_str(), "rb")) {
		char buffer[4096];
		size_t n;
		while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
			bytes.append(buffer, n);
		fclose(file);
	}
	return bytes;
}

bool EndsWith(const std::string& text, const char* end)
{
	const size_t length = strlen(end);
	return text.size() > length && text.compare(text.size() - length, length, end) == 0;
}

int RunTool(bool dummy)
{
	static FILE* const sink = fopen("/dev/null", "w");
	plotswap::SPlotswapIo io;
	io.out = sink;
	io.err = sink;
	std::string path = Root().work + kMatrixName;
	std::string words[] = {"Plotswap", dummy ? "-0" : "-t", dummy ? "-t" : path, path};
	char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), nullptr};
	return plotswap::plotswap_main(dummy ? 4 : 3, argv, io);
}

// Only the tool's own files: the matrix file, its new one, custom files.
void CheckFolders()
{
	const std::vector<std::string> outside = Entries(Root().path);
	if (outside.size() != 1 || outside[0] != "work")
		abort();
	for (const std::string& name : Entries(Root().work)) {
		if (name != kMatrixName && name != kTempName && !EndsWith(name, kCustomEnd))
			abort();
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string matrix(reinterpret_cast<const char*>(data), size);
	const std::string& work = Root().work;
	const std::string path = work + kMatrixName;
	if (mkdir(work.c_str(), 0755) != 0 || !WriteFile(path, matrix))
		abort();

	const int dummyStatus = RunTool(true);
	CheckFolders();
	if (Entries(work).size() != 1 || ReadFile(path) != matrix)
		abort();

	const int status = RunTool(false);
	CheckFolders();
	// A real run may fail where the dummy one cannot (a custom file the
	// system refuses), never the other way round.
	if (dummyStatus != 0 && status == 0)
		abort();
	if (status != 0 && ReadFile(path) != matrix)
		abort();
	if (status == 0 && access((work + kTempName).c_str(), F_OK) == 0)
		abort();

	for (const std::string& name : Entries(work))
		unlink((work + name).c_str());
	rmdir(work.c_str());
	return 0;
}
