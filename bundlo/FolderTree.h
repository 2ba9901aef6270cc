// The tree of one source: folder nodes, file entries, the per-folder name
// index and the resolution of engine paths inside a tree.
//
// Names compare as _stricmp compares (ASCII letters folded). Inside a folder
// the first file entry of a name decides and the last subfolder of a name is
// taken; the index keeps exactly those rules, it only makes them fast in
// folders of many items.
#pragma once

#include "bundlo/Pooled.h"

#include <cstddef>
#include <cstdint>

namespace Bundlo {

constexpr size_t kMaxNameBytes = 255;        // one-byte length in a pack
constexpr size_t kMaxFolderPathChars = 255;  // a folder's full path, both backslashes included
constexpr size_t kIndexMinItems = 8;         // folders below this are scanned
constexpr int kMaxPathOps = 256;             // steps of one path; longer paths do not resolve

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
uint32_t HashNoCase(const char* text, size_t length);
bool EqualNoCase(const char* a, size_t aLength, const char* b, size_t bLength);

// The one check of entry and folder names, from packs, from disk folders and
// from callers of the writer: 1 to 255 bytes, not "." or "..", and no "\",
// "/" or NUL.
bool IsValidEntryName(const char* name, size_t length);

struct SNameRef
{
	const char* pText = nullptr;
	uint32_t nLength = 0;
	uint32_t nHash = 0;
};

struct SFolderNode;

struct SFileEntry : CPooled
{
	CPoolString m_sName;
	uint32_t m_nHash = 0;
	uint64_t m_nOffset = 0;
	uint64_t m_nStoredSize = 0;
	uint32_t m_nMode = 0;
	uint8_t m_nType = 0;
	SFolderNode* m_pFolder = nullptr;

	// The pack's path for a pack entry, the full disk path for a disk file.
	CPoolString SourcePath() const;
};

// Open-addressing table from a name to the item that a lookup must answer,
// with a bit filter of the names in front of it: a name the folder does not
// hold is usually turned away without touching the table. Names are never
// removed, so the filter has no false negatives.
template <typename T>
class TNameIndex
{
public:
	bool Active() const { return !m_aSlots.empty(); }
	T* Find(const SNameRef& name) const;
	// Makes the item the answer for its name.
	void Set(T* item) { Put(item, true); }
	// Makes the item the answer unless its name has one.
	void SetIfAbsent(T* item) { Put(item, false); }

private:
	struct SSlot
	{
		T* pItem;
		uint32_t nHash;
	};
	void Put(T* item, bool replace);
	void Grow();
	size_t FilterBit(uint32_t hash) const
	{
		return ((hash ^ (hash >> 16)) * 0x85EBCA6Bu) & (m_aFilter.size() * 64 - 1);
	}
	TPoolVector<SSlot> m_aSlots;
	TPoolVector<uint64_t> m_aFilter;  // 8 bits per slot
	size_t m_nUsed = 0;
};

struct SFolderNode : CPooled
{
	~SFolderNode();

	CPoolString m_sName;
	CPoolString m_sFullPath;    // "\" for the root, else parent's + name + "\"
	CPoolString m_sSourcePath;  // pack path, or the disk folder's path with a trailing "\"
	uint32_t m_nHash = 0;
	bool m_bDisk = false;       // a folder of a disk folder source
	SFolderNode* m_pParent = nullptr;
	TPoolVector<SFileEntry*> m_aFiles;      // owned, in order
	TPoolVector<SFolderNode*> m_aFolders;   // owned, in order

	// A root node of a source.
	static SFolderNode* NewRoot(const char* sourcePath, bool disk);
	// Appends a subfolder (the caller has checked the name and the path length).
	SFolderNode* AddFolder(const char* name, size_t length);
	// Appends an entry as read from a pack or a disk folder.
	void AppendFile(SFileEntry* entry);
	// Inserts a new entry before the first whose name is not smaller; the
	// caller has made sure that no entry of that name answers a lookup.
	void InsertFileSorted(SFileEntry* entry);

	SFileEntry* FindFile(const SNameRef& name) const;
	SFolderNode* FindFolder(const SNameRef& name) const;
	SFolderNode* FindFolderExact(const char* name) const;

private:
	TNameIndex<SFileEntry> m_FileIndex;
	TNameIndex<SFolderNode> m_FolderIndex;
};

// A folder path as a list of steps, parsed once and resolved in any tree.
class CFolderPath
{
public:
	// False when the path has more steps than a lookup follows.
	bool Parse(const char* path, size_t length);
	// Resolution from a start folder: a separator restarts at the root, ".."
	// goes to the parent (the root has none), a name goes to the last
	// subfolder of that name. Null when a name is not found.
	SFolderNode* Resolve(SFolderNode* root, SFolderNode* start) const;

private:
	enum EStep : uint8_t { kStepRoot, kStepParent, kStepName };
	// Plain fields, so that the step table is not filled in on every
	// construction (a lookup makes one path object); only the first m_nSteps
	// steps are ever read.
	struct SStep
	{
		EStep eStep;
		uint32_t nLength;
		uint32_t nHash;
		const char* pText;
	};
	SStep m_aSteps[kMaxPathOps];
	int m_nSteps = 0;
};

// A file name split at its last separator into a folder path and a file part.
class CFileName
{
public:
	bool Parse(const char* name);
	// The entry a lookup answers: the first entry of the name in the resolved
	// folder, when its type byte is 0 (deleted markers are found too).
	SFileEntry* Find(SFolderNode* root, SFolderNode* start) const;
	SFolderNode* ResolveFolder(SFolderNode* root, SFolderNode* start) const { return m_Folder.Resolve(root, start); }
	const SNameRef& File() const { return m_File; }

private:
	CFolderPath m_Folder;
	SNameRef m_File;
};

}  // namespace Bundlo
