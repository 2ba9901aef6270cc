// Small helpers that the network service's sources share.
#pragma once

#include "base/FrameworkConfig.h"
#include "engine/gdb/GameDataBase.h"

#include <cstddef>
#include <cstring>

namespace net {

// The database path of the server's configuration record.
inline constexpr const char* kServerConfigPath = "\\Config\\ServerConfig";

// The framework configuration, or the defaults while there is none.
inline const base::CFrameworkConfig& Config()
{
	static const base::CFrameworkConfig defaults;
	return base::pFrameworkConfig ? *base::pFrameworkConfig : defaults;
}

// A property id as the log prints it (%x).
inline unsigned Hex(gdb::PropertyId id) { return static_cast<unsigned>(id); }

// Copies text (null as "") into out, cut to room - 1 characters and ended by
// a 0.
inline void CopyText(char* out, size_t room, const char* text)
{
	const size_t n = text ? strnlen(text, room - 1) : 0;
	if (n)
		memcpy(out, text, n);
	out[n] = 0;
}

}  // namespace net
