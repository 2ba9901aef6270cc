// Stand-in of networking: a network service without a transport (the
// server's or the client's, registry id 1) and the chat and message objects
// (id 23). The service installs itself as the message system's listener, as
// the real one does, and lets every property be deleted. Main thread only.
// The packet pool is the transport's (net/transport/DataPacket.h).
#pragma once

#include "base/Com.h"
#include "base/String.h"
#include "engine/gdb/GdbTypes.h"
#include "engine/gdb/MsgSys.h"

#include <cstdint>

// The set-property handler of a data type (the network service's).
class INetPropertyHandler
{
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
	// Makes a property networked.
	virtual void AddNetProperty(gdb::PropertyId id, int owner, int rate, int flags, int controller) = 0;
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
	void AddNetProperty(gdb::PropertyId id, int owner, int rate, int flags, int controller) override;
	// No players: 0 for both.
	gdb::FolderId GetPlayersFolder() override;
	gdb::PropertyId GetLocalHumanPlayer() override;

	void OnDeleteProperty(gdb::PropertyId id) override;
	bool CanDeleteProperty(gdb::PropertyId id) override;
	void OnLockProperty(gdb::PropertyId id) override;
	void OnUnlockProperty(gdb::PropertyId id, long param) override;

	bool IsServer() const { return m_bServer; }

private:
	bool m_bServer;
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
