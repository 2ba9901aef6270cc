// The Qt window, offscreen: its controls and texts, the check boxes, the
// choosers, a pack run from the window, and the automatic -modeless run.
#include "tools/stowview/qt/StowviewWindow.h"
#include "tools/stowview/tests/StowviewTestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>

using namespace stowtest;
using namespace stowview;

namespace {

// Every test shares one QApplication, built on the first call. argc and argv are static because
// QApplication keeps using them for its whole life. The offscreen platform is set only when
// QT_QPA_PLATFORM is not already set, and it must be set before the application is constructed.
QApplication& App()
{
	static int argc = 1;
	static char name[] = "stowview_window_tests";
	static char* argv[] = {name, nullptr};
	if (!getenv("QT_QPA_PLATFORM"))
		setenv("QT_QPA_PLATFORM", "offscreen", 1);
	static QApplication app(argc, argv);
	return app;
}

// Each prompt is recorded with its initial path in brackets. An empty answer acts as a cancel and
// returns false, so the window keeps its field unchanged.
class CFakeChooser : public IChooser
{
public:
	bool ChooseFolder(const std::string& prompt, const std::string& initial, std::string& out) override
	{
		prompts.push_back(prompt + " [" + initial + "]");
		out = answer;
		return !answer.empty();
	}
	bool ChoosePackFile(const std::string& initial, std::string& out) override
	{
		prompts.push_back("pack [" + initial + "]");
		out = answer;
		return !answer.empty();
	}
	std::string answer;
	std::vector<std::string> prompts;
};

class WindowRun : public GameFolderTest
{
protected:
	void SetUp() override
	{
		// A QApplication must exist before any widget is made.
		App();
		GameFolderTest::SetUp();
		dlg.SetReport(nullptr);
		window = std::make_unique<CStowviewWindow>(dlg, &chooser);
		window->show();
	}
	// The window is destroyed here, before the fixture's own members go.
	void TearDown() override { window.reset(); }

	// The cast is not checked, so the caller must name the widget type that matches the id.
	template <typename T>
	T* Get(int id) const
	{
		return static_cast<T*>(window->Control(id));
	}
	std::string EditText(int id) const { return Get<QLineEdit>(id)->text().toStdString(); }
	// Returns true only if every listed control is enabled; the tests use it to check that a run
	// gives control back.
	bool AllRunControlsEnabled() const
	{
		for (int id : {kIdPack, kIdCancel, kIdUnpack, kIdGamePath, kIdContentPath, kIdPackPath, kIdBrowseGame,
		               kIdBrowseContent, kIdChoosePack, kIdDifferential, kIdCompress, kIdEncrypt})
			if (!window->Control(id)->isEnabled())
				return false;
		return true;
	}

	CFakeChooser chooser;
	std::unique_ptr<CStowviewWindow> window;
};

TEST_F(WindowRun, OpensWithTheDefaults)
{
	// The fixture's window is dropped so that only a window over a default-constructed dialog is
	// checked.
	window.reset();
	CStowviewDlg defaults;
	CStowviewWindow w(defaults, &chooser);
	EXPECT_EQ(w.windowTitle().toStdString(), "Stowview");
	EXPECT_EQ(static_cast<QLabel*>(w.Control(kIdStatus))->text().toStdString(), "Status: Ready");
	auto* list = static_cast<QTreeWidget*>(w.Control(kIdList));
	EXPECT_EQ(list->topLevelItemCount(), 0);
	ASSERT_EQ(list->columnCount(), 4);
	const char* columns[] = {"Action", "Name", "Physical Path", "Logical Path"};
	for (int i = 0; i < 4; ++i) {
		EXPECT_EQ(list->headerItem()->text(i).toStdString(), columns[i]);
		EXPECT_EQ(list->columnWidth(i), 100);
	}
	EXPECT_FALSE(static_cast<QCheckBox*>(w.Control(kIdDifferential))->isChecked());
	EXPECT_EQ(static_cast<QLineEdit*>(w.Control(kIdPackPath))->text().toStdString(), defaults.m_sGamePath + "korvath1.pak");
	EXPECT_EQ(defaults.m_sContentPath, defaults.m_sGamePath + "Content/");
	EXPECT_TRUE(static_cast<QPushButton*>(w.Control(kIdPack))->isDefault());
	// The ids are written as numbers here and parsed by atoi.
	const char* texts[][2] = {{"1", "Pack"}, {"1013", "Unpack"}, {"2", "Cancel"}, {"1007", "..."}};
	for (const auto& t : texts)
		EXPECT_EQ(static_cast<QPushButton*>(w.Control(atoi(t[0])))->text().toStdString(), t[1]);
}

TEST_F(WindowRun, DifferentialNamesTheNextPackAndLocksItsPath)
{
	// Packs 1 to 4 exist, so differential names the fifth one, korvath5.pak.
	for (int n = 1; n <= 4; ++n)
		WriteFile(G + "korvath" + std::to_string(n) + ".pak", "");
	Get<QCheckBox>(kIdDifferential)->click();
	EXPECT_EQ(EditText(kIdPackPath), G + "korvath5.pak");
	EXPECT_FALSE(window->Control(kIdPackPath)->isEnabled());
	EXPECT_FALSE(window->Control(kIdChoosePack)->isEnabled());
	// Turning differential off keeps the name it chose but unlocks the path field and its chooser.
	Get<QCheckBox>(kIdDifferential)->click();
	EXPECT_EQ(EditText(kIdPackPath), G + "korvath5.pak");
	EXPECT_TRUE(window->Control(kIdPackPath)->isEnabled());
	EXPECT_TRUE(window->Control(kIdChoosePack)->isEnabled());
}

TEST_F(WindowRun, EncryptBringsCompress)
{
	auto* compress = Get<QCheckBox>(kIdCompress);
	auto* encrypt = Get<QCheckBox>(kIdEncrypt);
	// Checking encrypt also checks compress. Unchecking compress clears both, and checking
	// compress again leaves encrypt off.
	encrypt->click();
	EXPECT_TRUE(compress->isChecked());
	EXPECT_TRUE(encrypt->isChecked());
	compress->click();
	EXPECT_FALSE(compress->isChecked());
	EXPECT_FALSE(encrypt->isChecked());
	compress->click();
	EXPECT_TRUE(compress->isChecked());
	EXPECT_FALSE(encrypt->isChecked());
}

TEST_F(WindowRun, ChoosersChangeOnlyWhatWasChosen)
{
	const std::string game = EditText(kIdGamePath), content = EditText(kIdContentPath), pack = EditText(kIdPackPath);
	// The answer is empty, so every chooser cancels. The prompts show that each chooser received
	// its own field's current text as the initial path.
	for (int id : {kIdBrowseGame, kIdBrowseContent, kIdChoosePack})
		Get<QPushButton>(id)->click();
	EXPECT_EQ(chooser.prompts, (std::vector<std::string>{
	                               "Please select the root folder for the pack file system [" + game + "]",
	                               "Please select the folder for which to create the package file [" + content + "]",
	                               "pack [" + pack + "]",
	                           }));
	EXPECT_EQ(EditText(kIdGamePath), game);
	EXPECT_EQ(EditText(kIdContentPath), content);
	EXPECT_EQ(EditText(kIdPackPath), pack);

	// With an answer given, only the content field changes and the game field keeps its text.
	chooser.answer = "/chosen";
	Get<QPushButton>(kIdBrowseContent)->click();
	EXPECT_EQ(EditText(kIdContentPath), "/chosen");
	EXPECT_EQ(EditText(kIdGamePath), game);
}

TEST_F(WindowRun, TheQtChoosersAreSetUpAndCancel)
{
	CQtChooser qt(window.get());
	std::string seen, out;
	// The lambda runs from the queue once the file dialog's modal loop is dispatching events. It
	// records the title, accept mode, default suffix and filters, then rejects the dialog, so both
	// choosers return false.
	auto inspect = [&] {
		auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
		if (!dialog) {
			seen = "no file dialog";
			return;
		}
		seen = dialog->windowTitle().toStdString() + "|" + std::to_string(dialog->acceptMode()) + "|" +
		       dialog->defaultSuffix().toStdString() + "|" + dialog->nameFilters().join(";;").toStdString();
		dialog->reject();
	};
	QTimer::singleShot(0, inspect);
	EXPECT_FALSE(qt.ChooseFolder("Pick one", G, out));
	// The folder chooser's title is the prompt it was given.
	EXPECT_EQ(seen.substr(0, seen.find('|')), "Pick one");
	QTimer::singleShot(0, inspect);
	EXPECT_FALSE(qt.ChoosePackFile(G + "korvath1.pak", out));
	// Accept mode 1 is QFileDialog::AcceptSave, so the pack chooser is a save dialog with suffix
	// pak and two filters.
	EXPECT_EQ(seen.substr(seen.find('|')), "|1|pak|Pack Files (*.pak);;All Files (*)");
}

TEST_F(WindowRun, PackFromTheWindowReportsAndEnablesAgain)
{
	Put("a.txt", "A");
	window->PushControls();
	// Escape and closing wait in the queue: the run dispatches them and refuses both.
	QCoreApplication::postEvent(window.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
	QCoreApplication::postEvent(window.get(), new QCloseEvent);
	Get<QPushButton>(kIdPack)->click();
	// The window is still visible, so the run refused both the Escape and the close.
	EXPECT_TRUE(window->isVisible());
	auto* list = Get<QTreeWidget>(kIdList);
	// Only the second and third of the three rows are checked.
	ASSERT_EQ(list->topLevelItemCount(), 3);
	EXPECT_EQ(list->topLevelItem(1)->text(0).toStdString(), "Adding file");
	EXPECT_EQ(list->topLevelItem(2)->text(0).toStdString(), "Verify: OK");
	EXPECT_EQ(list->topLevelItem(2)->text(3).toStdString(), "\\Content\\");
	EXPECT_EQ(Get<QLabel>(kIdStatus)->text().toStdString(), "Status: Ready");
	EXPECT_TRUE(AllRunControlsEnabled());
	// After the run the progress bar is back at 0 and the log file sits beside the pack.
	EXPECT_EQ(Get<QProgressBar>(kIdProgress)->value(), 0);
	EXPECT_TRUE(fs::exists(G + "korvath1.pak.txt"));

	// Out of a run, Escape ends the dialog.
	QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
	// sendEvent delivers the key at once, outside any run.
	QApplication::sendEvent(window.get(), &escape);
	EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowRun, UnpackFromTheWindow)
{
	MakePack(G + "korvath1.pak", {{"\\Content\\a.txt", "A"}});
	window->PushControls();
	Get<QPushButton>(kIdUnpack)->click();
	EXPECT_EQ(ReadFile(C("a.txt")), "A");
	EXPECT_EQ(Get<QTreeWidget>(kIdList)->topLevelItemCount(), 3);
	// After the unpack the dialog's mode is back at 0.
	EXPECT_EQ(dlg.m_nMode, 0);
}

TEST(WindowProgram, ModelessPacksVerifiesAndEnds)
{
	CTempFolder game;
	game.Write("Content/a.txt", "A");
	const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
	// The program runs as a separate process with the offscreen platform and writes korvath1.pak
	// plus its three-line log.
	const SRunResult full = RunProgram(STOWVIEW_PROGRAM, {"-modeless", "-gamepath:" + game.Path()}, env);
	EXPECT_EQ(full.code, 0) << full.err;
	EXPECT_EQ(ReadFile(game.Path() + "korvath1.pak.txt"), "Adding directory : \\Content\n"
	                                                       "Adding file : \\Content\\a.txt\n"
	                                                       "Verify: OK : \\Content\\a.txt\n");
	game.Write("Content/b.txt", "B");
	// The differential run must exit with 3. Afterwards the whole chain read back equals the
	// content folder on disk, including the new b.txt.
	const SRunResult diff = RunProgram(STOWVIEW_PROGRAM, {"-modeless", "-diff", "-gamepath:" + game.Path()}, env);
	EXPECT_EQ(diff.code, 3) << diff.err;
	EXPECT_EQ(ReadChain(game.Path()), DiskTree(game.Path() + "Content", "\\Content\\"));
}

}  // namespace
