/*
 * Carries chat through game database message records of type T_GEN_MESSAGE: text written into such
 * a property with Lock and Unlock becomes a changed event, which the database hands back to
 * OnMessageEvent. CreateChat builds the server or the client variant from the global server flag.
 * The server makes one message property per client once a player record gets a client id, plus its
 * own with owner 0. On each changed property with text and the send-request flag, it copies the
 * record, prints a line to its console and writes the text into the recipients' properties. The
 * client writes its own property with the send-request flag, then prints what arrives in it,
 * including mute changes. Start must run before printing or teammsg work, since it obtains the
 * consoles; the destructor calls Stop.
 */
#include "net/service/Chat.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/Players.h"
#include "net/transport/NetLog.h"
#include "script/Console.h"
#include "sound/SoundSystem.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

using net::kNetWarn;
// Byte offset read with ReadRecordByte from the local player's gamemain record; nonzero there
// selects chatStyleNormal instead of chatStyleInactive in CChatClient::OnMessageEvent.
constexpr int kMainRecordActiveByte = 152;
// Word index read from the commander's record and compared with the sender in IsFromCommander.
constexpr int kCommanderSenderWord = 33;
// Matches the width in the "%299c" conversion of TeamMessageCommand; the buffer there is one
// longer and zeroed, because %c writes no terminating zero.
constexpr int kTeamMessageChars = 299;

using gdb::Database;

// Returns null without a query when the interface is not registered. The object it returns is
// released later through ChatDrop or ObtainAs.
base::IBComInterface* Obtain(base::EINTERFACEID id, const char* requester)
{
	if (!base::InstanceMill.BComInterfaceExists(id))
		return nullptr;
	void* object = nullptr;
	base::InstanceMill.BComQueryInterface(id, &object, requester);
	return static_cast<base::IBComInterface*>(object);
}

// When the object is not a T, it is released at once and null is returned, so callers get either
// null or a usable T.
template <class T>
T* ObtainAs(base::EINTERFACEID id, const char* requester)
{
	base::IBComInterface* object = Obtain(id, requester);
	T* typed = dynamic_cast<T*>(object);
	if (!typed && object)
		object->Release();
	return typed;
}

// Nulls the pointer after releasing it, so Stop followed by the destructor releases each console
// once.
template <class T>
void ChatDrop(T*& object)
{
	if (object)
		object->Release();
	object = nullptr;
}

// The Data row gives room for kChatTextChars characters and one more, which WriteMessage leaves
// zero.
constexpr SRecordMemberRow kMessageMembers[] = {
    {"PROPERTYID", "playerpid", 1, 3, 7},
    {"PROPERTYID", "message_from_player", 1, 1, 5},
    {"PROPERTYID", "message_to_player", 1, 1, 5},
    {"ASTRING", "Data", kChatTextChars + 1, 1, 5},
    {"INT8", "ClientMsgFlags", 1, 1, 5},
    {"INT8", "ServerMsgFlags", 1, 3, 5},
    {"INT8", "Muted", 1, 3, 7},
    {"INT8", "Prev_Muted", 1, 3, 7},
};

// The size check through BrellAssert runs only when registration returned a type.
void RegisterMessageType()
{
	const gdb::CDataType* type = RegisterRecordType(
	    "T_GEN_MESSAGE", fccT_GEN_MESSAGE, kMessageMembers, static_cast<int>(sizeof kMessageMembers / sizeof kMessageMembers[0]));
	if (type)
		base::BrellAssert(type->GetSize() != kGenMessageBytes, "T_GEN_MESSAGE different size %d != %d", type->GetSize(),
		                  kGenMessageBytes);
}

// A player's record; null when it does not exist or is not one.
const T_PLAYER* ChatPlayer(gdb::PropertyId id) { return gdb::RecordOfType<T_PLAYER>(Database(), id, fccT_PLAYER); }

// True only for a nonzero id whose property exists and has data; checked before reading members of
// team and commander records.
bool RecordExists(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = Database();
	return id && db && db->PropertyExists(id) && db->GetPropertyData(id, nullptr);
}

std::string ChatNameOf(const T_PLAYER& player)
{
	char name[kPlayerNameChars + 1];
	CopyPlayerName(player, name);
	return name;
}

// The players of the network service's players folder.
base::TArray<gdb::PropertyId> Players(INetworkService* network)
{
	// Empty when there is no database, no network service or no players folder.
	base::TArray<gdb::PropertyId> out;
	gdb::IGameDataBase* db = Database();
	const gdb::FolderId folder = network ? network->GetPlayersFolder() : 0;
	if (db && folder)
		db->GetPropertyListCopy(folder, out);
	return out;
}

}  // namespace

// nothrow: an allocation failure yields null instead of an exception.
base::IBComInterface* CreateChat()
{
	if (base::blGlobal.bIsServer)
		return new (std::nothrow) CChatServer();
	return new (std::nothrow) CChatClient();
}

// --- CChatBase ---

CChatBase::CChatBase()
{
	// A failed lookup leaves a null member; every use below checks for null first.
	m_pMsgSys = ObtainAs<gdb::IMsgSys>(base::IID_MSGSYS, "CChatBase");
	m_pNetwork = ObtainAs<INetworkService>(base::IID_NETWORKSERVICE, "CChatBase");
	m_pGameLogic = Obtain(base::IID_GAMELOGICPARSER, "CChatBase");
	RegisterMessageType();
	if (m_pNetwork)
		m_pNetwork->SetPropertyHandler(fccT_GEN_MESSAGE, this);
	// The handle is kept so the destructor can unregister it; it is tested there with >= 0.
	if (gdb::IGameDataBase* db = Database())
		m_iEventHandler = db->RegisterEventHandler(fccT_GEN_MESSAGE, this, &CChatBase::MessageEvent);
}

// Stop releases the consoles before the event handler and property handler are removed, and the
// interfaces are released only after that.
CChatBase::~CChatBase()
{
	Stop();
	if (gdb::IGameDataBase* db = Database(); db && m_iEventHandler >= 0)
		db->UnregisterEventHandler(m_iEventHandler);
	if (m_pNetwork)
		m_pNetwork->RemovePropertyHandler(fccT_GEN_MESSAGE);
	ChatDrop(m_pGameLogic);
	ChatDrop(m_pNetwork);
	ChatDrop(m_pMsgSys);
}

// user is the object registered in the constructor; the virtual OnMessageEvent sends the event to
// the server or client variant.
void CChatBase::MessageEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	static_cast<CChatBase*>(user)->OnMessageEvent(event, id);
}

// Each console is obtained only while its pointer is null, so calling Start again takes no second
// reference.
void CChatBase::Start()
{
	if (!m_pConsole)
		m_pConsole = ObtainAs<CGameConsole>(base::IID_GAMECONSOLE, "CChatBase");
	if (!m_pKillView)
		m_pKillView = ObtainAs<CGameConsole>(base::IID_KILLMESSAGECONSOLE, "CChatBase");
}

void CChatBase::Stop()
{
	ChatDrop(m_pConsole);
	ChatDrop(m_pKillView);
}

// Null when the game logic object is missing or is not an INetGameState; the cast is done at each
// use.
INetGameState* CChatBase::GameState() const { return dynamic_cast<INetGameState*>(m_pGameLogic); }

// A locally controlled property gives 0; without a network service the answer is kOutsideAOI.
int CChatBase::ComputeLOD(gdb::PropertyId id, int32_t client) const
{
	if (!m_pNetwork)
		return kOutsideAOI;
	return m_pNetwork->IsLocallyControlled(id) ? 0 : m_pNetwork->GetClientControlLevel(id, client);
}

const T_GEN_MESSAGE* CChatBase::Message(gdb::PropertyId id)
{
	return gdb::RecordOfType<T_GEN_MESSAGE>(Database(), id, fccT_GEN_MESSAGE);
}

void CChatBase::Print(const char* text, int style) const
{
	if (m_pConsole)
		m_pConsole->Print(text, style);
}

void CChatBase::PrintKillLine(const char* text) const
{
	if (m_pKillView)
		m_pKillView->Print(text, chatStyleKillLine);
}

// Fails when there is no message system or id is not a message record. The text is cut at
// kChatTextChars by strnlen, and Data is cleared first, so a shorter text leaves no tail of the
// old one. Null text writes an empty message.
bool CChatBase::WriteMessage(gdb::PropertyId id, const char* text, gdb::PropertyId from, gdb::PropertyId to,
                             int8_t clientFlags, int8_t serverFlags)
{
	if (!m_pMsgSys || !Message(id))
		return false;
	auto* message = static_cast<T_GEN_MESSAGE*>(m_pMsgSys->Lock(id, nullptr, nullptr, 0));
	if (!message)
		return false;
	const size_t n = text ? strnlen(text, kChatTextChars) : 0;
	memset(message->Data, 0, sizeof message->Data);
	if (n)
		memcpy(message->Data, text, n);
	message->message_from_player = from;
	message->message_to_player = to;
	message->ClientMsgFlags = clientFlags;
	message->ServerMsgFlags = serverFlags;
	m_pMsgSys->Unlock(id, 1);
	return true;
}

// Reads Muted from the own property; when it is set, a notice is printed and true tells the caller
// not to send.
bool CChatBase::RefuseMuted()
{
	const T_GEN_MESSAGE* own = Message(m_OwnMessage);
	if (!own || !own->Muted)
		return false;
	Print("You cannot send a chat message because you are muted.", 1);
	return true;
}

// The sender written is the owner of the own property; nothing is sent when that property is
// missing.
void CChatBase::SendOwn(const char* text, gdb::PropertyId to, int8_t clientFlags)
{
	const T_GEN_MESSAGE* own = Message(m_OwnMessage);
	if (!own)
		return;
	WriteMessage(m_OwnMessage, text, own->playerpid, to, clientFlags, 0);
}

void CChatBase::SendPrivate(const base::CString& text, gdb::PropertyId recipient)
{
	SendOwn(text.c_str(), recipient, kChatSendRequest);
}

// The line is cleared first, so a failure leaves it empty.
bool CChatBase::FormatChatLine(gdb::PropertyId id, std::string& line) const
{
	line.clear();
	const T_GEN_MESSAGE* message = Message(id);
	if (!message)
		return false;
	FormatChatLine(*message, line);
	return true;
}

// Example: a team message from Ann, whose team has textcolour 0x1C, gets the prefix "^C(Ann^C)^?^?
// ". A hidden server message gets "^C", and a server kill line gets no prefix. A nonzero sender
// without a player record gets "(...) ".
void CChatBase::FormatChatLine(const T_GEN_MESSAGE& record, std::string& line)
{
	const T_GEN_MESSAGE* message = &record;
	std::string prefix;
	if (message->ServerMsgFlags & kChatServer) {
		if (message->ServerMsgFlags & kChatHidden)
			prefix = "^C";
		else if (!(message->ServerMsgFlags & kChatKillLine))
			prefix = "(Server Console) ";
	} else if (const T_PLAYER* sender = ChatPlayer(message->message_from_player)) {
		std::string colour;
		if (RecordExists(sender->team)) {
			// A textcolour of 0 gives no colour code; only the low four bits are used, so 0x1A
			// becomes "^A".
			const uint32_t textColour = ReadRecordMember(sender->team, "textcolour");
			if (textColour) {
				char code[8];
				snprintf(code, sizeof code, "^%1X", textColour & 0xF);
				colour = code;
			}
		}
		if (message->message_to_player == 0) {
			if (message->ClientMsgFlags & kChatTeam)
				prefix = colour + "(" + ChatNameOf(*sender) + colour + ")^?^? ";
			else
				prefix = colour + ChatNameOf(*sender) + "^? ";
		} else if (message->ClientMsgFlags & kChatSendRequest) {
			const T_PLAYER* recipient = ChatPlayer(message->message_to_player);
			prefix = "^B-> " + colour + (recipient ? ChatNameOf(*recipient) : std::string("(...)")) + "^B ";
		} else {
			prefix = colour + ChatNameOf(*sender) + "^B ";
		}
	} else if (message->message_from_player != 0) {
		prefix = "(...) ";
	}
	// The text is read no further than the Data array, even when it lacks a terminating zero.
	line = prefix + std::string(message->Data, strnlen(message->Data, sizeof message->Data));
}

// --- CChatServer ---

CChatServer::CChatServer()
{
	// The chat may come before the network service registers the players.
	RegisterPlayerType();
	// Player events let the server give each new client a message property.
	if (gdb::IGameDataBase* db = Database())
		m_iPlayerHandler = db->RegisterEventHandler(fccT_PLAYER, this, &CChatServer::PlayerEvent);
}

CChatServer::~CChatServer()
{
	if (gdb::IGameDataBase* db = Database(); db && m_iPlayerHandler >= 0)
		db->UnregisterEventHandler(m_iPlayerHandler);
}

void CChatServer::Start()
{
	CChatBase::Start();
	if (m_pConsole)
		m_pConsole->SetCommand(
		    "teammsg", [](const char* arguments, void* self) { static_cast<CChatServer*>(self)->TeamMessageCommand(arguments); },
		    this);
	if (!m_OwnMessage)
		CreateMessageProperty(0, 0);
}

void CChatServer::Stop()
{
	if (m_pConsole)
		m_pConsole->SetCommand("teammsg", nullptr, nullptr);
	CChatBase::Stop();
}

// Reuses a property that already exists under the client's name, but returns 0 when that name
// belongs to a property of another type. With player 0 the property becomes the server's own and
// stays off the network; any other property is added for the client, which then controls it.
gdb::PropertyId CChatServer::CreateMessageProperty(int32_t client, gdb::PropertyId player)
{
	gdb::IGameDataBase* db = Database();
	if (!db || !m_pMsgSys)
		return 0;
	// One folder holds every message property: a top-level folder has no
	// parent to be looked up under, only its path.
	gdb::FolderId folder = db->GetFolderID(kChatFolderPath);
	if (!folder)
		folder = m_pMsgSys->CreateFolder(0, kChatFolderName);
	if (!folder)
		return 0;
	char name[32];
	snprintf(name, sizeof name, kChatPropertyFormat, static_cast<int>(client));
	gdb::PropertyId id = db->GetPropertyIDIfExists(folder, name, true);
	if (id && db->GetPropertyFCC(id) != fccT_GEN_MESSAGE)
		return 0;
	if (!id)
		id = m_pMsgSys->CreateProperty(folder, name, fccT_GEN_MESSAGE, 1);
	if (!Message(id))
		return 0;
	// The owner goes in without events: a copy must not be taken for a
	// message.
	if (auto* message = static_cast<T_GEN_MESSAGE*>(db->Lock(id, nullptr, nullptr, 0))) {
		message->playerpid = player;
		db->UnlockWithoutEvents(id);
	}
	if (player == 0) {
		m_OwnMessage = id;
		return id;
	}
	if (m_pNetwork) {
		m_pNetwork->AddNetProperty(id, client, 0, 0, 0);
		m_pNetwork->ControlProperty(id, client);
	}
	return id;
}

void CChatServer::PlayerEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	static_cast<CChatServer*>(user)->OnPlayerEvent(event, id);
}

// Deleting a player deletes its message property. A change creates one only when the player has
// none yet and has a positive client id. The new id is stored without events, so no further
// changed event comes of that write.
void CChatServer::OnPlayerEvent(int event, gdb::PropertyId player)
{
	gdb::IGameDataBase* db = Database();
	const T_PLAYER* record = ChatPlayer(player);
	if (!db || !record)
		return;
	if (event == gdb::gdbEventDeleting) {
		const gdb::PropertyId chat = record->chat;
		if (chat && Message(chat) && m_pMsgSys)
			m_pMsgSys->DeleteProperty(chat, true);
		return;
	}
	if (event != gdb::gdbEventChanged || record->chat != 0 || record->cid <= 0)
		return;
	const gdb::PropertyId chat = CreateMessageProperty(record->cid, player);
	if (!chat)
		return;
	if (auto* writable = static_cast<T_PLAYER*>(db->Lock(player, nullptr, nullptr, 0))) {
		writable->chat = chat;
		db->UnlockWithoutEvents(player);
	}
}

void CChatServer::SendGlobal(const base::CString& text, int flag)
{
	SendServerMessage(text.c_str(), flag != 0);
}

// Sender and recipient 0; hidden adds kChatHidden to kChatServer.
void CChatServer::SendServerMessage(const char* text, bool hidden)
{
	WriteMessage(m_OwnMessage, text, 0, 0, kChatSendRequest, hidden ? kChatServer | kChatHidden : kChatServer);
}

// Initialised adopts the first property with owner 0 as the server's own. Changes are delivered
// only when they carry text and the send-request flag and the sender is not muted; a muted message
// is dropped without a notice.
void CChatServer::OnMessageEvent(int event, gdb::PropertyId id)
{
	if (event == gdb::gdbEventDeleting) {
		if (id == m_OwnMessage)
			m_OwnMessage = 0;
		return;
	}
	const T_GEN_MESSAGE* message = Message(id);
	if (!message)
		return;
	if (event == gdb::gdbEventInitialised) {
		if (!m_OwnMessage && message->playerpid == 0)
			m_OwnMessage = id;
		return;
	}
	if (event != gdb::gdbEventChanged || !message->Data[0] || !(message->ClientMsgFlags & kChatSendRequest) ||
	    message->Muted)
		return;
	// The copy survives the writes below, which may reach this property.
	const T_GEN_MESSAGE copy = *message;
	Deliver(id, copy);
}

// Delivered writes drop kChatSendRequest, so they do not pass the check in OnMessageEvent and are
// not delivered a second time. A private message goes only to the recipient's property.
void CChatServer::Deliver(gdb::PropertyId id, const T_GEN_MESSAGE& message)
{
	const gdb::PropertyId sender = message.playerpid;
	const char* text = message.Data;
	const auto delivered = static_cast<int8_t>(message.ClientMsgFlags & ~kChatSendRequest);
	if (message.message_to_player != 0) {
		const T_PLAYER* recipient = ChatPlayer(message.message_to_player);
		if (!recipient) {
			logging.Log(kNetWarn, "CChatServer: cannot send private message to %x",
			            static_cast<unsigned>(message.message_to_player));
			return;
		}
		WriteMessage(recipient->chat, text, sender, message.message_to_player, delivered, 0);
		return;
	}
	const base::TArray<gdb::PropertyId> players = Players(m_pNetwork);
	INetGameState* logic = GameState();
	// A message from an inactive sender reaches only players who are inactive too.
	const bool inactive = sender && logic && logic->IsPlayerInactive(sender);
	const bool serverShown = (message.ServerMsgFlags & kChatServer) && !(message.ServerMsgFlags & kChatHidden);
	// The server's console shows player messages and server messages that are not hidden.
	if (sender != 0 || serverShown) {
		// The sender is the property's owner, whatever the client wrote.
		T_GEN_MESSAGE shown = message;
		shown.message_from_player = sender;
		std::string line;
		FormatChatLine(shown, line);
		Print(line.c_str(), inactive ? chatStyleInactive : chatStyleNormal);
	}
	const T_PLAYER* from = ChatPlayer(sender);
	const gdb::PropertyId team = from ? from->team : 0;
	const bool own = id == m_OwnMessage;
	// Skips the sender. Team messages reach only players on the sender's nonzero team, and global
	// ones skip any player whose property is the server's own.
	for (uint32_t i = players.GetSize(); i-- > 0;) {
		const gdb::PropertyId player = players[i];
		if (player == sender)
			continue;
		const T_PLAYER* recipient = ChatPlayer(player);
		if (!recipient) {
			logging.Log(kNetWarn, "CChatServer: cannot send message to %x", static_cast<unsigned>(player));
			continue;
		}
		if (message.ClientMsgFlags & kChatTeam) {
			if (!from || team == 0 || recipient->team != team)
				continue;
		} else if (recipient->chat == m_OwnMessage) {
			continue;
		}
		if (sender != 0 && inactive && !(logic && logic->IsPlayerInactive(player)))
			continue;
		// Server flags travel only with messages from the server's own property, so for example a
		// hidden server message keeps kChatHidden.
		WriteMessage(recipient->chat, text, sender, 0, delivered, own ? message.ServerMsgFlags : 0);
	}
}

// Example: "1 hold the bridge" gives team 1 and the text "hold the bridge"; an empty or unparsable
// argument prints the usage.
void CChatServer::TeamMessageCommand(const char* arguments)
{
	constexpr const char* kUsage = "Usage: teammsg teamid message\n";
	int team = 0;
	char text[kTeamMessageChars + 1] = {};
	if (!arguments || !*arguments || sscanf(arguments, "%d %299c", &team, text) != 2) {
		Print(kUsage, 1);
		return;
	}
	SendToTeam(team, text);
}

// The 32 extra bytes hold "(Team n) ", and snprintf cuts anything longer. Recipients are matched
// by the "id" member of their team record, and players without a team record are skipped. The
// writes carry no send-request flag, so they are not delivered again.
void CChatServer::SendToTeam(int team, const char* text)
{
	char line[kTeamMessageChars + 32];
	snprintf(line, sizeof line, "(Team %d) %s", team, text);
	Print(line, chatStyleNormal);
	const base::TArray<gdb::PropertyId> players = Players(m_pNetwork);
	for (uint32_t i = players.GetSize(); i-- > 0;) {
		const T_PLAYER* recipient = ChatPlayer(players[i]);
		if (!recipient) {
			logging.Log(kNetWarn, "CChatServer::SendToTeam(): cannot send message to %x",
			            static_cast<unsigned>(players[i]));
			continue;
		}
		if (!RecordExists(recipient->team) ||
		    static_cast<int32_t>(ReadRecordMember(recipient->team, "id")) != team)
			continue;
		WriteMessage(recipient->chat, text, 0, 0, kChatTeam, kChatServer);
	}
}

// --- CChatClient ---

// The folder of the message properties, which the server's creations name
// once it is matched with the server's.
CChatClient::CChatClient()
{
	// Created only when the path is not found yet.
	gdb::IGameDataBase* db = Database();
	if (db && m_pMsgSys && !db->GetFolderID(kChatFolderPath))
		m_pMsgSys->CreateFolder(0, kChatFolderName);
}

CChatClient::~CChatClient() = default;

// Goes to the own property with the send-request flag; the server does the delivery.
void CChatClient::SendTeam(const base::CString& text)
{
	if (!RefuseMuted())
		SendOwn(text.c_str(), 0, kChatTeam | kChatSendRequest);
}

void CChatClient::SendGlobal(const base::CString& text, int)
{
	if (!RefuseMuted())
		SendOwn(text.c_str(), 0, kChatSendRequest);
}

// False when the local player or its team record is missing, or when the team's commanderId names
// no existing record.
bool CChatClient::IsFromCommander(gdb::PropertyId localPlayer, gdb::PropertyId sender) const
{
	const T_PLAYER* player = ChatPlayer(localPlayer);
	if (!player || !RecordExists(player->team))
		return false;
	const auto commander = static_cast<gdb::PropertyId>(ReadRecordMember(player->team, "commanderId"));
	return RecordExists(commander) &&
	       static_cast<gdb::PropertyId>(ReadRecordWord(commander, kCommanderSenderWord)) == sender;
}

// Written without events, so the copy raises no changed event back into OnMessageEvent.
void CChatClient::CopyMutedToPrevious(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = Database();
	if (!db || !Message(id))
		return;
	if (auto* message = static_cast<T_GEN_MESSAGE*>(db->Lock(id, nullptr, nullptr, 0))) {
		message->Prev_Muted = message->Muted;
		db->UnlockWithoutEvents(id);
	}
}

void CChatClient::OnMessageEvent(int event, gdb::PropertyId id)
{
	if (event == gdb::gdbEventDeleting) {
		if (id == m_OwnMessage)
			m_OwnMessage = 0;
		return;
	}
	const T_GEN_MESSAGE* message = Message(id);
	if (!message)
		return;
	// The first initialised property becomes the client's own, and its current Muted value is
	// taken as the previous one, so no notice is printed for it.
	if (event == gdb::gdbEventInitialised) {
		if (!m_OwnMessage)
			m_OwnMessage = id;
		CopyMutedToPrevious(id);
		return;
	}
	if (event != gdb::gdbEventChanged)
		return;
	std::string line;
	if (message->Data[0] && FormatChatLine(id, line)) {
		// Server kill lines go to the kill view. Other lines get the commander style, else the
		// normal style when the active byte is set, else the inactive style.
		if ((message->ServerMsgFlags & kChatServer) && (message->ServerMsgFlags & kChatKillLine)) {
			PrintKillLine(line.c_str());
		} else {
			const gdb::PropertyId local = message->playerpid;
			const bool commander = IsFromCommander(local, message->message_from_player);
			const T_PLAYER* player = ChatPlayer(local);
			int style = chatStyleInactive;
			if (commander)
				style = chatStyleCommander;
			else if (player && RecordExists(player->gamemain) && ReadRecordByte(player->gamemain, kMainRecordActiveByte))
				style = chatStyleNormal;
			Print(line.c_str(), style);
			const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
			// A chat sound plays only for player messages, and only when the configuration enables
			// chat sounds.
			if (!(message->ServerMsgFlags & kChatServer) && config && config->SoundConfig.EnableChatSounds &&
			    ISoundSystem::m_pSingleton)
				ISoundSystem::m_pSingleton->Play2DByName(commander ? "commanderchat" : "globalchat", 1.0f);
		}
	}
	// The record is fetched again after printing. A change of Muted against Prev_Muted prints one
	// notice, and copying it afterwards keeps the next event from repeating that notice.
	message = Message(id);
	if (message && message->Muted != message->Prev_Muted) {
		Print(message->Muted ? "You have been muted" : "You have been unmuted", 1);
		CopyMutedToPrevious(id);
	}
}
