// Text output that a signal handler may use: no allocation, no locks, no
// locale; formatting, writing and the local time.
#include "platform/debug/Crash.h"
#include "platform/debug/CrashInternal.h"

#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace dbg {

namespace {

// Room for the digits of a 64-bit value in octal, the longest base in use, with space to spare;
// UnsignedDigits and PutFloat size their digit buffers with it.
constexpr int kNumberChars = 72;  // the longest integer conversion with its prefix

// One parsed conversion; Precision -1 means none was given.
struct SConversion
{
	bool Left = false, Zero = false, Plus = false, Space = false, Alt = false;
	int  Width = 0;
	int  Precision = -1;
};

// Writes into a fixed buffer, keeping its last byte for the terminator, while counting every
// character it is given.
class CSink
{
public:
	CSink(char* out, size_t size) : m_pOut(out), m_Size(size) {}
	void Put(char c)
	{
		// Characters past the room are dropped but still counted.
		if (m_Size > 0 && m_Length + 1 < m_Size)
			m_pOut[m_Length] = c;
		++m_Length;
	}
	void Put(const char* text, size_t n)
	{
		for (size_t i = 0; i < n; ++i)
			Put(text[i]);
	}
	void Pad(char c, int n)
	{
		for (int i = 0; i < n; ++i)
			Put(c);
	}
	// Terminates and returns the length actually stored. Example: size 4 and the text hello store
	// hel and return 3.
	int Finish()
	{
		if (m_Size == 0)
			return 0;
		const size_t end = m_Length < m_Size ? m_Length : m_Size - 1;
		m_pOut[end] = 0;
		return static_cast<int>(end);
	}

private:
	char*  m_pOut;
	size_t m_Size;
	size_t m_Length = 0;
};

// Puts a converted body with sign or prefix, precision zeros and padding.
void PutField(CSink& sink, const SConversion& spec, const char* prefix, const char* digits, int digitCount, bool numeric)
{
	const int prefixLen = static_cast<int>(strlen(prefix));
	int zeros = 0;
	if (numeric && spec.Precision > digitCount)
		zeros = spec.Precision - digitCount;
	int length = prefixLen + zeros + digitCount;
	const int pad = spec.Width > length ? spec.Width - length : 0;
	// Zero padding applies only to numbers, without the minus flag and without a precision: %05d
	// of -42 gives -0042, the zeros after the sign.
	const bool zeroPad = numeric && spec.Zero && !spec.Left && spec.Precision < 0;
	// Example: %8.3d of 7 gives two precision zeros and five pad spaces, so five spaces and 007.
	if (!spec.Left && !zeroPad)
		sink.Pad(' ', pad);
	sink.Put(prefix, prefixLen);
	if (zeroPad)
		sink.Pad('0', pad);
	sink.Pad('0', zeros);
	sink.Put(digits, digitCount);
	if (spec.Left)
		sink.Pad(' ', pad);
}

// Writes the digits most significant first and returns their count; zero gives the single digit 0.
int UnsignedDigits(char* out, unsigned long long value, unsigned base, bool upper)
{
	const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
	char reversed[kNumberChars];
	int n = 0;
	do {
		reversed[n++] = set[value % base];
		value /= base;
	} while (value);
	for (int i = 0; i < n; ++i)
		out[i] = reversed[n - 1 - i];
	return n;
}

void PutInteger(CSink& sink, const SConversion& spec, unsigned long long magnitude, bool negative, unsigned base,
                bool upper, bool isSigned)
{
	char digits[kNumberChars];
	int n = UnsignedDigits(digits, magnitude, base, upper);
	// With precision 0 a zero value prints no digits, so %.0d of 0 gives only padding.
	if (spec.Precision == 0 && magnitude == 0)
		n = 0;
	char prefix[4] = {};
	if (isSigned) {
		if (negative)
			prefix[0] = '-';
		else if (spec.Plus)
			prefix[0] = '+';
		else if (spec.Space)
			prefix[0] = ' ';
	} else if (spec.Alt && magnitude != 0) {
		// The 0x or 0 prefix of the alternate form is added only for nonzero values.
		if (base == 16) {
			prefix[0] = '0';
			prefix[1] = upper ? 'X' : 'x';
		} else if (base == 8) {
			prefix[0] = '0';
		}
	}
	PutField(sink, spec, prefix, digits, n, true);
}

// Fixed notation with the given decimals. Values beyond 2^63 keep their
// leading 17 digits exact and pad with zeros: enough for a crash report.
void PutFloat(CSink& sink, const SConversion& spec, double value)
{
	// Precision is capped at 17, so scale, at most 10^17, stays exact in a double and fits an
	// unsigned long long.
	const int decimals = spec.Precision < 0 ? 6 : (spec.Precision > 17 ? 17 : spec.Precision);
	char body[400];
	int n = 0;
	// signbit also catches negative zero, which prints as -0.000000.
	const bool negative = std::signbit(value);
	if (negative)
		value = -value;
	if (value != value) {
		memcpy(body, "nan", 3);
		n = 3;
	} else if (value > 1.7976931348623157e308) {
		memcpy(body, "inf", 3);
		n = 3;
	} else {
		double scale = 1.0;
		for (int i = 0; i < decimals; ++i)
			scale *= 10.0;
		int extraZeros = 0;
		double whole = value;
		// Only values below about 2^63 fit the integer conversion; larger ones are divided down,
		// the lost digits written as zeros, with no fraction. Example: 1e20 is divided twice to
		// 1e18, then two zeros follow.
		while (whole >= 9.2e18) {
			whole /= 10.0;
			++extraZeros;
		}
		unsigned long long integer = static_cast<unsigned long long>(whole);
		unsigned long long fraction = 0;
		if (extraZeros == 0) {
			// Ties go to the even digit, as the C library rounds.
			const double rest = (value - static_cast<double>(integer)) * scale;
			fraction = static_cast<unsigned long long>(rest);
			const double over = rest - static_cast<double>(fraction);
			// Example: 0.125 with %.2f gives rest 12.5; fraction 12 is even, so the result stays
			// 0.12.
			if (over > 0.5 || (over == 0.5 && (fraction & 1)))
				++fraction;
			// A round-up can carry into the whole part: 0.999 with %.2f gives 100, which becomes
			// fraction 0 and integer 1, printed 1.00.
			if (static_cast<double>(fraction) >= scale) {
				fraction = 0;
				++integer;
			}
		}
		n = UnsignedDigits(body, integer, 10, false);
		for (int i = 0; i < extraZeros && n < static_cast<int>(sizeof body) - 20; ++i)
			body[n++] = '0';
		// The alternate form keeps the point even with no decimals.
		if (decimals > 0 || spec.Alt)
			body[n++] = '.';
		char digits[kNumberChars];
		const int fd = UnsignedDigits(digits, fraction, 10, false);
		// Leading zeros of the fraction: 0.05 with %.2f has fraction 5, one digit, so one 0 goes
		// before it.
		for (int i = fd; i < decimals; ++i)
			body[n++] = '0';
		if (decimals > 0) {
			memcpy(body + n, digits, fd);
			n += fd;
		}
	}
	char prefix[2] = {};
	if (negative)
		prefix[0] = '-';
	else if (spec.Plus)
		prefix[0] = '+';
	else if (spec.Space)
		prefix[0] = ' ';
	// The precision was spent on the decimals and must not add zeros in PutField; nan and inf pass
	// as non-numeric, so they are padded with spaces only.
	SConversion fieldSpec = spec;
	fieldSpec.Precision = -1;
	PutField(sink, fieldSpec, prefix, body, n, value == value && value <= 1.7976931348623157e308);
}

// Length modifiers choose which type va_arg reads, which must match what the caller passed.
enum ELength
{
	LEN_INT,
	LEN_CHAR,
	LEN_SHORT,
	LEN_LONG,
	LEN_LLONG,
	LEN_SIZE,
	LEN_MAX,
	LEN_PTRDIFF,
};

// Seconds east of UTC, written by CacheUtcOffset and read by SafeLocalTime; 0, meaning UTC, until
// the first call.
std::atomic<long> g_UtcOffsetSeconds{0};

}  // namespace

// Handles the flags, width, precision, length modifiers and the d, i, u, x, X, o, p, c, s, f and F
// conversions; returns the length stored, not the length the full output would have had.
int SafeVFormat(char* out, size_t size, const char* format, va_list args)
{
	CSink sink(out, size);
	// A null format gives an empty string.
	if (!format)
		return sink.Finish();
	for (const char* p = format; *p; ++p) {
		if (*p != '%') {
			sink.Put(*p);
			continue;
		}
		++p;
		SConversion spec;
		for (;; ++p) {
			if (*p == '-')
				spec.Left = true;
			else if (*p == '0')
				spec.Zero = true;
			else if (*p == '+')
				spec.Plus = true;
			else if (*p == ' ')
				spec.Space = true;
			else if (*p == '#')
				spec.Alt = true;
			else
				break;
		}
		// A negative width from the arguments means left-justified.
		if (*p == '*') {
			spec.Width = va_arg(args, int);
			if (spec.Width < 0) {
				spec.Left = true;
				spec.Width = -spec.Width;
			}
			++p;
		} else {
			while (*p >= '0' && *p <= '9')
				spec.Width = spec.Width * 10 + (*p++ - '0');
		}
		if (*p == '.') {
			++p;
			spec.Precision = 0;
			if (*p == '*') {
				spec.Precision = va_arg(args, int);
				// A negative precision from the arguments counts as none.
				if (spec.Precision < 0)
					spec.Precision = -1;
				++p;
			} else {
				while (*p >= '0' && *p <= '9')
					spec.Precision = spec.Precision * 10 + (*p++ - '0');
			}
		}
		ELength length = LEN_INT;
		if (*p == 'h') {
			length = LEN_SHORT;
			if (*++p == 'h') {
				length = LEN_CHAR;
				++p;
			}
		} else if (*p == 'l') {
			length = LEN_LONG;
			if (*++p == 'l') {
				length = LEN_LLONG;
				++p;
			}
		} else if (*p == 'z') {
			length = LEN_SIZE;
			++p;
		} else if (*p == 'j') {
			length = LEN_MAX;
			++p;
		} else if (*p == 't') {
			length = LEN_PTRDIFF;
			++p;
		}
		const char conversion = *p;
		switch (conversion) {
		case 'd':
		case 'i': {
			long long v;
			switch (length) {
			case LEN_LONG: v = va_arg(args, long); break;
			case LEN_LLONG: v = va_arg(args, long long); break;
			case LEN_SIZE: v = static_cast<long long>(va_arg(args, size_t)); break;
			case LEN_MAX: v = static_cast<long long>(va_arg(args, intmax_t)); break;
			case LEN_PTRDIFF: v = va_arg(args, ptrdiff_t); break;
			// Short and char arguments arrive promoted to int and are narrowed back here.
			case LEN_SHORT: v = static_cast<short>(va_arg(args, int)); break;
			case LEN_CHAR: v = static_cast<signed char>(va_arg(args, int)); break;
			default: v = va_arg(args, int); break;
			}
			const bool negative = v < 0;
			// The magnitude is formed in unsigned arithmetic so that the most negative value has
			// one too.
			const unsigned long long magnitude =
				negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
			PutInteger(sink, spec, magnitude, negative, 10, false, true);
			break;
		}
		case 'u':
		case 'x':
		case 'X':
		case 'o': {
			unsigned long long v;
			switch (length) {
			case LEN_LONG: v = va_arg(args, unsigned long); break;
			case LEN_LLONG: v = va_arg(args, unsigned long long); break;
			case LEN_SIZE: v = va_arg(args, size_t); break;
			case LEN_MAX: v = va_arg(args, uintmax_t); break;
			case LEN_PTRDIFF: v = static_cast<unsigned long long>(va_arg(args, ptrdiff_t)); break;
			case LEN_SHORT: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
			case LEN_CHAR: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
			default: v = va_arg(args, unsigned); break;
			}
			const unsigned base = conversion == 'u' ? 10 : (conversion == 'o' ? 8 : 16);
			PutInteger(sink, spec, v, false, base, conversion == 'X', false);
			break;
		}
		case 'p': {
			const uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
			if (v == 0) {
				// A null pointer prints (nil), padded to the field's width.
				PutField(sink, spec, "", "(nil)", 5, false);
			} else {
				SConversion pointer = spec;
				pointer.Alt = true;
				PutInteger(sink, pointer, v, false, 16, false, false);
			}
			break;
		}
		case 'c': {
			const char c = static_cast<char>(va_arg(args, int));
			PutField(sink, spec, "", &c, 1, false);
			break;
		}
		case 's': {
			const char* text = va_arg(args, const char*);
			if (!text)
				text = "(null)";
			size_t n = 0;
			// With a precision, at most that many bytes are read, so the text needs no terminator
			// within them.
			while (text[n] && (spec.Precision < 0 || n < static_cast<size_t>(spec.Precision)))
				++n;
			SConversion textSpec = spec;
			textSpec.Precision = -1;
			PutField(sink, textSpec, "", text, static_cast<int>(n), false);
			break;
		}
		case 'f':
		case 'F':
			PutFloat(sink, spec, va_arg(args, double));
			break;
		case '%':
			sink.Put('%');
			break;
		// Stepping back makes the loop's ++p land on the terminator, which ends the loop.
		case 0:
			--p;  // a lone '%' at the end
			break;
		default:
			// Unknown conversions are copied as written.
			sink.Put('%');
			// Flags, width and precision written before it are dropped; only the % and the letter
			// remain.
			sink.Put(conversion);
			break;
		}
	}
	return sink.Finish();
}

int SafeFormat(char* out, size_t size, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	const int n = SafeVFormat(out, size, format, args);
	va_end(args);
	return n;
}

// Writes all size bytes, resuming after partial writes and retrying when a signal interrupts; a
// write of 0 bytes ends with false rather than looping.
bool SafeWrite(int fd, const char* text, size_t size)
{
	if (fd < 0 || (!text && size))
		return false;
	while (size > 0) {
		const ssize_t n = write(fd, text, size);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		if (n == 0)
			return false;
		text += n;
		size -= static_cast<size_t>(n);
	}
	return true;
}

bool SafeWrite(int fd, const char* text)
{
	return SafeWrite(fd, text, text ? strlen(text) : 0);
}

// Builds text in a caller's buffer, kept terminated; text past the capacity is cut off.
CFixedText::CFixedText(char* buffer, size_t capacity) : m_pBuffer(buffer), m_Capacity(capacity)
{
	Clear();
}

void CFixedText::Clear()
{
	m_Length = 0;
	if (m_Capacity)
		m_pBuffer[0] = 0;
}

void CFixedText::Append(const char* text, size_t size)
{
	if (!text || m_Capacity == 0)
		return;
	// room leaves one byte for the terminator, so m_Length never exceeds capacity - 1.
	const size_t room = m_Capacity - 1 - m_Length;
	const size_t n = size < room ? size : room;
	memcpy(m_pBuffer + m_Length, text, n);
	m_Length += n;
	m_pBuffer[m_Length] = 0;
}

void CFixedText::Append(const char* text)
{
	Append(text, text ? strlen(text) : 0);
}

void CFixedText::Printf(const char* format, ...)
{
	if (m_Capacity == 0)
		return;
	va_list args;
	va_start(args, format);
	// SafeVFormat returns only what it stored, so m_Length stays inside the buffer when the output
	// is cut.
	const int n = SafeVFormat(m_pBuffer + m_Length, m_Capacity - m_Length, format, args);
	va_end(args);
	m_Length += static_cast<size_t>(n);
}

// localtime_r is not async-signal-safe, so the offset is read here, outside any handler, and kept
// until the next call; a later change of offset goes unseen until then.
void CacheUtcOffset()
{
	const time_t now = time(nullptr);
	struct tm local {};
	if (localtime_r(&now, &local))
		g_UtcOffsetSeconds.store(local.tm_gmtoff, std::memory_order_relaxed);
}

// Local time from the real-time clock plus the cached offset, without the C library's time zone
// code.
void SafeLocalTime(SLocalTime& out)
{
	struct timespec now {};
	clock_gettime(CLOCK_REALTIME, &now);
	const long long seconds = static_cast<long long>(now.tv_sec) + g_UtcOffsetSeconds.load(std::memory_order_relaxed);
	long long days = seconds / 86400;
	long long rest = seconds % 86400;
	// Division truncates toward zero, so a negative remainder borrows a day: -1 second gives day
	// -1 and 86399 seconds.
	if (rest < 0) {
		rest += 86400;
		--days;
	}
	// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
	days += 719468;
	// Eras are 400-year blocks of 146097 days; subtracting 146096 first makes the division round
	// down for negative counts.
	const long long era = (days >= 0 ? days : days - 146096) / 146097;
	const long long dayOfEra = days - era * 146097;
	// Removes the era's leap days so every year counts 365; yearOfEra runs from 0 to 399.
	const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
	const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
	// Years are counted from March so the leap day comes last; mp 0 is March, and mp 10 and 11 are
	// January and February, which belong to the following year, hence the +1 for the year.
	const long long mp = (5 * dayOfYear + 2) / 153;
	const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
	const long long month = mp < 10 ? mp + 3 : mp - 9;
	const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
	out.Year = static_cast<int>(year);
	out.Month = static_cast<int>(month);
	out.Day = static_cast<int>(day);
	out.Hour = static_cast<int>(rest / 3600);
	out.Minute = static_cast<int>(rest / 60 % 60);
	out.Second = static_cast<int>(rest % 60);
	out.Millisecond = static_cast<int>(now.tv_nsec / 1000000);
}

}  // namespace dbg
