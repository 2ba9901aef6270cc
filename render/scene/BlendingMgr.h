// The blending manager: fades whole kinds of scene objects in and out as two
// control values (a and b, given by the game through UpdateBlending) cross
// the thresholds of each kind. A kind is the blending type that a loaded
// object reports (IObjectInterfaceBlending: the .x object 1, the skinned
// object 0). Every kind holds a fade state and an alpha; checkBlending gives
// a scene object the alpha of its kind as its blend texture factor and hides
// it while the alpha is 0. Every fade start switches the decal rendering on
// (fade to shown) or off (fade to hidden) through the running scene driver's
// services. The driver advances the fades once a frame. The singleton
// accessors are the engine's (engine/startup/Singletons.*). Main thread only.
#pragma once

#include "engine/gdb/GdbTypes.h"

#include <cstdint>
#include <list>

namespace gdb {
struct T_SGP3DOBJECT;
}

// The scene-object flag checkBlending sets on hidden objects.
constexpr uint16_t kBlendHiddenFlag = 2;

// A kind's thresholds and times, given when the kind is added.
struct SBlendParams
{
	uint8_t keepVisible;  // an alpha of 0 does not hide the objects
	float nearA;          // leaving a <= nearA (or b <= near b) fades to hidden
	float innerA;         // a < innerA (or b < inner b) fades to shown again
	uint32_t hideTime;    // ms of a fade to hidden while b <= near b
	uint32_t showTime;    // ms of a fade to shown while b <= inner b
};

struct SBlendEntry
{
	enum EState : uint32_t { Shown = 0, Hidden = 1 };

	uint32_t type = 0;
	uint32_t state = Shown;
	bool running = false;
	int32_t remaining = 0;  // ms left of the running fade
	int32_t duration = 0;   // ms of the running fade
	float alpha = 1.0f;
	SBlendParams params = {};
};

class IBlendingMgr
{
public:
	// Accessors: engine/startup/Singletons.cpp.
	static IBlendingMgr* m_pSingleton;
	static void CreateSingleton();
	static void DeleteSingleton();
	static IBlendingMgr& GetSingleton();
	static IBlendingMgr* GetSingletonPtr();

	virtual ~IBlendingMgr();

	// Applies the alpha of the object's kind to the scene object of the id.
	virtual void checkBlending(gdb::T_SGP3DOBJECT* record, gdb::PropertyId id) = 0;
	// Adds the kind, or resets an existing one to shown with the new params.
	virtual void AddBlendType(uint32_t type, const SBlendParams& params) = 0;
	virtual void ResetBlendType(uint32_t type) = 0;
	virtual void ResetAllBlendTypes() = 0;
	// Starts the fades that a and b call for.
	virtual void UpdateBlending(float a, float b) = 0;
	virtual void SetIgnoredObject2(gdb::PropertyId id) = 0;
	virtual void SetIgnoredObject1(gdb::PropertyId id) = 0;
	// Advances every running fade by the frame's elapsed milliseconds.
	virtual void Advance(uint32_t elapsedMs) = 0;
	// Beyond near b the fades to hidden take the global hide time.
	virtual void SetNearB(float nearB, uint32_t hideTime) = 0;
	// Beyond inner b the fades to shown take the global show time.
	virtual void SetInnerB(float innerB, uint32_t showTime) = 0;
};

class CBlendingMgr : public IBlendingMgr
{
public:
	CBlendingMgr() = default;
	CBlendingMgr(const CBlendingMgr&) = delete;
	CBlendingMgr& operator=(const CBlendingMgr&) = delete;
	~CBlendingMgr() override = default;

	void checkBlending(gdb::T_SGP3DOBJECT* record, gdb::PropertyId id) override;
	void AddBlendType(uint32_t type, const SBlendParams& params) override;
	void ResetBlendType(uint32_t type) override;
	void ResetAllBlendTypes() override;
	void UpdateBlending(float a, float b) override;
	void SetIgnoredObject2(gdb::PropertyId id) override { m_idIgnored2 = id; }
	void SetIgnoredObject1(gdb::PropertyId id) override { m_idIgnored1 = id; }
	void Advance(uint32_t elapsedMs) override;
	void SetNearB(float nearB, uint32_t hideTime) override;
	void SetInnerB(float innerB, uint32_t showTime) override;

	// The kinds in the order they were added; null for a type not added.
	const std::list<SBlendEntry>& GetEntries() const { return m_Entries; }
	const SBlendEntry* FindEntry(uint32_t type) const;

private:
	SBlendEntry* Find(uint32_t type);
	void StartFade(SBlendEntry& entry, uint32_t state, uint32_t duration);

	std::list<SBlendEntry> m_Entries;
	gdb::PropertyId m_idIgnored1 = 0;
	gdb::PropertyId m_idIgnored2 = 0;
	// Unset thresholds and times start at 0, so that a first UpdateBlending
	// before SetNearB and SetInnerB reads defined values.
	float m_fNearB = 0.0f;
	float m_fInnerB = 0.0f;
	uint32_t m_uGlobalHideTime = 0;
	uint32_t m_uGlobalShowTime = 0;
};
