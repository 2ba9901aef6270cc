/*
 * Reads text .x files held in memory into trees of data objects. CheckHeader validates the 16-byte
 * header, then CParser walks the tokens from CTokenizer. Template declarations become STemplate
 * records. Each data object of a known template has its member values read in template order into
 * CXFileData's parallel word and kind vectors, with strings kept in a side list. RegisterTemplates
 * keeps declared templates in the CXFile for later calls, while CreateEnumObject keeps a file's
 * own templates only for that parse and hands the top-level objects to a CXFileEnumObject.
 */
#include "platform/xfile/XFile.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace xfile {

// --- Templates ---

enum EPrimitive : uint8_t
{
	PRIM_WORD,
	PRIM_DWORD,
	PRIM_FLOAT,
	PRIM_DOUBLE,
	PRIM_CHAR,
	PRIM_UCHAR,
	PRIM_BYTE,
	PRIM_STRING,
	PRIM_SWORD,
	PRIM_SDWORD,
	PRIM_NONE,  // a member of a template type
};

struct SPrimitiveName
{
	const char* name;
	EPrimitive type;
};

// ParseMember searches this table linearly. CSTRING and UNICODE are read exactly like STRING, as
// quoted text tokens.
constexpr SPrimitiveName kPrimitives[] = {
	{"WORD", PRIM_WORD},     {"DWORD", PRIM_DWORD},   {"FLOAT", PRIM_FLOAT},  {"DOUBLE", PRIM_DOUBLE},
	{"CHAR", PRIM_CHAR},     {"UCHAR", PRIM_UCHAR},   {"BYTE", PRIM_BYTE},    {"STRING", PRIM_STRING},
	{"CSTRING", PRIM_STRING}, {"UNICODE", PRIM_STRING}, {"SWORD", PRIM_SWORD}, {"SDWORD", PRIM_SDWORD},
};

// One array dimension: either a literal count in fixed, or the value an earlier scalar integer
// member took in the same instance, looked up by index while values are read.
struct SDimension
{
	uint32_t fixed = 0;
	int member = -1;  // an earlier integer member of the same template; -1: fixed
};

// Exactly one of primitive (not PRIM_NONE) and type is set. type points at a template held by
// unique_ptr in the CXFile or the parser, so its address stays stable when those vectors grow.
struct SMember
{
	EPrimitive primitive = PRIM_NONE;
	const STemplate* type = nullptr;
	std::string name;
	std::vector<SDimension> dimensions;  // empty: not an array
};

struct STemplate
{
	std::string name;
	SGuid guid;
	std::vector<SMember> members;
	// This is the sum over scalar members only: 1 per primitive, and the nested template's own
	// minValues per template member. Arrays add 0 because their count may be zero, so DWORD n;
	// FLOAT x; array FLOAT v[n]; gives 2.
	uint64_t minValues = 0;  // values one instance needs at least
};

// --- Results and GUIDs ---

const char* ResultText(int result)
{
	switch (result)
	{
	case XFILE_OK: return "no error";
	case XFILE_NOMOREOBJECTS: return "no more objects";
	case XFILE_BADARGUMENT: return "bad argument";
	case XFILE_BADFILETYPE: return "not a text .x file";
	case XFILE_BADFILEVERSION: return "unknown .x file version";
	case XFILE_BADFILEFLOATSIZE: return "unknown float size";
	case XFILE_TOOLARGE: return "file too large";
	case XFILE_PARSEERROR: return "parse error";
	case XFILE_BADVALUE: return "value out of range";
	case XFILE_BADTEMPLATE: return "bad template";
	case XFILE_NOMOREDATA: return "no more data";
	case XFILE_BADTYPE: return "value of another type";
	default: return "unknown error";
	}
}

bool SGuid::operator==(const SGuid& other) const
{
	return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 &&
	       std::memcmp(data4, other.data4, sizeof data4) == 0;
}

namespace {

// Returns 0 to 15, or -1, so a caller can reject any non-hex character with one test.
int HexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

}  // namespace

bool ParseGuid(const char* text, size_t length, SGuid& out)
{
	if (!text)
		return false;
	// Brackets are stripped only as a pair. A '<' without a closing '>' keeps its full length and
	// fails the length test below.
	if (length >= 2 && text[0] == '<' && text[length - 1] == '>')
		++text, length -= 2;
	// 8-4-4-4-12 hexadecimal digits.
	static constexpr int kGroups[] = {8, 4, 4, 4, 12};
	// 36 is 32 hex digits plus four dashes. The fixed length also keeps every text[pos] read below
	// in range.
	if (length != 36)
		return false;
	uint8_t bytes[16];
	int byte = 0;
	size_t pos = 0;
	for (int g = 0; g < 5; ++g)
	{
		// The dash is consumed between groups, so pos lands on the first digit of each group.
		if (g > 0 && text[pos++] != '-')
			return false;
		for (int i = 0; i < kGroups[g]; i += 2)
		{
			const int hi = HexDigit(text[pos]), lo = HexDigit(text[pos + 1]);
			if (hi < 0 || lo < 0)
				return false;
			bytes[byte++] = static_cast<uint8_t>(hi * 16 + lo);
			pos += 2;
		}
	}
	// The first three groups are read as big-endian numbers: 00112233-4455-6677-8899-aabbccddeeff
	// gives data1 0x00112233, data2 0x4455 and data3 0x6677. data4 holds the last two groups as
	// the bytes 88 99 aa bb cc dd ee ff.
	out.data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
	out.data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
	out.data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
	std::memcpy(out.data4, bytes + 8, 8);
	return true;
}

std::string GuidText(const SGuid& g)
{
	char text[40];
	// Output is lowercase with no brackets. Its 36 characters plus the terminator fit the 40-byte
	// buffer, and ParseGuid of the result gives back the same SGuid.
	std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.data1, g.data2, g.data3,
	              g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
	return text;
}

// --- Reader ---

int CXFileDataReader::Next(EValueKind kind, uint32_t& word)
{
	// The parser fills m_Words and m_Kinds in step, so one position indexes both.
	if (!m_pData || m_uPosition >= m_pData->m_Words.size())
		return XFILE_NOMOREDATA;
	// A kind mismatch returns without advancing, so the caller may read the same value again with
	// the matching method.
	if (m_pData->m_Kinds[m_uPosition] != kind)
		return XFILE_BADTYPE;
	word = m_pData->m_Words[m_uPosition++];
	return XFILE_OK;
}

int CXFileDataReader::ReadDword(uint32_t& value)
{
	return Next(VALUE_INTEGER, value);
}

// Integers are stored as 32-bit two's-complement words. An SDWORD -1 is stored as 0xFFFFFFFF,
// which ReadInt returns as -1 and ReadDword as 4294967295.
int CXFileDataReader::ReadInt(int32_t& value)
{
	uint32_t word = 0;
	const int result = Next(VALUE_INTEGER, word);
	if (result == XFILE_OK)
		std::memcpy(&value, &word, sizeof value);
	return result;
}

// FLOAT and DOUBLE values are both stored as single-precision bits, rounded when parsed, so a
// DOUBLE comes back at float precision.
int CXFileDataReader::ReadFloat(float& value)
{
	uint32_t word = 0;
	const int result = Next(VALUE_FLOAT, word);
	if (result == XFILE_OK)
		std::memcpy(&value, &word, sizeof value);
	return result;
}

int CXFileDataReader::ReadString(std::string& value)
{
	uint32_t index = 0;
	const int result = Next(VALUE_STRING, index);
	if (result != XFILE_OK)
		return result;
	// A string's word is its index into m_Strings. The bound check keeps a word that does not fit
	// the list from indexing past it.
	if (index >= m_pData->m_Strings.size())
		return XFILE_BADVALUE;
	value = m_pData->m_Strings[index];
	return XFILE_OK;
}

size_t CXFileDataReader::Remaining() const
{
	return m_pData ? m_pData->m_Words.size() - m_uPosition : 0;
}

// Skips values of any kind, for callers passing over members they do not read. Asking for more
// than remain leaves the position unchanged.
int CXFileDataReader::Skip(size_t values)
{
	if (values > Remaining())
		return XFILE_NOMOREDATA;
	m_uPosition += values;
	return XFILE_OK;
}

// --- Data objects ---

int CXFileData::GetType(SGuid* type) const
{
	if (!type)
		return XFILE_BADARGUMENT;
	*type = m_Type;
	return XFILE_OK;
}

// Call with a null buffer to learn the size first: a name of five characters needs 6 bytes, since
// the copy includes the terminator.
int CXFileData::GetName(char* buffer, uint32_t* size) const
{
	if (!size)
		return XFILE_BADARGUMENT;
	const uint32_t needed = static_cast<uint32_t>(m_Name.size() + 1);
	if (!buffer || *size < needed)
	{
		*size = needed;
		return XFILE_BADARGUMENT;
	}
	std::memcpy(buffer, m_Name.c_str(), needed);
	*size = needed;
	return XFILE_OK;
}

int CXFileData::GetData(CXFileDataReader* reader) const
{
	if (!reader)
		return XFILE_BADARGUMENT;
	*reader = CXFileDataReader(this);
	return XFILE_OK;
}

// There is one cursor per object and nothing resets it. A second walk over the children continues
// where the last one stopped.
int CXFileData::GetNextObject(std::shared_ptr<CXFileData>* child)
{
	if (!child)
		return XFILE_BADARGUMENT;
	if (m_uNextChild >= m_Children.size())
	{
		child->reset();
		return XFILE_NOMOREOBJECTS;
	}
	*child = m_Children[m_uNextChild++];
	return XFILE_OK;
}

// After the last object, the stored parse error (if any) is returned on every further call in
// place of XFILE_NOMOREOBJECTS. A loop that stops at the first non-OK result therefore still sees
// the break.
int CXFileEnumObject::GetNextDataObject(std::shared_ptr<CXFileData>* object)
{
	if (!object)
		return XFILE_BADARGUMENT;
	if (m_uNext >= m_Objects.size())
	{
		object->reset();
		return m_iError != XFILE_OK ? m_iError : XFILE_NOMOREOBJECTS;
	}
	*object = m_Objects[m_uNext++];
	return XFILE_OK;
}

// --- Tokens ---

namespace {

enum EToken : uint8_t
{
	TK_END,
	TK_WORD,
	TK_STRING,
	TK_GUID,
	TK_LBRACE,
	TK_RBRACE,
	TK_LBRACKET,
	TK_RBRACKET,
	TK_SEPARATOR,  // ';' or ','
	TK_BAD,
};

struct SToken
{
	EToken kind = TK_END;
	const char* text = nullptr;  // words and strings (without quotes), GUIDs with brackets
	size_t length = 0;
	// Line on which the token starts, used for error texts.
	int line = 0;
};

// Digits, signs and '.' are word characters, so 1.5, -3 and 1e+4 each come out as one TK_WORD. The
// parser decides by context whether a word is a name or a number.
bool IsWordChar(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
	       c == '+' || c == '.';
}

class CTokenizer
{
public:
	CTokenizer(const char* begin, const char* end) : m_pPos(begin), m_pEnd(end) {}

	// Whitespace and comments are skipped first. At the end of input a TK_END carrying the current
	// line is returned, and every further call returns TK_END again.
	SToken Next()
	{
		SkipSpace();
		SToken t;
		t.line = m_iLine;
		if (m_pPos >= m_pEnd)
			return t;
		const char c = *m_pPos;
		t.text = m_pPos;
		switch (c)
		{
		case '{': ++m_pPos, t.kind = TK_LBRACE, t.length = 1; return t;
		case '}': ++m_pPos, t.kind = TK_RBRACE, t.length = 1; return t;
		case '[': ++m_pPos, t.kind = TK_LBRACKET, t.length = 1; return t;
		case ']': ++m_pPos, t.kind = TK_RBRACKET, t.length = 1; return t;
		case ';':
		case ',': ++m_pPos, t.kind = TK_SEPARATOR, t.length = 1; return t;
		// A string runs to the next quote, has no escapes and may span lines, which are counted.
		// An unclosed string gives TK_BAD.
		case '"':
		{
			const char* start = ++m_pPos;
			while (m_pPos < m_pEnd && *m_pPos != '"')
			{
				if (*m_pPos == '\n')
					++m_iLine;
				++m_pPos;
			}
			if (m_pPos >= m_pEnd)
			{
				t.kind = TK_BAD;
				return t;
			}
			t.kind = TK_STRING, t.text = start, t.length = size_t(m_pPos - start);
			++m_pPos;
			return t;
		}
		// The GUID token keeps its brackets. The scan gives up after 64 characters, so an overlong
		// or unclosed bracket yields TK_BAD instead of running to the end.
		case '<':
		{
			const char* start = m_pPos;
			while (m_pPos < m_pEnd && *m_pPos != '>' && m_pPos - start < 64)
				++m_pPos;
			if (m_pPos >= m_pEnd || *m_pPos != '>')
			{
				t.kind = TK_BAD;
				return t;
			}
			++m_pPos;
			t.kind = TK_GUID, t.length = size_t(m_pPos - start);
			return t;
		}
		// Any other character that cannot start a word becomes a one-character TK_BAD, which the
		// parser reports by its text.
		default:
			if (!IsWordChar(c))
			{
				t.kind = TK_BAD, t.length = 1;
				return t;
			}
			while (m_pPos < m_pEnd && IsWordChar(*m_pPos))
				++m_pPos;
			t.kind = TK_WORD, t.length = size_t(m_pPos - t.text);
			return t;
		}
	}

	// Reads ahead, then restores both the position and the line count, so the next call to Next
	// returns the same token.
	SToken Peek()
	{
		const char* pos = m_pPos;
		const int line = m_iLine;
		SToken t = Next();
		m_pPos = pos, m_iLine = line;
		return t;
	}

	// The parser uses this as an upper bound on how many values can still follow.
	size_t BytesLeft() const { return size_t(m_pEnd - m_pPos); }
	int Line() const { return m_iLine; }

private:
	// Comments start with '#' or '//' and run to the end of the line. NUL bytes count as
	// whitespace. The comment loop leaves the newline in place, so the next pass still counts the
	// line.
	void SkipSpace()
	{
		while (m_pPos < m_pEnd)
		{
			const char c = *m_pPos;
			if (c == '\n')
				++m_iLine, ++m_pPos;
			else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\0')
				++m_pPos;
			else if (c == '#' || (c == '/' && m_pPos + 1 < m_pEnd && m_pPos[1] == '/'))
				while (m_pPos < m_pEnd && *m_pPos != '\n')
					++m_pPos;
			else
				break;
		}
	}

	const char* m_pPos;
	const char* m_pEnd;
	int m_iLine = 1;
};

// Inside an object body, this tells a stray value word from the type name of a child object.
bool IsNumberStart(char c)
{
	return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

// Exact, case-sensitive comparison against a word token only.
bool Is(const SToken& t, const char* word)
{
	return t.kind == TK_WORD && t.length == std::strlen(word) && std::memcmp(t.text, word, t.length) == 0;
}

std::string Text(const SToken& t)
{
	// A TK_END token has a null text pointer, so it converts to an empty string.
	return std::string(t.text ? t.text : "", t.length);
}

}  // namespace

// --- The parser ---

class CParser
{
public:
	// With registerOnly, declared templates go straight to the owner and data objects are
	// discarded. Otherwise templates stay local, and objects go to result, which may be null.
	CParser(CXFile& owner, const char* begin, const char* end, const char* fileName, CXFileEnumObject* result,
	        bool registerOnly)
	    : m_Owner(owner), m_Tokens(begin, end), m_pFileName(fileName ? fileName : "(memory)"), m_pResult(result),
	      m_bRegisterOnly(registerOnly)
	{
	}

	// Parses every top-level entry; the result code and m_Error on failure.
	int Run()
	{
		// Stops at the first failing entry. Objects already appended to the result stay, which is
		// how a broken file still yields its earlier objects.
		for (;;)
		{
			SToken t = m_Tokens.Next();
			if (t.kind == TK_END)
				return XFILE_OK;
			if (t.kind == TK_SEPARATOR)
				continue;
			int result = XFILE_OK;
			if (Is(t, "template"))
				result = ParseTemplate();
			else if (t.kind == TK_WORD)
			{
				std::shared_ptr<CXFileData> object;
				result = ParseObject(t, 1, &object);
				// object stays null for a skipped object of an unknown template, so nothing is
				// stored for it.
				if (result == XFILE_OK && object && m_pResult && !m_bRegisterOnly)
					m_pResult->m_Objects.push_back(std::move(object));
			}
			else if (t.kind == TK_LBRACE)
				result = SkipReference();
			else
				result = Fail(XFILE_PARSEERROR, t.line, "unexpected '%s' at top level", Text(t).c_str());
			if (result != XFILE_OK)
				return result;
		}
	}

	std::string m_Error;
	// Holds templates declared during a CreateEnumObject parse, freed together with the parser.
	// Data objects copy the GUID and name, so none of them points into this list.
	std::vector<std::unique_ptr<STemplate>> m_LocalTemplates;

private:
	// Writes m_Error as name(line): message, for example (memory)(12): string expected, found '3'.
	// It passes the result code through so callers can return Fail(...) directly. Messages longer
	// than the buffers are cut short.
	int Fail(int result, int line, const char* format, ...) __attribute__((format(printf, 4, 5)))
	{
		char message[512];
		va_list args;
		va_start(args, format);
		std::vsnprintf(message, sizeof message, format, args);
		va_end(args);
		char text[1024];
		std::snprintf(text, sizeof text, "%s(%d): %s", m_pFileName, line, message);
		m_Error = text;
		return result;
	}

	// Local templates are searched before registered ones, so a template declared in the file
	// shadows a registered one of the same name.
	const STemplate* FindTemplate(const char* name, size_t length) const
	{
		for (const auto& t : m_LocalTemplates)
			if (t->name.size() == length && std::memcmp(t->name.data(), name, length) == 0)
				return t.get();
		for (const auto& t : m_Owner.m_Templates)
			if (t->name.size() == length && std::memcmp(t->name.data(), name, length) == 0)
				return t.get();
		return nullptr;
	}

	// Duplicates are judged by GUID only, never by name.
	bool KnownGuid(const SGuid& guid) const
	{
		for (const auto& t : m_LocalTemplates)
			if (t->guid == guid)
				return true;
		for (const auto& t : m_Owner.m_Templates)
			if (t->guid == guid)
				return true;
		return false;
	}

	// Used for both the names in template declarations and the type names of data objects.
	int ExpectName(const SToken& t, const char* what)
	{
		if (t.kind != TK_WORD)
			return Fail(XFILE_PARSEERROR, t.line, "%s expected, found '%s'", what, Text(t).c_str());
		if (t.length > kMaxNameChars)
			return Fail(XFILE_PARSEERROR, t.line, "%s longer than %zu characters", what, kMaxNameChars);
		return XFILE_OK;
	}

	// template NAME { <GUID> members [restrictions] }
	int ParseTemplate()
	{
		SToken name = m_Tokens.Next();
		if (int r = ExpectName(name, "template name"); r != XFILE_OK)
			return r;
		SToken t = m_Tokens.Next();
		if (t.kind != TK_LBRACE)
			return Fail(XFILE_BADTEMPLATE, t.line, "'{' expected after template %s", Text(name).c_str());
		t = m_Tokens.Next();
		auto declared = std::make_unique<STemplate>();
		declared->name = Text(name);
		// The GUID is required and must be the first token inside the braces.
		if (t.kind != TK_GUID || !ParseGuid(t.text, t.length, declared->guid))
			return Fail(XFILE_BADTEMPLATE, t.line, "template %s has no GUID", declared->name.c_str());
		for (;;)
		{
			t = m_Tokens.Next();
			if (t.kind == TK_RBRACE)
				break;
			if (t.kind == TK_LBRACKET)
			{
				// Restrictions ("[...]" or a list of names with GUIDs) do not
				// change what the file holds: skipped to their bracket.
				int guard = 0;
				// The guard caps the skip at 4096 tokens, so a restriction list with no closing
				// bracket fails instead of consuming the rest of the file.
				do
					t = m_Tokens.Next();
				while (t.kind != TK_RBRACKET && t.kind != TK_END && t.kind != TK_BAD && ++guard < 4096);
				if (t.kind != TK_RBRACKET)
					return Fail(XFILE_BADTEMPLATE, t.line, "restrictions of template %s not closed",
					            declared->name.c_str());
				continue;
			}
			if (int r = ParseMember(t, *declared); r != XFILE_OK)
				return r;
		}
		// The limit counts registered and local templates together.
		if (m_Owner.m_Templates.size() + m_LocalTemplates.size() >= kMaxTemplates)
			return Fail(XFILE_BADTEMPLATE, t.line, "more than %zu templates", kMaxTemplates);
		// minValues is final here: member types can only be templates completed earlier, so their
		// own minValues is already set.
		uint64_t values = 0;
		for (const SMember& m : declared->members)
			if (m.dimensions.empty())
				values += m.type ? m.type->minValues : 1;
		declared->minValues = values;
		// The declaration is dropped even when its name differs from the known one, so
		// FindTemplate will not find the template under the new name.
		if (KnownGuid(declared->guid))
			return XFILE_OK;  // the first declaration stays
		if (m_bRegisterOnly)
			m_Owner.m_Templates.push_back(std::move(declared));
		else
			m_LocalTemplates.push_back(std::move(declared));
		return XFILE_OK;
	}

	// [array] TYPE [NAME] [dims]... ;
	int ParseMember(SToken t, STemplate& owner)
	{
		// The array keyword only demands a dimension. Dimensions after a member without the
		// keyword are accepted as well.
		bool array = false;
		if (Is(t, "array"))
			array = true, t = m_Tokens.Next();
		if (t.kind != TK_WORD)
			return Fail(XFILE_BADTEMPLATE, t.line, "member type expected in template %s", owner.name.c_str());
		if (owner.members.size() >= kMaxMembers)
			return Fail(XFILE_BADTEMPLATE, t.line, "template %s has more than %zu members", owner.name.c_str(),
			            kMaxMembers);
		SMember member;
		for (const SPrimitiveName& p : kPrimitives)
			if (Is(t, p.name))
				member.primitive = p.type;
		if (member.primitive == PRIM_NONE)
		{
			// Only templates already complete can be found, which rules out a template containing
			// itself.
			member.type = FindTemplate(t.text, t.length);
			if (!member.type)
				return Fail(XFILE_BADTEMPLATE, t.line, "unknown member type '%s' in template %s", Text(t).c_str(),
				            owner.name.c_str());
		}
		t = m_Tokens.Next();
		if (t.kind == TK_WORD)
		{
			if (t.length > kMaxNameChars)
				return Fail(XFILE_BADTEMPLATE, t.line, "member name too long in template %s", owner.name.c_str());
			member.name = Text(t);
			t = m_Tokens.Next();
		}
		while (t.kind == TK_LBRACKET)
		{
			SToken d = m_Tokens.Next();
			SDimension dim;
			uint32_t fixed = 0;
			// A word that is not wholly a number, such as 3x, fails this test and is treated as a
			// member name instead.
			const auto [p, ec] = std::from_chars(d.text ? d.text : "", d.text ? d.text + d.length : "", fixed);
			if (d.kind == TK_WORD && ec == std::errc() && p == d.text + d.length)
				dim.fixed = fixed;
			else if (d.kind == TK_WORD)
			{
				// Searched from the last member backwards, so with repeated names the latest
				// earlier member wins.
				for (size_t i = owner.members.size(); i-- > 0;)
				{
					const SMember& m = owner.members[i];
					if (m.name.size() == d.length && std::memcmp(m.name.data(), d.text, d.length) == 0)
					{
						dim.member = static_cast<int>(i);
						break;
					}
				}
				// The size member must be a scalar integer primitive, because only those record
				// their values while reading.
				if (dim.member < 0 || !owner.members[dim.member].dimensions.empty() ||
				    owner.members[dim.member].type ||
				    owner.members[dim.member].primitive == PRIM_STRING ||
				    owner.members[dim.member].primitive == PRIM_FLOAT ||
				    owner.members[dim.member].primitive == PRIM_DOUBLE)
					return Fail(XFILE_BADTEMPLATE, d.line, "array size '%s' is no integer member of template %s",
					            Text(d).c_str(), owner.name.c_str());
			}
			else
				return Fail(XFILE_BADTEMPLATE, d.line, "array size expected in template %s", owner.name.c_str());
			if (m_Tokens.Next().kind != TK_RBRACKET)
				return Fail(XFILE_BADTEMPLATE, d.line, "']' expected in template %s", owner.name.c_str());
			if (member.dimensions.size() >= size_t(kMaxArrayDimensions))
				return Fail(XFILE_BADTEMPLATE, d.line, "too many array dimensions in template %s", owner.name.c_str());
			member.dimensions.push_back(dim);
			t = m_Tokens.Next();
		}
		if (array && member.dimensions.empty())
			return Fail(XFILE_BADTEMPLATE, t.line, "array without size in template %s", owner.name.c_str());
		// A separator is required after each member, unlike between data values.
		if (t.kind != TK_SEPARATOR)
			return Fail(XFILE_BADTEMPLATE, t.line, "';' expected after member of template %s", owner.name.c_str());
		owner.members.push_back(std::move(member));
		return XFILE_OK;
	}

	// The next token that is not a separator.
	SToken NextValueToken()
	{
		// Separators between values are optional: 1;2;3 and 1 2 3 read alike.
		SToken t = m_Tokens.Next();
		while (t.kind == TK_SEPARATOR)
			t = m_Tokens.Next();
		return t;
	}

	// When given, integer receives the value of a scalar integer member so later dimensions can
	// use it. A negative value is recorded as 0, giving an empty array.
	int ReadPrimitive(EPrimitive type, CXFileData& out, uint64_t* integer)
	{
		const SToken t = NextValueToken();
		if (type == PRIM_STRING)
		{
			if (t.kind != TK_STRING)
				return Fail(XFILE_PARSEERROR, t.line, "string expected, found '%s'", Text(t).c_str());
			if (t.length > kMaxStringChars)
				return Fail(XFILE_BADVALUE, t.line, "string longer than %zu characters", kMaxStringChars);
			// The index is taken before the string is appended, so an object's first string is
			// index 0.
			out.m_Words.push_back(static_cast<uint32_t>(out.m_Strings.size()));
			out.m_Kinds.push_back(VALUE_STRING);
			out.m_Strings.emplace_back(t.text, t.length);
			return XFILE_OK;
		}
		if (t.kind != TK_WORD)
			return Fail(XFILE_PARSEERROR, t.line, "number expected, found '%s'", Text(t).c_str());
		const char* begin = t.text;
		const char* end = t.text + t.length;
		// from_chars accepts a leading '-' but not '+', so a '+' is dropped here.
		if (begin < end && *begin == '+')
			++begin;
		if (type == PRIM_FLOAT || type == PRIM_DOUBLE)
		{
			double value = 0.0;
			const auto [p, ec] = std::from_chars(begin, end, value);
			// Infinity and finite doubles beyond float range give XFILE_BADVALUE. NaN, and text
			// that does not parse completely, give parse errors.
			if (ec == std::errc::result_out_of_range || (ec == std::errc() && p == end && std::fabs(value) > FLT_MAX))
				return Fail(XFILE_BADVALUE, t.line, "number '%s' out of range", Text(t).c_str());
			if (ec != std::errc() || p != end || !std::isfinite(value))
				return Fail(XFILE_PARSEERROR, t.line, "number expected, found '%s'", Text(t).c_str());
			// Values within float range are narrowed to single precision, so 0.1 becomes the
			// nearest float.
			const float f = static_cast<float>(value);
			uint32_t word;
			std::memcpy(&word, &f, sizeof word);
			out.m_Words.push_back(word);
			out.m_Kinds.push_back(VALUE_FLOAT);
			return XFILE_OK;
		}
		int64_t value = 0;
		const auto [p, ec] = std::from_chars(begin, end, value);
		if (ec == std::errc::result_out_of_range)
			return Fail(XFILE_BADVALUE, t.line, "number '%s' out of range", Text(t).c_str());
		if (ec != std::errc() || p != end)
			return Fail(XFILE_PARSEERROR, t.line, "integer expected, found '%s'", Text(t).c_str());
		int64_t lo = 0, hi = 0;
		// Every integer type is range-checked before being cut to 32 bits. SDWORD falls to the
		// default and uses the int32 range.
		switch (type)
		{
		case PRIM_WORD: lo = 0, hi = 0xFFFF; break;
		case PRIM_DWORD: lo = 0, hi = 0xFFFFFFFFll; break;
		case PRIM_CHAR: lo = -128, hi = 127; break;
		case PRIM_UCHAR:
		case PRIM_BYTE: lo = 0, hi = 255; break;
		case PRIM_SWORD: lo = -32768, hi = 32767; break;
		default: lo = INT32_MIN, hi = INT32_MAX; break;
		}
		if (value < lo || value > hi)
			return Fail(XFILE_BADVALUE, t.line, "number '%s' out of range", Text(t).c_str());
		// For DWORD values above INT32_MAX the cast keeps the bits: 4294967295 is stored as
		// 0xFFFFFFFF.
		out.m_Words.push_back(static_cast<uint32_t>(value));
		out.m_Kinds.push_back(VALUE_INTEGER);
		if (integer)
			*integer = value < 0 ? 0 : static_cast<uint64_t>(value);
		return XFILE_OK;
	}

	// depth here counts template members nested within one object, separately from object nesting.
	int ReadTemplateValues(const STemplate& type, CXFileData& out, int depth)
	{
		if (depth > kMaxDepth)
			return Fail(XFILE_PARSEERROR, m_Tokens.Line(), "members nested deeper than %d", kMaxDepth);
		// integers[i] holds scalar integer member i's value for this instance only. Entries for
		// all other members stay 0.
		std::vector<uint64_t> integers(type.members.size(), 0);
		for (size_t i = 0; i < type.members.size(); ++i)
		{
			const SMember& m = type.members[i];
			uint64_t count = 1;
			for (const SDimension& d : m.dimensions)
			{
				// Dimensions multiply: DWORD n; array FLOAT m[n][4]; with n = 3 reads 12 floats.
				// The early break stops the product from growing past the limit.
				const uint64_t n = d.member >= 0 ? integers[size_t(d.member)] : d.fixed;
				count *= n;
				if (count > kMaxFileBytes)
					break;
			}
			// Each value takes at least one character: a count beyond what
			// is left is refused before anything is read.
			const uint64_t perElement = m.type ? (m.type->minValues ? m.type->minValues : 1) : 1;
			// With n = 1000000 and 20 bytes left, this fails at once instead of attempting a
			// million reads.
			if (!m.dimensions.empty() && (count > kMaxFileBytes || count * perElement > m_Tokens.BytesLeft()))
				return Fail(XFILE_PARSEERROR, m_Tokens.Line(), "array %s of %llu elements exceeds the data left",
				            m.name.c_str(), static_cast<unsigned long long>(count));
			for (uint64_t e = 0; e < count; ++e)
			{
				int r = m.type ? ReadTemplateValues(*m.type, out, depth + 1)
				               : ReadPrimitive(m.primitive, out, m.dimensions.empty() ? &integers[i] : nullptr);
				if (r != XFILE_OK)
					return r;
			}
		}
		return XFILE_OK;
	}

	// "{ name [<guid>] }" after its opening brace.
	int SkipReference()
	{
		// Accepts {}, { name }, { <guid> } and { name <guid> }. The referenced object is neither
		// looked up nor checked.
		SToken t = m_Tokens.Next();
		if (t.kind == TK_WORD)
			t = m_Tokens.Next();
		if (t.kind == TK_GUID)
			t = m_Tokens.Next();
		if (t.kind != TK_RBRACE)
			return Fail(XFILE_PARSEERROR, t.line, "'}' expected to close a reference");
		if (m_pResult)
			++m_pResult->m_uReferences;
		return XFILE_OK;
	}

	// An object of an undeclared template, after its opening brace.
	int SkipBraces(int line)
	{
		// Only brace balance is checked. Strings are single tokens, so braces inside them do not
		// count.
		int open = 1;
		while (open > 0)
		{
			const SToken t = m_Tokens.Next();
			if (t.kind == TK_END || t.kind == TK_BAD)
				return Fail(XFILE_PARSEERROR, line, "object not closed");
			if (t.kind == TK_LBRACE)
				++open;
			else if (t.kind == TK_RBRACE)
				--open;
		}
		if (m_pResult)
			++m_pResult->m_uUnknownObjects;
		return XFILE_OK;
	}

	// TEMPLATE [NAME] [<guid>] { values children }
	int ParseObject(const SToken& typeName, int depth, std::shared_ptr<CXFileData>* out)
	{
		// out is cleared first so every failing or skipping path leaves it null.
		out->reset();
		if (depth > kMaxDepth)
			return Fail(XFILE_PARSEERROR, typeName.line, "objects nested deeper than %d", kMaxDepth);
		if (int r = ExpectName(typeName, "template name"); r != XFILE_OK)
			return r;
		auto object = std::make_shared<CXFileData>();
		SToken t = m_Tokens.Next();
		if (t.kind == TK_WORD)
		{
			if (t.length > kMaxNameChars)
				return Fail(XFILE_PARSEERROR, t.line, "object name longer than %zu characters", kMaxNameChars);
			object->m_Name = Text(t);
			t = m_Tokens.Next();
		}
		// A GUID after the object name is accepted and ignored.
		if (t.kind == TK_GUID)
			t = m_Tokens.Next();
		if (t.kind != TK_LBRACE)
			return Fail(XFILE_PARSEERROR, t.line, "'{' expected after %s", Text(typeName).c_str());
		// The template is looked up only after the '{', so an object of an unknown type still
		// needs balanced braces to be skipped.
		const STemplate* type = FindTemplate(typeName.text, typeName.length);
		if (!type)
			return SkipBraces(t.line);
		// The object keeps copies of the GUID and name, not a pointer to the template.
		object->m_Type = type->guid;
		object->m_TemplateName = type->name;
		if (int r = ReadTemplateValues(*type, *object, 0); r != XFILE_OK)
			return r;
		// After the values, only child objects and references may follow. A word that starts like
		// a number means the file holds more values than the template declares.
		for (;;)
		{
			t = NextValueToken();
			if (t.kind == TK_RBRACE)
				break;
			int r = XFILE_OK;
			if (t.kind == TK_LBRACE)
				r = SkipReference();
			else if (t.kind == TK_WORD && !IsNumberStart(t.text[0]))
			{
				std::shared_ptr<CXFileData> child;
				r = ParseObject(t, depth + 1, &child);
				if (r == XFILE_OK && child)
					object->m_Children.push_back(std::move(child));
			}
			else if (t.kind == TK_END)
				r = Fail(XFILE_PARSEERROR, t.line, "%s not closed", Text(typeName).c_str());
			else
				r = Fail(XFILE_PARSEERROR, t.line, "unexpected '%s' in %s (more values than its template has?)",
				         Text(t).c_str(), Text(typeName).c_str());
			if (r != XFILE_OK)
				return r;
		}
		*out = std::move(object);
		return XFILE_OK;
	}

	CXFile& m_Owner;
	CTokenizer m_Tokens;
	const char* m_pFileName;
	CXFileEnumObject* m_pResult;
	bool m_bRegisterOnly;
};

namespace {

// "xof " followed by three 4-character fields, as in xof 0303txt 0032. Parsing starts right after
// these bytes.
constexpr size_t kHeaderBytes = 16;

// "xof " version(4) format(4) float size(4).
int CheckHeader(const char* data, size_t size, const char* fileName, std::string& error)
{
	const char* name = fileName ? fileName : "(memory)";
	char text[512];
	auto fail = [&](int result, const char* what) {
		std::snprintf(text, sizeof text, "%s: %s", name, what);
		error = text;
		return result;
	};
	// Size is checked first, so an oversized buffer is refused without its contents being read.
	if (size > kMaxFileBytes)
		return fail(XFILE_TOOLARGE, "file larger than the limit for .x files");
	if (size < kHeaderBytes || std::memcmp(data, "xof ", 4) != 0)
		return fail(XFILE_BADFILETYPE, "not a .x file");
	if (std::memcmp(data + 4, "0302", 4) != 0 && std::memcmp(data + 4, "0303", 4) != 0)
		return fail(XFILE_BADFILEVERSION, "unknown .x file version");
	if (std::memcmp(data + 8, "bin ", 4) == 0 || std::memcmp(data + 8, "tzip", 4) == 0 ||
	    std::memcmp(data + 8, "bzip", 4) == 0)
		return fail(XFILE_BADFILETYPE, "binary and compressed .x files are not read");
	if (std::memcmp(data + 8, "txt ", 4) != 0)
		return fail(XFILE_BADFILETYPE, "unknown .x file format");
	if (std::memcmp(data + 12, "0032", 4) != 0 && std::memcmp(data + 12, "0064", 4) != 0)
		return fail(XFILE_BADFILEFLOATSIZE, "unknown float size");
	return XFILE_OK;
}

}  // namespace

// --- The parser object ---

CXFile::CXFile() = default;
// Defined here, where STemplate is complete, because destroying m_Templates' unique_ptrs needs the
// full type.
CXFile::~CXFile() = default;

int DirectXFileCreate(std::unique_ptr<CXFile>* out)
{
	if (!out)
		return XFILE_BADARGUMENT;
	*out = std::make_unique<CXFile>();
	return XFILE_OK;
}

// Each template is pushed to the CXFile as its declaration completes, so templates declared before
// a later error stay registered. Data objects in the text are parsed and checked but not kept, and
// with no result nothing is counted.
int CXFile::RegisterTemplates(const void* data, size_t size)
{
	m_Error.clear();
	if (!data)
		return XFILE_BADARGUMENT;
	const char* text = static_cast<const char*>(data);
	if (int r = CheckHeader(text, size, "templates", m_Error); r != XFILE_OK)
		return r;
	CParser parser(*this, text + kHeaderBytes, text + size, "templates", nullptr, true);
	const int result = parser.Run();
	if (result != XFILE_OK)
		m_Error = parser.m_Error;
	return result;
}

// Returns XFILE_OK once the header passes, even when the body fails. The body's result is then in
// the enumerator's GetError and GetErrorText, while this CXFile's own error text stays empty.
int CXFile::CreateEnumObject(const void* data, size_t size, const char* fileName,
                             std::unique_ptr<CXFileEnumObject>* out)
{
	m_Error.clear();
	if (!out || !data)
		return XFILE_BADARGUMENT;
	out->reset();
	const char* text = static_cast<const char*>(data);
	if (int r = CheckHeader(text, size, fileName, m_Error); r != XFILE_OK)
		return r;
	auto result = std::make_unique<CXFileEnumObject>();
	CParser parser(*this, text + kHeaderBytes, text + size, fileName, result.get(), false);
	result->m_iError = parser.Run();
	result->m_Error = parser.m_Error;
	*out = std::move(result);
	return XFILE_OK;
}

}  // namespace xfile
