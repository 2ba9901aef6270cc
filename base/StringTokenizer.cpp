/*
 * Splits a private copy of the text into tokens by index; m_iMaxPosition is the text's length when
 * the tokenizer is built. hasMoreTokens stores where the next token starts in m_iNewPosition.
 * nextToken uses that stored start unless nextToken(delimiters) swapped the set in between, and
 * then resets it to -1. m_cMaxDelimChar lets isDelimiter reject any character above the largest
 * delimiter before it searches.
 */
#include "base/StringTokenizer.h"

#include <cstring>

namespace base {

CStringTokenizer::CStringTokenizer(const char* text, const char* delimiters, bool returnDelimiters)
	: m_Str(text), m_Delimiters(delimiters), m_bRetDelims(returnDelimiters)
{
	m_iMaxPosition = static_cast<int>(m_Str.length());
	setMaxDelimChar();
}

CStringTokenizer::CStringTokenizer(const CString& text, const CString& delimiters, bool returnDelimiters)
	: m_Str(text), m_Delimiters(delimiters), m_bRetDelims(returnDelimiters)
{
	m_iMaxPosition = static_cast<int>(m_Str.length());
	setMaxDelimChar();
}

CStringTokenizer::~CStringTokenizer() = default;

void CStringTokenizer::setMaxDelimChar()
{
	const char* p = m_Delimiters.c_str();
	const uint32_t n = m_Delimiters.length();
	m_cMaxDelimChar = 0;
	for (uint32_t i = 0; i < n; ++i) {
		const signed char c = static_cast<signed char>(p[i]);
		// The first delimiter seeds the maximum even when it is negative as a signed char. For "
		// ,;" the maximum is ';' (59), so 'a' (97) is rejected without a search.
		if (i == 0 || c > m_cMaxDelimChar)
			m_cMaxDelimChar = c;
	}
}

bool CStringTokenizer::isDelimiter(char c) const
{
	return static_cast<signed char>(c) <= m_cMaxDelimChar &&
	       memchr(m_Delimiters.c_str(), c, m_Delimiters.length()) != nullptr;
}

int CStringTokenizer::skipDelimiters(int position) const
{
	// When delimiters are returned they are never skipped; scanToken turns each one into a token.
	if (m_Delimiters.empty() || m_bRetDelims)
		return position;
	const char* p = m_Str.c_str();
	while (position < m_iMaxPosition && isDelimiter(p[position]))
		++position;
	return position;
}

int CStringTokenizer::scanToken(int position) const
{
	const char* p = m_Str.c_str();
	const int start = position;
	while (position < m_iMaxPosition && !isDelimiter(p[position]))
		++position;
	// For "a,b" with delimiters returned, a scan from 1 stops at once, so the ',' alone is taken
	// as the token. Without this step the position would never advance.
	if (m_bRetDelims && position == start && position < m_iMaxPosition && isDelimiter(p[position]))
		++position;
	return position;
}

bool CStringTokenizer::hasMoreTokens()
{
	m_iNewPosition = skipDelimiters(m_iCurrentPosition);
	return m_iNewPosition < m_iMaxPosition;
}

CString CStringTokenizer::nextToken()
{
	// The stored start is trusted only if hasMoreTokens set it and the delimiters have not changed
	// since; otherwise it is rescanned from the current position.
	const int start = (m_iNewPosition >= 0 && !m_bDelimsChanged) ? m_iNewPosition
	                                                             : skipDelimiters(m_iCurrentPosition);
	m_bDelimsChanged = false;
	m_iNewPosition = -1;
	// At the end it returns the empty text, not a null string, and the position moves past any
	// trailing delimiters.
	if (start >= m_iMaxPosition) {
		m_iCurrentPosition = start;
		return CString("");
	}
	m_iCurrentPosition = scanToken(start);
	return CString(m_Str.c_str(), start, m_iCurrentPosition);
}

CString CStringTokenizer::nextToken(const CString& delimiters)
{
	m_Delimiters = delimiters;
	m_bDelimsChanged = true;
	setMaxDelimChar();
	return nextToken();
}

int CStringTokenizer::countTokens() const
{
	int count = 0;
	int position = m_iCurrentPosition;
	// Repeats nextToken's steps on a local position. With "," as the delimiter set, "a,,b" counts
	// 2, or 4 when delimiters are returned.
	while (position < m_iMaxPosition) {
		position = skipDelimiters(position);
		if (position >= m_iMaxPosition)
			break;
		position = scanToken(position);
		++count;
	}
	return count;
}

}  // namespace base
