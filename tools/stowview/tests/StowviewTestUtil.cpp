/*
 * Implements the helpers behind the Stowview tests. Temporary folders come from mkdtemp and are
 * removed whole with their object. The recorder flattens every report row into one
 * "action|name|physical|logical" string, so tests can compare rows with ==. Mounted pack chains
 * and disk folders are both read into maps keyed by logical path, so a pack can be checked against
 * the files it was built from. The fixture points a dialog at a fresh game folder, and RunProgram
 * forks, execs and captures a program's output through unlinked temporary files.
 */
#include "tools/stowview/tests/StowviewTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace stowtest {

CTempFolder::CTempFolder()
{
	std::string pattern = (fs::temp_directory_path() / "stowview-XXXXXX").string();
	// mkdtemp fills in the XXXXXX in place; if it fails, the test fails but the object still keeps
	// the pattern as its path.
	if (!mkdtemp(pattern.data()))
		ADD_FAILURE() << "mkdtemp failed";
	m_Path = pattern;
}

CTempFolder::~CTempFolder()
{
	// The error_code overload keeps a failed removal from throwing out of the destructor.
	std::error_code ec;
	fs::remove_all(m_Path, ec);
}

std::string CTempFolder::Write(const std::string& relative, const std::string& content) const
{
	const fs::path path = m_Path / relative;
	// Parent folders are made first so nested paths like "Game/Content/Sub/b.txt" work; an
	// existing file is overwritten.
	fs::create_directories(path.parent_path());
	WriteFile(path.string(), content);
	return path.string();
}

std::string CTempFolder::Make(const std::string& relativeFolder) const
{
	const fs::path path = m_Path / relativeFolder;
	fs::create_directories(path);
	// The trailing "/" matches Path(); the fixture relies on it when it forms Gs.
	return path.string() + "/";
}

std::string ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

void WriteFile(const std::string& path, const std::string& content)
{
	// The temporary stream is closed, and so flushed, at the end of the statement.
	std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void CRecorder::AddRow(const stowview::SRow& row)
{
	rows.push_back(row.action + "|" + row.name + "|" + row.physical + "|" + row.logical);
}

std::vector<std::string> CRecorder::RowsOf(const std::string& actionPrefix) const
{
	std::vector<std::string> out;
	for (const std::string& r : rows)
		if (r.compare(0, actionPrefix.size(), actionPrefix) == 0)
			out.push_back(r);
	return out;
}

std::map<std::string, SPacked> ReadTree(CBundloContext& context, const std::string& folder)
{
	std::map<std::string, SPacked> out;
	// A folder that is missing in the pack gives an empty map.
	if (!context.ChangeDirectory(folder.c_str()))
		return out;
	FindFileData record{};
	for (uint32_t pos = context.GetFirstFile(&record); pos != 0; pos = context.GetNextFile(pos, &record)) {
		const std::string path = folder + record.name;
		if (record.isFolder) {
			for (auto& [k, v] : ReadTree(context, path + "\\"))
				out[k] = v;
			// The recursive call leaves the context in the subfolder; changing back restores the
			// folder that pos belongs to before GetNextFile goes on.
			context.ChangeDirectory(folder.c_str());
			continue;
		}
		SPacked packed;
		packed.mode = record.mode;
		if (Bundlo::IFileHandle* h = context.open(path.c_str(), 0)) {
			packed.content.resize(static_cast<size_t>(context.getSize(h)));
			context.fread(packed.content.data(), 1, packed.content.size(), h);
			context.fclose(h);
		} else {
			// An entry that cannot be opened gets this text as its content, so it shows up in a
			// comparison instead of passing as an empty file.
			packed.content = "<cannot open>";
		}
		out[path] = packed;
	}
	return out;
}

std::map<std::string, SPacked> DiskTree(const std::string& folder, const std::string& logicalPrefix)
{
	std::map<std::string, SPacked> out;
	for (const auto& e : fs::recursive_directory_iterator(folder)) {
		// is_regular_file follows links, so a link to a file counts; links to folders are not
		// descended, because the iterator does not follow them by default.
		if (!e.is_regular_file())
			continue;
		std::string relative = fs::relative(e.path(), folder).string();
		for (char& c : relative)
			if (c == '/')
				c = '\\';
		// For example, "Sub/b.txt" with the prefix "\Content\" becomes "\Content\Sub\b.txt"; mode
		// 0 matches stored entries.
		out[logicalPrefix + relative] = SPacked{ReadFile(e.path().string()), 0};
	}
	return out;
}

std::map<std::string, SPacked> ReadChain(const std::string& folder, const std::string& prefix)
{
	CBundloContext context;
	// The folder is set before the chain of prefix1.pak, prefix2.pak and so on is added, so the
	// chain's names are looked up in it.
	context.AddPackFilePath(folder.c_str());
	context.AddPackFileChain(prefix.c_str());
	return ReadTree(context);
}

void MakePack(const std::string& packPath, const std::map<std::string, std::string>& files)
{
	CTempFolder sources;
	CBundloContext writer;
	ASSERT_EQ(writer.OpenWriter(packPath.c_str(), 0), 1);
	int n = 0;
	for (const auto& [logical, content] : files) {
		// Each file starts from the root. Scanning from index 1 skips the leading backslash:
		// "\A\b.txt" adds and enters folder "A", then stores "b.txt".
		ASSERT_EQ(writer.WriterChangeDirectory("\\"), 1);
		size_t start = 1;
		for (size_t end; (end = logical.find('\\', start)) != std::string::npos; start = end + 1) {
			const std::string folder = logical.substr(start, end - start);
			writer.WriterAddDirectory(folder.c_str());
			ASSERT_EQ(writer.WriterChangeDirectory(folder.c_str()), 1);
		}
		// The writer takes a source path, so each content goes to its own numbered file first.
		const std::string source = sources.Write(std::to_string(n++), content);
		ASSERT_EQ(writer.WriterAddFile(logical.substr(start).c_str(), source.c_str(), 0), 1);
	}
	writer.WriterUpdate();
	writer.CloseWriter();
}

void GameFolderTest::SetUp()
{
	G = temp.Make("Game");
	// Gs drops G's trailing "/"; the physical column of the Adding rows uses it.
	Gs = G.substr(0, G.size() - 1);
	temp.Make("Game/Content");
	dlg.SetReport(&rec);
	dlg.m_sGamePath = G;
	dlg.m_sContentPath = G + "Content/";
	dlg.m_sPackPath = G + "korvath1.pak";
}

bool GameFolderTest::Run(bool differential, int mode)
{
	dlg.m_bDifferential = differential;
	dlg.m_nMode = mode;
	const bool ok = dlg.RunOperation();
	// The mode goes back to 0, so the dialog is left in pack mode between runs.
	dlg.m_nMode = 0;
	return ok;
}

std::vector<std::string> GameFolderTest::FileRows() const
{
	std::vector<std::string> out;
	for (const std::string& r : rec.rows)
		if (r.rfind("Adding directory|", 0) != 0)
			out.push_back(r);
	return out;
}

namespace {

std::string Drain(int fd)
{
	std::string text;
	char buffer[4096];
	ssize_t n;
	// Reading stops at end of file (0) or on an error (-1).
	while ((n = read(fd, buffer, sizeof buffer)) > 0)
		text.append(buffer, static_cast<size_t>(n));
	return text;
}

}  // namespace

SRunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& set, const std::vector<std::string>& unset)
{
	SRunResult result;
	char outName[] = "/tmp/stowview-out-XXXXXX";
	char errName[] = "/tmp/stowview-err-XXXXXX";
	// The files are unlinked at once, so they vanish when closed; the open descriptors still pass
	// to the child.
	const int out = mkstemp(outName);
	const int err = mkstemp(errName);
	unlink(outName);
	unlink(errName);
	const pid_t pid = fork();
	if (pid == 0) {
		// stdout and stderr go to the two files; the environment changes happen only in the child.
		dup2(out, 1);
		dup2(err, 2);
		for (const std::string& name : unset)
			unsetenv(name.c_str());
		for (const std::string& assignment : set) {
			const size_t eq = assignment.find('=');
			// An assignment without "=" makes find answer npos; npos + 1 wraps to 0, so "FOO" sets
			// FOO to "FOO".
			setenv(assignment.substr(0, eq).c_str(), assignment.substr(eq + 1).c_str(), 1);
		}
		std::vector<char*> argv;
		argv.push_back(const_cast<char*>(program.c_str()));
		for (const std::string& a : args)
			argv.push_back(const_cast<char*>(a.c_str()));
		argv.push_back(nullptr);
		execv(program.c_str(), argv.data());
		// If execv returns, the child ends with 127.
		_exit(127);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	// A signal gives 1000 plus its number (SIGSEGV, 11, gives 1011), which keeps it apart from
	// exit codes 0 to 255.
	result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
	// After fork, the child's writes moved the shared file offset, so both files are rewound
	// before they are read.
	lseek(out, 0, SEEK_SET);
	lseek(err, 0, SEEK_SET);
	result.out = Drain(out);
	result.err = Drain(err);
	close(out);
	close(err);
	return result;
}

}  // namespace stowtest
