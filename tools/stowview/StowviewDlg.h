// CStowviewDlg: the dialog object of Stowview without its window. It owns
// the run settings and every operation of the tool: the full and the
// differential pack run, the verification, the unpacking, the run report
// (rows, status, progress, log file) and the dialog's handlers. A window, the
// run without a window and the tests attach their report sink and controls.
#pragma once

#include "tools/stowview/DiskWalk.h"
#include "tools/stowview/RunReport.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>

class CBundloContext;

// One packed file met in the packs: its logical path and the disk path it
// would have.
struct PackedFilePair
{
	std::string logical;
	std::string disk;
};
// Keyed by logical path, spelled exactly as the packs hold it.
using PackedFileTable = std::map<std::string, PackedFilePair>;

class CStowviewDlg
{
public:
	CStowviewDlg();
	~CStowviewDlg();
	CStowviewDlg(const CStowviewDlg&) = delete;
	CStowviewDlg& operator=(const CStowviewDlg&) = delete;

	void SetReport(stowview::IRunReport* report) { m_pReport = report; }
	void SetControls(stowview::IDialogControls* controls) { m_pControls = controls; }

	// --- Run settings: disk paths are POSIX, logical ones use "\" ---
	std::string m_sPackPath;
	std::string m_sContentPath;
	std::string m_sGamePath;
	bool m_bDifferential = false;
	bool m_bCompress = false;
	bool m_bEncrypt = false;  // always with compress
	bool m_bNoGui = false;
	int m_nPackNumber = 0;    // the differential pack last named
	std::string m_sPackPrefix;
	bool m_bLogOpen = false;
	int m_nMode = 0;          // 0 pack (then verify), 1 unpack
	std::string m_sStatusText;

	// --- Dialog ---
	void OnInitDialog() { UpdatePackPath(); }
	// Names the next differential pack when Differential is set; the Pak
	// File edit is editable only without it.
	void UpdatePackPath();
	// One operation of the mode with its log file; false when it failed.
	bool RunOperation();
	bool Busy() const { return m_bBusy; }
	bool Failed() const { return m_bFailed; }

	void OnBrowseGameFolder(stowview::IChooser& chooser);
	void OnBrowseContentFolder(stowview::IChooser& chooser);
	void OnChoosePackFile(stowview::IChooser& chooser);
	void OnDifferentialClicked();
	void OnCompressClicked();
	void OnEncryptClicked();
	void OnPack();
	void OnUnpack();

	// --- Runs ---
	void Pack();
	void PackFull();
	void PackDifferential();
	// After a full pack run: every content file against the written pack.
	void Verify();
	void VerifyFull();
	// The numbered packs of the pack's folder into the content folder.
	void Unpack();

	// --- Operations behind the runs ---
	int CountFiles(const std::string& folder);
	static bool IsInContentFolder(const std::string& folder, const std::string& contentFolder);
	// 0 equal, 1 the disk file cannot be opened, 2 the entry is missing or differs.
	int CompareWithPack(CBundloContext& reader, const std::string& logicalPath, const std::string& diskPath);
	// The path of the next differential pack; stores its number.
	std::string NextPackPath(const std::string& gameFolder, const std::string& prefix);
	// The earliest creation or write time of the files matching the pattern
	// (a folder and a name pattern), 1 January 2025 local time when none does.
	static time_t EarliestPackDate(const std::string& pattern);
	static std::string EnsureTrailingSeparator(const std::string& path);
	static std::string LastPathComponent(const std::string& path);

	// --- Run report ---
	// A row and its log line; an error row fails the run.
	void AddRow(const std::string& action, const std::string& name, const std::string& physical,
	            const std::string& logical, bool error = false);
	// A "Failed: <action>" row; the run fails.
	void AddFailure(const std::string& action, const std::string& name, const std::string& physical,
	                const std::string& logical);
	void WriteLogLine(const std::string& action, const std::string& name, const std::string& logical, bool error);
	void WriteLogDate(time_t time);
	// "Last PAK-File : " and the date in English ("Wednesday, January 01, 2025").
	static std::string FormatLogDate(time_t time);
	void SetStatus(const std::string& text);
	void OpenLogFile();
	void CloseLogFile();
	// Messages of the pack library become log lines.
	void LibraryMessage(int severity, const char* text);

private:
	struct SDifferential;

	void Fail() { m_bFailed = true; }
	// Takes the controls' values, asks the chooser and stores what it chose.
	void Choose(std::string& setting, const std::function<bool(std::string&)>& choose);
	// The list and the progress bar exist in a run with a window only.
	bool InGui() const { return !m_bNoGui && m_pReport; }
	void StartProgress(int count);
	bool GameAndContent(std::string& game, std::string& content, bool needContent);
	// A new list of rows, then GameAndContent.
	bool StartRun(std::string& game, std::string& content, bool needContent);
	uint32_t EntryMode() const;
	uint32_t PackFlags() const;
	void AttachLog(CBundloContext& context);
	void RefreshExcluded();
	void CountFolder(const std::string& folder, int& count);
	void AddFolderToPack(CBundloContext& writer, const std::string& logical, const std::string& source,
	                     const std::string& content);
	void AddFolderToDifferentialPack(CBundloContext& writer, const std::string& logical, const std::string& source,
	                                 const std::string& content, SDifferential& diff);
	// The walk of both pack runs; diff is null for a full pack.
	void AddFolder(CBundloContext& writer, const std::string& logical, const std::string& source,
	               const std::string& content, SDifferential* diff);
	int CheckPackedFile(const std::string& logicalPath, const std::string& diskPath, SDifferential& diff);
	bool CollectPackedFiles(SDifferential& diff);
	void CollectPackedFolder(PackedFileTable& table, CBundloContext& reader, const std::string& logical,
	                         const std::string& disk);
	void WriteDeletedEntries(CBundloContext& writer, SDifferential& diff);
	// Creates a temporary pack beside the pack path, opens the writer on it
	// and shows the progress over the content files.
	bool BeginPack(CBundloContext& writer, const std::string& content);
	// Writes the directory, mounts the temporary and renames it over the
	// pack when the run went well.
	void FinishPack(CBundloContext& writer);
	void VerifyFolder(CBundloContext& reader, const std::string& logical, const std::string& source,
	                  const std::string& content);
	int CountPackedFiles(CBundloContext& reader, const std::string& logical);
	void UnpackFolder(CBundloContext& reader, const std::string& logical, const std::string& destination,
	                  const std::string& content, stowview::CTargetFolder* target);
	int ExtractEntry(CBundloContext& reader, const std::string& logicalPath, stowview::CTargetFolder& target,
	                 const std::string& name);

	std::string TempPackPath() const { return m_sPackPath + ".tmp"; }

	stowview::IRunReport* m_pReport = nullptr;
	stowview::IDialogControls* m_pControls = nullptr;
	FILE* m_pLog = nullptr;
	bool m_bBusy = false;
	bool m_bFailed = false;
	stowview::CExcludedFiles m_Excluded;
};
