// The .x model file parser: text .x files ("xof 0302txt"/"0303txt", float
// size 0032 or 0064) read into trees of data objects, each with its
// template's type GUID, a name, its member values and its child objects.
//
// Use: DirectXFileCreate, RegisterTemplates (the standard block,
// kStandardTemplates, and any file that declares templates), CreateEnumObject
// over a file held in memory, then GetNextDataObject until
// XFILE_NOMOREOBJECTS. A data object's values are read in file order through
// a bounds-checked reader (GetData); a STRING member is a 32-bit index into
// the object's own strings, so no pointer into the file ever leaves here.
//
// The input is untrusted (mods ship models): the file size, every array
// count (against the tokens left), names (kMaxNameChars), strings, the
// number of templates and members, the nesting depth and every number's
// range are checked before anything is stored. A malformed file stops the
// enumeration with an error whose text names the file and the line; the
// objects completed before it are still handed out. References ("{ name }")
// and objects of undeclared templates are skipped and counted. Binary and
// compressed files are refused. No engine code: single-threaded per parser,
// no globals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xfile {

constexpr size_t kMaxFileBytes = 64u << 20;  // a model file or a template block
constexpr size_t kMaxNameChars = 255;         // object, template and member names
constexpr size_t kMaxStringChars = 4095;      // a STRING value
constexpr int kMaxDepth = 64;                 // data objects inside one another
constexpr size_t kMaxTemplates = 1024;        // registered per parser
constexpr size_t kMaxMembers = 256;           // per template
constexpr int kMaxArrayDimensions = 4;

enum EResult : int
{
	XFILE_OK = 0,
	XFILE_NOMOREOBJECTS = 1,
	XFILE_BADARGUMENT = 2,
	XFILE_BADFILETYPE = 3,     // not "xof ", or a binary or compressed file
	XFILE_BADFILEVERSION = 4,
	XFILE_BADFILEFLOATSIZE = 5,
	XFILE_TOOLARGE = 6,
	XFILE_PARSEERROR = 7,      // the text breaks the grammar, a count or a limit
	XFILE_BADVALUE = 8,        // a number out of its type's range
	XFILE_BADTEMPLATE = 9,
	XFILE_NOMOREDATA = 10,     // the reader is at the end
	XFILE_BADTYPE = 11,        // the reader's next value is of another type
};

// The name of a result, for reports.
const char* ResultText(int result);

struct SGuid
{
	uint32_t data1 = 0;
	uint16_t data2 = 0;
	uint16_t data3 = 0;
	uint8_t data4[8] = {};

	bool operator==(const SGuid& other) const;
	bool operator!=(const SGuid& other) const { return !(*this == other); }
};

// "3d82ab46-62da-11cf-ab39-0020af71e433", with or without angle brackets;
// false for anything else.
bool ParseGuid(const char* text, size_t length, SGuid& out);
std::string GuidText(const SGuid& guid);

// The standard template declarations (a complete "xof 0303txt 0032" file).
extern const char kStandardTemplates[];
extern const size_t kStandardTemplatesSize;

// The value kinds a reader hands out.
enum EValueKind : uint8_t
{
	VALUE_INTEGER = 0,  // WORD, DWORD, CHAR, UCHAR, BYTE, SWORD, SDWORD (as 32 bits)
	VALUE_FLOAT = 1,    // FLOAT, DOUBLE (as single precision)
	VALUE_STRING = 2,   // an index into the object's strings
};

class CXFileData;

// Reads one data object's values in file order; every read checks the end
// and the kind and fails without moving on.
class CXFileDataReader
{
public:
	CXFileDataReader() = default;
	explicit CXFileDataReader(const CXFileData* data) : m_pData(data) {}

	int ReadDword(uint32_t& value);
	int ReadInt(int32_t& value);
	int ReadFloat(float& value);
	int ReadString(std::string& value);
	// Values left.
	size_t Remaining() const;
	int Skip(size_t values);

private:
	int Next(EValueKind kind, uint32_t& word);

	const CXFileData* m_pData = nullptr;
	size_t m_uPosition = 0;
};

// One data object. Owned by its parent (or the enumerator for a top-level
// object) through shared pointers: what a caller holds stays valid.
class CXFileData
{
public:
	int GetType(SGuid* type) const;
	// The name in a buffer of *size bytes; *size becomes the length with the
	// terminator. A buffer too small: XFILE_BADARGUMENT, nothing written.
	int GetName(char* buffer, uint32_t* size) const;
	const std::string& GetName() const { return m_Name; }
	const std::string& GetTemplateName() const { return m_TemplateName; }
	int GetData(CXFileDataReader* reader) const;
	// The next child data object, XFILE_NOMOREOBJECTS after the last.
	int GetNextObject(std::shared_ptr<CXFileData>* child);
	size_t GetChildCount() const { return m_Children.size(); }

	// The stored values (read by the reader).
	std::vector<uint32_t> m_Words;
	std::vector<EValueKind> m_Kinds;
	std::vector<std::string> m_Strings;

private:
	friend class CParser;
	SGuid m_Type;
	std::string m_Name;
	std::string m_TemplateName;
	std::vector<std::shared_ptr<CXFileData>> m_Children;
	size_t m_uNextChild = 0;
};

struct STemplate;
class CXFile;

// The top-level data objects of one file.
class CXFileEnumObject
{
public:
	// The next top-level object; XFILE_NOMOREOBJECTS after the last, or the
	// parse error that ended the file early.
	int GetNextDataObject(std::shared_ptr<CXFileData>* object);
	// The parse error ("" when none): file name, line and what was wrong.
	const std::string& GetErrorText() const { return m_Error; }
	int GetError() const { return m_iError; }
	// References and objects of undeclared templates that were skipped.
	uint32_t GetSkippedReferences() const { return m_uReferences; }
	uint32_t GetSkippedObjects() const { return m_uUnknownObjects; }

private:
	friend class CXFile;
	friend class CParser;
	std::vector<std::shared_ptr<CXFileData>> m_Objects;
	size_t m_uNext = 0;
	int m_iError = XFILE_OK;
	std::string m_Error;
	uint32_t m_uReferences = 0;
	uint32_t m_uUnknownObjects = 0;
};

class CXFile
{
public:
	CXFile();
	~CXFile();
	CXFile(const CXFile&) = delete;
	CXFile& operator=(const CXFile&) = delete;

	// Declares the templates of a .x text (data objects in it are ignored).
	// A template of a known GUID replaces nothing: the first declaration
	// stays.
	int RegisterTemplates(const void* data, size_t size);
	// Parses a whole file held in memory; the name is for error texts only.
	// A bad header gives no enumerator; a file that breaks later gives one
	// with the objects before the break and the error.
	int CreateEnumObject(const void* data, size_t size, const char* fileName,
	                     std::unique_ptr<CXFileEnumObject>* out);
	// The error text of the last failed call.
	const std::string& GetErrorText() const { return m_Error; }
	size_t GetTemplateCount() const { return m_Templates.size(); }

private:
	friend class CParser;
	std::vector<std::unique_ptr<STemplate>> m_Templates;
	std::string m_Error;
};

int DirectXFileCreate(std::unique_ptr<CXFile>* out);

}  // namespace xfile
