// What the network client and server fuzz targets share: one side of the
// game started on a fake clock with logging off (the packet pool, the game
// database with its message system and its "Config" folder), and the input
// read as a run of payloads, each a control byte, a length byte and that
// many bytes (cut at the input's end). Main thread only.
#pragma once

#include "base/AppTimer.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/tests/RawPeer.h"
#include "net/transport/DataPacket.h"

#include <cstddef>
#include <cstdint>

namespace netfuzz {

constexpr uint32_t kTickMs = 64;

inline uint32_t g_Now = 1000;
inline uint32_t Now() { return g_Now; }

// Starts this process as the server or a client with the configuration
// (kept to the process's end); the "Config" folder.
inline gdb::FolderId StartSide(bool server, base::CFrameworkConfig& config)
{
	config.lognoconsole = 1;
	config.lognofile = 1;
	base::pFrameworkConfig = &config;
	CAppTimer::SetClockForTests(&Now, nullptr);
	new cDataPacketPoll();
	base::blGlobal.bIsServer = server;
	base::blGlobal.LogicTickLength = kTickMs;
	gdb::IGameDataBase::CreateSingleton();
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, new CMsgSys());
	return gdb::IGameDataBase::m_pSingleton->CreateFolder(0, "Config");
}

// Moves the clock and the game time on one tick; the new game-logic time.
inline uint32_t NextTick()
{
	g_Now += kTickMs;
	base::blGlobal.GameTimeLogic += kTickMs;
	base::blGlobal.GameTime = base::blGlobal.GameTimeLogic;
	return base::blGlobal.GameTimeLogic;
}

// Calls each(control, payload) for the input's payloads in order until it
// gives false.
template <class TEach>
void ForEachPayload(const uint8_t* data, size_t size, TEach each)
{
	size_t at = 0;
	while (at + 2 <= size) {
		const uint8_t control = data[at];
		const size_t length = data[at + 1];
		at += 2;
		const size_t n = length < size - at ? length : size - at;
		const rawpeer::Bytes payload(data + at, data + at + n);
		at += n;
		if (!each(control, payload))
			return;
	}
}

}  // namespace netfuzz
