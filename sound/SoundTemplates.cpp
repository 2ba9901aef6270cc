// The sound data of the service: its data types and their handlers, the
// templates, the records made for resource entries of sound files, the
// sound lists and the master volumes.
#include "sound/CSoundSystem.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "engine/Global.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/rsc/RscSystem.h"
#include "sound/Channel.h"
#include "sound/SoundData.h"
#include "sound/SoundLog.h"
#include "sound/SoundSample.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

using sound::kLog;
using sound::kWarn;
constexpr int kMemberAccess = gdb::gdbAccessLocal;
// Members are registered with this detail level, together with the local access level above.
constexpr int kMemberDetail = 8;
constexpr const char* kTemplateGroup = "XMLTemplates";
constexpr const char* kSoundInfosTemplate = "soundinfos";
constexpr const char* kEnvironmentsTemplate = "environments";
constexpr uint8_t kRscNotLoaded = 4;    // resource entry flag: no load when it appears
constexpr uint8_t kRscAutoCreate = 8;   // resource entry flag: a description of its own
// Template distances are multiplied by this value, so a template "mindist" of 10 becomes 1.0. The
// built-in fallbacks in InitSoundFromXML are used as they stand.
constexpr float kTemplateDistanceScale = 0.1f;

using gdb::Database;

// One member of a data type. For an ASTRING, count is the number of characters, so "filename" gets
// kFileNameChars + 1 bytes and keeps room for its terminator.
struct SMember
{
	const char* type;
	const char* name;
	int count = 1;
};

// Registers a data type once per database; the size is checked against the
// record when a message is given.
void RegisterType(const char* typeName, gdb::EGDB_DATATYPEFCC code, std::initializer_list<SMember> members,
                  int expected, const char* sizeMessage)
{
	gdb::IGameDataBase* db = Database();
	gdb::CDataTypeList* list = db ? db->GetDataTypeList() : nullptr;
	// With no database or type list, nothing is registered and no size is checked.
	if (!list)
		return;
	gdb::CDataType* type = list->GetDataType(code);
	// Members are added only when the type is first made. A later call finds the type by its code
	// and adds nothing, so the list of members is fixed by the first caller.
	if (!type) {
		type = list->AddDataType(typeName, code);
		if (!type)
			return;
		for (const SMember& member : members)
			type->AddProperty(list, member.type, member.name, member.count, gdb::EMemberAccessLevel(kMemberAccess),
			                  kMemberDetail);
	}
	// The size check runs on every call, also for a type that already existed. It reports when the
	// database layout differs from the C++ record, which all Lock casts in this file rely on.
	// T_ENVIRONMENT passes no message, so its size is never checked.
	if (sizeMessage)
		base::BrellAssert(type->GetSize() != expected, sizeMessage, type->GetSize(), expected);
}

base::CString SoundAttribute(const base::CStdXMLTreeNode& node, const char* name)
{
	return static_cast<base::CString>(node[name]);
}

// A template number: the beginning of a non-empty text parses, and it is
// finite; otherwise the default stays.
bool TemplateNumber(const base::CString& text, float* out)
{
	bool ok = false;
	// Both a failed parse and a NaN or infinity leave *out untouched and return false. The caller
	// then uses its own default.
	const float value = base::CString::toFloat(text.c_str(), &ok);
	if (!ok || !std::isfinite(value))
		return false;
	*out = value;
	return true;
}

// A template count: a whole text of decimal digits, at most kMaxCount8.
bool TemplateCount(const base::CString& text, int8_t* out)
{
	// An empty text, or one with a sign, space or point, returns false and leaves *out as it was.
	// This is why callers preset loops and maxplaybacks first.
	if (text.empty())
		return false;
	int value = 0;
	for (const char* c = text.c_str(); *c; ++c) {
		if (*c < '0' || *c > '9')
			return false;
		// Clamping at every step keeps value from overflowing int on long digit strings. For
		// example, "12" gives 1, then 12, if kMaxCount8 is at least 12.
		value = std::min(value * 10 + (*c - '0'), sound::kMaxCount8);
	}
	*out = static_cast<int8_t>(value);
	return true;
}

// A new property of a sound name; names the database would cut are refused.
gdb::PropertyId CreateNamed(gdb::FolderId folder, const char* name, gdb::EGDB_DATATYPEFCC type)
{
	gdb::IGameDataBase* db = Database();
	// A name longer than kSoundNameChars returns 0. Callers treat 0 as "not created", the same as
	// a failed CreateProperty.
	if (!db || !folder || !name || strlen(name) > static_cast<size_t>(sound::kSoundNameChars))
		return 0;
	return db->CreateProperty(folder, name, type, 1);
}

// The tree of a template of the group "XMLTemplates", or null. The group
// names its files with or without their extension, as it was imported.
std::unique_ptr<base::CStdXMLTreeNode> ParseTemplate(const char* name)
{
	rsc::CCbsRscSystem* resources = rsc::RegisteredRscSystem();
	if (!resources)
		return nullptr;
	base::IFile* file = resources->GetFile(kTemplateGroup, name, nullptr);
	if (!file)
		file = resources->GetFile(kTemplateGroup, (base::CString(name) += ".xml").c_str(), nullptr);
	if (!file)
		return nullptr;
	base::CStdXMLParser parser;
	parser.SetXML(*file);
	// The caller owns the parsed tree. A failed parse gives null.
	return std::unique_ptr<base::CStdXMLTreeNode>(parser.Parse());
}

}  // namespace

void CSoundSystem::RegisterDataTypes()
{
	RegisterType("T_SOUND", sound::fccT_SOUND,
	             {{"PROPERTYID", "sndfile"}, {"PROPERTYID", "altfile"}, {"INT32", "pri"}, {"INT32", "id"},
	              {"REAL32", "mindist"}, {"REAL32", "maxdist"}, {"REAL32", "altdist"}, {"REAL32", "volume"},
	              {"INT8", "loops"}, {"INT8", "maxplaybacks"}},
	             sizeof(sound::T_SOUND), "T_SOUND different size %d != %d");
	RegisterType("T_SNDFILE", sound::fccT_SNDFILE, {{"ASTRING", "filename", sound::kFileNameChars + 1}, {"UINT8", "flags"}},
	             sizeof(sound::T_SNDFILE), "T_SNDFILE different size %d != %d");
	RegisterType("T_SOUNDLIST", sound::fccT_SOUNDLIST, {{"INT8", "flags"}}, sizeof(sound::T_SOUNDLIST),
	             "T_SOUNDLIST different size %d != %d");
	RegisterType("T_ENVIRONMENT", sound::fccT_ENVIRONMENT,
	             {{"ASTRING", " type", sound::kEnvironmentTypeChars + 1}, {"INT32", "typevalue"}, {"REAL32", "wet"}}, sizeof(sound::T_ENVIRONMENT),
	             nullptr);
	gdb::IGameDataBase* db = Database();
	if (!db)
		return;
	// The three handles are kept in members. Handlers for T_SNDFILE create and load samples,
	// T_ENVIRONMENT records are handled by their own handler, and T_CONFIG carries the master
	// volumes.
	m_hFileHandler = db->RegisterEventHandler(sound::fccT_SNDFILE, this, &CSoundSystem::EventHandler_dtSNDFILE);
	m_hEnvironmentHandler =
	    db->RegisterEventHandler(sound::fccT_ENVIRONMENT, this, &CSoundSystem::EventHandler_dtENVIRONMENT);
	m_hConfigHandler = db->RegisterEventHandler(gdb::fccT_CONFIG, this, &CSoundSystem::EventHandler_dtCONFIG);
}

bool CSoundSystem::LoadXMLConfig()
{
	// After soundinfos has loaded once, later calls return at once without parsing again. While it
	// keeps failing, every call retries both templates.
	if (m_pSoundInfos)
		return true;
	// Environments are read once: a second reading would make every record
	// again and select "_Silence" over what a script chose.
	if (!m_bEnvironmentsLoaded) {
		if (std::unique_ptr<base::CStdXMLTreeNode> root = ParseTemplate(kEnvironmentsTemplate)) {
			m_bEnvironmentsLoaded = true;
			LoadEnvironments(root.get());
		} else {
			logging.Log(kWarn, "CSoundSystem::LoadXMLConfig(): cannot load environments");
		}
	}
	// The tree is released into a raw member, which from here on holds it for the lifetime of the
	// service. OnResourceChanged and Init both read it.
	m_pSoundInfos = ParseTemplate(kSoundInfosTemplate).release();
	if (!m_pSoundInfos)
		logging.Log(kWarn, "CSoundSystem::LoadXMLConfig(): cannot load soundinfos");
	return m_pSoundInfos != nullptr;
}

void CSoundSystem::EventHandler_dtRSC(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	// Only changes are handled. Once sound has stopped after a crash, resource events are ignored.
	if (event == gdb::gdbEventChanged && !sound::IsStoppedAfterCrash())
		static_cast<CSoundSystem*>(user)->OnResourceChanged(id);
}

void CSoundSystem::OnResourceChanged(gdb::PropertyId entry)
{
	gdb::IGameDataBase* db = Database();
	base::IFile* file = rsc::FileOfProperty(entry);
	if (!db || !m_idSoundsFolder || !file)
		return;
	const base::EFileFormat format = file->GetDataFormat();
	// Only WAV and MP3 entries become sound files. Any other format in the resource group is
	// ignored.
	if (format != base::FILEFORMAT_WAV && format != base::FILEFORMAT_MP3)
		return;
	if (!LoadXMLConfig())
		return;
	const base::CString entryName(sound::NameOf(entry));
	// The soundinfos root element must be named "xml". Any other root is treated as not yet
	// loaded, and the entry is skipped.
	if (!(m_pSoundInfos->Name() == "xml")) {
		logging.Log(kWarn, "EventHandler_dtRSC(): cannot load sound '%s', xml is not yet loaded", entryName.c_str());
		return;
	}
	int size = 0;
	const auto* rscEntry = static_cast<const gdb::T_RSC*>(db->GetPropertyData(entry, &size));
	// Flags are read only when the stored data is at least a full T_RSC. Shorter data counts as no
	// flags, so there is neither a not-loaded file nor an auto-created description.
	const uint8_t flags = rscEntry && size >= static_cast<int>(sizeof(gdb::T_RSC)) ? rscEntry->Flags : 0;
	// The T_SNDFILE record is made or refreshed before any description is bound, because the loop
	// below stores its id.
	const gdb::PropertyId soundFile = MakeSoundFile(entry);
	if (!soundFile)
		return;

	int created = 0;
	const base::CStdXMLTreeNodeList& children = m_pSoundInfos->GetChildNodeList();
	// Nodes are visited from last to first. One node can match both as file and as altfile, so one
	// description can get the same record in both fields.
	for (uint32_t i = children.GetSize(); i-- > 0;) {
		const base::CStdXMLTreeNode* child = children[i];
		if (!child || !(child->Name() == "sound"))
			continue;
		const bool isFile = strcasecmp(SoundAttribute(*child, "file").c_str(), entryName.c_str()) == 0;
		const bool isAltFile = strcasecmp(SoundAttribute(*child, "altfile").c_str(), entryName.c_str()) == 0;
		if (!isFile && !isAltFile)
			continue;
		const base::CString name = SoundAttribute(*child, "name");
		// An existing description is only rebound. Its template values are not read again, so
		// edits made at run time survive a changed entry.
		gdb::PropertyId key = db->GetPropertyIDIfExists(m_idSoundsFolder, name.c_str(), false);
		if (!key) {
			key = CreateNamed(m_idSoundsFolder, name.c_str(), sound::fccT_SOUND);
			if (key) {
				// created counts only descriptions made here. Descriptions that already existed
				// and were just rebound do not count.
				InitSoundFromXML(key, *child);
				++created;
			}
		} else if (!sound::IsOfType(key, sound::fccT_SOUND)) {
			key = 0;  // a list of that name: no description to bind
		}
		// The report fires when no description could be made, or when the name belongs to
		// something other than a sound. That node is then skipped.
		base::BrellAssert(key == 0, "EventHandler_dtRSC: cannot create sound property '%s'", name.c_str());
		if (!key)
			continue;
		// Binding happens in a separate lock after InitSoundFromXML, which clears sndfile and
		// altfile. Binding first would be undone.
		if (auto* description = static_cast<sound::T_SOUND*>(db->Lock(key, nullptr, nullptr, 0))) {
			if (isFile)
				description->sndfile = soundFile;
			if (isAltFile)
				description->altfile = soundFile;
			db->Unlock(key);
		}
	}
	// Auto-creation needs the resource flag and is skipped when any template node created a
	// description for this entry in this call.
	if ((flags & kRscAutoCreate) && created == 0)
		AutoCreateSound(soundFile);
}

gdb::PropertyId CSoundSystem::MakeSoundFile(gdb::PropertyId entry)
{
	gdb::IGameDataBase* db = Database();
	base::IFile* file = rsc::FileOfProperty(entry);
	if (!db || !file || !m_idFilesFolder)
		return 0;
	int size = 0;
	const auto* rscEntry = static_cast<const gdb::T_RSC*>(db->GetPropertyData(entry, &size));
	const uint8_t flags = rscEntry && size >= static_cast<int>(sizeof(gdb::T_RSC)) ? rscEntry->Flags : 0;
	const char* name = sound::NameOf(entry);
	// An entry that changes again keeps its record.
	gdb::PropertyId id = db->GetPropertyIDIfExists(m_idFilesFolder, name, false);
	// A missing name gives id 0, which is not of the type, so a record is created. An existing
	// T_SNDFILE is reused, and its filename and flags are rewritten below.
	if (!sound::IsOfType(id, sound::fccT_SNDFILE))
		id = CreateNamed(m_idFilesFolder, name, sound::fccT_SNDFILE);
	auto* record = id ? static_cast<sound::T_SNDFILE*>(db->Lock(id, nullptr, nullptr, 0)) : nullptr;
	if (!record)
		return 0;
	// The buffer is cleared and at most kFileNameChars characters are copied, so the last byte
	// stays zero even for a long name.
	memset(record->filename, 0, sizeof record->filename);
	const char* fileName = file->GetFileName();
	strncpy(record->filename, fileName ? fileName : "", sound::kFileNameChars);
	// The not-loaded resource flag becomes kFileNotLoaded. EventHandler_dtSNDFILE checks that flag
	// and skips Load for such a file.
	record->flags = (flags & kRscNotLoaded) ? sound::kFileNotLoaded : 0;
	db->Unlock(id);
	return id;
}

void CSoundSystem::InitSoundFromXML(gdb::PropertyId key, const base::CStdXMLTreeNode& child)
{
	gdb::IGameDataBase* db = Database();
	auto* s = static_cast<sound::T_SOUND*>(db->Lock(key, nullptr, nullptr, 0));
	if (!s)
		return;
	// The priority is taken from the "pri" name through PriorityOfName. No numeric parse is done
	// here.
	s->pri = sound::PriorityOfName(SoundAttribute(child, "pri").c_str());
	struct SDistance
	{
		const char* attribute;
		gdb::REAL32* member;
		float fallback;
	};
	// A parsed distance is scaled by kTemplateDistanceScale, while a missing or bad one takes the
	// unscaled fallback. For example, maxdist="100" gives 10, and no maxdist gives 2.
	for (const SDistance& d : {SDistance{"mindist", &s->mindist, 0.1f}, SDistance{"maxdist", &s->maxdist, 2.0f},
	                           SDistance{"altdist", &s->altdist, 10.0f}}) {
		float value = 0;
		*d.member = TemplateNumber(SoundAttribute(child, d.attribute), &value)
		                ? static_cast<float>(double(value) * kTemplateDistanceScale)
		                : d.fallback;
	}
	float volume = 1;
	// A volume outside 0..1, or one that is not a number, becomes 1.0. It is not clamped, so
	// vol="1.5" gives 1, not 0.5.
	s->volume = TemplateNumber(SoundAttribute(child, "vol"), &volume) && volume >= 0 && volume <= 1 ? volume : 1.0f;
	s->loops = 1;
	TemplateCount(SoundAttribute(child, "loops"), &s->loops);
	s->maxplaybacks = 0;
	TemplateCount(SoundAttribute(child, "maxplaybacks"), &s->maxplaybacks);
	logging.Log(kLog, "  sound %s has priority %d, vol %f loops %d distance %f - %f", sound::NameOf(key), s->pri,
	            s->volume, s->loops, s->mindist, s->maxdist);
	// Each new description gets a fresh serial. Play ids carry its low 16 bits, so a stolen
	// channel no longer matches an old id.
	s->id = sound::NextSoundSerial();
	s->sndfile = 0;
	s->altfile = 0;
	db->Unlock(key);
}

void CSoundSystem::AutoCreateSound(gdb::PropertyId file)
{
	gdb::IGameDataBase* db = Database();
	const char* name = sound::NameOf(file);
	gdb::PropertyId key = db->GetPropertyIDIfExists(m_idSoundsFolder, name, false);
	const bool existing = key != 0;
	if (!existing)
		key = CreateNamed(m_idSoundsFolder, name, sound::fccT_SOUND);
	else if (!sound::IsOfType(key, sound::fccT_SOUND))
		key = 0;
	// As in OnResourceChanged, a name already used by a list or other non-sound property produces
	// a report and no binding.
	base::BrellAssert(key == 0, "EventHandler_dtRSC: cannot create sound property '%s'", name);
	auto* s = key ? static_cast<sound::T_SOUND*>(db->Lock(key, nullptr, nullptr, 0)) : nullptr;
	if (!s)
		return;
	// sndfile is replaced even on an existing description. The remaining fields are set only when
	// the description was made here.
	s->sndfile = file;
	if (!existing) {
		// The description of an entry that changes again is kept.
		s->altfile = 0;
		// These defaults come from SetDefaultSoundInfo. The distances are fixed and are not scaled
		// by kTemplateDistanceScale.
		s->pri = m_iDefaultPriority;
		s->volume = m_fDefaultVolume;
		s->mindist = 2.0f;
		s->maxdist = 20.0f;
		s->altdist = 100.0f;
		s->loops = 1;
		s->maxplaybacks = 0;
		s->id = sound::NextSoundSerial();
		logging.Log(kLog, "  sound (auto-created) %s has priority %d, vol %f loops %d distance %f - %f", name, s->pri,
		            s->volume, s->loops, s->mindist, s->maxdist);
	}
	db->Unlock(key);
}

void CSoundSystem::EventHandler_dtSNDFILE(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	auto* self = static_cast<CSoundSystem*>(user);
	gdb::IGameDataBase* db = Database();
	if (!db || sound::IsStoppedAfterCrash())
		return;
	if (event == gdb::gdbEventInitialised) {
		// The record holds the sample's one reference.
		auto* sample = new CSoundSample(self->m_pBackend, id);
		db->SetObject(id, sample);
		// After SetObject the record holds its own reference, so this Release leaves the record as
		// the sole owner.
		sample->Release();
	} else if (event == gdb::gdbEventChanged) {
		const sound::T_SNDFILE* record = sound::SoundFile(id);
		CSoundSample* sample = CSoundSample::Of(id);
		// A changed record reloads its sample only when it has a file name and is not marked
		// not-loaded. A record with an empty name keeps the sample as it was.
		if (record && sample && record->filename[0] && !(record->flags & sound::kFileNotLoaded))
			sample->Load();
	}
}

void CSoundSystem::EventHandler_dtCONFIG(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	auto* self = static_cast<CSoundSystem*>(user);
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	// Only changes to the configuration whose id is in blGlobal.idConfig are handled. Other
	// T_CONFIG properties are ignored.
	if (event != gdb::gdbEventChanged || !config || id == 0 ||
	    static_cast<uint32_t>(id) != base::blGlobal.idConfig || sound::IsStoppedAfterCrash())
		return;
	const gdb::T_SOUNDCONFIG& volumes = config->SoundConfig;
	// When all three volumes are equal to the stored ones, the event is ignored, so unrelated
	// config edits do not touch the channels.
	if (volumes.EffectsVolume == self->m_fEffectsVolume && volumes.VoiceVolume == self->m_fVoiceVolume &&
	    volumes.MusicVolume == self->m_fMusicVolume)
		return;
	self->m_fEffectsVolume = volumes.EffectsVolume;
	self->m_fVoiceVolume = volumes.VoiceVolume;
	self->m_fMusicVolume = volumes.MusicVolume;
	self->ApplyMasterVolumes();
}

void CSoundSystem::ApplyMasterVolumes()
{
	// Each playing channel is given its own current volume again, which remixes it with the new
	// master volumes. The caller's volume itself stays the same, as the playback tests check.
	for (uint32_t i = m_3DChannels.GetSize(); i-- > 0;)
		if (m_3DChannels[i]->IsPlaying())
			m_3DChannels[i]->SetVolume(m_3DChannels[i]->GetVolume());
	for (uint32_t i = m_2DChannels.GetSize(); i-- > 0;)
		if (m_2DChannels[i]->IsPlaying())
			m_2DChannels[i]->SetVolume(m_2DChannels[i]->GetVolume());
	// The radio is a 2D channel too.
	if (m_pRadio && m_pRadio->IsPlaying())
		m_pRadio->SetVolume(m_pRadio->GetVolume());
}

void CSoundSystem::Init()
{
	gdb::IGameDataBase* db = Database();
	// Init needs LoadXMLConfig to have succeeded first. Without the soundinfos tree, the database
	// or the sounds folder, no lists are made.
	if (!m_pSoundInfos || !db || !m_idSoundsFolder || sound::IsStoppedAfterCrash())
		return;
	const base::CStdXMLTreeNodeList& children = m_pSoundInfos->GetChildNodeList();
	for (uint32_t i = children.GetSize(); i-- > 0;) {
		const base::CStdXMLTreeNode* child = children[i];
		if (!child || !(child->Name() == "soundgroup"))
			continue;
		const base::CString name = SoundAttribute(*child, "name");
		// An existing property of the group's name is reported and skipped, so a second Init
		// creates no duplicate lists.
		if (db->GetPropertyIDIfExists(m_idSoundsFolder, name.c_str(), false)) {
			base::BrellAssert(1, "CSoundSystem::Init(): cannot create soundlist '%s', property already exists",
			                name.c_str());
			continue;
		}
		const gdb::PropertyId key = CreateNamed(m_idSoundsFolder, name.c_str(), sound::fccT_SOUNDLIST);
		if (!key) {
			base::BrellAssert(1, "CSoundSystem::Init(): cannot create soundlist property '%s'", name.c_str());
			continue;
		}
		auto* list = new sound::CSoundList();
		db->SetObject(key, list);
		// As with samples, the record keeps the only reference to the list after this Release.
		list->Release();
		logging.Log(kLog, "soundgroup '%s':", name.c_str());

		const base::CString names = SoundAttribute(*child, "soundnames");
		// A group with no "soundnames" stays as an empty list.
		if (names.empty())
			continue;
		// The names are split at '/': "shot/shotB" adds "shot" and then "shotB". A piece longer
		// than kListPieceChars is cut to that length before lookup.
		for (const char* piece = names.c_str();;) {
			const char* end = strchr(piece, '/');
			const size_t length = end ? static_cast<size_t>(end - piece) : strlen(piece);
			char member[kListPieceChars + 1];
			snprintf(member, sizeof member, "%.*s", static_cast<int>(std::min(length, size_t(kListPieceChars))),
			         piece);
			const gdb::PropertyId id = db->GetPropertyID(m_idSoundsFolder, member);
			// Lists hold descriptions only: a list of lists would nest.
			if (sound::IsOfType(id, sound::fccT_SOUND)) {
				list->Add(id);
				logging.Log(kLog, "  %s", member);
			} else {
				base::BrellAssert(1, "CSoundSystem::Init(): cannot add '%s' to soundlist '%s'", member, name.c_str());
				logging.Log(kWarn, "  %s failed", member);
			}
			if (!end)
				break;
			piece = end + 1;
		}
	}
}

void CSoundSystem::SetDefaultSoundInfo(int priority, float volume)
{
	m_iDefaultPriority = priority;
	// The priority is always taken. A volume that is NaN or infinite keeps the previous default,
	// which AutoCreateSound gives to new descriptions.
	if (std::isfinite(volume))
		m_fDefaultVolume = volume;
}

int32_t CSoundSystem::GetSoundKey(const char* name)
{
	gdb::IGameDataBase* db = Database();
	if (!db || !m_idSoundsFolder || !name)
		return 0;
	// An unknown name or a missing folder returns 0. The key can also name a sound list, not only
	// a description.
	return db->GetPropertyIDIfExists(m_idSoundsFolder, name, false);
}
