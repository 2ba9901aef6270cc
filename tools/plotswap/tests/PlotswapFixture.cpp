/*
 * Gives each test a fresh folder made by mkdtemp under /tmp in SetUp and removed with all its
 * contents in TearDown, and file helpers that resolve every name against that folder through Path.
 * Run calls plotswap_main in the same process with an argv built from the arguments, captures the
 * tool's two output streams in memory buffers, and returns them with the exit status.
 * CCurrentFolder changes the working folder in its constructor and returns to the earlier one in
 * its destructor.
 */
#include "tools/plotswap/tests/PlotswapFixture.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace plotswap_test {

void CPlotswapTest::SetUp()
{
	// mkdtemp replaces the six X characters in place, so the pattern has to be a writable array
	// and not a string literal.
	char pattern[] = "/tmp/plotswap_test_XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	// The trailing "/" lets Path just append a name.
	m_dir = std::string(pattern) + "/";
}

void CPlotswapTest::TearDown()
{
	// The error_code overload keeps a failed removal from throwing out of TearDown.
	std::error_code ignored;
	std::filesystem::remove_all(m_dir, ignored);
}

void CPlotswapTest::Write(const std::string& name, const std::string& content) const
{
	std::ofstream file(Path(name), std::ios::binary);
	file << content;
	// The state is checked after the write, so a file that failed to open also fails here, with
	// its name in the message.
	ASSERT_TRUE(file.good()) << name;
}

std::string CPlotswapTest::Read(const std::string& name) const
{
	std::ifstream file(Path(name), std::ios::binary);
	std::ostringstream content;
	// A missing file reads as an empty string.
	content << file.rdbuf();
	return content.str();
}

bool CPlotswapTest::Exists(const std::string& name) const
{
	struct stat status;
	// lstat counts a dangling link as existing.
	return lstat(Path(name).c_str(), &status) == 0;
}

void CPlotswapTest::MakeFolder(const std::string& name) const
{
	// mkdir fails on a name that already exists, and that fails the test.
	ASSERT_EQ(mkdir(Path(name).c_str(), 0755), 0) << name;
}

std::vector<std::string> CPlotswapTest::Files(const std::string& sub) const
{
	std::vector<std::string> names;
	// A folder that cannot be opened gives an empty list.
	if (DIR* dir = opendir(Path(sub).c_str())) {
		while (const dirent* entry = readdir(dir)) {
			const std::string name = entry->d_name;
			if (name != "." && name != "..")
				names.push_back(name);
		}
		closedir(dir);
	}
	// readdir order is unspecified, and sorting lets tests compare whole lists.
	std::sort(names.begin(), names.end());
	return names;
}

SResult CPlotswapTest::Run(const std::vector<std::string>& args, plotswap::SPlotswapIo io) const
{
	// The program name fills argv[0], so the given arguments start at argv[1].
	std::vector<std::string> words = {"Plotswap"};
	words.insert(words.end(), args.begin(), args.end());
	std::vector<char*> argv;
	// The pointers point into words, which lives until Run returns.
	for (std::string& word : words)
		argv.push_back(word.data());
	argv.push_back(nullptr);

	char* out = nullptr;
	char* err = nullptr;
	size_t outSize = 0, errSize = 0;
	// These memory streams replace whatever streams io held.
	io.out = open_memstream(&out, &outSize);
	io.err = open_memstream(&err, &errSize);
	SResult result;
	result.status = plotswap::plotswap_main(static_cast<int>(words.size()), argv.data(), io);
	// Closing flushes each stream and sets its buffer pointer and size, so this must happen before
	// the assign calls.
	fclose(io.out);
	fclose(io.err);
	result.out.assign(out, outSize);
	result.err.assign(err, errSize);
	// open_memstream buffers are malloc'd and belong to the caller.
	free(out);
	free(err);
	return result;
}

CCurrentFolder::CCurrentFolder(const std::string& dir)
{
	char previous[PATH_MAX];
	// If getcwd fails, m_previous stays empty and the destructor does not change folder back.
	if (getcwd(previous, sizeof previous))
		m_previous = previous;
	EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
}

CCurrentFolder::~CCurrentFolder()
{
	if (!m_previous.empty() && chdir(m_previous.c_str()) != 0)
		ADD_FAILURE() << "cannot return to " << m_previous;
}

}  // namespace plotswap_test
