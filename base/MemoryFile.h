// Files in memory.
//
// base::CMemFile is a file without a name or data of its own: each accessor
// it hands out (base::CMemFileAccessor) owns a separate buffer from the
// memory manager's general allocation, which lives from Open to Close. The
// buffer grows to the next multiple of 256 bytes as content is written; the
// content stays below kMaxMemFileSize. Seeking from the end counts backwards
// with a non-negative offset, unlike the disk accessor.
//
// bio::CMemExtension is an in-memory text view with a read position and a
// modified flag that a file exposes through IFile::GetMemExtension.
#pragma once

#include "base/File.h"
#include "base/String.h"

#include <cstdint>

namespace base {

constexpr uint32_t kMaxMemFileSize = 0x8000000;  // 128 MiB
constexpr uint32_t kMemFileBlock = 256;          // growth granularity and first buffer

class CMemFile : public IFile
{
public:
	static constexpr uint32_t kMagic = 0;

	CMemFile();
	~CMemFile() override;

	int GetAttributes() override { return FILEATTR_READABLE | FILEATTR_WRITABLE; }
	EFileFormat GetDataFormat() override { return FILEFORMAT_UNKNOWN; }
	bool IsWritable() override { return true; }
	bool IsEqual(const IFile*) override { return false; }
	IFileAccessor* GetFileAccessor() override;
	// The file has no size on disk; the content size is the accessor's.
	int GetSize() override { return 0; }
	void SetFileName(const char*) override {}
	const char* GetFileName() const override { return nullptr; }
};

class CMemFileAccessor : public IFileAccessor
{
public:
	explicit CMemFileAccessor(CMemFile* file);
	~CMemFileAccessor() override;

	EFileFormat GetDataFormat() override { return FILEFORMAT_UNKNOWN; }
	bool Open(int mode) override;
	bool IsOpen() override { return m_iMode != 0; }
	void Close() override;
	int PutString(const char* text) override;
	// Memory files are not read by lines: reported, 0.
	int GetString(char* buffer, int size) override;
	int Write(const void* data, int count) override;
	int Read(void* data, int count) override;
	int Seek(ESeekPosition origin, int offset) override;
	int64_t GetPos() override { return m_uPosition; }
	int GetSize() override { return static_cast<int>(m_uSize); }
	int SetPos(int64_t position) override;
	bool Eof() override { return m_uPosition >= m_uSize; }

	CMemFile* GetFile() const { return m_pFile; }
	const uint8_t* getDataPtr() const { return m_pBuffer; }
	uint32_t GetCapacity() const { return m_uCapacity; }
	// Adopts a block of MemMemory.Alloc as the content (the accessor frees it).
	void attachMemory(void* memory, uint32_t size);
	// Appends n bytes read from another accessor; n on success, else 0.
	unsigned readFromAccessor(IFileAccessor* accessor, unsigned n);

private:
	bool assureBufferSize(uint32_t size);
	void FreeBuffer();

	CMemFile* m_pFile;
	uint8_t* m_pBuffer = nullptr;
	uint32_t m_uSize = 0;
	uint32_t m_uCapacity = 0;
	int m_iMode = 0;
	uint32_t m_uPosition = 0;
};

}  // namespace base

namespace bio {

class CBulkState
{
public:
	virtual bool modified() = 0;
	virtual void modify() = 0;
	virtual void unmodified() = 0;

protected:
	~CBulkState() = default;
};

class CMemExtension : public CBulkState
{
public:
	CMemExtension() = default;
	CMemExtension(const CMemExtension& other) = default;
	CMemExtension& operator=(const CMemExtension& other) = default;
	virtual ~CMemExtension() = default;

	bool modified() override { return m_bModified; }
	void modify() override { m_bModified = true; }
	void unmodified() override { m_bModified = false; }
	virtual bool Eof();

	void SetContent(const char* text) { m_Content = text ? text : ""; }
	void AddChar(int c, int unused = 0);
	void flush() { m_Content = ""; }
	const base::CString& GetString() const { return m_Content; }
	const base::CString* GetStringPointer() const { return &m_Content; }
	const char* GetData() const { return m_Content.c_str(); }
	int available() const { return static_cast<int>(m_Content.length()); }
	void offset(int position) { m_iPosition = position; }
	int Read(void* buffer, int count);

protected:
	base::CString m_Content;
	int m_iPosition = 0;
	uint32_t m_uReserved = 0;
	bool m_bModified = false;
};

}  // namespace bio
