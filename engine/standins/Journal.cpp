/*
 * Keeps one process-wide list of call names and writes the matching log lines. Every Note function
 * appends before it logs, so the journal has each call even when NoteRepeated stays silent. Append
 * stops at kMaxJournalEntries and warns once.
 */
#include "engine/standins/Journal.h"

#include "base/Logging.h"

#include <cstdarg>
#include <cstdio>

namespace engine::standins {

namespace {

// vsnprintf truncates longer details; the buffer holds this many characters plus the terminator.
constexpr int kDetailChars = 511;

// Never reset, so the overflow warning does not repeat even if a test clears the journal.
bool s_bOverflowLogged = false;

void Append(const char* what)
{
	std::vector<std::string>& journal = Journal();
	if (journal.size() >= kMaxJournalEntries) {
		if (!s_bOverflowLogged) {
			s_bOverflowLogged = true;
			logging.Log(base::LOG_WARN, "stand-in: the call journal is full (%zu entries); later calls are not recorded",
			            journal.size());
		}
		return;
	}
	journal.emplace_back(what);
}

}  // namespace

std::vector<std::string>& Journal()
{
	// As a function-local static, the list is built on first use, whatever the order in which
	// other files initialise.
	static std::vector<std::string> journal;
	return journal;
}

void Note(const char* what)
{
	Append(what);
	logging.Log(base::LOG_INFO, "stand-in: %s", what);
}

void NoteWith(const char* what, const char* format, ...)
{
	Append(what);
	char detail[kDetailChars + 1];
	va_list args;
	va_start(args, format);
	vsnprintf(detail, sizeof detail, format, args);
	va_end(args);
	logging.Log(base::LOG_INFO, "stand-in: %s %s", what, detail);
}

void NoteRepeated(const char* what, bool& logged)
{
	Append(what);
	if (logged)
		return;
	logged = true;
	logging.Log(base::LOG_INFO, "stand-in: %s (further calls are not logged)", what);
}

}  // namespace engine::standins
