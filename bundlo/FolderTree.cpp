/*
 * Builds and searches the tree of one source. Names are hashed and compared with ASCII letters
 * folded. Each folder keeps its files and subfolders in order and also fills a TNameIndex once it
 * holds eight items of a kind. Paths are parsed once into steps that can be resolved in any
 * source's tree. A lookup runs CFileName::Parse, then Resolve walks the folders through
 * FindFolder, then FindFile picks the entry. Each index is built by replaying the items in order,
 * so it answers exactly as the linear scans do: the first file, the last folder.
 */
#include "bundlo/FolderTree.h"

#include "platform/os/Os.h"

#include <cstring>

namespace Bundlo {

namespace {

// Only 'A' to 'Z' are folded, because the unsigned subtraction wraps for bytes below 'A' and one
// compare covers both ends. 'G' (0x47) gives 6 < 26 and becomes 0x67 'g', '[' (0x5B) gives 26 and
// stays, and bytes above 0x7F never change.
inline uint8_t Fold(uint8_t c)
{
	return static_cast<uint8_t>(c | (static_cast<uint8_t>(c - 'A') < 26u ? 0x20 : 0));
}

// The reference points into text, so the caller's string must outlive it.
SNameRef MakeRef(const char* text, size_t length)
{
	return SNameRef{text, static_cast<uint32_t>(length), HashNoCase(text, length)};
}

// A full case-folded compare, reached only after the hashes agree, so a hash collision never gives
// a wrong match.
template <typename T>
bool Matches(const T* item, const SNameRef& name)
{
	return EqualNoCase(item->m_sName.data(), item->m_sName.size(), name.pText, name.nLength);
}

}  // namespace

// A xor-then-multiply hash over the folded bytes, so names that differ only in ASCII case hash
// alike; every m_nHash, the index and its filter depend on that.
uint32_t HashNoCase(const char* text, size_t length)
{
	uint32_t hash = 2166136261u;
	for (size_t i = 0; i < length; ++i)
		hash = (hash ^ Fold(static_cast<uint8_t>(text[i]))) * 16777619u;
	return hash;
}

// Different lengths never match, because folding maps one byte to one byte.
bool EqualNoCase(const char* a, size_t aLength, const char* b, size_t bLength)
{
	if (aLength != bLength)
		return false;
	// Names are mostly asked for in the case they are stored in.
	if (memcmp(a, b, aLength) == 0)
		return true;
	for (size_t i = 0; i < aLength; ++i)
		if (Fold(static_cast<uint8_t>(a[i])) != Fold(static_cast<uint8_t>(b[i])))
			return false;
	return true;
}

// Example: "a.b" and "..." pass, while ".", "..", "x/y" and any 256-byte name fail.
bool IsValidEntryName(const char* name, size_t length)
{
	if (!name || length == 0 || length > kMaxNameBytes)
		return false;
	if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'))
		return false;
	for (size_t i = 0; i < length; ++i)
		if (name[i] == 0 || IsPathSeparator(name[i]))
			return false;
	return true;
}

// In a pack, every folder shares the pack's path. In a disk source, the folder path ends in a
// separator, so appending the name gives the file's path. An entry in no folder yields an empty
// string.
CPoolString SFileEntry::SourcePath() const
{
	if (!m_pFolder)
		return CPoolString();
	CPoolString path = m_pFolder->m_sSourcePath;
	if (m_pFolder->m_bDisk)
		path += m_sName;
	return path;
}

// --- Name index ---

template <typename T>
T* TNameIndex<T>::Find(const SNameRef& name) const
{
	// The filter is checked first: a clear bit proves the name was never put, so most misses cost
	// no probing.
	const size_t bit = FilterBit(name.nHash);
	if (!(m_aFilter[bit >> 6] >> (bit & 63) & 1))
		return nullptr;
	// The slot count is a power of two (32, then doubling), so a mask replaces a modulo. Put keeps
	// the table at most half full, so every probe reaches an empty slot and ends.
	const size_t mask = m_aSlots.size() - 1;
	for (size_t i = name.nHash & mask;; i = (i + 1) & mask) {
		const SSlot& slot = m_aSlots[i];
		if (!slot.pItem)
			return nullptr;
		if (slot.nHash == name.nHash && Matches(slot.pItem, name))
			return slot.pItem;
	}
}

template <typename T>
void TNameIndex<T>::Put(T* item, bool replace)
{
	// The table grows before it would pass half full: with 32 slots and 16 used, (16+1)*2 = 34 >
	// 32, so it doubles to 64. An empty table grows to 32 on its first Put.
	if ((m_nUsed + 1) * 2 > m_aSlots.size())
		Grow();
	const size_t mask = m_aSlots.size() - 1;
	const SNameRef name{item->m_sName.data(), static_cast<uint32_t>(item->m_sName.size()), item->m_nHash};
	for (size_t i = name.nHash & mask;; i = (i + 1) & mask) {
		SSlot& slot = m_aSlots[i];
		if (!slot.pItem) {
			slot = SSlot{item, name.nHash};
			++m_nUsed;
			const size_t bit = FilterBit(name.nHash);
			m_aFilter[bit >> 6] |= 1ull << (bit & 63);
			return;
		}
		// An equal name already has its answer: Set replaces it, SetIfAbsent keeps it, and the
		// used count does not change.
		if (slot.nHash == name.nHash && Matches(slot.pItem, name)) {
			if (replace)
				slot.pItem = item;
			return;
		}
	}
}

template <typename T>
void TNameIndex<T>::Grow()
{
	// The filter is sized from the slot count at eight bits per slot (32 slots give four words,
	// 256 bits). A new size moves every filter bit, so both are rebuilt from the old slots.
	TPoolVector<SSlot> old;
	old.swap(m_aSlots);
	m_aSlots.assign(old.empty() ? 32 : old.size() * 2, SSlot{nullptr, 0});
	m_aFilter.assign(m_aSlots.size() / 8, 0);
	const size_t mask = m_aSlots.size() - 1;
	// Old slots hold distinct names, so reinsertion needs no name compare, only a probe to the
	// next free slot.
	for (const SSlot& s : old) {
		if (!s.pItem)
			continue;
		const size_t bit = FilterBit(s.nHash);
		m_aFilter[bit >> 6] |= 1ull << (bit & 63);
		size_t i = s.nHash & mask;
		while (m_aSlots[i].pItem)
			i = (i + 1) & mask;
		m_aSlots[i] = s;
	}
}

// The member definitions live in this file, so both item types used by folder nodes are
// instantiated here.
template class TNameIndex<SFileEntry>;
template class TNameIndex<SFolderNode>;

// --- Folder nodes ---

SFolderNode::~SFolderNode()
{
	// A node owns its entries and subfolders, so deleting a root frees the whole tree.
	for (SFileEntry* e : m_aFiles)
		delete e;
	for (SFolderNode* f : m_aFolders)
		delete f;
}

SFolderNode* SFolderNode::NewRoot(const char* sourcePath, bool disk)
{
	SFolderNode* root = new SFolderNode;
	if (!root)
		return nullptr;
	root->m_sFullPath.assign(1, '\\');
	root->m_sSourcePath = sourcePath ? sourcePath : "";
	root->m_bDisk = disk;
	return root;
}

SFolderNode* SFolderNode::AddFolder(const char* name, size_t length)
{
	SFolderNode* f = new SFolderNode;
	if (!f)
		return nullptr;
	f->m_sName.assign(name, length);
	f->m_nHash = HashNoCase(name, length);
	f->m_sFullPath = m_sFullPath;
	f->m_sFullPath.append(name, length);
	f->m_sFullPath += '\\';
	f->m_sSourcePath = m_sSourcePath;
	// Only disk folders extend the source path. Folders inside a pack keep the pack's path, which
	// SourcePath relies on.
	if (m_bDisk) {
		f->m_sSourcePath.append(name, length);
		f->m_sSourcePath += '\\';
	}
	f->m_bDisk = m_bDisk;
	f->m_pParent = this;
	// An active index takes each new folder. When the eighth folder arrives, the index is built
	// from all of them in order with Set, so a later folder of an equal name overrides an earlier
	// one, as FindFolder's backward scan does.
	m_aFolders.push_back(f);
	// The last subfolder of a name answers, so the newest one takes the name.
	if (m_FolderIndex.Active())
		m_FolderIndex.Set(f);
	else if (m_aFolders.size() >= kIndexMinItems)
		for (SFolderNode* each : m_aFolders)
			m_FolderIndex.Set(each);
	return f;
}

void SFolderNode::AppendFile(SFileEntry* entry)
{
	entry->m_pFolder = this;
	entry->m_nHash = HashNoCase(entry->m_sName.data(), entry->m_sName.size());
	// When the eighth file arrives, the index is built in order with SetIfAbsent, so the earliest
	// entry of a name stays the answer, matching FindFile's forward scan.
	m_aFiles.push_back(entry);
	// The first entry of a name answers.
	if (m_FileIndex.Active())
		m_FileIndex.SetIfAbsent(entry);
	else if (m_aFiles.size() >= kIndexMinItems)
		for (SFileEntry* each : m_aFiles)
			m_FileIndex.SetIfAbsent(each);
}

void SFolderNode::InsertFileSorted(SFileEntry* entry)
{
	entry->m_pFolder = this;
	entry->m_nHash = HashNoCase(entry->m_sName.data(), entry->m_sName.size());
	size_t at = 0;
	// A linear scan finds the insertion point: the first entry whose name does not compare below
	// the new one in stricmp order.
	while (at < m_aFiles.size() && os::StrICmp(m_aFiles[at]->m_sName.c_str(), entry->m_sName.c_str()) < 0)
		++at;
	m_aFiles.insert(m_aFiles.begin() + static_cast<ptrdiff_t>(at), entry);
	// Every entry of an equal name is not smaller, so the new one precedes
	// them all and becomes the first match.
	if (m_FileIndex.Active())
		m_FileIndex.Set(entry);
	else if (m_aFiles.size() >= kIndexMinItems)
		for (SFileEntry* each : m_aFiles)
			m_FileIndex.SetIfAbsent(each);
}

SFileEntry* SFolderNode::FindFile(const SNameRef& name) const
{
	if (m_FileIndex.Active())
		return m_FileIndex.Find(name);
	// With no index, the forward scan returns the first entry of the name, and the hash check
	// skips most string compares.
	for (SFileEntry* e : m_aFiles)
		if (e->m_nHash == name.nHash && Matches(e, name))
			return e;
	return nullptr;
}

SFolderNode* SFolderNode::FindFolder(const SNameRef& name) const
{
	if (m_FolderIndex.Active())
		return m_FolderIndex.Find(name);
	// The scan runs backwards, so the last subfolder of a name answers.
	for (size_t i = m_aFolders.size(); i-- > 0;)
		if (m_aFolders[i]->m_nHash == name.nHash && Matches(m_aFolders[i], name))
			return m_aFolders[i];
	return nullptr;
}

// This compare is case-sensitive, unlike FindFolder: "Data" does not find "data".
SFolderNode* SFolderNode::FindFolderExact(const char* name) const
{
	for (SFolderNode* f : m_aFolders)
		if (f->m_sName == name)
			return f;
	return nullptr;
}

// --- Paths ---

bool CFolderPath::Parse(const char* path, size_t length)
{
	m_nSteps = 0;
	size_t p = 0;
	while (p < length) {
		if (m_nSteps == kMaxPathOps)
			return false;
		SStep& step = m_aSteps[m_nSteps++];
		if (IsPathSeparator(path[p])) {
			step.eStep = kStepRoot;
			++p;
		} else if (path[p] == '.' && p + 1 < length && path[p + 1] == '.' &&
		           (p + 2 == length || IsPathSeparator(path[p + 2]))) {
			step.eStep = kStepParent;
			// This skips both dots and the separator after them. For a bare ".." at the end, p
			// passes length and the loop stops.
			p += 3;
		} else {
			size_t end = p;
			while (end < length && !IsPathSeparator(path[end]))
				++end;
			step.eStep = kStepName;
			step.pText = path + p;
			step.nLength = static_cast<uint32_t>(end - p);
			// The hash is computed once here, so resolving the same path in many source trees
			// never hashes it again.
			step.nHash = HashNoCase(step.pText, step.nLength);
			p = end + 1;  // past the separator that ended the name
		}
	}
	return true;
}

SFolderNode* CFolderPath::Resolve(SFolderNode* root, SFolderNode* start) const
{
	// With no start the walk begins at the root, and an empty path resolves to the start folder
	// itself.
	SFolderNode* at = start ? start : root;
	// The loop stops at the first name that is not found, and null is returned.
	for (int i = 0; i < m_nSteps && at; ++i) {
		const SStep& step = m_aSteps[i];
		if (step.eStep == kStepRoot)
			at = root;
		else if (step.eStep == kStepParent)
			at = at->m_pParent ? at->m_pParent : root;
		else
			at = at->FindFolder(SNameRef{step.pText, step.nLength, step.nHash});
	}
	return at;
}

bool CFileName::Parse(const char* name)
{
	if (!name)
		return false;
	const size_t length = strlen(name);
	size_t split = length;
	while (split > 0 && !IsPathSeparator(name[split - 1]))
		--split;
	// The folder part keeps its last separator, so "\name" is in the root.
	m_File = MakeRef(name + split, length - split);
	return m_Folder.Parse(name, split);
}

SFileEntry* CFileName::Find(SFolderNode* root, SFolderNode* start) const
{
	SFolderNode* folder = m_Folder.Resolve(root, start);
	if (!folder)
		return nullptr;
	SFileEntry* e = folder->FindFile(m_File);
	// Only type byte 0 answers. A first entry of another type hides the later entries of that name
	// rather than letting them answer.
	return e && e->m_nType == 0 ? e : nullptr;
}

}  // namespace Bundlo
