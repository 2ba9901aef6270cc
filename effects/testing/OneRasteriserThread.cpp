// Part of every effects test program that draws: llvmpipe rasterises on one
// thread, so that golden images do not depend on how the work was split.
// Set before main, and so before the program's one context.
#include <cstdlib>

namespace {

[[maybe_unused]] const int g_OneRasteriserThread = setenv("LP_NUM_THREADS", "1", 1);

}  // namespace
