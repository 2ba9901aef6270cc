// Bundlo::CFileSystem, the heart of a context: the mounted sources (oldest
// first), their enabled flags, the current folder, the prefixes of numbered
// pack chains. Names are opened from the newest source that answers; a
// listing shows each name of the current folder once.
#pragma once

#include "bundlo/BundloContext.h"
#include "bundlo/BundloLog.h"
#include "bundlo/Pooled.h"
#include "bundlo/Sources.h"

namespace Bundlo {

// A listing position is (source index << 20) + items consumed in that source.
constexpr uint32_t kListSourceShift = 20;
constexpr uint32_t kListMaxItems = (1u << kListSourceShift) - 1;
constexpr uint32_t kListMaxSources = 1u << (32 - kListSourceShift);

class CFileSystem : public CPooled
{
public:
	CFileSystem();
	~CFileSystem();
	CFileSystem(const CFileSystem&) = delete;
	CFileSystem& operator=(const CFileSystem&) = delete;

	bool AddPackFile(const char* packPath);
	int AddSingleFilePath(const char* folderPath);
	bool AddPackFilePath(const char* prefix);
	bool AddPackFileChain(const char* name);
	int GetNum() const { return m_nChainPacks; }

	int ClearFolder(const char* folderPath);
	IFileHandle* open(const char* name, uint32_t openMode);
	// The entry that open() would read: the newest answering source's entry
	// of an openable mode. Used where only the lookup is wanted.
	SFileEntry* Lookup(const char* name) const;

	uint32_t GetFirstFile(FindFileData* record) const;
	uint32_t GetNextFile(uint32_t position, FindFileData* record) const;
	void Trace() const;

	const CPoolString& CurrentFolder() const { return m_sCurrent; }
	size_t SourceCount() const { return m_aSources.size(); }
	bool IsEnabled(size_t source) const { return m_aEnabled[source] != 0; }
	CBundloLog& Log() { return m_Log; }

private:
	void Append(ISource* source);
	void ReevaluateEnabled();
	// One listing step: deleted markers are listed here, the exported calls skip them.
	uint32_t ListStep(uint32_t position, FindFileData* record) const;
	bool NewerHolds(size_t source, bool folder, const SNameRef& name) const;
	// Visits the sources that a name is offered to, newest first, until the visitor answers true.
	template <typename F>
	void ForCandidates(const char* name, F visit) const;

	TPoolVector<ISource*> m_aSources;
	TPoolVector<uint8_t> m_aEnabled;
	CPoolString m_sCurrent;
	TPoolVector<CPoolString> m_aPrefixes;
	int m_nChainPacks = 0;
	CBundloLog m_Log;
};

}  // namespace Bundlo
