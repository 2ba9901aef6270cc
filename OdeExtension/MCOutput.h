// What MotionCore shows goes through objects the host hands in: the output
// object for finished text lines, the debug renderer for lines, points,
// spheres, triangles and screen text, and the geometry drawer for ODE
// geometries. MotionCore never frees them and draws or writes nothing while
// they are missing.
#pragma once

#include <ode/common.h>

#include <cstdint>

struct _SGeometryParameter;
struct _STriangleInfo;
class IMCGeometry;

class IMCOutput
{
public:
	// One finished line or block; never null, may end with a line break.
	virtual void Write(const char* text) = 0;

protected:
	~IMCOutput() = default;
};

// Colours are 0xAARRGGBB.
class IMCRenderer
{
public:
	virtual void DrawLine(const float* from, const float* to, uint32_t colour) = 0;
	virtual void MarkPoint(const float* position, float size, uint32_t colour) = 0;
	virtual void DrawTextLine(const char* text, uint32_t a, uint32_t b) = 0;
	virtual void AddTextPosition(int x, int y, const char* text, uint32_t colour) = 0;
	// MotionCore passes 0xffffffff as duration where it gives one.
	virtual void DrawSphere(const float* centre, float radius, uint32_t colour, int duration) = 0;
	// True asks the caller to draw the triangle's normal too.
	virtual bool DrawTriangle(const float* a, const float* b, const float* c, uint32_t colour,
	                          const _STriangleInfo* info) = 0;

protected:
	~IMCRenderer() = default;
};

// The object in the universe's host word (store this pointer itself).
class IMCGeometryDrawer
{
public:
	virtual void DrawGeometry(const _SGeometryParameter* description, IMCGeometry* geometry) = 0;
	// geom may be null (a ghost without ODE geometry).
	virtual void DrawGeom(dGeomID geom, uint32_t colour, uintptr_t a, uintptr_t b) = 0;

protected:
	~IMCGeometryDrawer() = default;
};

// Screen text at a pixel position; the universe's adapter draws through the
// renderer in its user data.
class IMCTextAdapter
{
public:
	virtual void DrawText(int x, int y, const char* text) = 0;

protected:
	~IMCTextAdapter() = default;
};
