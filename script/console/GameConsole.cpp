// The game console: lines, view, typed input with its flood guard, command
// lines and the player name.
#include "script/Console.h"

#include "base/Assert.h"
#include "base/Environment.h"
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/Global.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/Chat.h"
#include "net/service/NetworkService.h"
#include "platform/os/Os.h"
#include "platform/os/Registry.h"
#include "script/ScriptInternal.h"
#include "script/console/ConsoleCommands.h"
#include "script/console/WindowListener.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// When neither the registry nor the OS login yields a player name, the constructor picks one of
// these at random.
constexpr const char* kFallbackNames[] = {"Alpha 23", "Golem 42", "Undertaker 37", "Cleaner 57", "Evil Death 13"};
constexpr const char* kInputSeparators = " \t\n\r\f";
constexpr const char* kPenaltyText = "Chat disabled for 15 seconds due to abuse!";
// With negative infinity as the last chat and penalty time, every time-window check in GuardChat
// passes on the first message.
constexpr double kNever = -std::numeric_limits<double>::infinity();

// Packs the first four bytes low byte first, so "cons" puts 'c' in bits 0 to 7 and 's' in bits 24
// to 31. The text must hold at least four bytes.
constexpr uint32_t FourCharacterCode(const char* text)
{
	return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) | static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
	       static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
	       static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

// The terminating zero counts as no space, because strchr would otherwise match the separators'
// own terminator.
bool IsSpace(char c) { return c != 0 && strchr(kInputSeparators, c) != nullptr; }

// The characters that may follow '^' as a colour code in Stripped: hex digits in either case, '?'
// and 'x'.
bool IsColourCode(char c)
{
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '?' || c == 'x';
}

// Without white space at either end; bytes from 0x80 up are kept.
std::string Trimmed(const std::string& text)
{
	size_t begin = 0;
	size_t end = text.size();
	// '\v' is trimmed here although it is no input separator, so Split keeps it inside a piece.
	while (begin < end && (IsSpace(text[begin]) || text[begin] == '\v'))
		++begin;
	while (end > begin && (IsSpace(text[end - 1]) || text[end - 1] == '\v'))
		--end;
	return text.substr(begin, end - begin);
}

// Splits on any run of separator bytes. Leading, trailing and repeated separators yield no empty
// pieces, and empty text yields an empty vector. Example: "  a  b " gives "a" and "b".
std::vector<std::string> Split(const std::string& text, const char* separators)
{
	std::vector<std::string> pieces;
	size_t at = 0;
	while (at < text.size()) {
		while (at < text.size() && strchr(separators, text[at]))
			++at;
		const size_t begin = at;
		while (at < text.size() && !strchr(separators, text[at]))
			++at;
		if (at > begin)
			pieces.push_back(text.substr(begin, at - begin));
	}
	return pieces;
}

std::string Cut(const char* text, size_t limit)
{
	// Stops at the first zero byte or after limit bytes, whichever comes first, so the text need
	// not be terminated within limit.
	return std::string(text, strnlen(text, limit));
}

// The text cut to at most limit bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t limit)
{
	if (text.size() <= limit)
		return text;
	size_t end = limit;
	// text[end] is the first dropped byte. While it is a continuation byte (10xxxxxx), its
	// sequence began before the cut, so the cut moves back. Example: limit 5 with a two-byte
	// character at bytes 4 and 5 keeps the first 4 bytes.
	while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
		--end;
	return text.substr(0, end);
}

void ReplaceAll(std::string& text, const std::string& what, const char* with)
{
	if (what.empty())
		return;
	const size_t withLength = strlen(with);
	// The search resumes after the inserted text, so a replacement that contains what is never
	// replaced again.
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + withLength))
		text.replace(at, what.size(), with);
}

base::CString Stripped(const base::CString& text)
{
	std::string out;
	const char* p = text.c_str();
	for (size_t i = 0; p[i]; ++i) {
		// Drops '^' together with its colour code. A '^' before any other character, or at the
		// end, is kept.
		if (p[i] == '^' && IsColourCode(p[i + 1])) {
			++i;
			continue;
		}
		out += p[i];
	}
	return base::CString(out.c_str());
}

void DropTrailingNewline(base::CString& text)
{
	if (!text.empty() && text.c_str()[text.length() - 1] == '\n')
		text.remove(static_cast<int>(text.length()) - 1, 1);
}

const char* SwitchPhrase()
{
	const base::CFrameworkConfig* config = base::pFrameworkConfig;
	// Without a configuration the phrase is empty, and callers test its first byte before
	// matching, so the switch can't then be reached.
	return config ? config->ConsoleDeveloperSwitch.c_str() : "";
}

// The name of a command line: after the first character up to a space, a
// line break or the end.
size_t CommandNameLength(const std::string& line)
{
	// Lines of fewer than two bytes have no name. Example: "/say hi" gives 3.
	return line.size() < 2 ? 0 : strcspn(line.c_str() + 1, " \n");
}

}  // namespace

// --- Construction ---

CGameConsole::CGameConsole()
    : m_uFontCode(FourCharacterCode("cons")), m_LinePrefix("^5"), m_DefaultPrompt(">"), m_TeamPrompt("(%s)>"),
      m_ViewText(""), m_UserName(""), m_LastChatTime(kNever), m_LastPenaltyTime(kNever)
{
	// Unknown command names then look up to a null handler, and their context defaults to this
	// console.
	m_Handlers.SetUnknownResult(nullptr);
	m_Contexts.SetUnknownResult(this);

	char name[kUserNameBufferChars + 1] = "";
	// The name falls back from the stored registry value to the OS login name and then to a random
	// built-in name. Each step applies only when the one before left the name empty.
	if (!os::RegQueryString(kPlayerNameKey, kPlayerNameValue, name, sizeof name) || !name[0]) {
		const std::string login = os::UserName();
		snprintf(name, sizeof name, "%s", login.c_str());
	}
	if (!name[0]) {
		// Combines two rand() results and reduces them modulo the number of fallback names.
		const unsigned pick =
		    (static_cast<unsigned>(rand()) * 32768u ^ static_cast<unsigned>(rand())) % std::size(kFallbackNames);
		snprintf(name, sizeof name, "%s", kFallbackNames[pick]);
	}
	// Goes through SetUserName, so the name is cleaned and written back to the registry, and to
	// the network player when there is one.
	SetUserName(name);

	m_pWindowListener = new CWindowListener(*this);
	// The view starts as the window listener. The destructor relies on this identity to clear
	// m_pView before it deletes the listener.
	m_pView = m_pWindowListener;

	m_pEnvironment = script::QueryComponent<IEnvironment>(base::IID_ENVIRONMENT, "CGameConsole");
	base::BrellAssert(m_pEnvironment == nullptr,
	                "CGameConsole::CGameConsole(): Failed to obtain pointer to IEnvironment compliant object.");
}

CGameConsole::~CGameConsole()
{
	logging.Log(base::LOG_INFO, "gameconsole destructor");
	// ClearAll drops both filters and the lines before the script module is removed.
	ClearAll();
	RemoveScriptModule();
	if (m_pEnvironment)
		m_pEnvironment->Release();
	m_pEnvironment = nullptr;
	// m_pView is cleared only when it still points at the listener, which is deleted on the next
	// line.
	if (m_pView == m_pWindowListener)
		m_pView = nullptr;
	delete m_pWindowListener;
	m_pWindowListener = nullptr;
}

O2DS::CDefaultWindowListener* CGameConsole::GetWindowListener() { return m_pWindowListener; }

void CGameConsole::QueryInterface(unsigned int id, void** out) const
{
	// Id 0 yields the console's command table base rather than an interface. All other ids go to
	// the base implementation.
	if (id == 0 && out) {
		*out = const_cast<CConsoleCommandTable*>(static_cast<const CConsoleCommandTable*>(this));
		return;
	}
	base::IBCom::QueryInterface(id, out);
}

void CGameConsole::InitInstance()
{
	// A second call does nothing, so the commands are registered once.
	if (m_bInitialised)
		return;
	// The listener attaches to the windows whenever the layout is read.
	m_pWindowListener->Register();
	const base::CFrameworkConfig* config = base::pFrameworkConfig;
	// An empty configured prompt counts as absent, and the built-in default is kept.
	m_DefaultPrompt = config && !config->ConsoleDefaultPrompt.empty() ? config->ConsoleDefaultPrompt.c_str() : ">";
	m_TeamPrompt = config && !config->ConsoleTeamPrompt.empty() ? config->ConsoleTeamPrompt.c_str() : "(%s)>";

	// The font and prefix are reset to their defaults before the configuration may replace them.
	m_uFontCode = FourCharacterCode("cons");
	m_LinePrefix = "^5";
	const char* font = config ? config->ConsoleDefaultFont.c_str() : "";
	// Only an eight-byte value is read; any other length keeps the defaults without a report. With
	// a '|', bytes 1 to 4 become the font code and the text after the last '|' becomes the line
	// prefix. Example: "Xabcd|12" gives code "abcd" and prefix "12".
	if (strlen(font) == 8) {
		if (!strchr(font, '|')) {
			base::BrellAssert(1, "WARN: CGameConsole::InitInstance() -> Invalid font value for ConsoleDefaultFont "
			                   "specified in .INI [%s]",
			                font);
		} else {
			m_uFontCode = FourCharacterCode(font + 1);
			m_LinePrefix = strrchr(font, '|') + 1;
		}
	}
	logging.Log(base::LOG_INFO, "CGameConsole: Using default font '%.4s' and color '^%s",
	            reinterpret_cast<const char*>(&m_uFontCode), m_LinePrefix.c_str());
	m_InputText.Erase();
	// Commands are registered only after the prompts, font and input have been set up.
	RegisterCommands();
	m_bInitialised = true;
}

// --- Lines and view ---

void CGameConsole::ClearAll()
{
	m_pNativeFilter = nullptr;
	SetScriptFilter(nullptr);
	ClearView();
}

void CGameConsole::SetScriptFilter(PyObject* filter)
{
	// Keeps the filter in m_pScriptFilter together with m_uScriptFilterRun, which CallTextFilter
	// takes back when the filter is applied.
	script::HoldObject(m_pScriptFilter, m_uScriptFilterRun, filter);
}

void CGameConsole::ApplyFilter(base::CString& out, const base::CString& text)
{
	// A script filter takes precedence over a native one. If the script call fails, out keeps the
	// unfiltered text.
	if (m_pScriptFilter) {
		out = text;
		// A filter that prints reaches here again: its own lines stay as they are.
		if (m_bInFilter)
			return;
		m_bInFilter = true;
		std::string filtered;
		if (script::CallTextFilter(m_pScriptFilter, m_uScriptFilterRun, text.c_str(), text.length(), filtered))
			out = filtered.c_str();
		m_bInFilter = false;
	} else if (m_pNativeFilter) {
		m_pNativeFilter(out, text);
	} else {
		out = text;
	}
}

void CGameConsole::AddLine(const base::CUniString& text, int kind)
{
	// Empty text is dropped before the conversion.
	if (text.length() > 0)
		AddLine(static_cast<base::CString>(text), kind);
}

void CGameConsole::Output(const char* text, int kind)
{
	if (text && text[0])
		AddLine(base::CString(text), kind);
}

void CGameConsole::AddLine(const base::CString& text, int kind)
{
	if (text.empty())
		return;
	base::CString filtered;
	ApplyFilter(filtered, text);
	SConsoleLine line;
	// Kind 1 lines start with "^C", and kinds 3 and 4 with "^6"; other kinds get no prefix. After
	// filtering, the body is cut to kLineChars bytes on a UTF-8 boundary.
	line.text = kind == 1 ? "^C" : (kind == 3 || kind == 4) ? "^6" : "";
	line.text += CutUtf8(filtered.c_str(), kLineChars).c_str();
	// The stripped copy is made before either copy loses its trailing newline, so each one drops
	// its own.
	line.stripped = Stripped(line.text);
	DropTrailingNewline(line.text);
	DropTrailingNewline(line.stripped);
	m_Lines.push_back(line);
	const size_t excess = m_Lines.size() > static_cast<size_t>(m_iMaxLines) ? m_Lines.size() - m_iMaxLines : 0;
	m_Lines.erase(m_Lines.begin(), m_Lines.begin() + static_cast<std::ptrdiff_t>(excess));
	// m_iLastLine stays the index of the newest line, or -1 when there are none. Each added line
	// scrolls the view to the end.
	m_iLastLine = static_cast<int>(m_Lines.size()) - 1;
	ScrollToEnd();
}

void CGameConsole::UpdateView()
{
	// The text is rebuilt only after a change has marked the view dirty.
	if (!m_bDirty)
		return;
	m_bDirty = false;
	std::string text;
	const int count = static_cast<int>(m_Lines.size());
	// Takes lines from the scroll position, at most m_iVisibleLines of them, and stops early at a
	// line with empty text. Each line gets the configured prefix and a line break.
	for (int i = m_iScrollPosition; i < count && i < m_iScrollPosition + m_iVisibleLines; ++i) {
		if (m_Lines[static_cast<size_t>(i)].text.empty())
			break;
		text += m_LinePrefix.c_str();
		text += m_Lines[static_cast<size_t>(i)].text.c_str();
		text += '\n';
	}
	m_ViewText = text.c_str();
}

bool CGameConsole::RenderView()
{
	// The dirty flag is read before UpdateView clears it. A hidden view still has its text rebuilt
	// and the flag cleared, so it receives text only after a later change.
	const bool changed = m_bDirty;
	UpdateView();
	if (changed && m_pView && m_pView->IsShown()) {
		m_pView->SetFont(m_uFontCode);
		m_pView->SetText(m_ViewText.c_str());
	}
	return changed;
}

void CGameConsole::FormatChatName(base::CString& out, const char* name, int colour, int team)
{
	const char* text = name ? name : "";
	// With a colour above zero, the name is wrapped in '^', the colour in hex and "^?", and team
	// names are also put in parentheses. Example: colour 10, "Bob", team 0 gives "^ABob^? ".
	// Otherwise only a space is appended.
	if (colour > 0)
		out.format(team ? "^%1X(%s)^? " : "^%1X%s^? ", static_cast<unsigned>(colour), text);
	else
		out = (std::string(text) + " ").c_str();
}

void CGameConsole::Reset()
{
	ClearView();
	ClearInput();
}

void CGameConsole::ClearInput()
{
	m_InputText.Erase();
	m_bDirty = true;
}

void CGameConsole::ClearView()
{
	m_Lines.clear();
	m_iLastLine = -1;
	m_iScrollPosition = 0;
	m_bDirty = true;
}

void CGameConsole::SetMaxLines(int lines)
{
	// Clamped to 1..kConsoleLinesLimit. Surplus lines are removed from the front, keeping the
	// newest.
	m_iMaxLines = std::clamp(lines, 1, kConsoleLinesLimit);
	if (m_Lines.size() > static_cast<size_t>(m_iMaxLines))
		m_Lines.erase(m_Lines.begin(), m_Lines.end() - m_iMaxLines);
	m_iLastLine = static_cast<int>(m_Lines.size()) - 1;
	ScrollToEnd();
}

void CGameConsole::Scroll(int direction)
{
	const int count = static_cast<int>(m_Lines.size());
	// With fewer lines than fit, the view stays at the top. Otherwise it moves kScrollStep lines
	// up or down, kept between 0 and the last full page. Direction 0 only marks the view dirty.
	if (count < m_iVisibleLines)
		m_iScrollPosition = 0;
	else if (direction < 0)
		m_iScrollPosition = m_iScrollPosition <= kScrollStep ? 0 : m_iScrollPosition - kScrollStep;
	else if (direction > 0)
		m_iScrollPosition = std::min(m_iScrollPosition + kScrollStep, count - m_iVisibleLines);
	m_bDirty = true;
}

void CGameConsole::ScrollToEnd()
{
	const int count = static_cast<int>(m_Lines.size());
	// The last page shows the newest m_iVisibleLines lines. Example: 30 lines with 20 visible give
	// position 10.
	m_iScrollPosition = count < m_iVisibleLines ? 0 : count - m_iVisibleLines;
	m_bDirty = true;
}

void CGameConsole::SetInputText(const char* text)
{
	// Null clears the input.
	m_InputText = text ? text : "";
}

void CGameConsole::RemoveScriptModule()
{
	script::RemoveBuiltInModule(m_iModuleId);
}

// --- Printing ---

void CGameConsole::Print(const char* text, int kind)
{
	if (!text)
		return;
	// Printing during shutdown is refused and reported instead.
	if (base::blGlobal.bClosing) {
		base::BrellAssert(1, "Trying to print Text while closing\nText: %s", text);
		return;
	}
	std::string shown = text;
	// The current command's secret is masked first, then every secret registered with the log.
	ReplaceAll(shown, m_OutputSecret, kSecretMask);
	// The log's secrets (passwords given as command arguments) never show.
	std::vector<char> masked(shown.begin(), shown.end());
	// MaskSecrets works on a terminated writable buffer, so the text is copied with a zero byte
	// added.
	masked.push_back(0);
	logging.MaskSecrets(masked.data(), masked.size());
	shown = masked.data();
	// Only a server also writes console output to the log.
	if (base::blGlobal.bIsServer)
		logging.Log(base::LOG_INFO, "console: %s", shown.c_str());
	const bool inCommand = m_bInCommand;
	// The flag is cleared while the line is output and restored afterwards, so RunCommandLine's
	// guard does not refuse a command line started from within the output.
	m_bInCommand = false;
	Output(shown.c_str(), kind);
	m_bInCommand = inCommand;
}

void CGameConsole::Printf(const char* format, ...)
{
	// Formatted text longer than kConsolePrintfChars is truncated. A null format prints nothing,
	// since Output drops empty text.
	char text[kConsolePrintfChars + 1] = "";
	if (format) {
		va_list args;
		va_start(args, format);
		vsnprintf(text, sizeof text, format, args);
		va_end(args);
	}
	Print(text, 1);
}

// --- Commands ---

void CGameConsole::SetCommand(const char* name, ConsoleCommandHandler handler, void* context)
{
	// Null or empty names are ignored. A name that is already present has its handler and context
	// replaced.
	if (!name || !name[0])
		return;
	m_Handlers.Set(name, handler);
	m_Contexts.Set(name, context);
}

void CGameConsole::SetCommand(const char* name, const char*, ConsoleCommandHandler handler, void* context)
{
	// The second argument is ignored.
	SetCommand(name, handler, context);
}

ConsoleCommandHandler CGameConsole::GetCommand(const char* name, void** context) const
{
	// The context is null for unknown names, rather than the console default that m_Contexts would
	// give.
	if (context)
		*context = name && m_Handlers.KeyExists(name) ? m_Contexts[name] : nullptr;
	return name ? m_Handlers[name] : nullptr;
}

std::string CGameConsole::MaskLine(const std::string& line, const std::string& secret) const
{
	std::string shown = line;
	const char* phrase = SwitchPhrase();
	const size_t length = CommandNameLength(shown);
	// When the command name matches the developer switch phrase, ignoring case, the returned text
	// has the name replaced by the mask. The secret is masked after that.
	if (phrase[0] && length == strlen(phrase) && os::StrNICmp(shown.c_str() + 1, phrase, length) == 0)
		shown.replace(1, length, kSecretMask);
	ReplaceAll(shown, secret, kSecretMask);
	return shown;
}

void CGameConsole::ExecCommand(const char* line)
{
	// Lines run this way are cut to kLineChars bytes and carry no separate shown text or secret.
	if (line)
		RunCommandLine(Cut(line, kLineChars), std::string(), std::string());
}

void CGameConsole::RunCommandLine(const std::string& line, const std::string& shown, const std::string& secret)
{
	// Runs only after InitInstance, and only for lines that start with '!' or '/'.
	if (!m_bInitialised || line.empty() || (line[0] != '!' && line[0] != '/'))
		return;
	const std::string masked = MaskLine(shown.empty() ? line : shown, secret);
	// A command run from inside another command's handler is logged and skipped.
	if (m_bInCommand) {
		logging.Log(base::LOG_WARN, "CGameConsole::ExecCommand( %s ) skipped, m_bInCommand == true", masked.c_str());
		return;
	}
	logging.Log(base::LOG_INFO, "CGameConsole::ExecCommand (%s)", masked.c_str());
	m_bInCommand = true;
	// The secret is active only while this command runs, so Print masks it in the command's
	// output. The previous secret is restored afterwards.
	const std::string saved = m_OutputSecret;
	if (!secret.empty())
		m_OutputSecret = secret;

	// Every line break of the line ends its text.
	const std::string text = line.substr(0, line.find('\n'));
	const size_t length = CommandNameLength(text);
	const std::string name = text.substr(1, length);
	// One byte after the name is taken as the separator. Example: "/say hi there" gives name "say"
	// and arguments "hi there"; "/say" gives null arguments, and "/say " gives an empty string.
	const bool hasArguments = 1 + length < text.size();
	const std::string arguments = hasArguments ? text.substr(2 + length) : std::string();
	const char* argumentText = hasArguments ? arguments.c_str() : nullptr;

	const char* phrase = SwitchPhrase();
	// The developer switch is matched before the table, ignoring case, so no registered command
	// can shadow it.
	if (phrase[0] && os::StrICmp(name.c_str(), phrase) == 0) {
		SConsoleCommands::DeveloperSwitch(argumentText, this);
	} else {
		// Names longer than kCommandNameChars are never looked up and count as unknown.
		ConsoleCommandHandler handler = length <= kCommandNameChars ? m_Handlers[name.c_str()] : nullptr;
		if (handler) {
			handler(argumentText, m_Contexts[name.c_str()]);
		} else {
			char report[kLineChars + 64];
			if (hasArguments)
				snprintf(report, sizeof report, "^%x** Unknown Command. '%s %s' **\n", 2u, name.c_str(), argumentText);
			else
				snprintf(report, sizeof report, "^%x** Unknown Command. '%s' **\n", 2u, name.c_str());
			Print(report, 1);
		}
	}
	m_OutputSecret = saved;
	m_bInCommand = false;
}

// --- Typed lines ---

void CGameConsole::ProcessInput(const char* line, int mode)
{
	ProcessInput(base::CString(line ? line : ""), mode);
}

void CGameConsole::ProcessInput(const base::CUniString& line, int mode)
{
	ProcessInput(static_cast<base::CString>(line), mode);
}

void CGameConsole::ProcessInput(const base::CString& input, int mode)
{
	// Input is cut to kLineChars + 1 bytes, then back to at most kLineChars bytes on a UTF-8
	// boundary.
	const std::string typed = CutUtf8(Cut(input.c_str(), kLineChars + 1), kLineChars);
	const std::string trimmed = Trimmed(typed);
	const std::vector<std::string> pieces = Split(trimmed, kInputSeparators);
	const std::string first = pieces.empty() ? trimmed : pieces[0];

	// Any first word that starts with "!rcon" takes this path. "!rcon" on its own runs as a
	// command.
	if (first.rfind("!rcon", 0) == 0) {
		if (pieces.size() < 2) {
			RunTypedCommand(first, first, std::string());
			return;
		}
		base::CFrameworkConfig* config = base::pFrameworkConfig;
		// "localpassword" needs a third word, the new password, which is stored and registered as
		// a log secret.
		if (pieces[1] == "localpassword") {
			if (pieces.size() < 3) {
				Print("Syntax Error!", 1);
				return;
			}
			if (config) {
				// The old password stays masked where another setting shares it.
				const std::string old = config->rconpassword.c_str();
				if (old != config->rconClientPassword.c_str() && old != config->serverPassword.c_str() &&
				    old != config->portalpw.c_str() && old != config->WWWPassword)
					logging.RemoveSecret(old.c_str());
				config->rconpassword = pieces[2].c_str();
				logging.AddSecret(pieces[2].c_str());
			}
			Print("Password Changed!", 1);
			return;
		}
		// "!rcon", a space, the password, a space and the rest of the line:
		// always a command, whatever the password or the rest holds.
		const std::string password = config ? config->rconpassword.c_str() : "";
		// Example: "!rcon kick 3" with password pw runs "!rcon pw kick 3", while "!rcon ", the
		// mask and " kick 3" are shown. The password is passed as the line's secret.
		const std::string head = trimmed.substr(0, 6);
		const std::string line = head + password + " " + trimmed.substr(6);
		RunTypedCommand(line, head + kSecretMask + " " + trimmed.substr(6), password);
		return;
	}
	// "rcon" without the leading '!' is refused rather than sent as chat.
	if (first == "rcon") {
		Print("Syntax Error!", 1);
		return;
	}

	// A line is a command only when its last '!' is its first byte or, failing that, when its last
	// '/' is. Example: "/say a/b" has its last '/' at index 6, so it goes out as chat.
	size_t at = trimmed.rfind('!');
	if (at != 0)
		at = trimmed.rfind('/');
	if (at == 0) {
		RunTypedCommand(trimmed, trimmed, std::string());
		return;
	}

	std::string chat = trimmed;
	std::string joined;
	for (const std::string& piece : Split(typed, " "))
		joined += piece;
	// The check ignores spaces in the typed line, so "< script >" is caught too. The text is then
	// rebuilt from the typed line, with each run of '<' and '>' replaced by '_'. Example: "hi
	// <script> x" becomes "hi _script_ x".
	if (joined.find("<script>") != std::string::npos) {
		chat.clear();
		for (const std::string& piece : Split(typed, "<>"))
			chat += (chat.empty() ? "" : "_") + piece;
	}
	if (GuardChat(chat, mode))
		SendChat(chat, mode);
}

bool CGameConsole::SetsPassword(const char* line)
{
	const std::vector<std::string> pieces = Split(Trimmed(Cut(line ? line : "", kLineChars)), kInputSeparators);
	// Tells whether the line would set the local rcon password, using the same word test as
	// ProcessInput.
	return pieces.size() >= 2 && pieces[0].rfind("!rcon", 0) == 0 && pieces[1] == "localpassword";
}

void CGameConsole::RunTypedCommand(const std::string& line, const std::string& shown, const std::string& secret)
{
	// The echoed and logged line is the shown form, with the switch phrase and the secret masked;
	// the real line is what runs.
	const std::string masked = MaskLine(shown, secret);
	logging.Log(base::LOG_INFO, "CScriptConsole: exec command '%s'", masked.c_str());
	Print(masked.c_str(), 1);
	RunCommandLine(line, shown, secret);
}

bool CGameConsole::GuardChat(const std::string& text, int mode)
{
	const double now = script::MonotonicMs() * 0.001;
	// Mode 2 only refuses text equal to a history entry younger than kChatRepeatSeconds. It
	// neither records the text nor gives a penalty.
	if (mode == 2) {
		for (const SHistoryEntry& entry : m_ChatHistory)
			if (entry.text == text && entry.time + kChatRepeatSeconds > now)
				return false;
		return true;
	}
	// A penalty prints the notice and restarts both the chat time and the penalty time at now.
	const auto penalty = [&] {
		Print(kPenaltyText, 1);
		m_LastChatTime = m_LastPenaltyTime = now;
		return false;
	};
	bool repeated = false;
	// Looks for an equal entry and erases some entries on the way. An erase at index 0 ends the
	// scan.
	for (size_t i = 0; i < m_ChatHistory.size();) {
		if (m_ChatHistory[i].text == text) {
			repeated = true;
			break;
		}
		if (m_ChatHistory[i].time < now + kChatBurstSeconds) {
			m_ChatHistory.erase(m_ChatHistory.begin() + static_cast<std::ptrdiff_t>(i));
			if (i == 0)
				break;
			continue;
		}
		++i;
	}
	// Repeating an earlier text within kChatRepeatSeconds of the last chat is penalised. New text
	// is recorded, and the oldest entry is dropped once kChatHistoryEntries are held.
	if (repeated) {
		if (m_LastChatTime + kChatRepeatSeconds > now)
			return penalty();
	} else {
		if (m_ChatHistory.size() == kChatHistoryEntries)
			m_ChatHistory.pop_front();
		m_ChatHistory.push_back({now, text});
	}
	// Any chat within kChatBurstSeconds of the last one is penalised as well.
	if (m_LastChatTime + kChatBurstSeconds > now)
		return penalty();
	m_LastChatTime = now;
	// During the penalty window chat is refused with the notice, but the window is not restarted.
	// The last chat time has already moved to now.
	if (m_LastPenaltyTime + kChatPenaltySeconds > now) {
		Print(kPenaltyText, 1);
		return false;
	}
	return true;
}

void CGameConsole::SendChat(const std::string& text, int mode)
{
	CChatBase* chat = script::QueryComponent<CChatBase>(base::IID_CHAT, "CGameConsole::ProcessInput");
	if (!chat)
		return;
	// Mode 1 goes to the team, and any other mode to everyone. The component's reference is
	// released after sending.
	if (mode == 1)
		chat->SendTeam(base::CString(text.c_str()));
	else
		chat->SendGlobal(base::CString(text.c_str()), 0);
	chat->Release();
}

// --- The player name ---

void CGameConsole::SetUserName(const char* name)
{
	// A null name is logged as "(null)" and changes nothing.
	logging.Log(base::LOG_INFO, "CScriptConsole::SetUsername( '%s' ) : changesAllowed = %s", name ? name : "(null)",
	            m_bNameChangesAllowed ? "true" : "false");
	if (!name)
		return;
	// While name changes are disallowed, the name is kept and a notice is printed.
	if (!m_bNameChangesAllowed) {
		Print("^2** Name changes are currently disabled! **", 1);
		return;
	}
	const std::string trimmed = Trimmed(Cut(name, kUserNameInputChars));
	if (trimmed.empty())
		return;
	std::string plain;
	// Drops every '^' together with the byte after it, whatever that byte is.
	for (size_t i = 0; i < trimmed.size(); ++i) {
		if (trimmed[i] == '^') {
			++i;  // the code and the character after it
			continue;
		}
		plain += trimmed[i];
	}
	std::string untagged;
	for (size_t i = 0; i < plain.size(); ++i) {
		// Drops the text between two '|'. A '|' without a partner is dropped on its own.
		if (plain[i] == '|') {
			const size_t close = plain.find('|', i + 1);
			if (close != std::string::npos)
				i = close;
			continue;
		}
		untagged += plain[i];
	}
	// Only the first word is kept, cut to kUserNameChars bytes on a UTF-8 boundary. Example: "
	// ^3Bob |tag| Smith" becomes "Bob".
	const std::string word = CutUtf8(untagged.substr(0, untagged.find(' ')), kUserNameChars);
	if (word.empty())
		return;
	m_UserName = word.c_str();
	StoreUserName(m_UserName.c_str());
}

void CGameConsole::StoreUserName(const char* name)
{
	// The network player is updated only when a message system exists and there is a local human
	// player.
	if (base::InstanceMill.BComInterfaceExists(base::IID_MSGSYS)) {
		if (INetworkService* network = script::QueryComponent<INetworkService>(base::IID_NETWORKSERVICE, "CGameConsole::SetUserName")) {
			const gdb::PropertyId player = network->GetLocalHumanPlayer();
			gdb::IMsgSys* messages = player ? script::QueryComponent<gdb::IMsgSys>(base::IID_MSGSYS, "CGameConsole::SetUserName")
			                                : nullptr;
			if (messages) {
				gdb::SDataRef ref{};
				if (auto* field = static_cast<char*>(messages->Lock(player, "name", &ref, 0))) {
					// The name is written only into a string field, at most ref.count - 1 and
					// kUserNameChars bytes, and is always terminated.
					if (ref.fcc == gdb::fccASTRING && ref.count > 0) {
						const size_t n = std::min(strlen(name), static_cast<size_t>(std::min(ref.count - 1, kUserNameChars)));
						memcpy(field, name, n);
						field[n] = 0;
					}
					// Each successful Lock is paired with an Unlock, and each queried component is
					// released.
					messages->Unlock(player, 0);
				}
				messages->Release();
			}
			network->Release();
		}
	}
	// The registry is written even when no network player could be updated.
	os::RegSetString(kPlayerNameKey, kPlayerNameValue, name);
}
