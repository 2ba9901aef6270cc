/*
 * Keeps the object database. Each element of a definition file's XML tree becomes a key: its path
 * maps in a key table to a handle, which is a game-database property id. That property stores an
 * index that points into both the creation-ordered key list and the list of value tables. ReadKeys
 * walks a tree depth-first, creating keys through CreateKey or, on a re-read, replacing an
 * existing key's values and telling its listeners afterwards. Queries turn a handle back into an
 * index through GetKeyIndex, then look up the named variant in that key's table. A checksum is
 * recorded per root key after each read, and a changed file comes back through OnFileChanged to be
 * read again.
 */
#include "engine/odb/ObjectDataBase.h"

#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/App.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/gdb/Property.h"
#include "engine/odb/XMLSectionData.h"
#include "engine/rsc/XMLFile.h"
#include "platform/os/Os.h"

#include <algorithm>
#include <cstring>

namespace {

using gdb::Database;

// A handle as a property id; 0 for one that no property id can have.
gdb::PropertyId AsPropertyId(long handle)
{
	const gdb::PropertyId id = static_cast<gdb::PropertyId>(handle);
	// The round trip catches a handle outside the id type's range, which would otherwise truncate
	// to some other, unrelated id.
	return static_cast<long>(id) == handle ? id : 0;
}

// Gives a path's depth: a root key has 0 backslashes, Tank\Engine has 1. GetSubKeys uses this to
// keep only one level below a prefix.
unsigned CountBackslashes(const char* text)
{
	unsigned n = 0;
	for (; *text; ++text)
		n += *text == '\\';
	return n;
}

}  // namespace

// --- Key table ---

CODBKeyTable::CODBKeyTable() : m_Order(kODBKeyOrderCapacity) {}

const char* CODBKeyTable::GetKeyForIndex(unsigned int index) const
{
	// Positions past the end answer null, like emptied positions, so callers that loop up to
	// GetSize also see nulls they must skip.
	if (index >= m_Order.GetSize())
		return nullptr;
	const base::CKeyString* key = m_Order[index];
	return key ? key->c_str() : nullptr;
}

unsigned int CODBKeyTable::GetSize() const { return m_Order.GetSize(); }

void CODBKeyTable::SetResult(const long& value, const char* name)
{
	bool inserted = false;
	// m_Order points at the key stored inside the table, not at a copy. Only a new path gets a
	// position, so setting an existing path again keeps its index, which GetKeyName depends on.
	const base::CKeyString& stored = Table::SetValueGetKey(value, base::CKeyString(name ? name : ""), inserted);
	if (inserted)
		m_Order.Add(&stored);
}

void CODBKeyTable::RemovePair(const char* name)
{
	const base::CKeyString key(name ? name : "");
	const base::CKeyString* stored = nullptr;
	if (!Table::FindKey(key, &stored))
		return;
	// The position is emptied rather than removed so that the indexes of all later keys stay where
	// their properties say they are.
	for (uint32_t i = 0; i < m_Order.GetSize(); ++i) {
		if (m_Order[i] == stored)
			m_Order[i] = nullptr;
	}
	Table::Erase(key);
}

void CODBKeyTable::Clear()
{
	m_Order.Clear();
	Table::Clear();
}

bool CODBKeyTable::Find(const char* path, long& handle, const char** stored) const
{
	const base::CKeyString* key = nullptr;
	const long* value = Table::GetValuePtr(base::CKeyString(path ? path : ""), &key);
	if (!value)
		return false;
	handle = *value;
	if (stored)
		*stored = key->c_str();
	return true;
}

// --- Checksum table ---

CODBChecksumTable::~CODBChecksumTable()
{
	// Each bucket's chain is freed head first; head ends as null, leaving no dangling bucket
	// pointers.
	for (SEntry*& head : m_pBuckets) {
		while (head) {
			SEntry* next = head->next;
			delete head;
			head = next;
		}
	}
}

void CODBChecksumTable::Set(long handle, int checksum)
{
	const unsigned bucket = BucketOf(handle);
	for (SEntry* e = m_pBuckets[bucket]; e; e = e->next) {
		if (e->handle == handle) {
			e->checksum = checksum;
			return;
		}
	}
	// A new entry goes in front of its bucket's chain. Example: handle 0x130 shifts to 0x13 = 19,
	// and 19 % 17 puts it in bucket 2.
	m_pBuckets[bucket] = new SEntry{handle, checksum, bucket, m_pBuckets[bucket]};
}

int CODBChecksumTable::Get(long handle) const
{
	for (const SEntry* e = m_pBuckets[BucketOf(handle)]; e; e = e->next) {
		if (e->handle == handle)
			return e->checksum;
	}
	// 0 doubles as "not recorded" and as the checksum of an unreadable file.
	return 0;
}

// --- Singleton ---

CObjectDataBase* CObjectDataBase::m_pSingleton = nullptr;
// Counts CreateSingleton calls not yet matched by DeleteSingleton, including the one GetSingleton
// makes on demand.
int CObjectDataBase::s_iUseCount = 0;
IODBScriptModule* CObjectDataBase::s_pScriptModule = nullptr;
IODBDefinitionListener* CObjectDataBase::s_pItemListener = nullptr;

void CObjectDataBase::SetScriptModule(IODBScriptModule* module)
{
	s_pScriptModule = module;
}

void CObjectDataBase::SetItemDefinitionListener(IODBDefinitionListener* listener)
{
	// The old listener leaves the live instance before the new one joins, so switching never
	// leaves both registered.
	if (m_pSingleton && s_pItemListener)
		m_pSingleton->RemoveDefinitionListener(s_pItemListener);
	s_pItemListener = listener;
	if (m_pSingleton && listener)
		m_pSingleton->AddDefinitionListener(listener);
}

void CObjectDataBase::CreateSingleton()
{
	if (!m_pSingleton) {
		m_pSingleton = new CObjectDataBase();
		base::InstanceMill.RegisterObject(base::IID_OBJECTDATABASE, m_pSingleton);
	}
	++s_iUseCount;
}

void CObjectDataBase::DeleteSingleton()
{
	if (!m_pSingleton)
		return;
	// Only the last outstanding use tears down; earlier calls just drop the count.
	if (--s_iUseCount > 0)
		return;
	// Puts the count back at zero, in case it was driven below zero.
	s_iUseCount = 0;
	CObjectDataBase* object = m_pSingleton;
	// Another reference holder keeps the object alive past Release, although the singleton pointer
	// and registration are cleared anyway; the log shows how many others hold it.
	if (object->GetRefCnt() != 1)
		logging.Log(base::LOG_INFO, "CObjectDataBase::DeleteSingleton() will not be deleted RefCount(%d)",
		            object->GetRefCnt() - 1);
	object->Release();
	m_pSingleton = nullptr;
	base::InstanceMill.RegisterObject(base::IID_OBJECTDATABASE, nullptr);
}

CObjectDataBase& CObjectDataBase::GetSingleton()
{
	if (!m_pSingleton) {
		app.BrellAssert(1, "ObjectDataBase Singleton object does not exist");
		// A reference must name an object: the object database is made on demand.
		CreateSingleton();
	}
	return *m_pSingleton;
}

CObjectDataBase* CObjectDataBase::GetSingletonPtr()
{
	// Reports when no instance exists, but still answers null rather than creating one.
	app.BrellAssert(m_pSingleton == nullptr, "ObjectDataBase Singleton object does not exist");
	return m_pSingleton;
}

// --- Construction ---

CObjectDataBase::CObjectDataBase()
{
	// Without a game database the folder id stays 0, and CreateKey then refuses every key.
	if (gdb::IGameDataBase* db = Database())
		m_ObjectsFolderID = db->CreateFolder(0, "Objects");
	app.BrellAssert(m_ObjectsFolderID == 0, "Can't create object folder");
	// The module id is kept so the destructor can remove exactly this registration.
	if (s_pScriptModule)
		m_iScriptModuleId = s_pScriptModule->AddModule();
	if (s_pItemListener)
		AddDefinitionListener(s_pItemListener);
}

CObjectDataBase::~CObjectDataBase()
{
	if (s_pItemListener)
		RemoveDefinitionListener(s_pItemListener);
	if (m_iScriptModuleId != -1 && s_pScriptModule)
		s_pScriptModule->RemoveModule(m_iScriptModuleId);
	// Values are owned variants, so every variant is deleted before its table.
	for (TODBValueTable* table : m_ValueTables) {
		DestroyValues(*table);
		delete table;
	}
	m_ValueTables.Clear();
	m_Keys.Clear();
}

void CObjectDataBase::QueryInterface(unsigned int id, void** out) const
{
	if (!out)
		return;
	*out = id == base::IID_OBJECTDATABASE
	           ? static_cast<void*>(static_cast<IObjectDataBase*>(const_cast<CObjectDataBase*>(this)))
	           : nullptr;
}

void CObjectDataBase::DestroyValues(TODBValueTable& table)
{
	// Walks the buckets directly because the table stores raw pointers that only this code
	// deletes.
	for (unsigned b = 0; b < table.GetHashTableSize(); ++b) {
		for (auto& entry : table._GetAt(b))
			delete entry.second;
	}
	table.Clear();
}

// --- Definition files ---

void CObjectDataBase::SetDefinitionFolder(const char* name) { m_DefinitionFolder = name ? name : ""; }

bool CObjectDataBase::GetKeyNameFromPath(const char* path, base::CString& rootName)
{
	// The folder test is a plain substring search, so it matches anywhere in the path and is
	// case-sensitive.
	if (!path || !*path || !strstr(path, m_DefinitionFolder.c_str()))
		return false;
	base::CString text(path);
	const int dot = text.find_last_of('.');
	if (dot >= 0)
		text.remove(dot, 0);
	const int slash = text.find_last_of('\\');
	// Everything after the last backslash; a path with none is taken whole.
	rootName = slash >= 0 ? text.substr(slash + 1) : text.c_str();
	return true;
}

bool CObjectDataBase::LoadDefinition(const char* rootName, base::IFile* file, const base::CStdXMLTreeNode* root)
{
	// The file is listened to even when its tree is missing, so a corrected file later arrives
	// through OnFileChanged and is read as a re-read.
	if (file)
		file->AddFileChangeListener(this);
	if (!rootName || !root) {
		app.BrellAssert(1, "CObjectDataBase::LoadDefinitionFile() no definitions read from \"%s\": %s",
		                file ? file->GetFileName() : "", rootName ? "the file holds no XML tree" : "no root key name");
		return false;
	}
	m_uRefusedKeys = 0;
	// reload is false only for the root: a root key that exists already is left as it is.
	ReadKeys(base::CString(rootName), *root, false);
	ReportRefusedKeys(rootName);

	// A listener may add or remove listeners while it is told.
	const std::vector<IODBDefinitionListener*> listeners = m_DefinitionListeners;
	for (IODBDefinitionListener* listener : listeners)
		listener->OnDefinitionLoaded(rootName);

	RecordChecksum(rootName, file);
	long handle = 0;
	// The answer is whether the root key exists now; it is false when CreateKey refused it.
	return m_Keys.Find(rootName, handle, nullptr);
}

bool CObjectDataBase::ReloadDefinition(const char* rootName, base::IFile* file, const base::CStdXMLTreeNode* root)
{
	if (!rootName || !root) {
		app.BrellAssert(1, "CObjectDataBase::OnFileChanged() no definitions read from \"%s\": %s",
		                file ? file->GetFileName() : "", rootName ? "the file holds no XML tree" : "no root key name");
		return false;
	}
	m_uRefusedKeys = 0;
	// Unlike a first load, an existing root key is read again here. A root that never got made
	// (for example after an earlier broken file) is created now. Definition listeners are not
	// told.
	ReadKeys(base::CString(rootName), *root, true);
	ReportRefusedKeys(rootName);
	RecordChecksum(rootName, file);
	long handle = 0;
	return m_Keys.Find(rootName, handle, nullptr);
}

bool CObjectDataBase::LoadDefinitionFile(const char* rootName, rsc::CXMLFile* file)
{
	if (!file) {
		app.BrellAssert(1, "CObjectDataBase::LoadDefinitionFile() no file for \"%s\"", rootName ? rootName : "");
		return false;
	}
	const bool loaded = LoadDefinition(rootName, file, file->GetRoot());
	// The tree is freed whether or not the load succeeded; the keys keep their own copies of the
	// values.
	file->Clear();
	return loaded;
}

void CObjectDataBase::OnFileChanged(base::IFile* file, unsigned long)
{
	// Only definition files are listened to, and they are XML resource files.
	rsc::CXMLFile* xml = dynamic_cast<rsc::CXMLFile*>(file);
	if (!xml)
		return;
	// The file is parsed again because its tree was freed after the previous read.
	xml->ReadXML(nullptr);
	base::CString rootName;
	// Changed files outside the definition folder are ignored, but their tree is still freed
	// below.
	if (GetKeyNameFromPath(xml->GetFileName(), rootName))
		ReloadDefinition(rootName.c_str(), xml, xml->GetRoot());
	xml->Clear();
}

void CObjectDataBase::ReadKeys(const base::CString& path, const base::CStdXMLTreeNode& node, bool reload)
{
	long handle = 0;
	TODBValueTable* table = nullptr;
	bool reread = false;
	if (m_Keys.Find(path.c_str(), handle, nullptr)) {
		// On a first load an existing key is skipped with all its children.
		if (!reload)
			return;
		table = GetValueTable(handle);
		// The old values are deleted before the attributes are read, so a value the file no longer
		// has disappears.
		if (table)
			DestroyValues(*table);
		reread = true;
	} else {
		handle = CreateKey(path);
		// Children of a refused key are not attempted, so they never add to the refused count.
		if (!handle)
			return;  // nothing below a refused key can be made either
		// CreateKey has just appended this key's table, so the last table is the new key's.
		table = m_ValueTables.back();
	}

	if (table && node.GetAttributes()) {
		base::TXMLAttributes& attributes = *node.GetAttributes();
		for (unsigned b = 0; b < attributes.GetHashTableSize(); ++b) {
			for (const auto& entry : attributes._GetAt(b)) {
				const char* name = entry.first.c_str();
				// CXMLSectionData::ReadXMLKeyValue converts the attribute by its name's first
				// letter; a null answer means the attribute was refused, and nothing is stored for
				// it.
				base::CVariant* value = CXMLSectionData::ReadXMLKeyValue(attributes, name, new base::CVariant, true);
				if (!value)
					continue;
				bool inserted = false;
				const base::CKeyString key(name);
				// A value of the same name already in the table is deleted first, since SetValue
				// only swaps the pointer.
				if (base::CVariant** old = table->GetValuePtr(key, nullptr))
					delete *old;
				table->SetValue(value, key, inserted);
			}
		}
	}

	for (const base::CStdXMLTreeNode* child : node.GetChildNodeList()) {
		if (!child)
			continue;
		base::CString childPath(path);
		childPath += '\\';
		childPath += child->Name();
		// Children always pass reload as true. Two sibling elements with the same tag share one
		// key: the second element replaces the first's values and its listeners are told.
		ReadKeys(childPath, *child, true);
	}

	// Listeners hear about a key only after all its children have been read, so children are
	// announced before their parent.
	if (reread) {
		auto it = m_KeyListeners.find(handle);
		if (it != m_KeyListeners.end()) {
			// Listeners are told from a copy, so a listener may remove itself while being told.
			const std::vector<IODBKeyListener*> listeners = it->second;
			for (IODBKeyListener* listener : listeners)
				listener->OnKeyReloaded(handle);
		}
	}
}

long CObjectDataBase::CreateKey(const base::CString& path)
{
	gdb::IGameDataBase* db = Database();
	// Once kODBMaxKeys keys exist, further keys are refused, so every index fits the signed 16-bit
	// field written below.
	if (!db || m_ObjectsFolderID == 0 || m_iKeyCounter >= kODBMaxKeys) {
		++m_uRefusedKeys;
		return 0;
	}
	// The property shows the path as far as a property name holds it; the
	// key itself keeps the whole path.
	char name[gdb::kPropertyNameChars + 1];
	// Long paths are cut to the property name's length and terminated by hand; the key table still
	// holds the full path.
	path.copy(name, gdb::kPropertyNameChars + 1);
	name[gdb::kPropertyNameChars] = 0;
	const gdb::PropertyId id = db->CreateProperty(m_ObjectsFolderID, name, gdb::fccT_ODBKEY, 1);
	if (!id) {
		++m_uRefusedKeys;
		return 0;
	}
	gdb::SDataRef ref{};
	if (void* data = db->Lock(id, nullptr, &ref, gdb::kLockSilent)) {
		const int16_t index = static_cast<int16_t>(m_iKeyCounter);
		// memcpy writes the index without assuming the property data is aligned for an int16_t.
		memcpy(data, &index, sizeof index);
		db->UnlockWithoutEvents(id);
	}
	// The counter, the key table's order and m_ValueTables grow together. Key index i names both
	// the i-th stored path and m_ValueTables[i].
	++m_iKeyCounter;
	m_Keys.Set(path.c_str(), id);
	m_ValueTables.Add(new TODBValueTable);
	return id;
}

void CObjectDataBase::ReportRefusedKeys(const char* rootName)
{
	// Reports only when something was refused, then resets so the next read starts counting from
	// zero.
	app.BrellAssert(m_uRefusedKeys != 0,
	                "CObjectDataBase: %u keys of \"%s\" were not created (%d keys of at most %d, object folder %d)",
	                m_uRefusedKeys, rootName, m_iKeyCounter, kODBMaxKeys, m_ObjectsFolderID);
	m_uRefusedKeys = 0;
}

void CObjectDataBase::RecordChecksum(const char* rootName, base::IFile* file)
{
	long handle = 0;
	if (m_Keys.Find(rootName, handle, nullptr))
		m_FileChecksums.Set(handle, CalcFileChecksum(file));
}

int CObjectDataBase::CalcFileChecksum(base::IFile* file)
{
	base::IFileAccessor* accessor = file ? file->GetFileAccessor() : nullptr;
	if (!accessor)
		return 0;
	uint32_t h = 0;
	bool whole = false;
	if (accessor->Open(base::FILEMODE_READ)) {
		const int size = accessor->GetSize();
		if (size >= 0) {
			// The static buffer keeps 64 KiB off the stack; it is shared, so checksum calls must
			// not overlap.
			static unsigned char s_Buffer[kODBChecksumChunk];
			int left = size;
			while (left > 0) {
				const int want = std::min(left, static_cast<int>(kODBChecksumChunk));
				const int got = accessor->Read(s_Buffer, want);
				if (got <= 0)
					break;
				for (int i = 0; i < got; ++i)
					h = h * 8u + (h >> 14) + s_Buffer[i];
				// Taking the minimum keeps left from going negative if Read reports more bytes
				// than were asked for.
				left -= std::min(got, left);
			}
			// A short read leaves left above 0, and the result becomes 0 instead of a checksum of
			// part of the file.
			whole = left == 0;
		}
		accessor->Close();
	}
	accessor->Release();
	return whole ? static_cast<int>(h) : 0;
}

// --- Keys ---

bool CObjectDataBase::GetKeyIndex(long handle, int& index)
{
	gdb::IGameDataBase* db = Database();
	const gdb::PropertyId id = AsPropertyId(handle);
	// The type and size checks keep an id of some other property from being read as a key index.
	if (!db || !id || db->GetPropertyFCC(id) != gdb::fccT_ODBKEY ||
	    db->GetPropertySize(id) < static_cast<int>(sizeof(int16_t)))
		return false;
	// A property that someone holds locked cannot be read without breaking
	// that lock.
	if (db->IsPropertyLocked(id))
		return false;
	gdb::SDataRef ref{};
	const void* data = db->Lock(id, nullptr, &ref, gdb::kLockSilent);
	if (!data)
		return false;
	int16_t value = 0;
	memcpy(&value, data, sizeof value);
	db->UnlockWithoutEvents(id);
	// A negative stored index is passed on; callers check the range.
	index = value;
	return true;
}

TODBValueTable* CObjectDataBase::GetValueTable(long handle)
{
	int index = 0;
	// The range check keeps a stored index that has no value table from being used to index the
	// list.
	if (!GetKeyIndex(handle, index) || index < 0 || static_cast<uint32_t>(index) >= m_ValueTables.GetSize())
		return nullptr;
	return m_ValueTables[static_cast<uint32_t>(index)];
}

base::CVariant* CObjectDataBase::FindValue(long handle, const char* name)
{
	TODBValueTable* table = GetValueTable(handle);
	// A missing name is looked up as the empty name.
	return table ? (*table)[name ? name : ""] : nullptr;
}

unsigned int CObjectDataBase::GetRootKeyCount()
{
	unsigned int count = 0;
	for (unsigned i = 0; i < m_Keys.GetSize(); ++i) {
		const char* path = m_Keys.GetKeyForIndex(i);
		if (!path) {
			app.BrellAssert(1, "Erm, Sir, you obviously have lost your key name...");
			continue;
		}
		// A key counts as a root key when its path has no backslash.
		count += !strchr(path, '\\');
	}
	return count;
}

const char* CObjectDataBase::GetRootKeyName(unsigned int index)
{
	unsigned int n = 0;
	for (unsigned i = 0; i < m_Keys.GetSize(); ++i) {
		const char* path = m_Keys.GetKeyForIndex(i);
		if (!path) {
			app.BrellAssert(1, "Erm, Sir, you obviously have lost your key name...");
			continue;
		}
		// n counts only root keys, so index is a position among root keys. Each call scans every
		// key, so walking all root names costs a scan per name.
		if (!strchr(path, '\\') && n++ == index)
			return path;
	}
	app.BrellAssert(1, "index out of bounds.");
	return nullptr;
}

void CObjectDataBase::AddKeyListener(long handle, IODBKeyListener* listener)
{
	if (listener)
		m_KeyListeners[handle].push_back(listener);
}

void CObjectDataBase::RemoveKeyListener(IODBKeyListener* listener)
{
	for (auto it = m_KeyListeners.begin(); it != m_KeyListeners.end();) {
		std::vector<IODBKeyListener*>& list = it->second;
		list.erase(std::remove(list.begin(), list.end(), listener), list.end());
		// A handle whose list becomes empty is dropped from the map altogether.
		it = list.empty() ? m_KeyListeners.erase(it) : std::next(it);
	}
}

void CObjectDataBase::AddDefinitionListener(IODBDefinitionListener* listener)
{
	if (listener)
		m_DefinitionListeners.push_back(listener);
}

void CObjectDataBase::RemoveDefinitionListener(IODBDefinitionListener* listener)
{
	auto it = std::find(m_DefinitionListeners.begin(), m_DefinitionListeners.end(), listener);
	if (it != m_DefinitionListeners.end())
		m_DefinitionListeners.erase(it);
}

const char* CObjectDataBase::GetKeyName(long handle)
{
	int index = 0;
	if (!GetKeyIndex(handle, index) || index < 0)
		return nullptr;
	// The stored index is the key's position in creation order, which is why the index doubles as
	// a key-table position.
	return m_Keys.GetKeyForIndex(static_cast<unsigned>(index));
}

long CObjectDataBase::OpenSubKey(long handle, const char* subPath)
{
	if (!handle || !subPath)
		return 0;
	const char* path = GetKeyName(handle);
	if (!path)
		return 0;
	base::CString full(path);
	// Example: Tank with Engine gives Tank\Engine, and Tank with \Engine gives the same path.
	if (*subPath != '\\')
		full += '\\';
	full += subPath;
	return OpenKey(full.c_str());
}

long CObjectDataBase::OpenKey(const char* path)
{
	long handle = 0;
	return path && m_Keys.Find(path, handle, nullptr) ? handle : 0;
}

unsigned int CObjectDataBase::GetSubKeys(long handle, std::vector<long>& out, const char* path)
{
	// With a key instead of a path, its children are the keys below its
	// path and one backslash further down.
	base::CString prefix;
	unsigned depth = 0;
	if (path) {
		prefix = path;
		depth = CountBackslashes(path);
	} else {
		const char* name = GetKeyName(handle);
		if (!name)
			return 0;
		prefix = name;
		prefix += '\\';
		depth = CountBackslashes(prefix.c_str());
	}
	const size_t length = prefix.length();
	for (unsigned i = 0; i < m_Keys.GetSize(); ++i) {
		const char* key = m_Keys.GetKeyForIndex(i);
		// The prefix compares without regard to case, like key paths. An empty path matches every
		// key and keeps only depth 0, the root keys.
		if (!key || os::StrNICmp(key, prefix.c_str(), length) != 0 || CountBackslashes(key) != depth)
			continue;
		long found = 0;
		// The path is looked up again to get its handle, since the order list holds only paths.
		if (m_Keys.Find(key, found, nullptr))
			out.push_back(found);
	}
	// out is not cleared first, so the count includes anything it held before.
	return static_cast<unsigned int>(out.size());
}

// Swapping with an empty vector also gives back the capacity, which clear would keep.
void CObjectDataBase::FreeKeyList(std::vector<long>& list) { std::vector<long>().swap(list); }

// --- Values ---

bool CObjectDataBase::QueryValue(long handle, const char* name, base::CVariant& out)
{
	if (!handle) {
		app.BrellAssert(1, "KeyHandle is invalid");
		return false;
	}
	const base::CVariant* value = FindValue(handle, name);
	if (!value)
		return false;
	out = *value;
	return true;
}

bool CObjectDataBase::QueryBoolValue(long handle, const char* name, bool* found)
{
	const base::CVariant* value = FindValue(handle, name);
	if (found)
		*found = value != nullptr;
	// Only a value that converts to exactly 1 is true; 2 or -1 answer false.
	return value && static_cast<int>(*value) == 1;
}

int CObjectDataBase::QueryIntValue(long handle, const char* name, bool* found)
{
	const base::CVariant* value = FindValue(handle, name);
	if (found)
		*found = value != nullptr;
	return value ? static_cast<int>(*value) : 0;
}

float CObjectDataBase::QueryFloatValue(long handle, const char* name, bool* found)
{
	// found is cleared first and set only once the value is known to exist.
	if (found)
		*found = false;
	if (!handle)
		return 0.0f;
	// Unlike the other queries, a bad handle is reported here with the name of the property it
	// points at.
	if (!IsValidKey(handle)) {
		gdb::IGameDataBase* db = Database();
		const char* property = db ? db->GetPropertyName(AsPropertyId(handle)) : nullptr;
		app.BrellAssert(1,
		                "CObjectDataBase::QueryFloatValue() Keyhandle %X don't point at valid ODBKey property, "
		                "pointing at \"%s\"! Can not get parameter \"%s\"!",
		                static_cast<unsigned>(handle), property ? property : "", name ? name : "");
		return 0.0f;
	}
	int index = 0;
	if (!GetKeyIndex(handle, index))
		return 0.0f;
	// An index with no value table is reported, not only refused.
	if (index < 0 || static_cast<uint32_t>(index) >= m_ValueTables.GetSize()) {
		app.BrellAssert(1, "CObjectDataBase::QueryFloatValue() Vector is invalid!!! size: %d index: %d",
		                static_cast<int>(m_ValueTables.GetSize()), index);
		return 0.0f;
	}
	const base::CVariant* value = (*m_ValueTables[static_cast<uint32_t>(index)])[name ? name : ""];
	if (!value)
		return 0.0f;
	if (found)
		*found = true;
	return static_cast<float>(*value);
}

const char* CObjectDataBase::QueryStringValue(long handle, const char* name, const char* defaultText)
{
	const base::CVariant* value = FindValue(handle, name);
	if (!value)
		return defaultText;
	// A quad has no text (the variant reports it): the caller gets its default.
	const char* text = *value;
	return text ? text : defaultText;
}

const char* CObjectDataBase::QueryStringValue(long handle, const char* name, base::CString& out)
{
	const base::CVariant* value = FindValue(handle, name);
	if (!value)
		return nullptr;
	const char* text = *value;
	out = text ? text : "";
	return out.c_str();
}

const float* CObjectDataBase::QueryVectorValue(long handle, const char* name)
{
	const base::CVariant* value = FindValue(handle, name);
	return value ? static_cast<const float*>(*value) : nullptr;
}

bool CObjectDataBase::QueryStringListValue(long handle, const char* name, const char* separator,
                                           base::TArray<base::CString*>& out)
{
	const base::CVariant* value = FindValue(handle, name);
	if (!value)
		return false;
	const char* text = *value;
	if (!text)
		text = "";
	const size_t step = separator ? strlen(separator) : 0;
	if (step > 0) {
		// Example: a;b;;c with ; gives a, b, an empty piece, then c after the loop. An empty
		// separator skips the loop, giving the whole text as one piece.
		for (const char* at = strstr(text, separator); at; at = strstr(text, separator)) {
			out.Add(new base::CString(text, 0, static_cast<int>(at - text)));
			text = at + step;
		}
	}
	// The text after the last separator is always added, so an existing value gives at least one
	// piece, even when empty.
	out.Add(new base::CString(text));
	return true;
}

void CObjectDataBase::SetValue(long handle, const char* name, base::CVariant value)
{
	TODBValueTable* table = GetValueTable(handle);
	if (!table)
		return;
	base::CVariant** stored = table->GetValuePtr(base::CKeyString(name ? name : ""), nullptr);
	// Only an existing value is replaced; no value is ever created here.
	if (!stored || !*stored)
		return;
	// A type mismatch is reported, but the new value is still assigned.
	app.BrellAssert((*stored)->getType() != value.getType(), "ODB::SetValue: different type of variant");
	**stored = value;
}

// --- Paths ---

void CObjectDataBase::FindKeysByName(const char* name, std::vector<const char*>& out)
{
	if (!name)
		return;
	base::CString ending("\\");
	ending += name;
	// The path's last component is the name (Tank\EngineX\Engine ends in
	// Engine although an earlier component begins with it).
	const size_t length = ending.length();
	for (unsigned i = 0; i < m_Keys.GetSize(); ++i) {
		const char* key = m_Keys.GetKeyForIndex(i);
		const size_t keyLength = key ? strlen(key) : 0;
		// The suffix compare is case-sensitive, unlike key lookups. A root key has no backslash,
		// so it never matches its own name.
		if (keyLength >= length && strcmp(key + keyLength - length, ending.c_str()) == 0)
			out.push_back(key);
	}
}

const char* CObjectDataBase::GetRootKeyNameOfPath(const char* path)
{
	if (!path)
		return nullptr;
	// A leading backslash is skipped: \Tank\Engine and Tank\Engine both give Tank.
	if (*path == '\\')
		++path;
	const char* end = strchr(path, '\\');
	const base::CString root(path, 0, end ? static_cast<int>(end - path) : static_cast<int>(strlen(path)));
	long handle = 0;
	const char* stored = nullptr;
	// The stored spelling is returned, which may differ in case from the path passed in.
	return m_Keys.Find(root.c_str(), handle, &stored) ? stored : nullptr;
}

// Purely a text test; the path need not name an existing key.
bool CObjectDataBase::IsRootKey(const char* path) { return path && !strchr(path, '\\'); }

bool CObjectDataBase::IsValidKey(long handle)
{
	gdb::IGameDataBase* db = Database();
	const gdb::PropertyId id = AsPropertyId(handle);
	// Only the property's type is checked; its stored index is checked later by GetKeyIndex and
	// the value-table lookups.
	return db && id && db->GetPropertyFCC(id) == gdb::fccT_ODBKEY;
}

// Only root key handles have checksums recorded; any other handle answers 0.
int CObjectDataBase::GetFileChecksum(long rootHandle) { return m_FileChecksums.Get(rootHandle); }
