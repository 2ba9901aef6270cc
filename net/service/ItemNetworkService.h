// CItemNetworkService: on the server, keeps an item and its user visible
// together. When a user asks to use an item, or an item changes hands, a
// client that sees only one of the two (the user's root owner and the item's
// root owner) loses that one from its area of interest. Game thread only.
#pragma once

#include "engine/gdb/GdbTypes.h"

// The answer of a game object to query id kItemOwnerQueryId: the property
// that owns it (0 at the root). Items answer it; owners walk up through it.
constexpr unsigned kItemOwnerQueryId = 8;
class INetItemOwner
{
public:
	virtual gdb::PropertyId GetOwnerProperty() const = 0;

protected:
	~INetItemOwner() = default;
};

class CItemNetworkService
{
public:
	// The outermost owner of the property (itself when nothing owns it);
	// a cycle of owners stops at the property seen twice.
	static gdb::PropertyId RootOwner(gdb::PropertyId id);
	static void DeleteInvalidAOIInteractionPropertys(gdb::PropertyId user, gdb::PropertyId item);
};
