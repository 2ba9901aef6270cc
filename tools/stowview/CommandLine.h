// CCommandLine: Stowview's option parser. Options start with "/" or "-", a
// name, and optionally ":" or "=" and a value; everything else is an
// argument. Option names compare with exact spelling and case.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

class CCommandLine
{
public:
	CCommandLine() = default;
	explicit CCommandLine(const char* commandLine) { Create(commandLine); }
	~CCommandLine() { Clear(); }

	// Parses one command-line text into the option table and the argument
	// list. True when the whole text was parsed; what was parsed before a
	// failure stays. A repeated option is refused and the rest of the text
	// read as one argument.
	bool Create(const char* commandLine);
	// Parses the words of a program's argv one by one: each word is one
	// option (its value is the rest of the word after the separator) or one
	// argument. A repeated option is refused and the parse goes on with the
	// next word. Answers true when every word was taken; the refused and
	// malformed words are listed in Rejected().
	bool CreateFromWords(int count, const char* const* words);

	const std::map<std::string, std::string>& Options() const { return m_Options; }
	const std::vector<std::string>& Arguments() const { return m_Arguments; }
	// Words that were not taken, each with the reason.
	struct SRejected
	{
		std::string word;
		std::string reason;
	};
	const std::vector<SRejected>& Rejected() const { return m_Rejected; }
	bool HasOption(const std::string& name) const { return m_Options.count(name) != 0; }
	// The value of a given option; "true" for one given without a value.
	std::string Option(const std::string& name) const;
	// Whether the option was given with ":" or "=" and a value.
	bool HasValue(const std::string& name) const { return HasOption(name) && !m_NoValue.count(name); }

	// False when the name is in the table already (the first value stays).
	bool AddOption(const std::string& name, const std::string& value);
	bool AddOption(const std::string& name);
	// Appends the argument and answers its index.
	int AddArgument(const std::string& text);

	// --- Token readers on the unparsed rest ---
	// Removes leading spaces and tabs and answers how many.
	int SkipBlanks();
	// Removes a leading "/" or "-"; true when there was one.
	bool StripOptionMarker();
	// Removes a leading ":" or "="; true when there was one.
	bool StripValueSeparator();
	// Removes the next token: the text between two double quotes, or up to
	// the first delimiter (the whole rest when it holds none or begins with
	// one). False on an empty rest, a missing closing quote or empty quotes.
	bool ReadToken(const char* delimiters, std::string& token);
	// A name up to " \t:=" and, after a value separator, a value up to " \t".
	bool ReadOption();
	bool ReadArgument();

	void SetRest(const std::string& rest) { m_sRest = rest; }
	const std::string& Rest() const { return m_sRest; }

private:
	void Clear();
	// ReadOption with the value delimiters given (none: the rest of a word).
	bool ReadOptionWith(const char* nameDelimiters, const char* valueDelimiters);

	std::map<std::string, std::string> m_Options;
	std::set<std::string> m_NoValue;
	std::vector<std::string> m_Arguments;
	std::vector<SRejected> m_Rejected;
	std::string m_sRest;
};
