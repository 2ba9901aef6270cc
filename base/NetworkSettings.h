// The texts of the network settings as the configuration read them: "port"
// and "WWWPort" must be whole numbers from 0 to 65535, "ip" and
// "WWWBindAddress" IPv4 addresses a.b.c.d. Any other text is logged as an
// ERROR naming the key and file when read, and is otherwise read as any
// text of its key; a later file with a good text clears it. A server does
// not open its ports while one of its settings is invalid. Main thread only.
#pragma once

namespace base {

class CFrameworkConfig;

// Whether the last text the record read for the key was invalid.
bool IsInvalidNetworkKey(const CFrameworkConfig& config, const char* key);

}  // namespace base
