// The sound data of the game database, below the folder "Sound": sound
// descriptions ("snd ") and sound lists ("sndl") in "Sounds", sound-file
// records ("sndf") in "Files", acoustic environments ("envr") in
// "Environments". The records are byte for byte the registered data types.
//
// A sound key is the property id of a description or of a list; only these
// two types are ever read as such, so a key that names any other property
// plays nothing. Lists hold descriptions only. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "engine/gdb/GameRecords.h"

#include <cstdint>

namespace sound {

#pragma pack(push, 1)
struct T_SOUND
{
	gdb::PROPERTYID sndfile;  // played in 2D, and in 3D up to maxdist
	gdb::PROPERTYID altfile;  // played in 3D beyond maxdist; 0 none
	gdb::INT32 pri;
	gdb::INT32 id;            // serial number; its lower 16 bits are in sound ids
	gdb::REAL32 mindist;
	gdb::REAL32 maxdist;
	gdb::REAL32 altdist;      // minimum distance of altfile, its maximum twice this
	gdb::REAL32 volume;
	gdb::INT8 loops;
	gdb::INT8 maxplaybacks;   // most 3D instances at once; 0 no limit
};

struct T_SNDFILE
{
	gdb::ASTRING filename[300];
	gdb::UINT8 flags;  // kFileNotLoaded: no load when the record appears
};

struct T_SOUNDLIST
{
	gdb::INT8 flags;
};

struct T_ENVIRONMENT
{
	gdb::ASTRING type[32];  // registered as " type"
	gdb::INT32 typevalue;
	gdb::REAL32 wet;
};
#pragma pack(pop)

static_assert(sizeof(T_SOUND) == 34 && sizeof(T_SNDFILE) == 301 && sizeof(T_SOUNDLIST) == 1 &&
              sizeof(T_ENVIRONMENT) == 40);

constexpr gdb::EGDB_DATATYPEFCC fccT_SOUND = gdb::MakeFCC("snd ");
constexpr gdb::EGDB_DATATYPEFCC fccT_SNDFILE = gdb::MakeFCC("sndf");
constexpr gdb::EGDB_DATATYPEFCC fccT_SOUNDLIST = gdb::MakeFCC("sndl");
constexpr gdb::EGDB_DATATYPEFCC fccT_ENVIRONMENT = gdb::MakeFCC("envr");

constexpr uint8_t kFileNotLoaded = 1;
constexpr int kFileNameChars = 299;
constexpr int kEnvironmentTypeChars = 31;
constexpr int kSoundNameChars = 63;   // the game database's property names
constexpr int kMaxCount8 = 127;       // loops and maxplaybacks of a template

// Priorities by name (template attribute "pri" and the script constants).
constexpr int kPriorityAtmosphere = 10;
constexpr int kPriorityLow2D = 30;
constexpr int kPriorityPlayer = 70;
constexpr int kPriorityShot = 100;
constexpr int kPriorityVehicle = 120;
constexpr int kPriorityVoice = 150;    // mixed with the voice master volume
constexpr int kPriorityGameEvent = 180;
constexpr int kPriorityBGM = 200;      // the music master volume; survives StopAllSounds
constexpr int kPriorityNone = -1;      // a template without a known name

struct SPriorityName
{
	const char* name;
	int value;
};
constexpr SPriorityName kPriorityNames[] = {
    {"Atmosphere", kPriorityAtmosphere}, {"Low2D", kPriorityLow2D},     {"Player", kPriorityPlayer},
    {"Shot", kPriorityShot},             {"Vehicle", kPriorityVehicle}, {"Voice", kPriorityVoice},
    {"GameEvent", kPriorityGameEvent},   {"BGM", kPriorityBGM},
};

// The room types of the environments, numbers 1..25 in this order; names
// compare without regard to case, an unknown name is room type 0.
constexpr const char* kRoomTypeNames[] = {
    "paddedcell", "room",      "bathroom",  "livingroom", "stoneroom",  "auditorium", "concerthall",
    "cave",       "arena",     "hangar",    "carpetedhallway", "hallway", "stonecorridor", "alley",
    "forest",     "city",      "mountains", "quarry",     "plain",      "parkinglot", "sewerpipe",
    "underwater", "drugged",   "dizzy",     "psychotic",
};
constexpr int kRoomTypeCount = static_cast<int>(sizeof kRoomTypeNames / sizeof kRoomTypeNames[0]);
static_assert(kRoomTypeCount == 25);

// The priority of a template's name, kPriorityNone for any other text.
int PriorityOfName(const char* name);
// The room type of a name, 0 when unknown.
int RoomTypeOfName(const char* name);

// The description a key names, read in place; null when the property is no
// "snd ".
const T_SOUND* Description(gdb::PropertyId key);
// The record of a sound file, null when the property is no "sndf".
const T_SNDFILE* SoundFile(gdb::PropertyId key);
// The property's name, "" when it does not exist; never null.
const char* NameOf(gdb::PropertyId id) __attribute__((returns_nonnull));
// Whether the property is of that type.
bool IsOfType(gdb::PropertyId id, gdb::EGDB_DATATYPEFCC type);
// A description: the key itself, or for a list a random member of it; 0
// when it names neither or the list is empty.
gdb::PropertyId ResolveSoundKey(gdb::PropertyId key);

// The members of a sound list: description keys.
class CSoundList : public base::IBCom
{
public:
	static constexpr uint32_t kCapacity = 16;

	void Add(gdb::PropertyId key) { m_Keys.Add(key); }
	// A member chosen by rand() modulo the count; 0 for an empty list.
	gdb::PropertyId Pick() const;
	const base::TArray<gdb::PropertyId>& GetKeys() const { return m_Keys; }

private:
	base::TArray<gdb::PropertyId> m_Keys{kCapacity};
};

// The next serial number of a description (one counter for the process).
int32_t NextSoundSerial();

}  // namespace sound
