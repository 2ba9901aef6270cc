// The object database: static definitions of the game's objects (items,
// surfaces, sounds, effects ...) read from XML definition files and kept as a
// tree of keys with typed values.
//
// Every element of a definition file is a key. The root element's key is
// named after the file (Tank.xml gives Tank), every other key by its parent's
// path, a backslash and its tag (Tank\Engine). Paths compare without regard
// to case; a key keeps the spelling of its creation. Each attribute is a value
// of its element's key, typed by the first letter of its name (see
// XMLSectionData.h); a name with another letter is reported and not stored.
//
// Each key is also a game-database property of type "odbk" in the folder
// "Objects", holding the key's index (its position in creation order), and a
// key handle is that property's id; 0 is no key. Handles need no closing and
// stay valid as long as the object database lives: keys are never removed,
// a file read again only replaces the values of its keys. At most
// kODBMaxKeys keys exist; further keys are refused with a report.
//
// Definition files come from content and mods: a file without a tree (one
// that did not parse) or a broken value is reported and leaves the keys as
// they were, so queries answer their defaults.
//
// The object database owns its values; listeners are not owned. While it
// lives, its script module "ODB" is registered with the script system
// (through the IODBScriptModule the script side sets). Main thread only; no
// locks.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "base/File.h"
#include "base/HashMap.h"
#include "base/String.h"
#include "base/Variant.h"
#include "base/XMLParser.h"

#include <cstdint>
#include <map>
#include <vector>

namespace rsc {
class CXMLFile;
}

constexpr unsigned kODBKeyBuckets = 1024;
constexpr uint32_t kODBKeyOrderCapacity = 20480;  // keys in creation order before the list grows
constexpr int kODBMaxKeys = 32768;                // key indexes are signed 16-bit: 0..32767
constexpr unsigned kODBChecksumBuckets = 17;
constexpr uint32_t kODBChecksumChunk = 65536;     // bytes read at a time for a checksum

// Told after a definition file was read for the first time.
class IODBDefinitionListener
{
public:
	virtual void OnDefinitionLoaded(const char* rootKeyName) = 0;

protected:
	~IODBDefinitionListener() = default;
};

// Told after a key was read again.
class IODBKeyListener
{
public:
	virtual void OnKeyReloaded(long keyHandle) = 0;

protected:
	~IODBKeyListener() = default;
};

// The script side's part in an object database's life (set by the script
// system, script/modules/ODBModule.cpp): it registers the script module "ODB"
// when an object database is made and removes it when that one goes.
class IODBScriptModule
{
public:
	// The module's id; -1 when it was not registered.
	virtual int AddModule() = 0;
	virtual void RemoveModule(int moduleId) = 0;

protected:
	~IODBScriptModule() = default;
};

// The interface handed out for interface id 28. "Missing" below means: the
// handle is not a valid key handle, or its key has no value of that name.
class IObjectDataBase
{
public:
	virtual void AddKeyListener(long handle, IODBKeyListener* listener) = 0;
	// Removes every occurrence, from every handle's list.
	virtual void RemoveKeyListener(IODBKeyListener* listener) = 0;
	virtual void AddDefinitionListener(IODBDefinitionListener* listener) = 0;
	// Removes the first occurrence.
	virtual void RemoveDefinitionListener(IODBDefinitionListener* listener) = 0;
	// The key's path in the spelling of its creation; null for no key.
	virtual const char* GetKeyName(long handle) = 0;
	// The key at the handle's path, a backslash (unless subPath starts with
	// one) and subPath; 0 when there is none.
	virtual long OpenSubKey(long handle, const char* subPath) = 0;
	virtual long OpenKey(const char* path) = 0;
	// Appends handles to out and answers out's size. With a path: the keys
	// whose path begins with it and holds as many backslashes (the empty
	// path gives the root keys). Without: the keys directly below the key.
	virtual unsigned int GetSubKeys(long handle, std::vector<long>& out, const char* path) = 0;
	virtual void FreeKeyList(std::vector<long>& list) = 0;
	// Copies the value; false when missing (handle 0 is reported).
	virtual bool QueryValue(long handle, const char* name, base::CVariant& out) = 0;
	// found (may be null) tells whether the value exists.
	virtual bool QueryBoolValue(long handle, const char* name, bool* found) = 0;
	virtual int QueryIntValue(long handle, const char* name, bool* found) = 0;
	virtual float QueryFloatValue(long handle, const char* name, bool* found) = 0;
	// The value's text (valid until the value is converted or changed
	// again), or defaultText when missing or without text.
	virtual const char* QueryStringValue(long handle, const char* name, const char* defaultText) = 0;
	// out = the value's text and answers out's text; null (out unchanged)
	// when missing.
	virtual const char* QueryStringValue(long handle, const char* name, base::CString& out) = 0;
	// The value's four floats; null when missing.
	virtual const float* QueryVectorValue(long handle, const char* name) = 0;
	// Appends the pieces of the value's text between separators to out as
	// new strings the caller owns; false when missing.
	virtual bool QueryStringListValue(long handle, const char* name, const char* separator,
	                                  base::TArray<base::CString*>& out) = 0;
	// Replaces an existing value (a change of type is reported); a missing
	// key or value stays missing.
	virtual void SetValue(long handle, const char* name, base::CVariant value) = 0;
	// Appends the paths (owned by the object database) of the keys whose
	// path ends in a backslash and name.
	virtual void FindKeysByName(const char* name, std::vector<const char*>& out) = 0;
	// The stored path of the root key of path; null when there is none.
	virtual const char* GetRootKeyNameOfPath(const char* path) = 0;
	virtual bool IsRootKey(const char* path) = 0;
	// The handle names a property of type "odbk".
	virtual bool IsValidKey(long handle) = 0;
	// The checksum of the file that defined the root key; 0 when none.
	virtual int GetFileChecksum(long rootHandle) = 0;

protected:
	~IObjectDataBase() = default;
};

// A key's values: value name (any case) to an owned variant.
using TODBValueTable = base::GenericHashTable<base::CVariant*, 16>;

// Key paths to key handles, with the stored keys in creation order.
class CODBKeyTable : public base::GenericHashTable<long, kODBKeyBuckets>
{
	using Table = base::GenericHashTable<long, kODBKeyBuckets>;

public:
	CODBKeyTable();

	// The text of the index-th created key; null for a removed position or
	// an index past the end.
	const char* GetKeyForIndex(unsigned int index) const override;
	unsigned int GetSize() const override;
	void SetResult(const long& value, const char* name) override;
	// Empties the name's position (positions do not move), then erases it.
	void RemovePair(const char* name) override;
	void Clear() override;

	// The handle and stored spelling of a path; false when there is none.
	bool Find(const char* path, long& handle, const char** stored) const;

private:
	base::TArray<const base::CKeyString*> m_Order;
};

// Root key handle to the checksum of the file that defined it: 17 chained
// buckets, a new entry at the head of its bucket.
class CODBChecksumTable
{
public:
	CODBChecksumTable() = default;
	~CODBChecksumTable();
	CODBChecksumTable(const CODBChecksumTable&) = delete;
	CODBChecksumTable& operator=(const CODBChecksumTable&) = delete;

	// Records or replaces the checksum of handle.
	void Set(long handle, int checksum);
	// 0 when none is recorded.
	int Get(long handle) const;

	static unsigned BucketOf(long handle) { return (static_cast<uint32_t>(handle) >> 4) % kODBChecksumBuckets; }

private:
	struct SEntry
	{
		long handle;
		int checksum;
		unsigned bucket;
		SEntry* next;
	};
	SEntry* m_pBuckets[kODBChecksumBuckets] = {};
};

class CObjectDataBase : public base::IBCom, public IObjectDataBase, public base::IFileChangeListener
{
public:
	static CObjectDataBase* m_pSingleton;
	// The first call creates the object database and registers it under
	// id 28; every call adds one use.
	static void CreateSingleton();
	// Drops one use; the last releases the object and unregisters it.
	static void DeleteSingleton();
	// Both report a missing instance; GetSingleton then creates it.
	static CObjectDataBase& GetSingleton();
	static CObjectDataBase* GetSingletonPtr();
	// Who registers the script module of each object database made from now
	// on; null: none is registered.
	static void SetScriptModule(IODBScriptModule* module);
	// The item manager's definition listener (null: none): each object
	// database adds it at its construction and removes it at its end; set
	// while one lives, it joins (or leaves) that one's listeners at once.
	static void SetItemDefinitionListener(IODBDefinitionListener* listener);

	CObjectDataBase();
	~CObjectDataBase() override;
	CObjectDataBase(const CObjectDataBase&) = delete;
	CObjectDataBase& operator=(const CObjectDataBase&) = delete;

	// Id 28 answers the IObjectDataBase part (no reference added).
	void QueryInterface(unsigned int id, void** out) const override;

	// The text that marks a file path as a definition file.
	void SetDefinitionFolder(const char* name);
	// The root key name of a definition file's path: the file name without
	// folder and extension. False (rootName unchanged) when the path is
	// empty or does not contain the definition folder (case-sensitive).
	bool GetKeyNameFromPath(const char* path, base::CString& rootName);
	// Reads the keys of a file whose tree the caller has read, then frees
	// the tree. Keys that exist already are not read again. False, with a
	// report, when there is no file, no tree or the root key cannot be made.
	bool LoadDefinitionFile(const char* rootName, rsc::CXMLFile* file);
	int GetObjectsFolderID() const { return m_ObjectsFolderID; }
	// Keys whose path holds no backslash, in creation order.
	unsigned int GetRootKeyCount();
	const char* GetRootKeyName(unsigned int index);

	void AddKeyListener(long handle, IODBKeyListener* listener) override;
	void RemoveKeyListener(IODBKeyListener* listener) override;
	void AddDefinitionListener(IODBDefinitionListener* listener) override;
	void RemoveDefinitionListener(IODBDefinitionListener* listener) override;
	const char* GetKeyName(long handle) override;
	long OpenSubKey(long handle, const char* subPath) override;
	long OpenKey(const char* path) override;
	unsigned int GetSubKeys(long handle, std::vector<long>& out, const char* path) override;
	void FreeKeyList(std::vector<long>& list) override;
	bool QueryValue(long handle, const char* name, base::CVariant& out) override;
	bool QueryBoolValue(long handle, const char* name, bool* found) override;
	int QueryIntValue(long handle, const char* name, bool* found) override;
	float QueryFloatValue(long handle, const char* name, bool* found) override;
	const char* QueryStringValue(long handle, const char* name, const char* defaultText) override;
	const char* QueryStringValue(long handle, const char* name, base::CString& out) override;
	const float* QueryVectorValue(long handle, const char* name) override;
	bool QueryStringListValue(long handle, const char* name, const char* separator,
	                          base::TArray<base::CString*>& out) override;
	void SetValue(long handle, const char* name, base::CVariant value) override;
	void FindKeysByName(const char* name, std::vector<const char*>& out) override;
	const char* GetRootKeyNameOfPath(const char* path) override;
	bool IsRootKey(const char* path) override;
	bool IsValidKey(long handle) override;
	int GetFileChecksum(long rootHandle) override;

	// Reads a changed definition file again (its keys get the values of the
	// file; listeners of re-read keys are told). The time is not used.
	void OnFileChanged(base::IFile* file, unsigned long time) override;

protected:
	// A first load of a file whose tree has been read: listens to the file,
	// reads the keys, tells the definition listeners and records the
	// checksum. The tree stays the caller's.
	bool LoadDefinition(const char* rootName, base::IFile* file, const base::CStdXMLTreeNode* root);
	// A re-read: every key of the tree gets its element's values again, then
	// the checksum is recorded.
	bool ReloadDefinition(const char* rootName, base::IFile* file, const base::CStdXMLTreeNode* root);
	// The checksum of a file's bytes: h = h * 8 + (h >> 14) + byte, modulo
	// 2^32, from 0. 0 when the file cannot be read whole.
	static int CalcFileChecksum(base::IFile* file);

private:
	// Reads one element into the key at path and its children below it.
	void ReadKeys(const base::CString& path, const base::CStdXMLTreeNode& node, bool reload);
	// The index of a valid key handle's key; false when it has none.
	bool GetKeyIndex(long handle, int& index);
	// The value table of a valid key handle; null otherwise.
	TODBValueTable* GetValueTable(long handle);
	// The value, or null when missing.
	base::CVariant* FindValue(long handle, const char* name);
	// Creates the key of a new path; 0 when it is refused.
	long CreateKey(const base::CString& path);
	// Reports the keys refused during a read of rootName, once.
	void ReportRefusedKeys(const char* rootName);
	void RecordChecksum(const char* rootName, base::IFile* file);
	static void DestroyValues(TODBValueTable& table);

	CODBKeyTable m_Keys;
	base::TArray<TODBValueTable*> m_ValueTables;
	CODBChecksumTable m_FileChecksums;
	std::map<long, std::vector<IODBKeyListener*>> m_KeyListeners;
	std::vector<IODBDefinitionListener*> m_DefinitionListeners;
	base::CString m_DefinitionFolder;
	int m_ObjectsFolderID = 0;
	int m_iKeyCounter = 0;
	uint32_t m_uRefusedKeys = 0;  // keys refused during the current read
	int m_iScriptModuleId = -1;   // the script module "ODB"; -1 while not registered

	static int s_iUseCount;
	static IODBScriptModule* s_pScriptModule;
	static IODBDefinitionListener* s_pItemListener;
};
