// Applying the configuration: the loaded configuration record
// (base::pFrameworkConfig) becomes the shared game state.
//
// ApplyFrameworkConfig runs once during the start-up, after the game
// database, the message system (id 0), the network service (id 1), the 3D
// device and the scene renderer (its texture manager, id 10) exist. It makes
// the folder "\Config" with the T_CONFIG property "Config", the T_GDBDEBUG
// property "GDBDebug" and the T_SERVERCONFIG property ("ServerConfig" with a
// fixed id on a server, "ClientConfig" on a client), fills them, and points
// the fields of base::blGlobal at them (idConfig/pConfig, idGDBDebug/
// pGDBDebug, idServerConfig/pServerConfig). From then on the properties are
// the configuration; the record is not read again by the frame.
//
// pServerConfig then follows the "scfg" handler: on a client it moves to the
// server's "ServerConfig" when that arrives and back to "ClientConfig" when
// it goes. The pointers stay valid while their properties live.
//
// Texts are cut to their member's size minus one and always terminated;
// passwords are copied into the server record but never logged here.
// Main thread only.
#pragma once

#include "engine/gdb/GdbTypes.h"

// Once, from the start-up. A missing configuration record or game database
// is logged as an ERROR and nothing is applied; a property that cannot be
// made leaves its pointer null and its record unfilled.
void ApplyFrameworkConfig();

// The processor flags of base::osGlobal from the three tests: bSSE when SSE
// is there, bSSE2 when SSE2 is there as well, b3DNow when 3DNow! is there but
// SSE is not; with neither, the assertion is raised and the flags stay clear.
void ApplyProcessorExtensions(bool sse, bool sse2, bool threeDNow);

// The handler of "scfg" properties that ApplyFrameworkConfig registers (no
// user pointer): event 2 makes the property the current server
// configuration, event 8 goes back to the client configuration.
void EventHandler_fccSERVERCONFIG(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
