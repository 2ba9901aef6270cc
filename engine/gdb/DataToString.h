// The text of one game-database value, for debug texts and the console.
#pragma once

#include "engine/gdb/GdbTypes.h"

namespace gdb {

// Writes the value ref names as text, at most size - 1 characters, and
// terminates it. Numbers in decimal, property ids in hexadecimal, a string
// member (an ASTRING array) up to its terminator; several elements of another
// base type are separated by blanks. False (and an empty text) for a compound
// type or a missing value.
bool DataToString(const SDataRef* ref, char* out, int size);

}  // namespace gdb
