/*
 * Reads INI text into CIniFile's section and key tables, and rewrites single keys of files on
 * disk. Load reads the whole file through ReadWholeFile, then Parse splits it with SplitLines,
 * sorts each line with Classify, and fills vectors with lower-cased indexes that FindSection and
 * Find consult. Each GetPrivateProfile call builds a fresh CIniFile, so every read loads the file
 * again. WritePrivateProfileString checks its arguments, reads the old bytes, lets EditedText
 * build the new text with the same line splitting and classification, and writes either a newly
 * created file or a temporary file renamed over the old one. Problems go to one process-wide
 * handler held in an atomic pointer.
 */
#include "platform/os/Ini.h"

#include "platform/os/HexDigit.h"
#include "platform/os/Os.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

void DefaultProblemHandler(const char* file, int line, const char* problem)
{
	std::string text = "INI file '";
	text += file ? file : "";
	text += "'";
	if (line > 0)
		text += ", line " + std::to_string(line);
	text += ": ";
	text += problem ? problem : "";
	text += "\n";
	DebugOutput(text.c_str());
}

// Atomic, so SetIniProblemHandler may swap the handler while another thread reports.
std::atomic<IniProblemHandler> g_ProblemHandler{&DefaultProblemHandler};

void Report(const char* file, int line, const char* problem)
{
	g_ProblemHandler.load()(file ? file : "", line, problem);
}

bool IsBlank(char c)
{
	// 0x1A is the end-of-file mark of old editors.
	return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0x1A;
}

std::string_view Trim(std::string_view s)
{
	while (!s.empty() && IsBlank(s.front()))
		s.remove_prefix(1);
	while (!s.empty() && IsBlank(s.back()))
		s.remove_suffix(1);
	return s;
}

std::string_view Unquote(std::string_view s)
{
	// Needs at least two characters with matching ends: "\"abc\"" becomes abc, while a lone quote
	// or "'x\"" is kept as it stands.
	if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
		return s.substr(1, s.size() - 2);
	return s;
}

std::string Lower(std::string_view s)
{
	std::string out(s);
	for (char& c : out)
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	return out;
}

bool EqualNoCase(std::string_view a, const char* b)
{
	const size_t n = strlen(b);
	return a.size() == n && StrNICmp(a.data(), b, n) == 0;
}

enum class ELine { Blank, Comment, Section, BadSection, Key, NamelessKey, Other };

struct SLine
{
	ELine Kind = ELine::Blank;
	std::string_view Name;
	std::string_view Value;  // trimmed, quotes kept
};

SLine Classify(std::string_view text)
{
	SLine line;
	const std::string_view t = Trim(text);
	if (t.empty())
		return line;
	if (t.front() == ';') {
		line.Kind = ELine::Comment;
		return line;
	}
	if (t.front() == '[') {
		// The last ']' closes the header, so "[a]b]" names section "a]b" and any text after it is
		// ignored. close is at least 1 because the first character is '[', and "[]" gives an empty
		// name.
		const size_t close = t.rfind(']');
		if (close == std::string_view::npos) {
			line.Kind = ELine::BadSection;
			return line;
		}
		line.Kind = ELine::Section;
		line.Name = Trim(t.substr(1, close - 1));
		return line;
	}
	// The first '=' splits the line, so "a=b=c" is key a with value "b=c".
	const size_t eq = t.find('=');
	if (eq == std::string_view::npos) {
		line.Kind = ELine::Other;
		return line;
	}
	line.Name = Trim(t.substr(0, eq));
	line.Value = Trim(t.substr(eq + 1));
	line.Kind = line.Name.empty() ? ELine::NamelessKey : ELine::Key;
	return line;
}

// A line of a file: its text and the line break that ended it ("" for the
// last line when the file does not end with one).
struct SRawLine
{
	std::string_view Text;
	std::string_view Break;
};

std::vector<SRawLine> SplitLines(std::string_view text)
{
	std::vector<SRawLine> lines;
	size_t pos = 0;
	// "\r\n" is one break, and a lone '\r' or '\n' is each a break of its own: "a\r\n\nb" gives
	// "a" with "\r\n", "" with "\n" and "b" with "". Text ending in a break yields no empty line
	// after it.
	while (pos < text.size()) {
		size_t end = pos;
		while (end < text.size() && text[end] != '\n' && text[end] != '\r')
			++end;
		size_t next = end;
		if (next < text.size()) {
			if (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n')
				next += 2;
			else
				next += 1;
		}
		lines.push_back({text.substr(pos, end - pos), text.substr(end, next - end)});
		pos = next;
	}
	return lines;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

enum class EReadResult { Ok, Missing, Unreadable };

// The whole file, unless it is missing, unreadable or too large.
EReadResult ReadWholeFile(const std::string& path, std::string& text, const char* name, bool report)
{
	struct stat st{};
	if (path.empty() || stat(path.c_str(), &st) != 0)
		return EReadResult::Missing;
	if (!S_ISREG(st.st_mode)) {
		if (report)
			Report(name, 0, "not a regular file, not read");
		return EReadResult::Unreadable;
	}
	// The size is checked before reading and again while reading, in case the file grows in
	// between.
	if (static_cast<uint64_t>(st.st_size) > kIniMaxFileBytes) {
		if (report) {
			char problem[96];
			snprintf(problem, sizeof problem, "larger than %zu bytes, not read", kIniMaxFileBytes);
			Report(name, 0, problem);
		}
		return EReadResult::Unreadable;
	}
	FILE* f = fopen(path.c_str(), "rb");
	if (!f) {
		if (report)
			Report(name, 0, "cannot be opened, not read");
		return EReadResult::Unreadable;
	}
	text.clear();
	char buffer[16384];
	size_t n;
	bool tooLarge = false;
	while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
		if (text.size() + n > kIniMaxFileBytes) {
			tooLarge = true;  // grew since stat
			break;
		}
		text.append(buffer, n);
	}
	const bool failed = ferror(f) != 0;
	fclose(f);
	if (failed || tooLarge) {
		if (report)
			Report(name, 0, tooLarge ? "grew too large while read, not read" : "read error, not read");
		return EReadResult::Unreadable;
	}
	// A zero byte would cut the text short for C-string users.
	if (text.find('\0') != std::string::npos) {
		if (report)
			Report(name, 0, "holds zero bytes (not an 8-bit text file), not read");
		return EReadResult::Unreadable;
	}
	return EReadResult::Ok;
}

bool HasLineBreak(const char* text)
{
	return strchr(text, '\n') || strchr(text, '\r');
}

}  // namespace

IniProblemHandler SetIniProblemHandler(IniProblemHandler handler)
{
	return g_ProblemHandler.exchange(handler ? handler : &DefaultProblemHandler);
}

// --- Reading ---

bool CIniFile::Load(const char* enginePath)
{
	const char* name = enginePath ? enginePath : "";
	// Emptied first, so a failed Load leaves the name set and no sections.
	Parse(std::string(), name);
	std::string text;
	if (ReadWholeFile(ToPosixPath(name), text, name, true) != EReadResult::Ok)
		return false;
	Parse(text, name);
	return true;
}

void CIniFile::Parse(const std::string& text, const char* name)
{
	m_Name = name ? name : "";
	m_Sections.clear();
	m_SectionIndex.clear();
	std::string_view all(text);
	if (all.substr(0, kUtf8Bom.size()) == kUtf8Bom)
		all.remove_prefix(kUtf8Bom.size());

	bool inSection = false;
	bool skipping = false;  // below a broken section header
	int number = 0;
	for (const SRawLine& raw : SplitLines(all)) {
		// number counts every physical line from 1, blank and comment lines included, to match
		// editors in reports.
		++number;
		const SLine line = Classify(raw.Text);
		switch (line.Kind) {
		case ELine::Blank:
		case ELine::Comment:
			break;
		case ELine::Section:
			m_Sections.push_back({std::string(line.Name), {}, {}});
			// emplace keeps the index of the first section of a name. A later duplicate is still
			// stored and receives its own keys, but lookups never reach it, so the two are never
			// merged.
			m_SectionIndex.emplace(Lower(line.Name), m_Sections.size() - 1);
			inSection = true;
			skipping = false;
			break;
		case ELine::BadSection:
			Report(name, number, "section header without ']'; its keys are skipped up to the next section");
			inSection = false;
			skipping = true;
			break;
		case ELine::Key:
			if (skipping)
				break;
			if (!inSection) {
				Report(name, number, "key outside any section, skipped");
				break;
			}
			{
				// back() is valid here because inSection is set only after a section has been
				// pushed.
				SSection& s = m_Sections.back();
				s.Keys.push_back({std::string(line.Name), std::string(Unquote(line.Value))});
				// As with sections, a repeated key is stored but only its first occurrence is
				// indexed.
				s.Index.emplace(Lower(line.Name), s.Keys.size() - 1);
			}
			break;
		case ELine::NamelessKey:
			Report(name, number, "'=' without a key name, skipped");
			break;
		case ELine::Other:
			Report(name, number, "neither a section, a key nor a comment, skipped");
			break;
		}
	}
}

const CIniFile::SSection* CIniFile::FindSection(const char* section) const
{
	if (!section)
		return nullptr;
	const auto it = m_SectionIndex.find(Lower(section));
	return it == m_SectionIndex.end() ? nullptr : &m_Sections[it->second];
}

bool CIniFile::HasSection(const char* section) const
{
	return FindSection(section) != nullptr;
}

const std::string* CIniFile::Find(const char* section, const char* key) const
{
	const SSection* s = FindSection(section);
	if (!s || !key)
		return nullptr;
	const auto it = s->Index.find(Lower(key));
	return it == s->Index.end() ? nullptr : &s->Keys[it->second].Value;
}

uint32_t CIniFile::GetString(const char* section, const char* key, const char* defaultValue, char* buffer,
                             uint32_t size) const
{
	// A zero size or null buffer writes nothing and returns 0.
	if (!buffer || size == 0)
		return 0;
	std::string_view value;
	if (const std::string* found = Find(section, key)) {
		value = *found;
	} else {
		value = defaultValue ? defaultValue : "";
		// Only trailing spaces of the default are dropped; values found in the file were already
		// trimmed by Classify.
		while (!value.empty() && value.back() == ' ')
			value.remove_suffix(1);
	}
	// Truncates to leave room for the terminator: with size 4, "hello" is stored as "hel" and 3 is
	// returned.
	const size_t n = value.size() < size - 1 ? value.size() : size - 1;
	memcpy(buffer, value.data(), n);
	buffer[n] = 0;
	return static_cast<uint32_t>(n);
}

int CIniFile::GetInt(const char* section, const char* key, int defaultValue) const
{
	const std::string* found = Find(section, key);
	// Only an empty value falls back to the default; "abc" reads as 0 through ProfileTextToInt.
	if (!found || found->empty())
		return defaultValue;
	return ProfileTextToInt(found->c_str());
}

int ProfileTextToInt(const char* text, bool* digits)
{
	if (digits)
		*digits = false;
	if (!text)
		return 0;
	const char* p = text;
	while (IsBlank(*p))
		++p;
	bool negative = false;
	if (*p == '+' || *p == '-')
		negative = *p++ == '-';
	uint32_t base = 10;
	bool any = false;
	// "0x" with no digits after it still counts as a digit (the 0) and reads as 0.
	if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X' || p[1] == 'o' || p[1] == 'O' || p[1] == 'b' || p[1] == 'B')) {
		base = (p[1] == 'x' || p[1] == 'X') ? 16 : (p[1] == 'o' || p[1] == 'O') ? 8 : 2;
		p += 2;
		any = true;  // the leading 0
	}
	uint32_t total = 0;
	for (;; ++p) {
		const int digit = HexDigit(*p);
		if (digit < 0 || static_cast<uint32_t>(digit) >= base)
			break;
		total = total * base + static_cast<uint32_t>(digit);  // wraps like the 32-bit reader it replaces
		any = true;
	}
	if (digits)
		*digits = any;
	if (negative)
		total = 0u - total;
	return static_cast<int>(total);
}

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                 uint32_t size, const char* file)
{
	CIniFile ini;
	// A failed Load leaves no sections, so the default is returned.
	ini.Load(file);
	return ini.GetString(section, key, defaultValue, buffer, size);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file)
{
	CIniFile ini;
	ini.Load(file);
	return ini.GetInt(section, key, defaultValue);
}

// --- Writing ---

namespace {

bool WriteAll(int fd, const std::string& text)
{
	size_t done = 0;
	while (done < text.size()) {
		// Partial writes continue from where they stopped, and calls interrupted by a signal are
		// retried.
		const ssize_t w = write(fd, text.data() + done, text.size() - done);
		if (w < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		done += static_cast<size_t>(w);
	}
	return true;
}

// The new contents: the key's line replaced, or the key added behind the
// last key of its section, or the section added at the end.
std::string EditedText(std::string_view old, const char* section, const char* key, const char* value)
{
	std::string_view body = old;
	std::string out;
	// The kUtf8Bom prefix is carried over unchanged and kept out of line classification.
	if (body.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
		out.append(kUtf8Bom);
		body.remove_prefix(kUtf8Bom.size());
	}
	const std::vector<SRawLine> lines = SplitLines(body);
	// New lines use the file's first line break, so a "\r\n" file stays "\r\n"; a file with no
	// break uses "\n".
	std::string_view newline = "\n";
	for (const SRawLine& l : lines)
		if (!l.Break.empty()) {
			newline = l.Break;
			break;
		}

	// Locate the first section of the name, its last key and the key itself.
	constexpr size_t kNone = static_cast<size_t>(-1);
	size_t header = kNone, lastKey = kNone, match = kNone;
	bool inTarget = false;
	// Only the first section of the name is searched, and the scan stops at the next header.
	// lastKey tracks the target's last key line, so a new key lands right after it, before any
	// trailing blanks or comments.
	for (size_t i = 0; i < lines.size(); ++i) {
		const SLine line = Classify(lines[i].Text);
		if (line.Kind == ELine::Section || line.Kind == ELine::BadSection) {
			if (inTarget)
				break;
			if (line.Kind == ELine::Section && header == kNone && EqualNoCase(line.Name, section)) {
				header = i;
				inTarget = true;
			}
			continue;
		}
		if (inTarget && line.Kind == ELine::Key) {
			lastKey = i;
			if (EqualNoCase(line.Name, key)) {
				match = i;
				break;
			}
		}
	}

	const std::string entry = std::string(key) + "=" + value;
	// With no match, the entry goes after the last key, or right after the header of a section
	// with no keys. With no section at all, nothing is inserted inside the loop.
	const size_t insertAfter = match != kNone ? kNone : (lastKey != kNone ? lastKey : header);
	for (size_t i = 0; i < lines.size(); ++i) {
		std::string_view lineBreak = lines[i].Break;
		const bool last = i + 1 == lines.size();
		if (i == match) {
			// The matched line keeps its original spelling of the name and loses its old value and
			// any blanks around '='.
			const SLine line = Classify(lines[i].Text);
			out.append(line.Name);
			out += '=';
			out += value;
		} else {
			out.append(lines[i].Text);
		}
		if (i == insertAfter) {
			// When the insertion line is the file's last and has no break, the file's newline
			// separates it from the entry and also ends the entry.
			out.append(lineBreak.empty() ? newline : lineBreak);
			out += entry;
			if (last)
				lineBreak = newline;
		}
		if (lineBreak.empty() && !last)
			lineBreak = newline;
		out.append(lineBreak);
	}
	// A new section goes at the end. The old last line is terminated, and one blank line is added
	// unless it is already blank: "[a]\nx=1" becomes "[a]\nx=1\n\n[s]\nk=v\n".
	if (header == kNone) {
		if (!lines.empty()) {
			if (lines.back().Break.empty())
				out.append(newline);
			if (Classify(lines.back().Text).Kind != ELine::Blank)
				out.append(newline);
		}
		out += '[';
		out += section;
		out += ']';
		out.append(newline);
		out += entry;
		out.append(newline);
	}
	return out;
}

}  // namespace

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file)
{
	if (!section || !key || !value || !file)
		return false;
	if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || strchr(section, ']'))
		return false;
	const std::string_view keyName = Trim(key);
	// Names with surrounding blanks are refused because reading trims them and could never find
	// the key as written.
	if (keyName.empty() || keyName.size() != strlen(key) || strchr(key, '=') || key[0] == '[' || key[0] == ';')
		return false;
	if (Trim(section).size() != strlen(section))
		return false;

	const std::string path = ToPosixPath(file);
	if (path.empty())
		return false;
	std::string old;
	// Problems are not reported when writing; only the false result tells of them.
	const EReadResult read = ReadWholeFile(path, old, file, false);
	if (read == EReadResult::Unreadable)
		return false;
	const std::string text = EditedText(old, section, key, value);

	if (read == EReadResult::Missing) {
		// O_EXCL makes creation fail when the file appears in the meantime, and a partly written
		// new file is removed.
		const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
		if (fd < 0)
			return false;
		const bool ok = WriteAll(fd, text);
		if (close(fd) != 0 || !ok) {
			unlink(path.c_str());
			return false;
		}
		return true;
	}

	// Replace the old file in one step, so that a failure never leaves half a file.
	struct stat st{};
	// rename would replace even a read-only file, so write permission on the file is checked
	// first.
	if (stat(path.c_str(), &st) != 0 || access(path.c_str(), W_OK) != 0)
		return false;
	// The temporary file sits beside the target, in the same file system, so rename can replace
	// the old file in one step.
	std::string temp = path + ".XXXXXX";
	const int fd = mkstemp(temp.data());
	if (fd < 0)
		return false;
	// The old permission bits are copied, and fsync puts the contents on disk before the name
	// switches to them.
	bool ok = fchmod(fd, st.st_mode & 07777) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
	if (close(fd) != 0)
		ok = false;
	if (ok && rename(temp.c_str(), path.c_str()) == 0)
		return true;
	// On any failure the temporary file is removed and the old file stays untouched.
	unlink(temp.c_str());
	return false;
}

}  // namespace os
