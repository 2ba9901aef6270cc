/*
 * Journals the client network service and the chat objects. CNetworkService listens to the message
 * system when the registry has one and detaches in its destructor. Property handlers go into a
 * fixed table of sixteen, where the first registration of each type wins. Area-of-interest
 * questions are recorded for tests and answered with a level that tests can set. CreateChat picks
 * the chat server or client from the global server flag.
 */
#include "engine/standins/Network.h"

#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/Global.h"
#include "engine/standins/Journal.h"

#include <new>

using engine::standins::Note;
using engine::standins::NoteRepeated;
using engine::standins::NoteWith;

INetworkService* CreateNetClient()
{
	Note("CreateNetClient");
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
	// The object is kept only if it turns out to be a message system; the member then holds its
	// one reference.
	base::InstanceMill.BComQueryInterface(base::IID_MSGSYS, &object, "network service");
	// If dynamic_cast rejects the object as another type, the object is released below, so no
	// reference is kept.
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
		// The listener is cleared before the release, so the message system is not left pointing
		// at this destroyed service.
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

void CNetworkService::SetPropertyHandler(gdb::EGDB_DATATYPEFCC fcc, INetPropertyHandler* handler)
{
	const auto code = static_cast<uint32_t>(fcc);
	// The type code is printed one character per byte, lowest byte first.
	NoteWith("INetworkService::SetPropertyHandler", "(\"%c%c%c%c\")", static_cast<char>(code & 0xFF),
	         static_cast<char>(code >> 8 & 0xFF), static_cast<char>(code >> 16 & 0xFF),
	         static_cast<char>(code >> 24 & 0xFF));
	// A second handler for the same type is refused with a warning. This holds even after
	// RemovePropertyHandler, because removal keeps the slot.
	for (int i = 0; i < m_iHandlerCount; ++i)
		if (m_Handlers[i].fcc == fcc) {
			logging.Log(base::LOG_NET | base::LOG_WARN, "SetPropertyHandler: handler for fcc %08x has already been set",
			            code);
			return;
		}
	// Once sixteen types are registered, further handlers are dropped without a message.
	if (m_iHandlerCount < kMaxPropertyHandlers)
		m_Handlers[m_iHandlerCount++] = {fcc, handler};
}

void CNetworkService::RemovePropertyHandler(gdb::EGDB_DATATYPEFCC fcc)
{
	Note("INetworkService::RemovePropertyHandler");
	// The slot stays with a null handler, so GetPropertyHandler answers null and m_iHandlerCount
	// never shrinks.
	for (int i = 0; i < m_iHandlerCount; ++i)
		if (m_Handlers[i].fcc == fcc)
			m_Handlers[i].handler = nullptr;
}

INetPropertyHandler* CNetworkService::GetPropertyHandler(gdb::EGDB_DATATYPEFCC fcc) const
{
	for (int i = 0; i < m_iHandlerCount; ++i)
		if (m_Handlers[i].fcc == fcc)
			return m_Handlers[i].handler;
	return nullptr;
}

int CNetworkService::GetAOILevel(const base::SVector3D& position, int32_t client, float radius)
{
	// Only the latest question is kept, for GetLastAOIQuestion.
	m_LastAOIQuestion = {position, client, radius};
	return m_iAOIAnswer;
}

void CNetworkService::SetNetgraphType(gdb::EGDB_DATATYPEFCC, int)
{
	Note("INetworkService::SetNetgraphType");
}

void CNetworkService::AddNetProperty(gdb::PropertyId id, int32_t, int, int, int32_t)
{
	NoteWith("INetworkService::AddNetProperty", "(%x)", static_cast<unsigned>(id));
}

void CNetworkService::GetTraffic(uint32_t& received, uint32_t& sent)
{
	Unused("INetworkService::GetTraffic");
	received = 0;
	sent = 0;
}

void CNetworkService::Unused(const char* what)
{
	// One flag serves every name passed to Unused: only the very first of these calls is logged,
	// whatever its name, though all of them are journaled.
	static bool logged = false;
	NoteRepeated(what, logged);
}

gdb::FolderId CNetworkService::GetPlayersFolder()
{
	Note("INetworkService::GetPlayersFolder");
	return 0;
}

gdb::PropertyId CNetworkService::GetLocalHumanPlayer()
{
	Note("INetworkService::GetLocalHumanPlayer");
	return 0;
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

NetClient::NetClient() : CNetworkService(false) {}

void CChatBase::InitMessaging()
{
	Note("CChatBase::InitMessaging");
}

void CChatBase::ShutdownMessaging()
{
	Note("CChatBase::ShutdownMessaging");
}

// The texts are chat lines: they are not logged.
void CChatBase::SendPrivate(const base::CString&, gdb::PropertyId player)
{
	// Only the recipient's id reaches the log line.
	NoteWith("CChatBase::SendPrivate", "(to %x)", static_cast<unsigned>(player));
}

void CChatBase::SendTeam(const base::CString&)
{
	Note("CChatBase::SendTeam");
}

void CChatBase::SendGlobal(const base::CString&, int)
{
	Note("CChatBase::SendGlobal");
}

CChatServer::CChatServer() { Note("CChatServer::CChatServer"); }
CChatServer::~CChatServer() { Note("CChatServer::~CChatServer"); }
CChatClient::CChatClient() { Note("CChatClient::CChatClient"); }
CChatClient::~CChatClient() { Note("CChatClient::~CChatClient"); }

base::IBComInterface* CreateChat()
{
	// The global server flag decides which object is made. With nothrow new, a failed allocation
	// returns null to the registry.
	if (base::blGlobal.bIsServer)
		return new (std::nothrow) CChatServer();
	return new (std::nothrow) CChatClient();
}
