// Screen post-effects: CPostFX, the one post-effect manager of the engine,
// and the definitions it reads from "PostFX.xml" (root key "PostFX" of the
// object database, one sub key per effect).
//
// A post-effect is a material drawn over a rectangle of the screen as a grid
// of quads with moving texture coordinates, with an optional render target
// that captures the whole scene (replace back buffer) or only the scene
// objects the effect collects (off-screen), an optional light and fog
// override, a timer with fades and a sound. Effects are found by name
// (FindOrLoadFX, loaded on first use, inactive), switched on and off, stepped
// once per game tick (Update) and drawn by the per-frame passes that the
// scene driver calls in its frame order: RenderOffscreenTargets,
// BeginBackBufferTargets, RenderVisibleObjects, EndBackBufferTargets,
// RenderOverlayQuads. Collected scene objects are drawn into targets through
// their loaded model's immediate draw (IObjectInterfaceBase); a change of
// the forced technique has the impostor manager draw its pictures again.
//
// Ownership: the scene graph parser makes the manager and deletes it. The
// manager owns its effect records (an index stays valid for its lifetime),
// the pools of render-target textures and depth surfaces the records point
// into, and one quad list of 512 vertices and 512 triangles through which
// every overlay quad goes. Render targets are default-pool textures of the
// device: a lost device drops and remakes them with its resources.
//
// Limits: definitions come from content and mods. Target sizes outside
// 1..kPostFXMaxTargetEdge (or refused by the device) give no target;
// segments clamp to kPostFXMaxSegments per axis, quad counts to
// kPostFXMaxQuads, pixel positions and sizes to +-kPostFXMaxPixels; an effect
// whose rectangle or colour is not finite draws no quads; console words
// longer than kPostFXConsoleWordChars are refused. Only the first active
// effect that replaces the back buffer redirects a frame.
//
// In the server process no effect is ever loaded or switched on. Main thread
// only; nothing is locked; a warm frame allocates nothing.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "base/String.h"
#include "effects/vector/QuadList.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/odb/ObjectDataBase.h"
#include "render/device/Brell3DHal.h"

#include <cstdint>
#include <vector>

class CConsoleCommandTable;
class IBrellMaterialManager;
class IBrellTextureManager;
namespace gdb {
struct T_SGP3DOBJECT;
}

constexpr const char* kPostFXRootKey = "PostFX";
constexpr int kPostFXOverlayPass = 2;           // "iFXPass" of an effect with screen quads
constexpr int kPostFXMaxSegments = 64;          // per axis of the quad grid
constexpr int kPostFXMaxQuads = 16;             // drawings of the grid per effect
constexpr int kPostFXMaxPixels = 4096;          // |left|, |top|, width, height
constexpr int kPostFXMaxTargetEdge = 4096;      // of render targets and down-filter targets
constexpr int kPostFXConsoleWordChars = 255;    // of "startfx" and "endfx" arguments
constexpr int kPostFXQuadVertices = 512;
constexpr int kPostFXQuadTriangles = 512;
constexpr float kPostFXDefaultRenderDistance = 1000.0f;
constexpr const char* kPostFXTerrainGamePath = "\\PlugIns\\TerrainGame";

// Screen vertex of the overlay quads (format 0x6a, 36 bytes): tu0, tv0 the
// plain grid coordinates, tu1, tv1 the moved ones.
struct SPostFXVertex
{
	float x, y, z, rhw;
	uint32_t diffuse;
	float tu0, tv0;
	float tu1, tv1;
};
static_assert(sizeof(SPostFXVertex) == 36);
constexpr uint32_t kPostFXVertexFormat = VF_POSITIONRHW | VF_DIFFUSE | VF_TEX0 | VF_TEX1;
static_assert(kPostFXVertexFormat == 0x6a);

// The quad streaming buffer of the manager: a quad list whose material
// change draws what is pending first.
using CPostFXQuadBuffer = TQuadList<SPostFXVertex>;

// The light record of the device (the layout of a Direct3D 8 light).
using SLightDesc = SLight;

enum EPostFXFadeMode : int
{
	PFX_FADE_TIMER = -1,  // plain timer: after loading and after switching on
	PFX_FADE_NONE = 0,    // a fade has run out
	PFX_FADE_IN = 1,
	PFX_FADE_OUT = 2,
};

enum EPostFXLightDirection : int
{
	PFX_LIGHT_CAMERA = 0,
	PFX_LIGHT_OPPOSITE_CAMERA = 1,
};

// One entry of the render-target pool (a texture) or of the depth-surface
// pool (a surface); each holds one reference.
struct SRenderTargetEntry
{
	int height = 0;
	int width = 0;
	IBrellTexture* texture = nullptr;
	IBrellSurface* surface = nullptr;
};

struct SPostFXFog
{
	bool override = false;
	uint32_t colour = 0;  // alpha always 255
	float density = 0.0f, start = 0.0f, end = 0.0f;
	int mode = 0;
};

struct SPostFXQuad
{
	bool firstSolid = false;
	int left = 0, top = 0, width = 0, height = 0;  // pixels
	int quadCount = 0;
	float uMapRange = 0.0f, vMapRange = 0.0f;
	float uShearMax = 0.0f, vShearMax = 0.0f;
	int widthSegments = 0, heightSegments = 0;
};

struct SPostFXUVMove
{
	float minimum = 0.0f, maximum = 0.0f;
	bool lockBorder = false;
};

struct SPostFXLight
{
	bool disableLights = false;
	int lightType = 0;  // kept, not used
	int directionMode = PFX_LIGHT_CAMERA;
	float ambient[3] = {}, diffuse[3] = {}, specular[3] = {};
};

struct SPostFXTarget
{
	int width = 0, height = 0;
	SRenderTargetEntry* target = nullptr;  // the pools' entries, not owned
	SRenderTargetEntry* depth = nullptr;
	IBrellMaterial* material = nullptr;    // held
	IBrellMaterial* material2 = nullptr;   // held
	uint32_t backColour = 0;
	bool replaceBackBuffer = false;
	bool renderVisibleObjectList = false;
	float maxRenderDistance = 0.0f;
	bool downFilter = false;
	int downFilterWidth = 0, downFilterHeight = 0;
	IBrellMaterial* downFilterMaterial = nullptr;  // held
	SRenderTargetEntry* downFilterTarget = nullptr;
};

struct SPostFXTimer
{
	uint32_t startTime = 0;  // game-logic milliseconds
	uint32_t duration = 0;   // milliseconds
	float fadeIn = 0.0f, fadeOut = 0.0f;  // fractions of the duration
	float progress = 0.0f;
	bool affectAlpha = false, affectColour = false, affectMovement = false;
	float speed = 0.0f, intensity = 0.0f;
	int fadeMode = PFX_FADE_NONE;
};

// The texture coordinates of grid point (gx, gy): one of UVNoMove, UVRandom,
// UVSine, UVPan.
using TPostFXUVMove = void (*)(const SPostFXUVMove& move, const SPostFXQuad& quad, int gx, int gy, float& u, float& v);
void UVNoMove(const SPostFXUVMove& move, const SPostFXQuad& quad, int gx, int gy, float& u, float& v);
void UVRandom(const SPostFXUVMove& move, const SPostFXQuad& quad, int gx, int gy, float& u, float& v);
void UVSine(const SPostFXUVMove& move, const SPostFXQuad& quad, int gx, int gy, float& u, float& v);
void UVPan(const SPostFXUVMove& move, const SPostFXQuad& quad, int gx, int gy, float& u, float& v);

// The colour of a quad under the timer's progress and fade.
uint32_t ApplyTimerToColour(uint32_t colour, SPostFXTimer timer);
// alpha << 24 | red << 16 | green << 8 | blue, each limited to 0..1 (NaN
// as 0), times 255, truncated.
uint32_t PackPostFXColour(float alpha, float red, float green, float blue);
// The first four characters of the text in memory order, blank-padded.
uint32_t PostFXFourCC(const char* text);

// One effect.
struct SPostFXDesc
{
	SPostFXDesc() = default;
	~SPostFXDesc();
	SPostFXDesc(const SPostFXDesc&) = delete;
	SPostFXDesc& operator=(const SPostFXDesc&) = delete;

	// Releases the materials and resets every field (the pool entries stay
	// the pools').
	void Clear();
	// Releases the four materials only.
	void ReleaseMaterials();

	long key = 0;  // the object-database key
	int pass = 0;
	bool active = false;
	IBrellMaterial* material = nullptr;  // held
	uint32_t colour = 0;
	base::CString forcedTechnique;
	float lightScale = 0.0f;
	SPostFXFog fog;
	SPostFXQuad quad;
	SPostFXUVMove uvMove;
	bool hasLight = false;
	SPostFXLight light;
	bool hasTarget = false;
	SPostFXTarget target;
	bool hasTimer = false;
	SPostFXTimer timer;
	bool hasSound = false;
	int32_t soundKey = 0;
	int32_t soundId = -1;
	float soundFadeIn = 0.0f, soundFadeOut = 0.0f;
	TPostFXUVMove uvMoveFunction = &UVNoMove;
	// False when the rectangle or the colour read was not finite: no quads.
	bool drawable = true;
};

// A visible scene object offered to the post-effects.
struct SVisibleObject
{
	gdb::PropertyId sceneObjectId = 0;
	gdb::T_SGP3DOBJECT* record = nullptr;
	float distance = 0.0f;
};

// The terrain plug-in's side of the fog override: the engine object of
// "\PlugIns\TerrainGame" and its terrain renderer.
class ITerrainRenderer
{
public:
	virtual void SetFogHandling(bool on) = 0;

protected:
	~ITerrainRenderer() = default;
};

class CTerrainGame : public base::IBCom
{
public:
	virtual ITerrainRenderer* GetTerrainRenderer() = 0;
};

// The manager's interface for game code and the iron sight.
class IPostFX
{
public:
	virtual int FindOrLoadFX(const char* name) = 0;
	virtual void SetFXActive(int index, bool on) = 0;
	virtual bool IsActive(int index) = 0;
	virtual void SetFXParams(int index, float speed, float intensity) = 0;
	virtual void DeactivateAll() = 0;
	virtual float GetFXProgress(int index) = 0;
	virtual void FadeInFX(int index, float seconds) = 0;
	virtual void FadeOutFX(int index, float seconds) = 0;
	virtual bool AddVisibleObject(const SVisibleObject& entry) = 0;
	virtual void ClearVisibleObjects() = 0;
	virtual base::TArray<SVisibleObject>& GetVisibleObjects() = 0;
	virtual ~IPostFX() = default;
};

// The listener part: a re-read of a definition file reaches the effect.
class CPostFXC : public IODBKeyListener
{
public:
	void OnKeyReloaded(long keyHandle) override { OnObjectChanged(keyHandle); }
	virtual void OnObjectChanged(long key) = 0;

protected:
	~CPostFXC() = default;
};

class CPostFX : public IPostFX, public CPostFXC
{
public:
	CPostFX();
	~CPostFX() override;
	CPostFX(const CPostFX&) = delete;
	CPostFX& operator=(const CPostFX&) = delete;

	// --- IPostFX ---
	int FindOrLoadFX(const char* name) override;
	void SetFXActive(int index, bool on) override;
	bool IsActive(int index) override;
	void SetFXParams(int index, float speed, float intensity) override;
	void DeactivateAll() override;
	float GetFXProgress(int index) override;
	void FadeInFX(int index, float seconds) override;
	void FadeOutFX(int index, float seconds) override;
	bool AddVisibleObject(const SVisibleObject& entry) override;
	void ClearVisibleObjects() override;
	base::TArray<SVisibleObject>& GetVisibleObjects() override { return m_VisibleObjects; }

	void OnObjectChanged(long key) override;

	// --- Per game tick and frame, in the scene driver's order ---
	void Update();
	void RenderOffscreenTargets();
	void BeginBackBufferTargets();
	void RenderVisibleObjects();
	void EndBackBufferTargets();
	void RenderOverlayQuads();

	// --- Definitions ---
	void ReadDefinition(long key, SPostFXDesc& record);
	void ReadMaterial(long key, SPostFXDesc& record);
	void ReadUVMove(long key, SPostFXDesc& record);
	void ReadQuad(long key, SPostFXDesc& record);
	void ReadLightDesc(long key, SPostFXDesc& record);
	// False when no target texture could be had.
	bool ReadTarget(long key, SPostFXDesc& record);
	void ReadTimer(long key, SPostFXDesc& record);
	void ReadSound(long key, SPostFXDesc& record);

	// --- Render passes ---
	SRenderTargetEntry* GetTargetTexture(int width, int height, SRenderTargetEntry* exclude);
	SRenderTargetEntry* GetDepthSurface(int width, int height);
	void BeginRenderToTarget(const SPostFXTarget& target);
	void EndRenderToTarget();
	void ClearTarget(const SPostFXTarget& target);
	void ApplyEffectLight(const SPostFXLight& light);
	void SetFog(const SPostFXDesc* record);
	void RenderVisibleObjectList(const SPostFXTarget& target, bool second);

	// --- Screen quads ---
	void BuildQuads(SPostFXDesc& record);
	void DownFilter(const SPostFXTarget& target);

	// For tests and tools.
	int GetEffectCount() const { return static_cast<int>(m_Effects.size()); }
	SPostFXDesc* GetEffect(int index);
	bool GetVisibleListFlag() const { return m_bVisibleListFlag; }
	CPostFXQuadBuffer& QuadBuffer() { return *m_pQuads; }
	const std::vector<SRenderTargetEntry*>& TargetPool() const { return m_TargetPool; }
	const std::vector<SRenderTargetEntry*>& DepthPool() const { return m_DepthPool; }
	// Whether a back buffer is redirected now (between Begin- and
	// EndBackBufferTargets).
	bool IsRedirected() const { return m_iRedirected >= 0; }

	// The console commands "startfx" and "endfx" (argument text after the name).
	void OnStartFX(const char* arguments);
	void OnEndFX(const char* arguments);

private:
	static void StartFXCommand(const char* arguments, void* context);
	static void EndFXCommand(const char* arguments, void* context);
	void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
	// A material from a description through the device; null when none.
	static IBrellMaterial* CreateMaterial(const SMaterialDesc& desc);
	void SetVolumeFromTimer(const SPostFXDesc& record);
	// A fade of the mode over the seconds from now, for an active effect.
	void StartFade(int index, float seconds, int mode);
	void ForceTechnique(const base::CString& name);
	ITerrainRenderer* TerrainRenderer();

	std::vector<SRenderTargetEntry*> m_TargetPool;  // owned
	std::vector<SRenderTargetEntry*> m_DepthPool;   // owned
	std::vector<SPostFXDesc*> m_Effects;            // owned
	IBrellTextureManager* m_pTextures = nullptr;    // one reference each
	IBrellMaterialManager* m_pMaterials = nullptr;
	CPostFXQuadBuffer* m_pQuads = nullptr;
	base::TArray<SVisibleObject> m_VisibleObjects;
	base::IBComInterface* m_pConsole = nullptr;     // one reference
	SLightDesc m_SavedLight = {};
	IBrellSurface* m_pSavedTarget = nullptr;        // held while redirected
	IBrellSurface* m_pSavedDepth = nullptr;
	bool m_bVisibleListFlag = false;
	int m_iRedirected = -1;  // the effect whose target holds the back buffer now
	bool m_bSecondRedirectReported = false;
	float m_RowUV[2][kPostFXMaxSegments + 1][2] = {};  // two rows of moved grid coordinates
	bool m_bListening = false;  // registered with the object database
	CObjectDataBase* m_pListenedDatabase = nullptr;
	// The terrain plug-in's property, kept once found; each failure reported once.
	gdb::PropertyId m_TerrainGameId = 0;
	bool m_bFogReported[3] = {};
};
