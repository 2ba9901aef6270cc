// Starting other programs: the companion program (started, not waited for)
// and the intro video player (run until it ends). Both are external programs
// named by settings.
//
// No shell is involved: a command line is split into words by the rules of
// the engine's platform (blanks separate words; double quotes group; a run of
// backslashes before a double quote halves, an odd one making the quote
// literal; backslashes elsewhere stay as written, so engine paths keep
// theirs), and the words reach the program unchanged: no character of an
// argument can change what runs. The program is an engine path (first word
// of a command line) turned into a path of this system; PATH is not searched.
#pragma once

#include <string>
#include <vector>

namespace os {

// The words of a command line.
std::vector<std::string> SplitCommandLine(const char* commandLine);

// Starts the program of the first word with the other words as arguments and
// does not wait; the program is not a child that must be collected. False
// when the command line is empty or the program cannot be started.
bool StartProcess(const char* commandLine);

// Runs program with the words of arguments in workingFolder (both engine
// paths; a relative program is found in workingFolder, a null or empty
// folder is the current one) and waits until it ends, without a time limit.
// False when it cannot be started; exitCode (when given) receives its exit
// status, or 128 + the signal that ended it.
bool RunAndWait(const char* program, const char* arguments, const char* workingFolder, int* exitCode = nullptr);

}  // namespace os
