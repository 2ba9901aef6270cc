// The impostor manager: distant objects drawn as small pictures on
// camera-facing quads instead of their models.
//
// The manager owns the impostor surfaces (ImpostorSurface.h: render-target
// textures of square tiles), the vertex batcher their quads go through, the
// depth surface every tile picture is drawn with and the texture of
// RenderSingleObjectTexture. The scene graph driver decides per object
// whether it is an impostor and of which tile size, asks for a tile
// (AddImpostor), touches it each frame it is used and gives it back
// (RemoveImpostor); a tile not touched in a frame is taken back by the next
// Update, which also clears the record's ImpostorID. Update renders what
// changed (everything after a device reset) and draws the quads, and leaves
// the device's render target, transforms and scene state as it found them.
//
// An impostor id has bit 31 set, the surface index in bits 16..19 and the
// tile in the low 16 bits; 0 is no impostor. An id is valid when its high
// half is 0x8000 | surface, the surface exists and the tile lies within it.
//
// One manager, made and deleted by the scene renderer. GetSingleton without
// one reports so and gives an inert manager that hands out no impostor.
// Main thread only.
#pragma once

#include "base/Vector3D.h"
#include "engine/gdb/GdbTypes.h"
#include "render/device/DeviceTypes.h"

#include <cstdint>

class CImpostorSurface;
class IBrellSurface;
class IBrellTexture;

constexpr int kImpostorSurfaceCount = 1;
constexpr int kImpostorEdgeLength = 512;
constexpr int kImpostorTileEdge = 32;
constexpr int kImpostorSingleObjectEdge = 512;
constexpr uint32_t kImpostorIdBit = 0x80000000u;
constexpr uint32_t kImpostorSurfaceShift = 16;
constexpr uint32_t kImpostorSurfaceMask = 0xFu;
constexpr uint32_t kImpostorTileMask = 0xFFFFu;
// Where BeginFrame prints each surface's free tiles, and where Update shows
// the surfaces' textures.
constexpr int kImpostorStatsX = 700, kImpostorStatsY = 864, kImpostorStatsLine = 16;
constexpr int kImpostorShowEdge = 256, kImpostorShowMargin = 10, kImpostorShowPerRow = 4;
// The impostors' bit of the device reset mask (base::SGlobal): the surfaces'
// render targets come back empty after a reset, so the next Update draws
// every picture again and clears the bit.
constexpr uint32_t kImpostorResetBit = 1u << 14;

// How RenderSingleObjectTexture fits the model into the rectangle.
enum EImpostorFit : int
{
	IMPOSTOR_FIT_SPHERE = 0,  // the bounding sphere at the given scale, textures replaced
	IMPOSTOR_FIT_SMALL = 1,   // a window of 0.1, scale 1, the model's own textures
	IMPOSTOR_FIT_MUZZLE = 2,  // the sphere less the gun-fire frames' length
};

class IImpostorManager
{
public:
	static IImpostorManager* m_pSingleton;
	static void CreateSingleton();
	static void DeleteSingleton();
	// Both report "Brell3D Singleton object does not exist" without a
	// manager; the reference is then an inert manager, the pointer null.
	static IImpostorManager& GetSingleton();
	static IImpostorManager* GetSingletonPtr();

	virtual ~IImpostorManager();
	// Prints each surface's free tile count.
	virtual void BeginFrame() = 0;
	virtual void Reserved() = 0;
	// A tile of the first surface whose tiles are at least the size; the
	// impostor id, 0 when no surface has one (or the record has no model).
	virtual uint32_t AddImpostor(gdb::PropertyId record, int tileSize, float offsetRadius) = 0;
	// Nothing for 0; an invalid id is reported.
	virtual void RemoveImpostor(uint32_t id) = 0;
	// The frame's tile pictures and quads.
	virtual void Update(bool forceAll) = 0;
	virtual void TouchImpostor(uint32_t id) = 0;
	// Whether the size would take a surface of another tile edge; false for
	// an invalid id.
	virtual bool NeedSizeChange(uint32_t id, int tileSize) = 0;
	// Draws a model into the destination rectangle of a surface (an icon):
	// fit mode, the names of the model's mesh record and of the fallback's
	// ("Default" and the name), the direction it is seen in, the surface,
	// the rectangle, the visible rectangle, the clear colour, the scale and
	// the textures for "cm_01" and "tl_01" (null: the model's own).
	virtual void RenderSingleObjectTexture(int fitMode, const char* model, const char* fallback,
	                                       const base::SVector3D& direction, IBrellSurface* destination,
	                                       const tagRECT& rectangle, const tagRECT& visible, uint32_t clearColour,
	                                       float scale, IBrellTexture* camouflage, IBrellTexture* tail) = 0;

	// --- What the tests and the debug display read ---
	virtual bool IsValidId(uint32_t id) const = 0;
	virtual int GetSurfaceCount() const = 0;
	virtual CImpostorSurface* GetSurface(int index) const = 0;
	virtual int GetFrame() const = 0;
};
