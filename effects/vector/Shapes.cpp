// The vector system's shapes, text positions and the physics library's debug
// output: everything here becomes lines through the two DrawLine operations.
#include "effects/vector/VectorSystem.h"

#include "base/Assert.h"
#include "base/InstanceMill.h"
#include "render/device/Brell3DHal.h"
#include "render/scene/Brell3D.h"
#include "terrain/tem/TerrainModifier.h"

#include <cmath>

namespace {

// Axis colours for x, y and z in DrawAxis and in MarkPoint when it is given a matrix.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
// Added only to the height sampled at each corner, so the straight edges between corners can still
// pass below raised ground.
constexpr float kTerrainLift = 0.5f;  // terrain rectangles float above the ground
// Lines per circle in DrawSphere; with three circles that makes 24 lines.
constexpr int kPhysicsSphereSegments = 8;

base::SVector3D Add(const base::SVector3D& a, const base::SVector3D& b)
{
	return base::SVector3D(a.x + b.x, a.y + b.y, a.z + b.z);
}
base::SVector3D Sub(const base::SVector3D& a, const base::SVector3D& b)
{
	return base::SVector3D(a.x - b.x, a.y - b.y, a.z - b.z);
}
base::SVector3D Scale(const base::SVector3D& a, float f) { return base::SVector3D(a.x * f, a.y * f, a.z * f); }
// DrawAxis and MarkPoint treat rows 0 to 2 as the axes and row 3 as the position.
base::SVector3D Row(const base::_SMatrix& m, int row)
{
	return base::SVector3D(m.m[row][0], m.m[row][1], m.m[row][2]);
}
base::SVector3D FromMgc(const Mgc::Vector3& v) { return base::SVector3D(v.x, v.y, v.z); }

// Caps the count at kMaxSegments only; every caller returns early for a count below 1.
int ClampSegments(int segments) { return segments > kMaxSegments ? kMaxSegments : segments; }

}  // namespace

// --- Screen shapes ---

void C2DVectorSystem::DrawTriangle(const base::tagPOINT2DI& p1, const base::tagPOINT2DI& p2,
                                   const base::tagPOINT2DI& p3, uint32_t colour)
{
	// A lifetime of -1 makes next-render lines: Render draws them once and then frees them.
	DrawLine(p1, p2, colour, -1);
	DrawLine(p2, p3, colour, -1);
	DrawLine(p3, p1, colour, -1);
}

void C2DVectorSystem::Draw2DRect(const base::tagRECT2D& r, uint32_t colour)
{
	DrawLine({r.left, r.top}, {r.right, r.top}, colour, -1);
	DrawLine({r.right, r.top}, {r.right, r.bottom}, colour, -1);
	DrawLine({r.right, r.bottom}, {r.left, r.bottom}, colour, -1);
	DrawLine({r.left, r.bottom}, {r.left, r.top}, colour, -1);
}

// Computes chords over one octant, from angle 0 to π/4, and mirrors each chord into all eight
// octants by swapping and negating x and y. Radius 10 with 1 segment gives the single angle π/4,
// so x = y = 7 after truncation, and the eight lines form an octagon.
void C2DVectorSystem::DrawCircle(const base::tagPOINT2DI& c, int radius, uint32_t colour, int segments)
{
	// Below one segment the step passes the octant and nothing is drawn.
	if (segments < 1)
		return;
	segments = ClampSegments(segments);
	const double octant = static_cast<double>(static_cast<float>(M_PI / 4.0));
	const double step = octant / segments;
	int px = radius, py = 0;
	for (double angle = step; angle <= octant; angle += step) {
		const int x = static_cast<int>(static_cast<float>(radius * std::cos(angle)));
		const int y = static_cast<int>(static_cast<float>(radius * std::sin(angle)));
		DrawLine({c.x + px, c.y + py}, {c.x + x, c.y + y}, colour, -1);
		DrawLine({c.x + px, c.y - py}, {c.x + x, c.y - y}, colour, -1);
		DrawLine({c.x + py, c.y + px}, {c.x + y, c.y + x}, colour, -1);
		DrawLine({c.x - py, c.y + px}, {c.x - y, c.y + x}, colour, -1);
		DrawLine({c.x - px, c.y + py}, {c.x - x, c.y + y}, colour, -1);
		DrawLine({c.x - px, c.y - py}, {c.x - x, c.y - y}, colour, -1);
		DrawLine({c.x + py, c.y - px}, {c.x + y, c.y - x}, colour, -1);
		DrawLine({c.x - py, c.y - px}, {c.x - y, c.y - x}, colour, -1);
		px = x;
		py = y;
	}
}

// Angles are in radians, and an end below start walks backwards. y is subtracted, so growing
// angles go up the screen: radius 10, start 0, end π/2 and 2 segments give (10,0), (7,-7) and
// (0,-10) from the centre.
void C2DVectorSystem::DrawCircularArc(const base::tagPOINT2DI& c, int radius, double start, double end,
                                      uint32_t colour, int segments)
{
	if (segments < 1) {
		base::BrellAssert(1, "C2DVectorSystem::DrawCircularArc(): must plot with at least 1 segment");
		return;
	}
	// A non-finite angle would make every point non-finite, so the arc is dropped.
	if (!std::isfinite(start) || !std::isfinite(end))
		return;
	segments = ClampSegments(segments);
	const double step = (end - start) / segments;
	auto point = [&](double angle) {
		return base::tagPOINT2DI{c.x + static_cast<int>(static_cast<float>(radius * std::cos(angle))),
		                         c.y - static_cast<int>(static_cast<float>(radius * std::sin(angle)))};
	};
	// segments+1 points give segments lines, the last of them ending exactly at end.
	base::tagPOINT2DI previous = point(start);
	for (int i = 1; i <= segments; ++i) {
		const base::tagPOINT2DI next = point(start + i * step);
		DrawLine(previous, next, colour, -1);
		previous = next;
	}
}

// --- Scene shapes ---

void C2DVectorSystem::DrawCircle(const base::SVector3D& c, float radius, int segments, uint32_t colour, float start,
                                 float arc, bool reverse, int lifetime)
{
	// Draws in the horizontal plane at c.y, with x from the cosine and z from the sine, over arc
	// radians from start; reverse negates each step. An arc of 2π in 4 segments gives a square.
	if (segments < 1)
		return;
	segments = ClampSegments(segments);
	const float step = arc / static_cast<float>(segments);
	base::SVector3D previous(c.x + std::cos(start) * radius, c.y, c.z + std::sin(start) * radius);
	for (int i = 1; i <= segments; ++i) {
		const float k = static_cast<float>(reverse ? -i : i);
		const base::SVector3D next(c.x + std::cos(k * step + start) * radius, c.y,
		                           c.z + std::sin(k * step + start) * radius);
		DrawLine(previous, next, colour, lifetime);
		previous = next;
	}
}

// With world set, the scene offset is taken off every corner; the corners are then joined
// 0-1-2-3-0.
void C2DVectorSystem::DrawRect(const base::SVector3D corners[4], uint32_t colour, bool world, int lifetime)
{
	const base::SVector3D offset = world ? CurrentSceneOffset() : base::SVector3D(0.0f, 0.0f, 0.0f);
	base::SVector3D c[4];
	for (int i = 0; i < 4; ++i)
		c[i] = Sub(corners[i], offset);
	for (int i = 0; i < 4; ++i)
		DrawLine(c[i], c[(i + 1) % 4], colour, lifetime);
}

// r holds x0, z0, x1, z1 in scene coordinates. The terrain modifier is looked up on each call, and
// its reference is released on every path, including when the object found is not a terrain
// modifier.
void C2DVectorSystem::DrawRect(const float r[4], uint32_t colour, int lifetime)
{
	void* object = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_TERRAINMODIFIER, &object, "C2DVectorSystem");
	auto* registered = static_cast<base::IBComInterface*>(object);
	auto* terrain = dynamic_cast<tem::ITerrainModifier*>(registered);
	if (!terrain) {
		base::BrellAssert(1, "TerrainModifer not found.");
		if (registered)
			registered->Release();
		return;
	}
	const base::SVector3D offset = CurrentSceneOffset();
	// Samples the terrain height under the scene position (x, z), passing the scene offset along,
	// and lifts it by kTerrainLift.
	auto at = [&](float x, float z) {
		const float y = terrain->getInterpolatedTerrainHeightAt(offset, base::SVector3D(x, 0.0f, z), nullptr);
		return base::SVector3D(x, y + kTerrainLift, z);
	};
	// The corners are a = (x0,z0), b = (x1,z0), c = (x1,z1) and d = (x0,z1), so the four lines
	// trace the outline.
	const base::SVector3D a = at(r[0], r[1]), b = at(r[2], r[1]), c = at(r[2], r[3]), d = at(r[0], r[3]);
	DrawLine(a, b, colour, lifetime);
	DrawLine(c, b, colour, lifetime);
	DrawLine(c, d, colour, lifetime);
	DrawLine(a, d, colour, lifetime);
	registered->Release();
}

// Subtracts the scene offset in double before narrowing to float: world x 1000.5 with offset x
// 1000 becomes 0.5. Only x and z are used; heights come from the terrain.
void C2DVectorSystem::DrawWorldRect(const double r[4], uint32_t colour, int lifetime)
{
	const base::SVector3D offset = CurrentSceneOffset();
	const float scene[4] = {static_cast<float>(r[0] - offset.x), static_cast<float>(r[1] - offset.z),
	                        static_cast<float>(r[2] - offset.x), static_cast<float>(r[3] - offset.z)};
	DrawRect(scene, colour, lifetime);
}

void C2DVectorSystem::DrawTriangle(const Mgc::Triangle3& t, uint32_t colour, int lifetime)
{
	const base::SVector3D k0 = FromMgc(t.Origin), k1 = FromMgc(t.Origin + t.Edge0), k2 = FromMgc(t.Origin + t.Edge1);
	DrawLine(k0, k1, colour, lifetime);
	DrawLine(k0, k2, colour, lifetime);
	DrawLine(k2, k1, colour, lifetime);
}

// Builds eight corners from the centre plus signed extents, then draws 12 edges: the loop at
// -extent 2, the loop at +extent 2, and the four edges joining them.
void C2DVectorSystem::RenderOBB(const Mgc::Box3& box, uint32_t colour, int lifetime)
{
	// The geometry kit's corner order: (-,-), (+,-), (+,+), (-,+) over axes 0
	// and 1, first at -extent 2, then at +extent 2.
	static constexpr float kSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
	base::SVector3D k[8];
	for (int i = 0; i < 8; ++i) {
		// i % 4 picks the corner within a face and i < 4 picks the -extent 2 face, so k[i] and
		// k[i+4] differ only along axis 2.
		const float s0 = kSigns[i % 4][0], s1 = kSigns[i % 4][1], s2 = i < 4 ? -1.0f : 1.0f;
		k[i] = FromMgc(box.Center + (s0 * box.Extent[0]) * box.Axis[0] + (s1 * box.Extent[1]) * box.Axis[1] +
		               (s2 * box.Extent[2]) * box.Axis[2]);
	}
	for (int i = 0; i < 4; ++i) {
		DrawLine(k[i], k[(i + 1) % 4], colour, lifetime);
	}
	for (int i = 0; i < 4; ++i)
		DrawLine(k[4 + i], k[4 + (i + 1) % 4], colour, lifetime);
	for (int i = 0; i < 4; ++i)
		DrawLine(k[i], k[i + 4], colour, lifetime);
}

// Draws three great circles, in the x-z, x-y and y-z planes. i runs up to segments, so the last
// point, at 2π, closes each circle.
void C2DVectorSystem::RenderSphere(const Mgc::Sphere& sphere, int segments, uint32_t colour, int lifetime)
{
	if (segments < 1)
		return;
	segments = ClampSegments(segments);
	const float step = 6.2831855f / static_cast<float>(segments);
	const base::SVector3D c = FromMgc(sphere.Center);
	const float r = sphere.Radius;
	for (int plane = 0; plane < 3; ++plane) {
		base::SVector3D previous;
		for (int i = 0; i <= segments; ++i) {
			const float co = std::cos(static_cast<float>(i) * step) * r;
			const float si = std::sin(static_cast<float>(i) * step) * r;
			base::SVector3D p = c;
			if (plane == 0) {
				p.x += co;
				p.z += si;
			} else if (plane == 1) {
				p.x += co;
				p.y += si;
			} else {
				p.y += co;
				p.z += si;
			}
			if (i > 0)
				DrawLine(previous, p, colour, lifetime);
			previous = p;
		}
	}
}

// Rows are not normalised, so each axis line is size times its row's length; a scaled matrix draws
// longer axes.
void C2DVectorSystem::DrawAxis(const base::_SMatrix& m, float size, int lifetime)
{
	const base::SVector3D p = Row(m, 3);
	DrawLine(p, Add(p, Scale(Row(m, 0), size)), kRed, lifetime);
	DrawLine(p, Add(p, Scale(Row(m, 1), size)), kGreen, lifetime);
	DrawLine(p, Add(p, Scale(Row(m, 2), size)), kBlue, lifetime);
}

void C2DVectorSystem::DrawAxis(const base::SVector3D& position, const base::SQuaternion& rotation, float size,
                               int lifetime)
{
	const base::SVector3D units[3] = {base::SVector3D::UNIT_X, base::SVector3D::UNIT_Y, base::SVector3D::UNIT_Z};
	const uint32_t colours[3] = {kRed, kGreen, kBlue};
	for (int i = 0; i < 3; ++i) {
		base::SVector3D axis = Scale(units[i], size);
		rotation.Rotate(axis);
		DrawLine(position, Add(position, axis), colours[i], lifetime);
	}
}

// Without a matrix, each axis gives a line of length 2*size centred on position, in colour. With
// one, each axis gives a line of length size from position along that matrix row, in red, green or
// blue; colour and the translation row are ignored.
void C2DVectorSystem::MarkPoint(const base::SVector3D& position, float size, const base::_SMatrix* m,
                                uint32_t colour, int lifetime)
{
	const base::SVector3D units[3] = {base::SVector3D::UNIT_X, base::SVector3D::UNIT_Y, base::SVector3D::UNIT_Z};
	const uint32_t colours[3] = {kRed, kGreen, kBlue};
	for (int i = 0; i < 3; ++i) {
		const base::SVector3D a = Scale(units[i], size);
		if (!m) {
			DrawLine(Sub(position, a), Add(position, a), colour, lifetime);
			continue;
		}
		const base::SVector3D rotated = Add(Add(Scale(Row(*m, 0), a.x), Scale(Row(*m, 1), a.y)), Scale(Row(*m, 2), a.z));
		DrawLine(position, Add(position, rotated), colours[i], lifetime);
	}
}

// --- Text ---

void C2DVectorSystem::AddTextPosition(int x, int y, const char* text, uint32_t colour)
{
	if (m_pTextLayer && text)
		m_pTextLayer->AddTextPosition(x, y, text, colour);
}

void C2DVectorSystem::AddTextCenterPosition(int x, int y, const char* text, uint32_t colour)
{
	if (m_pTextLayer && text)
		m_pTextLayer->AddTextCenterPosition(x, y, text, colour);
}

// With scenePosition false, the position is a world position and the scene offset is taken off.
// The text is added only if the device can project the point; the projected coordinates are not
// used.
void C2DVectorSystem::Add3DTextPosition(const base::SVector3D& position, const char* text, uint32_t colour,
                                        bool scenePosition)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!m_pTextLayer || !text || !device)
		return;
	const base::SVector3D p = scenePosition ? position : Sub(position, CurrentSceneOffset());
	float screen[2] = {};
	if (device->GetScreenCoordinateFromScene(screen, p, false))
		m_pTextLayer->AddTextPosition(p, text, colour);
}

// --- The physics library's debug output ---

void C2DVectorSystem::DrawLine(const float* p1, const float* p2, uint32_t colour)
{
	// Physics debug lines are next-render lines, drawn by the next Render and then freed.
	DrawLine(base::SVector3D(p1[0], p1[1], p1[2]), base::SVector3D(p2[0], p2[1], p2[2]), colour, -1);
}

void C2DVectorSystem::MarkPoint(const float* p, float size, uint32_t colour)
{
	MarkPoint(base::SVector3D(p[0], p[1], p[2]), size, nullptr, colour, -1);
}

void C2DVectorSystem::DrawSphere(const float* centre, float radius, uint32_t colour, int lifetime)
{
	RenderSphere(Mgc::Sphere{Mgc::Vector3(centre[0], centre[1], centre[2]), radius}, kPhysicsSphereSegments, colour,
	             lifetime);
}

bool C2DVectorSystem::DrawTriangle(const float* p1, const float* p2, const float* p3, uint32_t colour,
                                   const _STriangleInfo*)
{
	// The float-pointer DrawLine is called through the IMCRenderer base. The triangle info is
	// ignored and the result is always true.
	IMCRenderer& physics = *this;
	physics.DrawLine(p1, p2, colour);
	physics.DrawLine(p2, p3, colour);
	physics.DrawLine(p3, p1, colour);
	return true;
}
