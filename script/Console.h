// The game console: the text console of chat and system lines with its
// commands, the kill-message view, and the console's XML command object.
//
// CGameConsole (registry id 11) keeps the last lines printed or chatted,
// oldest first, each with its colour codes and a stripped copy; a view sink
// (IConsoleView) shows the visible ones, by default the output window of the
// user interface. The console's window listener attaches itself to its
// output, input and input-parent windows after every read of the layout and
// takes the typed lines (Enter, Escape, Page Up and Down); windows are found
// by name when used, a missing one is logged and the console goes on. A typed line is a command ("!" or "/"
// and a name), a remote-console line ("!rcon ...", always a command) or chat,
// which goes out through the chat object (id 23) behind a flood guard.
// Commands are registered by name, matched without regard to case, with a
// handler and a context pointer; a command never runs from inside another.
// CKillMessageConsole (id 12) shows kill messages that expire after about ten
// seconds and has no commands. CXMLParser (id 13) adds three XML commands.
//
// Secrets never show: the remote-console password that an rcon line gets
// inserted, and the phrase of the developer switch, read "****" in the log,
// the view and every line their command prints. A line is kept whether or not
// its view is shown; a dedicated server also logs it.
//
// Every text from outside (typed, from scripts, later from peers) may hold
// any bytes and is cut at kLineChars. Main thread only.
#pragma once

#include "base/Com.h"
#include "base/HashMap.h"
#include "base/String.h"
#include "base/Ticker.h"
#include "base/UniString.h"
#include "base/XMLParser.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

typedef struct _object PyObject;
class IEnvironment;
class CWindowListener;
namespace O2DS {
class CDefaultWindowListener;
}

// A console command: the text after the command name (null when there is
// none) and the context given at registration.
using ConsoleCommandHandler = void (*)(const char* arguments, void* context);
// A filter set by code: the text a new line shows.
using ConsoleNativeFilter = void (*)(base::CString& out, const base::CString& text);

constexpr int kLineChars = 4095;           // typed, command and printed lines are cut here
constexpr int kCommandNameChars = 99;      // a longer name names no command
constexpr int kConsolePrintfChars = 4095;  // Printf output is cut here
constexpr int kConsoleMaxLines = 50;       // lines kept by default
constexpr int kConsoleLinesLimit = 10000;  // SetMaxLines keeps at most this many
constexpr int kConsoleVisibleLines = 6;
constexpr int kKillMessageVisibleLines = 4;
constexpr int kScrollStep = 3;
constexpr int kUserNameChars = 24;         // the stored player name
constexpr int kUserNameInputChars = 255;   // of a name given to SetUserName
constexpr int kUserNameBufferChars = 255;  // of a name read at start
constexpr int kTellNameChars = 29;
constexpr double kChatRepeatSeconds = 5.0;    // the same line again within this: penalty
constexpr double kChatBurstSeconds = 1.0;     // any line again within this: penalty
constexpr double kChatPenaltySeconds = 15.0;  // chat stays off this long after a penalty
constexpr size_t kChatHistoryEntries = 16;
constexpr float kKillMessageSeconds = 10.0f;
constexpr float kKillMessageMaxStep = 0.2f;   // a line ages by at most this per frame
constexpr const char* kPlayerNameKey = "Software\\Brellhaus\\Korvath\\Name";
constexpr const char* kPlayerNameValue = "@";  // the key's default value
constexpr const char* kSecretMask = "****";
constexpr uint32_t kInputHistoryLines = 10;  // typed lines each input window keeps

// Where the console's visible lines go: the output window of the user
// interface, or a recording sink in tests.
class IConsoleView
{
public:
	virtual bool IsShown() const = 0;
	virtual void SetFont(uint32_t fontCode) = 0;
	virtual void SetText(const char* text) = 0;

protected:
	~IConsoleView() = default;
};

// One kept line: as given (colour codes included), stripped of its colour
// codes, and its age in seconds (kill messages only).
struct SConsoleLine
{
	base::CString text;
	base::CString stripped;
	float age = 0.0f;
};

// The command interface every subsystem uses.
class CConsoleCommandTable : public machine::ITickListener
{
public:
	void OnTick(machine::_TTicker*) override {}
	void OnStep(float) override {}
	// Stores handler and context under the name, replacing an earlier entry;
	// a null handler keeps the name but makes the command unknown.
	virtual void SetCommand(const char* name, ConsoleCommandHandler handler, void* context) = 0;
	virtual void SetCommand(const char* name, const char* unused, ConsoleCommandHandler handler, void* context) = 0;
	// Runs a line "!name arguments" or "/name arguments".
	virtual void ExecCommand(const char* line) = 0;
	// Formats into at most kConsolePrintfChars characters and prints with kind 1.
	virtual void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
	virtual bool IsInCommand() const = 0;
	virtual void SetUserName(const char* name) = 0;
	// "" when there is none.
	virtual const char* GetUserName() const = 0;
	// Kind 1 is system text ("^C"), 3 and 4 are highlighted ("^6").
	virtual void Print(const char* text, int kind) = 0;

protected:
	~CConsoleCommandTable() = default;
};

// Registry id 11.
class CGameConsole : public base::IBCom, public CConsoleCommandTable
{
public:
	CGameConsole();
	~CGameConsole() override;

	// Id 0 gives the CConsoleCommandTable part.
	void QueryInterface(unsigned int id, void** out) const override;

	virtual void SetActive(bool active) { m_bActive = active; }
	virtual bool IsActive() const { return m_bActive; }
	// Drops both filters and all lines.
	virtual void ClearAll();
	// Once; later calls do nothing.
	virtual void InitInstance();
	// Rebuilds the view text when it is dirty.
	virtual void UpdateView();
	virtual const std::vector<SConsoleLine>& GetLines() const { return m_Lines; }
	// A typed line: command, rcon line or chat (mode 1 team chat; 2 a line
	// that only the repeat test guards).
	virtual void ProcessInput(const char* line, int mode);
	virtual void ProcessInput(const base::CUniString& line, int mode);
	virtual void ProcessInput(const base::CString& line, int mode);
	virtual void AddLine(const base::CUniString& text, int kind);
	virtual void Output(const char* text, int kind);
	virtual void AddLine(const base::CString& text, int kind);
	// colour > 0: "^%1X(%s)^? " for team messages, "^%1X%s^? " otherwise.
	virtual void FormatChatName(base::CString& out, const char* name, int colour, int team);
	virtual void Reset();
	virtual void ClearInput();
	virtual void ClearView();
	virtual void SetMaxLines(int lines);
	virtual void Scroll(int direction);
	virtual void ScrollToEnd();
	virtual void SetNativeFilter(ConsoleNativeFilter filter) { m_pNativeFilter = filter; }
	// Holds a reference to the callable (null drops it).
	virtual void SetScriptFilter(PyObject* filter);
	virtual bool AreNameChangesAllowed() const { return m_bNameChangesAllowed; }
	virtual void AllowNameChanges(bool allow) { m_bNameChangesAllowed = allow; }
	// The console's listener of the interface's windows: the scripts add it
	// to windows of their own (null only while the console is being made).
	virtual O2DS::CDefaultWindowListener* GetWindowListener();
	// Removes the Python module "console" if registered.
	virtual void RemoveScriptModule();
	virtual void SetInputText(const char* text);
	virtual void RegisterCommands();
	virtual void ApplyFilter(base::CString& out, const base::CString& text);

	// --- CConsoleCommandTable ---
	void SetCommand(const char* name, ConsoleCommandHandler handler, void* context) override;
	void SetCommand(const char* name, const char* unused, ConsoleCommandHandler handler, void* context) override;
	void ExecCommand(const char* line) override;
	void Printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));
	bool IsInCommand() const override { return m_bInCommand; }
	void SetUserName(const char* name) override;
	const char* GetUserName() const override { return m_UserName.c_str(); }
	void Print(const char* text, int kind) override;

	// --- The view ---
	void SetView(IConsoleView* view) { m_pView = view; }
	// What rendering the output window does: the view text, pushed into a
	// shown view (with the font) when it changed; true when it changed.
	bool RenderView();
	const base::CString& GetViewText() const { return m_ViewText; }
	int GetScrollPosition() const { return m_iScrollPosition; }
	uint32_t GetFontCode() const { return m_uFontCode; }
	const base::CString& GetLinePrefix() const { return m_LinePrefix; }
	const base::CUniString& GetInputText() const { return m_InputText; }

	bool IsInitialised() const { return m_bInitialised; }
	// The handler registered under the name (null when none) and its context.
	ConsoleCommandHandler GetCommand(const char* name, void** context) const;
	// The names in the handler table, in its index order.
	unsigned GetCommandCount() const { return m_Handlers.GetSize(); }
	const char* GetCommandName(unsigned index) const { return m_Handlers.GetKeyForIndex(index); }
	IEnvironment* GetEnvironment() const { return m_pEnvironment; }
	// The last argument of the command "mouse2D".
	const base::CString& GetScratch() const { return m_Scratch; }
	// Whether a typed line sets the remote-console password: such a line is
	// never kept in an input history.
	static bool SetsPassword(const char* line);

protected:
	friend struct SConsoleCommands;
	friend class CWindowListener;

	// Runs the command of a line. shown is the line as the log may show it
	// (the line itself when empty); secret is masked in everything the
	// command prints.
	void RunCommandLine(const std::string& line, const std::string& shown, const std::string& secret);
	// A typed command: logged and echoed as shown, then run.
	void RunTypedCommand(const std::string& line, const std::string& shown, const std::string& secret);
	// The line with the developer switch phrase (as its command name) and
	// secret (where it occurs) masked.
	std::string MaskLine(const std::string& line, const std::string& secret) const;
	// The chat guard and the send; false when the line was dropped.
	bool GuardChat(const std::string& text, int mode);
	void SendChat(const std::string& text, int mode);
	void StoreUserName(const char* name);

	struct SHistoryEntry
	{
		double time;
		std::string text;
	};

	uint32_t m_uFontCode;
	base::CString m_LinePrefix;
	base::CString m_DefaultPrompt;
	base::CString m_TeamPrompt;
	base::CUniString m_InputText;
	base::CString m_ViewText;
	int m_iModuleId = -1;
	bool m_bKillMessages = false;
	bool m_bDirty = true;
	int m_iLastLine = -1;
	int m_iMaxLines = kConsoleMaxLines;
	std::vector<SConsoleLine> m_Lines;
	base::CString m_UserName;
	IConsoleView* m_pView = nullptr;
	base::GenericHashTable<ConsoleCommandHandler, 16> m_Handlers;
	base::GenericHashTable<void*, 16> m_Contexts;
	bool m_bInitialised = false;
	bool m_bInCommand = false;
	int m_iVisibleLines = kConsoleVisibleLines;
	int m_iScrollPosition = 0;
	const char* m_pOutputWindow = "chatView";
	const char* m_pInputWindow = "consoleInput";
	const char* m_pInputParentWindow = "consoleInputParent";
	IEnvironment* m_pEnvironment = nullptr;  // one reference
	bool m_bActive = false;
	ConsoleNativeFilter m_pNativeFilter = nullptr;
	PyObject* m_pScriptFilter = nullptr;  // one reference of interpreter run m_uScriptFilterRun
	uint32_t m_uScriptFilterRun = 0;
	bool m_bInFilter = false;
	bool m_bNameChangesAllowed = true;
	std::deque<SHistoryEntry> m_ChatHistory;
	double m_LastChatTime;     // seconds; "never" at first
	double m_LastPenaltyTime;
	std::string m_OutputSecret;  // masked in every line printed while it is set
	base::CString m_Scratch;
	// The view sink over the output window; the default view of m_pView.
	CWindowListener* m_pWindowListener = nullptr;
};

// Registry id 12: lines age and go after kKillMessageSeconds.
class CKillMessageConsole : public CGameConsole
{
public:
	CKillMessageConsole();
	~CKillMessageConsole() override;

	// Ages the lines by the step (at most kKillMessageMaxStep) and drops the
	// ones older than kKillMessageSeconds.
	void OnStep(float seconds) override;
	void SetCommand(const char*, ConsoleCommandHandler, void*) override {}
	void SetCommand(const char*, const char*, ConsoleCommandHandler, void*) override {}
	void RegisterCommands() override {}

	machine::_TTicker* GetTicker() const { return m_pTicker; }

private:
	machine::_TTicker* m_pTicker = nullptr;
};

// Registry id 13: the XML commands "xml-file", "xml-exec" and "xml-debug";
// the parser's text goes to the console.
class CXMLParser : public base::CStdXMLParser
{
public:
	CXMLParser();
	~CXMLParser() override;

	void TextOutA(const char* text) override;

private:
	CGameConsole* m_pConsole = nullptr;  // one reference
};

namespace script {

// The components of ids 11 to 13, made and initialised for the object
// factory; null when they cannot be made.
base::IBComInterface* CreateGameConsole();
base::IBComInterface* CreateKillMessageConsole();
base::IBComInterface* CreateXMLParser();

// The console of id 11 or 12 with one reference, or null (no report).
CGameConsole* QueryConsole(unsigned id);

// "xml-file" reads only files below the install folder: a path that is
// relative or starts with "$0" and a separator, without "..". The expanded
// path, or "" when refused.
std::string XMLCommandFilePath(const char* path);

// The clock of the console's chat guard and of the scripts' timer: monotonic
// milliseconds. Tests set a clock of their own (null restores the system's).
double MonotonicMs();
void SetMonotonicClockForTests(double (*now)());

}  // namespace script
