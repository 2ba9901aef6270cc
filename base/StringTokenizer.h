// Splits a text at delimiter characters. Runs of delimiters are skipped, so
// no token is empty, unless the delimiters are returned as tokens of their
// own, one character each.
#pragma once

#include "base/String.h"

namespace base {

class CStringTokenizer
{
public:
	CStringTokenizer(const char* text, const char* delimiters, bool returnDelimiters = false);
	CStringTokenizer(const CString& text, const CString& delimiters, bool returnDelimiters = false);
	virtual ~CStringTokenizer();

	bool hasMoreTokens();
	bool hasMoreElements() { return hasMoreTokens(); }
	CString nextToken();
	// Replaces the delimiter set, then returns the next token.
	CString nextToken(const CString& delimiters);
	// The tokens nextToken would still return; the position does not move.
	int countTokens() const;

private:
	void setMaxDelimChar();
	bool isDelimiter(char c) const;
	int skipDelimiters(int position) const;
	int scanToken(int position) const;

	int m_iCurrentPosition = 0;
	int m_iNewPosition = -1;  // -1: not computed yet
	int m_iMaxPosition = 0;
	CString m_Str;
	CString m_Delimiters;
	bool m_bRetDelims = false;
	bool m_bDelimsChanged = false;
	signed char m_cMaxDelimChar = 0;
};

}  // namespace base
