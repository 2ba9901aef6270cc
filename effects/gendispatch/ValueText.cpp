// The text form of game-database values. Numbers are written with "%f",
// "%d", "%u" and "%x" and read the way the C library's atoi, atof, strtol and
// scanf read them, always in the "C" locale, with out-of-range numbers
// wrapped or clamped instead of left undefined.
#include "base/Assert.h"
#include "effects/gendispatch/GENCmdDispatch.h"
#include "engine/gdb/GameRecords.h"

#include <cctype>
#include <cstddef>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <vector>

using namespace gdb;
using gendispatch::kRecordNameChars;

namespace {

constexpr int kEffectRecords = 12;        // entries of an effect or sound container
constexpr int kTimelineKeys = 16;
constexpr int kColourLineKeys = 8;
constexpr int kSunFlares = 5;
constexpr int kWeatherKeys = 11;
constexpr const char* kDefaultEmitterName = "defaultEmitter";
constexpr const char* kDefaultSoundName = "defaultSound";
// The largest record read as a whole (a time line).
constexpr size_t kLargestWholeRecord = sizeof(T_TIMELINE);

// Formats and parses in the "C" locale while it lives, whatever the process's
// locale is.
class CCLocale
{
public:
	CCLocale()
	{
		static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
		m_Saved = c ? uselocale(c) : static_cast<locale_t>(nullptr);
	}
	~CCLocale()
	{
		if (m_Saved)
			uselocale(m_Saved);
	}
	CCLocale(const CCLocale&) = delete;
	CCLocale& operator=(const CCLocale&) = delete;

private:
	locale_t m_Saved;
};

// --- Writing ---

// Appends formatted tokens to a buffer of a fixed size; once one does not
// fit, the text is lost.
class CTextWriter
{
public:
	CTextWriter(char* buffer, int size) : m_pBuffer(buffer), m_uSize(size > 0 ? static_cast<size_t>(size) : 0)
	{
		if (m_uSize)
			m_pBuffer[0] = 0;
	}
	__attribute__((format(printf, 2, 3))) void Put(const char* format, ...)
	{
		if (m_bOverflow || !m_uSize)
			return;
		va_list args;
		va_start(args, format);
		const int n = vsnprintf(m_pBuffer + m_uLength, m_uSize - m_uLength, format, args);
		va_end(args);
		if (n < 0 || static_cast<size_t>(n) >= m_uSize - m_uLength)
			m_bOverflow = true;
		else
			m_uLength += static_cast<size_t>(n);
	}
	// Whether every token fitted; otherwise the buffer is emptied.
	bool Finish()
	{
		if (m_bOverflow && m_uSize)
			m_pBuffer[0] = 0;
		return m_uSize && !m_bOverflow;
	}

private:
	char* m_pBuffer;
	size_t m_uSize;
	size_t m_uLength = 0;
	bool m_bOverflow = false;
};

template <class T>
T Load(const void* p)
{
	T value;
	memcpy(&value, p, sizeof value);
	return value;
}

template <class T>
void Store(void* p, T value)
{
	memcpy(p, &value, sizeof value);
}

// A double as the nearest float; beyond the float range the infinity of its
// sign.
float ToFloat(double v)
{
	if (std::isfinite(v) && std::fabs(v) > FLT_MAX)
		return v > 0 ? INFINITY : -INFINITY;
	return static_cast<float>(v);
}

// --- Reading ---

// Reads values from a text the way scanf's "%f", "%d" and "%s" conversions
// do, each after any white space; a value that cannot be read leaves the
// position where it was.
class CTextReader
{
public:
	explicit CTextReader(const char* text) : m_pPos(text) {}

	bool Float(float& out)
	{
		char* end = nullptr;
		const double v = strtod(m_pPos, &end);
		if (end == m_pPos)
			return false;
		out = ToFloat(v);
		m_pPos = end;
		return true;
	}
	// A decimal integer, wrapped to 32 bits.
	bool Int(int32_t& out)
	{
		char* end = nullptr;
		const long long v = strtoll(m_pPos, &end, 10);
		if (end == m_pPos)
			return false;
		out = static_cast<int32_t>(v);
		m_pPos = end;
		return true;
	}
	// One word without white space into out (capacity bytes); a word that
	// does not fit is not read.
	bool Word(char* out, size_t capacity)
	{
		const char* p = m_pPos;
		while (IsSpace(*p))
			++p;
		size_t n = 0;
		while (p[n] && !IsSpace(p[n]))
			++n;
		if (n == 0 || n >= capacity)
			return false;
		memcpy(out, p, n);
		out[n] = 0;
		m_pPos = p + n;
		return true;
	}
	void SkipSpace()
	{
		while (IsSpace(*m_pPos))
			++m_pPos;
	}

private:
	static bool IsSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

	const char* m_pPos;
};

// --- Record layouts ---

// One token of a record's text, at a byte offset of the record.
enum EToken : uint8_t
{
	TOKEN_FLOAT,  // "%f" of a REAL32
	TOKEN_INT,    // "%d" of a 32-bit member, signed or not
	TOKEN_BYTE,   // "%d" of an unsigned byte (a count)
	TOKEN_NAME,   // "%s" of an ASTRING[256]
};

struct SToken
{
	EToken kind;
	uint32_t offset;
	const char* ifEmpty;  // a name written in place of an empty one
};

// How a text is read back: all values into a copy that replaces the record
// only when every value was read (success either way), or value by value
// into the record (success only when every value was read).
enum EReadMode : uint8_t
{
	READ_WHOLE,
	READ_DIRECT,
};

struct SLayout
{
	uint32_t size = 0;  // bytes of the record
	EReadMode mode = READ_WHOLE;
	bool closingBlank = true;  // every token is followed by a blank
	std::vector<SToken> tokens;

	explicit SLayout(uint32_t bytes = 0) : size(bytes) {}
	SLayout& Add(EToken kind, uint32_t offset, int n = 1, uint32_t stride = 4)
	{
		for (int k = 0; k < n; ++k)
			tokens.push_back({kind, offset + k * stride, nullptr});
		return *this;
	}
};

// The entries of an effect or sound container.
struct SContainer
{
	const SLayout* entry;
	uint32_t entrySize;
	uint32_t countOffset;
	const char* defaultName;
	const char* what;  // of the messages
};

#define AT(type, member) static_cast<uint32_t>(offsetof(type, member))

SLayout PEDataLayout(const char* ifEmpty)
{
	SLayout l;
	l.size = sizeof(T_PEDATA);
	l.mode = READ_DIRECT;
	l.tokens.push_back({TOKEN_NAME, AT(T_PEDATA, m_szName), ifEmpty});
	l.Add(TOKEN_FLOAT, AT(T_PEDATA, m_fT), 4).Add(TOKEN_INT, AT(T_PEDATA, m_iLoops), 2);
	return l;
}

SLayout SoundDataLayout(const char* ifEmpty)
{
	SLayout l;
	l.size = sizeof(T_SOUNDDATA);
	l.mode = READ_DIRECT;
	l.tokens.push_back({TOKEN_NAME, AT(T_SOUNDDATA, m_szName), ifEmpty});
	l.Add(TOKEN_FLOAT, AT(T_SOUNDDATA, m_fT)).Add(TOKEN_INT, AT(T_SOUNDDATA, m_iPEIndex), 2);
	return l;
}

SLayout WeatherLayout()
{
	using W = T_WEATHERSTATE;
	SLayout l;
	l.size = sizeof(W);
	l.mode = READ_DIRECT;
	l.Add(TOKEN_FLOAT, AT(W, Angles), kWeatherKeys);
	// SunLightDiffuse to SkyDomeColor lie one after the other.
	l.Add(TOKEN_INT, AT(W, SunLightDiffuse), 7 * kWeatherKeys);
	l.Add(TOKEN_FLOAT, AT(W, SkyDomeSA), kWeatherKeys).Add(TOKEN_FLOAT, AT(W, SkyDomeAF), kWeatherKeys);
	l.Add(TOKEN_INT, AT(W, FogColor), kWeatherKeys).Add(TOKEN_FLOAT, AT(W, FogDensity), kWeatherKeys);
	l.Add(TOKEN_INT, AT(W, CloudColor), kWeatherKeys);
	l.Add(TOKEN_FLOAT, AT(W, CloudDensity), 3).Add(TOKEN_INT, AT(W, RainParticleMax), 3);
	l.Add(TOKEN_FLOAT, AT(W, RainGravity), 3).Add(TOKEN_FLOAT, AT(W, RainVariation), 3);
	l.Add(TOKEN_INT, AT(W, RainTextureIndex));
	l.Add(TOKEN_FLOAT, AT(W, SunFlareSize), kWeatherKeys).Add(TOKEN_FLOAT, AT(W, SunFlareAlpha), kWeatherKeys);
	l.Add(TOKEN_INT, AT(W, SunTexIndex), kWeatherKeys).Add(TOKEN_INT, AT(W, SunFlareTexIndex), kWeatherKeys);
	return l;
}

// The layout of a record type with a text form, or null.
const SLayout* FindLayout(EGDB_DATATYPEFCC fcc)
{
	static const SLayout vector2 = SLayout(sizeof(T_VECTOR2D)).Add(TOKEN_FLOAT, 0, 2);
	static const SLayout vector3 = SLayout(sizeof(T_VECTOR3D)).Add(TOKEN_FLOAT, 0, 3);
	static const SLayout quaternion = SLayout(sizeof(T_QUATERNION)).Add(TOKEN_FLOAT, 0, 4);
	static const SLayout matrix = [] {
		SLayout l(sizeof(T_4x4MATRIX));
		l.Add(TOKEN_FLOAT, 0, 16);
		l.closingBlank = false;
		return l;
	}();
	static const SLayout timeline =
	    SLayout(sizeof(T_TIMELINE)).Add(TOKEN_FLOAT, 0, 2 * kTimelineKeys + 1).Add(TOKEN_BYTE, AT(T_TIMELINE, count));
	static const SLayout colour = SLayout(sizeof(T_COLORT)).Add(TOKEN_FLOAT, AT(T_COLORT, m_fT)).Add(TOKEN_INT, AT(T_COLORT, m_iColor));
	static const SLayout colourLine = [] {
		SLayout l(sizeof(T_COLORLINE));
		for (int k = 0; k < kColourLineKeys; ++k)
			l.Add(TOKEN_FLOAT, k * sizeof(T_COLORT)).Add(TOKEN_INT, k * sizeof(T_COLORT) + 4);
		l.Add(TOKEN_BYTE, AT(T_COLORLINE, count));
		return l;
	}();
	static const SLayout sunFlares = SLayout(sizeof(T_SUNFLARES)).Add(TOKEN_FLOAT, 0, 3 * kSunFlares).Add(TOKEN_INT, AT(T_SUNFLARES, iTextureIndex), kSunFlares);
	static const SLayout weather = WeatherLayout();
	static const SLayout peData = PEDataLayout(nullptr);
	static const SLayout soundData = SoundDataLayout(nullptr);
	switch (static_cast<uint32_t>(fcc)) {
	case fccT_VECTOR2D: return &vector2;
	case fccT_VECTOR3D: return &vector3;
	case fccT_QUATERNION: return &quaternion;
	case fccT_4x4MATRIX: return &matrix;
	case fccT_TIMELINE: return &timeline;
	case fccT_COLORT: return &colour;
	case fccT_COLORLINE: return &colourLine;
	case fccT_SUNFLARES: return &sunFlares;
	case fccT_WEATHERSTATE: return &weather;
	case fccT_PEDATA: return &peData;
	case fccT_SOUNDDATA: return &soundData;
	default: return nullptr;
	}
}

const SContainer* FindContainer(EGDB_DATATYPEFCC fcc)
{
	static const SLayout peEntry = PEDataLayout(kDefaultEmitterName);
	static const SLayout soundEntry = SoundDataLayout(kDefaultSoundName);
	static const SContainer effects = {&peEntry, sizeof(T_PEDATA), AT(T_PEDATACONTAINER, m_iPEDataCount),
	                                   kDefaultEmitterName, "PEDATA"};
	static const SContainer sounds = {&soundEntry, sizeof(T_SOUNDDATA), AT(T_SOUNDDATACONTAINER, m_iSoundDataCount),
	                                  kDefaultSoundName, "SOUNDDATA"};
	if (fcc == fccT_PEDATACONTAINER)
		return &effects;
	if (fcc == fccT_SOUNDDATACONTAINER)
		return &sounds;
	return nullptr;
}

#undef AT

void WriteTokens(CTextWriter& out, const SLayout& layout, const unsigned char* record)
{
	for (size_t k = 0; k < layout.tokens.size(); ++k) {
		const SToken& t = layout.tokens[k];
		const unsigned char* p = record + t.offset;
		const char* blank = layout.closingBlank || k + 1 < layout.tokens.size() ? " " : "";
		switch (t.kind) {
		case TOKEN_FLOAT: out.Put("%f%s", static_cast<double>(Load<float>(p)), blank); break;
		case TOKEN_INT: out.Put("%d%s", Load<int32_t>(p), blank); break;
		case TOKEN_BYTE: out.Put("%d%s", Load<uint8_t>(p), blank); break;
		case TOKEN_NAME: {
			const int length = static_cast<int>(strnlen(reinterpret_cast<const char*>(p), kRecordNameChars + 1));
			if (length == 0 && t.ifEmpty)
				out.Put("%s%s", t.ifEmpty, blank);
			else
				out.Put("%.*s%s", length, reinterpret_cast<const char*>(p), blank);
			break;
		}
		}
	}
}

// Reads the tokens value by value into the record; false at the first one
// that does not read (the values before it stay written).
bool ReadTokens(CTextReader& in, const SLayout& layout, unsigned char* record)
{
	for (const SToken& t : layout.tokens) {
		unsigned char* p = record + t.offset;
		switch (t.kind) {
		case TOKEN_FLOAT: {
			float v = 0;
			if (!in.Float(v))
				return false;
			Store(p, v);
			break;
		}
		case TOKEN_INT:
		case TOKEN_BYTE: {
			int32_t v = 0;
			if (!in.Int(v))
				return false;
			if (t.kind == TOKEN_INT)
				Store(p, v);
			else
				Store(p, static_cast<uint8_t>(v));
			break;
		}
		case TOKEN_NAME: {
			char name[kRecordNameChars + 1];
			if (!in.Word(name, sizeof name))
				return false;
			memcpy(p, name, strlen(name) + 1);
			break;
		}
		}
	}
	return true;
}

bool ReadContainer(CTextReader& in, const SContainer& c, unsigned char* record)
{
	for (int e = 0; e < kEffectRecords; ++e) {
		if (!ReadTokens(in, *c.entry, record + e * c.entrySize)) {
			base::BrellAssert(1, "StringToData: Can't read %s (1)", c.what);
			return false;
		}
		in.SkipSpace();
	}
	int32_t count = 0;
	if (!in.Int(count)) {
		base::BrellAssert(1, "StringToData: Can't read %s (2)", c.what);
		return false;
	}
	Store(record + c.countOffset, count);
	return true;
}

// atoi's reading: leading white space, a sign, digits; 0 when none.
int32_t AtoI(const char* text) { return static_cast<int32_t>(strtol(text, nullptr, 10)); }
// The 32-bit integers: "0x" (any case) and hexadecimal digits, or decimal.
void StoreInt32(void* p, const char* text)
{
	if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
		char* end = nullptr;
		const unsigned long v = strtoul(text + 2, &end, 16);
		if (end != text + 2)
			Store(p, static_cast<uint32_t>(v));
		return;
	}
	Store(p, AtoI(text));
}

}  // namespace

bool CGENCmdDispatch::DataToString(const SDataRef* ref, char* buffer, int size)
{
	if (!buffer || size <= 0)
		return false;
	buffer[0] = 0;
	if (!ref || !ref->pData)
		return false;
	const CCLocale locale;
	const void* p = ref->pData;
	CTextWriter out(buffer, size);
	switch (static_cast<uint32_t>(ref->fcc)) {
	case fccINT8: out.Put("%d", Load<int8_t>(p)); break;
	case fccUINT8: out.Put("%u", Load<uint8_t>(p)); break;
	case fccINT16: out.Put("%d", Load<int16_t>(p)); break;
	case fccUINT16: out.Put("%u", Load<uint16_t>(p)); break;
	case fccINT32: out.Put("%d", Load<int32_t>(p)); break;
	case fccUINT32: out.Put("%u", Load<uint32_t>(p)); break;
	case fccREAL32: out.Put("%f", static_cast<double>(Load<float>(p))); break;
	case fccREAL64: out.Put("%f", Load<double>(p)); break;
	case fccPROPERTYID: out.Put("%x", Load<uint32_t>(p)); break;
	case fccASTRING: {
		// The string is cut to the buffer rather than refused.
		const size_t capacity = ref->count > 0 ? static_cast<size_t>(ref->count) : 0;
		size_t length = strnlen(static_cast<const char*>(p), capacity);
		if (length > static_cast<size_t>(size) - 1)
			length = static_cast<size_t>(size) - 1;
		memcpy(buffer, p, length);
		buffer[length] = 0;
		return true;
	}
	default:
		if (const SLayout* layout = FindLayout(ref->fcc)) {
			WriteTokens(out, *layout, static_cast<const unsigned char*>(p));
		} else if (const SContainer* c = FindContainer(ref->fcc)) {
			for (int e = 0; e < kEffectRecords; ++e)
				WriteTokens(out, *c->entry, static_cast<const unsigned char*>(p) + e * c->entrySize);
			out.Put("%d ", Load<int32_t>(static_cast<const unsigned char*>(p) + c->countOffset));
		} else {
			return false;
		}
		break;
	}
	return out.Finish();
}

bool CGENCmdDispatch::StringToData(SDataRef* ref, const char* text)
{
	if (!ref || !ref->pData || !text)
		return false;
	const CCLocale locale;
	void* p = ref->pData;
	switch (static_cast<uint32_t>(ref->fcc)) {
	case fccINT8:
	case fccUINT8: Store(p, static_cast<uint8_t>(AtoI(text))); return true;
	case fccINT16:
	case fccUINT16: Store(p, static_cast<uint16_t>(AtoI(text))); return true;
	case fccINT32:
	case fccUINT32: StoreInt32(p, text); return true;
	case fccREAL32: Store(p, ToFloat(strtod(text, nullptr))); return true;
	case fccREAL64: Store(p, strtod(text, nullptr)); return true;
	case fccPROPERTYID: Store(p, static_cast<uint32_t>(strtol(text, nullptr, 16))); return true;
	case fccASTRING:
		// At most count - 1 characters; the member's last character stays.
		if (ref->count > 1)
			strncpy(static_cast<char*>(p), text, static_cast<size_t>(ref->count) - 1);
		return true;
	default:
		break;
	}
	auto* record = static_cast<unsigned char*>(p);
	CTextReader in(text);
	if (const SContainer* c = FindContainer(ref->fcc))
		return ReadContainer(in, *c, record);
	const SLayout* layout = FindLayout(ref->fcc);
	if (!layout)
		return false;
	if (layout->mode == READ_DIRECT)
		return ReadTokens(in, *layout, record);
	// The whole text into a copy first.
	unsigned char copy[kLargestWholeRecord];
	if (layout->size > sizeof copy)
		return false;
	memcpy(copy, record, layout->size);
	if (ReadTokens(in, *layout, copy))
		memcpy(record, copy, layout->size);
	return true;
}
