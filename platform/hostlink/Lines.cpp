/*
 * Holds the line format used by the library and the test player. FormatLine joins an uppercase
 * verb and percent-encoded fields with tabs. ParseLine splits on tabs, checks the verb and decodes
 * each field. Tabs, line feeds, "%" and control bytes are always escaped, so a field can never
 * break the framing.
 */
#include "platform/hostlink/Hostlink.h"

#include "platform/os/HexDigit.h"

#include <cstring>

namespace portal {

namespace {

bool IsPlain(unsigned char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || strchr("._~@:/-", c);
}

}  // namespace

std::string EncodeField(const std::string& field)
{
	static const char kHex[] = "0123456789ABCDEF";
	std::string out;
	out.reserve(field.size());
	for (unsigned char c : field) {
		// The zero check comes first because strchr also finds the string's null terminator. For
		// example, a space becomes "%20" and 0xFF becomes "%FF".
		if (c != 0 && IsPlain(c)) {
			out += static_cast<char>(c);
		} else {
			out += '%';
			out += kHex[c >> 4];
			out += kHex[c & 15];
		}
	}
	return out;
}

bool DecodeField(const std::string& text, std::string& out)
{
	out.clear();
	for (size_t i = 0; i < text.size(); ++i) {
		const char c = text[i];
		if (c != '%') {
			// Raw control bytes and DEL are refused, while escaped ones such as "%01" decode.
			if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
				return false;
			out += c;
			continue;
		}
		// An escape cut short at the end, such as "%4", fails the range check.
		const int high = i + 1 < text.size() ? os::HexDigit(text[i + 1]) : -1;
		const int low = i + 2 < text.size() ? os::HexDigit(text[i + 2]) : -1;
		if (high < 0 || low < 0)
			return false;
		out += static_cast<char>(high * 16 + low);
		i += 2;
	}
	return true;
}

bool ParseLine(const std::string& line, std::string& verb, std::vector<std::string>& fields)
{
	verb.clear();
	fields.clear();
	if (line.empty() || line.size() > kMaxLineBytes)
		return false;
	size_t start = 0;
	bool first = true;
	for (;;) {
		const size_t tab = line.find('\t', start);
		// A trailing tab gives an empty last field, so "JOIN\t" parses to one empty field and
		// "JOIN" to none.
		const std::string piece = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
		if (first) {
			for (char c : piece)
				if (!(c >= 'A' && c <= 'Z'))
					return false;
			if (piece.empty())
				return false;
			verb = piece;
			first = false;
		} else {
			std::string decoded;
			if (!DecodeField(piece, decoded))
				return false;
			fields.push_back(std::move(decoded));
		}
		if (tab == std::string::npos)
			return true;
		start = tab + 1;
	}
}

std::string FormatLine(const std::string& verb, const std::vector<std::string>& fields)
{
	std::string line = verb;
	for (const std::string& field : fields) {
		line += '\t';
		line += EncodeField(field);
	}
	return line;
}

}  // namespace portal
