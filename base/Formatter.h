// printf-style formatting of a text of any length into a buffer of the
// memory manager that the formatter owns.
#pragma once

#include "base/String.h"

namespace base {

class CFormatter
{
public:
	// The buffer doubles until the text fits; a text that would need more
	// than 0x7FFFFFFF bytes is reported through the assertion and not kept.
	static constexpr unsigned kMaxBufferBytes = 0x7FFFFFFFu;

	CFormatter(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
	virtual ~CFormatter();

	// The formatted text, null when there is none.
	operator char*() { return m_pBuffer; }
	operator const char*() const { return m_pBuffer; }
	operator CString() const { return CString(m_pBuffer); }

	CFormatter(const CFormatter&) = delete;
	CFormatter& operator=(const CFormatter&) = delete;

private:
	char* m_pBuffer = nullptr;
};

}  // namespace base
