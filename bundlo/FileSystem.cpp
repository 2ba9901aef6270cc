/*
 * Keeps the mounted sources in mount order, each with a flag saying whether it holds the current
 * folder, and answers opens, lookups and listings by walking them. Every change to the source list
 * or the current path goes through ReevaluateEnabled, which moves each source to that folder and
 * records which ones could. Opens and lookups run from the newest source back and stop at the
 * first hit. Listings run from the oldest forward and skip any name that an enabled newer source
 * holds in its current folder. A listing position packs the source index into high bits and the
 * item index into low bits.
 */
#include "bundlo/FileSystem.h"

#include "platform/os/Os.h"

#include <cstring>

namespace Bundlo {

namespace {

// Fills a listing record; a name that does not fit is not listed, a source
// path that does not fit is cut.
bool Fill(FindFileData* record, const CPoolString& name, const CPoolString& source, bool folder, uint64_t size,
          uint32_t mode)
{
	// A name that does not fit is refused here, so ListStep goes on to the next item.
	if (name.size() >= sizeof record->name)
		return false;
	memcpy(record->name, name.c_str(), name.size() + 1);
	const size_t n = std::min(source.size(), sizeof record->sourcePath - 1);
	memcpy(record->sourcePath, source.data(), n);
	record->sourcePath[n] = 0;
	record->isFolder = folder ? 1 : 0;
	record->storedSize = size;
	record->mode = mode;
	return true;
}

SNameRef RefOf(const CPoolString& name, uint32_t hash)
{
	return SNameRef{name.data(), static_cast<uint32_t>(name.size()), hash};
}

}  // namespace

CFileSystem::CFileSystem() : m_sCurrent("\\") {}

CFileSystem::~CFileSystem()
{
	for (ISource* s : m_aSources)
		delete s;
}

void CFileSystem::Append(ISource* source)
{
	m_aSources.push_back(source);
	// A new source starts enabled, but it is at once re-evaluated against the current path and
	// disabled if it lacks that folder.
	m_aEnabled.push_back(1);
	ReevaluateEnabled();
}

void CFileSystem::ReevaluateEnabled()
{
	CFolderPath current;
	current.Parse(m_sCurrent.data(), m_sCurrent.size());
	for (size_t i = 0; i < m_aSources.size(); ++i)
		m_aEnabled[i] = m_aSources[i]->SetCurrent(current) ? 1 : 0;
}

bool CFileSystem::AddPackFile(const char* packPath)
{
	if (!packPath)
		return false;
	CPackSource* source = new CPackSource(&m_Log);
	if (!source)
		return false;
	if (!source->mount(packPath)) {
		delete source;
		return false;
	}
	Append(source);
	return true;
}

int CFileSystem::AddSingleFilePath(const char* folderPath)
{
	CFolderSource* source = new CFolderSource(&m_Log);
	if (!source)
		return 1;
	source->mount(folderPath);
	Append(source);
	return 1;
}

bool CFileSystem::AddPackFilePath(const char* prefix)
{
	// A null prefix is stored as an empty one, so chains under it probe the name as given.
	m_aPrefixes.emplace_back(prefix ? prefix : "");
	return true;
}

bool CFileSystem::AddPackFileChain(const char* name)
{
	// Number by number, every prefix in turn, so that later numbers override
	// earlier ones; each prefix's chain ends at its own first missing number.
	TPoolVector<uint8_t> live(m_aPrefixes.size(), 1);
	size_t liveCount = live.size();
	for (int k = 1; liveCount > 0 && k > 0; ++k) {
		// For example, take prefixes A and B, where A holds name1 and name2 and B only name1. The
		// mounts are A1, B1, A2; B drops out at 2, and the loop ends when A3 is missing.
		for (size_t p = 0; p < m_aPrefixes.size(); ++p) {
			if (!live[p])
				continue;
			char path[4096];
			// A path cut short by snprintf ends that prefix's chain instead of probing a truncated
			// name.
			if (snprintf(path, sizeof path, "%s%s%d.pak", m_aPrefixes[p].c_str(), name ? name : "", k) >=
			    static_cast<int>(sizeof path)) {
				live[p] = 0;
				--liveCount;
				continue;
			}
			FILE* probe = os::FOpen(path, "rb");
			if (!probe) {
				live[p] = 0;
				--liveCount;
				continue;
			}
			fclose(probe);
			// A pack that exists but fails to mount stops the whole call; packs mounted before it
			// stay mounted.
			if (!AddPackFile(path))
				return false;
			++m_nChainPacks;
		}
	}
	return true;
}

int CFileSystem::ClearFolder(const char* folderPath)
{
	if (!folderPath)
		return 0;
	CFolderPath path;
	if (!path.Parse(folderPath, strlen(folderPath)))
		return 0;
	for (size_t i = 0; i < m_aSources.size(); ++i) {
		if (!m_aEnabled[i] || !m_aSources[i]->Root())
			continue;
		// Each source resolves the path from its own current folder. The first enabled source that
		// holds the folder sets the new current path from the folder's full path, and the other
		// sources follow through ReevaluateEnabled.
		if (SFolderNode* folder = path.Resolve(m_aSources[i]->Root(), m_aSources[i]->Current())) {
			m_sCurrent = folder->m_sFullPath;
			ReevaluateEnabled();
			return 1;
		}
	}
	return 0;
}

template <typename F>
void CFileSystem::ForCandidates(const char* name, F visit) const
{
	if (!name)
		return;
	// A plain relative name goes to the enabled sources, each from its own
	// current folder; any other name goes to every source.
	const bool absolute = IsPathSeparator(name[0]);
	const bool relative = !absolute && !strstr(name, "..");
	CPoolString full;
	// A name containing ".." is joined to the current path, and the result is tried in every
	// source, enabled or not.
	if (!absolute && !relative) {
		full = m_sCurrent;
		full += name;
		name = full.c_str();
	}
	CFileName fileName;
	if (!fileName.Parse(name))
		return;
	// Walks from the newest source to the oldest, so a newer source wins.
	for (size_t i = m_aSources.size(); i-- > 0;) {
		if (relative && !m_aEnabled[i])
			continue;
		if (visit(m_aSources[i], fileName))
			return;
	}
}

IFileHandle* CFileSystem::open(const char* name, uint32_t openMode)
{
	IFileHandle* handle = nullptr;
	ForCandidates(name, [&](ISource* source, const CFileName& fileName) {
		// A source that has the name but fails to open it does not end the search; older sources
		// are tried next.
		handle = source->open(fileName, openMode);
		return handle != nullptr;
	});
	return handle;
}

SFileEntry* CFileSystem::Lookup(const char* name) const
{
	SFileEntry* found = nullptr;
	ForCandidates(name, [&](ISource* source, const CFileName& fileName) {
		SFileEntry* e = source->Find(fileName);
		// Deleted markers and entries of unknown modes are passed over, so an older source's entry
		// can be found beneath them.
		if (e && e->m_nMode != kModeDeleted && IsKnownMode(e->m_nMode))
			found = e;
		return found != nullptr;
	});
	return found;
}

bool CFileSystem::NewerHolds(size_t source, bool folder, const SNameRef& name) const
{
	for (size_t t = source + 1; t < m_aSources.size(); ++t) {
		if (!m_aEnabled[t])
			continue;
		const SFolderNode* current = m_aSources[t]->Current();
		if (!current)
			continue;
		if (folder) {
			if (current->FindFolder(name))
				return true;
		} else if (const SFileEntry* e = current->FindFile(name); e && e->m_nType == 0) {
			return true;
		}
	}
	return false;
}

uint32_t CFileSystem::ListStep(uint32_t position, FindFileData* record) const
{
	size_t s = position >> kListSourceShift;
	uint32_t k = position & kListMaxItems;
	const size_t sources = std::min<size_t>(m_aSources.size(), kListMaxSources);
	for (; s < sources; ++s, k = 0) {
		const SFolderNode* folder = m_aEnabled[s] ? m_aSources[s]->Current() : nullptr;
		if (!folder)
			continue;
		const size_t files = folder->m_aFiles.size();
		const size_t items = std::min<size_t>(files + folder->m_aFolders.size(), kListMaxItems);
		while (k < items) {
			const uint32_t at = k++;
			bool listed;
			if (at < files) {
				const SFileEntry* e = folder->m_aFiles[at];
				// Unlisted entries and names held by a newer enabled source are skipped without
				// filling the record.
				listed = !(e->m_nType & kTypeUnlisted) && !NewerHolds(s, false, RefOf(e->m_sName, e->m_nHash)) &&
				         Fill(record, e->m_sName, e->SourcePath(), false, e->m_nStoredSize, e->m_nMode);
			} else {
				const SFolderNode* f = folder->m_aFolders[at - files];
				listed = !NewerHolds(s, true, RefOf(f->m_sName, f->m_nHash)) &&
				         Fill(record, f->m_sName, CPoolString(), true, 0, 0);
			}
			if (listed)
				return static_cast<uint32_t>(s << kListSourceShift) + k;
		}
	}
	return 0;
}

uint32_t CFileSystem::GetFirstFile(FindFileData* record) const { return GetNextFile(0, record); }

uint32_t CFileSystem::GetNextFile(uint32_t position, FindFileData* record) const
{
	if (!record)
		return 0;
	do {
		// mode is cleared before each step, so a final step that fills nothing cannot repeat the
		// previous record's deleted marker.
		record->mode = 0;
		position = ListStep(position, record);
	} while (position != 0 && record->mode == kModeDeleted);
	return position;
}

void CFileSystem::Trace() const
{
	// Trace walks every source, enabled or not, and does not hide names held by newer sources.
	for (const ISource* source : m_aSources) {
		const SFolderNode* folder = source->Current();
		if (!folder)
			continue;
		int number = 0;
		char line[kMaxNameBytes + 64];
		for (const SFileEntry* e : folder->m_aFiles) {
			if (e->m_nType & kTypeUnlisted)
				continue;
			snprintf(line, sizeof line, " -> %-4d: %-8s %-25s\n", number++, "-----", e->m_sName.c_str());
			os::DebugOutput(line);
		}
		for (const SFolderNode* f : folder->m_aFolders) {
			snprintf(line, sizeof line, " -> %-4d: %-8s %-25s\n", number++, "<DIR>", f->m_sName.c_str());
			os::DebugOutput(line);
		}
	}
}

}  // namespace Bundlo
