/*
 * Splits command-line text into options and arguments by consuming a working string, m_sRest, from
 * the front: each reader removes what it took, so the readers must run in order on the same rest.
 * Create reads a whole line, skipping blanks between tokens, and stops at the first piece that is
 * neither an option nor an argument. CreateFromWords makes each argv word its own rest and records
 * refused words instead of stopping. Options land in a map where the first value of a name stays,
 * and names given without a value are also kept in m_NoValue.
 */
#include "tools/stowview/CommandLine.h"

#include "tools/stowview/Trace.h"

namespace {
constexpr const char* kBlanks = " \t";
constexpr const char* kNameDelimiters = " \t:=";
// Inside one argv word, blanks belong to the name.
constexpr const char* kWordNameDelimiters = ":=";
// An empty delimiter set makes ReadToken take the whole rest, that is, the rest of one word.
constexpr const char* kRestOfWord = "";
}  // namespace

void CCommandLine::Clear()
{
	m_Options.clear();
	m_NoValue.clear();
	m_Arguments.clear();
	m_Rejected.clear();
	m_sRest.clear();
}

std::string CCommandLine::Option(const std::string& name) const
{
	const auto it = m_Options.find(name);
	return it == m_Options.end() ? std::string() : it->second;
}

bool CCommandLine::AddOption(const std::string& name, const std::string& value)
{
	// emplace leaves an existing entry untouched and reports false.
	return m_Options.emplace(name, value).second;
}

bool CCommandLine::AddOption(const std::string& name)
{
	if (!AddOption(name, "true"))
		return false;
	// Only a newly added name is marked, so a repeated flag never marks an option that already has
	// a value.
	m_NoValue.insert(name);
	return true;
}

int CCommandLine::AddArgument(const std::string& text)
{
	m_Arguments.push_back(text);
	return static_cast<int>(m_Arguments.size()) - 1;
}

int CCommandLine::SkipBlanks()
{
	const size_t n = m_sRest.find_first_not_of(kBlanks);
	// A rest of only blanks is cleared whole.
	const size_t skipped = n == std::string::npos ? m_sRest.size() : n;
	m_sRest.erase(0, skipped);
	return static_cast<int>(skipped);
}

bool CCommandLine::StripOptionMarker()
{
	if (m_sRest.empty() || (m_sRest[0] != '/' && m_sRest[0] != '-'))
		return false;
	m_sRest.erase(0, 1);
	return true;
}

bool CCommandLine::StripValueSeparator()
{
	if (m_sRest.empty() || (m_sRest[0] != ':' && m_sRest[0] != '='))
		return false;
	m_sRest.erase(0, 1);
	return true;
}

bool CCommandLine::ReadToken(const char* delimiters, std::string& token)
{
	if (m_sRest.empty())
		return false;
	if (m_sRest[0] == '"') {
		const size_t close = m_sRest.find('"', 1);
		// A rest opening with a quote but holding no closing one, or holding "" (close == 1), is
		// refused, and the rest is left as it was.
		if (close == std::string::npos || close == 1)
			return false;
		token = m_sRest.substr(1, close - 1);
		m_sRest.erase(0, close + 1);
		return true;
	}
	const size_t end = m_sRest.find_first_of(delimiters);
	// With end == 0, a rest starting with a delimiter is taken whole: with the name delimiters,
	// ":x" gives the token ":x".
	if (end == std::string::npos || end == 0) {
		token = m_sRest;
		m_sRest.clear();
		return true;
	}
	token = m_sRest.substr(0, end);
	m_sRest.erase(0, end);
	return true;
}

bool CCommandLine::ReadOptionWith(const char* nameDelimiters, const char* valueDelimiters)
{
	std::string name;
	if (!ReadToken(nameDelimiters, name))
		return false;
	// No separator after the name makes a flag: "-v" gives the name "v" with no value.
	if (!StripValueSeparator())
		return AddOption(name);
	// A word that ends at its separator gives an empty value.
	if (!*valueDelimiters && m_sRest.empty())
		return AddOption(name, "");
	std::string value;
	if (!ReadToken(valueDelimiters, value))
		return false;
	// A word holds one option: a quoted value must end the word.
	if (!*valueDelimiters && !m_sRest.empty())
		return false;
	return AddOption(name, value);
}

bool CCommandLine::ReadOption() { return ReadOptionWith(kNameDelimiters, kBlanks); }

bool CCommandLine::ReadArgument()
{
	std::string token;
	if (!ReadToken(kBlanks, token))
		return false;
	AddArgument(token);
	return true;
}

bool CCommandLine::Create(const char* commandLine)
{
	Clear();
	// A null text parses as empty: no options, no arguments, and true.
	m_sRest = commandLine ? commandLine : "";
	while (!m_sRest.empty()) {
		SkipBlanks();
		// A marker stripped before a failed ReadOption stays removed, so ReadArgument then reads
		// what followed it.
		if (StripOptionMarker() && ReadOption())
			continue;
		if (ReadArgument())
			continue;
		stowview::Trace("CCommandLine::Create -> Command line substring is neither option nor argument: " + m_sRest +
		                "\n");
		return false;
	}
	return true;
}

bool CCommandLine::CreateFromWords(int count, const char* const* words)
{
	Clear();
	for (int i = 0; i < count; ++i) {
		const std::string word = words[i] ? words[i] : "";
		m_sRest = word;
		if (StripOptionMarker()) {
			// The name is taken before parsing, so a repeat can be told from a malformed word:
			// "-v=1" gives "v".
			std::string name = m_sRest.substr(0, m_sRest.find_first_of(kWordNameDelimiters));
			const bool repeated = HasOption(name);
			if (!repeated && ReadOptionWith(kWordNameDelimiters, kRestOfWord))
				continue;
			// The word is kept as given, marker included.
			m_Rejected.push_back({word, repeated ? "given more than once" : "malformed"});
			continue;
		}
		std::string token;
		// An empty word, or one made only of "", fails ReadToken and is rejected.
		if (ReadToken(kRestOfWord, token))
			AddArgument(token);
		else
			m_Rejected.push_back({word, "empty"});
	}
	// Leaves Rest() empty after the last word.
	m_sRest.clear();
	return m_Rejected.empty();
}
