// The administration server's built-in pages: status and players, the
// console, the macro panel, the ban list, the game database's "\Config"
// folder with its property pages and editor, script calls and files. Every
// dynamic text is escaped; resource names pass one sanitiser.
#include "net/admin/Webserver.h"

#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "base/XMLParser.h"
#include "engine/gdb/DataToString.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/gdb/MsgSys.h"
#include "engine/rsc/RscSystem.h"
#include "net/service/NetworkService.h"
#include "script/Console.h"
#include "script/ScriptSystem.h"

#include <cstdarg>
#include <cstring>
#include <functional>
#include <sys/random.h>

namespace webadmin {

namespace {

// Root of every database page: FolderPage, PropertyPage, PropertyEditor and SaveProperty accept
// only folders whose parent chain reaches this folder, which InConfigFolder checks.
constexpr const char* kConfigPath = "\\Config";
// ServerRecord looks up this property. Its record supplies the server name, the client limit and
// the lock on that limit.
constexpr const char* kServerConfigPath = "\\Config\\ServerConfig";
// MemberText's text buffer is this many characters plus the terminator, and the editor cuts its
// prefilled value to the same length.
constexpr int kEditValueChars = 255;
// A saved value is cut to this many characters before StringToData parses it.
constexpr int kSaveValueChars = 254;
// Matches the width in PropertyEditor's "%x;%200s" scan. The member buffer holds this many
// characters plus the terminator.
constexpr int kMemberPathChars = 200;

using gdb::Database;

// std::string::compare clamps the length to the text, so a text shorter than the prefix compares
// unequal and returns false.
bool StartsWith(const std::string& text, const char* prefix)
{
	return text.compare(0, strlen(prefix), prefix) == 0;
}

// The text of one member of a property ("" when it does not resolve).
std::string MemberText(gdb::PropertyId id, const char* member)
{
	// Resolves a named member through the property's data type, or the whole property when the
	// member is null or empty, then formats it with DataToString. A missing database, data or
	// type, an unresolved member, or a failed conversion all give "".
	gdb::IGameDataBase* db = Database();
	int size = 0;
	const void* data = db ? db->GetPropertyData(id, &size) : nullptr;
	gdb::CDataType* type = data ? db->GetDataType(id) : nullptr;
	if (!type)
		return "";
	gdb::SDataRef ref{};
	// The member is resolved directly against the property's current data, so the returned text
	// reflects the live value.
	if (member && member[0] && !type->Get(member, &ref, static_cast<char*>(const_cast<void*>(data))))
		return "";
	if (!member || !member[0])
		ref = {const_cast<void*>(data), 1, 0, size, type->GetFCC()};
	char text[kEditValueChars + 1];
	return gdb::DataToString(&ref, text, sizeof text) ? text : "";
}

// Returns the record only when the property exists, its FCC is the server config type, and its
// data is at least as large as the struct. Otherwise it returns nullptr, and callers fall back to
// defaults.
const gdb::T_SERVERCONFIG* ServerRecord()
{
	gdb::IGameDataBase* db = Database();
	const gdb::PropertyId id = db ? db->GetPropertyIDIfExists(kServerConfigPath) : 0;
	int size = 0;
	const void* data = id && db->GetPropertyFCC(id) == gdb::fccT_SERVERCONFIG ? db->GetPropertyData(id, &size) : nullptr;
	return size >= static_cast<int>(sizeof(gdb::T_SERVERCONFIG)) ? static_cast<const gdb::T_SERVERCONFIG*>(data)
	                                                              : nullptr;
}

// Receives the macro file's elements in document order.
class CMacroReader : public XML::CExpatXMLParser
{
public:
	// Fills the webserver's own macro list, group list and current group index through references.
	// A group element becomes the current group, so each later macro joins the most recent group.
	CMacroReader(std::vector<SMacro>& macros, std::vector<std::string>& groups, int& current)
		: m_Macros(macros), m_Groups(groups), m_Current(current)
	{
	}
	void OnStartTag(const char* name, const char** attributes) override { Element(name, attributes); }
	// The root element goes through the same handler, so a root that is itself a group or macro is
	// not lost.
	void OnStartDocument(const char* name, const char** attributes) override { Element(name, attributes); }
	void OnEndTag(const char*) override {}
	void OnCDATA(const char*, int) override {}
	void OnEndDocument() override {}

private:
	// Attributes come as name/value pairs that end at a null name. A present attribute with a null
	// value gives "", and an absent one gives nullptr, so callers can tell the two apart.
	static const char* Attribute(const char** attributes, const char* name)
	{
		for (const char** a = attributes; a && a[0]; a += 2)
			if (strcmp(a[0], name) == 0)
				return a[1] ? a[1] : "";
		return nullptr;
	}
	void Element(const char* name, const char** attributes)
	{
		if (strcmp(name, "group") == 0) {
			const char* text = Attribute(attributes, "name");
			// A group without a name attribute is still added under a fixed label, which keeps the
			// indices of later groups unchanged.
			m_Groups.push_back(text ? text : "unnamed group");
			m_Current = static_cast<int>(m_Groups.size()) - 1;
			return;
		}
		const bool player = strcmp(name, "playermacro") == 0;
		if (!player && strcmp(name, "macro") != 0)
			return;
		SMacro macro;
		macro.playerMacro = player;
		auto text = [&](const char* key) {
			const char* value = Attribute(attributes, key);
			return std::string(value ? value : "");
		};
		macro.name = text("name");
		macro.description = text("desc");
		macro.command = text("com");
		macro.labels[0] = text("p1");
		macro.labels[1] = text("p2");
		macro.labels[2] = text("p3");
		// Player macros carry group -1. Group indices start at 0, so the general page never lists
		// them under any group.
		macro.group = player ? -1 : m_Current;
		m_Macros.push_back(std::move(macro));
	}

	std::vector<SMacro>& m_Macros;
	std::vector<std::string>& m_Groups;
	int& m_Current;
};

}  // namespace

// Formats once into a copy of the argument list to measure the length, since vsnprintf consumes a
// va_list. It then formats again into the grown response. For example, "%d" with 42 measures 2,
// grows the response by 3 for the terminator vsnprintf writes, then trims back by one. A length of
// zero or an error appends nothing.
void CWebserver::Append(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	va_list copy;
	va_copy(copy, args);
	const int length = vsnprintf(nullptr, 0, format, copy);
	va_end(copy);
	if (length > 0) {
		const size_t at = m_Response.size();
		m_Response.resize(at + static_cast<size_t>(length) + 1);
		vsnprintf(m_Response.data() + at, static_cast<size_t>(length) + 1, format, args);
		m_Response.resize(at + static_cast<size_t>(length));
	}
	va_end(args);
}

// A parse or finish error is only logged, so macros and groups read before the error stay loaded.
// The current group is reset to 0 because the reader moved it to the last group.
void CWebserver::LoadMacros(const char* xml, size_t size)
{
	CMacroReader reader(m_Macros, m_Groups, m_iCurrentGroup);
	if (reader.Parse(xml, static_cast<int>(size)) != 0 || reader.Finish() != 0)
		logging.Log(base::LOG_WARN | base::LOG_NET, "webserver: the macro file \"webmacros\" is not well-formed");
	m_iCurrentGroup = 0;
}

const char* CWebserver::ServerName() const
{
	const gdb::T_SERVERCONFIG* config = ServerRecord();
	return config ? config->servername : "";
}

// The server name is escaped. The extra head text is inserted exactly as given, so callers pass
// finished markup.
void CWebserver::WritePageHead(const char* extra)
{
	Append("<html>\n<head>\n\t<title>Korvath Server: %s</title>\n", EscapeHTML(ServerName()).c_str());
	Append("\t<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n");
	Append("\t<meta name=\"referrer\" content=\"no-referrer\">\n");
	if (extra)
		Append("\t%s\n", extra);
	Append("</head>\n<body>\n");
}

void CWebserver::WritePageFoot()
{
	Append("</body>\n</html>\n");
}

void CWebserver::WriteLoginPage(const char* note)
{
	WritePageHead();
	Append("<center><h1>Korvath Server Control Panel</h1>\n");
	if (note)
		Append("<p><font color=red>%s</font></p>\n", EscapeHTML(note).c_str());
	Append("<form action=\"/login\" method=\"get\">\nEnter password: <input type=\"password\" name=\"code\">\n"
	       "<input type=\"submit\" value=\"Login\">\n</form>\n");
	// The block length in minutes is the millisecond constant divided by 60000; for example,
	// 480000 ms would show as 8.
	Append("<p><small>After %d failed logins from one address within a minute its logins are refused for a "
	       "minute, twice as long each time, up to %d minutes.</small></p></center>\n",
	       kLoginFailuresToBlock, static_cast<int>(kLongestBlockMs / 60000));
	WritePageFoot();
}

// Every link is m_BaseURL followed directly by the page name. "%%" puts a literal percent sign
// into the width attribute.
void CWebserver::WriteMenuBar()
{
	const char* b = m_BaseURL.c_str();
	Append("<table width=\"100%%\"><tr>\n");
	Append("\t<td width=\"16%%\"><a href=\"%slogout\">Logout</a></td>\n", b);
	Append("\t<td width=\"16%%\"><a href=\"%sgdbfolder/pid=0\">GameDataBase</a></td>\n", b);
	Append("\t<td width=\"16%%\"><a href=\"%sconsole\">Console</a></td>\n", b);
	Append("\t<td width=\"16%%\"><a href=\"%smacsel\">Macros</a></td>\n", b);
	Append("\t<td width=\"16%%\"><a href=\"%s\">Main / Players</a></td>\n", b);
	Append("\t<td width=\"16%%\"><a href=\"%sfile/extension.html\">Extension</a></td>\n", b);
	Append("</tr></table>\n<hr>\n");
}

// Prefixes are tested in order. "/macsel/id=" must come before "/macsel", or the shorter prefix
// would take player pages too. False means no built-in page matched, or a handler refused, and is
// passed back to the caller.
bool CWebserver::DispatchRequest(const std::string& path)
{
	if (StartsWith(path, "/gr=")) {
		// The group index is read as hex, so "/gr=00a" selects group 10. Values that turn negative
		// after the cast, or lie past the last group, fall back to group 0.
		m_iCurrentGroup = static_cast<int>(strtoul(path.c_str() + 4, nullptr, 16));
		if (m_iCurrentGroup < 0 || m_iCurrentGroup >= static_cast<int>(m_Groups.size()))
			m_iCurrentGroup = 0;
		MacroPage(false, 0);
		return true;
	}
	if (StartsWith(path, "/console")) {
		// Passes what follows "/console", for example "?cmd=...", to the console page.
		ConsolePage(path.substr(8));
		return true;
	}
	if (StartsWith(path, "/macsel/id=")) {
		// The client ID is decimal here, as WritePlayersTable writes it into its links.
		MacroPage(true, static_cast<int32_t>(strtol(path.c_str() + 11, nullptr, 10)));
		return true;
	}
	if (StartsWith(path, "/macsel")) {
		MacroPage(false, 0);
		return true;
	}
	if (StartsWith(path, "/macroexec/id="))
		return RunMacro(path.substr(14));
	if (StartsWith(path, "/banned")) {
		BanPage();
		return true;
	}
	if (StartsWith(path, "/gdbfolder/"))
		return FolderPage(path.substr(11));
	if (StartsWith(path, "/proped/"))
		return PropertyEditor(path.substr(8));
	if (StartsWith(path, "/property/"))
		return PropertyPage(path.substr(10));
	// What follows "seq" is eight hex digits and then the "?data=" query, which SaveProperty
	// parses.
	if (StartsWith(path, "/propsave/seq")) {
		SaveProperty(path.substr(13));
		return true;
	}
	if (StartsWith(path, "/cgi/"))
		return ScriptCall(path.substr(5));
	if (StartsWith(path, "/file/")) {
		FilePage(path.substr(6));
		return true;
	}
	return false;
}

void CWebserver::WriteStatusPage()
{
	Append("<center><h1>Korvath Server Control Panel</h1>\n&quot;%s&quot;</center>\n", EscapeHTML(ServerName()).c_str());
	// GameTimeLogic is in milliseconds. For example, 3725000 becomes 3725 seconds and is shown as
	// 1:02:05.
	const uint32_t seconds = base::blGlobal.GameTimeLogic / 1000;
	Append("<table>\n\t<tr><td>Uptime:</td><td>%d:%02d:%02d</td></tr>\n", static_cast<int>(seconds / 3600),
	       static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
	gdb::IGameDataBase* db = Database();
	const gdb::FolderId players = m_pService ? m_pService->GetPlayersFolder() : 0;
	base::TArray<gdb::PropertyId>* list = db && players ? db->GetPropertyList(players) : nullptr;
	const gdb::T_SERVERCONFIG* config = ServerRecord();
	// The client limit comes from the server record if there is one, otherwise from the framework
	// config, otherwise 0.
	const int maxClients = config ? static_cast<int>(config->maxclients)
	                              : (base::pFrameworkConfig ? base::pFrameworkConfig->maxclients : 0);
	Append("\t<tr><td>Players:</td><td>%d / %d</td></tr>\n", list ? static_cast<int>(list->GetSize()) : 0, maxClients);
	// The game mode row appears only when the game logic implements INetGameState and its state
	// property exists. A mode name that is a resource string key is replaced by that string.
	if (auto* state = dynamic_cast<INetGameState*>(m_pGameLogic)) {
		const gdb::PropertyId id = state->GetGameStateID();
		if (id && db && db->PropertyExists(id)) {
			std::string mode = MemberText(id, "gamemodename");
			if (m_pRsc && !mode.empty() && m_pRsc->HasString(mode.c_str()))
				mode = m_pRsc->GetString(mode.c_str()).c_str();
			Append("\t<tr><td>Game Mode:</td><td>%s</td></tr>\n", EscapeHTML(mode).c_str());
		}
	}
	const gdb::FolderId teams = db ? db->GetFolderID("\\Teams") : 0;
	base::TArray<gdb::PropertyId>* teamList = teams ? db->GetPropertyList(teams) : nullptr;
	for (uint32_t t = 0; teamList && t < teamList->GetSize(); ++t) {
		const gdb::PropertyId team = (*teamList)[t];
		int members = 0;
		// Each player's "team" member is parsed as hex and compared with the team's property ID.
		// This scans every player once for each team.
		for (uint32_t p = 0; list && p < list->GetSize(); ++p)
			if (static_cast<gdb::PropertyId>(strtoul(MemberText((*list)[p], "team").c_str(), nullptr, 16)) == team)
				++members;
		Append("\t<tr><td>Team %s:</td><td>%s<br>%d Members<br>%s Caps<br>%s Teamscore</td></tr>\n",
		       EscapeHTML(MemberText(team, "id")).c_str(), EscapeHTML(MemberText(team, "name")).c_str(), members,
		       EscapeHTML(MemberText(team, "caps")).c_str(), EscapeHTML(MemberText(team, "score")).c_str());
	}
	Append("</table>\n");
	WritePlayersTable();
	if (m_pBans && !m_pBans->empty()) {
		const unsigned count = static_cast<unsigned>(m_pBans->size());
		Append("<p><a href=\"%sbanned\">", m_BaseURL.c_str());
		if (count == 1)
			Append("There is currently %u banned player.", count);
		else
			Append("There are currently %u banned players.", count);
		Append("</a></p>\n");
	}
	if (m_pService) {
		Append("<p><b>Portal Status:</b><br>\n");
		const char* status = m_pService->GetPortalStatus();
		std::string text = status ? status : "";
		size_t start = 0;
		// The portal status is split at newlines, and each piece is escaped and ends in <br>. A
		// trailing newline adds no empty line, because the loop stops when start reaches the end.
		while (start < text.size()) {
			size_t end = text.find('\n', start);
			if (end == std::string::npos)
				end = text.size();
			Append("%s<br>\n", EscapeHTML(text.substr(start, end - start)).c_str());
			start = end + 1;
		}
		Append("</p>\n");
	}
	Append("<p>You are in standard mode.<br>GameDataBase access is limited to the config folder.<br>"
	       "<a href=\"%soldgui\">Click here to switch to the new admin interface.</a></p>\n",
	       m_BaseURL.c_str());
}

// Writes one row per player property. Players whose client ID is not valid get dashes. Players
// with netstate 0 link to the player macro page, and the rest show ID and ping without a link.
void CWebserver::WritePlayersTable()
{
	Append("<table border=1>\n<caption>Currently online:</caption>\n"
	       "\t<tr><th>Player</th><th>ClientID</th><th>Ping</th></tr>\n");
	gdb::IGameDataBase* db = Database();
	const gdb::FolderId players = m_pService ? m_pService->GetPlayersFolder() : 0;
	base::TArray<gdb::PropertyId>* list = db && players ? db->GetPropertyList(players) : nullptr;
	for (uint32_t i = 0; list && i < list->GetSize(); ++i) {
		const gdb::PropertyId id = (*list)[i];
		const long client = strtol(MemberText(id, "cid").c_str(), nullptr, 10);
		const std::string name = EscapeHTML(MemberText(id, "name"));
		// m_pService is non-null here: the list exists only when a players folder was found, and
		// that needs the service.
		if (!m_pService->IsValidClientID(static_cast<int32_t>(client))) {
			Append("\t<tr><td>%s</td><td>-</td><td>-</td></tr>\n", name.c_str());
			continue;
		}
		const int ping = static_cast<int>(strtol(MemberText(id, "ping").c_str(), nullptr, 10));
		if (strtol(MemberText(id, "netstate").c_str(), nullptr, 10) != 0)
			Append("\t<tr><td>%s</td><td>%ld</td><td>%d</td></tr>\n", name.c_str(), client, ping);
		else
			Append("\t<tr><td><a href=\"%s/macsel/id=%ld\">%s</a></td><td>%ld</td><td>%d</td></tr>\n",
			       GetKeyPrefix().c_str(), client, name.c_str(), client, ping);
	}
	Append("</table>\n");
}

// Lines that already start with '!' or '/' pass unchanged, and any other line gets '!' in front.
// An empty command, or no console, does nothing.
void CWebserver::RunConsoleCommand(const std::string& command)
{
	if (!m_pConsole || command.empty())
		return;
	// The administrator's line is a command whether or not it has the mark.
	const std::string line = command[0] == '!' || command[0] == '/' ? command : "!" + command;
	m_pConsole->ExecCommand(line.c_str());
}

// Runs the decoded "cmd" query first, so its output is already among the lines shown below.
void CWebserver::ConsolePage(const std::string& rest)
{
	if (StartsWith(rest, "?cmd=")) {
		std::string command;
		DecodeURL(rest.c_str() + 5, command);
		RunConsoleCommand(command.c_str());
	}
	Append("<form action=\"%sconsole\" method=\"get\">\nEnter text: <input type=\"text\" name=\"cmd\" size=\"80\">\n"
	       "<input type=\"submit\" value=\"Execute\">\n</form>\n<table width=\"100%%\"><tr><td>\n",
	       m_BaseURL.c_str());
	std::vector<std::string> lines;
	if (m_pConsole)
		for (const SConsoleLine& line : m_pConsole->GetLines())
			lines.push_back(line.stripped.c_str());
	// With P page lines and N console lines, P-N blank lines come first when N < P, then all N.
	// When N >= P, only the last P lines are shown, so the page height stays fixed.
	const size_t shown = std::min(lines.size(), static_cast<size_t>(kConsolePageLines));
	for (size_t i = shown; i < static_cast<size_t>(kConsolePageLines); ++i)
		Append("<br>\n");
	// shown is never more than lines.size(), so the start index cannot underflow.
	for (size_t i = lines.size() - shown; i < lines.size(); ++i)
		Append("%s<br>\n", EscapeHTML(lines[i]).c_str());
	Append("</td></tr></table>\n");
}

void CWebserver::MacroPage(bool player, int32_t client)
{
	// Parameters 1 to 3 are cleared on every macro page. Parameter 0, which is $0 in a macro,
	// keeps the last selected client.
	for (int i = 1; i < 4; ++i)
		m_MacroParameters[i].clear();
	if (player) {
		m_iSelectedPlayer = client;
		m_MacroParameters[0] = std::to_string(client);
		Append("<h2>Selected player ID:%d</h2>\n", client);
	} else {
		Append("<h2>General macros</h2>\nCommand groups:<table border=1><tr>\n");
		// Group links use the three-digit hex index that "/gr=" parses back. The current group is
		// marked red.
		for (size_t g = 0; g < m_Groups.size(); ++g)
			Append("\t<td%s><a href=\"%sgr=%.3x\">%s</a></td>\n",
			       static_cast<int>(g) == m_iCurrentGroup ? " bgcolor=red" : "", m_BaseURL.c_str(),
			       static_cast<unsigned>(g), EscapeHTML(m_Groups[g]).c_str());
		Append("</tr></table>\n");
	}
	Append("<table border=1>\n\t<tr><th>Macro</th><th>Description</th><th>Parameters</th></tr>\n");
	for (size_t i = 0; i < m_Macros.size(); ++i) {
		const SMacro& macro = m_Macros[i];
		// The player page lists only player macros. The general page lists only non-player macros
		// of the current group.
		if (macro.playerMacro != player || (!player && macro.group != m_iCurrentGroup))
			continue;
		// The macro index goes into the form action as three hex digits, and RunMacro reads
		// exactly three back.
		Append("\t<tr><form action=\"%s/macroexec/id=%.3x\" method=\"get\"><td><input type=\"submit\" value=\"%s\"></td>"
		       "<td>%s</td><td>",
		       GetKeyPrefix().c_str(), static_cast<unsigned>(i), EscapeHTML(macro.name).c_str(),
		       EscapeHTML(macro.description).c_str());
		// Only the first label gets an input, named p1. RunMacro decodes its value into parameter
		// 1.
		if (!macro.labels[0].empty())
			Append("%s:&nbsp;<input type=\"text\" name=\"p1\" size=\"40\">", EscapeHTML(macro.labels[0]).c_str());
		Append("</td></form></tr>\n");
	}
	Append("</table>\n");
}

// The rest looks like "00a?p1=value". The first three hex digits pick the macro, and everything
// after the first seven characters is decoded into parameter 1.
bool CWebserver::RunMacro(const std::string& rest)
{
	unsigned index = 0;
	if (rest.size() < 3 || sscanf(rest.substr(0, 3).c_str(), "%3x", &index) != 1 || index >= m_Macros.size())
		return false;
	if (rest.size() > 7)
		DecodeURL(rest.c_str() + 7, m_MacroParameters[1]);
	// The macro's own text is decoded as a console line is; the values, which
	// are decoded already, go in as they are.
	const std::string& command = m_Macros[index].command;
	// Literal text between placeholders is URL-decoded, while $0 to $3 insert parameters as they
	// are. For example, command "say%20$1" with p1 "hi" gives "say " and then "hi". When DecodeURL
	// reports using fewer characters than the literal holds, expansion stops and the rest of the
	// command is dropped.
	std::string expanded, literal;
	bool ended = false;
	auto flush = [&] {
		std::string decoded;
		const int used = DecodeURL(literal.c_str(), decoded);
		expanded += decoded;
		ended = used < static_cast<int>(literal.size());
		literal.clear();
	};
	for (size_t i = 0; i < command.size() && !ended; ++i) {
		if (command[i] != '$') {
			literal += command[i];
			continue;
		}
		if (i + 1 >= command.size())
			break;
		// A '$' followed by anything other than 0 to 3 drops both characters, and a '$' at the
		// very end stops the scan.
		const char next = command[++i];
		if (next >= '0' && next <= '3') {
			flush();
			if (!ended)
				expanded += m_MacroParameters[next - '0'];
		}
	}
	if (!ended)
		flush();
	RunConsoleCommand(expanded);
	// An empty rest makes the console page show output without running any command a second time.
	ConsolePage(std::string());
	return true;
}

// Nothing is written without a network service. Bans are listed in reverse container order.
void CWebserver::BanPage()
{
	if (!m_pService)
		return;
	Append("<table width=\"200\" align=\"center\" border=1>\n<caption>Banned Players</caption>\n");
	if (m_pBans)
		for (auto it = m_pBans->rbegin(); it != m_pBans->rend(); ++it)
			Append("\t<tr><td align=\"center\">%s</td></tr>\n", EscapeHTML(*it).c_str());
	Append("</table>\n");
}

gdb::FolderId CWebserver::ConfigFolder() const
{
	gdb::IGameDataBase* db = Database();
	return db ? db->GetFolderID(kConfigPath) : 0;
}

// Follows parent folders for at most 256 steps, returning true once it reaches the config folder.
// It returns false for folder 0, a missing database or config folder, or a chain longer than the
// limit.
bool CWebserver::InConfigFolder(gdb::FolderId folder) const
{
	gdb::IGameDataBase* db = Database();
	const gdb::FolderId config = ConfigFolder();
	for (int depth = 0; db && config && folder && depth < 256; ++depth) {
		if (folder == config)
			return true;
		folder = db->GetParentFolder(folder);
	}
	return false;
}

// Opens a folder given as "pid=" with a hex ID or "nam=" with a URL-encoded full name. ID 0 is the
// root, which lists only the "Config" subfolder. Any other folder must exist and lie under
// "\Config".
bool CWebserver::FolderPage(const std::string& rest)
{
	gdb::IGameDataBase* db = Database();
	if (!db)
		return false;
	gdb::FolderId folder = 0;
	if (StartsWith(rest, "pid=")) {
		folder = static_cast<gdb::FolderId>(strtoul(rest.c_str() + 4, nullptr, 16));
	} else if (StartsWith(rest, "nam=")) {
		std::string name;
		DecodeURL(rest.c_str() + 4, name);
		folder = db->GetFolderID(name.c_str());
		if (!folder)
			return false;
	} else {
		return false;
	}
	// The root lists "Config" only; below it, only what lies under "\Config".
	if (folder != 0 && (!db->FolderExists(folder) || !InConfigFolder(folder))) {
		Append("<p>Only the config folder can be opened here.</p>\n");
		return false;
	}
	if (folder == 0) {
		Append("<h2>GameDataBase root folder</h2><br><br><p>\n");
	} else {
		Append("FolderID:%8x Foldername:%s ", static_cast<unsigned>(folder),
		       EscapeHTML(db->GetFullFolderName(folder).c_str()).c_str());
		const gdb::FolderId parent = db->GetParentFolder(folder);
		// From "\Config" itself the parent lies outside the config folder, so the Parent link
		// leads to the root (ID 0). The relative "pid=" link resolves inside gdbfolder/.
		Append("<a href=\"pid=%.8x\">Parent</a>\n", static_cast<unsigned>(InConfigFolder(parent) ? parent : 0));
	}
	Append("<table width=\"500\" border=1>\n\t<tr><th>Type</th><th>Name</th><th>ID</th></tr>\n");
	base::CString subName;
	int sub = 0;
	// FindNextSubfolder takes the previous index, returns the next one, and fills in the name and
	// ID. A negative return ends the listing.
	for (int index = db->FindNextSubfolder(folder, 0, subName, sub); index >= 0;
	     index = db->FindNextSubfolder(folder, index, subName, sub)) {
		if (folder == 0 && strcasecmp(subName.c_str(), "Config") != 0)
			continue;
		Append("\t<tr><td><font color=red>Folder</font></td><td><a href=\"pid=%.8x\">%s/</a></td>"
		       "<td><a href=\"pid=%.8x\">%8x/</a></td></tr>\n",
		       static_cast<unsigned>(sub), EscapeHTML(subName.c_str()).c_str(), static_cast<unsigned>(sub),
		       static_cast<unsigned>(sub));
	}
	if (folder != 0) {
		if (base::TArray<gdb::PropertyId>* list = db->GetPropertyList(folder)) {
			for (uint32_t i = 0; i < list->GetSize(); ++i) {
				const gdb::PropertyId id = (*list)[i];
				gdb::CDataType* type = db->GetDataType(id);
				const char* name = db->GetPropertyName(id);
				// Property links use "../property/", relative to the gdbfolder/ page.
				Append("\t<tr><td>%s</td><td><a href=\"../property/id=%.8x\">%s</a></td>"
				       "<td><a href=\"../property/id=%.8x\">%.8x</a></td></tr>\n",
				       EscapeHTML(type ? type->GetName() : "").c_str(), static_cast<unsigned>(id),
				       EscapeHTML(name ? name : "").c_str(), static_cast<unsigned>(id), static_cast<unsigned>(id));
			}
		}
	}
	Append("</table>\n");
	return true;
}

// Only members of the server config property can be secret. The whole member path is compared
// without case against the four names, so a nested path such as "a.adminpw" does not match.
bool CWebserver::IsSecret(gdb::PropertyId id, const std::string& member) const
{
	gdb::IGameDataBase* db = Database();
	if (!db || db->GetPropertyFCC(id) != gdb::fccT_SERVERCONFIG)
		return false;
	for (const char* secret : {"adminpw", "portalpw", "serverPassword", "rconpw"})
		if (strcasecmp(member.c_str(), secret) == 0)
			return true;
	return false;
}

// The property must exist under "\Config". On the server config, "maxclientslocked" is never
// editable, and "maxclients" is not editable while that flag is set in the current record.
bool CWebserver::IsEditable(gdb::PropertyId id, const std::string& member) const
{
	gdb::IGameDataBase* db = Database();
	if (!db || !db->PropertyExists(id) || !InConfigFolder(db->GetFolderID(id)))
		return false;
	if (db->GetPropertyFCC(id) == gdb::fccT_SERVERCONFIG) {
		if (strcasecmp(member.c_str(), "maxclientslocked") == 0)
			return false;
		const gdb::T_SERVERCONFIG* config = ServerRecord();
		if (strcasecmp(member.c_str(), "maxclients") == 0 && config && config->maxclientslocked)
			return false;
	}
	return true;
}

// Lists one row for each editable leaf of the property, and a row hidden by IsEditable cannot be
// opened. A type with no members gives a single whole-property row, whose link carries "*".
bool CWebserver::PropertyPage(const std::string& rest)
{
	gdb::IGameDataBase* db = Database();
	if (!db || !StartsWith(rest, "id="))
		return false;
	const gdb::PropertyId id = static_cast<gdb::PropertyId>(strtoul(rest.c_str() + 3, nullptr, 16));
	if (!db->PropertyExists(id) || !InConfigFolder(db->GetFolderID(id)))
		return false;
	const gdb::FolderId folder = db->GetFolderID(id);
	const char* name = db->GetPropertyName(id);
	Append("<h2>Path: %s\\%s</h2>\n<a href=\"../gdbfolder/pid=%.8x\">Back to folder</a>\n",
	       EscapeHTML(db->GetFullFolderName(folder).c_str()).c_str(), EscapeHTML(name ? name : "").c_str(),
	       static_cast<unsigned>(folder));
	Append("<table border=1>\n\t<tr><th>Type</th><th>Name</th><th>Data</th></tr>\n");
	gdb::CDataType* type = db->GetDataType(id);
	auto row = [&](const char* typeName, const std::string& path, const std::string& shown) {
		if (!IsEditable(id, path))
			return;
		// Secret members show kSecretShown instead of their value.
		const std::string value = IsSecret(id, path) ? kSecretShown : MemberText(id, path.c_str());
		Append("\t<tr><td>%s</td><td><a href=\"../proped/id=%.8x;%s\">%s</a></td><td>%s</td></tr>\n",
		       EscapeHTML(typeName).c_str(), static_cast<unsigned>(id), EscapeHTML(path.empty() ? "*" : path).c_str(),
		       EscapeHTML(shown).c_str(), EscapeHTML(value).c_str());
	};
	if (type && type->GetMemberCount() == 0) {
		row(type->GetName(), std::string(), "[NO NAME]");
	} else if (type) {
		// Walks nested types and builds paths such as "list[2].name". ASTRING members count as one
		// value, not as arrays. Types with members are entered recursively, and any other member
		// becomes a row.
		std::function<void(const gdb::CDataType*, const std::string&, int)> walk =
		    [&](const gdb::CDataType* parent, const std::string& prefix, int depth) {
			    // Recursion stops at depth 16, and members deeper than that are not listed.
			    for (unsigned m = 0; m < parent->GetMemberCount() && depth < 16; ++m) {
				    const gdb::CDataType* member = parent->GetMember(m);
				    const gdb::CDataType* element = member->GetElementType() ? member->GetElementType() : member;
				    const int count = member->GetFCC() == gdb::fccASTRING ? 1 : member->GetCount();
				    for (int i = 0; i < count; ++i) {
					    std::string path = prefix + (prefix.empty() ? "" : ".") + member->GetName();
					    if (count > 1)
						    path += "[" + std::to_string(i) + "]";
					    if (element->GetMemberCount() > 0)
						    walk(element, path, depth + 1);
					    else
						    row(element->GetName(), path, path);
				    }
			    }
		    };
		walk(type, std::string(), 0);
	}
	Append("</table>\n");
	return true;
}

// Reads "id=<hex>;<member>" after URL decoding, where "*" means the whole property. The member
// must be editable and must resolve against the data. The method then sets a fresh nonzero
// sequence number and remembers the property and member that SaveProperty will write.
bool CWebserver::PropertyEditor(const std::string& rest)
{
	gdb::IGameDataBase* db = Database();
	if (!db || !StartsWith(rest, "id="))
		return false;
	std::string text;
	DecodeURL(rest.c_str() + 3, text);
	unsigned id = 0;
	char member[kMemberPathChars + 1] = {};
	// %200s reads up to 200 characters and stops at whitespace. kMemberPathChars sizes the buffer
	// to match.
	if (sscanf(text.c_str(), "%x;%200s", &id, member) != 2)
		return false;
	const std::string path = strcmp(member, "*") == 0 ? std::string() : member;
	if (!db->PropertyExists(id) || !IsEditable(id, path))
		return false;
	gdb::CDataType* type = db->GetDataType(id);
	gdb::SDataRef ref{};
	int size = 0;
	void* data = const_cast<void*>(db->GetPropertyData(id, &size));
	if (!type || (!path.empty() && !type->Get(path.c_str(), &ref, static_cast<char*>(data))))
		return false;
	// A secret starts empty in a password field, and SaveProperty treats an empty secret as no
	// change.
	std::string value = IsSecret(id, path) ? std::string() : MemberText(id, path.c_str());
	if (value.size() > kEditValueChars)
		value.resize(kEditValueChars);
	m_uSequence = 0;
	// The loop repeats until the number is nonzero. If getrandom fails or returns short, a
	// clock-based value is used, and the "| 1" makes it nonzero.
	while (!m_uSequence) {
		if (getrandom(&m_uSequence, sizeof m_uSequence, 0) != static_cast<ssize_t>(sizeof m_uSequence))
			m_uSequence = static_cast<uint32_t>(m_Clock() * 2654435761u) | 1u;
	}
	// Opening a new editor replaces the remembered target and number, so only the newest form can
	// save.
	m_bSequenceValid = true;
	m_EditProperty = id;
	m_EditMember = path;
	const gdb::FolderId folder = db->GetFolderID(id);
	const char* name = db->GetPropertyName(id);
	Append("<form action=\"../propsave/seq%.8x\" method=\"get\">\n", m_uSequence);
	Append("Do not save and return to: <a href=\"../property/id=%.8x\">Property</a> "
	       "<a href=\"../gdbfolder/pid=%.8x\">Folder</a>\n<table border=1>\n",
	       id, static_cast<unsigned>(folder));
	Append("\t<tr><td>Property</td><td>%s\\%s</td></tr>\n\t<tr><td>ID</td><td>%.8x</td></tr>\n",
	       EscapeHTML(db->GetFullFolderName(folder).c_str()).c_str(), EscapeHTML(name ? name : "").c_str(), id);
	Append("\t<tr><td>Member</td><td>%s</td></tr>\n", EscapeHTML(path.empty() ? "*" : path).c_str());
	Append("\t<tr><td>Data</td><td><input type=\"%s\" name=\"data\" size=\"80\" value=\"%s\"></td></tr>\n",
	       IsSecret(id, path) ? "password" : "text", EscapeHTML(value).c_str());
	Append("</table>\n<input type=\"submit\" value=\"Save\">\n</form>\n"
	       "<p>Warning: Saving wrong settings may crash the game!</p>\n");
	return true;
}

void CWebserver::SaveProperty(const std::string& rest)
{
	gdb::IGameDataBase* db = Database();
	// The first eight characters are read as the hex sequence number. A shorter rest is rejected
	// by the check below.
	const unsigned sequence = static_cast<unsigned>(strtoul(rest.substr(0, 8).c_str(), nullptr, 16));
	const size_t query = rest.find("?data=");
	// A save is refused when the number does not match, when it was already used, when the
	// "?data=" query is missing, or when there is no database.
	if (!m_bSequenceValid || rest.size() < 8 || sequence != m_uSequence || query == std::string::npos || !db) {
		Append("<p>Wrong sequence no.<br>Your data has not been saved for security reasons.<br>"
		       "Do not use the back button of your browser or bookmarks to save data.</p>\n");
	} else {
		// One save per editor page.
		m_bSequenceValid = false;
		std::string value;
		DecodeURL(rest.c_str() + query + 6, value);
		if (value.size() > kSaveValueChars)
			value.resize(kSaveValueChars);
		const bool secret = IsSecret(m_EditProperty, m_EditMember);
		// Editability is checked against the current record, not the one seen when the editor
		// opened.
		if (!IsEditable(m_EditProperty, m_EditMember)) {
			Append("<h1><font color=red>Failed to lock property</font></h1><p>\n");
		} else if (secret && value.empty()) {
			Append("<p>An empty password field changes nothing.</p>\n");
		} else {
			gdb::SDataRef ref{};
			// The member is locked through the message system, with nullptr meaning the whole
			// property.
			void* data = m_pMsgSys
			                 ? m_pMsgSys->Lock(m_EditProperty, m_EditMember.empty() ? nullptr : m_EditMember.c_str(), &ref, 0)
			                 : nullptr;
			if (!data) {
				Append("<h1><font color=red>Failed to lock property</font></h1><p>\n");
			} else {
				// When a whole-property lock leaves the reference empty, it is built from the
				// property's size and FCC.
				if (m_EditMember.empty() && !ref.pData)
					ref = {data, 1, 0, db->GetPropertySize(m_EditProperty),
					       static_cast<gdb::EGDB_DATATYPEFCC>(db->GetPropertyFCC(m_EditProperty))};
				const bool stored = gdb::StringToData(&ref, value.c_str());
				// Unlock runs whether or not the text parsed into the member.
				m_pMsgSys->Unlock(m_EditProperty, 0);
				if (stored) {
					Append("<p><h1><center>Modification saved.</center></h1><p>\n");
					const char* name = db->GetPropertyName(m_EditProperty);
					logging.Log(base::LOG_NET, "Webinterface: property %x '%s' has been changed",
					            static_cast<unsigned>(m_EditProperty), name ? name : "");
				} else {
					Append("<p>The value does not fit the member: nothing was changed.</p>\n");
				}
			}
		}
	}
	// The back links use the remembered property even after a refused save. The folder link
	// becomes the root when the property no longer exists.
	const gdb::FolderId folder = db && db->PropertyExists(m_EditProperty) ? db->GetFolderID(m_EditProperty) : 0;
	Append("<table>\n\t<tr><td>Back to:</td><td><a href=\"../property/id=%.8x\">property</a></td>"
	       "<td><a href=\"../gdbfolder/pid=%.8x\">folder</a></td><td><a href=\"../gdbfolder/pid=0\">gdb-root</a></td></tr>\n"
	       "</table>\n",
	       static_cast<unsigned>(m_EditProperty), static_cast<unsigned>(folder));
}

// Splits "name?argument". The name must pass IsScriptFunctionName, and a refused name returns
// false. The argument is passed to the script function undecoded as one string. The string result
// is appended as HTML without escaping.
bool CWebserver::ScriptCall(const std::string& rest)
{
	const size_t mark = rest.find('?');
	const std::string name = rest.substr(0, mark);
	const std::string argument = mark == std::string::npos ? std::string() : rest.substr(mark + 1);
	if (!IsScriptFunctionName(name)) {
		Append("<h1>Error in CGI call</h1>\n");
		return false;
	}
	// A missing script or function still returns true, because the request was answered with an
	// error page.
	CScript* script = IScriptSystem::m_pSingleton ? IScriptSystem::m_pSingleton->GetMainScript() : nullptr;
	if (!script || !script->HasFunction(name.c_str())) {
		Append("<h1>Calling CGI that does not exist</h1>\n");
		return true;
	}
	base::CString text;
	if (script->ResultToString(script->CallFunction(name.c_str(), "(s)", argument.c_str()), text))
		m_Response += text.c_str();
	else
		Append("<h1>CGI returned NULL pointer</h1>\n");
	return true;
}

// Calls the script's CreateAdminHTML with the rest of the path and the base URL, and appends its
// string result unescaped. False when there is no script, no such function or no string result, so
// the request is left to other handling.
bool CWebserver::ScriptedPage(const std::string& rest, const std::string& base)
{
	CScript* script = IScriptSystem::m_pSingleton ? IScriptSystem::m_pSingleton->GetMainScript() : nullptr;
	if (!script || !script->HasFunction("CreateAdminHTML"))
		return false;
	base::CString text;
	if (!script->ResultToString(script->CallFunction("CreateAdminHTML", "(ss)", rest.c_str(), base.c_str()), text))
		return false;
	m_Response += text.c_str();
	return true;
}

// The name must pass IsSafeResourceName. The file is read straight into the response, which grows
// by the file size and is then cut to the bytes actually read. The result is true only if bytes
// were added, so an empty or unreadable file counts as not found.
bool CWebserver::AppendFileOf(const char* group, const std::string& name)
{
	const size_t before = m_Response.size();
	if (!IsSafeResourceName(name) || !m_pRsc)
		return false;
	base::IFile* file = m_pRsc->GetFile(group, name.c_str(), nullptr);
	base::IFileAccessor* accessor = file ? file->GetFileAccessor() : nullptr;
	if (!accessor)
		return false;
	const int size = file->GetSize();
	if (size > 0 && accessor->Open(base::FILEMODE_READ | base::FILEMODE_BINARY)) {
		m_Response.resize(before + static_cast<size_t>(size));
		const int read = accessor->Read(m_Response.data() + before, size);
		m_Response.resize(before + static_cast<size_t>(read > 0 ? read : 0));
		accessor->Close();
	}
	// The accessor is released whether or not it opened or read.
	accessor->Release();
	return m_Response.size() != before;
}

void CWebserver::AppendNotFound(const std::string& name)
{
	Append("<font size=+3 color=red>FILE:</font> %s NOT FOUND!\n", EscapeHTML(name).c_str());
}

// Looks in "XMLTemplates" first, then "Webimages", and writes the not-found note only if neither
// adds bytes. The current macro group is reset to 0.
void CWebserver::AppendResource(const std::string& name)
{
	m_iCurrentGroup = 0;
	if (!AppendFileOf("XMLTemplates", name) && !AppendFileOf("Webimages", name))
		AppendNotFound(name);
}

void CWebserver::FilePage(const std::string& name)
{
	AppendResource(name);
}

}  // namespace webadmin
