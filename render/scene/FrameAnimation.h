// Frame animations: XML-defined steps that move, turn, show and hide named
// frames of one placed model (doors, rotors, flaps, switches).
//
// A CFrameAnimation is read from an ANIMATION element (through
// rsc::CXMLDefinedObject, which reads it again when its file changes) into a
// list of CSequenceItem steps, each with a period, a kind (SWITCH, MOVE,
// ROTATE, ANGULARMOTOR, LOOP) and the transformers of the frames it acts on.
// Its frame animator (FrameAnimator.h) ticks it in fixed steps; each tick
// advances the current item and moves on when it is done. Items of zero
// time are handled in the same tick as the one before them.
//
// Animation files come from mods, so reading and ticking are bounded: an
// included `resource` file nests at most kMaxResourceDepth deep and a file
// already open in the chain is refused; a `time` below 0 reads as 0 and one
// under kMinItemSeconds as that, an animation's step is at most
// kMaxAnimationSeconds; one tick handles at most item count + 1
// items (a LOOP of zero-time items), the rest is logged once per animation;
// non-finite numbers keep their defaults. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/HashMap.h"
#include "base/String.h"
#include "base/Ticker.h"
#include "engine/rsc/XMLDefinedObject.h"
#include "render/scene/FrameTransformer.h"

#include <cstdint>
#include <string>
#include <vector>

class CFrameAnimation;
class CFrameAnimator;
class IObjectInterfaceFrame;

namespace animation {
enum EFrameAnimItemType : uint32_t
{
	SWITCH = 0x1,
	MOVE = 0x2,
	ROTATE = 0x4,
	LOOP = 0x8,
	ANGULARMOTOR = 0x10,
};
// Type bits of an animation.
enum EFrameAnimType : uint32_t
{
	ANIM_DEFAULT = 0x1,
	ANIM_STEPPED = 0x2,
	ANIM_NO_REWIND_ON_START = 0x4,
	ANIM_LOOP = 0x8,
};
}  // namespace animation

constexpr float kDefaultAnimationSeconds = 0.04f;
constexpr float kMinItemSeconds = 0.001f;   // shorter positive times read as this
// An animation's own step is at most this long: one step advances its item
// by that much, in item periods of at least kMinItemSeconds.
constexpr float kMaxAnimationSeconds = 3600.0f;
constexpr int kMaxResourceDepth = 8;        // nested `resource` files
constexpr int kAnimationTypeAttributes = 9;  // "type_0" .. "type_8"
constexpr int kItemTypeAttributes = 17;      // "type_0" .. "type_16"

class CSequenceItem : public machine::ITickListener
{
public:
	explicit CSequenceItem(CFrameAnimation* animation);
	virtual ~CSequenceItem();
	CSequenceItem(const CSequenceItem&) = delete;
	CSequenceItem& operator=(const CSequenceItem&) = delete;

	void OnTick(machine::_TTicker*) override {}
	void OnStep(float seconds) override;

	void PlayItemIfIdle();
	bool IsCurrentItem() const;
	bool IsFinished() const { return m_pModifier && m_pModifier->IsFinished(); }
	void SetRotateFrequency(float frequency);
	void SetRotateFrequencyAndPlay(float frequency);
	void SetRotateRADIANS(float radians);
	void SetMinMaxRotateRADIANS(float minimum, float maximum);
	void Transform(float blend);
	void PreRender();
	void ResetTransform();
	bool UseQuaterionStack() const { return m_bQuaternionStack; }
	CMatrixModifier* GetMatrixModifier(uint32_t kind) const;
	CFrameTransformer* GetFrameTransformer(uint32_t index) const;

	bool IsKind(uint32_t bits) const { return (m_uKind & bits) == bits; }
	uint32_t GetKind() const { return m_uKind; }
	float GetPeriod() const { return m_Ticker.GetPeriod(); }
	machine::_TTicker& GetTicker() { return m_Ticker; }
	CFrameAnimation* GetAnimation() const { return m_pAnimation; }
	CFrameTransformerList& GetTransformers() { return m_Transformers; }
	CSequenceItem* GetNext() const { return m_pNext; }
	bool GetVisible() const { return m_bVisible; }
	const char* GetFrameName() const { return m_Frame.c_str(); }
	const char* GetSound() const { return m_Sound.c_str(); }

private:
	friend class CFrameAnimation;

	uint32_t m_uKind = 0;
	machine::_TTicker m_Ticker;
	bool m_bVisible = true;
	bool m_bQuaternionStack = false;
	CSequenceItem* m_pNext = nullptr;
	CFrameTransformerList m_Transformers;
	uint32_t m_uPlayTick = 0;
	base::CString m_Sound;
	base::CString m_Frame;
	CMatrixModifier* m_pModifier = nullptr;
	CFrameAnimation* m_pAnimation;
};

class CFrameAnimation : public rsc::CXMLDefinedObject, public machine::ITickListener
{
public:
	explicit CFrameAnimation(CFrameAnimator* animator);
	~CFrameAnimation() override;

	void SetIFrame(IObjectInterfaceFrame* frames, int instance);
	const char* GetName() const { return m_Name.c_str(); }
	void SetName(const char* name) { m_Name = name ? name : ""; }
	bool IsType(uint32_t bits) const { return (m_uType & bits) == bits; }
	void EvalType();
	bool Empty() const { return m_uItemCount == 0; }
	bool IsStartPos() const { return m_pCurrent == nullptr; }
	bool IsIdle() const { return m_bIdle; }
	bool IsStarted() const { return m_bStarted; }
	bool IsPlayingPrepared() const { return m_bStarted || m_uPreparedStarts > 0; }
	bool IsCurrentItem(const CSequenceItem* item) const { return item && item == m_pCurrent; }
	bool IsLogging() const { return m_bLog; }
	CSequenceItem* GetSequenceItem(const char* name) const;
	CSequenceItem* GetCurrentItem() const { return m_pCurrent; }
	CSequenceItem* GetFirstItem() const { return m_Head.m_pNext; }
	CSequenceItem* GetFinishItem() const { return m_pFinishItem; }
	uint32_t GetItemCount() const { return m_uItemCount; }
	uint32_t GetPlayLoops() const { return m_uPlayLoops; }
	float GetPeriod() const { return m_Ticker.GetPeriod(); }
	machine::_TTicker& GetTicker() { return m_Ticker; }
	CFrameAnimator* GetAnimator() const { return m_pAnimator; }
	void AddSequenceItem(CSequenceItem* item);
	void SetFinishSequenceItem(CSequenceItem* item);
	void SetStartDeltaTime(uint32_t milliseconds) { m_uStartDeltaTime = milliseconds; }
	void SetPrepareStartOnFileChanged(bool on) { m_bPrepareStartOnFileChanged = on; }
	void PrepareStart();
	void StartPrepared();
	void Rewind();
	void Stop();
	void Clear();
	void PlayItem(CSequenceItem* item);
	void PlayItemIfIdle(CSequenceItem* item);
	void PlayItemByName(const char* name);
	void PlayItemByNameIfIdle(const char* name);
	void SetCurrentItemByName(const char* name);
	// The item to continue with in the same tick, or null.
	CSequenceItem* TickSequenceItem(float seconds, uint32_t tick);

	// --- Reading ---
	void OnBeginXML() override;
	void OnOpen(const char* name, base::TXMLAttributes* attributes) override;
	void OnClose(const char* name) override;
	void OnFinishedXML() override {}
	void OnCDATA(const char*) override {}

	// --- Ticking ---
	void OnTick(machine::_TTicker* ticker) override;
	void OnStep(float) override {}

private:
	void Play(CSequenceItem* item, uint32_t tick);
	CSequenceItem* NextItem(unsigned long done, uint32_t tick);
	void ReadAnimation(base::TXMLAttributes& attributes);
	void ReadItem(base::TXMLAttributes& attributes, bool finish);
	void ReadResource(const char* name);
	void BindFrame(CSequenceItem* item, const char* frame, bool check);
	uint32_t AnimatorTick() const;

	machine::_TTicker m_Ticker;
	bool m_bLog = false;
	base::CString m_Name;
	int m_iReadingResource = 0;
	uint32_t m_uType = animation::ANIM_DEFAULT;
	uint32_t m_uLastAddTime = 0;
	uint32_t m_uLastStartTime = 0;
	uint32_t m_uStartDeltaTime = 0;
	bool m_bStarted = false;
	CFrameAnimator* m_pAnimator;
	uint32_t m_uItemCount = 0;
	uint32_t m_uPlayLoops = 0;
	uint32_t m_uPreparedStarts = 0;
	CSequenceItem* m_pFinishItem = nullptr;
	CSequenceItem m_Head;
	CSequenceItem* m_pCurrent = nullptr;
	CSequenceItem* m_pLast = nullptr;
	CSequenceItem* m_pReading = nullptr;
	IObjectInterfaceFrame* m_pFrames = nullptr;
	int m_iInstance = -1;
	base::GenericHashTable<CSequenceItem*, 16> m_ItemNames;
	bool m_bIdle = false;
	bool m_bPrepareStartOnFileChanged = false;
	bool m_bStepped = false;
	bool m_bLooped = false;
	bool m_bNoAnimate = false;
	bool m_bOverrunLogged = false;
	// The definition files open while this animation reads (outermost first).
	std::vector<std::string> m_ResourceChain;
};

// Several animation items played as a script of steps.
class _CFrameAnimationSequenceItem : public base::TArray<CSequenceItem*>
{
public:
	_CFrameAnimationSequenceItem() : base::TArray<CSequenceItem*>(16) {}
	void AddItem(CSequenceItem* item)
	{
		if (item)
			Add(item);
	}
};

class CFrameAnimationSequence : public base::TArray<_CFrameAnimationSequenceItem*>
{
public:
	CFrameAnimationSequence() : base::TArray<_CFrameAnimationSequenceItem*>(16) {}
	~CFrameAnimationSequence() override { ClearSequence(); }
	CFrameAnimationSequence(const CFrameAnimationSequence&) = delete;
	CFrameAnimationSequence& operator=(const CFrameAnimationSequence&) = delete;

	_CFrameAnimationSequenceItem* AddItem();
	void Cycle();
	void Rewind(int index)
	{
		if (m_iStep != index)
			m_iStep = -1;
	}
	bool IsFinished() const { return m_iStep < 0 || m_iStep >= static_cast<int>(GetSize()); }
	void ClearSequence();
	int GetStep() const { return m_iStep; }

private:
	int m_iStep = -1;
};
