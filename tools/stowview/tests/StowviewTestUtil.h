// Helpers of the Stowview tests: a temporary game folder, a report sink that
// records everything, a reader of whole pack trees and a runner of programs.
#pragma once

#include "bundlo/BundloContext.h"
#include "tools/stowview/StowviewDlg.h"
#include "tools/stowview/RunReport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace stowtest {

namespace fs = std::filesystem;

// A fresh folder below the system's temporary folder, removed with the object.
class CTempFolder
{
public:
	CTempFolder();
	~CTempFolder();
	CTempFolder(const CTempFolder&) = delete;
	CTempFolder& operator=(const CTempFolder&) = delete;

	// The folder with a trailing "/".
	std::string Path() const { return m_Path.string() + "/"; }
	// Writes a file below the folder, creating its folders; answers its path.
	std::string Write(const std::string& relative, const std::string& content) const;
	std::string Make(const std::string& relativeFolder) const;

private:
	fs::path m_Path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// Records a run: each row as "action|name|physical|logical".
class CRecorder : public stowview::IRunReport
{
public:
	void ClearRows() override { rows.clear(); }
	void AddRow(const stowview::SRow& row) override;
	void Echo(const std::string& line, bool error) override { (error ? errors : lines).push_back(line); }
	void SetStatus(const std::string& text) override { status = text; }
	void ShowProgress() override { progressShown = true; }
	void SetProgressRange(int count) override { range = count; }
	void SetProgressPos(int position) override { pos = position; }
	void StepProgress() override { ++steps; }
	void Warn(const std::string& title, const std::string& text) override { warnings.push_back(title + " " + text); }

	// The rows whose action begins with the text.
	std::vector<std::string> RowsOf(const std::string& actionPrefix) const;

	std::vector<std::string> rows;
	std::vector<std::string> lines;
	std::vector<std::string> errors;
	std::vector<std::string> warnings;
	std::string status;
	bool progressShown = false;
	int range = -1;
	int pos = -1;
	int steps = 0;
};

struct SPacked
{
	std::string content;
	uint32_t mode = 0;
	bool operator==(const SPacked&) const = default;
};
// Every file a context lists below a logical folder, read whole, by logical path.
std::map<std::string, SPacked> ReadTree(CBundloContext& context, const std::string& folder = "\\");
// Every regular file below a disk folder, by logical path ("\" + relative path
// with "\"), with mode 0.
std::map<std::string, SPacked> DiskTree(const std::string& folder, const std::string& logicalPrefix = "\\");
// The pack chain prefix1.pak, prefix2.pak, ... of a folder, mounted as the
// engine mounts its packs.
std::map<std::string, SPacked> ReadChain(const std::string& folder, const std::string& prefix = "korvath");

struct SRunResult
{
	int code = -1;
	std::string out;
	std::string err;
};
// Runs a program with the arguments; the variables of `set` ("NAME=value")
// are set and those of `unset` removed from its environment.
SRunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& set = {}, const std::vector<std::string>& unset = {});

// Writes a pack through the library's writer: each file by its logical path
// ("\\A\\b.txt"), stored.
void MakePack(const std::string& packPath, const std::map<std::string, std::string>& files);

// A game folder G with an empty Content folder, and a dialog object set up
// on it that reports to a recorder.
class GameFolderTest : public ::testing::Test
{
protected:
	void SetUp() override;
	std::string Put(const std::string& relative, const std::string& content)
	{
		return temp.Write("Game/Content/" + relative, content);
	}
	std::string C(const std::string& relative) const { return G + "Content/" + relative; }
	// A pack (mode 0) or unpack (mode 1) operation.
	bool Run(bool differential = false, int mode = 0);
	// The rows without the folder rows of a pack run.
	std::vector<std::string> FileRows() const;

	CTempFolder temp;
	std::string G;   // with its trailing "/"
	std::string Gs;  // without
	CStowviewDlg dlg;
	CRecorder rec;
};

}  // namespace stowtest
