// Bundlo::CPackFileWriter: builds a new pack or extends an existing one.
//
// Entry data is appended at the data end (where the directory began when the
// pack was opened); the directory is rewritten whole after the data by
// Update(). Entry data is never moved; a name added again points at its new
// data. Nothing is changed by an add that fails.
#pragma once

#include "bundlo/Sources.h"

#include <cstdio>

namespace Bundlo {

class CPackFileWriter : public CPackSource
{
public:
	CPackFileWriter(CBundloLog* log, uint32_t flags);
	~CPackFileWriter() override;

	// Opens the pack for update, or creates it; false when it is no pack.
	bool Open(const char* packPath);

	int ChangeDirectory(const char* folderPath);
	int AddDirectory(const char* name);
	int AddFile(const char* entryName, const char* sourceFilePath, uint32_t mode);
	int AddDeletedFile(const char* entryName);
	// Writes the directory when something changed: 1 done or nothing to do, 0 on failure.
	int Update();

	uint64_t DataEnd() const { return m_nDataEnd; }
	bool Dirty() const { return m_bDirty; }

private:
	// The entry of that name that lookups answer in the current folder.
	SFileEntry* FindInCurrent(const char* name, size_t length) const;
	bool CopyChunks(FILE* source, bool scramble, uint64_t& written);
	bool WriteCompressed(FILE* source, bool scramble, uint64_t& written);
	bool WriteAll(const void* bytes, size_t n);

	FILE* m_pStream = nullptr;
	uint32_t m_nFlags;
	uint64_t m_nDataEnd = 0;
	CHeapBuffer m_Copy;
	bool m_bDirty = false;
};

}  // namespace Bundlo
