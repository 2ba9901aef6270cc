#include "engine/gdb/DataToString.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace gdb {

namespace {

template <class T>
T Read(const unsigned char* p)
{
	T value;
	memcpy(&value, p, sizeof value);
	return value;
}

// The text of one element; false for a code that is not a base type.
bool ElementText(EGDB_DATATYPEFCC fcc, const unsigned char* p, char* out, size_t size)
{
	switch (static_cast<uint32_t>(fcc)) {
	case fccINT8: snprintf(out, size, "%d", Read<int8_t>(p)); return true;
	case fccINT16: snprintf(out, size, "%d", Read<int16_t>(p)); return true;
	case fccINT32: snprintf(out, size, "%d", Read<int32_t>(p)); return true;
	case fccINT64: snprintf(out, size, "%" PRId64, Read<int64_t>(p)); return true;
	case fccUINT8: snprintf(out, size, "%u", Read<uint8_t>(p)); return true;
	case fccUINT16: snprintf(out, size, "%u", Read<uint16_t>(p)); return true;
	case fccUINT32: snprintf(out, size, "%u", Read<uint32_t>(p)); return true;
	case fccUINT64: snprintf(out, size, "%" PRIu64, Read<uint64_t>(p)); return true;
	case fccREAL32: snprintf(out, size, "%g", static_cast<double>(Read<float>(p))); return true;
	case fccREAL64: snprintf(out, size, "%g", Read<double>(p)); return true;
	case fccPROPERTYID: snprintf(out, size, "%08x", Read<uint32_t>(p)); return true;
	case fccFOLDERID: snprintf(out, size, "%d", Read<int32_t>(p)); return true;
	default: return false;
	}
}

int ElementSize(EGDB_DATATYPEFCC fcc)
{
	switch (static_cast<uint32_t>(fcc)) {
	case fccINT8: case fccUINT8: case fccASTRING: return 1;
	case fccINT16: case fccUINT16: return 2;
	case fccINT32: case fccUINT32: case fccREAL32: case fccPROPERTYID: case fccFOLDERID: return 4;
	case fccINT64: case fccUINT64: case fccREAL64: return 8;
	default: return 0;
	}
}

}  // namespace

bool DataToString(const SDataRef* ref, char* out, int size)
{
	if (!out || size < 1)
		return false;
	out[0] = 0;
	if (!ref || !ref->pData || ref->count < 1)
		return false;
	const int elementSize = ElementSize(ref->fcc);
	if (elementSize == 0)
		return false;
	const unsigned char* p = static_cast<const unsigned char*>(ref->pData);

	if (ref->fcc == fccASTRING) {
		int n = 0;
		while (n < ref->count && n < size - 1 && p[n])
			++n;
		memcpy(out, p, n);
		out[n] = 0;
		return true;
	}

	size_t used = 0;
	for (int i = 0; i < ref->count; ++i) {
		char element[64];
		ElementText(ref->fcc, p + i * elementSize, element, sizeof element);
		const size_t need = strlen(element) + (i ? 1 : 0);
		if (used + need > static_cast<size_t>(size - 1))
			break;
		if (i)
			out[used++] = ' ';
		memcpy(out + used, element, strlen(element));
		used += strlen(element);
	}
	out[used] = 0;
	return true;
}

}  // namespace gdb
