/*
 * Connects the engine to the MC physics library. StartMCUniverse fetches the universe, sends its
 * text output to the engine log, gives the mouse class a cursor host and caps the sphere radius of
 * four collision-sphere lists; StopMCUniverse detaches the cursor host and shuts the universe
 * down. LaunchMC registers the "mc" console command. Its handler, MC_Command, first passes the
 * whole line to the universe and parses "render coll N" itself only when the universe does not
 * handle it. The universe pointer is file-level state shared by all of these.
 */
#include "engine/startup/PhysicsBridge.h"

#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/StringTokenizer.h"
#include "engine/App.h"
#include "engine/startup/CursorHost.h"
#include "engine/Global.h"
#include "engine/gdb/GameRecords.h"
#include "script/Console.h"
#include "OdeExtension/MCMouse.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <strings.h>

namespace {

// Maximum sphere radius per collision-sphere list, in the order they are set.
struct SSphereListRadius
{
	int list;
	float radius;
};
// A list the universe does not return is skipped, so its cap stays unset.
constexpr SSphereListRadius kSphereListRadii[] = {{3, 1.5f}, {0, 5.0f}, {1, 7.0f}, {2, 7.0f}};

constexpr int kMaxCommandWords = 6;

IMCUniverse* s_pUniverse = nullptr;

class CMCLogSink : public IMCOutput
{
public:
	void Write(const char* text) override { logging.Log(base::LOG_INFO, "%s", text ? text : ""); }
};

CMCLogSink s_LogSink;

// A whole decimal integer that fits an int.
bool ParseInt(const char* text, int& value)
{
	if (!text || !*text)
		return false;
	errno = 0;
	char* end = nullptr;
	const long parsed = strtol(text, &end, 10);
	// A trailing character fails the parse, e.g. "12x" leaves end on 'x'. The range test rejects
	// values that fit a long but not an int.
	if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX)
		return false;
	value = static_cast<int>(parsed);
	return true;
}

}  // namespace

namespace physics {

IMCUniverse* GetMCUniverseInternal()
{
	return s_pUniverse;
}

}  // namespace physics

IMCOutput* GetMCLogSink()
{
	return &s_LogSink;
}

void StartMCUniverse()
{
	s_pUniverse = GetMCUniverse();
	if (!s_pUniverse) {
		logging.Log(base::LOG_ERROR, "StartMCUniverse: the physics library gave no universe");
		return;
	}
	s_pUniverse->SetOutput(&s_LogSink);
	CMCMouse::SetCursorHost(GetMCCursorHost());
	for (const SSphereListRadius& entry : kSphereListRadii)
		if (IMCCollisionSphereList* list = s_pUniverse->GetCollisionSphereList(entry.list))
			list->SetCreateMaxRadius(entry.radius);
}

void StopMCUniverse()
{
	CMCMouse::SetCursorHost(nullptr);
	if (s_pUniverse)
		s_pUniverse->Shutdown();
}

void LaunchMC()
{
	auto* console = base::QueryRegistered<CGameConsole>(base::IID_GAMECONSOLE, "LaunchMC");
	if (!console) {
		app.BrellAssert(1, "LaunchMC() Could not obtain pointer to game console.");
		return;
	}
	console->SetCommand("mc", &MC_Command, console);
	console->Release();
}

void MC_Command(const char* arguments, void* context)
{
	// The command works only in a frame in which something set the switch:
	// the frame clears it first thing.
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	if (!config || !config->bFlipMouseButton)
		return;
	const char* text = arguments ? arguments : "";
	logging.Log(base::LOG_INFO, "MC_Command('%s' address(%X)", text,
	            static_cast<unsigned>(reinterpret_cast<uintptr_t>(context)));

	IMCUniverse* universe = physics::GetMCUniverseInternal();
	auto* target = universe ? static_cast<IMCCommandTarget*>(universe->QueryInterface(IMCUniverse::kCommandTargetId))
	                        : nullptr;
	if (!target)
		return;
	const std::string command = std::string("mc ") + text;
	// A zero answer means the universe handled the command, so the local parsing below is skipped.
	if (target->ExecuteCommand(command.c_str(), 0) == 0)
		return;

	// Dots and spaces both split, so "render.coll 1" and "render coll 1" give the same words;
	// words past the sixth are dropped.
	base::CStringTokenizer tokenizer(text, ". ");
	base::CString words[kMaxCommandWords];
	int count = 0;
	while (count < kMaxCommandWords && tokenizer.hasMoreTokens())
		words[count++] = tokenizer.nextToken();
	// Usage is printed only when the context is a console.
	if (count < 3) {
		if (auto* console = static_cast<CGameConsole*>(context))
			console->Printf("usage: set property values\n");
		return;
	}
	int value = 0;
	// A value of 1 turns collision rendering on and any other whole number turns it off. Text that
	// is not a number leaves the flag unchanged.
	if (ParseInt(words[2].c_str(), value) && strcasecmp(words[0].c_str(), "render") == 0 &&
	    strcasecmp(words[1].c_str(), "coll") == 0)
		base::blGlobal.bRenderCollision = value == 1;
}
