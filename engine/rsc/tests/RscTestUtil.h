// Helpers of the resource tests: a temporary install folder, packs written
// through the pack writer, a fresh game database and resource system per
// test, the assertion watch, a reader of the log ring and a recorder of the
// tags an XML walk opens.
#pragma once

#include "base/FrameworkConfig.h"
#include "base/XMLParser.h"
#include "base/tests/AssertWatch.h"
#include "bundlo/BundloContext.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/rsc/RscSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace rsctest {

namespace fs = std::filesystem;

// A fresh folder that is the install root ("$0") while the object lives.
class CTempRoot
{
public:
	CTempRoot()
	{
		char pattern[] = "/tmp/rsc_test_XXXXXX";
		const char* made = mkdtemp(pattern);
		base_ = made ? made : "/tmp/rsc_test_failed";
		root = fs::path(base_) / "install";
		outside = fs::path(base_) / "outside";
		fs::create_directories(root);
		fs::create_directories(outside);
		saved_ = base::blGlobal.InstallDirectory0;
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", root.c_str());
	}
	~CTempRoot()
	{
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", saved_.c_str());
		std::error_code ignored;
		fs::remove_all(base_, ignored);
	}
	// Writes a file below the install root ("Scripts/Main.py").
	std::string Write(const std::string& relative, const std::string& content) const
	{
		return WriteAt(root / relative, content);
	}
	static std::string WriteAt(const fs::path& path, const std::string& content)
	{
		fs::create_directories(path.parent_path());
		std::ofstream(path, std::ios::binary) << content;
		return path.string();
	}
	static std::string Read(const fs::path& path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
	fs::path root;
	fs::path outside;

private:
	std::string base_;
	std::string saved_;
};

// Writes a pack whose entries are (engine path below the root, content),
// e.g. {"\\Scripts\\Main.py", "print"}; answers the pack's path.
inline std::string MakePack(const fs::path& pack, const std::vector<std::pair<std::string, std::string>>& files)
{
	fs::create_directories(pack.parent_path());
	const fs::path sources = pack.parent_path() / (pack.filename().string() + ".src");
	CBundloContext writer;
	EXPECT_EQ(writer.OpenWriter(pack.c_str(), 0), 1) << pack;
	int n = 0;
	for (const auto& [path, content] : files) {
		EXPECT_EQ(writer.WriterChangeDirectory("\\"), 1);
		size_t start = 1;
		for (size_t sep; (sep = path.find('\\', start)) != std::string::npos; start = sep + 1) {
			const std::string folder = path.substr(start, sep - start);
			writer.WriterAddDirectory(folder.c_str());
			EXPECT_EQ(writer.WriterChangeDirectory(folder.c_str()), 1);
		}
		const std::string source = CTempRoot::WriteAt(sources / std::to_string(n++), content);
		EXPECT_EQ(writer.WriterAddFile(path.substr(start).c_str(), source.c_str(), 0), 1) << path;
	}
	writer.CloseWriter();
	std::error_code ignored;
	fs::remove_all(sources, ignored);
	return pack.string();
}

// Whether a log line written since a mark holds a text.
class CLogs
{
public:
	CLogs() : m_uStart(base::osGlobal.LogCount) {}
	bool Contains(const std::string& text) const
	{
		for (uint32_t i = m_uStart; i < base::osGlobal.LogCount; ++i)
			if (std::string(base::osGlobal.LogLines[i % base::kRecentLines].c_str()).find(text) != std::string::npos)
				return true;
		return false;
	}

private:
	uint32_t m_uStart;
};

// Records the tags a walk opens.
class CTagRecorder : public base::IXMLDispatch
{
public:
	void OnOpen(const char* name, base::TXMLAttributes*) override { tags.push_back(name); }
	void OnCDATA(const char*) override {}
	void OnClose(const char*) override {}
	void OnFinishedXML() override {}
	void OnBeginXML() override {}
	std::vector<std::string> tags;
};

// A game database, an install root and a configuration record per test (it
// keeps log lines in the ring that CLogs reads, off the console); Start
// creates the resource system with a command line.
class CRscTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_pSavedCommandLine = base::osGlobal.pCommandLine;
		m_pSavedConfig = base::pFrameworkConfig;
		m_Config.lognoconsole = 1;
		base::pFrameworkConfig = &m_Config;
		gdb::IGameDataBase::CreateSingleton();
	}
	void TearDown() override
	{
		rsc::CCbsRscSystem::DeleteSingleton();
		gdb::IGameDataBase::DeleteSingleton();
		base::osGlobal.pCommandLine = m_pSavedCommandLine;
		base::pFrameworkConfig = m_pSavedConfig;
	}
	rsc::CCbsRscSystem& Start(const std::string& commandLine = "KorvathQuarrow.exe")
	{
		m_CommandLine.assign(commandLine.begin(), commandLine.end());
		m_CommandLine.push_back(0);
		base::osGlobal.pCommandLine = m_CommandLine.data();
		rsc::CCbsRscSystem::CreateSingleton();
		return *rsc::CCbsRscSystem::m_pSingleton;
	}
	// The whole content of a file object, read through its accessor.
	static std::string ReadAll(base::IFile* file, int mode = base::FILEMODE_READ | base::FILEMODE_BINARY)
	{
		if (!file)
			return "<no file>";
		base::IFileAccessor* accessor = file->GetFileAccessor();
		if (!accessor)
			return "<no accessor>";
		std::string out;
		if (accessor->Open(mode)) {
			char buffer[256];
			for (int n; (n = accessor->Read(buffer, sizeof buffer)) > 0;)
				out.append(buffer, static_cast<size_t>(n));
			accessor->Close();
		} else {
			out = "<not opened>";
		}
		accessor->Release();
		return out;
	}

	CTempRoot m_Root;
	base::CFrameworkConfig m_Config;

private:
	char* m_pSavedCommandLine = nullptr;
	base::CFrameworkConfig* m_pSavedConfig = nullptr;
	std::vector<char> m_CommandLine;
};

}  // namespace rsctest
