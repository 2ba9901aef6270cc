// CImpostorSurface: one square render-target texture of impostor pictures,
// divided into square tiles, one per object the impostor manager draws as a
// camera-facing quad (ImpostorMgr.h).
//
// A tile is free, or in use from AllocateTile until FreeTile (by the
// manager, or by RenderTiles when the tile was not touched in that frame);
// tiles are handed out from 0 upwards. RenderTiles draws a tile's picture
// again only when the view direction or the object's axes turned past
// kImpostorTurnLimit (a cosine, about 11 degrees) or when asked for all;
// DrawTiles draws the quads of every tile in use through the manager's
// vertex batcher with one material (effect "impo"). A tile holds its
// object's scene record by property id and a reference to the model; a
// record that is gone frees its tile. The picture's alpha is the object's
// coverage (marked in the stencil buffer while it is drawn), so that the
// quad shows the object only. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/Quaternion.h"
#include "base/Vector3D.h"
#include "engine/gdb/GdbTypes.h"
#include "platform/mgc/Mgc.h"

#include <cstdint>
#include <vector>

class CDynamicVBIB;
class IBrell3DObject;
class IBrellMaterial;
class IBrellSurface;
class IBrellTexture;
namespace gdb {
struct T_SGP3DOBJECT;
}

constexpr int kImpostorNoTile = -1;
constexpr float kImpostorTurnLimit = 0.98f;
constexpr uint32_t kImpostorVertexFormat = 33;  // position and one coordinate pair
constexpr int kImpostorTextureNameChars = 31;

struct SImpostorTile
{
	float s0, t0, s1, t1;  // the tile's rectangle in the texture
	float halfWidth, halfHeight;
	base::SVector3D pictureDirection;  // object to camera, when the picture was drawn
	base::SVector3D currentDirection;
	base::SQuaternion pictureOrientation;
	base::SQuaternion currentOrientation;
	base::SVector3D pictureAxes[3];
	gdb::PropertyId recordId;
	IBrell3DObject* object;  // one reference while in use
	bool inUse;
	base::SVector3D centre;  // of the quad, scene coordinates
	float offsetRadius;
	int lastUsedFrame;
};

class CImpostorSurface
{
public:
	// Makes the texture "CImpostorSurface_<edge>_<tile edge>" and keeps a
	// reference to the depth surface. The tile edge must divide the edge
	// length into a power of two.
	CImpostorSurface(CDynamicVBIB* batcher, IBrellSurface* depth, int edgeLength, int tileEdge);
	~CImpostorSurface();
	CImpostorSurface(const CImpostorSurface&) = delete;
	CImpostorSurface& operator=(const CImpostorSurface&) = delete;

	// A free tile for the record (the size is the manager's choice of
	// surface); kImpostorNoTile when none is free or the record or its model
	// is missing (the tile stays free).
	int AllocateTile(gdb::PropertyId record, int tileSize, float offsetRadius);
	// Clears the record's ImpostorID and takes the tile back; nothing for a
	// tile not in use.
	void FreeTile(int index);
	void TouchTile(int index, int frame);
	void RenderTiles(int frame, bool forceAll);
	void DrawTiles();
	void ShowTexture(float x, float y, float width, float height);

	int GetEdgeLength() const { return m_iEdgeLength; }
	int GetTileEdge() const { return m_iTileEdge; }
	int GetTileCount() const { return m_iTileCount; }
	int GetFreeTileCount() const { return static_cast<int>(m_FreeTiles.GetSize()); }
	// Null outside the tiles.
	const SImpostorTile* GetTile(int index) const;
	IBrellTexture* GetTexture() const { return m_pTexture; }
	// Pictures drawn since the surface was made.
	uint32_t GetPicturesDrawn() const { return m_uPictures; }

private:
	bool IsTile(int index) const { return index >= 0 && index < m_iTileCount; }
	void SetRectangle(SImpostorTile& tile, int index) const;
	// The record's sphere in scene coordinates; false without one.
	static bool RecordSphere(const gdb::T_SGP3DOBJECT& record, IBrell3DObject* object, Mgc::Sphere& sphere);
	void RenderPicture(SImpostorTile& tile, const gdb::T_SGP3DOBJECT& record, const Mgc::Sphere& sphere,
	                   const base::SVector3D& direction);

	base::TStack<int> m_FreeTiles;
	int m_iTileEdge = 0;
	int m_iEdgeLength = 0;
	int m_iTileCount = 0;
	std::vector<SImpostorTile> m_Tiles;
	IBrellTexture* m_pTexture = nullptr;
	IBrellSurface* m_pDepth = nullptr;
	IBrellMaterial* m_pMaterial = nullptr;
	CDynamicVBIB* m_pBatcher = nullptr;
	uint32_t m_uPictures = 0;
};
