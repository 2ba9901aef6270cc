// What the client's two-process test and its server program share: the probe
// record that a client creates and changes, the shared folder both sides
// hold, the game clock of a process, and the line protocol of the program
// (its standard output reports, its standard input takes orders).
//
// The server program prints "port <n>" once it listens, "phase <client>
// <phase>" as a client moves on, "made <name>" when a client's probe
// property exists on the server and "probe <value>" when its value changes,
// "ignored" for each LAN request it does not answer. It takes "timelimit
// <n>" (writes the server configuration's member, which replicates) and
// "quit".
#pragma once

#include "base/AppTimer.h"
#include "base/Global.h"
#include "engine/gdb/GdbTypes.h"
#include "net/service/NetworkService.h"
#include "net/service/Players.h"

#include <cstdint>

namespace servicepeer {

#pragma pack(push, 1)
struct T_PROBE
{
	int32_t value;
	char text[16];
};
#pragma pack(pop)
constexpr gdb::EGDB_DATATYPEFCC fccT_PROBE = gdb::MakeFCC("prob");
constexpr SRecordMemberRow kProbeMembers[] = {
    {"INT32", "value", 1, 1, 7},
    {"ASTRING", "text", 16, 1, 7},
};
inline void RegisterProbeType() { RegisterRecordType("T_PROBE", fccT_PROBE, kProbeMembers, 2); }

constexpr const char* kSharedFolder = "Shared";
constexpr const char* kMapFile = "maps/o'hill\n.map";
constexpr uint32_t kLogicTickMs = 64;
constexpr uint32_t kLifetimeMs = 120000;

// The game clock: game time follows the application clock, and each whole
// game-logic tick that passed runs the step.
class CGameClock
{
public:
	CGameClock() : m_uLast(CAppTimer::GetAppTime()) {}
	template <class TStep>
	void Advance(TStep&& step)
	{
		const uint32_t now = CAppTimer::GetAppTime();
		base::blGlobal.GameTime += now - m_uLast;
		m_uLast = now;
		while (base::blGlobal.GameTime - base::blGlobal.GameTimeLogic >= kLogicTickMs) {
			base::blGlobal.GameTimeLogic += kLogicTickMs;
			step(base::blGlobal.GameTimeLogic);
		}
	}

private:
	uint32_t m_uLast;
};

// A handler that lets clients create and change its type and sends every
// property to every client.
class COpenHandler : public INetPropertyHandler
{
public:
	int ComputeLOD(gdb::PropertyId, int32_t) const override { return 0; }
	int ValidatePropertyData(const SPropertyUpdateInfo&) override { return 0; }
	int ValidateCreate(int32_t, gdb::FolderId) override { return 0; }
};

}  // namespace servicepeer
