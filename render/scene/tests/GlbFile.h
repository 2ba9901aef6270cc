// A file of bytes in memory under a name, for the skinned model tests and
// the glTF fuzz target.
#pragma once

#include "base/tests/BytesFile.h"

namespace grannytest {

using CGlbFile = basetest::CBytesFile;

}  // namespace grannytest
