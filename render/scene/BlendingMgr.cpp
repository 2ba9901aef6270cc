/*
 * Keeps one fade entry per blending type and turns the two control values into per-type alphas.
 * UpdateBlending compares a and b against each type's thresholds and the shared b thresholds, and
 * starts a fade when a type should change state. Advance then moves each running fade's alpha over
 * time. checkBlending reads the resulting alpha for a scene object's type, applies it as the blend
 * factor and sets or clears the hidden flag. StartFade is the single place that switches decal
 * rendering.
 */
#include "render/scene/BlendingMgr.h"

#include "base/Assert.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/SGP3DObject.h"
#include "render/scene/SceneModels.h"
#include "render/scene/SceneServices.h"

IBlendingMgr::~IBlendingMgr() = default;

namespace {

// Does nothing when no scene services are active. A negative ms wraps through the unsigned cast.
void SwitchDecals(bool on, int32_t ms)
{
	if (ISceneServices* services = ActiveSceneServices())
		services->SetDecalRenderState(on, static_cast<uint32_t>(ms));
}

}  // namespace

// Searches linearly in insertion order. std::list keeps entry addresses stable across
// emplace_back, so the returned pointer stays valid until that entry is erased.
SBlendEntry* CBlendingMgr::Find(uint32_t type)
{
	for (SBlendEntry& entry : m_Entries)
		if (entry.type == type)
			return &entry;
	return nullptr;
}

const SBlendEntry* CBlendingMgr::FindEntry(uint32_t type) const
{
	// The cast is sound because Find only reads the list and returns a pointer into it.
	return const_cast<CBlendingMgr*>(this)->Find(type);
}

void CBlendingMgr::AddBlendType(uint32_t type, const SBlendParams& params)
{
	SBlendEntry* entry = Find(type);
	if (!entry)
		entry = &m_Entries.emplace_back();
	*entry = SBlendEntry{};
	entry->type = type;
	entry->params = params;
}

void CBlendingMgr::ResetBlendType(uint32_t type)
{
	// running and remaining are left as they are, so a fade still in progress overwrites this
	// alpha on the next Advance.
	if (SBlendEntry* entry = Find(type)) {
		entry->alpha = 1.0f;
		entry->state = SBlendEntry::Shown;
	}
}

void CBlendingMgr::ResetAllBlendTypes()
{
	for (SBlendEntry& entry : m_Entries) {
		entry.alpha = 1.0f;
		entry.state = SBlendEntry::Shown;
	}
}

void CBlendingMgr::SetNearB(float nearB, uint32_t hideTime)
{
	m_fNearB = nearB;
	m_uGlobalHideTime = hideTime;
}

void CBlendingMgr::SetInnerB(float innerB, uint32_t showTime)
{
	m_fInnerB = innerB;
	m_uGlobalShowTime = showTime;
}

// A fade started while the opposite one runs continues from the alpha
// reached: what was left of the old fade is what the new one has done.
void CBlendingMgr::StartFade(SBlendEntry& entry, uint32_t state, uint32_t duration)
{
	entry.duration = static_cast<int32_t>(duration);
	// Example: a 1000 ms hide reaches remaining 700 (alpha 0.7), then a 1000 ms show starts with
	// remaining 300, giving alpha 1-0.3=0.7. A new duration shorter than what was left makes
	// remaining negative, and the next Advance ends that fade at once.
	entry.remaining = entry.duration - entry.remaining;
	entry.state = state;
	entry.running = true;
	SwitchDecals(state == SBlendEntry::Shown, entry.remaining);
}

void CBlendingMgr::UpdateBlending(float a, float b)
{
	for (SBlendEntry& entry : m_Entries) {
		const SBlendParams& p = entry.params;
		// Example with nearA 100, innerA 50 and b inside both b thresholds: a=120 fades a shown
		// type to hidden, a=80 changes nothing, and a=40 fades a hidden type back to shown.
		// Testing state first means a fade already started is not restarted on every call.
		if (a <= p.nearA && b <= m_fNearB) {
			// Between the inner and the near thresholds nothing changes, so
			// that a kind does not flicker at the border.
			if ((a < p.innerA || b < m_fInnerB) && entry.state == SBlendEntry::Hidden)
				StartFade(entry, SBlendEntry::Shown, b <= m_fInnerB ? p.showTime : m_uGlobalShowTime);
		} else if (entry.state == SBlendEntry::Shown) {
			StartFade(entry, SBlendEntry::Hidden, b <= m_fNearB ? p.hideTime : m_uGlobalHideTime);
		}
	}
}

void CBlendingMgr::Advance(uint32_t elapsedMs)
{
	for (SBlendEntry& entry : m_Entries) {
		if (!entry.running)
			continue;
		entry.remaining -= static_cast<int32_t>(elapsedMs);
		// A fade of no length ends at once rather than dividing by 0.
		if (entry.remaining < 0 || entry.duration <= 0) {
			entry.alpha = entry.state == SBlendEntry::Hidden ? 0.0f : 1.0f;
			entry.running = false;
			entry.remaining = 0;
			continue;
		}
		// Example: duration 1000, remaining 250 gives part 0.25, which is alpha 0.25 when hiding
		// and 0.75 when showing.
		const float part = static_cast<float>(entry.remaining) / static_cast<float>(entry.duration);
		entry.alpha = entry.state == SBlendEntry::Hidden ? part : 1.0f - part;
	}
}

void CBlendingMgr::checkBlending(gdb::T_SGP3DOBJECT* record, gdb::PropertyId id)
{
	// The two ignored ids never get a blend factor or a hidden flag from here.
	if (!record || id == m_idIgnored1 || id == m_idIgnored2)
		return;
	IBrell3DObject* model = scenemodels::Model(record->MeshID);
	IObjectInterfaceBase* object = model ? model->GetLoadedObject() : nullptr;
	IObjectInterfaceBlending* blending = nullptr;
	if (object)
		object->QueryInterface(OBJECTINTERFACE_BLENDING, reinterpret_cast<void**>(&blending));
	if (!blending) {
		base::BrellAssert(1, "CBlendingMgr::checkBlending: No type support of object!");
		return;
	}
	const SBlendEntry* entry = Find(static_cast<uint32_t>(blending->GetBlendingType()));
	if (!entry)
		return;
	// The factor is written on every call, even when nothing changed. The flag is only written
	// when it actually differs.
	object->SetBlendTFactor(record->InstanceID, entry->alpha);
	const uint16_t flags = CSGP3DObject::GetFlags(id);
	const bool hide = entry->alpha == 0.0f && !entry->params.keepVisible;
	const uint16_t wanted = hide ? static_cast<uint16_t>(flags | kBlendHiddenFlag)
	                             : static_cast<uint16_t>(flags & ~kBlendHiddenFlag);
	if (wanted != flags)
		CSGP3DObject::SetFlags(id, wanted);
}
