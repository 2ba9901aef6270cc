// Registration of the data types the game database knows from construction:
// the 13 base types and the engine's compound record types (GameTypes.def).
#pragma once

#include "engine/gdb/DataType.h"

namespace gdb {

constexpr int kBaseTypeCount = 13;
constexpr int kServerConfigNetworkLimit = 1200;  // a larger server record is reported

// Registers INT8 ... FOLDERID at indexes 0..12.
void AddDefaultDataTypes(CDataTypeList& list);
// Registers the compound types in their fixed order, each compared with the
// size of its native record where the engine keeps one.
void RegisterGameDataTypes(CDataTypeList& list);

}  // namespace gdb
