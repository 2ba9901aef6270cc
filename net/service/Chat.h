// Chat (registry id 23): messages between players, and from the server
// console to the players, carried by the game database. Each player owns one
// message property (T_GEN_MESSAGE, "gMSG") that its client controls; the
// server has one of its own that never leaves it. A client writes an
// outgoing message into its own property with the send request set; it
// replicates to the server, whose CChatServer writes a delivered copy into
// the property of every recipient (send request cleared, so a copy is never
// passed on again); every process shows a message when one of its message
// properties changes. Muting is a flag only the server sets.
//
// The chat server also makes the message properties: one per player at the
// player's first change ("Chat <cid>" in the root folder "Chat", controlled
// by the player's client), deleted with the player, and its own at Start.
//
// Texts are at most kChatTextChars characters; every record read goes
// through the size-checked accessors (Players.h), and a message property that
// yields no data is skipped. Game thread only: database events fire inside
// the unlock that caused them.
#pragma once

#include "base/Com.h"
#include "base/String.h"
#include "engine/gdb/GdbTypes.h"
#include "net/service/NetworkService.h"

#include <cstdint>
#include <string>

namespace gdb {
class IMsgSys;
}
class CGameConsole;

constexpr gdb::EGDB_DATATYPEFCC fccT_GEN_MESSAGE = gdb::MakeFCC("gMSG");
constexpr int kChatTextChars = 255;
constexpr const char* kChatFolderName = "Chat";
constexpr const char* kChatFolderPath = "\\Chat";  // top level: found by its path
constexpr const char* kChatPropertyFormat = "Chat %d";

#pragma pack(push, 1)
struct T_GEN_MESSAGE
{
	int32_t playerpid;            // the owner; 0 for the server's own
	int32_t message_from_player;  // 0: the server
	int32_t message_to_player;    // 0: to all or to the team
	char Data[kChatTextChars + 1];
	int8_t ClientMsgFlags;        // kChatTeam, kChatSendRequest
	int8_t ServerMsgFlags;        // kChatServer, kChatHidden, kChatKillLine
	int8_t Muted;
	int8_t Prev_Muted;
};
#pragma pack(pop)
constexpr int kGenMessageBytes = 272;
static_assert(sizeof(T_GEN_MESSAGE) == kGenMessageBytes);

// ClientMsgFlags
constexpr int8_t kChatTeam = 1;
constexpr int8_t kChatSendRequest = 2;
// ServerMsgFlags
constexpr int8_t kChatServer = 1;
constexpr int8_t kChatHidden = 2;
constexpr int8_t kChatKillLine = 4;

// Console styles of chat lines.
enum EChatStyle : int
{
	chatStyleNormal = 0,
	chatStyleKillLine = 2,
	chatStyleCommander = 3,
	chatStyleInactive = 4,
};

class CChatBase : public base::IBCom, public INetPropertyHandler
{
public:
	CChatBase();
	~CChatBase() override;

	virtual void SendPrivate(const base::CString& text, gdb::PropertyId recipient);
	virtual void SendTeam(const base::CString& text) = 0;
	virtual void SendGlobal(const base::CString& text, int flag) = 0;
	// Takes the console and the kill-message view.
	virtual void Start();
	virtual void Stop();
	virtual void OnMessageEvent(int, gdb::PropertyId) {}

	// --- The set-property handler of "gMSG" ---
	// A player's message property reaches only the client that controls it.
	int ComputeLOD(gdb::PropertyId id, int32_t client) const override;
	int ValidatePropertyData(const SPropertyUpdateInfo&) override { return 0; }

	// The line of a message property; false (and "") without data.
	bool FormatChatLine(gdb::PropertyId id, std::string& line) const;
	static void FormatChatLine(const T_GEN_MESSAGE& message, std::string& line);
	gdb::PropertyId GetOwnMessageProperty() const { return m_OwnMessage; }

protected:
	// Writes a message into a property; false when it yields no data.
	bool WriteMessage(gdb::PropertyId id, const char* text, gdb::PropertyId from, gdb::PropertyId to,
	                  int8_t clientFlags, int8_t serverFlags);
	// The client's sends from its own property.
	void SendOwn(const char* text, gdb::PropertyId to, int8_t clientFlags);
	// Whether the own property is muted: printed on the console, true.
	bool RefuseMuted();
	void Print(const char* text, int style) const;
	void PrintKillLine(const char* text) const;
	// Reads a message property; null without data of the right size.
	static const T_GEN_MESSAGE* Message(gdb::PropertyId id);
	INetGameState* GameState() const;

	INetworkService* m_pNetwork = nullptr;  // one reference each
	gdb::IMsgSys* m_pMsgSys = nullptr;
	base::IBComInterface* m_pGameLogic = nullptr;
	CGameConsole* m_pConsole = nullptr;
	CGameConsole* m_pKillView = nullptr;
	gdb::PropertyId m_OwnMessage = 0;

private:
	static void MessageEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	int m_iEventHandler = -1;
};

class CChatServer : public CChatBase
{
public:
	CChatServer();
	~CChatServer() override;

	void SendTeam(const base::CString&) override {}
	void SendGlobal(const base::CString& text, int flag) override;
	void Start() override;
	void Stop() override;
	void OnMessageEvent(int event, gdb::PropertyId id) override;

	void SendServerMessage(const char* text, bool hidden);
	// "(Team %d) %s" on the console, then the text to each member once.
	void SendToTeam(int team, const char* text);
	// The console command "teammsg teamid message".
	void TeamMessageCommand(const char* arguments);

private:
	static void PlayerEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	void OnPlayerEvent(int event, gdb::PropertyId player);
	void Deliver(gdb::PropertyId id, const T_GEN_MESSAGE& message);
	gdb::PropertyId CreateMessageProperty(int32_t client, gdb::PropertyId player);
	int m_iPlayerHandler = -1;
};

class CChatClient : public CChatBase
{
public:
	CChatClient();
	~CChatClient() override;

	void SendTeam(const base::CString& text) override;
	void SendGlobal(const base::CString& text, int flag) override;
	void OnMessageEvent(int event, gdb::PropertyId id) override;

private:
	bool IsFromCommander(gdb::PropertyId localPlayer, gdb::PropertyId sender) const;
	void CopyMutedToPrevious(gdb::PropertyId id);
};

// The registry's creator of id 23: the chat server in the server process
// (blGlobal.bIsServer), else the chat client.
base::IBComInterface* CreateChat();
