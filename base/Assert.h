// The engine's assertion. The base library raises it here; the engine's own
// code reaches it through the application shell (app.BrellAssert), which
// forwards here.
//
// An assertion does not stop execution: its text goes, time-stamped, into the
// check ring of base::osGlobal and to the log, and to the message box that the
// application installed when the configuration asks for it. Main thread only:
// the text buffer is shared.
#pragma once

#include <cstdarg>

namespace base {

constexpr int kAssertChars = 2047;      // an assert text is cut here
constexpr int kAssertStampChars = 63;

// Does nothing when failed is 0; otherwise formats the text and raises it.
void BrellAssert(int failed, const char* format, ...) __attribute__((format(printf, 2, 3)));
void VBrellAssert(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// Raises a text as it is.
void ShowAssert(const char* text);
// The box that shows an assertion when blGlobal.bCheckMsgBox is set (and the
// configuration shows checks); null: none is shown.
void SetAssertBox(void (*show)(const char* text));

}  // namespace base
