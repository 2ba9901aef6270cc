#include "engine/standins/Network.h"

#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/Global.h"
#include "engine/standins/Journal.h"

#include <cstring>
#include <new>

using engine::standins::Note;
using engine::standins::NoteRepeated;
using engine::standins::NoteWith;

base::IBComInterface* CreateNetworkService()
{
	Note("CreateNetworkService");
	if (base::blGlobal.bIsServer)
		return new (std::nothrow) CFrameworkServer();
	return new (std::nothrow) NetClient();
}

namespace engine::standins {

CNetworkService::CNetworkService(bool server) : m_bServer(server)
{
	Note(server ? "CFrameworkServer::CFrameworkServer" : "NetClient::NetClient");
	// Listens to the message system when there is one.
	if (!base::InstanceMill.BComInterfaceExists(base::IID_MSGSYS))
		return;
	void* object = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_MSGSYS, &object, "network service");
	m_pMsgSys = dynamic_cast<gdb::IMsgSys*>(static_cast<base::IBComInterface*>(object));
	if (m_pMsgSys)
		m_pMsgSys->SetListener(this);
	else if (object)
		static_cast<base::IBComInterface*>(object)->Release();
}

CNetworkService::~CNetworkService()
{
	Note(m_bServer ? "CFrameworkServer::~CFrameworkServer" : "NetClient::~NetClient");
	if (m_pMsgSys) {
		m_pMsgSys->SetListener(nullptr);
		m_pMsgSys->Release();
	}
}

void CNetworkService::RegisterConsoleCommands()
{
	Note("INetworkService::RegisterConsoleCommands");
}

void CNetworkService::Stop()
{
	Note("INetworkService::Stop");
}

void CNetworkService::SetPropertyHandler(gdb::EGDB_DATATYPEFCC fcc, INetPropertyHandler*)
{
	const auto code = static_cast<uint32_t>(fcc);
	NoteWith("INetworkService::SetPropertyHandler", "(\"%c%c%c%c\")", static_cast<char>(code & 0xFF),
	         static_cast<char>(code >> 8 & 0xFF), static_cast<char>(code >> 16 & 0xFF),
	         static_cast<char>(code >> 24 & 0xFF));
}

void CNetworkService::AddNetProperty(gdb::PropertyId id, int, int, int, int)
{
	NoteWith("INetworkService::AddNetProperty", "(%x)", static_cast<unsigned>(id));
}

void CNetworkService::OnDeleteProperty(gdb::PropertyId)
{
	static bool logged = false;
	NoteRepeated("IMsgSysListener::OnDeleteProperty", logged);
}

bool CNetworkService::CanDeleteProperty(gdb::PropertyId)
{
	static bool logged = false;
	NoteRepeated("IMsgSysListener::CanDeleteProperty", logged);
	return true;
}

void CNetworkService::OnLockProperty(gdb::PropertyId)
{
	static bool logged = false;
	NoteRepeated("IMsgSysListener::OnLockProperty", logged);
}

void CNetworkService::OnUnlockProperty(gdb::PropertyId, long)
{
	static bool logged = false;
	NoteRepeated("IMsgSysListener::OnUnlockProperty", logged);
}

}  // namespace engine::standins

CFrameworkServer::CFrameworkServer() : CNetworkService(true) {}
NetClient::NetClient() : CNetworkService(false) {}

void CChatBase::InitMessaging()
{
	Note("CChatBase::InitMessaging");
}

void CChatBase::ShutdownMessaging()
{
	Note("CChatBase::ShutdownMessaging");
}

CChatServer::CChatServer() { Note("CChatServer::CChatServer"); }
CChatServer::~CChatServer() { Note("CChatServer::~CChatServer"); }
CChatClient::CChatClient() { Note("CChatClient::CChatClient"); }
CChatClient::~CChatClient() { Note("CChatClient::~CChatClient"); }

cDataPacketPoll* g_pDataPacketPoll = nullptr;

cDataPacketPoll::cDataPacketPoll()
    : m_pPackets(new (std::nothrow) cDataPacket[kPackets]),
      m_pFree(new (std::nothrow) int[kPackets]),
      m_pOut(new (std::nothrow) bool[kPackets])
{
	Note("cDataPacketPoll::cDataPacketPoll");
	if (!m_pPackets || !m_pFree || !m_pOut) {
		logging.Log(base::LOG_NET | base::LOG_ERROR, "cDataPacketPoll: no memory for %d packets", kPackets);
		delete[] m_pPackets;
		delete[] m_pFree;
		delete[] m_pOut;
		m_pPackets = nullptr;
		m_pFree = nullptr;
		m_pOut = nullptr;
	} else {
		for (int i = 0; i < kPackets; ++i) {
			memset(&m_pPackets[i], 0, sizeof m_pPackets[i]);
			m_pPackets[i].poolIndex = i;
			m_pFree[i] = i;
			m_pOut[i] = false;
		}
	}
	g_pDataPacketPoll = this;
}

cDataPacketPoll::~cDataPacketPoll()
{
	Note("cDataPacketPoll::~cDataPacketPoll");
	delete[] m_pPackets;
	delete[] m_pFree;
	delete[] m_pOut;
	if (g_pDataPacketPoll == this)
		g_pDataPacketPoll = nullptr;
}

cDataPacket* cDataPacketPoll::GetPacket()
{
	if (m_pPackets && m_iUsed < kPackets) {
		const int index = m_pFree[m_iUsed++];
		m_pOut[index] = true;
		return &m_pPackets[index];
	}
	logging.Log(base::LOG_WARN, "cDataPacketPoll is full");
	auto* packet = new (std::nothrow) cDataPacket();
	if (packet)
		packet->poolIndex = -1;
	return packet;
}

void cDataPacketPoll::ReturnPacket(cDataPacket* packet)
{
	if (!packet) {
		logging.Log(base::LOG_NET | base::LOG_ERROR, "ReturnPacket - p = 0");
		return;
	}
	// Only a handed-out packet of this pool's block goes back on the stack
	// (the index is taken from the address, not from the packet's own
	// field); a second return of the same packet is refused, so that no
	// packet is ever handed out twice. Anything else came from the heap.
	const auto address = reinterpret_cast<uintptr_t>(packet);
	const auto first = reinterpret_cast<uintptr_t>(m_pPackets);
	const bool inBlock = m_pPackets && address >= first && address < first + sizeof(cDataPacket) * kPackets;
	if (inBlock) {
		const auto offset = address - first;
		const int index = static_cast<int>(offset / sizeof(cDataPacket));
		if (offset % sizeof(cDataPacket) != 0 || !m_pOut[index]) {
			logging.Log(base::LOG_NET | base::LOG_ERROR, "cDataPacketPoll: packet %d returned twice", index);
			return;
		}
		m_pOut[index] = false;
		packet->poolIndex = index;
		m_pFree[--m_iUsed] = index;
		return;
	}
	logging.Log(base::LOG_WARN, "cDataPacketPoll returned not polled packet");
	delete packet;
}

base::IBComInterface* CreateChat()
{
	if (base::blGlobal.bIsServer)
		return new (std::nothrow) CChatServer();
	return new (std::nothrow) CChatClient();
}
