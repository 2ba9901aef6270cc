// CStowviewApp: the program run of Stowview. It reads the command line, fills
// the settings of the dialog object and runs in one of three ways: as a
// modal window, as a window that packs and verifies once by itself and
// closes (-modeless), or without a window (-nogui). -help and -nogui never
// need a display; the window is shown through an IWindowRunner, so this part
// of the program does not depend on the window toolkit.
//
// Exit codes: 0 for a full pack, N after differential pack N, 255 for any
// failure (a bad command line, a run that failed, no display for a window).
#pragma once

#include "tools/stowview/CommandLine.h"
#include "tools/stowview/RunReport.h"
#include "tools/stowview/StowviewDlg.h"

#include <cstdio>
#include <string>

namespace stowview {

constexpr int kExitFailure = 255;

class IWindowRunner
{
public:
	virtual ~IWindowRunner() = default;
	// Shows the dialog until the user closes it; false when no window can be shown.
	virtual bool RunModal(CStowviewDlg& dialog) = 0;
	// Shows the dialog, runs its pack operation once and hides it; false
	// when no window can be shown.
	virtual bool RunModeless(CStowviewDlg& dialog) = 0;
};

// The report of a run without a window: every log line to the output, the
// failures and warnings to the error output.
class CConsoleReport : public IRunReport
{
public:
	CConsoleReport(FILE* out, FILE* err) : m_pOut(out), m_pErr(err) {}
	void ClearRows() override {}
	void AddRow(const SRow&) override {}
	void Echo(const std::string& line, bool error) override;
	void SetStatus(const std::string&) override {}
	void ShowProgress() override {}
	void SetProgressRange(int) override {}
	void SetProgressPos(int) override {}
	void StepProgress() override {}
	void Warn(const std::string& title, const std::string& text) override;

private:
	FILE* m_pOut;
	FILE* m_pErr;
};

}  // namespace stowview

class CStowviewApp
{
public:
	CStowviewApp(FILE* out = stdout, FILE* err = stderr) : m_pOut(out), m_pErr(err) {}

	// The whole run; answers the process exit code (also kept in m_nExitCode).
	int Run(int argc, const char* const* argv, stowview::IWindowRunner* windows);
	// The usage text for the program's name, its lines joined by "\n".
	static std::string UsageText(const std::string& programName);

	int m_nExitCode = 0;
	CStowviewDlg m_Dialog;

private:
	bool ApplyOptions(const CCommandLine& line);
	void Error(const std::string& text);

	FILE* m_pOut;
	FILE* m_pErr;
};
