// The console's own commands: the base commands, the hidden switch of the
// developer set, the developer set and the commands always present.
#include "script/console/ConsoleCommands.h"

#include "base/Environment.h"
#include "base/InstanceMill.h"
#include "base/Profiler.h"
#include "base/String.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "engine/gdb/DataToString.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "game/camera/CameraSetup.h"
#include "net/service/Chat.h"
#include "net/service/NetworkService.h"
#include "ui/App.h"
#include "platform/os/Os.h"
#include "script/ScriptInternal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Set copies its arguments into a buffer of this many characters plus the NUL, so snprintf cuts
// any longer command text.
constexpr int kSetArgumentChars = 255;
// At most four space-separated parts: the property, then up to three values (cam.pos takes all
// three).
constexpr int kSetParts = 4;
// Help starts a new line after every fourth command name.
constexpr int kHelpNamesPerLine = 4;

// The config record held by the global; it may be null, so every caller checks it before use.
gdb::T_CONFIG* Config() { return static_cast<gdb::T_CONFIG*>(base::blGlobal.pConfig); }

// The developer set counts as on whenever bFlipMouseButton is nonzero; DeveloperSwitch writes that
// field, and Register and Set read it.
bool DeveloperFlag()
{
	const gdb::T_CONFIG* config = Config();
	return config && config->bFlipMouseButton != 0;
}

// The context is the pointer given to SetCommand; Tell is registered with a null context and never
// calls this.
CGameConsole& Console(void* context) { return *static_cast<CGameConsole*>(context); }

// The number a text starts with, as atoi reads it.
int LeadingInt(const char* text)
{
	// strtol in base 10 skips leading white space and stops at the first non-digit: "1x" gives 1
	// and "x" gives 0, as does null.
	return text ? static_cast<int>(strtol(text, nullptr, 10)) : 0;
}

// False for null text, so a command given no arguments falls through to its usage branch.
bool Is(const char* text, const char* word) { return text && strcmp(text, word) == 0; }

// Without leading and trailing characters of code 32 and below.
std::string TrimControls(const std::string& text)
{
	// Example: "\t name \n" gives "name"; text made only of such characters gives "".
	size_t begin = 0;
	size_t end = text.size();
	while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
		++begin;
	while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
		--end;
	return text.substr(begin, end - begin);
}

void PrintUsage(CGameConsole& console, const char* command, const char* parameters)
{
	base::CString text;
	// Example: PrintUsage(console, "fps", "params: on/1 off/0 ?") prints "cmd:[fps] params: on/1
	// off/0 ?".
	text.format("cmd:[%s] %s", command, parameters);
	console.Print(text.c_str(), 1);
}

// --- Base commands ---

void Quit(const char*, void*) { app.Quit(); }

void ClearScreen(const char*, void* context) { Console(context).ClearView(); }

// --- Developer set ---

void SetDebugFlag(const char* arguments, void* context, bool& flag, const char* usage)
{
	// With arguments, only a leading 1 turns the flag on; "0", "2" or "on" all turn it off.
	// Without arguments it only prints the current value.
	if (arguments)
		flag = LeadingInt(arguments) == 1;
	else
		Console(context).Printf(usage, flag ? 1 : 0);
}

void CollisionSphereDebug(const char* arguments, void* context)
{
	SetDebugFlag(arguments, context, base::blGlobal.bRenderCollision,
	             "* Use: CollisionSphereDebug (0=off,1=on). Current setting is: %d.\n");
}

void VehicleDebug(const char* arguments, void* context)
{
	SetDebugFlag(arguments, context, base::blGlobal.bVehicleDebug,
	             "* Use: VehicleDebug (0=off,1=on). Current setting is: %d.\n");
}

void ItemDebug(const char* arguments, void* context)
{
	SetDebugFlag(arguments, context, base::blGlobal.bItemDebug,
	             "* Use: ItemDebug (0=off,1=on). Current setting is: %d.\n");
}

void Echo(const char* arguments, void* context)
{
	CGameConsole& console = Console(context);
	IEnvironment* environment = console.GetEnvironment();
	if (!environment)
		return;
	const std::string name = TrimControls(arguments ? arguments : "");
	base::CString text;
	// An empty or all-control name lists every variable; entries that getenvAt cannot read are
	// skipped.
	if (name.empty()) {
		const unsigned count = environment->getCount();
		if (count == 0) {
			console.Print(" Currently, there are no environment variables defined.\n", 1);
			return;
		}
		for (unsigned i = 0; i < count; ++i) {
			base::CVariant value;
			base::CString variable;
			if (environment->getenvAt(i, value, &variable)) {
				text.format(" %s = %s\n", variable.c_str(), static_cast<const char*>(value));
				console.Print(text.c_str(), 1);
			}
		}
	} else if (name == "?") {
		console.Print(" Usage: echo [<variable name>]\n", 1);
	} else {
		base::CVariant value;
		if (environment->getenv(name.c_str(), value))
			text.format(" %s = %s\n", name.c_str(), static_cast<const char*>(value));
		else
			text.format(" %s is undefined.\n", name.c_str());
		console.Print(text.c_str(), 1);
	}
}

void Export(const char* arguments, void* context)
{
	CGameConsole& console = Console(context);
	IEnvironment* environment = console.GetEnvironment();
	const std::string all = arguments ? arguments : "";
	const size_t equals = all.find('=');
	// Example: "a = b = c" sets a to "b", because the third part is dropped; text without "=" sets
	// the name to an empty value.
	const std::string name = TrimControls(all.substr(0, equals));
	// The usage check comes before the environment check, so usage is shown even when the console
	// has no environment.
	if (name.empty() || name == "?") {
		console.Print(" Usage: export <variable name>=<value>\n", 1);
		return;
	}
	if (!environment)
		return;
	// The value is the second "="-separated part.
	std::string value;
	if (equals != std::string::npos) {
		const std::string rest = all.substr(equals + 1);
		value = TrimControls(rest.substr(0, rest.find('=')));
	}
	environment->setenv(name.c_str(), base::CVariant(value.c_str()));
}

void Unset(const char* arguments, void* context)
{
	CGameConsole& console = Console(context);
	const std::string name = TrimControls(arguments ? arguments : "");
	if (name.empty() || name == "?") {
		console.Print(" Usage: unset <variable name>\n", 1);
		return;
	}
	if (IEnvironment* environment = console.GetEnvironment())
		environment->unsetenv(name.c_str());
}

void Help(const char*, void* context)
{
	CGameConsole& console = Console(context);
	std::string text = "Available commands:\n";
	for (unsigned i = 0; i < console.GetCommandCount(); ++i) {
		char cell[32];
		// Each name is padded or cut to 20 characters plus two spaces, and 22 characters fit the
		// 32-byte cell; a final partial line gets no newline.
		snprintf(cell, sizeof cell, "%-20.20s  ", console.GetCommandName(i));
		text += cell;
		if ((i + 1) % kHelpNamesPerLine == 0)
			text += '\n';
	}
	console.Print(text.c_str(), 1);
}

void Lod(const char* arguments, void* context)
{
	// Only the first character counts, in either case: "High" selects h. Null or "" gives 0, which
	// prints the usage.
	const char level = arguments ? static_cast<char>(tolower(static_cast<unsigned char>(arguments[0]))) : 0;
	if (level != 'h' && level != 'm' && level != 'l') {
		Console(context).Print("usage: 'lod h (=high)','lod m (=med)' or 'lod l (=low)'\n", 1);
		return;
	}
	gdb::T_CONFIG* config = Config();
	if (!config)
		return;
	// h sets both values to 1, m sets high 0 and highOrMedium 1, and l sets both to 0. Vehicle
	// shadows are cleared only for h and m and left unchanged at l; tracks and the shadow map are
	// always switched off.
	const gdb::INT8 high = level == 'h';
	const gdb::INT8 highOrMedium = level != 'l';
	config->RenderGrass = high;
	config->TerrainShadows.Enable = highOrMedium;
	config->TerrainShadows.EnableTrees = highOrMedium;
	config->TerrainShadows.EnableObjects = high;
	config->TerrainShadows.Objects.EnableSoldiers = high;
	config->TerrainShadows.Objects.EnableBuildings = high;
	config->TerrainShadows.Objects.EnableXFiles = high;
	if (highOrMedium)
		config->TerrainShadows.Objects.EnableVehicles = 0;
	config->RenderTracks = 0;
	config->RenderStencilShadows = highOrMedium;
	config->ShadowMap = 0;
	Console(context).Print(high ? "lod set to high\n" : highOrMedium ? "lod set to medium\n" : "lod set to low\n", 1);
}

void RenderStats(const char* arguments, void* context)
{
	const bool on = Is(arguments, "on");
	// The usage line is also printed when "on" or "off" was given but no 2D app exists.
	if ((on || Is(arguments, "off")) && O2DS::C2DApp::GetApp())
		O2DS::C2DApp::GetApp()->ShowWindow("renderStats", on);
	else
		PrintUsage(Console(context), "renderStats", "params: on off ?");
}

bool ParseFloat(const char* text, double& out)
{
	if (!text || !*text)
		return false;
	char* end = nullptr;
	errno = 0;
	out = strtod(text, &end);
	// The whole text must be a number: "1.5x" fails, and so does a value out of range, because
	// strtod sets errno for it.
	return end != text && *end == 0 && errno == 0;
}

void Set(const char* arguments, void* context)
{
	// Registered with the developer set, yet it does nothing at all unless the developer flag is
	// set in the config.
	if (!DeveloperFlag())
		return;
	CGameConsole& console = Console(context);
	char copy[kSetArgumentChars + 1];
	snprintf(copy, sizeof copy, "%s", arguments ? arguments : "");
	char* parts[kSetParts];
	const int count = base::CString::Parse(copy, parts, kSetParts, ' ');
	if (count < 2) {
		console.Printf("usage: set property values\n");
		return;
	}
	std::string name = parts[0];
	std::string member;
	// Example: "set cam.pos 1 2 3" gives name "cam" and member "pos". Any cam.* form returns here,
	// and malformed values are ignored without a message.
	if (const size_t dot = name.find('.'); dot != std::string::npos) {
		member = name.substr(dot + 1);
		name = name.substr(0, dot);
		if (os::StrICmp(name.c_str(), "cam") == 0) {
			double position[3];
			if (os::StrICmp(member.c_str(), "pos") == 0 && count >= 4 && ParseFloat(parts[1], position[0]) &&
			    ParseFloat(parts[2], position[1]) && ParseFloat(parts[3], position[2]))
				CCameraSetup::SetCampos(position[0], position[1], position[2]);
			return;
		}
	}
	// Every other property takes exactly one value: "set Gamma 1.2" gives name "Gamma" with an
	// empty member.
	if (count != 2) {
		console.Printf("usage: set property value\n");
		return;
	}
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	const gdb::FolderId folder = database ? database->GetFolderID("\\Config") : 0;
	// The property is looked up only in the \Config folder; a zero from any step (no database, no
	// folder, no property) reports it as not found.
	const gdb::PropertyId id = folder ? database->GetPropertyIDIfExists(folder, name.c_str(), false) : 0;
	if (!id) {
		console.Printf("property \xC2\xB4%s\xC2\xB4 not found\n", name.c_str());
		return;
	}
	gdb::SDataRef ref{};
	// An empty member locks the whole property rather than one member.
	if (!database->Lock(id, member.empty() ? nullptr : member.c_str(), &ref, 0)) {
		console.Printf("can\xC2\xB4t lock %s.%s (Member not found)\n", name.c_str(), member.c_str());
		return;
	}
	if (!gdb::StringToData(&ref, parts[1])) {
		const uint32_t code = static_cast<uint32_t>(ref.fcc);
		// On a failed conversion it prints the type's four-character code, low byte first. Unlock
		// follows every successful Lock, whether or not the conversion worked.
		const char fcc[5] = {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8 & 0xFF),
		                     static_cast<char>(code >> 16 & 0xFF), static_cast<char>(code >> 24 & 0xFF), 0};
		console.Printf("%s.%s unsupported DataType for set command %s\n", name.c_str(), member.c_str(), fcc);
	}
	database->Unlock(id);
}

// "profile TEXT" shows the profiler's report as the text selects it;
// "profile" alone hides it.
void Profile(const char* arguments, void*)
{
	bprof::IBrellProfile* profiler = bprof::IBrellProfile::pProfiler;
	if (!profiler)
		return;
	// An empty argument string counts as no argument, so it hides the report.
	const bool shown = arguments && arguments[0];
	if (shown)
		profiler->SetControl(arguments);
	profiler->ShowReport(shown);
}

void VShadow(const char* arguments, void*)
{
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	// It writes the property the global's idConfig names; the value is LeadingInt cut to INT8.
	const gdb::PropertyId id = static_cast<gdb::PropertyId>(base::blGlobal.idConfig);
	if (!arguments || !database || !id || !database->PropertyExists(id))
		return;
	gdb::SDataRef ref{};
	if (auto* value = static_cast<gdb::INT8*>(database->Lock(id, "RenderStencilShadows", &ref, 0))) {
		*value = static_cast<gdb::INT8>(LeadingInt(arguments));
		database->Unlock(id);
	}
}

// --- Always present ---

void Fps(const char* arguments, void* context)
{
	// Only the exact words "on", "1", "off" and "0" are accepted.
	if (Is(arguments, "on") || Is(arguments, "1"))
		base::blGlobal.bShowFrameRate = true;
	else if (Is(arguments, "off") || Is(arguments, "0"))
		base::blGlobal.bShowFrameRate = false;
	else
		PrintUsage(Console(context), "fps", "params: on/1 off/0 ?");
}

// The player whose name starts with prefix (without regard to case), the
// last of the folder first; 0 when none.
gdb::PropertyId FindPlayer(gdb::FolderId folder, const std::string& prefix)
{
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	const base::TArray<gdb::PropertyId>* players = database ? database->GetPropertyList(folder) : nullptr;
	if (!players)
		return 0;
	// Counting down with i-- > 0 keeps the unsigned index valid and skips an empty list; the last
	// matching player wins.
	for (uint32_t i = players->GetSize(); i-- > 0;) {
		const gdb::PropertyId player = (*players)[i];
		// Read in place: the record is neither locked nor changed.
		const gdb::CDataType* type = database->GetDataType(player);
		auto* data = static_cast<char*>(const_cast<void*>(database->GetPropertyData(player, nullptr)));
		gdb::SDataRef ref{};
		const auto* name = type && data ? static_cast<const char*>(type->Get("name", &ref, data)) : nullptr;
		// strnlen is bounded by ref.count because the name field need not hold a NUL. An empty
		// prefix matches the last player that has a string name.
		if (name && ref.fcc == gdb::fccASTRING && strnlen(name, static_cast<size_t>(ref.count)) >= prefix.size() &&
		    os::StrNICmp(name, prefix.c_str(), prefix.size()) == 0)
			return player;
	}
	return 0;
}

void Tell(const char* arguments, void*)
{
	// Example: "tell bob hello" gives prefix "bob" (cut to kTellNameChars) and message "hello".
	// Text without a space sends nothing.
	const char* space = arguments ? strchr(arguments, ' ') : nullptr;
	if (!space)
		return;
	const std::string prefix(arguments, std::min<size_t>(static_cast<size_t>(space - arguments), kTellNameChars));
	const char* message = space;
	while (*message == ' ')
		++message;
	// Each component that was found is released below. The chat is queried only when the network
	// service exists, because FindPlayer needs its players folder.
	INetworkService* network = script::QueryComponent<INetworkService>(base::IID_NETWORKSERVICE, "tell");
	CChatBase* chat = network ? script::QueryComponent<CChatBase>(base::IID_CHAT, "tell") : nullptr;
	if (chat) {
		if (const gdb::PropertyId player = FindPlayer(network->GetPlayersFolder(), prefix))
			chat->SendPrivate(base::CString(message), player);
		chat->Release();
	}
	if (network)
		network->Release();
}

struct SCommand
{
	const char* name;
	ConsoleCommandHandler handler;
};

// kDeveloperCommandCount sets the table's size. "let" is another name for export, and "exit" quits
// like "quit".
const SCommand kDeveloperSet[SConsoleCommands::kDeveloperCommandCount] = {
	{"collisionspheredebug", CollisionSphereDebug},
	{"vehicledebug", VehicleDebug},
	{"itemdebug", ItemDebug},
	{"echo", Echo},
	{"export", Export},
	{"let", Export},
	{"unset", Unset},
	{"exit", Quit},
	{"help", Help},
	{"lod", Lod},
	{"mouse2D", SConsoleCommands::Mouse2D},
	{"renderStats", RenderStats},
	{"set", Set},
	{"profile", Profile},
	{"vshadow", VShadow},
};

}  // namespace

void SConsoleCommands::SetDeveloperSet(CGameConsole& console, bool on)
{
	for (const SCommand& command : kDeveloperSet)
		console.SetCommand(command.name, on ? command.handler : nullptr, on ? &console : nullptr);
}

void SConsoleCommands::Mouse2D(const char* arguments, void* context)
{
	CGameConsole& console = Console(context);
	// The arguments are stored in m_Scratch before they are checked, even when they are invalid.
	console.m_Scratch = arguments ? arguments : "";
	if (Is(arguments, "1"))
		app.ShowMouse(true);
	else if (Is(arguments, "0"))
		app.ShowMouse(false);
	else
		PrintUsage(console, "mouse2D", "params: 0 1 ?");
}

void SConsoleCommands::DeveloperSwitch(const char* arguments, void* context)
{
	// Only a leading '1' turns the set on. The config flag is written first so that DeveloperFlag,
	// and therefore Set, agree with the commands now installed.
	const bool on = arguments && arguments[0] == '1';
	if (gdb::T_CONFIG* config = Config())
		config->bFlipMouseButton = on ? 1 : 0;
	SetDeveloperSet(Console(context), on);
}

void SConsoleCommands::Register(CGameConsole& console)
{
	console.SetCommand("quit", Quit, &console);
	console.SetCommand("cls", ClearScreen, &console);
	// The developer set follows the flag as it stands when Register runs.
	SetDeveloperSet(console, DeveloperFlag());
	console.SetCommand("fps", Fps, &console);
	console.SetCommand("tell", Tell, nullptr);
	console.SetCommand("t", Tell, nullptr);
}

void CGameConsole::RegisterCommands()
{
	// Names the console does not know give a null handler and this console as their context.
	m_Handlers.SetUnknownResult(nullptr);
	m_Contexts.SetUnknownResult(this);
	SConsoleCommands::Register(*this);
	// An id of -1 means the "console" module is not yet registered, so repeated calls add it only
	// once.
	if (m_iModuleId == -1)
		m_iModuleId = script::AddBuiltInModule("console", script::ConsoleModuleMethods(), script::ConsoleModuleConstants());
}
