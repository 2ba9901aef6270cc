// Small helpers that the item system's sources share.
#pragma once

#include "base/Global.h"
#include "engine/gdb/GameDataBase.h"

namespace items {

// This process decides the items' state (the server, or a game offline).
inline bool IsAuthority() { return base::blGlobal.bIsAuthority != 0; }

}  // namespace items
