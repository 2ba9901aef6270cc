/*
 * Builds the Qt dialog over a CStowviewDlg from a fixed table of controls laid out in dialog
 * units, connects each button and check box to the matching handler of that object, and serves as
 * its report sink and control set while the window lives. PullControls and PushControls copy the
 * edits and check boxes into the dialog's settings and back. The constructor attaches the window
 * to the dialog object and the destructor detaches it. Rows are added with an event pump per row,
 * so the window keeps repainting through a long run, and closing is refused while the dialog is
 * busy. The runner creates the QApplication on first use only, and only when the environment names
 * a display or a platform; a fatal Qt message becomes the program's failure exit.
 */
#include "tools/stowview/qt/StowviewWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace stowview {

namespace {

enum class EKind
{
	kLabel,
	kEdit,
	kButton,
	kDefaultButton,
	kGroup,
	kCheck,
	kList,
	kProgress,
};

// The dialog's layout in dialog units (a quarter of the average character
// width across, an eighth of the character height down).
struct SControl
{
	int id;  // 0 for the labels and the group box
	EKind kind;
	const char* text;
	// Build converts these units to pixels. With an average character width of 6 and a height of
	// 13, unitX is 1.5 and unitY 1.625, so the Game Path edit at x 62, width 153 lands at 93 px,
	// 229 px wide (int truncates).
	int x, y, w, h;
};

constexpr int kDialogWidth = 320;
constexpr int kDialogHeight = 265;
constexpr int kColumnWidthPixels = 100;
constexpr const char* kFontFamily = "Tahoma";
constexpr int kFontPoints = 8;

// Widgets are created in this order. Every nonzero id is entered into m_Controls, and Connect,
// EnableControls and EnablePackPath look ids up with at(), so any id they use must appear here or
// at() throws std::out_of_range.
constexpr SControl kControls[] = {
	{0, EKind::kLabel, "Game Path", 7, 10, 36, 8},
	{kIdGamePath, EKind::kEdit, "", 62, 7, 153, 14},
	{kIdBrowseGame, EKind::kButton, "...", 224, 7, 26, 14},
	{0, EKind::kLabel, "Content Path", 7, 25, 44, 8},
	{kIdContentPath, EKind::kEdit, "", 62, 22, 153, 14},
	{kIdBrowseContent, EKind::kButton, "...", 224, 22, 26, 14},
	{0, EKind::kLabel, "Pak File", 7, 41, 25, 8},
	{kIdPackPath, EKind::kEdit, "", 62, 38, 153, 14},
	{kIdChoosePack, EKind::kButton, "...", 224, 38, 26, 14},
	{0, EKind::kGroup, "Options", 7, 61, 306, 35},
	{kIdDifferential, EKind::kCheck, "Differential", 17, 76, 51, 10},
	{kIdCompress, EKind::kCheck, "Compress", 81, 76, 48, 10},
	{kIdEncrypt, EKind::kCheck, "Encrypt", 145, 76, 48, 10},
	{kIdList, EKind::kList, "", 7, 104, 306, 129},
	{kIdStatus, EKind::kLabel, "Status: Ready", 7, 236, 306, 8},
	{kIdProgress, EKind::kProgress, "", 7, 251, 306, 9},
	{kIdPack, EKind::kDefaultButton, "Pack", 260, 7, 50, 14},
	{kIdUnpack, EKind::kButton, "Unpack", 260, 22, 50, 14},
	{kIdCancel, EKind::kButton, "Cancel", 260, 38, 50, 14},
};

// What a run disables and enables again.
constexpr int kRunControls[] = {kIdPack,       kIdCancel,        kIdUnpack,     kIdGamePath,
                                kIdContentPath, kIdPackPath,     kIdBrowseGame, kIdBrowseContent,
                                kIdChoosePack,  kIdDifferential, kIdCompress,   kIdEncrypt};

constexpr const char* kColumns[] = {"Action", "Name", "Physical Path", "Logical Path"};

// Every string crossing between the dialog's settings and a widget goes through these two, using
// the local 8-bit encoding in both directions.
QString Text(const std::string& text) { return QString::fromLocal8Bit(text.data(), static_cast<int>(text.size())); }
std::string Bytes(const QString& text) { return text.toLocal8Bit().toStdString(); }

}  // namespace

// --- Choosers ---

bool CQtChooser::ChooseFolder(const std::string& prompt, const std::string& initial, std::string& chosen)
{
	QFileDialog dialog(m_pParent, Text(prompt), Text(initial));
	dialog.setFileMode(QFileDialog::Directory);
	dialog.setOption(QFileDialog::ShowDirsOnly);
	// On cancel or an empty selection, chosen is left untouched and false tells the caller to keep
	// its setting.
	if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
		return false;
	chosen = Bytes(dialog.selectedFiles().first());
	return true;
}

bool CQtChooser::ChoosePackFile(const std::string& initial, std::string& chosen)
{
	QFileDialog dialog(m_pParent);
	// Save mode lets a pack that does not exist yet be named; the default suffix appends ".pak"
	// when the typed name has none.
	dialog.setAcceptMode(QFileDialog::AcceptSave);
	dialog.setFileMode(QFileDialog::AnyFile);
	dialog.setDefaultSuffix("pak");
	dialog.setNameFilter("Pack Files (*.pak);;All Files (*)");
	dialog.selectFile(Text(initial));
	if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
		return false;
	chosen = Bytes(dialog.selectedFiles().first());
	return true;
}

// --- Window ---

CStowviewWindow::CStowviewWindow(CStowviewDlg& dialog, IChooser* chooser, QWidget* parent)
	: QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
	                      Qt::WindowCloseButtonHint),
	  m_Dlg(dialog),
	  m_pChooser(chooser)
{
	// Tests pass their own chooser; otherwise the window owns a CQtChooser parented to itself.
	if (!m_pChooser) {
		m_pOwnChooser = std::make_unique<CQtChooser>(this);
		m_pChooser = m_pOwnChooser.get();
	}
	// Connect reads m_Controls and the member pointers, so it must follow Build. The report and
	// controls are attached before OnInitDialog because UpdatePackPath enables or disables the
	// pack path through them.
	Build();
	Connect();
	m_Dlg.SetReport(this);
	m_Dlg.SetControls(this);
	m_Dlg.OnInitDialog();
}

CStowviewWindow::~CStowviewWindow()
{
	// The dialog object outlives the window (RunModal's window is a local), so its pointers are
	// cleared before the widgets go.
	m_Dlg.SetReport(nullptr);
	m_Dlg.SetControls(nullptr);
}

void CStowviewWindow::Build()
{
	setWindowTitle("Stowview");
	setFont(QFont(kFontFamily, kFontPoints));
	const QFontMetrics metrics(font());
	const double unitX = metrics.averageCharWidth() / 4.0;
	const double unitY = metrics.height() / 8.0;
	auto place = [&](QWidget* w, const SControl& c) {
		w->setGeometry(int(c.x * unitX), int(c.y * unitY), int(c.w * unitX), int(c.h * unitY));
	};
	// The size is fixed: the layout is absolute and would not follow a resize.
	setFixedSize(int(kDialogWidth * unitX), int(kDialogHeight * unitY));

	for (const SControl& c : kControls) {
		QWidget* w = nullptr;
		switch (c.kind) {
		case EKind::kLabel: {
			auto* label = new QLabel(c.text, this);
			// Of the labels, only the status label is kept, for SetStatus and PushControls.
			if (c.id == kIdStatus)
				m_pStatus = label;
			w = label;
			break;
		}
		case EKind::kEdit: {
			auto* edit = new QLineEdit(this);
			(c.id == kIdGamePath ? m_pGamePath : c.id == kIdContentPath ? m_pContentPath : m_pPackPath) = edit;
			w = edit;
			break;
		}
		case EKind::kButton:
		case EKind::kDefaultButton: {
			auto* button = new QPushButton(c.text, this);
			// Auto-default is off on every button so that Enter always presses Pack, the one
			// default button, whichever button has focus.
			button->setAutoDefault(false);
			button->setDefault(c.kind == EKind::kDefaultButton);
			w = button;
			break;
		}
		case EKind::kGroup: w = new QGroupBox(c.text, this); break;
		case EKind::kCheck: {
			auto* check = new QCheckBox(c.text, this);
			(c.id == kIdDifferential ? m_pDifferential : c.id == kIdCompress ? m_pCompress : m_pEncrypt) = check;
			w = check;
			break;
		}
		case EKind::kList: {
			m_pList = new QTreeWidget(this);
			// Four columns, in the order AddRow fills them from SRow.
			m_pList->setColumnCount(4);
			m_pList->setHeaderLabels({kColumns[0], kColumns[1], kColumns[2], kColumns[3]});
			for (int i = 0; i < 4; ++i)
				m_pList->setColumnWidth(i, kColumnWidthPixels);
			m_pList->setRootIsDecorated(false);
			m_pList->setItemsExpandable(false);
			m_pList->setUniformRowHeights(true);
			m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
			m_pList->setSortingEnabled(false);
			m_pList->header()->setSectionsClickable(false);
			w = m_pList;
			break;
		}
		case EKind::kProgress:
			m_pProgress = new QProgressBar(this);
			m_pProgress->setTextVisible(false);
			m_pProgress->setRange(0, 100);
			m_pProgress->setValue(0);
			w = m_pProgress;
			break;
		}
		place(w, c);
		// Labels and the group box carry id 0 and are neither named nor registered; the status
		// label, with its own id, is both.
		if (c.id) {
			w->setObjectName(QString("id%1").arg(c.id));
			m_Controls[c.id] = w;
		}
	}
}

void CStowviewWindow::Connect()
{
	// The cast relies on the table giving these ids the button kind.
	auto button = [this](int id) { return static_cast<QPushButton*>(m_Controls.at(id)); };
	connect(button(kIdBrowseGame), &QPushButton::clicked, this, [this] { m_Dlg.OnBrowseGameFolder(*m_pChooser); });
	connect(button(kIdBrowseContent), &QPushButton::clicked, this, [this] { m_Dlg.OnBrowseContentFolder(*m_pChooser); });
	connect(button(kIdChoosePack), &QPushButton::clicked, this, [this] { m_Dlg.OnChoosePackFile(*m_pChooser); });
	connect(button(kIdPack), &QPushButton::clicked, this, [this] { m_Dlg.OnPack(); });
	connect(button(kIdUnpack), &QPushButton::clicked, this, [this] { m_Dlg.OnUnpack(); });
	// Cancel goes through reject(), so it is refused during a run just like Escape.
	connect(button(kIdCancel), &QPushButton::clicked, this, [this] { reject(); });
	connect(m_pDifferential, &QCheckBox::clicked, this, [this] { m_Dlg.OnDifferentialClicked(); });
	connect(m_pCompress, &QCheckBox::clicked, this, [this] { m_Dlg.OnCompressClicked(); });
	connect(m_pEncrypt, &QCheckBox::clicked, this, [this] { m_Dlg.OnEncryptClicked(); });
}

QWidget* CStowviewWindow::Control(int id) const
{
	const auto it = m_Controls.find(id);
	return it == m_Controls.end() ? nullptr : it->second;
}

void CStowviewWindow::reject()
{
	if (!m_Dlg.Busy())
		QDialog::reject();
}

void CStowviewWindow::closeEvent(QCloseEvent* event)
{
	if (m_Dlg.Busy())
		event->ignore();
	else
		QDialog::closeEvent(event);
}

// --- IRunReport ---

void CStowviewWindow::ClearRows() { m_pList->clear(); }

void CStowviewWindow::AddRow(const SRow& row)
{
	// Columns follow the row's action, name, physical and logical path.
	auto* item = new QTreeWidgetItem({Text(row.action), Text(row.name), Text(row.physical), Text(row.logical)});
	m_pList->addTopLevelItem(item);
	m_pList->scrollToItem(item);
	// The run is long: the window repaints and moves between rows.
	QCoreApplication::processEvents();
}

void CStowviewWindow::SetStatus(const std::string& text) { m_pStatus->setText(Text(text)); }

void CStowviewWindow::ShowProgress() { m_pProgress->show(); }

void CStowviewWindow::SetProgressRange(int count)
{
	// A range of 0..0 would show Qt's busy indicator.
	m_pProgress->setRange(0, count > 0 ? count : 1);
}

void CStowviewWindow::SetProgressPos(int position) { m_pProgress->setValue(position); }

// Adds one per call without a bound check; SetProgressRange is expected to have set a range as
// large as the number of steps.
void CStowviewWindow::StepProgress() { m_pProgress->setValue(m_pProgress->value() + 1); }

void CStowviewWindow::Warn(const std::string& title, const std::string& text)
{
	QMessageBox::warning(this, Text(title), Text(text));
}

// --- IDialogControls ---

void CStowviewWindow::PullControls()
{
	// The status text is not read back: only PushControls writes it.
	m_Dlg.m_sGamePath = Bytes(m_pGamePath->text());
	m_Dlg.m_sContentPath = Bytes(m_pContentPath->text());
	m_Dlg.m_sPackPath = Bytes(m_pPackPath->text());
	m_Dlg.m_bDifferential = m_pDifferential->isChecked();
	m_Dlg.m_bCompress = m_pCompress->isChecked();
	m_Dlg.m_bEncrypt = m_pEncrypt->isChecked();
}

void CStowviewWindow::PushControls()
{
	m_pGamePath->setText(Text(m_Dlg.m_sGamePath));
	m_pContentPath->setText(Text(m_Dlg.m_sContentPath));
	m_pPackPath->setText(Text(m_Dlg.m_sPackPath));
	m_pDifferential->setChecked(m_Dlg.m_bDifferential);
	m_pCompress->setChecked(m_Dlg.m_bCompress);
	m_pEncrypt->setChecked(m_Dlg.m_bEncrypt);
	m_pStatus->setText(Text(m_Dlg.m_sStatusText));
}

void CStowviewWindow::EnableControls(bool enable)
{
	// Cancel is disabled during a run too, in addition to the refusal in reject().
	for (int id : kRunControls)
		m_Controls.at(id)->setEnabled(enable);
}

void CStowviewWindow::EnablePackPath(bool enable)
{
	// The edit and its chooser button are enabled together, so a differential run cannot be
	// pointed at another pack by either route.
	m_pPackPath->setEnabled(enable);
	m_Controls.at(kIdChoosePack)->setEnabled(enable);
}

// --- Runner ---

namespace {

// Kept so that non-fatal messages still reach the handler that was active before.
QtMessageHandler g_PreviousHandler = nullptr;

// Qt ends the process when its platform cannot start (a display that does
// not answer); the program says so and ends with its failure code instead.
void MessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
	if (type == QtFatalMsg) {
		fprintf(stderr, "Stowview: the window cannot be shown: %s\n", message.toLocal8Bit().constData());
		// _exit does not flush stdio buffers, hence the explicit fflush; it also skips destructors
		// and atexit handlers.
		fflush(stderr);
		_exit(kExitFailure);
	}
	if (g_PreviousHandler)
		g_PreviousHandler(type, context, message);
}

bool HasDisplay()
{
	// Any non-empty value counts, so QT_QPA_PLATFORM alone (for example an offscreen platform)
	// permits a window without an X or Wayland display.
	for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
		const char* value = getenv(name);
		if (value && *value)
			return true;
	}
	return false;
}

}  // namespace

// argc is held by reference because QApplication keeps referring to argc and argv for its whole
// life.
CQtWindowRunner::CQtWindowRunner(int& argc, char** argv) : m_nArgc(argc), m_pArgv(argv) {}

CQtWindowRunner::~CQtWindowRunner() = default;

bool CQtWindowRunner::EnsureApplication()
{
	// A second window reuses the existing application instead of creating another.
	if (QApplication::instance())
		return true;
	if (!HasDisplay())
		return false;
	// The handler is installed before the QApplication constructor, where a platform that fails to
	// start raises its fatal message.
	g_PreviousHandler = qInstallMessageHandler(MessageHandler);
	m_pApp = std::make_unique<QApplication>(m_nArgc, m_pArgv);
	return true;
}

bool CQtWindowRunner::RunModal(CStowviewDlg& dialog)
{
	// False means only that no window could be shown; the outcome of the run itself is not
	// reported here.
	if (!EnsureApplication())
		return false;
	CStowviewWindow window(dialog);
	window.exec();
	return true;
}

bool CQtWindowRunner::RunModeless(CStowviewDlg& dialog)
{
	if (!EnsureApplication())
		return false;
	CStowviewWindow window(dialog);
	window.show();
	// One event pump paints the window before the run blocks the loop; AddRow pumps again per row.
	QCoreApplication::processEvents();
	// A modeless run always packs (and then verifies), whatever mode was set before.
	dialog.m_nMode = 0;
	dialog.RunOperation();
	window.hide();
	return true;
}

}  // namespace stowview
