// The text of one game-database value and back, for debug texts and the
// console.
#pragma once

#include "engine/gdb/GdbTypes.h"

namespace gdb {

// Writes the value ref names as text, at most size - 1 characters, and
// terminates it. Numbers in decimal, property ids in hexadecimal, a string
// member (an ASTRING array) up to its terminator; several elements of another
// base type are separated by blanks. False (and an empty text) for a compound
// type or a missing value.
bool DataToString(const SDataRef* ref, char* out, int size);

// Stores text into the value ref names, the reverse of DataToString for the
// base types. Numbers are read in the "C" locale and must fit the member's
// type: a value out of range, a fraction for an integer, a non-finite real or
// anything left over is refused. Elements are separated by blanks, at least
// one and at most the member's count (the others keep their values); a
// property id is hexadecimal, with or without "0x". A string member takes a
// text of at most count - 1 bytes and is filled up with terminators. False,
// with the value unchanged, for a compound type or a text that does not fit.
bool StringToData(const SDataRef* ref, const char* text);

}  // namespace gdb
