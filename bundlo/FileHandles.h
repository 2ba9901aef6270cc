// The handles of open files: stored pack entries (read straight from the
// pack file), compressed pack entries (decoded whole when opened) and disk
// files of a folder source.
//
// No hex dump of a block to the debugger output and no dump writer to a
// fixed file sit beside the handles: no operation of the library uses them,
// and a writer to a fixed path would be a file that any caller could
// overwrite. Bundlo's log (BundloLog.h) is where diagnostics go.
#pragma once

#include "bundlo/BundloContext.h"
#include "bundlo/BundloLog.h"
#include "bundlo/Pooled.h"

#include <cstdio>

namespace Bundlo {

// Drops the CR of every CR LF pair in the buffer and answers the new length.
// A CR at the end is kept: the handle decides with the byte after it.
size_t ConvertCrLf(uint8_t* buffer, size_t n);

class CHandleBase : public IFileHandle, public CPooled
{
public:
	explicit CHandleBase(bool scrambled) : m_bScrambled(scrambled) {}

	void close() override;
	void release() override;
	size_t write(const void* buffer, size_t itemSize, size_t itemCount) override;
	int eof() override;
	int64_t getPos() override;
	int64_t getSize() override;
	bool isWritable() override;
	bool _fopen(ISource* source, uint32_t openMode, SFileEntry* entry) override;

protected:
	virtual ~CHandleBase();
	uint64_t StoredSize() const { return m_nEnd - m_nStart; }
	CBundloLog* Log() const;
	// Items that fit in the bytes left; counts whose product overflows are cut too.
	static size_t FitItems(size_t itemSize, size_t itemCount, uint64_t left);
	// Text mode for a read of single bytes: pairs inside the buffer are joined;
	// a CR at the end is replaced by the LF that follows it in the file, which
	// is then consumed through takeLf. Answers the delivered length.
	template <typename F>
	size_t FilterText(uint8_t* bytes, size_t n, F takeLf);

	FILE* m_pStream = nullptr;
	ISource* m_pSource = nullptr;
	bool m_bText = false;
	uint64_t m_nStart = 0;
	uint64_t m_nEnd = 0;
	uint64_t m_nPos = 0;
	SFileEntry* m_pEntry = nullptr;
	bool m_bScrambled;
};

// Modes 0 and 2 (scrambled in 4096-byte chunks).
class CHandleOfPackEntry : public CHandleBase
{
public:
	using CHandleBase::CHandleBase;
	size_t read(void* buffer, size_t itemSize, size_t itemCount) override;
	int seek(int32_t offset, int origin) override;
};

// Modes 1 and 3 (the stream scrambled as one block).
class CHandleOfCompressedFile : public CHandleBase
{
public:
	using CHandleBase::CHandleBase;
	size_t read(void* buffer, size_t itemSize, size_t itemCount) override;
	int seek(int32_t offset, int origin) override;
	void release() override;
	int eof() override;
	int64_t getPos() override;
	int64_t getSize() override;
	bool _fopen(ISource* source, uint32_t openMode, SFileEntry* entry) override;

private:
	bool Fail(const char* what);
	uint32_t m_nSize = 0;
	CHeapBuffer m_Data;
	uint32_t m_nReadPos = 0;
};

// A file of a disk folder source.
class CHandleOfDiskFile : public CHandleBase
{
public:
	CHandleOfDiskFile() : CHandleBase(false) {}
	size_t read(void* buffer, size_t itemSize, size_t itemCount) override;
	int seek(int32_t offset, int origin) override;
	void release() override;
	size_t write(const void* buffer, size_t itemSize, size_t itemCount) override;
	int eof() override;
	int64_t getPos() override;
	int64_t getSize() override;
	bool isWritable() override;
	bool _fopen(ISource* source, uint32_t openMode, SFileEntry* entry) override;
	// Takes a file just created ("wb+") at an engine path.
	void Attach(ISource* source, uint32_t openMode, FILE* stream, const CPoolString& path);

protected:
	~CHandleOfDiskFile() override;

private:
	bool SetPath(const CPoolString& path);
	CHeapBuffer m_Path;  // zero-terminated engine path
};

}  // namespace Bundlo
