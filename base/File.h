// Files and file accessors.
//
// A base::IFile names a file (a path on disk, a resource, a block of memory)
// and knows its attributes, format and size; it hands out base::IFileAccessor
// objects (reference count 1, released by the caller) that open the file in a
// mode and read, write and seek in it. base::CStdFile and
// base::CStdFileAccessor are the disk forms; base::CExtStdFile adds
// file-system queries.
//
// Paths are engine paths: backslashes, a leading "$0" for the install folder,
// expanded with base::CreatePathName before every disk access; the operating
// system layer turns them into paths of this system. Path buffers hold at most
// kMaxPath characters; a longer path is refused and logged.
//
// An accessor borrows its file (no reference): the file must outlive it.
// Failures are reported through the engine assertion and a false or 0 result.
// Main thread only: the path expansion uses shared storage.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "base/String.h"

#include <cstdint>
#include <cstdio>

namespace machine {
class _TTicker;
}

namespace bio {
class CFileObserver;
class CMemExtension;
}  // namespace bio

namespace base {

constexpr int kMaxPath = 260;  // characters of a path buffer, terminator included

// "$0..." is the install root (blGlobal.InstallDirectory0) followed by the
// path from its third character; "$" alone is the root; anything else is
// returned as it is. The result is shared by every call.
const CString& CreatePathName(const char* path);

// Data format of a file, by the extension of its name.
enum EFileFormat : int
{
	FILEFORMAT_UNKNOWN = 0,
	FILEFORMAT_TGA = 1,
	FILEFORMAT_JPG = 2,
	FILEFORMAT_BMP = 3,
	FILEFORMAT_X = 5,
	FILEFORMAT_GR2 = 6,
	FILEFORMAT_V2D = 7,
	FILEFORMAT_TXT = 8,
	FILEFORMAT_WAV = 9,
	FILEFORMAT_MP3 = 10,
	FILEFORMAT_XML = 11,
	FILEFORMAT_DDS = 12,
	FILEFORMAT_BLD = 13,
	FILEFORMAT_FNC = 14,
};

// Seek origins (not in the order of the C library's).
enum ESeekPosition : int
{
	SEEKPOS_BEGIN = 0,
	SEEKPOS_END = 1,
	SEEKPOS_CURRENT = 2,
};

// Bits of an accessor's open mode.
enum EFileMode : int
{
	FILEMODE_READ = 1,
	FILEMODE_WRITE = 2,
	FILEMODE_BINARY = 8,
	FILEMODE_TEXT = 16,
	FILEMODE_APPEND = 32,
	FILEMODE_UPDATE = 64,
	FILEMODE_QUIET = 128,  // no assertion when the file cannot be opened
};

// GetAttributes bits; FILEATTR_MISSING alone means the file does not exist.
enum EFileAttributes : int
{
	FILEATTR_READABLE = 1,
	FILEATTR_WRITABLE = 2,
	FILEATTR_MISSING = 4,
};

class IFile;

class IFileChangeListener
{
public:
	// time: the application clock in milliseconds.
	virtual void OnFileChanged(IFile* file, unsigned long time) = 0;

protected:
	~IFileChangeListener() = default;
};

class IFileAccessor : public IBCom
{
public:
	~IFileAccessor() override;

	virtual EFileFormat GetDataFormat() = 0;
	virtual bool Open(int mode) = 0;
	virtual bool IsOpen() = 0;
	virtual void Close() = 0;
	virtual int PutString(const char* text) = 0;
	virtual int GetString(char* buffer, int size) = 0;
	virtual int Write(const void* data, int count) = 0;
	virtual int Read(void* data, int count) = 0;
	// 1 on success, 0 on failure.
	virtual int Seek(ESeekPosition origin, int offset) = 0;
	virtual int64_t GetPos() = 0;
	virtual int GetSize() = 0;
	virtual int SetPos(int64_t position) = 0;
	virtual bool Eof() = 0;
};

class IFile : public IBCom
{
public:
	static constexpr uint32_t kListenerCapacity = 16;

	explicit IFile(uint32_t magic);
	// A copy is a new object: it starts with one reference of its own, keeps
	// the class tag and the listeners, and is not observed.
	IFile(const IFile& other);
	IFile& operator=(const IFile& other);
	~IFile() override;

	// Destroys a running observer (which holds the other reference) before
	// the last outside reference goes.
	void Release() override;

	virtual int GetAttributes() = 0;
	virtual EFileFormat GetDataFormat() = 0;
	virtual bool IsWritable() = 0;
	virtual bool IsEqual(const IFile* other) = 0;
	virtual IFileAccessor* GetFileAccessor() = 0;
	virtual int GetSize() = 0;
	virtual void SetFileName(const char* name) = 0;
	virtual const char* GetFileName() const = 0;
	virtual bio::CMemExtension* GetMemExtension();

	uint32_t GetMagic() const { return m_uMagic; }

	// Records nothing and starts no observation: no change is delivered.
	void AddFileChangeListener(IFileChangeListener* listener);
	void RemoveFileChangeListener(IFileChangeListener* listener);
	void OnFileChanged(unsigned long time);
	void SetObservePeriod(float seconds);

	uint32_t GetListenerCount() const { return m_Listeners.GetSize(); }

protected:
	static EFileFormat ExtensionToFormat(const char* name);

	uint32_t m_uMagic;
	TArray<IFileChangeListener*> m_Listeners;
	bio::CFileObserver* m_pObserver = nullptr;
	machine::_TTicker* m_pObserveTicker = nullptr;
};

class CStdFileAccessor;

class CStdFile : public IFile
{
public:
	static constexpr uint32_t kMagic = 18;

	CStdFile();
	explicit CStdFile(const char* path);
	CStdFile(const CStdFile& other) = default;
	~CStdFile() override;

	int GetAttributes() override;
	EFileFormat GetDataFormat() override { return m_eFormat; }
	bool IsWritable() override;
	bool IsEqual(const IFile* other) override;
	IFileAccessor* GetFileAccessor() override;
	int GetSize() override;
	void SetFileName(const char* path) override;
	const char* GetFileName() const override { return m_Path.c_str(); }

	// The expanded path ("$0" replaced by the install folder).
	const CString& GetRealPath() const;

	// Path helpers on buffers of kMaxPath characters; a path that does not fit
	// is refused with a log line and gives "".
	// The text after the last backslash, else after the last slash.
	static void GetFileName(const char* path, char* out);
	// The text after the last ".", in lower case; "" without a dot.
	static void GetFileExtension(const char* path, char* out);
	// The file name without its last extension and dot.
	static void GetFileTitle(const char* path, char* out);
	static void GetFileTitleA(const char* path, char* out);

protected:
	CString m_Path;
	EFileFormat m_eFormat = FILEFORMAT_UNKNOWN;
};

class CExtStdFile : public CStdFile
{
public:
	explicit CExtStdFile(const char* path);
	// Takes over the caller's reference of file: copies its path and releases it.
	explicit CExtStdFile(CStdFile* file);
	~CExtStdFile() override;

	// Queries on an expanded path; NULL or "" count as absent.
	static bool IsFile(const char* path, uint32_t* size = nullptr);
	static bool IsReadOnly(const char* path);
	static bool IsDir(const char* path);

	bool IsFile(uint32_t* size = nullptr) const;
	bool IsReadOnly() const;
	bool IsDir() const;
	// Creates the folder of the path and every missing parent.
	bool MkDir(unsigned long unused = 0);
};

class CStdFileAccessor : public IFileAccessor
{
public:
	explicit CStdFileAccessor(CStdFile* file);
	~CStdFileAccessor() override;

	EFileFormat GetDataFormat() override;
	bool Open(int mode) override;
	bool IsOpen() override { return m_pStream != nullptr; }
	void Close() override;
	int PutString(const char* text) override;
	int GetString(char* buffer, int size) override;
	int Write(const void* data, int count) override;
	int Read(void* data, int count) override;
	int Seek(ESeekPosition origin, int offset) override;
	int64_t GetPos() override;
	int GetSize() override;
	int SetPos(int64_t position) override;
	bool Eof() override;

	// The expanded path of the file into a buffer of kMaxPath characters.
	bool GetRealFileName(char* buffer);

	bool HadShortRead() const { return m_bShortRead; }
	// The mode text of the engine's runtime library for a mode, "rb" for
	// read and binary; and the C library mode it is opened with here.
	static void ModeText(int mode, char* out);
	static bool PosixModeText(int mode, char* out);

private:
	int ReadText(unsigned char* out, int count);

	bool m_bShortRead = false;
	FILE* m_pStream = nullptr;
	CStdFile* m_pFile;
	bool m_bTextMode = false;
};

// One line through any accessor, byte by byte: true at a line feed (not
// stored; a carriage return stays) or at the end of the file, false when a
// read fails.
bool strRead(IFileAccessor* accessor, CString& line);
// The text and "\n"; false when either write fails.
bool strWrite(IFileAccessor* accessor, const CString& text);

}  // namespace base
