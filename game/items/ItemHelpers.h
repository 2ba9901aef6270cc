// Small helpers that the item system's sources share.
#pragma once

#include "base/Global.h"
#include "engine/gdb/GameDataBase.h"

namespace items {

// This process decides the items' state (the server, or a game offline).
inline bool IsAuthority() { return base::blGlobal.bIsAuthority != 0; }

// A property's name; "" for id 0 or without a database.
inline const char* NameOf(gdb::PropertyId id)
{
	const char* name = id && gdb::Database() ? gdb::Database()->GetPropertyName(id) : nullptr;
	return name ? name : "";
}

}  // namespace items
