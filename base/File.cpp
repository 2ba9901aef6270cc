/*
 * Implements the disk file classes. CStdFile stores an engine path and the format taken from its
 * extension. For each disk query it expands the path through CreatePathName into one shared static
 * string, and it hands out CStdFileAccessor objects that wrap a C stdio stream. When a file is
 * opened without the binary bit, the accessor turns CR LF into LF itself, so Read, GetString and
 * strRead see single line feeds. Helpers in the unnamed namespace limit paths to kMaxPath and stat
 * expanded paths through the operating system layer. Open must come first: without a stream the
 * stream methods return 0 and Eof reports true.
 */
#include "base/File.h"

#include "base/Assert.h"
#include "base/FileObserver.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "platform/os/Os.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

// A path that does not fit a path buffer is refused with a log line.
bool FitsPathBuffer(const char* path, const char* where)
{
	// Null counts as length 0 and fits. A length must stay below kMaxPath to leave room for the
	// terminator, so 259 characters pass and 260 are refused; the log shows only the first 64.
	const size_t n = path ? strlen(path) : 0;
	if (n < static_cast<size_t>(kMaxPath))
		return true;
	logging.Log(LOG_WARN, "%s: path of %u characters refused (at most %d): %.64s...", where,
	            static_cast<unsigned>(n), kMaxPath - 1, path);
	return false;
}

void CopyOut(char* out, const char* begin, size_t n)
{
	memcpy(out, begin, n);
	out[n] = 0;
}

const char* AfterLastSeparator(const char* path)
{
	// A backslash wins over any later slash: for "a/b\\c/d" the result is "c/d".
	const char* backslash = strrchr(path, '\\');
	if (backslash)
		return backslash + 1;
	const char* slash = strrchr(path, '/');
	return slash ? slash + 1 : path;
}

bool StatPath(const char* enginePath, struct stat& st)
{
	if (!enginePath || !enginePath[0])
		return false;
	const std::string p = os::ToPosixPath(enginePath);
	return !p.empty() && stat(p.c_str(), &st) == 0;
}

}  // namespace

const CString& CreatePathName(const char* path)
{
	// One static string serves every call, so each call overwrites what a reference from an
	// earlier call shows; copy the result before expanding another path.
	static CString result;
	if (path && path[0] == '$' && path[1] != 0) {
		result = blGlobal.InstallDirectory0;
		// path + 2 skips "$" and whatever character follows it: "$0data\\a.txt" gives the install
		// folder followed by "data\\a.txt".
		result += path + 2;
	} else if (path && path[0] == '$') {
		result = blGlobal.InstallDirectory0;
	} else {
		result = path ? path : "";
	}
	return result;
}

// --- IFileAccessor ---

IFileAccessor::~IFileAccessor() = default;

// --- IFile ---

IFile::IFile(uint32_t magic) : m_uMagic(magic), m_Listeners(kListenerCapacity) {}

// IBCom is default-constructed, so the copy gets a fresh reference count; observer and ticker stay
// null from their initializers.
IFile::IFile(const IFile& other)
	: IBCom(), m_uMagic(other.m_uMagic), m_Listeners(other.m_Listeners)
{
}

IFile& IFile::operator=(const IFile& other)
{
	if (this != &other) {
		m_uMagic = other.m_uMagic;
		m_Listeners = other.m_Listeners;
	}
	return *this;
}

IFile::~IFile() = default;

void IFile::Release()
{
	// A count of 2 means the caller and the observer: deleting the observer brings it to 1, and
	// IBCom::Release then brings it to 0. The pointer is cleared first, so a Release reached from
	// the observer's destructor goes straight to IBCom::Release.
	if (GetRefCnt() == 2 && m_pObserver) {
		bio::CFileObserver* observer = m_pObserver;
		m_pObserver = nullptr;
		delete observer;  // releases the observer's reference
	}
	IBCom::Release();
}

bio::CMemExtension* IFile::GetMemExtension()
{
	return nullptr;
}

void IFile::AddFileChangeListener(IFileChangeListener*) {}

void IFile::RemoveFileChangeListener(IFileChangeListener* listener)
{
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i) {
		if (m_Listeners[i] == listener) {
			m_Listeners.Delete(i);
			return;
		}
	}
}

void IFile::OnFileChanged(unsigned long time)
{
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		m_Listeners[i]->OnFileChanged(this, time);
}

void IFile::SetObservePeriod(float seconds)
{
	if (m_pObserveTicker)
		m_pObserveTicker->initialize(seconds);
}

EFileFormat IFile::ExtensionToFormat(const char* name)
{
	static const struct { const char* extension; EFileFormat format; } kFormats[] = {
		{"tga", FILEFORMAT_TGA}, {"jpg", FILEFORMAT_JPG}, {"bmp", FILEFORMAT_BMP}, {"x", FILEFORMAT_X},
		{"gr2", FILEFORMAT_GR2}, {"v2d", FILEFORMAT_V2D}, {"txt", FILEFORMAT_TXT}, {"wav", FILEFORMAT_WAV},
		{"mp3", FILEFORMAT_MP3}, {"xml", FILEFORMAT_XML}, {"dds", FILEFORMAT_DDS}, {"bld", FILEFORMAT_BLD},
		{"fnc", FILEFORMAT_FNC},
	};
	// The last dot decides and case is ignored: "b.TGA" gives FILEFORMAT_TGA, while "a.tar.gz", a
	// name without a dot, or an unlisted extension gives FILEFORMAT_UNKNOWN.
	const char* dot = name ? strrchr(name, '.') : nullptr;
	if (!dot)
		return FILEFORMAT_UNKNOWN;
	for (const auto& f : kFormats)
		if (os::StrICmp(dot + 1, f.extension) == 0)
			return f.format;
	return FILEFORMAT_UNKNOWN;
}

// --- CStdFile ---

CStdFile::CStdFile() : IFile(kMagic) {}

CStdFile::CStdFile(const char* path) : IFile(kMagic)
{
	SetFileName(path);
}

CStdFile::~CStdFile() = default;

void CStdFile::SetFileName(const char* path)
{
	m_Path = path ? path : "";
	// The format comes from the unexpanded path and is worked out again each time the name is set.
	m_eFormat = ExtensionToFormat(m_Path.c_str());
}

const CString& CStdFile::GetRealPath() const
{
	return CreatePathName(m_Path.c_str());
}

int CStdFile::GetAttributes()
{
	const CString& real = GetRealPath();
	if (real.empty())
		return FILEATTR_MISSING;
	const std::string p = os::ToPosixPath(real.c_str());
	if (p.empty() || access(p.c_str(), F_OK) != 0)
		return FILEATTR_MISSING;
	// An existing file that is readable but not writable gives 1; FILEATTR_MISSING is never
	// combined with the other bits.
	return (access(p.c_str(), W_OK) == 0 ? FILEATTR_WRITABLE : 0) |
	       (access(p.c_str(), R_OK) == 0 ? FILEATTR_READABLE : 0);
}

bool CStdFile::IsWritable()
{
	const int attributes = GetAttributes();
	return attributes != FILEATTR_MISSING && (attributes & FILEATTR_WRITABLE) != 0;
}

bool CStdFile::IsEqual(const IFile* other)
{
	// The stored unexpanded paths are compared, so "$0a" and the same file written out in full are
	// not equal.
	return other && other->GetMagic() == GetMagic() && m_Path == other->GetFileName();
}

IFileAccessor* CStdFile::GetFileAccessor()
{
	return new CStdFileAccessor(this);
}

int CStdFile::GetSize()
{
	struct stat st{};
	if (!StatPath(GetRealPath().c_str(), st))
		return 0;
	// A file larger than INT_MAX bytes reports INT_MAX; a missing file reports 0, as an empty one
	// does.
	return st.st_size > INT_MAX ? INT_MAX : static_cast<int>(st.st_size);
}

void CStdFile::GetFileName(const char* path, char* out)
{
	if (!out)
		return;
	out[0] = 0;
	if (!path || !FitsPathBuffer(path, "CStdFile::GetFileName"))
		return;
	const char* name = AfterLastSeparator(path);
	CopyOut(out, name, strlen(name));
}

void CStdFile::GetFileExtension(const char* path, char* out)
{
	if (!out)
		return;
	out[0] = 0;
	if (!path || !FitsPathBuffer(path, "CStdFile::GetFileExtension"))
		return;
	// The last dot anywhere in the path: "Data\\Pic.TGA" gives "tga".
	const char* dot = strrchr(path, '.');
	if (!dot)
		return;
	size_t n = 0;
	// Letters only: setting bit 5 of a character that is no letter would
	// make another character of it ('_' would become DEL).
	for (const char* p = dot + 1; *p; ++p, ++n)
		out[n] = (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p | 0x20) : *p;
	out[n] = 0;
}

void CStdFile::GetFileTitle(const char* path, char* out)
{
	if (!out)
		return;
	out[0] = 0;
	if (!path || !FitsPathBuffer(path, "CStdFile::GetFileTitle"))
		return;
	const char* name = AfterLastSeparator(path);
	const char* dot = strrchr(name, '.');
	// A trailing dot keeps the whole name ("a." stays "a."), and a leading one empties it (".cfg"
	// gives "").
	if (!dot || dot[1] == 0)
		CopyOut(out, name, strlen(name));
	else
		CopyOut(out, name, static_cast<size_t>(dot - name));
}

void CStdFile::GetFileTitleA(const char* path, char* out)
{
	GetFileTitle(path, out);
}

// --- CExtStdFile ---

CExtStdFile::CExtStdFile(const char* path) : CStdFile(path) {}

CExtStdFile::CExtStdFile(CStdFile* file) : CStdFile()
{
	if (file) {
		// The path is copied before Release, which may destroy file.
		SetFileName(file->GetFileName());
		file->Release();
	}
}

CExtStdFile::~CExtStdFile() = default;

bool CExtStdFile::IsFile(const char* path, uint32_t* size)
{
	struct stat st{};
	if (!StatPath(path, st) || S_ISDIR(st.st_mode))
		return false;
	if (size)
		*size = static_cast<uint32_t>(st.st_size);
	return true;
}

bool CExtStdFile::IsReadOnly(const char* path)
{
	// Null or empty counts as read-only, but a path that stat fails on gives false.
	if (!path || !path[0])
		return true;
	struct stat st{};
	// The read-only attribute: no write permission for anyone.
	return StatPath(path, st) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool CExtStdFile::IsDir(const char* path)
{
	if (!path || !path[0])
		return false;
	std::string p = path;
	// One trailing separator is dropped, so "data\\" is tested as "data".
	if (p.back() == '\\' || p.back() == '/')
		p.pop_back();
	struct stat st{};
	return StatPath(p.c_str(), st) && S_ISDIR(st.st_mode);
}

bool CExtStdFile::IsFile(uint32_t* size) const
{
	const std::string real = GetRealPath().c_str();
	return IsFile(real.c_str(), size);
}

bool CExtStdFile::IsReadOnly() const
{
	const std::string real = GetRealPath().c_str();
	return IsReadOnly(real.c_str());
}

bool CExtStdFile::IsDir() const
{
	const std::string real = GetRealPath().c_str();
	return IsDir(real.c_str());
}

bool CExtStdFile::MkDir(unsigned long)
{
	// A copy, because it is trimmed below and the shared expansion must not change.
	std::string real = GetRealPath().c_str();
	if (real.empty())
		return false;
	if (IsDir(real.c_str()))
		return true;
	// Each prefix that ends before a separator is created when it is missing: for "/x/y/z" that is
	// "/x" and then "/x/y", followed by the full path below.
	for (size_t i = 0; i < real.size(); ++i) {
		if (real[i] != '\\' && real[i] != '/')
			continue;
		const std::string prefix = real.substr(0, i);
		// The root folder of an absolute path has no name of its own.
		if (prefix.empty() || IsDir(prefix.c_str()))
			continue;
		if (!os::CreateFolder(prefix.c_str()))
			return false;
	}
	if (real.back() == '\\' || real.back() == '/')
		real.pop_back();
	// The result of this CreateFolder is not checked; the answer comes from the folder test after
	// it.
	if (!IsDir(real.c_str()))
		os::CreateFolder(real.c_str());
	return IsDir(real.c_str());
}

// --- CStdFileAccessor ---

CStdFileAccessor::CStdFileAccessor(CStdFile* file) : m_pFile(file) {}

CStdFileAccessor::~CStdFileAccessor()
{
	Close();
}

EFileFormat CStdFileAccessor::GetDataFormat()
{
	return m_pFile ? m_pFile->GetDataFormat() : FILEFORMAT_UNKNOWN;
}

int CStdFileAccessor::GetSize()
{
	return m_pFile ? m_pFile->GetSize() : 0;
}

void CStdFileAccessor::ModeText(int mode, char* out)
{
	// One letter per set bit, in the fixed order r w b t a +, so out needs room for seven bytes.
	int n = 0;
	if (mode & FILEMODE_READ)
		out[n++] = 'r';
	if (mode & FILEMODE_WRITE)
		out[n++] = 'w';
	if (mode & FILEMODE_BINARY)
		out[n++] = 'b';
	if (mode & FILEMODE_TEXT)
		out[n++] = 't';
	if (mode & FILEMODE_APPEND)
		out[n++] = 'a';
	if (mode & FILEMODE_UPDATE)
		out[n++] = '+';
	out[n] = 0;
}

bool CStdFileAccessor::PosixModeText(int mode, char* out)
{
	// The C library reads only the first letter and '+': "wa" would truncate
	// and "rw" would open for reading only, so the bits are mapped here.
	const bool read = mode & FILEMODE_READ;
	const bool write = mode & FILEMODE_WRITE;
	const bool update = mode & FILEMODE_UPDATE;
	const char* text;
	// Examples: READ|WRITE gives "r+" (the file must exist), WRITE alone gives "w" (truncates),
	// WRITE|APPEND gives "a" and READ|APPEND gives "a+". The binary, text and quiet bits do not
	// change the text, and a mode with none of read, write, append or update gives false.
	if (mode & FILEMODE_APPEND)
		text = (read || update) ? "a+" : "a";
	else if (read && write)
		text = "r+";
	else if (write)
		text = update ? "w+" : "w";
	else if (read)
		text = update ? "r+" : "r";
	else if (update)
		text = "r+";
	else
		text = nullptr;
	if (!text) {
		out[0] = 0;
		return false;
	}
	snprintf(out, 4, "%s", text);
	return true;
}

bool CStdFileAccessor::Open(int mode)
{
	if (m_pStream) {
		base::BrellAssert(1, "File has already been opened.");
		return false;
	}
	const std::string real = m_pFile ? m_pFile->GetRealPath().c_str() : "";
	if (!FitsPathBuffer(real.c_str(), "CStdFileAccessor::Open"))
		return false;
	char posixMode[4];
	if (!PosixModeText(mode, posixMode)) {
		errno = EINVAL;
	} else {
		m_pStream = os::FOpen(real.c_str(), posixMode);
	}
	if (!m_pStream && !(mode & FILEMODE_QUIET))
		base::BrellAssert(1, "error while opening \"%s\" : %s", real.c_str(), strerror(errno));
	// Without the binary bit a file is opened in text mode: the runtime the
	// engine was written for turned CR LF into LF while reading, and readers
	// (GetString, the line readers of INI and text files) rely on it. The
	// C library here does not, so Read and GetString do it themselves.
	m_bTextMode = !(mode & FILEMODE_BINARY);
	m_bShortRead = false;
	return m_pStream != nullptr;
}

void CStdFileAccessor::Close()
{
	if (m_pStream) {
		fclose(m_pStream);
		m_pStream = nullptr;
	}
}

int CStdFileAccessor::Write(const void* data, int count)
{
	if (!m_pStream || !data || count <= 0)
		return 0;
	return static_cast<int>(fwrite(data, 1, static_cast<size_t>(count), m_pStream));
}

int CStdFileAccessor::ReadText(unsigned char* out, int count)
{
	// count limits the bytes stored, not the bytes consumed: "a\r\nb" with count 3 yields "a\nb"
	// from four input bytes.
	int n = 0;
	while (n < count) {
		int c = getc(m_pStream);
		if (c == EOF)
			break;
		if (c == '\r') {
			// A lone carriage return is kept and the byte after it is pushed back for the next
			// read; a carriage return at the end of the file is kept too.
			const int next = getc(m_pStream);
			if (next == '\n')
				c = '\n';
			else if (next != EOF)
				ungetc(next, m_pStream);
		}
		out[n++] = static_cast<unsigned char>(c);
	}
	return n;
}

int CStdFileAccessor::Read(void* data, int count)
{
	if (!m_pStream || !data || count <= 0)
		return 0;
	const int n = m_bTextMode ? ReadText(static_cast<unsigned char*>(data), count)
	                          : static_cast<int>(fread(data, 1, static_cast<size_t>(count), m_pStream));
	if (n < count)
		m_bShortRead = true;
	return n;
}

int CStdFileAccessor::PutString(const char* text)
{
	if (!m_pStream || !text)
		return 0;
	return fputs(text, m_pStream) >= 0 ? 1 : 0;
}

int CStdFileAccessor::GetString(char* buffer, int size)
{
	if (!m_pStream || !buffer || size <= 0)
		return 0;
	int n = 0;
	bool lineEnd = false;
	while (n < size - 1) {
		unsigned char c;
		// One byte at a time, so text mode gets its CR LF conversion and the stream is never read
		// past the line feed.
		const int got = m_bTextMode ? ReadText(&c, 1) : static_cast<int>(fread(&c, 1, 1, m_pStream));
		if (got != 1)
			break;
		buffer[n++] = static_cast<char>(c);
		if (c == '\n') {
			lineEnd = true;
			break;
		}
	}
	buffer[n] = 0;
	if (n == 0)
		return 0;
	// With size 5 and "abcd\n", the four letters fill the buffer before the line feed is read, so
	// the result is 0, the buffer holds "abcd" and the line feed is left for the next call. A
	// final line without a line feed that fits returns 1.
	if (n == size - 1 && !lineEnd)
		return 0;  // the line was cut
	return 1;
}

int CStdFileAccessor::Seek(ESeekPosition origin, int offset)
{
	if (!m_pStream)
		return 0;
	int whence;
	switch (origin) {
	case SEEKPOS_BEGIN: whence = SEEK_SET; break;
	case SEEKPOS_END: whence = SEEK_END; break;
	case SEEKPOS_CURRENT: whence = SEEK_CUR; break;
	default: return 0;
	}
	// offset is an int, so a relative move stays within the 32-bit range; SetPos takes larger
	// positions.
	return fseeko(m_pStream, offset, whence) == 0 ? 1 : 0;
}

int64_t CStdFileAccessor::GetPos()
{
	if (!m_pStream)
		return 0;
	const off_t p = ftello(m_pStream);
	return p < 0 ? 0 : static_cast<int64_t>(p);
}

int CStdFileAccessor::SetPos(int64_t position)
{
	if (!m_pStream || position < 0)
		return 0;
	return fseeko(m_pStream, static_cast<off_t>(position), SEEK_SET) == 0 ? 1 : 0;
}

bool CStdFileAccessor::Eof()
{
	// feof is only set once a read has hit the end, so a file read exactly to its end reports
	// false until one more read fails.
	return !m_pStream || feof(m_pStream) != 0;
}

bool CStdFileAccessor::GetRealFileName(char* buffer)
{
	if (!buffer) {
		base::BrellAssert(1, "You are responsibel to set a szBuff[MAX_PATH]");
		return false;
	}
	buffer[0] = 0;
	if (!m_pFile)
		return false;
	const CString& real = m_pFile->GetRealPath();
	if (!FitsPathBuffer(real.c_str(), "CStdFileAccessor::GetRealFileName"))
		return false;
	CopyOut(buffer, real.c_str(), real.length());
	return true;
}

// --- Lines ---

bool strRead(IFileAccessor* accessor, CString& line)
{
	if (!accessor) {
		base::BrellAssert(1, "pAccessor is 0.");
		return false;
	}
	line = "";
	for (;;) {
		char c;
		// A failed read ends the line, and the result is true when the file is at its end. After
		// the last line, each further call therefore returns an empty line with true, so a calling
		// loop must also test Eof.
		if (accessor->Read(&c, 1) != 1)
			return accessor->Eof();
		if (c == '\n')
			return true;
		line += c;
	}
}

bool strWrite(IFileAccessor* accessor, const CString& text)
{
	if (!accessor)
		return false;
	return accessor->PutString(text.c_str()) != 0 && accessor->PutString("\n") != 0;
}

}  // namespace base
