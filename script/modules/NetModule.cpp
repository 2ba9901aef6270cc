// The module "Net" over the network service's script operations
// (net/service/NetModule.h): the server's table and the client's.
#include "script/ScriptInternal.h"

#include "net/service/NetModule.h"

namespace script {

namespace {

namespace nm = netmodule;

// Parses args by format; false (the parser's error pending) when they do not fit.
template <class... T>
bool Args(PyObject* args, const char* format, T*... out)
{
	// The thread check runs first and short-circuits, so arguments are never parsed off the script
	// thread. After ':' in a format comes the name that parse errors report, and after '|' the
	// optional arguments.
	return CheckScriptThread() && PyArg_ParseTuple(args, format, out...);
}

// The length is passed explicitly, so embedded NUL bytes are kept. With the "replace" handler,
// invalid UTF-8 becomes U+FFFD instead of raising, so a null result means another failure such as
// memory.
PyObject* Text(const std::string& text) { return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"); }
// Yields the int 0 or 1 rather than a Python bool; QueryServer alone builds a real bool.
PyObject* Bool(bool value) { return PyLong_FromLong(value ? 1 : 0); }

// --- Shared ---

PyObject* PlayersFolder(PyObject*, PyObject* args)
{
	// An empty format before ':' means any positional argument raises TypeError naming
	// PlayersFolder.
	if (!Args(args, ":PlayersFolder"))
		return nullptr;
	return PyLong_FromLong(nm::PlayersFolder());
}

PyObject* CreatePlayer(PyObject*, PyObject* args)
{
	int client = 0;
	const char* name = nullptr;
	// The client id is required and the name optional. An omitted name stays nullptr and is passed
	// on as such.
	if (!Args(args, "i|s:CreatePlayer", &client, &name))
		return nullptr;
	// The service's id is returned through PyLong_FromLongLong, so the full 64-bit value reaches
	// Python.
	return PyLong_FromLongLong(nm::CreatePlayer(client, name));
}

PyObject* StartWebserver(PyObject*, PyObject* args)
{
	if (!Args(args, ":StartWebserver"))
		return nullptr;
	nm::StartWebserver();
	Py_RETURN_NONE;
}

PyObject* ProtoVersion(PyObject*, PyObject* args)
{
	if (!Args(args, ":ProtoVersion"))
		return nullptr;
	// Built as an unsigned long, so the version never appears negative in Python.
	return PyLong_FromUnsignedLong(nm::ProtoVersion());
}

PyObject* GetPackageName(PyObject*, PyObject* args)
{
	if (!Args(args, ":GetPackageName"))
		return nullptr;
	// PyUnicode_FromString decodes strictly, so invalid UTF-8 raises here, unlike the Text helper.
	return PyUnicode_FromString(nm::PackageName());
}

PyObject* AddNetProperty(PyObject*, PyObject* args)
{
	int id = 0;
	int owner = 0, rate = 0, flags = 0, controller = 0;
	// Omitted optional values stay 0. For example, AddNetProperty(5, 2) calls the service with (5,
	// 2, 0, 0, 0).
	if (!Args(args, "ii|iii:AddNetProperty", &id, &owner, &rate, &flags, &controller))
		return nullptr;
	nm::AddNetProperty(id, owner, rate, flags, controller);
	Py_RETURN_NONE;
}

PyObject* SetAOICenter(PyObject*, PyObject* args)
{
	int client = 0;
	float x = 0, y = 0, z = 0;
	// Each 'f' takes any Python number and converts it to a C float.
	if (!Args(args, "ifff:SetAOICenter", &client, &x, &y, &z))
		return nullptr;
	nm::SetAOICenter(client, x, y, z);
	Py_RETURN_NONE;
}

// --- Server ---

PyObject* StartServer(PyObject*, PyObject* args)
{
	if (!Args(args, ":StartServer"))
		return nullptr;
	nm::StartServer();
	Py_RETURN_NONE;
}

PyObject* PlayerProperty(PyObject*, PyObject* args)
{
	int client = 0;
	if (!Args(args, "i:PlayerProperty", &client))
		return nullptr;
	return PyLong_FromLong(nm::PlayerProperty(client));
}

// A function of an id and a client that returns nothing.
template <void (*F)(int32_t, int32_t)>
PyObject* IdAndClient(PyObject* args, const char* format)
{
	// Both ids are required ints. The format carries the Python-visible name, so a parse error
	// names the right function.
	int id = 0;
	int client = 0;
	if (!Args(args, format, &id, &client))
		return nullptr;
	// F is a compile-time function pointer, so each wrapper below is its own instantiation with no
	// stored state.
	F(id, client);
	Py_RETURN_NONE;
}

// A function of a client that returns nothing.
template <void (*F)(int32_t)>
PyObject* Client(PyObject* args, const char* format)
{
	// Same pattern as IdAndClient, but for a single client id.
	int client = 0;
	if (!Args(args, format, &client))
		return nullptr;
	F(client);
	Py_RETURN_NONE;
}

// Each wrapper adapts the METH_VARARGS signature to a template and drops the unused module
// argument.
PyObject* ReplicateProperty(PyObject*, PyObject* a) { return IdAndClient<nm::ReplicateProperty>(a, "ii:ReplicateProperty"); }
PyObject* CreateFolder(PyObject*, PyObject* a) { return IdAndClient<nm::CreateFolder>(a, "ii:CreateFolder"); }
PyObject* SynchFolderID(PyObject*, PyObject* a) { return IdAndClient<nm::SynchFolderID>(a, "ii:SynchFolderID"); }
PyObject* SynchFolderContents(PyObject*, PyObject* a)
{
	return IdAndClient<nm::SynchFolderContents>(a, "ii:SynchFolderContents");
}
PyObject* SendFullUpdate(PyObject*, PyObject* a) { return IdAndClient<nm::SendFullUpdate>(a, "ii:SendFullUpdate"); }
// These three differ from the wrappers above only in taking a client id alone.
PyObject* ReSynchClient(PyObject*, PyObject* a) { return Client<nm::ReSynchClient>(a, "i:ReSynchClient"); }
PyObject* ClearTeamKills(PyObject*, PyObject* a) { return Client<nm::ClearTeamKills>(a, "i:ClearTeamKills"); }
PyObject* DisplayAOI(PyObject*, PyObject* a) { return Client<nm::DisplayAOI>(a, "i:DisplayAOI"); }

PyObject* HandleTeamKill(PyObject*, PyObject* args)
{
	int killer = 0, victim = 0;
	// Both the killer and the victim client ids are required.
	if (!Args(args, "ii:HandleTeamKill", &killer, &victim))
		return nullptr;
	return Bool(nm::HandleTeamKill(killer, victim));
}

PyObject* UnbanPlayer(PyObject*, PyObject* args)
{
	const char* name = nullptr;
	// 's' rejects None and strings with embedded NULs before the service is called.
	if (!Args(args, "s:UnbanPlayer", &name))
		return nullptr;
	return Bool(nm::UnbanPlayer(name));
}

PyObject* GetTeamKills(PyObject*, PyObject* args)
{
	int client = 0;
	if (!Args(args, "i:GetTeamKills", &client))
		return nullptr;
	return PyLong_FromLong(nm::GetTeamKills(client));
}

PyObject* SendUnreliableUpdate(PyObject*, PyObject* args)
{
	int id = 0;
	if (!Args(args, "i:SendUnreliableUpdate", &id))
		return nullptr;
	nm::SendUnreliableUpdate(id);
	Py_RETURN_NONE;
}

PyObject* PortalStatus(PyObject*, PyObject* args)
{
	if (!Args(args, ":PortalStatus"))
		return nullptr;
	// Going through Text means invalid bytes in the status are replaced instead of raising.
	return Text(nm::PortalStatus());
}

PyObject* GetBannedPlayers(PyObject*, PyObject* args)
{
	if (!Args(args, ":GetBannedPlayers"))
		return nullptr;
	const std::vector<std::string> names = nm::GetBannedPlayers();
	// The list is created at full length and filled slot by slot. If PyList_New fails, the loop is
	// skipped and the null return carries its error.
	PyObject* list = PyList_New(static_cast<Py_ssize_t>(names.size()));
	for (size_t i = 0; list && i < names.size(); ++i) {
		PyObject* item = Text(names[i]);
		// On a failed item the partly filled list is released. Its unfilled slots are still NULL,
		// which list deallocation tolerates.
		if (!item) {
			Py_DECREF(list);
			return nullptr;
		}
		// PyList_SET_ITEM steals the item's reference, so no decref follows. For example, names
		// {"a", "b"} give ['a', 'b'].
		PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
	}
	return list;
}

PyObject* IsClientScheduledForKick(PyObject*, PyObject* args)
{
	int client = 0;
	if (!Args(args, "i:IsClientScheduledForKick", &client))
		return nullptr;
	return Bool(nm::IsClientScheduledForKick(client));
}

PyObject* PortalStartMap(PyObject*, PyObject* args)
{
	int value = 0;
	if (!Args(args, "i:PortalStartMap", &value))
		return nullptr;
	nm::PortalStartMap(value);
	Py_RETURN_NONE;
}

PyObject* PortalUpdateStatus(PyObject*, PyObject* args)
{
	if (!Args(args, ":PortalUpdateStatus"))
		return nullptr;
	nm::PortalUpdateStatus();
	Py_RETURN_NONE;
}

// --- Client ---

PyObject* ClientStartWebserver(PyObject*, PyObject* args)
{
	// Exposed in the client table as StartWebserver. It only rejects arguments and returns None.
	if (!Args(args, ":StartWebserver"))
		return nullptr;
	Py_RETURN_NONE;
}

PyObject* ClientAddNetProperty(PyObject*, PyObject* args)
{
	int id = 0;
	int owner = 0, rate = 0, flags = 0, controller = 0;
	// Accepts the same arguments as the server's AddNetProperty, but the parsed values are not
	// passed on.
	if (!Args(args, "ii|iii:AddNetProperty", &id, &owner, &rate, &flags, &controller))
		return nullptr;
	Py_RETURN_NONE;
}

PyObject* ClientSetAOICenter(PyObject*, PyObject* args)
{
	int client = 0;
	float x = 0, y = 0, z = 0;
	// Same argument shape as the server's SetAOICenter; the values are parsed and then dropped.
	if (!Args(args, "ifff:SetAOICenter", &client, &x, &y, &z))
		return nullptr;
	Py_RETURN_NONE;
}

PyObject* Connect(PyObject*, PyObject* args)
{
	const char* host = nullptr;
	int check = 0;
	// The password defaults to the empty string when the third argument is omitted.
	const char* password = "";
	if (!Args(args, "si|s:Connect", &host, &check, &password))
		return nullptr;
	nm::Connect(host, check, password);
	Py_RETURN_NONE;
}

PyObject* ConnectConfigured(PyObject*, PyObject* args)
{
	const char* host = nullptr;
	int check = 0;
	if (!Args(args, "si:ConnectConfigured", &host, &check))
		return nullptr;
	nm::ConnectConfigured(host, check);
	Py_RETURN_NONE;
}

PyObject* QueryServer(PyObject*, PyObject* args)
{
	const char* host = nullptr;
	if (!Args(args, "s:QueryServer", &host))
		return nullptr;
	// Returns a Python bool (True/False), unlike the other predicates here.
	return PyBool_FromLong(nm::QueryServer(host) ? 1 : 0);
}

// A function without arguments that returns nothing.
template <void (*F)()>
PyObject* Plain(PyObject* args, const char* format)
{
	// Same pattern as Client, for service functions that take no arguments.
	if (!Args(args, format))
		return nullptr;
	F();
	Py_RETURN_NONE;
}

PyObject* Disconnect(PyObject*, PyObject* a) { return Plain<nm::Disconnect>(a, ":Disconnect"); }
PyObject* ClientDisconnect(PyObject*, PyObject* a) { return Plain<nm::ClientDisconnect>(a, ":ClientDisconnect"); }
PyObject* ScanLAN(PyObject*, PyObject* a) { return Plain<nm::ScanLAN>(a, ":ScanLAN"); }
PyObject* ReSynchServer(PyObject*, PyObject* a) { return Plain<nm::ReSynchServer>(a, ":ReSynchServer"); }

PyObject* IsRemoteControlled(PyObject*, PyObject* args)
{
	int id = 0;
	if (!Args(args, "i:IsRemoteControlled", &id))
		return nullptr;
	return Bool(nm::IsRemoteControlled(id));
}

PyObject* IsOnline(PyObject*, PyObject* args)
{
	if (!Args(args, ":IsOnline"))
		return nullptr;
	return Bool(nm::IsOnline());
}

PyObject* IsLanGame(PyObject*, PyObject* args)
{
	if (!Args(args, ":IsLanGame"))
		return nullptr;
	return Bool(nm::IsLanGame());
}

PyObject* SetLanGame(PyObject*, PyObject* args)
{
	int value = 0;
	if (!Args(args, "i:SetLanGame", &value))
		return nullptr;
	// The service result is returned as 0 or 1.
	return Bool(nm::SetLanGame(value));
}

PyObject* LocalHumanPlayer(PyObject*, PyObject* args)
{
	if (!Args(args, ":LocalHumanPlayer"))
		return nullptr;
	return PyLong_FromLong(nm::LocalHumanPlayer());
}

PyObject* GetWelcomeText(PyObject*, PyObject* args)
{
	if (!Args(args, ":GetWelcomeText"))
		return nullptr;
	return Text(nm::GetWelcomeText());
}

PyObject* GetBuildInfo(PyObject*, PyObject* args)
{
	if (!Args(args, ":GetBuildInfo"))
		return nullptr;
	// Returns a compile-time constant without calling into the service.
	return PyLong_FromLong(nm::kBuildInfoClientServer);
}

PyObject* AllowSinglePlayer(PyObject*, PyObject* args)
{
	if (!Args(args, ":AllowSinglePlayer"))
		return nullptr;
	// Always 1 after the argument check.
	return PyLong_FromLong(1);
}

PyObject* GetBuildVersion(PyObject*, PyObject* args)
{
	if (!Args(args, ":GetBuildVersion"))
		return nullptr;
	return PyLong_FromLong(nm::kBuildVersion);
}

PyObject* GetStats(PyObject*, PyObject* args)
{
	if (!Args(args, ":GetStats"))
		return nullptr;
	uint32_t received = 0, sent = 0;
	int rate = 0;
	// The service fills the three values through references; they start at 0.
	nm::GetStats(received, sent, rate);
	// 'k' builds unsigned longs, so byte counts above INT_MAX stay positive. For example, 1200
	// received, 800 sent and rate 3 give (1200, 800, 3).
	return Py_BuildValue("(kki)", static_cast<unsigned long>(received), static_cast<unsigned long>(sent), rate);
}

PyObject* GetRates(PyObject*, PyObject* args)
{
	if (!Args(args, ":GetRates"))
		return nullptr;
	const nm::SRates rates = nm::GetRates();
	// Builds a dict of four ints keyed by the rate names.
	return Py_BuildValue("{s:i,s:i,s:i,s:i}", "netrateModem", rates.modem, "netrateISDN", rates.isdn, "netrateDSL",
	                     rates.dsl, "netrateLAN", rates.lan);
}

// Every entry is METH_VARARGS, so each function receives an args tuple even when it takes none.
#define KQ_FN(name, function) {name, function, METH_VARARGS, nullptr}
// The server table. It ends with an all-null sentinel entry, as PyMethodDef arrays require.
PyMethodDef g_ServerFunctions[] = {
    KQ_FN("StartServer", StartServer),
    KQ_FN("PlayerProperty", PlayerProperty),
    KQ_FN("PlayersFolder", PlayersFolder),
    KQ_FN("AddNetProperty", AddNetProperty),
    KQ_FN("ReplicateProperty", ReplicateProperty),
    KQ_FN("CreateFolder", CreateFolder),
    KQ_FN("SetAOICenter", SetAOICenter),
    KQ_FN("ReSynchClient", ReSynchClient),
    KQ_FN("HandleTeamKill", HandleTeamKill),
    KQ_FN("UnbanPlayer", UnbanPlayer),
    KQ_FN("GetTeamKills", GetTeamKills),
    KQ_FN("ClearTeamKills", ClearTeamKills),
    KQ_FN("DisplayAOI", DisplayAOI),
    KQ_FN("SynchFolderID", SynchFolderID),
    KQ_FN("SynchFolderContents", SynchFolderContents),
    KQ_FN("SendUnreliableUpdate", SendUnreliableUpdate),
    KQ_FN("SendFullUpdate", SendFullUpdate),
    KQ_FN("CreatePlayer", CreatePlayer),
    KQ_FN("StartWebserver", StartWebserver),
    KQ_FN("PortalStatus", PortalStatus),
    KQ_FN("GetBannedPlayers", GetBannedPlayers),
    KQ_FN("IsClientScheduledForKick", IsClientScheduledForKick),
    KQ_FN("ProtoVersion", ProtoVersion),
    KQ_FN("PortalStartMap", PortalStartMap),
    KQ_FN("PortalUpdateStatus", PortalUpdateStatus),
    KQ_FN("GetPackageName", GetPackageName),
    {nullptr, nullptr, 0, nullptr},
};

// The client table. Its StartWebserver, SetAOICenter and AddNetProperty entries map to the client
// variants that do not call the service.
PyMethodDef g_ClientFunctions[] = {
    KQ_FN("StartWebserver", ClientStartWebserver),
    KQ_FN("Connect", Connect),
    KQ_FN("ConnectConfigured", ConnectConfigured),
    KQ_FN("QueryServer", QueryServer),
    KQ_FN("Disconnect", Disconnect),
    KQ_FN("ClientDisconnect", ClientDisconnect),
    KQ_FN("ScanLAN", ScanLAN),
    KQ_FN("IsRemoteControlled", IsRemoteControlled),
    KQ_FN("IsOnline", IsOnline),
    KQ_FN("IsLanGame", IsLanGame),
    KQ_FN("SetLanGame", SetLanGame),
    KQ_FN("SetAOICenter", ClientSetAOICenter),
    KQ_FN("AddNetProperty", ClientAddNetProperty),
    KQ_FN("ReSynchServer", ReSynchServer),
    KQ_FN("PlayersFolder", PlayersFolder),
    KQ_FN("CreatePlayer", CreatePlayer),
    KQ_FN("LocalHumanPlayer", LocalHumanPlayer),
    KQ_FN("GetWelcomeText", GetWelcomeText),
    KQ_FN("ProtoVersion", ProtoVersion),
    KQ_FN("GetBuildInfo", GetBuildInfo),
    KQ_FN("AllowSinglePlayer", AllowSinglePlayer),
    KQ_FN("GetPackageName", GetPackageName),
    KQ_FN("GetBuildVersion", GetBuildVersion),
    KQ_FN("GetStats", GetStats),
    KQ_FN("GetRates", GetRates),
    {nullptr, nullptr, 0, nullptr},
};
#undef KQ_FN

}  // namespace

// Both tables are static arrays, so the returned pointers stay valid for the life of the program.
const PyMethodDef* NetServerMethods() { return g_ServerFunctions; }
const PyMethodDef* NetClientMethods() { return g_ClientFunctions; }

}  // namespace script
