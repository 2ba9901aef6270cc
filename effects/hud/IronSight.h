// The iron sight (CIronSight): the zoom, iron-sight and scope overlay of the
// player's view, and its target indicator (CTargetIndicator).
//
// A definition is the object-database key "IronSights\<name>" (the file
// "IronSights.xml"): the zoom range and steps with the post-effect shown
// while zoomed; the mask, an opaque area around one or two elliptical view
// holes; the reticle of rectangles, lines, scales, circles and seven-segment
// digit strings; and an optional target indicator that picks the visible
// object most nearly ahead, times the lock-on, highlights the locked target
// and frames it. Normalised definition coordinates are mapped to pixels at
// each load (square coordinates centre a H x H area).
//
// Zooming changes the scene's field of view through the scene side
// (IIronSightScene, which the scene driver implements and sets) and sends the
// engine events "OnZoomIronSight" and "OnUnzoomIronSight". The scene driver
// draws the overlay (Render) after the reticle while the current field of
// view is below the default one and IsZoomed holds.
//
// Ownership: the iron sight owns its records, its two vertex buffers (the
// solid geometry built at load, kIronSightSolidVertices, and the lines
// rebuilt each frame, kIronSightLineVertices), its quad batcher, the "mask"
// material and the indicator; it leaves the object database's listeners
// when it goes. Limits: definitions come from mods: element counts clamp to
// kIronSightMaxElements, steps, bars and sub-bars to kIronSightMaxSteps,
// "fDistance" to kIronSightMaxDistance; geometry that does not fit its
// buffer is dropped and reported once per load. Zoom and lock times are game
// time (blGlobal.GameTime). Main thread only.
#pragma once

#include "base/Array.h"
#include "base/EventSystem.h"
#include "base/String.h"
#include "base/Vector3D.h"
#include "effects/postfx/PostFX.h"
#include "effects/vector/QuadList.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/odb/ObjectDataBase.h"

#include <cstdint>
#include <vector>

class IBrellMaterial;
class IBrellVertexBuffer;
class IVectorSystem;
namespace gdb {
struct T_SGP3DOBJECT;
}

constexpr const char* kIronSightRootKey = "IronSights";
constexpr float kIronSightDefaultFOV = 50.0f;
constexpr int kIronSightSolidVertices = 8192;
constexpr int kIronSightLineVertices = 4096;
constexpr int kIronSightQuads = 2048;
constexpr int kIronSightBatchCapacity = 16;
constexpr int kIronSightMaxElements = 256;  // of each reticle kind
constexpr int kIronSightMaxSteps = 1024;    // mask and circle steps, scale bars and sub-bars
constexpr float kIronSightMaxDistance = 2.0f;
constexpr uint32_t kIronSightBlack = 0xFF000000u;
constexpr uint32_t kIronSightDistanceColour = 0xFFFFFF00u;
constexpr const char* kZoomIronSightEvent = "OnZoomIronSight";
constexpr const char* kUnzoomIronSightEvent = "OnUnzoomIronSight";
constexpr float kTargetIndicatorRange = 10.0f;
constexpr uint32_t kTargetIndicatorColour = 0xFF00FF00u;
constexpr uint32_t kTargetHighlightColour = 0xFFFF0000u;
constexpr int kTargetDefaultLockTime = 1000;  // ms, for "iLockOnTime" 0

// What the iron sight needs of the scene: its field of view, the camera and
// the post-effect manager. The scene driver implements it.
class IIronSightScene
{
public:
	virtual float GetCurrentFOV() = 0;
	virtual void SetCurrentFOV(float degrees) = 0;
	virtual float GetDefaultFOV() = 0;
	virtual base::SVector3D GetCameraPosition() = 0;
	virtual base::SVector3D GetCameraDirection() = 0;
	// Null: no post-effects are switched and the indicator has no candidates.
	virtual IPostFX* GetPostFX() = 0;

protected:
	~IIronSightScene() = default;
};

// Reticle records, in pixels after the coordinate mapping.
struct SIronSightRect
{
	float corners[4][2];  // (x, y) in drawing order
	uint32_t colour;
};

struct SIronSightLine
{
	float x0, y0, x1, y1;
	uint32_t colour;
};

struct SIronSightScale
{
	bool vertical;
	float x, y;
	int bars, subBars;
	float barHeight, subBarHeight, subBarOffset, gridSize;
	uint32_t barColour, subBarColour;
};

struct SIronSightCircle
{
	bool solid;
	int steps;
	uint32_t colour;
	float x, y, radius, border;
	float from, to;  // radians
};

struct SIronSightDigits
{
	float x, y, hSize, vSize, stride;
	base::CString text;
	uint32_t colour;
};

// One draw of the solid geometry: kind in the device's numbering.
struct SDrawBatch
{
	int first;
	int count;
	int kind;
};

// The lock-on part of a definition.
class ITargetIndicator
{
public:
	virtual void SetTarget(long propertyId) = 0;
	virtual bool IsLocked() = 0;
	virtual float GetDistance() = 0;

protected:
	~ITargetIndicator() = default;
};

class CTargetIndicator final : public ITargetIndicator
{
public:
	CTargetIndicator();
	~CTargetIndicator();
	CTargetIndicator(const CTargetIndicator&) = delete;
	CTargetIndicator& operator=(const CTargetIndicator&) = delete;

	// box null: the whole render area. code: "sFCC", null when none.
	void Init(int targetFOV, const char* code, const int* box, int lockTime, bool autoLock);

	void SetTarget(long propertyId) override;
	bool IsLocked() override;
	float GetDistance() override { return m_fDistance; }
	void DropTarget();

	// The cosine between the view and the object; 0 (the distance kept) for
	// an object without a record or a simulation object.
	float Aim(long propertyId, const base::SVector3D& camera, const base::SVector3D& direction);
	// Checks the target and, with auto-lock, picks among the candidates.
	void Update(const base::TArray<SVisibleObject>& candidates, const base::SVector3D& camera,
	            const base::SVector3D& direction);
	// Draws the highlight and the box; true, with box = the target's screen
	// box (left, top, right, bottom), when the target was drawn.
	bool Render(const base::SVector3D& camera, const base::SVector3D& direction, int box[4]);

	long GetTarget() const { return m_Target; }
	float GetCosine() const { return m_fCosine; }
	uint32_t GetLockCompleteTime() const { return m_uLockComplete; }
	const int* GetStartBox() const { return m_StartBox; }
	IBrellMaterial* GetHighlightMaterial() const { return m_pHighlight; }
	bool IsAutoLock() const { return m_bAutoLock; }
	int GetLockTime() const { return m_iLockTime; }
	// The blink flag all indicators share (it starts set).
	static void ResetBlink() { s_bBlink = true; }

private:
	void Outline(int left, int top, int right, int bottom);

	IBrellMaterial* m_pHighlight = nullptr;  // held
	float m_fCosine = 1.0f;
	bool m_bAutoLock = false;
	long m_Target = 0;
	int m_StartBox[4] = {};
	int m_iLockTime = kTargetDefaultLockTime;
	uint32_t m_uLockComplete = 0;
	float m_fDistance = 0.0f;
	IVectorSystem* m_pVectors = nullptr;
	base::IBComInterface* m_pVectorObject = nullptr;  // one reference
	float m_fRange = kTargetIndicatorRange;

	static bool s_bBlink;
};

class IIronSight
{
public:
	virtual ~IIronSight() = default;
	virtual bool LoadDefinition(const char* name) = 0;
	virtual void Render() = 0;
	virtual void Clear() = 0;
	virtual bool StartPostFX(const char* name) = 0;
	virtual bool StopPostFX() = 0;
	virtual const char* GetPostFXName() = 0;
	virtual void SetZoom(bool on) = 0;
	virtual float GetZoomFactor() = 0;
	virtual int GetZoomLevel() = 0;
	virtual float GetRotateScale() = 0;
	virtual void ZoomIn() = 0;
	virtual void ZoomOut() = 0;
	virtual bool HasZoom() = 0;
	virtual bool IsZoomed() = 0;
	virtual void GetRotation(float* x, float* y) = 0;
	virtual bool IsZoomActive() = 0;
	virtual bool IsDefinition(const char* name) = 0;
	virtual const char* GetDefinitionName() = 0;
	virtual bool HasOverlay() = 0;
	virtual CTargetIndicator* GetTargetIndicator() = 0;
	virtual int GetZoomPostFX() = 0;
};

class CIronSight final : public IIronSight, public IODBKeyListener
{
public:
	explicit CIronSight(float defaultFOV);
	~CIronSight() override;
	CIronSight(const CIronSight&) = delete;
	CIronSight& operator=(const CIronSight&) = delete;

	// --- IIronSight ---
	bool LoadDefinition(const char* name) override;
	void Render() override;
	void Clear() override;
	bool StartPostFX(const char* name) override;
	bool StopPostFX() override;
	const char* GetPostFXName() override { return m_PostFXName.c_str() ? m_PostFXName.c_str() : ""; }
	void SetZoom(bool on) override;
	float GetZoomFactor() override;
	int GetZoomLevel() override { return m_iZoomLevel; }
	float GetRotateScale() override { return m_fRotateScale; }
	void ZoomIn() override;
	void ZoomOut() override;
	bool HasZoom() override { return m_bHasZoom; }
	bool IsZoomed() override;
	void GetRotation(float* x, float* y) override;
	bool IsZoomActive() override { return m_bZoomActive; }
	bool IsDefinition(const char* name) override;
	const char* GetDefinitionName() override;
	bool HasOverlay() override;
	CTargetIndicator* GetTargetIndicator() override { return m_pIndicator; }
	int GetZoomPostFX() override { return m_iZoomPostFX; }

	// A re-read of the loaded definition's file loads it again.
	void OnKeyReloaded(long keyHandle) override { OnObjectChanged(keyHandle); }
	void OnObjectChanged(long keyHandle);

	// The scene side (not owned; null: the field of view stays the default
	// one and nothing is switched).
	void SetScene(IIronSightScene* scene) { m_pScene = scene; }

	// --- For tests and tools ---
	float GetOffsetX() const { return m_fOffsetX; }
	float GetOffsetY() const { return m_fOffsetY; }
	float GetScaleX() const { return m_fScaleX; }
	float GetScaleY() const { return m_fScaleY; }
	float GetMinFOV() const { return m_fMinFOV; }
	float GetMaxFOV() const { return m_fMaxFOV; }
	float GetFOVStep() const { return m_fFOVStep; }
	float GetCurrentFOV() const { return m_fCurrentFOV; }
	bool IsMaskOn() const { return m_bMask; }
	uint32_t GetMaskColour() const { return m_uMaskColour; }
	bool IsReticleOn() const { return m_bReticle; }
	const std::vector<SIronSightRect>& Rects() const { return m_Rects; }
	const std::vector<SIronSightLine>& Lines() const { return m_Lines; }
	const std::vector<SIronSightScale>& Scales() const { return m_Scales; }
	const std::vector<SIronSightCircle>& Circles() const { return m_Circles; }
	const std::vector<SIronSightDigits>& Digits() const { return m_Digits; }
	const base::TArray<SDrawBatch>& Batches() const { return m_Batches; }
	int SolidVerticesInUse() const { return m_iSolidVertices; }
	int LineVerticesLastFrame() const { return m_iLineVertices; }
	IBrellVertexBuffer* SolidBuffer() const { return m_pSolidBuffer; }
	IBrellVertexBuffer* LineBuffer() const { return m_pLineBuffer; }

	// "r g b a" as ARGB, each limited to 0..1 (NaN as 0); a missing text is
	// kIronSightBlack. Fewer than four numbers: the missing channels are 0.
	static uint32_t ParseColour(const char* text);

private:
	void InitFromODB();
	void LoadZoom(long key);
	void ResetZoom();
	void LoadMask(long key);
	void ClearMask();
	void LoadReticle(long key);
	void ClearReticle();
	void LoadTargetIndicator(long key);
	void SwitchPostFX(int index, bool on);
	void MapPoint(float x, float y, float& outX, float& outY) const;
	uint32_t ReadColour(long key, const char* name) const;

	// --- Overlay geometry (IronSightOverlay.cpp) ---
	// The solid geometry writer: vertices go to the locked solid buffer from
	// the first free vertex; a fan or strip that does not fit is dropped.
	struct SSolidWriter;
	void BuildMask(SSolidWriter& out, int steps, float radius, float squash, float distance, uint32_t colour);
	void BuildSolidCircle(const SIronSightCircle& circle);
	bool AddLine(float x0, float y0, float x1, float y1, uint32_t colour);
	void DrawDigit(int digit, float x, float y, float w, float h, uint32_t colour);
	void DrawScale(const SIronSightScale& scale);
	void DrawRects();
	void DrawTargetIndicator();
	void ReportOverflow(bool& reported, const char* what);
	bool CreateBuffers();

	base::CString m_Name;
	base::CString m_PostFXName;
	int m_iPostFX = -1;
	SScreenVertex* m_pLineCursor = nullptr;
	int m_iLineVertices = 0;
	CTargetIndicator* m_pIndicator = nullptr;
	bool m_bZoomActive = false;
	long m_Key = 0;
	TQuadList<SScreenVertex>* m_pQuads = nullptr;
	IBrellVertexBuffer* m_pSolidBuffer = nullptr;
	IBrellVertexBuffer* m_pLineBuffer = nullptr;
	IBrellMaterial* m_pMaterial = nullptr;
	int m_iSolidVertices = 0;

	float m_fOffsetX = 0.0f, m_fOffsetY = 0.0f, m_fScaleX = 0.0f, m_fScaleY = 0.0f;

	bool m_bHasZoom = false;
	float m_fCurrentFOV, m_fDefaultFOV, m_fMinFOV, m_fMaxFOV;
	float m_fFOVStep = 0.0f;
	float m_fRotateScale = 0.0f;
	float m_fRotX = 0.0f, m_fRotY = 0.0f;
	int m_iZoomLevel = 0;
	int m_iZoomPostFX = -1;

	bool m_bMask = false;
	float m_fMaskRadius = 0.0f, m_fMaskSquash = 0.0f, m_fMaskDistance = 0.0f;
	int m_iMaskSteps = 0;
	uint32_t m_uMaskColour = kIronSightBlack;

	bool m_bReticle = false;
	std::vector<SIronSightRect> m_Rects;
	std::vector<SIronSightLine> m_Lines;
	std::vector<SIronSightScale> m_Scales;
	std::vector<SIronSightCircle> m_Circles;
	std::vector<SIronSightDigits> m_Digits;

	base::TArray<SDrawBatch> m_Batches;

	events::CEventSystem* m_pEvents = nullptr;  // one reference
	events::event_id m_ZoomEvent = events::kNoEvent;
	events::event_id m_UnzoomEvent = events::kNoEvent;

	IIronSightScene* m_pScene = nullptr;
	CObjectDataBase* m_pListenedDatabase = nullptr;  // where it is a key listener
	bool m_bSolidOverflowReported = false;
	bool m_bLineOverflowReported = false;
};
