// What the pack runs of CStowviewDlg report to, and what they ask of a
// window: the result rows, the status line and the progress bar (IRunReport),
// the exchange of the settings with the dialog's controls (IDialogControls)
// and the folder and pack file choosers (IChooser). The window of the
// program implements all three; the run without a window prints its report;
// the tests record it.
#pragma once

#include <string>

namespace stowview {

// One result row: the four columns of the list, in this order.
struct SRow
{
	std::string action;
	std::string name;
	std::string physical;
	std::string logical;
	bool bError = false;  // a failure or a refusal: the run fails with it
};

class IRunReport
{
public:
	virtual ~IRunReport() = default;

	// The list of result rows (a run with a window only).
	virtual void ClearRows() = 0;
	virtual void AddRow(const SRow& row) = 0;
	// Every line written to the log file, also while no log is open.
	virtual void Echo(const std::string& line, bool error) = 0;
	// The status line, "Status: " included.
	virtual void SetStatus(const std::string& text) = 0;
	virtual void ShowProgress() = 0;
	virtual void SetProgressRange(int count) = 0;
	virtual void SetProgressPos(int position) = 0;
	virtual void StepProgress() = 0;
	// A warning that the user must see (a message box with a window).
	virtual void Warn(const std::string& title, const std::string& text) = 0;
};

class IDialogControls
{
public:
	virtual ~IDialogControls() = default;

	// Controls to members (the dialog's settings), before an operation.
	virtual void PullControls() = 0;
	// Members to controls, after every change the code makes.
	virtual void PushControls() = 0;
	// Every control that starts something or changes a setting; off during a run.
	virtual void EnableControls(bool enable) = 0;
	// The Pak File edit and its button.
	virtual void EnablePackPath(bool enable) = 0;
};

class IChooser
{
public:
	virtual ~IChooser() = default;

	// True with the chosen folder; false when the user cancelled.
	virtual bool ChooseFolder(const std::string& prompt, const std::string& initial, std::string& chosen) = 0;
	// The pack file to write (a save dialog); false when cancelled.
	virtual bool ChoosePackFile(const std::string& initial, std::string& chosen) = 0;
};

}  // namespace stowview
