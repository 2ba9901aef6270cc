// Stand-in of networking: a network service without a transport (the
// server's or the client's, registry id 1), the chat and message objects (id
// 23) and the network packet pool, which is real: 5000 packets of 1428 bytes
// in one block. The service installs itself as the message system's
// listener, as the real one does, and lets every property be deleted.
// Main thread only; the pool too until the transport's threads exist.
#pragma once

#include "base/Com.h"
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
};

// The registry's creator of id 1: the server's network service when
// blGlobal.bIsServer is set, else the client's; null when the allocation
// fails.
base::IBComInterface* CreateNetworkService();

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

constexpr int kPacketDataBytes = 1400;

// One payload as the transport's queues hold it.
struct cDataPacket
{
	uint8_t data[kPacketDataBytes];
	uint32_t created;    // application time (ms) of creation
	uint32_t lastSent;   // application time of the last transmission
	uint32_t id;         // message id
	int32_t length;      // bytes of data in use
	int32_t sendCount;
	int32_t host;        // host id
	int32_t poolIndex;   // -1 for a packet from the heap
};
static_assert(sizeof(cDataPacket) == 1428);

class cDataPacketPoll;

// The process's packet pool, or null: set by its construction, cleared by
// its destruction.
extern cDataPacketPoll* g_pDataPacketPoll;

class cDataPacketPoll
{
public:
	static constexpr int kPackets = 5000;

	cDataPacketPoll();
	~cDataPacketPoll();
	cDataPacketPoll(const cDataPacketPoll&) = delete;
	cDataPacketPoll& operator=(const cDataPacketPoll&) = delete;

	// A free packet of the pool; when all are out, a heap packet with pool
	// index -1 (null when the heap fails).
	cDataPacket* GetPacket();
	// Gives a pool packet back, or frees a heap packet.
	void ReturnPacket(cDataPacket* packet);

	int GetUsedCount() const { return m_iUsed; }
	// Whether the block of kPackets packets could be allocated.
	bool HasBlock() const { return m_pPackets != nullptr; }

private:
	cDataPacket* m_pPackets;
	int* m_pFree;  // stack of free indexes; positions from m_iUsed on are free
	bool* m_pOut;  // per packet: handed out
	int m_iUsed = 0;
};
