// Runs of the built program: exit statuses and the stream of each message.
#include "tools/plotswap/tests/PlotswapFixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plotswap_test {
namespace {

// Runs the built executable in a child process, so the real exit status and the real file
// descriptors 1 and 2 are what get checked.
class CProgramTest : public CPlotswapTest
{
protected:
	// Runs the program in the test's folder; its streams land in files outside it.
	SResult Program(const std::vector<std::string>& args)
	{
		// execv does no PATH search, so this must be a usable path to the program.
		std::vector<std::string> words = {PLOTSWAP_PROGRAM};
		words.insert(words.end(), args.begin(), args.end());
		std::vector<char*> argv;
		for (std::string& word : words)
			argv.push_back(word.data());
		argv.push_back(nullptr);
		// Drops the trailing "/" of Dir() to get the folder's own path.
		const std::string folder = Dir().substr(0, Dir().size() - 1);
		const std::string folderName = folder.substr(folder.rfind('/') + 1);
		// The capture files sit beside the test folder, for example
		// "/tmp/plotswap_test_ab12CD.out", so the tool's listing of its own folder never sees
		// them.
		const std::string outPath = folder + ".out", errPath = folder + ".err";
		const pid_t child = fork();
		if (child == 0) {
			const int outFile = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			const int errFile = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			// 126 marks a setup failure in the child and 127 a failed execv, values the program
			// itself does not return in these checks.
			if (outFile < 0 || errFile < 0 || dup2(outFile, 1) < 0 || dup2(errFile, 2) < 0 || chdir(Dir().c_str()) != 0)
				_exit(126);
			// The child works in Dir(), so the tool's searches of "./" find the files the test
			// wrote.
			execv(argv[0], argv.data());
			_exit(127);
		}
		SResult result;
		int status = 0;
		EXPECT_EQ(waitpid(child, &status, 0), child);
		EXPECT_TRUE(WIFEXITED(status));
		result.status = WEXITSTATUS(status);
		// Read resolves names against Dir(), so "../" plus the folder name reaches the capture
		// file beside it.
		result.out = Read("../" + folderName + ".out");
		result.err = Read("../" + folderName + ".err");
		// TearDown removes only the test folder, so the capture files are removed here.
		unlink(outPath.c_str());
		unlink(errPath.c_str());
		return result;
	}
};

TEST_F(CProgramTest, StatusesAndStreams)
{
	const SResult help = Program({});
	EXPECT_EQ(help.status, 0);
	EXPECT_EQ(help.out.rfind("Manages associations of detail-map to maps.\n", 0), 0u);
	EXPECT_EQ(help.err, "");

	const SResult missing = Program({"-a"});
	EXPECT_EQ(missing.status, 1);
	EXPECT_EQ(missing.out, "");
	EXPECT_EQ(missing.err, "error: -m option is missing but needed by -a.\n");

	// The option parser's own diagnostic comes first.
	const SResult unknown = Program({"-x"});
	EXPECT_EQ(unknown.status, 1);
	EXPECT_EQ(unknown.out, "");
	const std::string hint = "Unknown option x.\nUse Plotswap -h to print a brief help for available options.\n";
	// Something must come before the hint, and the length check also keeps the substr below in
	// range.
	ASSERT_GT(unknown.err.size(), hint.size());
	EXPECT_NE(unknown.err.find("invalid option"), std::string::npos);
	EXPECT_LT(unknown.err.find("invalid option"), unknown.err.find(hint));
	EXPECT_EQ(unknown.err.substr(unknown.err.size() - hint.size()), hint);

	// Two empty files; their association lines below come in name order, a then b.
	Write("a.ddata");
	Write("b.ddata");
	const SResult associated = Program({"-a", "-m", "city"});
	EXPECT_EQ(associated.status, 0);
	EXPECT_EQ(associated.out, "associating '*.ddata's to map \"city\"...\n"
	                          "searching directory \"./\"...\n"
	                          "associated \"./a.ddata\" with city.\n"
	                          "associated \"./b.ddata\" with city.\n"
	                          "associated 2 files.\n"
	                          "done.\n");
	EXPECT_EQ(associated.err, "");

	// A folder already holding the first output name makes that creation fail; the second file is
	// still created and the run ends with status 1.
	MakeFolder("a.Alpha.name");
	// Two records of six lines; the first two lines of a record give the created name, so "a" and
	// "Alpha" give "a.Alpha.name".
	Write("world.ddb", "a\nAlpha\n0\n0\n1\n1\nb\nBeta\n0\n0\n1\n1\n");
	const SResult names = Program({"-n", "world.ddb"});
	EXPECT_EQ(names.status, 1);
	EXPECT_EQ(names.out, "creating \"a.Alpha.name\".\ncreating \"b.Beta.name\".\n");
	EXPECT_EQ(names.err, "error: failed to create file \"a.Alpha.name\": Is a directory\n");

	Write("island.ttmm", "MATRIX COUNT:1\nMATRIX NAME:Bridge\nMATRIX WIDTH:1\nMATRIX HEIGHT:1\n0\n");
	const SResult extracted = Program({"-t", "island.ttmm"});
	EXPECT_EQ(extracted.status, 0);
	EXPECT_EQ(extracted.out, "found custom TTM \"Bridge\".\nhave extracted 1 custom TTMs.\n");
	EXPECT_EQ(extracted.err, "");
	// Extraction leaves only the count line, written with four digits.
	EXPECT_EQ(Read("island.ttmm"), "MATRIX COUNT:0000\n");
}

}  // namespace
}  // namespace plotswap_test
