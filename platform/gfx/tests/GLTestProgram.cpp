// Part of every test program that makes an OpenGL context: llvmpipe on two
// threads (unless the environment says otherwise), and the leaks the leak
// check finds inside the driver stack (Mesa's EGL and GLX front ends, the
// llvmpipe driver and its LLVM), which it keeps until the process ends,
// suppressed. Nothing of the project is suppressed.
#include <cstdlib>

// The sanitizer's tracking of dynamic TLS blocks takes a block that starts
// 16 bytes into a page for one with a header in front and reads its bounds
// from the allocator's own bytes; the leak check then crashes walking them.
// The driver's small TLS blocks land there now and then. Without the
// tracking the blocks are ordinary heap chunks, reached through the
// thread's vector, and the leak check is as strict.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

extern "C" const char* __lsan_default_suppressions()
{
	return "leak:libEGL_mesa.so\n"
	       "leak:libGLX_mesa.so\n"
	       "leak:swrast_dri.so\n"
	       "leak:libgallium\n"
	       "leak:libLLVM\n"
	       "leak:libglapi.so\n";
}

namespace {

// Before any test runs, and so before the first context.
[[maybe_unused]] const int g_Threads = setenv("LP_NUM_THREADS", "2", 0);

}  // namespace
