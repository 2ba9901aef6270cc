/*
 * Owns the named frame animations of one model instance, routes their XML to them and drives them
 * once per game-time value. An ANIMATION element picks or creates the animation of that name;
 * child elements go to it until it closes, and the definition listener is then told. Animate
 * clears the root's rotation list, raises the tick count, lets each animation start its prepared
 * requests, then ticks its own ticker, whose OnTick advances every animation's ticker by the
 * animator's period. CFrameAnimatorTable keys animators by "FA_" plus object name and, when it
 * owns them, holds one reference each.
 */
#include "render/scene/FrameAnimator.h"

#include "base/Global.h"
#include "base/Logging.h"
#include "base/XMLParser.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/Frame.h"
#include "render/scene/FrameAnimation.h"

#include <strings.h>

#include <cstdio>

// --- Animator ---

CFrameAnimator::CFrameAnimator(int instance, CFrameInstanceData* root, float period)
    : IFrameAnimator(period), m_iInstance(instance), m_pRoot(root)
{
	m_Ticker.AddTickListener(this);
	// Unknown names look up as null.
	m_Names.SetUnknownResult(nullptr);
	if (m_pRoot)
		m_pRoot->m_pFrameAnimator = this;
}

CFrameAnimator::~CFrameAnimator()
{
	DropAnimations();
	// The root's back pointer is cleared only if it still names this animator.
	if (m_pRoot && m_pRoot->m_pFrameAnimator == this)
		m_pRoot->m_pFrameAnimator = nullptr;
}

void CFrameAnimator::DropAnimations()
{
	for (CFrameAnimation* animation : m_Animations) {
		// Items are cleared and frames detached before the release, so an animation still held
		// elsewhere no longer reaches this instance's frames.
		animation->Clear();
		animation->SetIFrame(nullptr, -1);
		animation->Release();
	}
	m_Animations.Clear();
	m_Names.Clear();
	m_pReading = nullptr;
}

void CFrameAnimator::OnInstanceReleased()
{
	DropAnimations();
	m_pRoot = nullptr;
	m_pFrames = nullptr;
}

CFrameAnimation* CFrameAnimator::GetFrameAnimation(const char* name)
{
	return name ? m_Names[name] : nullptr;
}

CFrameAnimation* CFrameAnimator::AddFrameAnimation(const char* name)
{
	if (!name)
		return nullptr;
	// A second definition of the same name returns the existing animation.
	if (CFrameAnimation* present = GetFrameAnimation(name)) {
		logging.Log(base::LOG_INFO, "CFrameAnimator('%s')::AddFrameAnimation(%s) double definition !!!",
		            GetObjectDefinitionName(), name);
		return present;
	}
	logging.Log(base::LOG_INFO, "CFrameAnimator('%s')::AddFrameAnimation(%s)", GetObjectDefinitionName(), name);
	auto* animation = new CFrameAnimation(this);
	m_Animations.Add(animation);
	m_Names.Set(name, animation);
	return animation;
}

bool CFrameAnimator::GetSequenceItem(const char* name, const char* other, const char* item, CSequenceItem** out)
{
	// Returns true only when name and other match ignoring case; ("Door", "door", "open") sets
	// *out to that item, or to null if either lookup fails.
	if (!name || !other || strcasecmp(name, other) != 0)
		return false;
	CFrameAnimation* animation = GetFrameAnimation(name);
	if (out)
		*out = animation ? animation->GetSequenceItem(item) : nullptr;
	return true;
}

bool CFrameAnimator::Animate()
{
	const uint32_t now = base::blGlobal.GameTime;
	// A second call at the same game time does nothing.
	if (m_bUpdated && now == m_uLastUpdate)
		return true;
	m_bUpdated = true;
	// Stacked rotations are pushed again when their items pre-render.
	if (m_pRoot && m_pRoot->m_pRotationList)
		m_pRoot->m_pRotationList->Clear();
	++m_uTick;
	m_uLastUpdate = now;
	// Prepared starts run before the tick, so a start requested earlier plays from this tick.
	for (CFrameAnimation* animation : m_Animations)
		animation->StartPrepared();
	CTickControl::TickOne(&m_Ticker);
	return true;
}

void CFrameAnimator::OnTick(machine::_TTicker*)
{
	const float period = m_Ticker.GetPeriod();
	for (CFrameAnimation* animation : m_Animations)
		animation->GetTicker().tick(period);
}

void CFrameAnimator::OnOpen(const char* name, base::TXMLAttributes* attributes)
{
	if (name && strcasecmp(name, "ANIMATION") == 0) {
		base::CString animationName;
		if (attributes)
			base::CStdXMLParser::GetStringParam(*attributes, "name", animationName, "");
		// m_pReading is reset before the name check, so the children of an unnamed ANIMATION go
		// nowhere.
		m_pReading = nullptr;
		if (animationName.empty())
			return;
		CFrameAnimation* animation = GetFrameAnimation(animationName.c_str());
		if (!animation) {
			animation = AddFrameAnimation(animationName.c_str());
			// Only a new animation gets the frames and name; a reread keeps its own, and
			// OnBeginXML clears its previous content.
			animation->SetIFrame(m_pFrames, m_iInstance);
			animation->SetName(animationName.c_str());
		}
		m_pReading = animation;
		animation->OnBeginXML();
		animation->OnOpen(name, attributes);
		return;
	}
	if (m_pReading)
		m_pReading->OnOpen(name, attributes);
}

void CFrameAnimator::OnClose(const char* name)
{
	if (name && strcasecmp(name, "ANIMATION") == 0) {
		if (CFrameAnimation* animation = m_pReading) {
			animation->OnFinishedXML();
			if (m_pListener)
				m_pListener->OnObjectDefinitionChanged(this, animation->GetName());
		}
		m_pReading = nullptr;
		return;
	}
	if (m_pReading)
		m_pReading->OnClose(name);
}

// --- Table ---

bool CFrameAnimator::Logs() const
{
	for (uint32_t i = 0; i < m_Animations.GetSize(); ++i)
		if (m_Animations[i] && m_Animations[i]->IsLogging())
			return true;
	return false;
}

CFrameAnimatorTable::CFrameAnimatorTable(bool owns) : m_bOwns(owns)
{
	SetUnknownResult(nullptr);
}

void CFrameAnimatorTable::OnDelete(IFrameAnimator* animator)
{
	if (m_bOwns && animator)
		animator->Release();
}

void CFrameAnimatorTable::KeyOf(IObjectInterfaceFrame* frames, char (&key)[kKeyChars])
{
	const char* name = frames ? frames->GetObjectName() : nullptr;
	// The name is truncated to the key buffer; null frames give just "FA_".
	std::snprintf(key, sizeof key, "FA_%s", name ? name : "");
}

IFrameAnimator* CFrameAnimatorTable::AttachForIFrame(IObjectInterfaceFrame* frames, int instance,
                                                     rsc::IObjectDefinitionChangeListener* listener)
{
	if (!frames)
		return nullptr;
	char key[kKeyChars];
	KeyOf(frames, key);
	IFrameAnimator* animator = nullptr;
	// An animator is attached to the definition file only once, while it has no frame interface
	// yet.
	if (base::IFile* file = rsc::CXMLDefinedObject::IsObjectDefintionFile(key)) {
		animator = frames->GetFrameAnimator(instance);
		if (animator && !animator->GetIFrame()) {
			animator->SetIFrame(frames);
			animator->SetDefinitionListener(listener);
			animator->AttachObjectDefinitionFile(file);
		}
	}
	IFrameAnimator* replaced = (*this)[key];
	// Storing the same animator again leaves reference counts unchanged.
	if (replaced == animator && KeyExists(key))
		return animator;
	// The new animator gains a reference before the replaced one loses its own; a null animator is
	// stored too.
	if (m_bOwns && animator)
		animator->AddRef();
	Set(key, animator);
	if (m_bOwns && replaced)
		replaced->Release();
	return animator;
}
