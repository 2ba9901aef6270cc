// Part of every test program that makes an OpenGL context: llvmpipe on two
// threads (unless the environment says otherwise). The leaks the driver stack
// keeps until the process ends are suppressed by the program's
// kq_leak_suppressions(... gl) (cmake/LeakSuppressions.cpp).
#include <cstdlib>

namespace {

// Before any test runs, and so before the first context.
[[maybe_unused]] const int g_Threads = setenv("LP_NUM_THREADS", "2", 0);

}  // namespace
