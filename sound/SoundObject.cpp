/*
 * Reads a sound object's definition record from the object-database singleton and plays it through
 * the sound-service singleton, looking both up on every call. InitFromODBKey follows an "sName"
 * redirect to a shared entry under "SoundDesc", then reads bOnce, the sound key, volume and pitch;
 * CSoundObjectPitch adds an octave range on top. Play starts a new instance, or for a once-only
 * object that still plays, updates the running one.
 */
#include "sound/SoundObject.h"

#include "base/Assert.h"
#include "base/String.h"
#include "engine/Global.h"
#include "engine/odb/ObjectDataBase.h"
#include "sound/SoundSystem.h"

#include <cmath>

namespace {

constexpr const char* kSoundDescRoot = "SoundDesc";

ISoundSystem* Service()
{
	return ISoundSystem::m_pSingleton;
}

IObjectDataBase* Definitions()
{
	return CObjectDataBase::m_pSingleton;
}

const char* KeyName(long key)
{
	// Gives "" for key 0 or without a database, so the assertion messages always get a string.
	IObjectDataBase* odb = Definitions();
	const char* name = odb && key ? odb->GetKeyName(key) : nullptr;
	return name ? name : "";
}

// The root "SoundDesc", looked up once per object database once it exists.
long SoundDescRoot()
{
	// A replaced object database forces a new lookup, and a failed lookup (0) is retried on the
	// next call.
	static const IObjectDataBase* s_pFrom = nullptr;
	static long s_lRoot = 0;
	IObjectDataBase* odb = Definitions();
	if (!odb)
		return 0;
	if (s_pFrom != odb || !s_lRoot) {
		s_pFrom = odb;
		s_lRoot = odb->OpenKey(kSoundDescRoot);
	}
	return s_lRoot;
}

}  // namespace

CSoundObject::~CSoundObject()
{
	Stop();
}

bool CSoundObject::OnceInstancePlays()
{
	return m_bOnce && IsPlaying();
}

long CSoundObject::InitFromODBKey(long key)
{
	m_lKey = key;
	// A once-only instance still playing is stopped first, since the new record may name another
	// sound.
	if (OnceInstancePlays()) {
		if (ISoundSystem* service = Service())
			service->Stop(m_iSoundId);
		m_iSoundId = -1;
	}
	base::BrellAssert(key == 0, "CSoundObject::InitFromODBKey() Invalid odb key!");
	IObjectDataBase* odb = Definitions();
	// Without a database only the sound key is cleared; bOnce, volume and pitch keep their earlier
	// values.
	if (!odb) {
		m_lSoundKey = 0;
		return 0;
	}
	long record = key;
	base::CString shared;
	// A record with sName only points elsewhere: every later value comes from the shared SoundDesc
	// entry, which is also returned.
	if (odb->QueryStringValue(key, "sName", shared)) {
		record = odb->OpenSubKey(SoundDescRoot(), shared.c_str());
		base::BrellAssert(record == 0,
		                "CSoundObject::GetDescKey() SoundDesc: %s in ODB Root SoundDesc.xml not found! sName in ODB "
		                "Root Object %s is invalid!",
		                shared.c_str(), KeyName(key));
	}
	m_bOnce = odb->QueryBoolValue(record, "bOnce", nullptr);
	base::CString soundName;
	const bool named = odb->QueryStringValue(record, "sSound", soundName) != nullptr;
	base::BrellAssert(!named, "CSoundObject::InitFromODBKey() No sSound Name found In Key %s!", KeyName(record));
	ISoundSystem* service = Service();
	// Without a sound name or a service the key stays 0, so IsValid reports false.
	m_lSoundKey = named && service ? service->GetSoundKey(soundName.c_str()) : 0;
	base::BrellAssert(m_lSoundKey == 0 && !base::blGlobal.bIsServer,
	                "CSoundObject::InitFromODBKey() Sound with name %s don't exist!", soundName.c_str());
	bool found = false;
	const float volume = odb->QueryFloatValue(record, "fVolume", &found);
	// Missing or non-finite values fall back to volume 1.0 and pitch 0.0; for example, an fVolume
	// of NaN gives 1.0.
	m_fVolume = found && std::isfinite(volume) ? volume : 1.0f;
	const float pitch = odb->QueryFloatValue(record, "fPitch", &found);
	m_fPitch = found && std::isfinite(pitch) ? pitch : 0.0f;
	return record;
}

bool CSoundObject::InitFromODBName(const char* name, long root)
{
	IObjectDataBase* odb = Definitions();
	const long key = odb && name ? odb->OpenSubKey(root, name) : 0;
	base::BrellAssert(key == 0, "CSoundObject::InitFromODBName() Key Root:%s Name:%s not found!", KeyName(root),
	                name ? name : "");
	// Runs even when the name was not found, so the object is reinitialised from key 0.
	InitFromODBKey(key);
	return key != 0;
}

bool CSoundObject::InitTolerantFromODBName(const char* name, long root)
{
	IObjectDataBase* odb = Definitions();
	// The sub-key is looked up here to decide and again inside InitFromODBName.
	if (!odb || !name || !odb->OpenSubKey(root, name))
		return false;
	return InitFromODBName(name, root);
}

void CSoundObject::Play(float pitch, float volume)
{
	ISoundSystem* service = Service();
	if (!service)
		return;
	// A once-only object always gets SetPitch, whether updated or restarted. Example: if it plays,
	// Play(0.5, 0.8) sets volume 0.8, then pitch 0.5.
	if (OnceInstancePlays()) {
		service->SetVolume(m_iSoundId, volume);
	} else {
		// Non-once objects overwrite the id, so only the latest instance is tracked; earlier ones
		// play out untouched.
		m_iSoundId = service->Play2D(static_cast<int32_t>(m_lSoundKey), volume);
		// A new instance already plays at its base rate.
		if (!m_bOnce && pitch == 0.0f)
			return;
	}
	// A start that returned -1 gets no pitch call.
	if (m_iSoundId != -1)
		service->SetPitch(m_iSoundId, pitch);
}

void CSoundObject::Play(float pitch, const base::SVector3D& position, float volume)
{
	ISoundSystem* service = Service();
	if (!service)
		return;
	// As in 2D, but an update also moves the running instance.
	if (OnceInstancePlays()) {
		service->SetPosition(m_iSoundId, position);
		service->SetVolume(m_iSoundId, volume);
	} else {
		m_iSoundId = service->Play3D(static_cast<int32_t>(m_lSoundKey), position, volume);
		if (!m_bOnce && pitch == 0.0f)
			return;
	}
	if (m_iSoundId != -1)
		service->SetPitch(m_iSoundId, pitch);
}

void CSoundObject::Stop()
{
	// Non-once objects keep their last id, yet Stop leaves them alone so they play out.
	if (!m_bOnce || m_iSoundId == -1)
		return;
	if (ISoundSystem* service = Service())
		service->Stop(m_iSoundId);
	m_iSoundId = -1;
}

bool CSoundObject::IsPlaying()
{
	ISoundSystem* service = Service();
	// For non-once objects this reports only the most recent instance.
	return m_iSoundId != -1 && service && service->IsPlaying(m_iSoundId);
}

long CSoundObjectPitch::InitFromODBKey(long key)
{
	const long record = CSoundObject::InitFromODBKey(key);
	IObjectDataBase* odb = Definitions();
	bool found = false;
	const float low = odb ? odb->QueryFloatValue(record, "fOctaveLow", &found) : 0.0f;
	// m_fPitch is already set by the base read. Without fOctaveLow the lowest pitch is the base
	// pitch; without fOctaveHigh the range is 0. Example: low -0.5 and high 0.5 give range 1.0.
	m_fLowestPitch = found && std::isfinite(low) ? low : m_fPitch;
	const float high = odb ? odb->QueryFloatValue(record, "fOctaveHigh", &found) : 0.0f;
	m_fPitchRange = found && std::isfinite(high) ? high - m_fLowestPitch : 0.0f;
	return record;
}

void CSoundObjectPitch::PlayWithEffectFactor(float volume, float factor)
{
	base::BrellAssert(!(factor >= 0.0f && factor <= 1.0f),
	                "CSoundObjectPitch::PlayWithPitchFactor() Invalid Pitch value %.1f Range from 0.0 to 1.0 is valid!",
	                factor);
	// Continuing the example, factor 0.25 plays at -0.25. A factor outside 0..1 triggers the
	// assertion but is not clamped.
	Play(m_fLowestPitch + factor * m_fPitchRange, volume);
}
