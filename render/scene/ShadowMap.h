// The shadow map: soft shadows of objects, projected onto the terrain as
// decals. While the scene driver holds the shadow pass open (its game tick),
// code that owns a caster asks AddShadowCaster for a place in the map; the
// map packs a rectangle (a spot) for it into one render-target texture,
// points the device's camera at the caster from the sun, and the caller then
// draws the caster into that spot. Render (the frame render) lays every spot
// onto the terrain as a decal that samples its rectangle. A caster without
// room gets a spot with the blob material (the texture "shadowspot"), which
// this map does not project, and the caller is told so. At most
// kShadowMapNodes packing nodes are split between two projections. The
// scene driver makes and deletes the singleton. Main thread only.
#pragma once

#include "base/Vector3D.h"
#include "engine/gdb/GdbTypes.h"
#include "render/scene/RenderQuad.h"

#include <cstdint>
#include <vector>

class IBrellMaterial;
class IBrellSurface;
class IBrellTexture;

constexpr int kShadowMapNodes = 64;
constexpr int kShadowMapMaskQuads = 64;
constexpr int kShadowMapMinSpotPixels = 4;   // smaller spots become blobs
constexpr float kShadowMapMinElevation = 0.09f;
constexpr int kShadowMapDebugLevels = 5;     // 0..4
constexpr int kShadowMapDefaultLevel = 5;    // 512 pixels
constexpr uint32_t kShadowMapFormat = 101;   // the device's preference id
// The flag mask of the decal's line test to the terrain, the one the
// terrain's damage marks use: objects with any of these flag bits are left
// out, and the terrain is kept (bit 0x20 clear). The decal description has
// no alpha of its own: its one byte member is this mask, so the spot's
// "alpha" 223 of the shadow map's decal is this value, and a shadow's
// darkness is the decal material's.
constexpr uint8_t kShadowDecalLineMask = 0xDF;

class IShadowInterface
{
public:
	static IShadowInterface* s_pSingleton;
	static void CreateSingleton();
	static void DestroySingleton();

	virtual ~IShadowInterface();
	virtual void BeginShadowPass() = 0;
	virtual void EndShadowPass() = 0;
	// True when the caller shall now draw the caster into its spot. up null:
	// (0, 1, 0).
	virtual bool AddShadowCaster(gdb::PropertyId light, const float minimum[3], const float maximum[3],
	                             const base::SVector3D* up) = 0;
	// A fade along the last spot: u for its first row, v for its last.
	virtual void AddFadeQuad(float u, float v) = 0;
	virtual void Render() = 0;
	// The ShadowMapRes level: 1 off, 2..6 give 64..1024 pixels, other none.
	virtual void SetResolution(int level) = 0;
	virtual int CycleDebugLevel() = 0;
	virtual int GetDebugLevel() = 0;
};

class CShadowMap : public IShadowInterface
{
public:
	struct SSpot
	{
		base::SVector3D centre;
		base::SVector3D halfExtents;  // in light space
		base::SVector3D direction;
		base::SVector3D up;
		float s0, s1, t0, t1;
		int32_t material;
	};
	struct SNode
	{
		SNode* child[2] = {nullptr, nullptr};
		bool used = false;
		int32_t left = 0, top = 0, right = 0, bottom = 0;  // inclusive pixels
	};

	CShadowMap();
	CShadowMap(const CShadowMap&) = delete;
	CShadowMap& operator=(const CShadowMap&) = delete;
	~CShadowMap() override;

	void BeginShadowPass() override;
	void EndShadowPass() override;
	bool AddShadowCaster(gdb::PropertyId light, const float minimum[3], const float maximum[3],
	                     const base::SVector3D* up) override;
	void AddFadeQuad(float u, float v) override;
	void Render() override;
	void SetResolution(int level) override;
	int CycleDebugLevel() override;
	int GetDebugLevel() override { return m_iDebugLevel; }

	int32_t GetResolution() const { return m_iResolution; }
	bool IsFailed() const { return m_bFailed; }
	bool IsInPass() const { return m_bInPass; }
	const std::vector<SSpot>& GetSpots() const { return m_Spots; }
	int32_t GetBlobMaterial() const { return m_iBlobMaterial; }
	int32_t GetDecalMaterial() const { return m_iDecalMaterial; }
	IBrellTexture* GetTexture() const { return m_pShadowMap; }
	const CRenderQuad& GetMaskQuads() const { return m_MaskQuads; }
	// A free rectangle of the size, now used; null when none is left.
	SNode* Pack(int32_t width, int32_t height);
	void ResetPacking();

private:
	bool MakeMaterials();
	void MakeShadowMap();
	SNode* Insert(SNode* node, int32_t width, int32_t height);
	void ReleaseSaved();

	bool m_bFailed = false;
	int32_t m_iResolution = 512;
	int32_t m_iLevel = kShadowMapDefaultLevel;
	SNode m_Root;
	SNode m_Nodes[kShadowMapNodes];
	int32_t m_iNodesUsed = 0;
	bool m_bInPass = false;
	bool m_bMaterialsMade = false;
	int32_t m_iDebugLevel = 0;
	IBrellMaterial* m_pMapMaterial = nullptr;   // "shdm"
	IBrellMaterial* m_pDecalMaterial = nullptr; // "sdec", stage 0 the map
	int32_t m_iDecalMaterial = -1;
	int32_t m_iBlobMaterial = -1;
	IBrellTexture* m_pShadowMap = nullptr;
	IBrellSurface* m_pSavedColour = nullptr;
	IBrellSurface* m_pSavedDepth = nullptr;
	float m_fSunElevation = 0.0f;
	std::vector<SSpot> m_Spots;
	CRenderQuad m_MaskQuads;
};
