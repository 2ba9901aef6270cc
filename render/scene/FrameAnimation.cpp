/*
 * Reads frame animations from XML callbacks into a singly linked list of sequence items that hangs
 * off a sentinel head item, and plays that list tick by tick. OnOpen dispatches the ANIMATION,
 * ANIMATION_ITEM, FINISH_ANIMATION_ITEM and FRAME elements. ReadItem builds an item, gives it a
 * mover or rotator modifier, binds it to frame transformers and appends it, while m_pReading lets
 * nested FRAME elements bind to that item. Starting happens in two phases: PrepareStart only
 * counts requests, and StartPrepared, which the animator calls on each update, turns those
 * requests into play loops. OnTick drives TickSequenceItem, which advances the current item and
 * moves on through NextItem once the item is done.
 */
#include "render/scene/FrameAnimation.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/File.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "base/XMLParser.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/Frame.h"
#include "render/scene/FrameAnimator.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using Parser = base::CStdXMLParser;

// A null a compares false, so a missing element name never matches; the comparison ignores ASCII
// case.
bool Is(const char* a, const char* b)
{
	return a && strcasecmp(a, b) == 0;
}

// A time attribute in seconds: non-finite keeps the default, below 0 is 0,
// a positive value under a millisecond is a millisecond.
float ReadSeconds(const base::TXMLAttributes& attributes, const char* name, float fallback)
{
	float value = fallback;
	if (!Parser::GetFloatParam2(attributes, name, value) || !std::isfinite(value))
		value = fallback;
	if (value < 0.0f)
		return 0.0f;
	// Exactly 0 stays 0 so zero-time items remain possible; 0.0004 reads as 0.001.
	if (value > 0.0f && value < kMinItemSeconds)
		return kMinItemSeconds;
	return value;
}

// Unlike ReadSeconds, nothing is clamped here, so negative values pass through.
float ReadFinite(const base::TXMLAttributes& attributes, const char* name, float fallback)
{
	float value = fallback;
	if (!Parser::GetFloatParam2(attributes, name, value) || !std::isfinite(value))
		return fallback;
	return value;
}

base::SVector3D ReadVector(const base::TXMLAttributes& attributes, const char* name, const base::SVector3D& fallback)
{
	base::SVector3D v = fallback;
	Parser::GetVectParam(attributes, name, v, fallback);
	// One non-finite component discards the whole vector, not just that component.
	if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
		return fallback;
	return v;
}

// Returns a std::string copy, so callers can keep the text after the parser's CString is gone; the
// fallback is passed as the parser's default.
std::string Text(const base::TXMLAttributes& attributes, const char* name, const char* fallback = "")
{
	base::CString value;
	Parser::GetStringParam(attributes, name, value, fallback);
	return value.c_str();
}

// The name of a definition without folders and extension.
std::string Title(const std::string& name)
{
	std::string title = name;
	const size_t slash = title.find_last_of("\\/");
	if (slash != std::string::npos)
		title.erase(0, slash + 1);
	const size_t dot = title.rfind('.');
	// dot > 0 keeps a leading-dot name whole; "mods\\a/door.xml" cuts at the last '/' to
	// "door.xml", then at the dot to "door".
	if (dot != std::string::npos && dot > 0)
		title.erase(dot);
	return title;
}

uint32_t GameTime()
{
	return base::blGlobal.GameTime;
}

}  // namespace

// --- Sequence items ---

CSequenceItem::CSequenceItem(CFrameAnimation* animation) : m_Ticker(1.0f), m_pAnimation(animation)
{
	// The item listens to its own ticker's steps so OnStep forwards the elapsed time to its
	// modifier; the period of 1 holds until ReadItem initializes the ticker from "time".
	m_Ticker.AddStepListener(this);
}

CSequenceItem::~CSequenceItem()
{
	// The modifier resets the frames through this item: it goes first.
	delete m_pModifier;
	m_pModifier = nullptr;
}

void CSequenceItem::OnStep(float seconds)
{
	if (m_pModifier)
		m_pModifier->Step(seconds);
}

void CSequenceItem::PlayItemIfIdle()
{
	m_pAnimation->PlayItemIfIdle(this);
}

bool CSequenceItem::IsCurrentItem() const
{
	return m_pAnimation->IsCurrentItem(this);
}

void CSequenceItem::SetRotateFrequency(float frequency)
{
	if (m_pModifier)
		m_pModifier->SetFrequency(frequency);
}

// A frequency with magnitude at or below 1e-6 stops the whole animation. Otherwise a start is
// requested only when the animation is neither started nor prepared, because each prepared start
// adds a play loop in StartPrepared.
void CSequenceItem::SetRotateFrequencyAndPlay(float frequency)
{
	SetRotateFrequency(frequency);
	if (std::fabs(frequency) <= 1e-6f)
		m_pAnimation->Stop();
	else if (!m_pAnimation->IsPlayingPrepared())
		m_pAnimation->PrepareStart();
}

// Minimum and maximum are set to the same angle; nothing happens when there is no rotator or the
// setter returns false.
void CSequenceItem::SetRotateRADIANS(float radians)
{
	auto* rotator = dynamic_cast<CMatrixRotator*>(GetMatrixModifier(animation::ROTATE));
	if (!rotator || !rotator->SetMinMaxRotateRADIANS(radians, radians))
		return;
	// The finite-rotator branch of TickSequenceItem does not pre-render a finished rotator, so the
	// new angle is pushed here; a quaternion-stack item pre-renders too, so both cases together
	// give two calls.
	if (rotator->IsFinished())
		PreRender();
	if (m_bQuaternionStack)
		PreRender();
}

void CSequenceItem::SetMinMaxRotateRADIANS(float minimum, float maximum)
{
	auto* rotator = dynamic_cast<CMatrixRotator*>(GetMatrixModifier(animation::ROTATE));
	if (rotator && rotator->SetMinMaxRotateRADIANS(minimum, maximum) && m_bQuaternionStack)
		PreRender();
}

void CSequenceItem::Transform(float blend)
{
	if (!m_pModifier)
		return;
	// A blend of 0 resets the modifier instead of transforming it; any other blend transforms and
	// pre-renders at once.
	if (blend == 0.0f) {
		m_pModifier->Reset();
		return;
	}
	m_pModifier->Transform(blend);
	m_pModifier->PreRender();
}

void CSequenceItem::PreRender()
{
	if (m_pModifier)
		m_pModifier->PreRender();
}

void CSequenceItem::ResetTransform()
{
	// Quaternion-stack items are left untouched; for the others, each bound transformer's rotate
	// frame gets an identity local matrix and is flagged changed.
	if (m_bQuaternionStack)
		return;
	for (CFrameTransformer* t : m_Transformers)
		if (CFrameInstanceData* data = t->GetRotateFrameInstanceData()) {
			base::CBrell3DMath::SetIdentityMatrix(data->m_LocalMatrix);
			data->m_bChanged = 1;
		}
}

CMatrixModifier* CSequenceItem::GetMatrixModifier(uint32_t kind) const
{
	// IsKind needs every bit of kind, so ROTATE|MOVE returns null even for a rotate item.
	return IsKind(kind) ? m_pModifier : nullptr;
}

CFrameTransformer* CSequenceItem::GetFrameTransformer(uint32_t index) const
{
	return index < m_Transformers.GetSize() ? m_Transformers[index] : nullptr;
}

// --- Animations: playing ---

CFrameAnimation::CFrameAnimation(CFrameAnimator* animator)
    : m_Ticker(animator ? animator->GetTicker().GetPeriod() : kDefaultAnimationSeconds),
      m_pAnimator(animator),
      m_Head(this)
{
	// The period is the animator's, or the default when there is no animator; ReadAnimation later
	// replaces it with the "time" attribute. m_Head is a sentinel whose m_pNext is the first real
	// item.
	m_Ticker.AddTickListener(this);
	// Unknown names look up as null, which GetSequenceItem returns as is.
	m_ItemNames.SetUnknownResult(nullptr);
}

CFrameAnimation::~CFrameAnimation()
{
	Clear();
}

void CFrameAnimation::SetIFrame(IObjectInterfaceFrame* frames, int instance)
{
	m_pFrames = frames;
	m_iInstance = instance;
}

void CFrameAnimation::EvalType()
{
	// These cached flags go stale if m_uType changes without another call here.
	m_bStepped = IsType(animation::ANIM_STEPPED);
	m_bLooped = IsType(animation::ANIM_LOOP);
}

uint32_t CFrameAnimation::AnimatorTick() const
{
	return m_pAnimator ? m_pAnimator->GetTickCount() : 0;
}

CSequenceItem* CFrameAnimation::GetSequenceItem(const char* name) const
{
	// Empty names never match; ReadItem never stores them.
	if (!name || !name[0])
		return nullptr;
	return m_ItemNames[name];
}

// Appends at the tail and takes ownership: Clear deletes every listed item. With m_pLast null the
// list is empty, so the head links the item. The count also sets OnTick's per-tick item budget.
void CFrameAnimation::AddSequenceItem(CSequenceItem* item)
{
	if (!item)
		return;
	item->m_pNext = nullptr;
	(m_pLast ? m_pLast : &m_Head)->m_pNext = item;
	m_pLast = item;
	++m_uItemCount;
	m_uLastAddTime = GameTime();
	if (m_bLog)
		logging.Log(base::LOG_INFO,
		            "CFrameAnimation('%s')::AddSequenceItem(%x) gametime(%d) visible(%d) periodtime(%.6f)",
		            m_Name.c_str(), static_cast<unsigned>(reinterpret_cast<uintptr_t>(item)),
		            static_cast<int>(m_uLastAddTime), item->m_bVisible ? 1 : 0, double(item->GetPeriod()));
}

void CFrameAnimation::SetFinishSequenceItem(CSequenceItem* item)
{
	// Passing the held item again must not delete it. The finish item is kept outside the list and
	// outside the count.
	if (m_pFinishItem == item)
		return;
	delete m_pFinishItem;
	m_pFinishItem = item;
}

void CFrameAnimation::PrepareStart()
{
	// This only counts the request; nothing plays until the animator's next update calls
	// StartPrepared.
	++m_uPreparedStarts;
	if (m_bLog)
		logging.Log(base::LOG_INFO, "CFrameAnimation::PrepareStart(%s)", m_Name.c_str());
}

void CFrameAnimation::StartPrepared()
{
	// Each pending request adds one play loop and refreshes the start time, but only a request
	// that finds the animation stopped rewinds and plays. For example, 3 requests while stopped
	// add 3 loops and cause one rewind.
	for (; m_uPreparedStarts > 0; --m_uPreparedStarts) {
		++m_uPlayLoops;
		m_uLastStartTime = GameTime();
		if (!m_bStarted) {
			m_bStarted = true;
			if (!IsType(animation::ANIM_NO_REWIND_ON_START))
				Rewind();
			Play(m_pCurrent, AnimatorTick());
		}
	}
}

void CFrameAnimation::Rewind()
{
	// With no items the current item becomes null.
	m_pCurrent = m_Head.m_pNext;
	if (m_bLog)
		logging.Log(base::LOG_INFO, "CFrameAnimation::Rewind('%s') gametime(%d)", m_Name.c_str(),
		            static_cast<int>(GameTime()));
}

void CFrameAnimation::Play(CSequenceItem* item, uint32_t tick)
{
	if (!item)
		return;
	// Every item gets the tick stamp, which lets TickSequenceItem hold a timed SWITCH during the
	// tick it was played in. Only SWITCH items then apply their visibility to their frames.
	item->m_uPlayTick = tick;
	if (!item->IsKind(animation::SWITCH))
		return;
	if (m_bLog)
		logging.Log(base::LOG_INFO,
		            "CFrameAnimation::Play() item(%x)  gametime(%d) AnimateTicks(%d) switch(%d) periodtime(%.6f)",
		            static_cast<unsigned>(reinterpret_cast<uintptr_t>(item)), static_cast<int>(GameTime()),
		            static_cast<int>(tick), item->m_bVisible ? 1 : 0, double(item->GetPeriod()));
	item->m_Transformers.SetVisible(item->m_bVisible);
}

void CFrameAnimation::PlayItem(CSequenceItem* item)
{
	if (!item)
		return;
	// An item from another animation is logged but still played.
	if (item->m_pAnimation != this)
		logging.Log(base::LOG_INFO, "CFrameAnimation::PlayItem('%s') item %s doesn't belong to this animation",
		            m_Name.c_str(), item->GetFrameName());
	// Replaying the current item does not reset its ticker.
	if (item == m_pCurrent)
		return;
	m_pCurrent = item;
	item->m_Ticker.reset();
	logging.Log(base::LOG_INFO, "CFrameAnimation::PlayItem('%s') %s", m_Name.c_str(), item->GetFrameName());
	if (item->m_pModifier)
		item->m_pModifier->InitTransform();
	// For a stopped animation the start is only requested; StartPrepared then rewinds to the first
	// item unless ANIM_NO_REWIND_ON_START is set.
	if (!m_bStarted)
		PrepareStart();
}

void CFrameAnimation::PlayItemIfIdle(CSequenceItem* item)
{
	// m_bIdle is set only by finite rotators in TickSequenceItem, so requests for other items are
	// dropped.
	if (m_bIdle)
		PlayItem(item);
}

void CFrameAnimation::PlayItemByName(const char* name)
{
	PlayItem(GetSequenceItem(name));
}

void CFrameAnimation::PlayItemByNameIfIdle(const char* name)
{
	PlayItemIfIdle(GetSequenceItem(name));
}

void CFrameAnimation::SetCurrentItemByName(const char* name)
{
	m_pCurrent = GetSequenceItem(name);
	// An unknown or empty name leaves no current item and stops the animation.
	if (!m_pCurrent)
		Stop();
}

void CFrameAnimation::Stop()
{
	if (m_bLog)
		logging.Log(base::LOG_INFO, "CFrameAnimation::Stop('%s') gametime(%d)", m_Name.c_str(),
		            static_cast<int>(GameTime()));
	// The finish item is played, which applies its visibility if it is a SWITCH, before the state
	// is cleared; m_pCurrent is kept.
	if (m_pFinishItem)
		Play(m_pFinishItem, AnimatorTick());
	m_bStarted = false;
	m_uPlayLoops = 0;
	m_uPreparedStarts = 0;
}

void CFrameAnimation::Clear()
{
	// Last to first: a chained rotation goes before the links it follows.
	std::vector<CSequenceItem*> items;
	// The pointers are collected first because deleting while walking would read m_pNext from a
	// freed item.
	items.reserve(m_uItemCount);
	for (CSequenceItem* item = m_Head.m_pNext; item; item = item->m_pNext)
		items.push_back(item);
	for (auto it = items.rbegin(); it != items.rend(); ++it) {
		if (m_bLog)
			logging.Log(base::LOG_INFO, "CFrameAnimation::Clear('%s') Delete TSequenceItem (%x)", m_Name.c_str(),
			            static_cast<unsigned>(reinterpret_cast<uintptr_t>(*it)));
		delete *it;
	}
	m_Head.m_pNext = nullptr;
	m_pCurrent = m_pLast = m_pReading = nullptr;
	m_uItemCount = 0;
	m_ItemNames.Clear();
	m_bIdle = false;
	// The list is already gone, so Stop can only play the finish item, which is deleted right
	// after.
	Stop();
	delete m_pFinishItem;
	m_pFinishItem = nullptr;
}

// --- Animations: ticking ---

void CFrameAnimation::OnTick(machine::_TTicker*)
{
	// Stopped animations, empty ones and ones marked NO_ANIMATE do nothing.
	if (!m_bStarted || m_uItemCount == 0 || m_bNoAnimate)
		return;
	// A nonzero StartDeltaTime ends play once game time since the last start exceeds it; the
	// unsigned subtraction stays correct across a wraparound.
	if (m_uStartDeltaTime && GameTime() - m_uLastStartTime > m_uStartDeltaTime) {
		logging.Log(base::LOG_INFO,
		            "CFrameAnimation::OnTick() stop m_StartDeltaTime(%d) base::blGlobal.gameTime - m_lastStartTime(%d)",
		            static_cast<int>(m_uStartDeltaTime), static_cast<int>(GameTime() - m_uLastStartTime));
		Stop();
		return;
	}
	// Zero-time items continue in the same tick; a loop of them would never
	// end, so a tick handles each item once and one more.
	const uint64_t budget = uint64_t(m_uItemCount) + 1;
	// With 3 items the budget is 4: one call here plus up to 3 more. If the last call still
	// returns an item, that item waits in m_pCurrent for the next tick, and the warning is logged
	// once until OnBeginXML resets it.
	uint64_t handled = 1;
	CSequenceItem* next = TickSequenceItem(GetPeriod(), AnimatorTick());
	for (; next && handled < budget; ++handled)
		next = TickSequenceItem(GetPeriod(), AnimatorTick());
	if (next && !m_bOverrunLogged) {
		m_bOverrunLogged = true;
		logging.Log(base::LOG_WARN,
		            "CFrameAnimation('%s')::OnTick() more than %llu items in one tick: the rest waits for the next tick",
		            m_Name.c_str(), static_cast<unsigned long long>(budget));
	}
}

CSequenceItem* CFrameAnimation::TickSequenceItem(float seconds, uint32_t tick)
{
	CSequenceItem* item = m_pCurrent;
	if (!item)
		return nullptr;
	const bool loopItem = item->IsKind(animation::LOOP);
	unsigned long done = 0;
	bool isDone = false;
	// A finite rotator advances only until it finishes and marks the animation idle once it has.
	// In a STEPPED animation such an item never completes here, so play stays on it. An endless
	// rotator behaves like a timed item.
	if (item->IsKind(animation::ROTATE)) {
		auto* rotator = dynamic_cast<CMatrixRotator*>(item->m_pModifier);
		if (rotator && rotator->CanFinish()) {
			if (!rotator->IsFinished()) {
				item->m_Ticker.tick(seconds);
				rotator->Transform(item->m_Ticker.GetBlending());
				if (!item->m_bQuaternionStack)
					rotator->PreRender();
				m_bIdle = false;
			} else {
				m_bIdle = true;
			}
			if (!m_bStepped)
				isDone = rotator->IsFinished();
		} else if (rotator) {
			done = item->m_Ticker.tick(seconds);
			isDone = done > 0 && !loopItem;
			rotator->Transform(item->m_Ticker.GetBlending());
			if (!item->m_bQuaternionStack)
				rotator->PreRender();
		}
		// Quaternion-stack rotators pre-render once here, after either branch.
		if (rotator && item->m_bQuaternionStack)
			rotator->PreRender();
	} else if (item->IsKind(animation::MOVE) && item->m_pModifier) {
		done = item->m_Ticker.tick(seconds);
		isDone = done > 0 && !loopItem;
		item->m_pModifier->Transform(item->m_Ticker.GetBlending());
		item->m_pModifier->PreRender();
	} else {
		// A timed SWITCH played during this very tick waits for the next tick; a zero-time switch
		// falls through so it is consumed at once.
		if (item->IsKind(animation::SWITCH) && item->m_uPlayTick == tick && item->GetPeriod() > 0.0f)
			return nullptr;
		done = item->m_Ticker.tick(seconds);
		// A nonzero return from the ticker counts as done, except for LOOP items, which repeat.
		isDone = done > 0 && !loopItem;
	}
	if (m_bLog)
		logging.Log(base::LOG_INFO,
		            "CFrameAnimation::TickSequenceItem(fDt(%f), AnimateTick(%d)) ticks(%d)\n bIsLoopItem(%d) pNext(%d) "
		            "m_bIsLoopedAnimation(%d) m_PlayLoops(%d)",
		            double(seconds), static_cast<int>(tick), static_cast<int>(done), loopItem ? 1 : 0,
		            item->m_pNext ? 1 : 0, m_bLooped ? 1 : 0, static_cast<int>(m_uPlayLoops));
	if (!isDone)
		return nullptr;
	// Play moves on when there is a following item or the animation loops.
	if (item->m_pNext || m_bLooped)
		return NextItem(done, tick);
	// At the end of an unlooped list one play loop is used up: loops left rewind and play the
	// first item, and none left stop the animation. With no loops counted, play stays on the last
	// item.
	if (m_uPlayLoops > 0) {
		--m_uPlayLoops;
		if (m_uPlayLoops > 0) {
			Rewind();
			Play(m_pCurrent, tick);
		} else {
			Stop();
		}
	}
	return nullptr;
}

CSequenceItem* CFrameAnimation::NextItem(unsigned long, uint32_t tick)
{
	CSequenceItem* next = m_pCurrent ? m_pCurrent->m_pNext : nullptr;
	// A looped animation wraps from the last item to the first.
	if (!next && m_bLooped)
		next = m_Head.m_pNext;
	m_pCurrent = next;
	if (!next)
		return nullptr;
	if (next->m_pModifier)
		next->m_pModifier->InitTransform();
	if (m_bLog)
		logging.Log(base::LOG_INFO, "CFrameAnimation::NextItem('%s') gametime(%f)", m_Name.c_str(),
		            double(GameTime()) * 0.001);
	Play(next, tick);
	// Only an item whose period is exactly 0 comes back, so OnTick handles it in the same tick. A
	// zero-time SWITCH followed by a MOVE therefore applies the switch and starts the move in one
	// tick.
	return next->GetPeriod() == 0.0f ? next : nullptr;
}

// --- Animations: reading ---

void CFrameAnimation::OnBeginXML()
{
	// While a resource file is being read, nothing is cleared, so items read before the resource
	// element stay. Type bits therefore also accumulate across nested files.
	if (m_iReadingResource > 0)
		return;
	Clear();
	m_uType = animation::ANIM_DEFAULT;
	m_bOverrunLogged = false;
}

void CFrameAnimation::OnOpen(const char* name, base::TXMLAttributes* attributes)
{
	logging.Log(base::LOG_INFO, "CFrameAnimation::OnOpen(%s)", name ? name : "");
	base::TXMLAttributes none;
	// Missing attributes are read through an empty set, so each value takes its default.
	base::TXMLAttributes& a = attributes ? *attributes : none;
	if (Is(name, "ANIMATION"))
		ReadAnimation(a);
	else if (Is(name, "FRAME")) {
		// A FRAME outside an item is ignored; a failed bind here is only logged.
		if (m_pReading)
			BindFrame(m_pReading, Text(a, "name").c_str(), false);
	} else if (Is(name, "ANIMATION_ITEM"))
		ReadItem(a, false);
	else if (Is(name, "FINISH_ANIMATION_ITEM"))
		ReadItem(a, true);
}

void CFrameAnimation::OnClose(const char* name)
{
	logging.Log(base::LOG_INFO, "CFrameAnimation::OnClose(%s)", name ? name : "");
	if (Is(name, "ANIMATION_ITEM") || Is(name, "FINISH_ANIMATION_ITEM")) {
		// Quaternion-stack items pre-render once with their settings complete.
		if (m_pReading && m_pReading->m_bQuaternionStack)
			m_pReading->PreRender();
		m_pReading = nullptr;
	}
}

void CFrameAnimation::ReadAnimation(base::TXMLAttributes& a)
{
	const std::string resource = Text(a, "resource");
	// The resource is read first, so this element's attributes override values its ANIMATION
	// element set.
	if (!resource.empty())
		ReadResource(resource.c_str());
	m_bPrepareStartOnFileChanged = Parser::GetBoolParam(a, "PrepareStartOnFileChanged", false);
	m_bLog = Parser::GetBoolParam(a, "log", false);
	const int delta = Parser::GetIntParam(a, "StartDeltaTime", 0);
	// A negative StartDeltaTime reads as 0, which turns the limit off.
	m_uStartDeltaTime = delta > 0 ? static_cast<uint32_t>(delta) : 0;
	// time="-1" gives 0 and time="7200" gives 3600.
	m_Ticker.initialize(std::fmin(ReadSeconds(a, "time", kDefaultAnimationSeconds), kMaxAnimationSeconds));
	for (int i = 0; i < kAnimationTypeAttributes; ++i) {
		char key[16];
		std::snprintf(key, sizeof key, "type_%d", i);
		const std::string word = Text(a, key, "UNDEF");
		// Unrecognised words and "UNDEF" set no bit.
		if (Is(word.c_str(), "STEPPED"))
			m_uType |= animation::ANIM_STEPPED;
		else if (Is(word.c_str(), "ANIM_NO_REWIND_ON_START"))
			m_uType |= animation::ANIM_NO_REWIND_ON_START;
		else if (Is(word.c_str(), "LOOP"))
			m_uType |= animation::ANIM_LOOP;
	}
	m_bNoAnimate = Is(Text(a, "type", "UNDEF").c_str(), "NO_ANIMATE");
	EvalType();
}

void CFrameAnimation::ReadResource(const char* name)
{
	// Once the nesting depth is reached, the resource is skipped with a warning.
	if (m_iReadingResource >= kMaxResourceDepth) {
		logging.Log(base::LOG_WARN, "CFrameAnimation('%s') resource '%s' nests deeper than %d files: not read",
		            m_Name.c_str(), name, kMaxResourceDepth);
		return;
	}
	// The files open in this read: the animator's, this animation's own and
	// the resources around this one.
	std::vector<std::string> open = m_ResourceChain;
	if (m_pAnimator)
		open.push_back(m_pAnimator->GetObjectDefinitionName());
	open.push_back(GetObjectDefinitionName());
	const std::string title = Title(name);
	for (const std::string& held : open)
		if (!held.empty() && (strcasecmp(held.c_str(), name) == 0 || strcasecmp(Title(held).c_str(), title.c_str()) == 0)) {
			logging.Log(base::LOG_WARN, "CFrameAnimation('%s') resource '%s' is already being read: not read again",
			            m_Name.c_str(), name);
			return;
		}
	// The chain entry and depth are raised around the attach call and undone after it, so a nested
	// ReadResource sees this file as open.
	m_ResourceChain.push_back(name);
	++m_iReadingResource;
	auto* reader = new rsc::CXMLDefinedObject();
	reader->SetIXMLDispatch(this);
	reader->AttachObjectDefinitionFile(name);
	reader->Release();
	--m_iReadingResource;
	m_ResourceChain.pop_back();
}

void CFrameAnimation::BindFrame(CSequenceItem* item, const char* frame, bool check)
{
	// A null frame interface or a negative instance, as DropAnimations sets, turns binding off.
	if (!frame || !frame[0] || !m_pFrames || m_iInstance < 0)
		return;
	CFrameTransformer* transformer = item->m_Transformers.AddItem();
	if (m_pFrames->SetupFrameTransformer(frame, m_iInstance, transformer))
		return;
	logging.Log(base::LOG_INFO, "ERROR Frame %s does not exist", frame);
	if (check)
		base::BrellAssert(1, "ERROR Frame %s does not exist", frame);
	// The transformer is added before setup, so a failed setup removes that last one again.
	item->m_Transformers.Delete(item->m_Transformers.GetSize() - 1);
}

void CFrameAnimation::ReadItem(base::TXMLAttributes& a, bool finish)
{
	auto* item = new CSequenceItem(this);
	// m_pReading lets FRAME elements inside this item bind to it.
	m_pReading = item;
	item->m_bVisible = Parser::GetBoolParam(a, "visible", true);
	item->m_bQuaternionStack = Parser::GetBoolParam(a, "UseQuaterionStack", false);
	const std::string name = Text(a, "name");
	if (!name.empty()) {
		m_ItemNames.Set(name.c_str(), item);
		if (item->m_bQuaternionStack)
			logging.Log(base::LOG_INFO, "Use Quaternion stack for %s", name.c_str());
	}
	item->m_Ticker.initialize(ReadSeconds(a, "time", 1.0f));
	for (int i = 0; i < kItemTypeAttributes; ++i) {
		char key[16];
		std::snprintf(key, sizeof key, "type_%d", i);
		const std::string word = Text(a, key, "UNDEF");
		if (Is(word.c_str(), "SWITCH"))
			item->m_uKind |= animation::SWITCH;
		else if (Is(word.c_str(), "MOVE") && !item->m_pModifier) {
			item->m_uKind |= animation::MOVE;
			item->m_pModifier = new CMatrixMover();
		} else if (Is(word.c_str(), "LOOP"))
			item->m_uKind |= animation::LOOP;
		else if (Is(word.c_str(), "ROTATE") && !item->m_pModifier) {
			item->m_uKind |= animation::ROTATE;
			item->m_pModifier = new CMatrixRotator();
		} else if (Is(word.c_str(), "ANGULARMOTOR"))
			item->m_uKind |= animation::ANGULARMOTOR;
	}
	item->m_Sound = Text(a, "sound").c_str();
	item->m_Frame = Text(a, "frame").c_str();
	if (item->m_pModifier)
		item->m_pModifier->SetSequenceItem(item);

	if (auto* mover = dynamic_cast<CMatrixMover*>(item->m_pModifier)) {
		const base::SVector3D zero(0.0f, 0.0f, 0.0f);
		mover->Initialize(ReadVector(a, "startPos", zero), ReadVector(a, "endPos", zero));
	} else if (auto* rotator = dynamic_cast<CMatrixRotator*>(item->m_pModifier)) {
		// Only lowercase "ccw" reverses the direction; any other value turns clockwise.
		const float direction = Text(a, "dir", "cw") == "ccw" ? -1.0f : 1.0f;
		const std::string axisWord = Text(a, "axis");
		base::SVector3D axis = base::SVector3D::UNIT_Y;
		if (axisWord == "x")
			axis = base::SVector3D::UNIT_X;
		else if (axisWord == "y")
			axis = base::SVector3D::UNIT_Y;
		else if (axisWord == "z")
			axis = base::SVector3D::UNIT_Z;
		else {
			// Values other than "x", "y" and "z" are read as a vector; a zero or non-finite length
			// falls back to Y, and the result is normalized.
			axis = ReadVector(a, "axis", base::SVector3D::UNIT_Y);
			if (axis.Length() == 0.0f || !std::isfinite(axis.Length()))
				axis = base::SVector3D::UNIT_Y;
			axis.Normalize();
		}
		const float maximum = ReadFinite(a, "maxRotation", CMatrixRotator::kNone);
		const float minimum = ReadFinite(a, "minRotation", CMatrixRotator::kNone);
		rotator->SetMinMaxRotate(minimum, maximum);
		rotator->SetReadLimits(minimum, maximum);
		// Consecutive rotate items on the same frame are chained: the new rotator follows the
		// previous one and takes its head.
		if (m_pLast && m_pLast->IsKind(animation::ROTATE) && m_pLast->m_Frame == item->m_Frame)
			if (auto* previous = dynamic_cast<CMatrixRotator*>(m_pLast->m_pModifier)) {
				rotator->SetChain(previous->GetHead(), previous);
				previous->SetNext(rotator);
			}
		rotator->Initialize(axis, ReadFinite(a, "frequency", 1.0f), direction);
	}
	// The item's own frame attribute is checked with an assert, unlike FRAME elements.
	BindFrame(item, item->GetFrameName(), true);

	if (finish) {
		SetFinishSequenceItem(item);
		return;
	}
	AddSequenceItem(item);
	// With PrepareStartOnFileChanged set, a MOVE or ROTATE item requests a start only when no
	// start is pending yet.
	if ((item->IsKind(animation::MOVE) || item->IsKind(animation::ROTATE)) && m_uPreparedStarts == 0 &&
	    m_bPrepareStartOnFileChanged)
		PrepareStart();
}

// --- Sequences ---

_CFrameAnimationSequenceItem* CFrameAnimationSequence::AddItem()
{
	// The step is owned by the sequence; ClearSequence deletes it.
	auto* step = new _CFrameAnimationSequenceItem();
	Add(step);
	return step;
}

void CFrameAnimationSequence::Cycle()
{
	// A sequence that has not started begins at its first step when it has any.
	if (m_iStep < 0 && GetSize() > 0)
		m_iStep = 0;
	while (!IsFinished()) {
		_CFrameAnimationSequenceItem* step = (*this)[static_cast<uint32_t>(m_iStep)];
		bool all = true;
		// Every item of the step is asked to play if its animation is idle. The step counts as
		// done only when all its items are finished and current, and an empty step passes at once.
		for (CSequenceItem* item : *step) {
			item->PlayItemIfIdle();
			all = all && item->IsFinished() && item->IsCurrentItem();
		}
		if (!all)
			return;
		++m_iStep;
	}
}

void CFrameAnimationSequence::ClearSequence()
{
	// Steps are deleted, but not the items they point to, which belong to their animations.
	for (_CFrameAnimationSequenceItem* step : *this)
		delete step;
	Clear();
	m_iStep = -1;
}
