// Frame animators: the owner and clock of one model instance's frame
// animations, and the table that connects instances to their models'
// animation files.
//
// The root frame makes an instance's CFrameAnimator on first request; it
// reads the model's animation file ("FA_" and the model's object name,
// attached through rsc::CXMLDefinedObject so that a changed file is read
// again), creates a CFrameAnimation per ANIMATION element and ticks them in
// fixed steps (kAnimatorSeconds) from the engine's tick control, once per
// game time. Each animation steps in its own period, never faster than the
// animator. An animator is reference counted: the instance's root record
// holds one reference, a CFrameAnimatorTable that owns its animators one
// per entry. When the instance goes, the animator drops its animations
// (while the frames they write still exist) and forgets the instance.
// Main thread only.
#pragma once

#include "base/Array.h"
#include "base/HashMap.h"
#include "base/Ticker.h"
#include "engine/rsc/XMLDefinedObject.h"

#include <cstddef>
#include <cstdint>

class CFrameAnimation;
class CFrameInstanceData;
class CSequenceItem;
class IObjectInterfaceFrame;

constexpr float kAnimatorSeconds = 0.04f;

class IFrameAnimator : public rsc::CXMLDefinedObject, public machine::ITickListener
{
public:
	explicit IFrameAnimator(float period) : m_Ticker(period) {}
	~IFrameAnimator() override = default;

	virtual CFrameAnimation* GetFrameAnimation(const char* name) = 0;
	virtual CFrameAnimation* AddFrameAnimation(const char* name) = 0;
	// False when the two names differ (in any case); else true, with the
	// named item of animation `name` (null without such an animation).
	virtual bool GetSequenceItem(const char* name, const char* other, const char* item, CSequenceItem** out) = 0;
	virtual void SetIFrame(IObjectInterfaceFrame* frames) = 0;
	virtual IObjectInterfaceFrame* GetIFrame() = 0;
	virtual void SetDefinitionListener(rsc::IObjectDefinitionChangeListener* listener) = 0;
	virtual bool Animate() { return true; }
	virtual void Reserved(int) {}
	// The instance is going: every animation is dropped while the frames it
	// writes still exist, and the animator no longer reaches the instance.
	virtual void OnInstanceReleased() = 0;

	machine::_TTicker& GetTicker() { return m_Ticker; }

protected:
	machine::_TTicker m_Ticker;
};

class CFrameAnimator final : public IFrameAnimator
{
public:
	// Sets the root record's animator pointer to the new animator.
	CFrameAnimator(int instance, CFrameInstanceData* root, float period);
	~CFrameAnimator() override;

	CFrameAnimation* GetFrameAnimation(const char* name) override;
	CFrameAnimation* AddFrameAnimation(const char* name) override;
	bool GetSequenceItem(const char* name, const char* other, const char* item, CSequenceItem** out) override;
	void SetIFrame(IObjectInterfaceFrame* frames) override { m_pFrames = frames; }
	IObjectInterfaceFrame* GetIFrame() override { return m_pFrames; }
	void SetDefinitionListener(rsc::IObjectDefinitionChangeListener* listener) override { m_pListener = listener; }
	// The per-frame update; nothing when the game time has not moved.
	bool Animate() override;
	void OnInstanceReleased() override;

	void OnOpen(const char* name, base::TXMLAttributes* attributes) override;
	void OnClose(const char* name) override;
	void OnBeginXML() override {}
	void OnFinishedXML() override {}
	void OnCDATA(const char*) override {}

	void OnTick(machine::_TTicker* ticker) override;
	void OnStep(float) override {}

	uint32_t GetTickCount() const { return m_uTick; }
	int GetInstance() const { return m_iInstance; }
	uint32_t GetAnimationCount() const { return m_Animations.GetSize(); }
	// Whether one of its animations has its log switch on.
	bool Logs() const;
	CFrameAnimation* GetAnimation(uint32_t i) const { return i < m_Animations.GetSize() ? m_Animations[i] : nullptr; }

private:
	void DropAnimations();

	rsc::IObjectDefinitionChangeListener* m_pListener = nullptr;
	IObjectInterfaceFrame* m_pFrames = nullptr;
	int m_iInstance;
	CFrameAnimation* m_pReading = nullptr;
	uint32_t m_uTick = 0;
	uint32_t m_uLastUpdate = 0;
	bool m_bUpdated = false;
	CFrameInstanceData* m_pRoot;
	base::GenericHashTable<CFrameAnimation*, 16> m_Names;
	base::TArray<CFrameAnimation*> m_Animations{16};
};

// Model name -> the animator last attached for it. A table that owns its
// animators holds one reference per entry and releases it when the entry
// is replaced or the table goes.
class CFrameAnimatorTable : public base::GenericObjectHashTable<IFrameAnimator*, 16>
{
public:
	explicit CFrameAnimatorTable(bool owns);
	~CFrameAnimatorTable() override { Clear(); }
	CFrameAnimatorTable(const CFrameAnimatorTable&) = delete;
	CFrameAnimatorTable& operator=(const CFrameAnimatorTable&) = delete;

	// The instance's animator reading "FA_<object name>", attached on its
	// first use; null (stored so) when no such definition is registered.
	IFrameAnimator* AttachForIFrame(IObjectInterfaceFrame* frames, int instance,
	                                rsc::IObjectDefinitionChangeListener* listener);
	// The table's key of a model: "FA_" and its object name.
	static constexpr size_t kKeyChars = 300;
	static void KeyOf(IObjectInterfaceFrame* frames, char (&key)[kKeyChars]);
	void OnDelete(IFrameAnimator* animator) override;

private:
	bool m_bOwns;
};
