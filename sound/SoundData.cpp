/*
 * Reads the sound records of the game database in place. RecordOf checks the property's type code
 * and data size before handing back a typed pointer, and the lookups built on it give null, 0 or
 * "" when the database singleton is absent or the id is 0. Name tables map priority and room-type
 * names to numbers, lists hand out random members, and one process-wide counter gives description
 * serials.
 */
#include "sound/SoundData.h"

#include "engine/gdb/GameDataBase.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace sound {

namespace {

uint32_t g_uNextSerial = 0;  // wraps; ids carry the lower 16 bits only

// The data of a property of that type, read in place; null otherwise.
template <class T>
const T* RecordOf(gdb::PropertyId id, gdb::EGDB_DATATYPEFCC type)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!db || id == 0 || db->GetPropertyFCC(id) != static_cast<uint32_t>(type))
		return nullptr;
	int size = 0;
	const void* data = db->GetPropertyData(id, &size);
	// A record shorter than T is refused, so its fields are never read past the data.
	return data && size >= static_cast<int>(sizeof(T)) ? static_cast<const T*>(data) : nullptr;
}

}  // namespace

int PriorityOfName(const char* name)
{
	// Exact, case-sensitive match; a null name gives kPriorityNone.
	for (const SPriorityName& entry : kPriorityNames)
		if (name && strcmp(entry.name, name) == 0)
			return entry.value;
	return kPriorityNone;
}

int RoomTypeOfName(const char* name)
{
	// The result is the name's 1-based place in the table, so "Hangar" gives 10.
	for (int number = kRoomTypeCount; number >= 1; --number)
		if (name && strcasecmp(kRoomTypeNames[number - 1], name) == 0)
			return number;
	return 0;
}

const T_SOUND* Description(gdb::PropertyId key)
{
	return RecordOf<T_SOUND>(key, fccT_SOUND);
}

const T_SNDFILE* SoundFile(gdb::PropertyId key)
{
	return RecordOf<T_SNDFILE>(key, fccT_SNDFILE);
}

const char* NameOf(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	const char* name = db && id ? db->GetPropertyName(id) : nullptr;
	return name ? name : "";
}

bool IsOfType(gdb::PropertyId id, gdb::EGDB_DATATYPEFCC type)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	return db && id && db->GetPropertyFCC(id) == static_cast<uint32_t>(type);
}

gdb::PropertyId ResolveSoundKey(gdb::PropertyId key)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!db || key == 0)
		return 0;
	if (IsOfType(key, fccT_SOUNDLIST)) {
		// Lists hold descriptions only; the member is resolved once.
		const auto* list = dynamic_cast<const CSoundList*>(db->GetObject(key));
		// A member that is itself a list fails the final check and gives 0.
		key = list ? list->Pick() : 0;
	}
	return IsOfType(key, fccT_SOUND) ? key : 0;
}

gdb::PropertyId CSoundList::Pick() const
{
	if (m_Keys.Empty())
		return 0;
	// The member is chosen by rand() modulo the count, so each pick depends on the shared rand()
	// sequence.
	return m_Keys[static_cast<uint32_t>(rand()) % m_Keys.GetSize()];
}

int32_t NextSoundSerial()
{
	// The mask keeps serials non-negative; the counter wraps after 2^32 calls.
	return static_cast<int32_t>(g_uNextSerial++ & 0x7FFFFFFFu);
}

}  // namespace sound
