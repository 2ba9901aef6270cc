// Part of every test program that makes an OpenGL context: llvmpipe on two
// threads (unless the environment says otherwise). The leaks the driver stack
// keeps until the process ends are suppressed by the program's
// kq_leak_suppressions(... gl) (cmake/LeakSuppressions.cpp).
#include <cstdlib>

// The sanitizer's tracking of dynamic TLS blocks takes a block that starts
// 16 bytes into a page for one with a header in front and reads its bounds
// from the allocator's own bytes; the leak check then crashes walking them.
// The driver's small TLS blocks land there now and then. Without the
// tracking the blocks are ordinary heap chunks, reached through the
// thread's vector, and the leak check is as strict.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace {

// Before any test runs, and so before the first context.
[[maybe_unused]] const int g_Threads = setenv("LP_NUM_THREADS", "2", 0);

}  // namespace
