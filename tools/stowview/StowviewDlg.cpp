// The settings, the run report and the dialog's handlers of CStowviewDlg;
// the runs themselves are in PackBuild.cpp and PackUnpack.cpp.
#include "tools/stowview/StowviewDlg.h"

#include "bundlo/BundloContext.h"
#include "platform/os/Folder.h"
#include "platform/os/Os.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <sys/stat.h>

namespace {

constexpr const char* kDefaultPackPrefix = "korvath";
constexpr const char* kPackExtension = ".pak";
constexpr const char* kLogExtension = ".txt";
// Cap, in bytes, on the path and error text of the warning shown when the log file cannot be
// opened.
constexpr size_t kMaxErrorChars = 1024;
// Upper bound of a pack number; NextPackPath adds 1 only below it, so the next number never
// exceeds it and never overflows int.
constexpr int kMaxPackNumber = INT_MAX - 1;
constexpr int kDefaultDateYear = 2025;

// Indexed by struct tm's tm_wday and tm_mon, which start at Sunday and January.
constexpr const char* kWeekdays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

// The size test comes first, so the pointer arithmetic never points before the start of text.
bool EndsWithNoCase(const std::string& text, const std::string& tail)
{
	return text.size() >= tail.size() && os::StrICmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

// The number after the prefix as "%d" reads it: blanks, a sign, digits; 0
// when there is no number.
int PackNumberOf(const std::string& rest)
{
	// errno is cleared so that an ERANGE below comes from this strtoll call. E.g. "12" gives 12, "
	// 7x" gives 7, "" or "x" gives 0, "-3" gives 0, and a value past the bound gives
	// kMaxPackNumber.
	errno = 0;
	char* end = nullptr;
	const long long v = strtoll(rest.c_str(), &end, 10);
	if (end == rest.c_str())
		return 0;
	if (v > kMaxPackNumber || errno == ERANGE)
		return v > 0 ? kMaxPackNumber : 0;
	return v < 0 ? 0 : static_cast<int>(v);
}

}  // namespace

CStowviewDlg::CStowviewDlg() : m_sPackPrefix(kDefaultPackPrefix), m_sStatusText("Status: Ready")
{
	m_sGamePath = EnsureTrailingSeparator(os::DefaultInstallRoot());
	m_sContentPath = m_sGamePath + "Content/";
	m_sPackPath = m_sGamePath + kDefaultPackPrefix + "1" + kPackExtension;
}

CStowviewDlg::~CStowviewDlg() { CloseLogFile(); }

// --- Paths ---

std::string CStowviewDlg::EnsureTrailingSeparator(const std::string& path)
{
	if (!path.empty() && path.back() == '/')
		return path;
	return path + "/";
}

// Drops one trailing separator of either kind, then takes what follows the last separator, e.g.
// "/g/Content/" gives "Content"; a path with no separator gives "".
std::string CStowviewDlg::LastPathComponent(const std::string& path)
{
	std::string p = path;
	if (!p.empty() && (p.back() == '/' || p.back() == '\\'))
		p.pop_back();
	const size_t at = p.find_last_of("/\\");
	return at == std::string::npos ? std::string() : p.substr(at + 1);
}

bool CStowviewDlg::IsInContentFolder(const std::string& folder, const std::string& contentFolder)
{
	// A plain, case-sensitive prefix test; callers pass both paths with a trailing "/", so
	// "/g/Content/Data/" is inside "/g/Content/" while "/g/ContentOld/" is not.
	return folder.compare(0, contentFolder.size(), contentFolder) == 0;
}

std::string CStowviewDlg::NextPackPath(const std::string& gameFolder, const std::string& prefix)
{
	// Starting at 0 means a game folder with no matching pack yields number 1.
	int largest = 0;
	std::vector<os::SFolderItem> items;
	os::ListFolder(gameFolder.c_str(), items);
	for (const os::SFolderItem& item : items) {
		// The file finder matches prefix*.pak without regard to case; the
		// number counts only after the prefix as spelled.
		const std::string& name = item.name;
		if (item.isFolder || !EndsWithNoCase(name, kPackExtension) || name.size() < prefix.size() + 4 ||
		    os::StrNICmp(name.c_str(), prefix.c_str(), prefix.size()) != 0)
			continue;
		// Cutting the four characters of ".pak" leaves the stem. With prefix "p", the files
		// p2.pak, p10.pak and P40.pak give 10, because P40 fails the case-sensitive test, and the
		// next path ends in p11.pak.
		const std::string stem = name.substr(0, name.size() - 4);
		if (stem.compare(0, prefix.size(), prefix) != 0)
			continue;
		largest = std::max(largest, PackNumberOf(stem.substr(prefix.size())));
	}
	// Clamped so the result stays within kMaxPackNumber; the number is also kept in m_nPackNumber,
	// which the program without a window returns as its exit code.
	m_nPackNumber = std::min(largest, kMaxPackNumber - 1) + 1;
	return gameFolder + prefix + std::to_string(m_nPackNumber) + kPackExtension;
}

time_t CStowviewDlg::EarliestPackDate(const std::string& pattern)
{
	// The default is the first day of kDefaultDateYear in local time, with mktime choosing
	// daylight saving; any matching file that is older lowers it.
	struct tm start{};
	start.tm_year = kDefaultDateYear - 1900;
	start.tm_mday = 1;
	start.tm_isdst = -1;
	time_t earliest = mktime(&start);
	const size_t slash = pattern.rfind('/');
	const std::string folder = slash == std::string::npos ? std::string("./") : pattern.substr(0, slash + 1);
	const std::string names = pattern.substr(slash == std::string::npos ? 0 : slash + 1);
	std::vector<os::SFolderItem> items;
	os::ListFolder(folder.c_str(), items);
	for (const os::SFolderItem& item : items) {
		// The name part is a shell pattern matched without regard to case; each matching file
		// counts with the earlier of its creation and write times.
		if (item.isFolder || fnmatch(names.c_str(), item.name.c_str(), FNM_CASEFOLD) != 0)
			continue;
		earliest = std::min(earliest, static_cast<time_t>(std::min(item.createTime, item.writeTime)));
	}
	return earliest;
}

// --- Run report ---

void CStowviewDlg::AddRow(const std::string& action, const std::string& name, const std::string& physical,
                          const std::string& logical, bool error)
{
	// Any error row marks the run failed before it is shown, so a refusal fails the run just as a
	// failure does.
	if (error)
		Fail();
	if (m_pReport)
		m_pReport->AddRow({action, name, physical, logical, error});
	WriteLogLine(action, name, logical, error);
}

void CStowviewDlg::AddFailure(const std::string& action, const std::string& name, const std::string& physical,
                              const std::string& logical)
{
	AddRow("Failed: " + action, name, physical, logical, true);
}

void CStowviewDlg::WriteLogLine(const std::string& action, const std::string& name, const std::string& logical,
                                bool error)
{
	// Rows are logged as "action : logical path", e.g. "Unpacked : \Data\a.txt"; the physical
	// folder is not logged.
	const std::string line = action + " : " + logical + name;
	if (m_pLog)
		fprintf(m_pLog, "%s\n", line.c_str());
	if (m_pReport)
		m_pReport->Echo(line, error);
}

std::string CStowviewDlg::FormatLogDate(time_t time)
{
	struct tm t{};
	localtime_r(&time, &t);
	char text[96];
	// The modulo keeps both indexes inside the tables, whatever localtime_r left in the fields.
	snprintf(text, sizeof text, "Last PAK-File : %s, %s %02d, %d", kWeekdays[t.tm_wday % 7], kMonths[t.tm_mon % 12],
	         t.tm_mday, t.tm_year + 1900);
	return text;
}

void CStowviewDlg::WriteLogDate(time_t time)
{
	const std::string line = FormatLogDate(time);
	if (m_pLog)
		fprintf(m_pLog, "%s\n", line.c_str());
	if (m_pReport)
		m_pReport->Echo(line, false);
}

void CStowviewDlg::SetStatus(const std::string& text)
{
	m_sStatusText = "Status: " + text;
	if (m_pReport)
		m_pReport->SetStatus(m_sStatusText);
}

void CStowviewDlg::OpenLogFile()
{
	CloseLogFile();
	// The log lies beside the pack, e.g. "/g/p4.pak.txt" for "/g/p4.pak", so it can only be opened
	// after the pack path is final.
	const std::string path = m_sPackPath + kLogExtension;
	m_pLog = fopen(path.c_str(), "w");
	// If the open fails, the run goes on without a log file, and lines still reach the report
	// through Echo.
	m_bLogOpen = m_pLog != nullptr;
	if (!m_pLog && m_pReport) {
		std::string description = path + ": " + strerror(errno);
		if (description.size() > kMaxErrorChars)
			description.resize(kMaxErrorChars);
		m_pReport->Warn("Could not open log file!", description);
	}
}

void CStowviewDlg::CloseLogFile()
{
	if (m_pLog)
		fclose(m_pLog);
	m_pLog = nullptr;
	m_bLogOpen = false;
}

void CStowviewDlg::LibraryMessage(int severity, const char* text)
{
	// Lines from the pack library are prefixed with "Bundlo : "; a positive severity is echoed as
	// an error but, unlike an error row, does not fail the run.
	const std::string line = std::string("Bundlo : ") + (text ? text : "");
	if (m_pLog)
		fprintf(m_pLog, "%s\n", line.c_str());
	if (m_pReport)
		m_pReport->Echo(line, severity > 0);
}

void CStowviewDlg::AttachLog(CBundloContext& context)
{
	// The captureless callback reaches the dialog through the user pointer, so the context must
	// not outlive this dialog.
	context.SetLogSink(
		[](void* user, int severity, const char* text) {
			static_cast<CStowviewDlg*>(user)->LibraryMessage(severity, text);
		},
		this);
}

// --- Dialog ---

void CStowviewDlg::UpdatePackPath()
{
	// A differential pack's path is computed, so its edit is disabled; a full pack's path stays as
	// the user set it.
	if (m_bDifferential)
		m_sPackPath = NextPackPath(EnsureTrailingSeparator(m_sGamePath), m_sPackPrefix);
	if (m_pControls) {
		m_pControls->PushControls();
		m_pControls->EnablePackPath(!m_bDifferential);
	}
}

bool CStowviewDlg::RunOperation()
{
	// Rows dispatch window events during a run, so a second click could re-enter here; m_bBusy
	// turns that call away.
	if (m_bBusy)
		return false;
	// The controls' values first: the log file lies beside the pack named there.
	if (m_pControls)
		m_pControls->PullControls();
	m_bBusy = true;
	m_bFailed = false;
	if (m_pControls)
		m_pControls->EnableControls(false);
	// Only a differential pack run renames its pack here, and the controls show the new name
	// before the log file beside it is opened.
	if (m_nMode == 0 && m_bDifferential) {
		m_sPackPath = NextPackPath(EnsureTrailingSeparator(m_sGamePath), m_sPackPrefix);
		if (m_pControls)
			m_pControls->PushControls();
	}
	OpenLogFile();
	if (m_nMode == 0) {
		// Verification runs only after a pack run that added no error row.
		Pack();
		if (!m_bFailed)
			Verify();
	} else {
		Unpack();
	}
	SetStatus(m_bFailed ? "Failed" : "Ready");
	if (m_pControls)
		m_pControls->EnableControls(true);
	m_bBusy = false;
	// A differential run thus names the next pack at once; the run without
	// a window keeps the number of the pack it wrote, its exit code.
	if (!m_bNoGui)
		UpdatePackPath();
	CloseLogFile();
	return !m_bFailed;
}

void CStowviewDlg::Choose(std::string& setting, const std::function<bool(std::string&)>& choose)
{
	// Pulling first keeps text typed into other controls from being overwritten by the push; a
	// cancelled chooser changes nothing.
	if (m_pControls)
		m_pControls->PullControls();
	std::string chosen;
	if (!choose(chosen))
		return;
	setting = chosen;
	if (m_pControls)
		m_pControls->PushControls();
}

void CStowviewDlg::OnBrowseGameFolder(stowview::IChooser& chooser)
{
	Choose(m_sGamePath, [&](std::string& chosen) {
		return chooser.ChooseFolder("Please select the root folder for the pack file system", m_sGamePath, chosen);
	});
}

void CStowviewDlg::OnBrowseContentFolder(stowview::IChooser& chooser)
{
	Choose(m_sContentPath, [&](std::string& chosen) {
		return chooser.ChooseFolder("Please select the folder for which to create the package file", m_sContentPath,
		                            chosen);
	});
}

void CStowviewDlg::OnChoosePackFile(stowview::IChooser& chooser)
{
	Choose(m_sPackPath, [&](std::string& chosen) { return chooser.ChoosePackFile(m_sPackPath, chosen); });
}

void CStowviewDlg::OnDifferentialClicked()
{
	if (m_pControls)
		m_pControls->PullControls();
	UpdatePackPath();
}

void CStowviewDlg::OnCompressClicked()
{
	if (m_pControls)
		m_pControls->PullControls();
	// Encryption needs compression: clearing Compress clears Encrypt, and OnEncryptClicked sets
	// Compress when Encrypt is turned on.
	if (!m_bCompress)
		m_bEncrypt = false;
	if (m_pControls)
		m_pControls->PushControls();
}

void CStowviewDlg::OnEncryptClicked()
{
	if (m_pControls)
		m_pControls->PullControls();
	if (m_bEncrypt)
		m_bCompress = true;
	if (m_pControls)
		m_pControls->PushControls();
}

void CStowviewDlg::OnPack()
{
	m_nMode = 0;
	RunOperation();
}

void CStowviewDlg::OnUnpack()
{
	m_nMode = 1;
	RunOperation();
	// The mode goes back to packing straight away, so any later run packs unless OnUnpack sets it
	// again.
	m_nMode = 0;
}

// --- Shared by the runs ---

bool CStowviewDlg::GameAndContent(std::string& game, std::string& content, bool needContent)
{
	game = EnsureTrailingSeparator(m_sGamePath);
	content = EnsureTrailingSeparator(m_sContentPath);
	// Both folders are taken as typed: no letter case is guessed.
	for (const std::string* folder : {&game, &content}) {
		// Without needContent, only the game folder is checked.
		if (folder == &content && !needContent)
			break;
		struct stat st{};
		const bool found = stat(folder->c_str(), &st) == 0;
		if (!found || !S_ISDIR(st.st_mode)) {
			// errno still holds the cause of the failed stat here; a path that exists but is not a
			// folder is reported as "not a folder".
			AddFailure(std::string("Opening folder: ") + (found ? "not a folder" : strerror(errno)), *folder, *folder, "");
			return false;
		}
	}
	return true;
}

bool CStowviewDlg::StartRun(std::string& game, std::string& content, bool needContent)
{
	// Rows are cleared only when InGui holds; the console report keeps no rows.
	if (InGui())
		m_pReport->ClearRows();
	return GameAndContent(game, content, needContent);
}

uint32_t CStowviewDlg::EntryMode() const
{
	const bool compress = m_bCompress || m_bEncrypt;
	// Encryption implies compression: compress alone gives 1, encrypt with or without compress
	// gives 3, and neither gives 0.
	return (compress ? 1u : 0u) + (m_bEncrypt ? 2u : 0u);
}

uint32_t CStowviewDlg::PackFlags() const { return m_bEncrypt ? 128u : 0u; }

void CStowviewDlg::StartProgress(int count)
{
	// m_pReport is used without a null test, so callers call this only when InGui holds.
	m_pReport->ShowProgress();
	m_pReport->SetProgressRange(count);
	m_pReport->SetProgressPos(0);
}

void CStowviewDlg::RefreshExcluded()
{
	// Folder listings skip the pack, its temporary pack and the open log file, so a run never
	// reads back what it writes itself.
	m_Excluded.Clear();
	m_Excluded.AddPath(m_sPackPath);
	m_Excluded.AddPath(TempPackPath());
	m_Excluded.AddStream(m_pLog);
}
