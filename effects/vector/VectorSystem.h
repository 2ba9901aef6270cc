// The vector drawing system C2DVectorSystem (object 6): the one component
// through which any code draws lines during a frame. HUD outlines, debug
// shapes of the scene and of the collision code, the physics library's debug
// output (IMCRenderer), value plots (CreatePlotter), text overlays and screen
// markers that follow scene positions all become line records of one pool.
//
// A line is a screen line (pixels, y down) or a scene line (scene
// coordinates: world minus the renderer's scene offset) with a lifetime: 0
// keeps it until its id is reused or the pool is cleared, -1 draws it in the
// next Render only, any other value draws it for that many milliseconds of
// game time. Render(0) (after the transparent 3D pass) and Render(1) (after
// the user interface) turn every live line into a degenerate quad of the
// screen or the scene quad list, drawn with the material "2dvs" (wire-frame
// fill, so that a quad of two doubled ends lights its edge). While the
// configuration's Render2DLines is 0 no line is made.
//
// Limits: at most kMaxLineRecords records (ids are handed out in blocks of
// kLineBlock); beyond, DrawLine and CreateLine give -1, reported once.
// kMaxMarkers circle and rectangle markers a frame. An id that names no line
// in use is refused by SetLine and Set3DMode, reported once. Segment counts
// above kMaxSegments are clamped, and shapes with non-finite coordinates
// draw nothing. A warm frame allocates nothing.
//
// Text goes to the text layer (SetTextLayer: the start-up's creator of id 6
// gives the user interface's "textlayer" window), dropped while there is
// none. Main thread only.
#pragma once

#include "base/Com.h"
#include "base/Matrix.h"
#include "base/Quaternion.h"
#include "base/Vector3D.h"
#include "OdeExtension/MCOutput.h"
#include "platform/mgc/Mgc.h"
#include "render/device/Plotter.h"

#include <cstdint>
#include <vector>

class C2DVectorObject;
class IBrell3DHal;
class IBrellMaterial;
namespace O2DS {
class I2DDC;
}
template <class V>
class TQuadList;
struct SSceneVertex;
struct SScreenVertex;

constexpr int kLineBlock = 100;           // records added when no id is free
constexpr int kMaxLineRecords = 65500;    // the pool does not grow beyond
constexpr int kMaxMarkers = 100;          // circle and rectangle markers a frame
constexpr int kMaxSegments = 1024;        // segment counts above are clamped
constexpr uint32_t kExpiryNextRender = 0xFFFFFFFFu;

// One line. Screen lines use x and y of the ends as pixels.
struct SLineRecord
{
	float p1[3];
	float p2[3];
	uint32_t colour;  // ARGB
	uint32_t expiry;  // 0 kept, kExpiryNextRender one Render, else game time (ms)
	int mode;         // 0 screen, else scene
};

// One set of lines with a placement (the main set, or a vector model's
// instance slot).
struct S2DVectorInstance
{
	base::_SMatrix transform = {};
	std::vector<SLineRecord> lines;
	int inUse = 0;
	int spare = 0;
};

// Where the system's text goes: the user interface's "textlayer" window.
class IVectorTextLayer
{
public:
	virtual void AddTextPosition(int x, int y, const char* text, uint32_t colour) = 0;
	virtual void AddTextCenterPosition(int x, int y, const char* text, uint32_t colour) = 0;
	virtual void AddTextPosition(const base::SVector3D& scenePosition, const char* text, uint32_t colour) = 0;

protected:
	~IVectorTextLayer() = default;
};

class C2DVectorSystem : public base::IBCom, public IMCRenderer, public IVectorSystem
{
public:
	C2DVectorSystem();
	~C2DVectorSystem() override;

	// The user interface's 2D drawing context, null while there is no
	// interface application.
	O2DS::I2DDC* Get2DDC();
	// The system draws through the device singleton; a device handed in is
	// not kept.
	void Set3DHal(IBrell3DHal*) {}

	// --- The line pool ---
	// A new line id (blank record), -1 when the pool is full.
	int CreateLine();
	void Set3DMode(int id, int mode);
	void SetLine(int id, float x1, float y1, float z1, float x2, float y2, float z2, int lifetime, int colour);
	void DeleteAllLines();
	int DrawLine(const base::tagPOINT2DI& a, const base::tagPOINT2DI& b, uint32_t colour, int lifetime) override;
	int DrawLine(const base::SVector3D& a, const base::SVector3D& b, uint32_t colour, int lifetime) override;

	// --- Markers: screen shapes that follow a scene position, this frame ---
	void Add2DCircleAt3DPos(const base::SVector3D& position, float radius, uint32_t colour, float minimumPixels);
	void AddRectAt3DPos(const base::SVector3D& position, float size, uint32_t colour, float minimumPixels, bool frame);

	// Draws every live line; row 0 after the transparent 3D pass, 1 after the
	// user interface.
	void Render(int row);

	// --- Screen shapes (one-frame lines) ---
	void DrawTriangle(const base::tagPOINT2DI& p1, const base::tagPOINT2DI& p2, const base::tagPOINT2DI& p3,
	                  uint32_t colour);
	void Draw2DRect(const base::tagRECT2D& rect, uint32_t colour);
	// Octant circle: segments per eighth.
	void DrawCircle(const base::tagPOINT2DI& centre, int radius, uint32_t colour, int segments);
	// Counter-clockwise on the screen from start to end (radians).
	void DrawCircularArc(const base::tagPOINT2DI& centre, int radius, double start, double end, uint32_t colour,
	                     int segments);

	// --- Scene shapes ---
	// A horizontal circle or arc.
	void DrawCircle(const base::SVector3D& centre, float radius, int segments, uint32_t colour, float start, float arc,
	                bool reverse, int lifetime);
	void DrawRect(const base::SVector3D corners[4], uint32_t colour, bool world, int lifetime);
	// A rectangle laid on the terrain (object 18), each corner 0.5 above it:
	// r = x1, z1, x2, z2 in scene coordinates; DrawWorldRect takes world ones.
	void DrawRect(const float r[4], uint32_t colour, int lifetime);
	void DrawWorldRect(const double r[4], uint32_t colour, int lifetime);
	void DrawTriangle(const Mgc::Triangle3& triangle, uint32_t colour, int lifetime);
	void RenderOBB(const Mgc::Box3& box, uint32_t colour, int lifetime) override;
	void RenderSphere(const Mgc::Sphere& sphere, int segments, uint32_t colour, int lifetime) override;
	void DrawAxis(const base::_SMatrix& matrix, float size, int lifetime);
	void DrawAxis(const base::SVector3D& position, const base::SQuaternion& rotation, float size, int lifetime);
	void MarkPoint(const base::SVector3D& position, float size, const base::_SMatrix* matrix, uint32_t colour,
	               int lifetime) override;

	// --- Text ---
	void SetTextLayer(IVectorTextLayer* layer) { m_pTextLayer = layer; }
	void AddTextPosition(int x, int y, const char* text, uint32_t colour) override;
	void AddTextCenterPosition(int x, int y, const char* text, uint32_t colour);
	// scenePosition false: a world position, moved by the scene offset.
	void Add3DTextPosition(const base::SVector3D& position, const char* text, uint32_t colour, bool scenePosition);
	void Add3DText(const base::SVector3D& position, const char* text, uint32_t colour) override
	{
		Add3DTextPosition(position, text, colour, true);
	}

	// --- The terrain pick ---
	// The first terrain point (world coordinates) on the camera's line of
	// sight within distance; false when there is none (out is then the end
	// of the line) or no camera "\SceneGraph\The_cam" (reported).
	bool GetTerrrainPositionFromCameraLookAt(float distance, base::SDVector3D& out);

	// --- Plotters over this system ---
	// Null when it cannot be allocated; DeletePlotter ignores null.
	IPlotter* CreatePlotter();
	void DeletePlotter(IPlotter* plotter);

	// --- Vector model instances queued for this frame ---
	void QueueInstance(C2DVectorObject* object, int instance);

	// --- The physics library's debug output (scene coordinates) ---
	void DrawLine(const float* p1, const float* p2, uint32_t colour) override;
	void MarkPoint(const float* position, float size, uint32_t colour) override;
	void DrawTextLine(const char*, uint32_t, uint32_t) override {}
	void DrawSphere(const float* centre, float radius, uint32_t colour, int lifetime) override;
	bool DrawTriangle(const float* p1, const float* p2, const float* p3, uint32_t colour,
	                  const _STriangleInfo* info) override;

	// --- What tests read ---
	int LinesInUse() const { return m_iUsed; }
	int FreeIds() const { return static_cast<int>(m_FreeIds.size()); }
	int Records() const { return static_cast<int>(m_Main.lines.size()); }
	// The records of the lines in use, in the order their ids were handed out.
	std::vector<SLineRecord> LiveLines() const;
	int CircleMarkers() const { return m_iCircles; }
	int RectMarkers() const { return m_iRects; }

private:
	struct SCircleMarker
	{
		base::SVector3D position;
		uint32_t colour;
		float radius;
		float minimum;
	};
	struct SRectMarker
	{
		base::SVector3D position;
		uint32_t colour;
		float size;
		float minimum;
		bool frame;
	};

	bool Usable(int id, const char* operation);
	void ReleaseLine(int id);
	void RenderMeshArray(const S2DVectorInstance& instance, bool ownLines);
	void WriteScreenQuad(float x1, float y1, float x2, float y2, uint32_t colour);
	void WriteSceneQuad(const float* p1, const float* p2, uint32_t colour);
	void DrawPixelCircle(const base::tagPOINT2DI& centre, float radius, uint32_t colour);
	void RenderMarkers();
	base::SVector3D CameraUp() const;

	IBrellMaterial* m_pMaterial = nullptr;
	TQuadList<SScreenVertex>* m_pScreen = nullptr;
	TQuadList<SSceneVertex>* m_pScene = nullptr;
	SCircleMarker m_Circles[kMaxMarkers];
	int m_iCircles = 0;
	SRectMarker m_Rects[kMaxMarkers];
	int m_iRects = 0;
	S2DVectorInstance m_Main;
	std::vector<int> m_FreeIds;  // a stack: the back comes out first
	// The lines in use as a doubly linked list over the ids, oldest first.
	std::vector<int> m_Next;
	std::vector<int> m_Prev;
	std::vector<uint8_t> m_InUse;
	int m_iHead = -1;
	int m_iTail = -1;
	int m_iUsed = 0;
	std::vector<C2DVectorObject*> m_QueuedObjects;
	std::vector<int> m_QueuedInstances;
	IVectorTextLayer* m_pTextLayer = nullptr;
	bool m_bReportedUninitialised = false;
	bool m_bReportedFull = false;
	bool m_bReportedBadId = false;
};

// The registry's creator of id 6.
base::IBComInterface* Create2DVectorSystem();
