// The indicator renderer (IIndicatorRenderer, the singleton HealthBarMgr):
// health bars as screen quads. One fixed bar shows the local player's health
// in the lower right corner; bars over other units show while the viewing
// player holds a medikit (units that can be healed) or a toolkit (units that
// can be repaired) and the unit is not hostile to it (relation 2).
//
// A caller brackets a frame with Begin (opens the quad list and draws the
// local bar) and End (draws everything collected); quads show at End, or
// earlier when the material changes or the list fills up. Materials "0001"
// (plain) and "0002" (textured, "Healthbar_border") and the list are made by
// the first Begin. Units and items are reached only through the small
// ability interfaces below, which the game's item classes implement; named
// windows are the user interface's (O2DS::C2DApp::GetNamedWndInfo; without
// an interface nothing is shown and nothing is visible). Objects farther than kIndicatorDistance
// (times RangeX) get no bar. Main thread only.
#pragma once

#include "base/Com.h"
#include "base/String.h"
#include "base/Vector3D.h"
#include "engine/gdb/GameDataBase.h"

#include <cstdint>

class IBrellTexture;
template <class V>
class TQuadList;
struct STexturedScreenVertex;
namespace gdb {
struct T_SGP3DOBJECT;
}

// The item abilities asked for through QueryInterface.
enum EIndicatorAbility : unsigned
{
	ABILITY_REPAIRABLE = 35,  // presence only
	ABILITY_HEALTH = 56,      // IIndicatorHealth
	ABILITY_NO_BAR = 58,      // presence only: the item gets no bar
	ABILITY_ACTOR = 60,       // IIndicatorActor
	ABILITY_UNIT = 61,        // IIndicatorUnit
};

class IIndicatorHealth
{
public:
	virtual int GetHealth() = 0;    // percent
	virtual int GetBarWidth() = 0;  // a quarter of it gives the bar's width
protected:
	~IIndicatorHealth() = default;
};

// The name of what an actor holds.
class IIndicatorHeld
{
public:
	virtual base::CString GetName() = 0;

protected:
	~IIndicatorHeld() = default;
};

class IIndicatorActor
{
public:
	virtual IIndicatorHeld* GetHeldObject() = 0;  // null: nothing held
protected:
	~IIndicatorActor() = default;
};

// Ability 61 answers abilities 60 and 35 of its own through QueryInterface.
class IIndicatorUnit : public base::IBComInterface
{
public:
	// How this unit stands to the other; 2: no bar.
	virtual void GetRelation(IIndicatorUnit* other, int& relation) = 0;

protected:
	~IIndicatorUnit() = default;
};

// An item as the indicator renderer sees it: its abilities and its scene
// object.
class IIndicatorItem : public base::IBComInterface
{
public:
	virtual gdb::PropertyId GetSGPid() = 0;

protected:
	~IIndicatorItem() = default;
};

constexpr float kIndicatorDistance = 20.0f;
constexpr uint32_t kIndicatorAnchorFlags = 20;  // centred in x, top edge, farthest depth

// One bar quad: pixel offsets from the anchor chosen by the flags.
struct SIndicatorQuad
{
	IBrellTexture* texture;
	float lift[3];
	int left, top, right, bottom;
	uint32_t colour;
	uint32_t anchorFlags;
};

class IIndicatorRenderer
{
public:
	virtual IIndicatorHealth* GetLocalHealth() = 0;
	virtual IIndicatorHealth* SetLocalHealth(IIndicatorHealth* health) = 0;
	virtual void Begin() = 0;
	virtual void End() = 0;
	virtual void DrawBarAtObject(const gdb::T_SGP3DOBJECT& record, const SIndicatorQuad& bar) = 0;
	virtual void DrawItemHealthBar(IIndicatorItem* item, gdb::PropertyId viewer) = 0;
	virtual void DrawLocalHealthBar(IIndicatorHealth* health) = 0;
	virtual void HideNamedWindow(const base::CString& name) = 0;
	virtual void ShowNamedWindow(const base::CString& name, int backgroundTile) = 0;
	virtual bool IsNamedWindowVisible(const base::CString& name) = 0;
	virtual ~IIndicatorRenderer();
};

class HealthBarMgr : public IIndicatorRenderer
{
public:
	// The single instance, or null before its creation.
	static HealthBarMgr* m_pSingleton;
	static void CreateSingleton();
	static void DeleteSingleton();

	HealthBarMgr();
	~HealthBarMgr() override;
	HealthBarMgr(const HealthBarMgr&) = delete;
	HealthBarMgr& operator=(const HealthBarMgr&) = delete;

	IIndicatorHealth* GetLocalHealth() override { return m_pLocalHealth; }
	IIndicatorHealth* SetLocalHealth(IIndicatorHealth* health) override { return m_pLocalHealth = health; }
	void Begin() override;
	void End() override;
	void DrawBarAtObject(const gdb::T_SGP3DOBJECT& record, const SIndicatorQuad& bar) override;
	void DrawItemHealthBar(IIndicatorItem* item, gdb::PropertyId viewer) override;
	void DrawLocalHealthBar(IIndicatorHealth* health) override;
	void HideNamedWindow(const base::CString& name) override;
	void ShowNamedWindow(const base::CString& name, int backgroundTile) override;
	bool IsNamedWindowVisible(const base::CString& name) override;

	// Whether the viewer sees a bar over the target (both answer ability 61).
	static bool IsEligible(base::IBComInterface* target, base::IBComInterface* viewer);
	// The colour of a fill fraction: green above 2/3, yellow above 1/3, else red.
	static uint32_t HealthColour(float fraction);

private:
	struct SPoint
	{
		float x, y, z, w;
	};
	bool Project(float x, float y, float z, SPoint& out) const;
	bool ProjectBox();
	void WriteQuad(float ax, float ay, float az, const SIndicatorQuad& bar, float rhw);
	bool HasList() const;
	IBrellTexture* BorderTexture();

	base::SVector3D m_BoxMin, m_BoxMax;
	base::SVector3D m_ScreenMin, m_ScreenMax;
	float m_fRHW = 1.0f;
	int32_t m_iTexturedMaterial = -1;
	int32_t m_iPlainMaterial = -1;
	TQuadList<STexturedScreenVertex>* m_plstQuads = nullptr;
	float m_fMaxDistance = kIndicatorDistance;
	IIndicatorHealth* m_pLocalHealth = nullptr;
	IBrellTexture* m_pBorder = nullptr;  // one reference once fetched
};
