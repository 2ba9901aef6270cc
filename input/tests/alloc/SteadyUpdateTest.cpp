// Steady ticks of the input service with live controllers allocate nothing.
//
// Every allocation is counted: in the sanitizer build Heapwarden hands every
// block to malloc, which ASan serves and reports to its allocation hook; in
// the normal build this program's malloc, calloc and realloc (which the
// engine library's calls reach) count before glibc serves them, and
// Heapwarden's counters add the pooled blocks that never reach malloc. The
// program is on its own so that the counting reaches no other test.
#include "input/tests/InputTestUtil.h"
#include "platform/heapwarden/Heapwarden.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KQ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KQ_ASAN 1
#endif
#endif

namespace {

std::atomic<uint64_t> g_Allocations{0};

}  // namespace

#if KQ_ASAN
// The sanitizer runtime's hook (sanitizer/allocator_interface.h, which not
// every compiler installs).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {

void OnAllocation(const volatile void*, size_t) { ++g_Allocations; }
void OnFree(const volatile void*) {}
const int g_Hooked = __sanitizer_install_malloc_and_free_hooks(&OnAllocation, &OnFree);

uint64_t PooledAllocations() { return 0; }

}  // namespace
#else
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

void* malloc(size_t size)
{
	++g_Allocations;
	return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
	++g_Allocations;
	return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size)
{
	++g_Allocations;
	return __libc_realloc(block, size);
}
}

namespace {

const int g_Hooked = 1;
uint64_t PooledAllocations() { return memory::MemMemory.MemoryStatus().dwAllocations; }

}  // namespace
#endif

using namespace inputtest;
using namespace dinput;

namespace {

// Allocations from construction to Count().
class CAllocations
{
public:
	CAllocations() : m_uStart(g_Allocations + PooledAllocations()) {}
	uint64_t Count() const { return g_Allocations + PooledAllocations() - m_uStart; }

private:
	uint64_t m_uStart;
};

class CQuietListener : public IBrellControllerListener
{
public:
	void OnCtrlAxis(IBrellController*, int32_t, EAxisState) override { ++Heard; }
	int Heard = 0;
};

constexpr const char* kInfantry = R"(<Controller><ActionMap EnableJoystick="1">
  <Axis Index="1"><Action><Event Type="Keyboard Key" Device="0"><KeyboardKey Key="W"/></Event>
    <Event Type="Keyboard Key" Device="0" Scaling="-1"><KeyboardKey Key="S"/></Event></Action></Axis>
  <Axis Index="2"><Action><Event Type="Mouse Movement" Device="1" AttackRelease="0.5"><MouseMovement Axis="X-Axis" Direction="Both"/></Event></Action></Axis>
  <Axis Index="3"><Action><Event Type="Joystick Movement" Device="2"><JoystickMovement Axis="Y-Axis" Direction="Both"/></Event>
    <Event Type="Joystick Button" Device="2"><JoystickButton Button="1"/></Event>
    <Event Type="Joystick POV" Device="2"><JoystickPOV POV="0" Direction="Right"/></Event></Action></Axis>
  <Axis Index="4"><Action><Event Type="Mouse Factor"/><Event Type="None"/></Action></Axis>
</ActionMap></Controller>)";

class SteadyUpdates : public ControllerFiles
{
};

}  // namespace

TEST_F(SteadyUpdates, AllocateNothing)
{
	ASSERT_EQ(g_Hooked, 1);
	{
		// The count sees both kinds of blocks.
		CAllocations probe;
		base::TValArray<int> plain;
		plain.Add() = 1;
		auto* pooled = new base::CString("pooled");
		EXPECT_GE(probe.Count(), 2u);
		delete pooled;
	}
	fake::SJoystick stick;
	stick.Hats = 1;
	fake::AddJoystick(stick);
	WriteController("Infantry", kInfantry);
	Make();
	ASSERT_TRUE(Input().LoadMapping(WriteList("*\nInfantry\n").c_str()));
	CQuietListener listener;
	for (int i = 0; i < 2; ++i) {
		IBrellController* controller = Input().CreateController("Infantry");
		controller->AddListener(&listener);
		controller->SetMode(eCtrlLive);
	}
	base::blGlobal.GameTimeLogic += 100;
	fake::KeepCalls(false);

	// One round of inputs: keys pressed and let go, the mouse moved, the
	// stick, a button and the hat; every axis goes up and back.
	uint32_t now = 1000;
	uint64_t allocations = 0;
	auto tick = [&](bool counted) {
		base::blGlobal.GameTimeLogic += 64;
		CAllocations count;
		Input().Update(now += 64);
		if (counted)
			allocations += count.Count();
	};
	auto round = [&](bool counted) {
		const int steps = 8;
		for (int step = 0; step < steps; ++step) {
			fake::Key(DIK_W, step == 1);
			fake::Key(DIK_S, step == 3);
			fake::MouseMove(step % 2 ? 40 : -40, 0);
			fake::SetAxis(0, 1, step == 4 ? 65535 : 32767);
			fake::SetButton(0, 1, step == 5);
			fake::SetHat(0, 0, step == 6 ? 9000 : 0xFFFFFFFFu);
			Input().SetMouseFactor(step == 7 ? 0.5f : 0.0f);
			tick(counted);
		}
	};
	for (int i = 0; i < 2; ++i)
		round(false);  // the tables meet every axis once
	const int heardBefore = listener.Heard;
	for (int i = 0; i < 10; ++i)
		round(true);
	EXPECT_GT(listener.Heard - heardBefore, 100);
	EXPECT_EQ(allocations, 0u);
}
