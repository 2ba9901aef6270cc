// Stand-in of networking: a network service without a transport (the
// server's or the client's, registry id 1) and the chat and message objects
// (id 23). The service installs itself as the message system's listener, as
// the real one does, and lets every property be deleted. Main thread only.
// The packet pool is the transport's (net/transport/DataPacket.h).
#pragma once

#include "base/Com.h"
#include "base/String.h"
#include "base/Vector3D.h"
#include "engine/gdb/GdbTypes.h"
#include "engine/gdb/MsgSys.h"

#include <cstdint>

// A client's update of a property: the id, the incoming data, the sender.
struct SPropertyUpdateInfo
{
	gdb::PropertyId id;
	const void* pData;
	long client;
};

// The set-property handler of a data type (the network service's): what a
// property of the type is worth to a client and whether a client may change,
// create or delete one (0 accepts, any other value is the refusal reason).
class INetPropertyHandler
{
public:
	virtual void OnEnterAOI(gdb::PropertyId id, long client) = 0;
	virtual void OnLeaveAOI(gdb::PropertyId id, long client) = 0;
	// 0 to 4 (4 the nearest), 8 outside the client's area of interest.
	virtual int ComputeLOD(gdb::PropertyId id, long client) const = 0;
	virtual int ValidatePropertyData(const SPropertyUpdateInfo& info) = 0;
	virtual int ValidateCreate(long client, gdb::FolderId folder) = 0;
	virtual int ValidateDelete(long client, gdb::PropertyId id) = 0;
	// The rate given to a property of the type that a client created.
	virtual int GetUpdateRate(gdb::PropertyId id) = 0;

protected:
	~INetPropertyHandler() = default;
};

class INetworkService : public base::IBCom, public gdb::IMsgSysListener
{
public:
	// Once at start-up.
	virtual void RegisterConsoleCommands() = 0;
	// Disconnects and stops the service's threads; before it is deleted.
	virtual void Stop() = 0;
	virtual void SetPropertyHandler(gdb::EGDB_DATATYPEFCC fcc, INetPropertyHandler* handler) = 0;
	virtual void RemovePropertyHandler(gdb::EGDB_DATATYPEFCC fcc) = 0;
	// Makes a property networked.
	virtual void AddNetProperty(gdb::PropertyId id, int owner, int rate, int flags, int controller) = 0;
	// The level of a scene position in a client's area of interest for radius
	// r: 4 inside r ... 0, 8 outside it or for an unknown client.
	virtual int GetAOILevel(const base::SVector3D& position, long client, float radius) = 0;
	// Counts the type's traffic in statistics group 0 to 3.
	virtual void SetNetgraphType(gdb::EGDB_DATATYPEFCC fcc, int group) = 0;
	// The folder of the T_PLAYER properties.
	virtual gdb::FolderId GetPlayersFolder() = 0;
	// The local human player's property (client only; 0 when there is none).
	virtual gdb::PropertyId GetLocalHumanPlayer() = 0;
};

// The server's network service when blGlobal.bIsServer is set, else the
// client's; null when the allocation fails.
INetworkService* CreateNetworkService();

namespace engine::standins {

class CNetworkService : public INetworkService
{
public:
	explicit CNetworkService(bool server);
	~CNetworkService() override;

	void RegisterConsoleCommands() override;
	void Stop() override;
	void SetPropertyHandler(gdb::EGDB_DATATYPEFCC fcc, INetPropertyHandler* handler) override;
	void RemovePropertyHandler(gdb::EGDB_DATATYPEFCC fcc) override;
	void AddNetProperty(gdb::PropertyId id, int owner, int rate, int flags, int controller) override;
	// Without clients: 8 unless a test set another answer.
	int GetAOILevel(const base::SVector3D& position, long client, float radius) override;
	void SetNetgraphType(gdb::EGDB_DATATYPEFCC fcc, int group) override;
	// No players: 0 for both.
	gdb::FolderId GetPlayersFolder() override;
	gdb::PropertyId GetLocalHumanPlayer() override;

	void OnDeleteProperty(gdb::PropertyId id) override;
	bool CanDeleteProperty(gdb::PropertyId id) override;
	void OnLockProperty(gdb::PropertyId id) override;
	void OnUnlockProperty(gdb::PropertyId id, long param) override;

	bool IsServer() const { return m_bServer; }

	// For tests: the handler of a type, the last area-of-interest question
	// and the answer to it.
	struct SAOIQuestion
	{
		base::SVector3D position;
		long client;
		float radius;
	};
	INetPropertyHandler* GetPropertyHandler(gdb::EGDB_DATATYPEFCC fcc) const;
	const SAOIQuestion& GetLastAOIQuestion() const { return m_LastAOIQuestion; }
	void SetAOIAnswer(int level) { m_iAOIAnswer = level; }

private:
	static constexpr int kMaxPropertyHandlers = 16;
	struct SHandlerEntry
	{
		gdb::EGDB_DATATYPEFCC fcc;
		INetPropertyHandler* handler;
	};

	bool m_bServer;
	SHandlerEntry m_Handlers[kMaxPropertyHandlers] = {};
	int m_iHandlerCount = 0;
	SAOIQuestion m_LastAOIQuestion = {};
	int m_iAOIAnswer = 8;
	gdb::IMsgSys* m_pMsgSys = nullptr;  // one reference while listening
};

}  // namespace engine::standins

class CFrameworkServer : public engine::standins::CNetworkService
{
public:
	CFrameworkServer();
};

class NetClient : public engine::standins::CNetworkService
{
public:
	NetClient();
};

// The chat and message object of registry id 23.
class CChatBase : public base::IBCom
{
public:
	// At start-up.
	virtual void InitMessaging();
	// At shutdown; releases the interfaces it holds.
	virtual void ShutdownMessaging();
	// The sends of the console; nothing is sent.
	virtual void SendPrivate(const base::CString& text, gdb::PropertyId player);
	virtual void SendTeam(const base::CString& text);
	virtual void SendGlobal(const base::CString& text, int flag);
};

class CChatServer : public CChatBase
{
public:
	CChatServer();
	~CChatServer() override;
};

class CChatClient : public CChatBase
{
public:
	CChatClient();
	~CChatClient() override;
};

// The registry's creator of id 23: the chat server in the server process
// (blGlobal.bIsServer), else the chat client.
base::IBComInterface* CreateChat();
