// Acoustic environments: the records of the "environments" template, their
// room types and the selection of one for every 3D sound.
#include "sound/CSoundSystem.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "sound/Channel.h"
#include "sound/SoundData.h"
#include "sound/SoundLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using sound::kLog;
// Created after all the file's environments with type "room" and no wet text, then selected at the
// end of the load.
constexpr const char* kSilence = "_Silence";
constexpr const char* kSilenceType = "room";

using gdb::Database;

}  // namespace

void CSoundSystem::LoadEnvironments(const base::CStdXMLTreeNode* root)
{
	// Only a root named "xml" is read, and only its "environment" children, walked from last to
	// first.
	if (!root || !(root->Name() == "xml"))
		return;
	const base::CStdXMLTreeNodeList& children = root->GetChildNodeList();
	for (uint32_t i = children.GetSize(); i-- > 0;) {
		const base::CStdXMLTreeNode* child = children[i];
		if (!child || !(child->Name() == "environment"))
			continue;
		CreateEnvironment(static_cast<base::CString>((*child)["name"]).c_str(),
		                  static_cast<base::CString>((*child)["type"]).c_str(),
		                  static_cast<base::CString>((*child)["wet"]).c_str());
	}
	// The file's environments exist before silence is selected, so SetEnvironment can find its
	// record.
	CreateEnvironment(kSilence, kSilenceType, "");
	SetEnvironment(kSilence);
}

gdb::PropertyId CSoundSystem::CreateEnvironment(const char* name, const char* type, const char* wet)
{
	gdb::IGameDataBase* db = Database();
	// The id is 0 without a database or folder, or when the name is longer than kSoundNameChars
	// (63) characters.
	const gdb::PropertyId id = db && m_idEnvironmentsFolder && strlen(name) <= size_t(sound::kSoundNameChars)
	                               ? db->CreateProperty(m_idEnvironmentsFolder, name, sound::fccT_ENVIRONMENT, 1)
	                               : 0;
	base::BrellAssert(id == 0, "LoadEnvironments: cannot create env property \"%s\"", name);
	auto* record = id ? static_cast<sound::T_ENVIRONMENT*>(db->Lock(id, nullptr, nullptr, 0)) : nullptr;
	if (!record)
		return 0;
	// Zeroing first and copying at most 31 characters keeps the 32-byte field terminated even for
	// a longer type.
	memset(record->type, 0, sizeof record->type);
	strncpy(record->type, type, sound::kEnvironmentTypeChars);
	record->wet = 0;
	bool ok = false;
	// Text that does not parse, or gives a non-finite value, leaves wet at 0; any other value is
	// clamped, so "1.5" becomes 1 and "-0.2" becomes 0.
	const float value = base::CString::toFloat(wet, &ok);
	if (ok && std::isfinite(value))
		record->wet = std::clamp(value, 0.0f, 1.0f);
	logging.Log(kLog, "environment \"%s\" is wet %f", name, record->wet);
	db->Unlock(id);  // the handler fills the room type
	return id;
}

void CSoundSystem::EventHandler_dtENVIRONMENT(gdb::EgdbEvent event, void*, gdb::PropertyId id, long)
{
	gdb::IGameDataBase* db = Database();
	// Only change events recompute the room type.
	if (event != gdb::gdbEventChanged || !db)
		return;
	auto* record = static_cast<sound::T_ENVIRONMENT*>(db->Lock(id, nullptr, nullptr, 0));
	if (!record)
		return;
	// One byte longer than the field, so the name is terminated even when all 32 bytes of the
	// record are used.
	char type[sizeof record->type + 1] = {};
	memcpy(type, record->type, sizeof record->type);
	// A type name that is not among the room types gives room type 0.
	record->typevalue = sound::RoomTypeOfName(type);
	db->Unlock(id);
}

void CSoundSystem::SetEnvironment(const char* name)
{
	gdb::IGameDataBase* db = Database();
	// Nothing at all changes without a 3D provider or after the crash stop.
	if (!m_hProvider || sound::IsStoppedAfterCrash())
		return;
	if (!name)
		name = "";
	// -1 means no effects level; it remains when the name is empty, not found, not an environment
	// or too small, and the room type then stays 0.
	m_fWetLevel = -1;
	int roomType = 0;
	if (name[0] && db && m_idEnvironmentsFolder) {
		const gdb::PropertyId id = db->GetPropertyID(m_idEnvironmentsFolder, name);
		int size = 0;
		const auto* record = sound::IsOfType(id, sound::fccT_ENVIRONMENT)
		                         ? static_cast<const sound::T_ENVIRONMENT*>(db->GetPropertyData(id, &size))
		                         : nullptr;
		// A record shorter than T_ENVIRONMENT is ignored.
		if (record && size >= static_cast<int>(sizeof *record)) {
			roomType = record->typevalue;
			// A stored non-finite wet value counts as 0.
			m_fWetLevel = std::isfinite(record->wet) ? record->wet : 0.0f;
		}
	}
	logging.Log(kLog, "setting sound env to \"%s\" wet %f", name, m_fWetLevel);
	m_pBackend->SetRoomType(m_hProvider, roomType);
	// Only playing 3D channels take the new level here; a new sound gets m_fWetLevel when Play3D
	// starts it.
	for (uint32_t i = m_3DChannels.GetSize(); i-- > 0;)
		if (m_3DChannels[i]->IsPlaying())
			m_3DChannels[i]->SetWet(m_fWetLevel);
}
