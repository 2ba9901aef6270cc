// The text edit window through the application's keyboard receiver: typing
// rules, editing keys, the caret, the password mask, the history.
#include "ui/tests/WidgetTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace O2DS;
using uitest::WidgetTest;

namespace {

class TextEdit : public WidgetTest
{
protected:
	// An edit window "e" of the attributes, focused.
	C2DTextEditWindow* Edit(const std::string& attributes, const char* ltwh = "10 10 200 20")
	{
		Load(std::string(R"(<WND class="textedit" name="e" align="none" ltwh=")") + ltwh + "\" " + attributes + "/>");
		auto* e = Named<C2DTextEditWindow>("e");
		// Focus is set only when loading made the window, so typed characters and keys reach it
		// through the application.
		if (e)
			App().SetFocusWindow(e);
		return e;
	}
	void Type(const std::u16string& text)
	{
		// Each UTF-16 unit goes in as its own character, so a character above U+FFFF arrives as
		// two surrogate halves.
		for (char16_t c : text)
			ui->Char(uint16_t(c));
	}
	std::string Text() { return App().GetWindowTextA("e"); }
	// The text and caret the window drew last.
	const uitesting::CRecordingDC::SText* Drawn()
	{
		// Null until the window has drawn text.
		return dc.texts.empty() ? nullptr : &dc.texts.back();
	}
};

TEST_F(TextEdit, TypingRules)
{
	struct SCase
	{
		const char* attributes;
		std::u16string typed;
		const char* text;
	};
	// max truncates the text, and max 0 takes nothing. allowed keeps only its own characters, and
	// forbidden drops its own. caps raises ä to Ä but leaves ß as it is. Control characters and
	// surrogate halves are dropped, so only z joins the initial x.
	const SCase cases[] = {
	    {R"(max="3")", u"abcd", "abc"},
	    {R"(max="0")", u"ab", ""},
	    {R"(max="99999")", u"ab", "ab"},
	    {R"(allowed="0123456789")", u"a1b2", "12"},
	    {R"(forbidden="xy")", u"axbyc", "abc"},
	    {R"(caps="true")", u"ab\u00e4\u00df1", "AB\xC3\x84\xC3\x9F" "1"},
	    {R"(text="x")", u"\u0001\u001f\U0001F600z", "xz"},  // a pair of surrogate halves
	};
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.attributes);
		C2DTextEditWindow* e = Edit(c.attributes);
		ASSERT_NE(e, nullptr);
		Type(c.typed);
		EXPECT_EQ(Text(), c.text);
		// Typing leaves the caret at the end of the text.
		EXPECT_EQ(e->GetCaret(), e->GetUniText().length());
	}
	// The last window was given no max, so it has the default maximum length of 255.
	EXPECT_EQ(Named<C2DTextEditWindow>("e")->GetMaxLength(), 255);
}

TEST_F(TextEdit, SetTextKeepsLengthAndCaseButFiltersCharacters)
{
	C2DTextEditWindow* e = Edit(R"(max="3" caps="true" allowed="abcdefg0123456789")");
	ASSERT_NE(e, nullptr);
	// Setting the text ignores max 3 and caps, so the seven lower-case letters stay.
	App().SetWindowTextA(e, "abcdefg");
	EXPECT_EQ(Text(), "abcdefg");
	App().SetWindowTextA(e, "a1b2X");
	// The allowed set still filters: upper-case X is not in it and is dropped, and the caret moves
	// to the end, at 4.
	EXPECT_EQ(Text(), "a1b2");
	EXPECT_EQ(e->GetCaret(), 4u);
}

TEST_F(TextEdit, CaretAtTheEndUntilMoved)
{
	// A window never drawn: the first typed character and the first Left
	// work from the end of the text.
	C2DTextEditWindow* e = Edit(R"(text="abcd")");
	ASSERT_NE(e, nullptr);
	// kCaretAtEnd makes the typed character append.
	e->SetCaret(kCaretAtEnd);
	Type(u"e");
	EXPECT_EQ(Text(), "abcde");
	e->SetCaret(kCaretAtEnd);
	ui->Key(37);
	// Left from the end of the 5-character text lands on 4, where X is then inserted before e.
	EXPECT_EQ(e->GetCaret(), 4u);
	Type(u"X");
	EXPECT_EQ(Text(), "abcdXe");
	e->SetCaret(1000);
	// A caret past the end acts as the end, so Backspace removes the last character, e.
	ui->Key(8);
	EXPECT_EQ(Text(), "abcdX");
}

TEST_F(TextEdit, EditingKeysAndTheProtectedPrefix)
{
	C2DTextEditWindow* e = Edit(R"(text="> hello")");
	ASSERT_NE(e, nullptr);
	e->SetProtectedPrefix(2);
	struct SStep
	{
		uint16_t key;
		const char* text;
		uint32_t caret;
	};
	// The keys are 36 Home, 37 Left, 39 Right, 35 End, 8 Backspace, 46 Delete and 65 A. Home stops
	// at the 2 protected characters, and Left and Backspace do nothing there. Right moves to 3,
	// then Backspace removes h, and Delete at 2 removes e. End goes to 5, past which Right and
	// Delete do nothing. Left moves to 4 and Backspace removes one l. A, pressed as a key, adds
	// nothing.
	const SStep steps[] = {
	    {36, "> hello", 2},  {37, "> hello", 2}, {8, "> hello", 2},  {39, "> hello", 3}, {8, "> ello", 2},
	    {46, "> llo", 2},    {35, "> llo", 5},   {39, "> llo", 5},   {46, "> llo", 5},   {37, "> llo", 4},
	    {8, "> lo", 3},      {65, "> lo", 3},
	};
	for (const SStep& s : steps) {
		ui->Key(s.key);
		EXPECT_EQ(Text(), s.text) << "key " << s.key;
		EXPECT_EQ(e->GetCaret(), s.caret) << "key " << s.key;
	}
	// Escape is left to the application.
	EXPECT_FALSE(e->OnVirtualKeyDown(27));
}

// Counts the text-edit notifications it receives.
class CEditLog : public ITextEditListener
{
public:
	void OnTextChanged(C2DTextEditWindow*) override { ++changed; }
	void OnTextEntered(C2DTextEditWindow*) override { ++entered; }
	int changed = 0, entered = 0;
};

TEST_F(TextEdit, EnterNotifiesAndListenersComeFirst)
{
	C2DTextEditWindow* e = Edit("");
	ASSERT_NE(e, nullptr);
	CEditLog edits;
	e->AddTextEditListener(&edits);
	// The log is registered twice yet notified once per event: two typed characters give changed
	// 2, and one Enter gives entered 1.
	e->AddTextEditListener(&edits);
	Type(u"ab");
	// Enter in a single-line window adds no text.
	ui->Key(13);
	EXPECT_EQ(Text(), "ab");
	EXPECT_EQ(edits.changed, 2);
	EXPECT_EQ(edits.entered, 1);

	// A window listener that takes Enter (the console) keeps the window out.
	uitest::CSignalLog console;
	// With this window listener taking key 13, the second Enter reaches no text-edit listener, so
	// entered stays 1.
	console.takes = 13;
	e->AddWindowListener(&console);
	ui->Key(13);
	EXPECT_EQ(edits.entered, 1);
	e->RemoveWindowListener(&console);
	e->RemoveTextEditListener(&edits);

	C2DTextEditWindow* multi = Edit(R"(multiline="true")");
	ASSERT_NE(multi, nullptr);
	Type(u"a");
	// In a multi-line window Enter inserts a line feed.
	ui->Key(13);
	Type(u"b");
	EXPECT_EQ(Text(), "a\nb");

	// Line feeds count against the maximum.
	C2DTextEditWindow* brief = Edit(R"(multiline="true" max="2")");
	ASSERT_NE(brief, nullptr);
	Type(u"a");
	ui->Key(13);
	// a and one line feed reach the maximum of 2, so the second Enter adds nothing.
	ui->Key(13);
	EXPECT_EQ(Text(), "a\n");
}

TEST_F(TextEdit, PasswordMaskAndCaretDrawing)
{
	C2DTextEditWindow* e = Edit(R"(password="true")");
	ASSERT_NE(e, nullptr);
	Type(u"abc");
	Frame();
	ASSERT_NE(Drawn(), nullptr);
	// Each character is drawn as an asterisk, while the window's text stays the real one.
	EXPECT_EQ(Drawn()->text, "***");
	ui->Key(8);
	Frame();
	EXPECT_EQ(Drawn()->text, "**");
	EXPECT_EQ(Text(), "ab");

	// An empty focused window draws the caret in one space, every other
	// half second.
	C2DTextEditWindow* empty = Edit("");
	ASSERT_NE(empty, nullptr);
	std::vector<int> carets;
	// Two ticks cover both blink phases.
	for (int i = 0; i < 2; ++i) {
		App().OnTick(nullptr);  // the blink ticker's half second
		Frame();
		ASSERT_NE(Drawn(), nullptr);
		EXPECT_EQ(Drawn()->text, " ");
		carets.push_back(Drawn()->caret);
	}
	EXPECT_EQ(carets[0] + carets[1], kNoCaret);  // once 0, once none
	App().SetFocusWindow(nullptr);
	// Ticks once more if the blink is off, so a missing caret comes from the lost focus and not
	// from the blink phase.
	if (!App().Blink())
		App().OnTick(nullptr);
	Frame();
	EXPECT_EQ(Drawn()->caret, kNoCaret);
}

TEST_F(TextEdit, LimitToWidthDropsButTakes)
{
	C2DTextEditWindow* e = Edit(R"(limitToWidth="true")", "0 0 40 20");
	ASSERT_NE(e, nullptr);
	for (int i = 0; i < 10; ++i)
		EXPECT_TRUE(e->OnChar('w'));
	EXPECT_EQ(Text(), "wwww");  // 5 characters of 8 pixels would fill 40
}

TEST_F(TextEdit, History)
{
	C2DTextEditWindow* e = Edit("");
	ASSERT_NE(e, nullptr);
	ui->Key(38);  // no history: nothing
	EXPECT_EQ(Text(), "");
	for (const char* line : {"first", "second", "third", "second"})
		e->AddHistoryLine(base::CUniString(line), 10);
	// Four adds leave three lines, because the repeated second adds no fourth line.
	ASSERT_EQ(e->History()->lines.size(), 3u);
	const std::pair<uint16_t, const char*> steps[] = {{38, "third"}, {38, "second"}, {40, "second"}, {40, "third"},
	                                                  {40, "third"}, {38, "third"},  {38, "second"}, {38, "first"},
	                                                  {38, "first"}};
	// Up and Down stop at the newest and oldest lines instead of wrapping, so third and first each
	// repeat.
	for (const auto& [key, text] : steps) {
		ui->Key(key);
		EXPECT_EQ(Text(), text) << key;
	}
	// The caret sits at the end of the recalled word first.
	EXPECT_EQ(e->GetCaret(), 5u);

	for (int i = 0; i < 8; ++i)
		e->AddHistoryLine(base::CUniString(("line " + std::to_string(i)).c_str()), 3);
	ASSERT_EQ(e->History()->lines.size(), 10u);  // the first maximum holds
	// Eleven lines over a maximum of 10 drop the oldest line, first.
	EXPECT_TRUE(e->History()->lines.front() == base::CString("second"));

	C2DTextEditWindow* none = Edit("");
	ASSERT_NE(none, nullptr);
	none->AddHistoryLine(base::CUniString("a"), 0);
	none->AddHistoryLine(base::CUniString("b"), 0);
	// A maximum of 0 still keeps the newest line, so Up recalls b.
	ASSERT_EQ(none->History()->lines.size(), 1u);
	ui->Key(38);
	EXPECT_EQ(Text(), "b");
}

}  // namespace
