// The first byte picks a type, the second a buffer size, the rest is the
// text. StringToData must stay within the value (guard bytes after it stay);
// DataToString must fit the value of every type with a text form into the
// attribute buffer, and into a small buffer either fit, terminated, or give
// false with an empty text.
#include "effects/gendispatch/GENCmdDispatch.h"
#include "engine/gdb/GameRecords.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace gdb;

struct SType
{
	EGDB_DATATYPEFCC fcc;
	int size;
	int count;
	bool text;  // has a text form
};

const SType kTypes[] = {
    {fccINT8, 1, 1, true},      {fccUINT8, 1, 1, true},
    {fccINT16, 2, 1, true},     {fccUINT16, 2, 1, true},
    {fccINT32, 4, 1, true},     {fccUINT32, 4, 1, true},
    {fccREAL32, 4, 1, true},    {fccREAL64, 8, 1, true},
    {fccPROPERTYID, 4, 1, true}, {fccASTRING, 80, 80, true},
    {fccINT64, 8, 1, false},    {fccFOLDERID, 4, 1, false},
    {fccT_VECTOR2D, sizeof(T_VECTOR2D), 1, true},
    {fccT_VECTOR3D, sizeof(T_VECTOR3D), 1, true},
    {fccT_QUATERNION, sizeof(T_QUATERNION), 1, true},
    {fccT_4x4MATRIX, sizeof(T_4x4MATRIX), 1, true},
    {fccT_TIMELINE, sizeof(T_TIMELINE), 1, true},
    {fccT_COLORT, sizeof(T_COLORT), 1, true},
    {fccT_COLORLINE, sizeof(T_COLORLINE), 1, true},
    {fccT_SUNFLARES, sizeof(T_SUNFLARES), 1, true},
    {fccT_WEATHERSTATE, sizeof(T_WEATHERSTATE), 1, true},
    {fccT_PEDATA, sizeof(T_PEDATA), 1, true},
    {fccT_SOUNDDATA, sizeof(T_SOUNDDATA), 1, true},
    {fccT_PEDATACONTAINER, sizeof(T_PEDATACONTAINER), 1, true},
    {fccT_SOUNDDATACONTAINER, sizeof(T_SOUNDDATACONTAINER), 1, true},
    {fccT_EFFECTTEMPLATE, sizeof(T_EFFECTTEMPLATE), 1, false},
};

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xC5;

void Require(bool condition)
{
	if (!condition)
		abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 2)
		return 0;
	const SType& type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
	const int small = 1 + data[1] % 96;
	const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

	std::vector<uint8_t> value(static_cast<size_t>(type.size) + kGuard, kGuardByte);
	memset(value.data(), 0, static_cast<size_t>(type.size));
	SDataRef ref = {value.data(), type.count, 0, type.size, type.fcc};
	const bool read = CGENCmdDispatch::StringToData(&ref, text.c_str());
	for (size_t i = static_cast<size_t>(type.size); i < value.size(); ++i)
		Require(value[i] == kGuardByte);
	if (!type.text)
		Require(!read);

	std::vector<char> whole(gendispatch::kValueTextBytes + kGuard, 'g');
	const bool written = CGENCmdDispatch::DataToString(&ref, whole.data(), gendispatch::kValueTextBytes);
	Require(written == type.text);
	Require(strnlen(whole.data(), gendispatch::kValueTextBytes) < static_cast<size_t>(gendispatch::kValueTextBytes));
	for (size_t i = gendispatch::kValueTextBytes; i < whole.size(); ++i)
		Require(whole[i] == 'g');

	std::vector<char> part(static_cast<size_t>(small) + kGuard, 'g');
	const bool fits = CGENCmdDispatch::DataToString(&ref, part.data(), small);
	const size_t length = strnlen(part.data(), static_cast<size_t>(small));
	Require(length < static_cast<size_t>(small));
	Require(fits ? (type.fcc == fccASTRING || strcmp(part.data(), whole.data()) == 0) : length == 0);
	for (size_t i = static_cast<size_t>(small); i < part.size(); ++i)
		Require(part[i] == 'g');
	return 0;
}
