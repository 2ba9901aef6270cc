// Stand-ins of the services that the engine core calls before their
// subsystems are built, and the one journal of their calls.
//
// A stand-in offers the least that the engine core uses of its service, under
// the service's own class and operation names, logs what it is asked at INFO
// ("stand-in: Class::Operation") and answers neutrally. Calls that come every
// frame, or for every file, are logged only the first time. Every call, logged
// or not, is appended to the journal, so that a test can check the order in
// which the start-up, the frame and the close reach their services.
// README.md beside this file lists the stand-ins and what replaces each.
//
// Main thread only, like the services they stand in for.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace engine::standins {

// Past this many entries further calls are not recorded (a server runs for
// days); the overflow is logged once.
constexpr size_t kMaxJournalEntries = 65536;

// The calls so far, oldest first, each "Class::Operation"; clear() empties it.
std::vector<std::string>& Journal();

// Records a call: appends what to the journal and logs it.
void Note(const char* what);
// The same, with the arguments of the call in the log line (not in the journal).
void NoteWith(const char* what, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A call made every frame or for every file: recorded each time, logged only
// while logged is false (which it then sets).
void NoteRepeated(const char* what, bool& logged);

}  // namespace engine::standins

namespace standins = engine::standins;
