// The message system object (registry id 0, "MsgSys"): the front of the game
// database for changes that may concern the network. It forwards to the
// database and tells its one listener (the network service) before locks,
// after unlocks and around deletions. A folder is deleted property by
// property through DeleteProperty (innermost folders first), so that the
// listener hears of every property a folder tree held.
#pragma once

#include "base/Com.h"
#include "engine/gdb/GdbTypes.h"

namespace gdb {

class IMsgSysListener
{
public:
	virtual void OnDeleteProperty(PropertyId id) = 0;
	virtual bool CanDeleteProperty(PropertyId id) = 0;
	virtual void OnLockProperty(PropertyId id) = 0;
	virtual void OnUnlockProperty(PropertyId id, long param) = 0;

protected:
	~IMsgSysListener() = default;
};

class IMsgSys : public base::IBCom
{
public:
	virtual FolderId CreateFolder(FolderId parent, const char* name) = 0;
	virtual PropertyId CreateProperty(FolderId folder, const char* name, EGDB_DATATYPEFCC code, int count) = 0;
	virtual bool DeleteProperty(PropertyId id, bool force) = 0;
	virtual bool DeleteFolder(FolderId folder) = 0;
	virtual void ClearFolder(FolderId folder, bool force) = 0;
	virtual void* Lock(PropertyId id, const char* member, SDataRef* ref, int flags) = 0;
	virtual void Unlock(PropertyId id, long param) = 0;
	virtual void SetListener(IMsgSysListener* listener) = 0;
};

}  // namespace gdb

class CMsgSys : public gdb::IMsgSys
{
public:
	CMsgSys() = default;
	~CMsgSys() override;

	gdb::FolderId CreateFolder(gdb::FolderId parent, const char* name) override;
	gdb::PropertyId CreateProperty(gdb::FolderId folder, const char* name, gdb::EGDB_DATATYPEFCC code,
	                               int count) override;
	bool DeleteProperty(gdb::PropertyId id, bool force) override;
	bool DeleteFolder(gdb::FolderId folder) override;
	void ClearFolder(gdb::FolderId folder, bool force) override;
	void* Lock(gdb::PropertyId id, const char* member, gdb::SDataRef* ref, int flags) override;
	void Unlock(gdb::PropertyId id, long param) override;
	void SetListener(gdb::IMsgSysListener* listener) override { m_pListener = listener; }

private:
	gdb::IMsgSysListener* m_pListener = nullptr;
};

// The registry's creator of id 0.
base::IBComInterface* CreateMsgSys();
