// Linked into every program of the sanitizer build (Toolchain.cmake): the
// runtime's own defaults, read before ASAN_OPTIONS, which still overrides
// them.
//
// The runtime's tracking of dynamic TLS blocks takes a block that starts 16
// bytes into a page for one with a header in front and reads its bounds from
// the allocator's own bytes; the leak check then crashes walking them.
// Whether a block lands there depends on the heap's layout, and so on the
// program, its paths and its environment. Without the tracking the blocks
// are ordinary heap chunks, reached through the thread's vector, and the
// leak check is as strict.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
