// CItemNetworkService: on the server, keeps an item and its user visible
// together. When a user asks to use an item, or an item changes hands, a
// client that sees only one of the two (the user's root owner and the item's
// root owner) loses that one from its area of interest. Game thread only.
#pragma once

#include "engine/gdb/GdbTypes.h"

class CItemNetworkService
{
public:
	// The outermost owner of a property, as the item system answers it (the
	// item manager sets it while it lives; null: every property is its own).
	using TRootOwnerOf = gdb::PropertyId (*)(gdb::PropertyId id);
	static void SetRootOwnerOf(TRootOwnerOf rootOwnerOf);
	// The outermost owner of the property (itself when nothing owns it).
	static gdb::PropertyId RootOwner(gdb::PropertyId id);
	static void DeleteInvalidAOIInteractionPropertys(gdb::PropertyId user, gdb::PropertyId item);
};
