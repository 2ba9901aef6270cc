// The Qt window of Stowview: the main dialog's controls over a
// CStowviewDlg, the folder and pack file choosers, and the runner that
// creates the Qt application only when a window is shown.
#pragma once

#include "tools/stowview/StowviewApp.h"

#include <QDialog>

#include <map>
#include <memory>

class QApplication;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace stowview {

// Control ids of the dialog; the objects carry these names too ("id1006").
enum EControlId : int
{
	kIdPack = 1,
	kIdCancel = 2,
	kIdContentPath = 1000,
	kIdPackPath = 1001,
	kIdBrowseContent = 1002,
	kIdChoosePack = 1003,
	kIdProgress = 1004,
	kIdList = 1005,
	kIdGamePath = 1006,
	kIdBrowseGame = 1007,
	kIdDifferential = 1009,
	kIdStatus = 1010,
	kIdCompress = 1011,
	kIdEncrypt = 1012,
	kIdUnpack = 1013,
};

// The choosers of the real window: QFileDialog, the prompt as caption.
class CQtChooser : public IChooser
{
public:
	explicit CQtChooser(QWidget* parent) : m_pParent(parent) {}
	bool ChooseFolder(const std::string& prompt, const std::string& initial, std::string& chosen) override;
	bool ChoosePackFile(const std::string& initial, std::string& chosen) override;

private:
	QWidget* m_pParent;
};

class CStowviewWindow : public QDialog, public IRunReport, public IDialogControls
{
public:
	// The chooser defaults to the window's own CQtChooser.
	explicit CStowviewWindow(CStowviewDlg& dialog, IChooser* chooser = nullptr, QWidget* parent = nullptr);
	~CStowviewWindow() override;

	// IRunReport
	void ClearRows() override;
	void AddRow(const SRow& row) override;
	void Echo(const std::string&, bool) override {}
	void SetStatus(const std::string& text) override;
	void ShowProgress() override;
	void SetProgressRange(int count) override;
	void SetProgressPos(int position) override;
	void StepProgress() override;
	void Warn(const std::string& title, const std::string& text) override;

	// IDialogControls
	void PullControls() override;
	void PushControls() override;
	void EnableControls(bool enable) override;
	void EnablePackPath(bool enable) override;

	QWidget* Control(int id) const;

protected:
	// Escape, Cancel and closing the window are refused while a run goes on.
	void reject() override;
	void closeEvent(QCloseEvent* event) override;

private:
	void Build();
	void Connect();

	CStowviewDlg& m_Dlg;
	std::unique_ptr<CQtChooser> m_pOwnChooser;
	IChooser* m_pChooser;
	std::map<int, QWidget*> m_Controls;
	QLineEdit* m_pGamePath = nullptr;
	QLineEdit* m_pContentPath = nullptr;
	QLineEdit* m_pPackPath = nullptr;
	QCheckBox* m_pDifferential = nullptr;
	QCheckBox* m_pCompress = nullptr;
	QCheckBox* m_pEncrypt = nullptr;
	QTreeWidget* m_pList = nullptr;
	QLabel* m_pStatus = nullptr;
	QProgressBar* m_pProgress = nullptr;
};

// Shows the window for CStowviewApp; the Qt application is created on the
// first window, and only when there is a display to show it on.
class CQtWindowRunner : public IWindowRunner
{
public:
	CQtWindowRunner(int& argc, char** argv);
	~CQtWindowRunner() override;
	bool RunModal(CStowviewDlg& dialog) override;
	bool RunModeless(CStowviewDlg& dialog) override;

private:
	bool EnsureApplication();

	int& m_nArgc;
	char** m_pArgv;
	std::unique_ptr<QApplication> m_pApp;
};

}  // namespace stowview
