// The text commands of the console's "mc" switches: the tokenizer and the
// table of debug switches.
#pragma once

#include <string>
#include <vector>

class IMCUniverse;

// Texts this long or longer are refused.
constexpr size_t kMCMaxCommandText = 1024;
// "mc", category, switch, value.
constexpr size_t kMCMinCommandTokens = 4;

// Cuts text at spaces and full stops. Each separator ends the token before it
// (an empty one too); the character after a separator always begins the next
// token; a trailing empty token is not added.
void MCSplitCommand(const char* text, std::vector<std::string>& tokens);

// A whole decimal int (sign allowed, nothing else, no overflow).
bool MCParseCommandValue(const std::string& text, int& value);

// Applies one switch: 0 when handled (also for an unknown "config" or "VF"
// switch, and for values other than 0 and 1, which change nothing), 1 for an
// unknown category, an unknown "render" or "debug" switch and a negative "VF"
// value.
int MCHandleDebugToken(IMCUniverse& universe, const std::string& category, const std::string& token, int value);

// Forgets that the notes of the switches were written (tests): "render
// coll_aabbtree", which draws nothing, says so once per process.
void MCResetCommandNotes();
