// The process-wide records live in the base library (base/Global.h); engine
// code may include them from here.
#pragma once

#include "base/Global.h"
