// CItemNetworkService: on the server, keeps an item and its user visible
// together. When a user asks to use an item, or an item changes hands, a
// client that sees only one of the two (the user's root owner and the item's
// root owner) loses that one from its area of interest. It also holds what
// the network service asks the item system about an item (its root owner,
// its type name and the names of item events), which the item manager sets
// while it lives. Game thread only.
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

	// The type name of an item (null when it has none) and the name of an
	// item event, as the item system answers them for the connection
	// statistics.
	using TItemTypeNameOf = const char* (*)(gdb::PropertyId id);
	using TItemEventName = const char* (*)(int event);
	static void SetItemNames(TItemTypeNameOf typeNameOf, TItemEventName eventName);
	// Null without the item system; a type name also when it knows none.
	static const char* ItemTypeName(gdb::PropertyId id);
	static const char* ItemEventName(int event);
};
