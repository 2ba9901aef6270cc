// The post-effect manager: its life, switching effects on and off, timers
// and fades, the visible-object list and the console commands.
#include "effects/postfx/PostFX.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/ImpostorMgr.h"
#include "script/Console.h"
#include "sound/SoundSystem.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Runs the post-effect manager: it takes its interfaces and console commands on construction and
// gives them back on destruction. SetFXActive switches an effect on or off, together with its
// timer, sound, light, forced technique and the terrain's fog handling. Update runs each frame to
// advance timers and fades, end timed effects, and decide whether any effect wants the
// visible-object list. AddVisibleObject fills that list only after Update has set the flag in the
// same frame. The startfx and endfx console commands load, start and stop effects by name and
// index, but only in developer mode.
constexpr const char* kPostFXManagerName = "CPostFX";
constexpr const char* kStartCommand = "startfx";
constexpr const char* kEndCommand = "endfx";
constexpr uint32_t kListCapacity = 16;

// Looks the interface up under the manager's name; the destructor releases the ones it keeps.
template <class T>
T* PostFXRegistered(base::EINTERFACEID id)
{
	return base::QueryRegistered<T>(id, kPostFXManagerName);
}

// The console commands work only when the configuration's bFlipMouseButton is exactly 1.
bool DeveloperMode()
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	return config && config->bFlipMouseButton == 1;
}

// Seconds to whole milliseconds, rounded, within the unsigned range.
uint32_t FadeMilliseconds(float seconds)
{
	const double ms = static_cast<double>(seconds) * 1000.0 + 0.5;
	if (!(ms > 0.0))
		return 0;
	if (ms >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
		return std::numeric_limits<uint32_t>::max();
	return static_cast<uint32_t>(ms);
}

// The first word of the text (at most kPostFXConsoleWordChars characters);
// false when there is none or it is longer.
bool FirstWord(const char* text, char (&word)[kPostFXConsoleWordChars + 1])
{
	if (!text)
		return false;
	while (*text == ' ' || *text == '\t')
		++text;
	size_t length = 0;
	while (text[length] && text[length] != ' ' && text[length] != '\t')
		++length;
	if (length == 0 || length > static_cast<size_t>(kPostFXConsoleWordChars))
		return false;
	memcpy(word, text, length);
	word[length] = 0;
	return true;
}

}  // namespace

// The console gets this manager as the context of both commands; the destructor clears them again
// before the manager goes away.
CPostFX::CPostFX() : m_VisibleObjects(kListCapacity)
{
	m_Effects.reserve(kListCapacity);
	m_pMaterials = PostFXRegistered<IBrellMaterialManager>(base::IID_MATERIALMANAGER);
	m_pTextures = PostFXRegistered<IBrellTextureManager>(base::IID_TEXTUREMANAGER);
	m_pQuads = new CPostFXQuadBuffer(kPostFXQuadVertices, kPostFXQuadTriangles, kPostFXVertexFormat,
	                                 EMaterialChange::Draw);
	m_pConsole = PostFXRegistered<base::IBComInterface>(base::IID_GAMECONSOLE);
	if (auto* console = dynamic_cast<CGameConsole*>(m_pConsole)) {
		console->SetCommand(kStartCommand, &CPostFX::StartFXCommand, this);
		console->SetCommand(kEndCommand, &CPostFX::EndFXCommand, this);
	}
}

// The listener is removed only while the database singleton is still the instance it was added to.
// Pooled textures and depth surfaces are released before their entries are deleted, and a
// redirection left open still has its saved surfaces released.
CPostFX::~CPostFX()
{
	if (m_bListening && CObjectDataBase::m_pSingleton == m_pListenedDatabase && m_pListenedDatabase)
		m_pListenedDatabase->RemoveKeyListener(this);
	for (SPostFXDesc* record : m_Effects)
		delete record;
	m_Effects.clear();
	for (SRenderTargetEntry* entry : m_TargetPool) {
		if (entry->texture)
			entry->texture->Release();
		delete entry;
	}
	for (SRenderTargetEntry* entry : m_DepthPool) {
		if (entry->surface)
			entry->surface->Release();
		delete entry;
	}
	m_TargetPool.clear();
	m_DepthPool.clear();
	if (m_pSavedDepth)
		m_pSavedDepth->Release();
	if (m_pSavedTarget)
		m_pSavedTarget->Release();
	delete m_pQuads;
	if (auto* console = dynamic_cast<CGameConsole*>(m_pConsole)) {
		console->SetCommand(kStartCommand, nullptr, nullptr);
		console->SetCommand(kEndCommand, nullptr, nullptr);
	}
	if (m_pTextures)
		m_pTextures->Release();
	if (m_pMaterials)
		m_pMaterials->Release();
	if (m_pConsole)
		m_pConsole->Release();
}

// Returns null for any index out of range, including the -1 kept in m_iRedirected when nothing is
// redirected.
SPostFXDesc* CPostFX::GetEffect(int index)
{
	if (index < 0 || static_cast<size_t>(index) >= m_Effects.size())
		return nullptr;
	return m_Effects[static_cast<size_t>(index)];
}

// ForceTechnique with an empty name is how SetFXActive drops a forced technique.
void CPostFX::ForceTechnique(const base::CString& name)
{
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton)
		device->SelectTechnique(&name);
	// The impostor pictures were drawn with the technique before.
	if (IImpostorManager* impostors = IImpostorManager::m_pSingleton)
		impostors->Update(true);
}

// Does nothing when the state is unchanged, so fog is refreshed only on a real switch or an
// unknown index. Switching off clears the timer start, stops the sound, turns light 7 off for
// effects that disable lights and drops any forced technique.
void CPostFX::SetFXActive(int index, bool on)
{
	if (base::blGlobal.bIsServer)
		return;
	SPostFXDesc* record = GetEffect(index);
	if (!record) {
		SetFog(nullptr);
		return;
	}
	if (record->active == on)
		return;
	record->active = on;
	ISoundSystem* sound = ISoundSystem::m_pSingleton;
	if (!on) {
		if (record->hasTimer)
			record->timer.startTime = 0;
		if (record->soundId != -1) {
			if (sound)
				sound->Stop(record->soundId);
			record->soundId = -1;
		}
		if (record->light.disableLights)
			if (IBrell3DHal* device = IBrell3DHal::m_pSingleton)
				device->LightEnable(7, false);
		if (!record->forcedTechnique.empty())
			ForceTechnique(base::CString(""));
	} else {
		// Switching on restarts the timer at the current logic time with speed and intensity 1.
		if (record->hasTimer) {
			record->timer.startTime = base::blGlobal.GameTimeLogic;
			record->timer.speed = 1.0f;
			record->timer.intensity = 1.0f;
			// A fade that ran out would otherwise keep the timer from ever
			// ending the effect again.
			record->timer.fadeMode = PFX_FADE_TIMER;
		}
		if (record->hasSound && record->soundKey != 0 && sound)
			record->soundId = sound->Play2D(record->soundKey, 1.0f);
		if (!record->forcedTechnique.empty())
			ForceTechnique(record->forcedTechnique);
	}
	// The terrain takes fog back here; an effect's own fog is set only during the render passes.
	SetFog(nullptr);
}

bool CPostFX::IsActive(int index)
{
	const SPostFXDesc* record = GetEffect(index);
	return record && record->active;
}

// Speed scales the timer progress in Update; SetFXActive resets both values to 1 on each
// activation.
void CPostFX::SetFXParams(int index, float speed, float intensity)
{
	if (base::blGlobal.bIsServer)
		return;
	if (SPostFXDesc* record = GetEffect(index)) {
		record->timer.speed = speed;
		record->timer.intensity = intensity;
	}
}

void CPostFX::DeactivateAll()
{
	if (base::blGlobal.bIsServer)
		return;
	for (size_t i = 0; i < m_Effects.size(); ++i)
		SetFXActive(static_cast<int>(i), false);
}

// -1 means no such effect, or no progress computed yet.
float CPostFX::GetFXProgress(int index)
{
	const SPostFXDesc* record = GetEffect(index);
	return record ? record->timer.progress : -1.0f;
}

// Works only on an active effect and reuses the timer fields: the fade length replaces duration
// and the start becomes now.
void CPostFX::StartFade(int index, float seconds, int mode)
{
	SPostFXDesc* record = GetEffect(index);
	if (!record || !record->active)
		return;
	record->timer.fadeMode = mode;
	record->timer.duration = FadeMilliseconds(seconds);
	record->timer.startTime = base::blGlobal.GameTimeLogic;
}

void CPostFX::FadeInFX(int index, float seconds) { StartFade(index, seconds, PFX_FADE_IN); }
void CPostFX::FadeOutFX(int index, float seconds) { StartFade(index, seconds, PFX_FADE_OUT); }

void CPostFX::Update()
{
	m_bVisibleListFlag = false;
	const uint32_t now = base::blGlobal.GameTimeLogic;
	ISoundSystem* sound = ISoundSystem::m_pSingleton;
	for (size_t i = 0; i < m_Effects.size(); ++i) {
		SPostFXDesc* record = m_Effects[i];
		if (!record)
			continue;
		if (!record->active) {
			if (record->hasSound && record->soundId != -1) {
				if (sound)
					sound->Stop(record->soundId);
				record->soundId = -1;
			}
			continue;
		}
		if (record->hasTimer) {
			SPostFXTimer& t = record->timer;
			// Unsigned subtraction keeps elapsed right across a wrap of GameTimeLogic; the end
			// test adds in 64 bits so start plus duration cannot overflow.
			const double elapsed = static_cast<double>(now - t.startTime);
			const double duration = static_cast<double>(t.duration);
			switch (t.fadeMode) {
			case PFX_FADE_TIMER:
				if (static_cast<uint64_t>(now) >= static_cast<uint64_t>(t.startTime) + t.duration) {
					t.progress = 1.0f;
					SetFXActive(static_cast<int>(i), false);
				} else {
					// For example, a start of 1000, a duration of 5000 and now 3500 with speed 1
					// give a progress of 0.5.
					t.progress = static_cast<float>(elapsed * static_cast<double>(t.speed) / duration);
				}
				break;
			case PFX_FADE_IN: t.progress = static_cast<float>(elapsed / duration); break;
			case PFX_FADE_OUT: t.progress = static_cast<float>(1.0 - elapsed / duration); break;
			// This case also covers PFX_FADE_NONE, which leaves progress at -1.
			default: t.progress = -1.0f; break;
			}
			// A fade of no time, or one that has run out, ends at once; the
			// effect stays on.
			if (t.fadeMode != PFX_FADE_TIMER && !(t.progress >= 0.0f && t.progress <= 1.0f)) {
				t.fadeMode = PFX_FADE_NONE;
				t.progress = -1.0f;
			}
		}
		// Any active effect that wants the list gets it.
		if (record->target.renderVisibleObjectList || (record->hasTarget && !record->target.replaceBackBuffer))
			m_bVisibleListFlag = true;
	}
}

// Rejects the entry when no effect wants the list this frame, when it has no record or simulation
// object, when bit 0 of its flags is set, or when its mesh gives no base object interface.
bool CPostFX::AddVisibleObject(const SVisibleObject& entry)
{
	if (!m_bVisibleListFlag || !entry.record)
		return false;
	const gdb::T_SGP3DOBJECT& record = *entry.record;
	const uint32_t simulation = record.SimulationObjectPtr;
	const uint16_t flags = record.flags;
	if (simulation == 0 || (flags & 1u))
		return false;
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	base::IBCom* object = db ? db->GetObject(record.MeshID) : nullptr;
	void* base = nullptr;
	if (object)
		object->QueryInterface(OBJECTINTERFACE_BASE, &base);
	if (!base)
		return false;
	m_VisibleObjects.Add(entry);
	return true;
}

void CPostFX::ClearVisibleObjects() { m_VisibleObjects.Clear(); }

// --- Console ---

void CPostFX::StartFXCommand(const char* arguments, void* context)
{
	if (context)
		static_cast<CPostFX*>(context)->OnStartFX(arguments);
}

void CPostFX::EndFXCommand(const char* arguments, void* context)
{
	if (context)
		static_cast<CPostFX*>(context)->OnEndFX(arguments);
}

// Output longer than kConsolePrintfChars is cut by vsnprintf, and passing the text through "%s"
// keeps percent signs in it from being read as formats.
void CPostFX::Print(const char* format, ...)
{
	auto* console = dynamic_cast<CGameConsole*>(m_pConsole);
	if (!console)
		return;
	char line[kConsolePrintfChars + 1];
	va_list args;
	va_start(args, format);
	vsnprintf(line, sizeof line, format, args);
	va_end(args);
	console->Printf("%s", line);
}

// Loads the effect if needed and switches it on, printing the index that endfx expects.
void CPostFX::OnStartFX(const char* arguments)
{
	if (!DeveloperMode())
		return;
	char word[kPostFXConsoleWordChars + 1];
	if (!FirstWord(arguments, word)) {
		Print("Usage: startfx [fxname]");
		return;
	}
	const int index = FindOrLoadFX(word);
	if (index == -1) {
		Print("FX %s not found in list ", word);
		return;
	}
	SetFXActive(index, true);
	Print("started fx '%s' with id = %d", word, index);
}

void CPostFX::OnEndFX(const char* arguments)
{
	if (!DeveloperMode())
		return;
	char word[kPostFXConsoleWordChars + 1];
	long number = 0;
	bool parsed = false;
	if (FirstWord(arguments, word)) {
		char* end = nullptr;
		errno = 0;
		// strtol skips whitespace and takes a sign, so the check below also requires a digit first
		// or right after the sign; "12abc" still gives 12.
		number = strtol(word, &end, 10);
		// The word begins with a decimal integer (what follows it is ignored).
		parsed = end != word && errno == 0 && (isdigit(static_cast<unsigned char>(word[0])) ||
		                                       ((word[0] == '-' || word[0] == '+') && isdigit(static_cast<unsigned char>(word[1]))));
	}
	if (!parsed) {
		Print("Usage: endfx [id]");
		return;
	}
	const int count = GetEffectCount();
	if (number < 0 || number >= count) {
		Print("fx index is out of range (0 - %d)", count - 1);
		return;
	}
	if (IsActive(static_cast<int>(number)))
		SetFXActive(static_cast<int>(number), false);
}
