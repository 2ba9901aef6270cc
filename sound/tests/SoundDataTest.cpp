// The sound data of the service: descriptions from the "soundinfos" template
// and the resource entries of sound files, sound-file records and their
// samples, sound lists and acoustic environments.
#include "sound/tests/SoundTestUtil.h"

#include "sound/SoundSample.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using soundtest::SoundService;

// Every template document needs the root element "xml"; a different root makes the sound files
// wait, as the template test further down shows.
std::string Xml(const std::string& children)
{
	return "<xml>" + children + "</xml>";
}

// Looks the name up in the sounds folder without creating it, so a name with no property or no
// description gives null instead of a new entry.
const sound::T_SOUND* DescriptionIn(CSoundSystem& s, const char* name)
{
	return sound::Description(gdb::IGameDataBase::m_pSingleton->GetPropertyIDIfExists(s.GetSoundsFolder(), name, false));
}

}  // namespace

// The default row shows the template defaults, -1, 0.1, 2, 10, 1, 1 and 0. Distances are stored at
// a tenth of the attribute, so mindist 15 gives 1.5 and altdist 1000 gives 100. A volume outside 0
// to 1, a negative loop count or a value that is not finite falls back to its default.
TEST_F(SoundService, TemplateAttributesGiveTheDescription)
{
	struct SRow
	{
		const char* attributes;
		int pri;
		float mindist, maxdist, altdist, volume;
		int loops, maxplaybacks;
	};
	const SRow rows[] = {
	    {"", -1, 0.1f, 2.0f, 10.0f, 1.0f, 1, 0},
	    {"pri='Shot' mindist='15' maxdist='300' altdist='1000'", 100, 1.5f, 30.0f, 100.0f, 1.0f, 1, 0},
	    {"pri='shot' vol='1.5'", -1, 0.1f, 2.0f, 10.0f, 1.0f, 1, 0},       // names compare with case
	    {"pri='BGM' vol='0.5' loops='0'", 200, 0.1f, 2.0f, 10.0f, 0.5f, 0, 0},
	    {"vol='-0.1' loops='-1' maxplaybacks='2'", -1, 0.1f, 2.0f, 10.0f, 1.0f, 1, 2},
	    {"loops='300' maxplaybacks='200'", -1, 0.1f, 2.0f, 10.0f, 1.0f, 127, 127},  // clamped, not wrapped
	    {"loops='3x' maxplaybacks='+2' mindist='x'", -1, 0.1f, 2.0f, 10.0f, 1.0f, 1, 0},
	    {"mindist='nan' maxdist='inf' altdist='1e50' vol='nan'", -1, 0.1f, 2.0f, 10.0f, 1.0f, 1, 0},
	    {"mindist='25m' vol='0.25 loud'", -1, 2.5f, 2.0f, 10.0f, 0.25f, 1, 0},  // the beginning parses
	};
	std::string children;
	// Each row becomes one child named s0, s1 and so on, all bound to the file "shot". The index i
	// therefore ties each description back to its row.
	for (size_t i = 0; i < std::size(rows); ++i)
		children += "<sound name='s" + std::to_string(i) + "' file='shot' " + rows[i].attributes + "/>";
	CSoundSystem sound(backend);
	Templates(Xml(children));
	// The resource entry made by the import is what binds "shot" to every description that names
	// it; without the file, sndfile would stay 0.
	Write("Sound/shot.wav", Second());
	Import("Sound", "Sound");
	const gdb::PropertyId file = In(sound.GetFilesFolder(), "shot");
	ASSERT_NE(file, 0);
	int32_t serial = -1;
	// Walks the rows from the last, so that each id must be greater than the one before it.
	for (size_t i = std::size(rows); i-- > 0;) {
		const SRow& row = rows[i];
		const sound::T_SOUND* d = DescriptionIn(sound, ("s" + std::to_string(i)).c_str());
		ASSERT_NE(d, nullptr) << row.attributes;
		EXPECT_EQ(d->pri, row.pri) << row.attributes;
		EXPECT_FLOAT_EQ(d->mindist, row.mindist) << row.attributes;
		EXPECT_FLOAT_EQ(d->maxdist, row.maxdist) << row.attributes;
		EXPECT_FLOAT_EQ(d->altdist, row.altdist) << row.attributes;
		EXPECT_FLOAT_EQ(d->volume, row.volume) << row.attributes;
		EXPECT_EQ(d->loops, row.loops) << row.attributes;
		EXPECT_EQ(d->maxplaybacks, row.maxplaybacks) << row.attributes;
		EXPECT_EQ(d->sndfile, file) << row.attributes;
		EXPECT_EQ(d->altfile, 0) << row.attributes;
		// The children are handled from the last: serials grow that way.
		EXPECT_GT(d->id, serial) << row.attributes;
		serial = d->id;
	}
	// The log reports the stored, already scaled distances: s1's 15 and 300 appear as 1.5 and 30.
	EXPECT_TRUE(LoggedLine("  sound s1 has priority 100, vol 1.000000 loops 1 distance 1.500000 - 30.000000"));
}

TEST_F(SoundService, ResourceEntriesBindFilesAndMakeTheirRecordsOnce)
{
	CSoundSystem sound(backend);
	Templates(Xml("<sound name='Dup' file='a' pri='Voice'/>"
	              "<sound name='near' file='a' altfile='far'/>"
	              "<sound name='dup' file='a' pri='Shot'/>"
	              "<sound name='far' file='b' altfile='a'/>"
	              "<sound name='both' file='a' altfile='a'/>"));
	Write("Sound/a.wav", Second());
	Write("Sound/c.wav", Second());
	MarkLog();
	// Set before the import, these defaults apply only to descriptions the import creates for
	// files that no template names: c below gets priority 120 and volume 0.5.
	sound.SetDefaultSoundInfo(120, 0.5f);
	Import("Sound", "Sound", rsc::NO_SOUNDINFO_PRESENT | rsc::LOAD_ON_DEMAND);
	const gdb::PropertyId a = In(sound.GetFilesFolder(), "a");
	const gdb::PropertyId c = In(sound.GetFilesFolder(), "c");
	ASSERT_NE(a, 0);
	ASSERT_NE(c, 0);

	// The later of two children of one name makes it; the earlier only binds.
	const sound::T_SOUND* dup = DescriptionIn(sound, "dup");
	ASSERT_NE(dup, nullptr);
	EXPECT_EQ(dup->pri, 100);
	EXPECT_EQ(DescriptionIn(sound, "near")->sndfile, a);
	EXPECT_EQ(DescriptionIn(sound, "far")->altfile, a);
	// No b.wav is written, so "far" keeps sndfile 0 while its altfile still binds to a.
	EXPECT_EQ(DescriptionIn(sound, "far")->sndfile, 0) << "b is no resource entry";
	EXPECT_EQ(DescriptionIn(sound, "both")->sndfile, a);
	EXPECT_EQ(DescriptionIn(sound, "both")->altfile, a);
	// Flag 8: a file that no template names gets a description of its own;
	// a that the template names does not.
	EXPECT_EQ(DescriptionIn(sound, "a"), nullptr);
	const sound::T_SOUND* autoC = DescriptionIn(sound, "c");
	ASSERT_NE(autoC, nullptr);
	EXPECT_EQ(autoC->sndfile, c);
	EXPECT_EQ(autoC->pri, 120);
	EXPECT_FLOAT_EQ(autoC->volume, 0.5f);
	// An auto-created description takes distances 2, 20 and 100, which are not the template
	// defaults of 0.1, 2 and 10.
	EXPECT_FLOAT_EQ(autoC->mindist, 2.0f);
	EXPECT_FLOAT_EQ(autoC->maxdist, 20.0f);
	EXPECT_FLOAT_EQ(autoC->altdist, 100.0f);
	EXPECT_EQ(autoC->loops, 1);
	EXPECT_TRUE(LoggedLine("  sound (auto-created) c has priority 120, vol 0.500000 loops 1 distance 2.000000 - "
	                       "20.000000"));
	// Flag 4: the record keeps the sample unloaded.
	const auto fileRecord = Record<sound::T_SNDFILE>(c);
	EXPECT_EQ(fileRecord.flags, sound::kFileNotLoaded);
	// The record stores the resource path with the "$0" root and backslashes, not the file-system
	// path.
	EXPECT_EQ(std::string(fileRecord.filename), "$0\\Sound\\c.wav");
	ASSERT_NE(CSoundSample::Of(c), nullptr);
	EXPECT_EQ(CSoundSample::Of(c)->GetData(), nullptr);
	EXPECT_EQ(CSoundSample::Of(c)->GetRefCnt(), 1) << "the record holds the one reference";

	// The entry changes again: the same record and description, loaded now
	// that the entry no longer asks to wait.
	const gdb::PropertyId entry = In(resources->GetGroupFolder("Sound"), "c");
	// Counted before the entry changes, so the check below can prove that the change made no
	// second description.
	const int descriptions = static_cast<int>(Db().GetPropertyList(sound.GetSoundsFolder())->GetSize());
	auto* data = static_cast<gdb::T_RSC*>(Db().Lock(entry, nullptr, nullptr, 0));
	ASSERT_NE(data, nullptr);
	// Clearing the load-on-demand flag and unlocking fires the entry's change. The handler must
	// reuse c's record (the folder still holds only a and c) and now load the sample's data.
	data->Flags = rsc::NO_SOUNDINFO_PRESENT;
	Db().Unlock(entry);
	EXPECT_EQ(In(sound.GetFilesFolder(), "c"), c);
	EXPECT_EQ(Db().GetPropertyList(sound.GetFilesFolder())->GetSize(), 2u);
	EXPECT_EQ(static_cast<int>(Db().GetPropertyList(sound.GetSoundsFolder())->GetSize()), descriptions);
	EXPECT_EQ(DescriptionIn(sound, "c")->id, autoC->id);
	EXPECT_NE(CSoundSample::Of(c)->GetData(), nullptr);

	// Deleting the record frees its sample with it.
	const int frees = Calls("MemFreeLock");
	Db().DeleteProperty(c, true);
	EXPECT_EQ(Calls("MemFreeLock"), frees + 1);
}

TEST_F(SoundService, TheTemplateIsNeededBeforeAnyFile)
{
	CSoundSystem sound(backend);
	Write("Sound/a.wav", Second());
	Write("Sound/notes.txt", "not a sound");
	// The template group exists but is empty, so "soundinfos" cannot be found when the sound files
	// arrive.
	resources->CreateGroup("XMLTemplates", -1);
	MarkLog();
	Import("Sound", "Sound", rsc::NO_SOUNDINFO_PRESENT);
	// Only a.wav is treated as a sound file, so the missing template is reported once, and a gets
	// no record.
	EXPECT_EQ(LoggedCount("[WARN] CSoundSystem::LoadXMLConfig(): cannot load soundinfos"), 1) << "the text file is no sound";
	EXPECT_EQ(In(sound.GetFilesFolder(), "a"), 0);

	// A root that is no "xml" element.
	Write("Templates/soundinfos.xml", "<sounds/>");
	Import("XMLTemplates", "Templates");
	Write("Sound2/b.wav", Second());
	MarkLog();
	Import("Sound", "Sound2", rsc::NO_SOUNDINFO_PRESENT);
	EXPECT_TRUE(LoggedLine("[WARN] EventHandler_dtRSC(): cannot load sound 'b', xml is not yet loaded", true));
	EXPECT_EQ(In(sound.GetFilesFolder(), "b"), 0);
}

// The expected assertions show the rules for groups: a 64-character name cannot become a property;
// 'A' collides with the description 'a'; 'missing' and the empty segment between "//" are not
// found; 'B' matches b; and a list cannot join another list. That last rule leaves "meta" holding
// only a.
TEST_F(SoundService, SoundListsHoldDescriptionsOnly)
{
	CSoundSystem sound(backend);
	// Groups are made from the last: "meta" finds "guns" made already.
	Templates(Xml("<sound name='a' file='a'/><sound name='b' file='a'/>"
	              "<soundgroup name='meta' soundnames='guns/a'/>"
	              "<soundgroup name='guns' soundnames='a/missing//B'/>"
	              "<soundgroup name='A' soundnames='b'/>"
	              "<soundgroup name='silent' soundnames=''/>"
	              "<soundgroup name='" + std::string(64, 'x') + "' soundnames='a'/>"));
	Write("Sound/a.wav", Second());
	Import("Sound", "Sound");
	CAssertWatch watch;
	MarkLog();
	sound.Init();
	const std::string longName(64, 'x');
	EXPECT_EQ(watch.Texts(), (std::vector<std::string>{
	                             "CSoundSystem::Init(): cannot create soundlist property '" + longName + "'",
	                             "CSoundSystem::Init(): cannot create soundlist 'A', property already exists",
	                             "Property missing not found",
	                             "CSoundSystem::Init(): cannot add 'missing' to soundlist 'guns'",
	                             "Property  not found",
	                             "CSoundSystem::Init(): cannot add '' to soundlist 'guns'",
	                             "CSoundSystem::Init(): cannot add 'guns' to soundlist 'meta'",
	                         }));
	EXPECT_TRUE(LoggedLine("[WARN]   missing failed", true));
	// The failed list 'A' must not have replaced description 'a'.
	EXPECT_TRUE(sound::IsOfType(In(sound.GetSoundsFolder(), "a"), sound::fccT_SOUND)) << "no list over it";

	const gdb::PropertyId a = In(sound.GetSoundsFolder(), "a"), b = In(sound.GetSoundsFolder(), "b");
	struct SRow
	{
		const char* list;
		std::vector<gdb::PropertyId> members;
	};
	const SRow rows[] = {{"guns", {a, b}}, {"meta", {a}}, {"silent", {}}};
	for (const SRow& row : rows) {
		const gdb::PropertyId key = In(sound.GetSoundsFolder(), row.list);
		ASSERT_TRUE(sound::IsOfType(key, sound::fccT_SOUNDLIST)) << row.list;
		const auto* list = dynamic_cast<const sound::CSoundList*>(Db().GetObject(key));
		ASSERT_NE(list, nullptr) << row.list;
		EXPECT_EQ(std::vector<gdb::PropertyId>(list->GetKeys().begin(), list->GetKeys().end()), row.members)
		    << row.list;
		// Each list is held once, by its database property.
		EXPECT_EQ(list->GetRefCnt(), 1) << row.list;
	}
	// An empty list plays nothing; a list plays one of its members.
	EXPECT_EQ(sound.Play2DByName("silent", 1), -1);
	// "meta" has the single member a, so resolving it can only give a.
	EXPECT_EQ(sound::ResolveSoundKey(In(sound.GetSoundsFolder(), "meta")), a);
}

TEST_F(SoundService, SamplesLoadFromTheSoundGroupAndDecompressOnce)
{
	CSoundSystem sound(backend);
	Templates(Xml("<sound name='ghost' file='ghost'/><sound name='adpcm' file='adpcm'/>"
	              "<sound name='broken' file='broken'/>"));
	// IMA ADPCM, mono, 256-byte blocks of 505 samples.
	audiotest::SWav wav;
	wav.format = 0x11;
	wav.bits = 4;
	wav.blockAlign = 256;
	wav.data.assign(4 * 256, 0);
	const audiotest::Bytes adpcm = wav.Build();
	Write("Sound/adpcm.wav", adpcm);
	// 16 bytes with a RIFF header whose body is "junk" instead of chunks: read, but refused when
	// played.
	Write("Sound/broken.wav", std::string("RIFF\x10\0\0\0WAVEjunk", 16));
	Write("Sound/empty.wav", std::string());
	// A file of another group: its record asks the group "Sound" in vain.
	Write("Other/ghost.wav", Second());
	MarkLog();
	Import("Sound", "Sound");
	Import("Other", "Other");
	const CSoundSample* sample = CSoundSample::Of(In(sound.GetFilesFolder(), "adpcm"));
	ASSERT_NE(sample, nullptr);
	// 4 blocks of 505 samples at 2 bytes each are 4040 bytes of PCM. With the 44-byte header that
	// makes 4084 bytes, against the 1024 bytes of ADPCM data plus header that were read.
	const uint64_t decoded = 44 + 4 * 505 * 2;
	EXPECT_EQ(sample->GetSize(), decoded);
	EXPECT_TRUE(LoggedLine("  ima/adpcm sample decompressed, old size " + std::to_string(adpcm.size()) +
	                       " new size " + std::to_string(decoded)));
	EXPECT_TRUE(LoggedLine("[WARN]   could not obtain file \"$0\\Other\\ghost.wav\" from resource group \"Sound\"", true));
	EXPECT_TRUE(LoggedLine("[WARN]   cannot load \"$0\\Sound\\empty.wav\": 0 bytes (1 to 268435456 are read)", true));
	// The empty file is refused on its size before any allocation, so no zero-byte MemAllocLock
	// happens.
	EXPECT_EQ(Calls("MemAllocLock 0"), 0) << "refused before any memory is asked for";

	// The missing file is asked for again at every play; the refusal of the
	// broken one is reported once per interval.
	for (int play = 0; play < 2; ++play) {
		MarkLog();
		EXPECT_EQ(sound.Play2DByName("ghost", 1), -1);
		EXPECT_TRUE(LoggedLine("[WARN]   could not obtain file \"$0\\Other\\ghost.wav\" from resource group \"Sound\"", true));
		EXPECT_TRUE(LoggedLine("[WARN] CChannel::Play: cannot load sample 'ghost'", true));
		MarkLog();
		EXPECT_EQ(sound.Play2DByName("broken", 1), -1);
		EXPECT_EQ(LoggedCount("[WARN] miles error: "), play == 0 ? 1 : 0) << play;
	}
	EXPECT_EQ(sound.Play2DByName("adpcm", 1) >> 16, 10000);
	// adpcm was decompressed at load; playing it uses the stored PCM and does not decompress it
	// again.
	EXPECT_EQ(Calls("DecompressAdpcm"), 1) << "decompressed when loaded, shared after";
}

TEST_F(SoundService, EnvironmentsFromTheirTemplateOnce)
{
	CSoundSystem sound(backend);
	// The first argument, the "soundinfos" text, is empty, so only the environments template
	// loads.
	Templates("", Xml("<environment name='cavern' type='Cave' wet='1.7'/>"
	                  "<environment name='odd' type='nowhere' wet='-0.2'/>"
	                  "<environment name='dry' type='forest' wet='x'/>"
	                  "<environment name='plain' type='PLAIN' wet='0.25'/>"));
	Write("Sound/a.wav", Second());
	Write("Sound2/b.wav", Second());
	CAssertWatch watch;
	MarkLog();
	Import("Sound", "Sound");
	struct SRow
	{
		const char* name;
		int room;
		float wet;
	};
	// Type names match without regard to case ("Cave", "PLAIN"), and an unknown type gives 0. Wet
	// is clamped to 0 to 1, so 1.7 gives 1 and -0.2 gives 0, and an unreadable value gives 0.
	// "_Silence" is added alongside the template's four and is the one selected at import.
	const SRow rows[] = {{"cavern", 8, 1.0f}, {"odd", 0, 0.0f}, {"dry", 15, 0.0f}, {"plain", 19, 0.25f},
	                     {"_Silence", 2, 0.0f}};
	for (const SRow& row : rows) {
		const auto e = Record<sound::T_ENVIRONMENT>(In(sound.GetEnvironmentsFolder(), row.name));
		EXPECT_EQ(e.typevalue, row.room) << row.name;
		EXPECT_FLOAT_EQ(e.wet, row.wet) << row.name;
	}
	EXPECT_TRUE(LoggedLine("environment \"cavern\" is wet 1.000000"));
	EXPECT_TRUE(LoggedLine("setting sound env to \"_Silence\" wet 0.000000"));
	EXPECT_EQ(backend->roomType, 2);
	EXPECT_FLOAT_EQ(sound.GetWetLevel(), 0.0f);

	// The environment name also matches without regard to case: "CAVERN" finds "cavern" and sets
	// room 8 and wet 1.
	sound.SetEnvironment("CAVERN");
	EXPECT_EQ(backend->roomType, 8);
	EXPECT_FLOAT_EQ(sound.GetWetLevel(), 1.0f);
	// "soundinfos" is still missing; the next file loads no environments
	// again, so the choice stays.
	Import("Sound", "Sound2");
	// Still five environments: the second import neither adds any nor reselects "_Silence".
	EXPECT_EQ(Db().GetPropertyList(sound.GetEnvironmentsFolder())->GetSize(), 5u);
	EXPECT_EQ(backend->roomType, 8);

	watch.Reset();
	// An unknown name raises an assertion and resets the backend room to 0 and the wet level to
	// -1.
	sound.SetEnvironment("nowhere");
	EXPECT_EQ(watch.Texts(), std::vector<std::string>{"Property nowhere not found"});
	EXPECT_EQ(backend->roomType, 0);
	EXPECT_FLOAT_EQ(sound.GetWetLevel(), -1.0f);
	sound.SetEnvironment("");
	EXPECT_EQ(watch.Raised(), 1u) << "the empty name selects no environment without a look-up";
}

TEST_F(SoundService, DataTypesAreRegisteredWithTheirSizes)
{
	CAssertWatch watch;
	{
		CSoundSystem first(backend);
	}
	CSoundSystem second(std::make_shared<audio::CRecordingBackend>(sound::kSoundProviders, sound::kSoundProviderCount));
	EXPECT_EQ(watch.Raised(), 0u) << "a second service in the same database takes the registered types";
	struct SRow
	{
		gdb::EGDB_DATATYPEFCC code;
		int size;
	};
	for (const SRow& row : {SRow{sound::fccT_SOUND, 34}, SRow{sound::fccT_SNDFILE, 301},
	                        SRow{sound::fccT_SOUNDLIST, 1}, SRow{sound::fccT_ENVIRONMENT, 40}})
		EXPECT_EQ(Db().GetDataTypeSize(row.code), row.size);
	const gdb::PropertyId env = Db().CreateProperty(second.GetEnvironmentsFolder(), "x", sound::fccT_ENVIRONMENT, 1);
	gdb::SDataRef ref{};
	// The lock only fills the data reference, silently. UnlockWithoutEvents then releases it
	// without firing a change event.
	EXPECT_NE(Db().Lock(env, " type", &ref, gdb::kLockSilent), nullptr) << "the member name begins with a blank";
	EXPECT_EQ(ref.count, 32);
	Db().UnlockWithoutEvents(env);
}
