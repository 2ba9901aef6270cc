// The line pool and the per-frame rendering of the vector drawing system.
#include "effects/vector/VectorSystem.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "effects/vector/QuadList.h"
#include "effects/vector/VectorObject.h"
#include "engine/App.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/scene/Brell3D.h"
#include "ui/App.h"

#include <cmath>
#include <new>

namespace {

base::_SMatrix Identity()
{
	base::_SMatrix m = {};
	m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
	return m;
}

constexpr int kInitialListCapacity = 16;
// Where Render writes its pool statistics; each row argument moves the text down kStatsRowHeight
// pixels.
constexpr int kVectorStatsX = 300;
constexpr int kVectorStatsY = 670;
constexpr int kStatsRowHeight = 16;

// Fallback depth and reciprocal w for screen vertices when there is no 3D singleton.
float ScreenZ() { return IBrell3D::m_pSingleton ? IBrell3D::m_pSingleton->m_fScreenVertexZ : 0.0f; }
float ScreenRHW() { return IBrell3D::m_pSingleton ? IBrell3D::m_pSingleton->m_fScreenVertexRHW : 100.0f; }

// Lines are on without a config; otherwise a Render2DLines of zero turns every DrawLine into a
// no-op that returns -1.
bool VectorLinesOn()
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	return !config || config->Render2DLines != 0;
}

}  // namespace

// The quad lists exist only if the device singleton exists at construction; otherwise Render
// reports once and draws nothing. m_Main's lines are the pool that line ids index.
C2DVectorSystem::C2DVectorSystem()
{
	if (IBrell3DHal::m_pSingleton) {
		m_pScreen = new TQuadList<SScreenVertex>(kQuadListVertices, kQuadListTriangles, kScreenVertexFormat);
		m_pScene = new TQuadList<SSceneVertex>(kQuadListVertices, kQuadListTriangles, kSceneVertexFormat);
	}
	m_Main.transform = Identity();
	m_Main.lines.reserve(kInitialListCapacity);
	m_FreeIds.reserve(kInitialListCapacity);
	m_Next.reserve(kInitialListCapacity);
	m_Prev.reserve(kInitialListCapacity);
	m_InUse.reserve(kInitialListCapacity);
	m_QueuedObjects.reserve(kInitialListCapacity);
	m_QueuedInstances.reserve(kInitialListCapacity);
}

C2DVectorSystem::~C2DVectorSystem()
{
	delete m_pScreen;
	delete m_pScene;
	if (m_pMaterial)
		m_pMaterial->Release();
}

O2DS::I2DDC* C2DVectorSystem::Get2DDC()
{
	O2DS::C2DApp* ui = O2DS::C2DApp::GetApp();
	return ui ? ui->GetI2DDC() : nullptr;
}

// Pops an id from the free stack, growing the pool by kLineBlock records when the stack is empty.
// It appends the id to the tail of the live list in m_Prev/m_Next, so Render walks lines in
// creation order. After growth from n records, ids n to n+kLineBlock-1 are pushed, so
// n+kLineBlock-1 is handed out first.
int C2DVectorSystem::CreateLine()
{
	if (m_FreeIds.empty()) {
		const int n = static_cast<int>(m_Main.lines.size());
		// A whole block must fit under kMaxLineRecords; otherwise the call returns -1, with a
		// single report per system.
		if (n + kLineBlock > kMaxLineRecords) {
			if (!m_bReportedFull) {
				m_bReportedFull = true;
				base::BrellAssert(1, "C2DVectorSystem: the line pool is full (%d records); no more lines are drawn",
				                  n);
			}
			return -1;
		}
		m_Main.lines.resize(static_cast<size_t>(n + kLineBlock), SLineRecord{});
		m_Next.resize(m_Main.lines.size(), -1);
		m_Prev.resize(m_Main.lines.size(), -1);
		m_InUse.resize(m_Main.lines.size(), 0);
		for (int i = 0; i < kLineBlock; ++i)
			m_FreeIds.push_back(n + i);
	}
	const int id = m_FreeIds.back();
	m_FreeIds.pop_back();
	m_InUse[static_cast<size_t>(id)] = 1;
	m_Prev[static_cast<size_t>(id)] = m_iTail;
	m_Next[static_cast<size_t>(id)] = -1;
	if (m_iTail >= 0)
		m_Next[static_cast<size_t>(m_iTail)] = id;
	else
		m_iHead = id;
	m_iTail = id;
	++m_iUsed;
	return id;
}

// Unlinks the id from the live list and pushes it on the free stack. The id is not checked, so
// only live ids may be passed; the record's contents stay.
void C2DVectorSystem::ReleaseLine(int id)
{
	const size_t i = static_cast<size_t>(id);
	const int prev = m_Prev[i], next = m_Next[i];
	if (prev >= 0)
		m_Next[static_cast<size_t>(prev)] = next;
	else
		m_iHead = next;
	if (next >= 0)
		m_Prev[static_cast<size_t>(next)] = prev;
	else
		m_iTail = prev;
	m_InUse[i] = 0;
	--m_iUsed;
	m_FreeIds.push_back(id);
}

// One report per system covers all refused ids, whatever the operation.
bool C2DVectorSystem::Usable(int id, const char* operation)
{
	if (id >= 0 && id < Records() && m_InUse[static_cast<size_t>(id)])
		return true;
	if (!m_bReportedBadId) {
		m_bReportedBadId = true;
		base::BrellAssert(1, "C2DVectorSystem::%s: line %d is not in use; refused", operation, id);
	}
	return false;
}

void C2DVectorSystem::Set3DMode(int id, int mode)
{
	if (Usable(id, "Set3DMode"))
		m_Main.lines[static_cast<size_t>(id)].mode = mode;
}

// A lifetime of 0 never expires, -1 marks a next-render line, and a positive value sets expiry to
// game time plus lifetime. mode is reset to screen; the 3D DrawLine sets it to 1 afterwards.
void C2DVectorSystem::SetLine(int id, float x1, float y1, float z1, float x2, float y2, float z2, int lifetime,
                              int colour)
{
	if (!Usable(id, "SetLine"))
		return;
	SLineRecord& r = m_Main.lines[static_cast<size_t>(id)];
	r.p1[0] = x1;
	r.p1[1] = y1;
	r.p1[2] = z1;
	r.p2[0] = x2;
	r.p2[1] = y2;
	r.p2[2] = z2;
	r.colour = static_cast<uint32_t>(colour);
	r.mode = 0;
	if (lifetime == 0)
		r.expiry = 0;
	else if (lifetime == -1)
		r.expiry = kExpiryNextRender;
	else
		r.expiry = base::blGlobal.GameTime + static_cast<uint32_t>(lifetime);
}

// Empties the pool and its lists; the next CreateLine grows from 0. Markers and queued instances
// are not touched, and earlier ids become invalid.
void C2DVectorSystem::DeleteAllLines()
{
	m_FreeIds.clear();
	m_Main.lines.clear();
	m_Next.clear();
	m_Prev.clear();
	m_InUse.clear();
	m_iHead = m_iTail = -1;
	m_iUsed = 0;
}

// Screen lines lie at z 0 in mode 0. Returns the id, or -1 when lines are off or the pool is full.
int C2DVectorSystem::DrawLine(const base::tagPOINT2DI& a, const base::tagPOINT2DI& b, uint32_t colour, int lifetime)
{
	if (!VectorLinesOn())
		return -1;
	const int id = CreateLine();
	if (id >= 0)
		SetLine(id, static_cast<float>(a.x), static_cast<float>(a.y), 0.0f, static_cast<float>(b.x),
		        static_cast<float>(b.y), 0.0f, lifetime, static_cast<int>(colour));
	return id;
}

int C2DVectorSystem::DrawLine(const base::SVector3D& a, const base::SVector3D& b, uint32_t colour, int lifetime)
{
	if (!VectorLinesOn())
		return -1;
	// Non-finite points are dropped before an id is taken, so no record is left unset.
	if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z) || !std::isfinite(b.x) ||
	    !std::isfinite(b.y) || !std::isfinite(b.z))
		return -1;
	const int id = CreateLine();
	if (id < 0)
		return -1;
	SetLine(id, a.x, a.y, a.z, b.x, b.y, b.z, lifetime, static_cast<int>(colour));
	Set3DMode(id, 1);
	return id;
}

void C2DVectorSystem::Add2DCircleAt3DPos(const base::SVector3D& position, float radius, uint32_t colour,
                                         float minimumPixels)
{
	// Markers go into fixed arrays of kMaxMarkers, which each Render empties.
	if (m_iCircles >= kMaxMarkers) {
		base::BrellAssert(1, "C2DVectorSystem::Add2DCircleAt3DPos() No Free line left!");
		return;
	}
	m_Circles[m_iCircles++] = {position, colour, radius, minimumPixels};
}

void C2DVectorSystem::AddRectAt3DPos(const base::SVector3D& position, float size, uint32_t colour,
                                     float minimumPixels, bool frame)
{
	if (m_iRects >= kMaxMarkers) {
		base::BrellAssert(1, "C2DVectorSystem::Add2DCircleAt3DPos() No Free line left!");
		return;
	}
	m_Rects[m_iRects++] = {position, colour, size, minimumPixels, frame};
}

// A copy of the live records in list order, which is creation order.
std::vector<SLineRecord> C2DVectorSystem::LiveLines() const
{
	std::vector<SLineRecord> out;
	for (int id = m_iHead; id >= 0; id = m_Next[static_cast<size_t>(id)])
		out.push_back(m_Main.lines[static_cast<size_t>(id)]);
	return out;
}

// A line is written as a degenerate quad: vertices 0 and 1 at the start, 2 and 3 at the end,
// between the list's Begin and Flush.
void C2DVectorSystem::WriteScreenQuad(float x1, float y1, float x2, float y2, uint32_t colour)
{
	const float z = ScreenZ(), rhw = ScreenRHW();
	SScreenVertex* v = m_pScreen->Reserve();
	v[0] = {x1, y1, z, rhw, colour};
	v[1] = v[0];
	v[2] = {x2, y2, z, rhw, colour};
	v[3] = v[2];
	m_pScreen->AddQuadIndices();
}

void C2DVectorSystem::WriteSceneQuad(const float* p1, const float* p2, uint32_t colour)
{
	SSceneVertex* v = m_pScene->Reserve();
	v[0] = {p1[0], p1[1], p1[2], colour};
	v[1] = v[0];
	v[2] = {p2[0], p2[1], p2[2], colour};
	v[3] = v[2];
	m_pScene->AddQuadIndices();
}

// With ownLines false, the model's lines are drawn every time and nothing is freed. With true,
// instance is the pool, and its records are reached by id through the live list.
void C2DVectorSystem::RenderMeshArray(const S2DVectorInstance& instance, bool ownLines)
{
	if (!ownLines) {
		// A vector model's instance: its own lines, kept by the model.
		for (const SLineRecord& r : instance.lines) {
			if (r.mode)
				WriteSceneQuad(r.p1, r.p2, r.colour);
			else
				WriteScreenQuad(r.p1[0], r.p1[1], r.p2[0], r.p2[1], r.colour);
		}
		return;
	}
	const uint32_t now = base::blGlobal.GameTime;
	for (int id = m_iHead; id >= 0;) {
		// next is read before the line may be released.
		const int next = m_Next[static_cast<size_t>(id)];
		const SLineRecord& r = instance.lines[static_cast<size_t>(id)];
		// expiry 0 means never, and a timed line is drawn while game time is at most its expiry. A
		// line set at time 100 with lifetime 5 expires at 105, so the first render at 106 skips it
		// and frees it.
		const bool expired = r.expiry != 0 && r.expiry != kExpiryNextRender && r.expiry < now;
		if (!expired) {
			if (r.mode)
				WriteSceneQuad(r.p1, r.p2, r.colour);
			else
				WriteScreenQuad(r.p1[0], r.p1[1], r.p2[0], r.p2[1], r.colour);
		}
		if (r.expiry == kExpiryNextRender || expired)
			ReleaseLine(id);
		id = next;
	}
}

// Uses 16 segments up to 100 pixels and 32 above, written straight into the screen list rather
// than through the pool.
void C2DVectorSystem::DrawPixelCircle(const base::tagPOINT2DI& centre, float radius, uint32_t colour)
{
	const int n = radius <= 100.0f ? 16 : 32;
	const float step = 6.2831855f / static_cast<float>(n);
	float px = static_cast<float>(centre.x + static_cast<int>(radius));
	float py = static_cast<float>(centre.y);
	for (float i = 1.0f; i <= static_cast<float>(n); i += 1.0f) {
		const float angle = i * step;
		const float x = static_cast<float>(centre.x + static_cast<int>(std::cos(angle) * radius));
		const float y = static_cast<float>(centre.y + static_cast<int>(std::sin(angle) * radius));
		WriteScreenQuad(px, py, x, y, colour);
		px = x;
		py = y;
	}
}

base::SVector3D C2DVectorSystem::CameraUp() const
{
	// The camera's own matrix (the inverse of the view): its up axis is the
	// unit y taken through the rotation part, that is row 1.
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	const base::_SMatrix* camera = device ? device->GetTransform(TT_CAMERA) : nullptr;
	if (!camera)
		return base::SVector3D::UNIT_Y;
	return base::SVector3D(camera->m[1][0], camera->m[1][1], camera->m[1][2]);
}

// Rectangle markers are drawn through DrawLine as next-render lines; since the pool was already
// walked this frame, they show in the next Render. Circles are written directly in this one. Both
// arrays are emptied after use.
void C2DVectorSystem::RenderMarkers()
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	const base::SVector3D up = CameraUp();
	// The pixel length of a scene length at a position, at least minimum.
	auto pixels = [&](const base::SVector3D& position, float length, float minimum, float p[2]) {
		float q[2] = {};
		device->GetScreenCoordinateFromScene(p, position, true);
		const base::SVector3D top(position.x + up.x * length, position.y + up.y * length, position.z + up.z * length);
		device->GetScreenCoordinateFromScene(q, top, true);
		// The pixel distance between the projections of position and of a point length along the
		// camera up: 10 pixels with minimum 4 gives 10, and a non-finite size gives the minimum.
		const float size = std::hypot(q[0] - p[0], q[1] - p[1]);
		return size < minimum || !std::isfinite(size) ? minimum : size;
	};
	for (int i = 0; i < m_iCircles; ++i) {
		const SCircleMarker& c = m_Circles[i];
		float p[2] = {};
		const float radius = pixels(c.position, c.radius, c.minimum, p);
		if (std::isfinite(p[0]) && std::isfinite(p[1]))
			DrawPixelCircle({static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1])}, radius, c.colour);
	}
	m_iCircles = 0;
	for (int i = 0; i < m_iRects; ++i) {
		const SRectMarker& r = m_Rects[i];
		float p[2] = {};
		const float s = pixels(r.position, r.size, r.minimum, p);
		if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
			continue;
		// h is half the size: s = 30 gives h = 15 and, for a corner-bracket marker, ticks of 6
		// pixels, never under 2.
		const int h = static_cast<int>(s * 0.5f);
		const int x = static_cast<int>(p[0]), y = static_cast<int>(p[1]);
		const int l = x - h, rt = x + h, t = y - h, b = y + h;
		const uint32_t c = r.colour;
		// frame draws the full outline; otherwise only the corner brackets are drawn.
		if (r.frame) {
			DrawLine({l, t}, {rt, t}, c, -1);
			DrawLine({rt, t}, {rt, b}, c, -1);
			DrawLine({rt, b}, {l, b}, c, -1);
			DrawLine({l, b}, {l, t}, c, -1);
			continue;
		}
		int tick = static_cast<int>(s * 0.2f);
		if (tick < 2)
			tick = 2;
		DrawLine({l, t}, {l + tick, t}, c, -1);
		DrawLine({l, t}, {l, t + tick}, c, -1);
		DrawLine({rt, t}, {rt - tick, t}, c, -1);
		DrawLine({rt, t}, {rt, t + tick}, c, -1);
		DrawLine({rt, b}, {rt - tick, b}, c, -1);
		DrawLine({rt, b}, {rt, b - tick}, c, -1);
		DrawLine({l, b}, {l + tick, b}, c, -1);
		DrawLine({l, b}, {l, b - tick}, c, -1);
	}
	m_iRects = 0;
}

// Per frame, in order: create the material once, reset the world transform, print pool statistics,
// and begin both lists. Then draw the pool, each queued model instance and the markers, flush, and
// clear the queue.
void C2DVectorSystem::Render(int row)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!m_pScreen || !m_pScene || !device) {
		if (!m_bReportedUninitialised) {
			m_bReportedUninitialised = true;
			base::BrellAssert(1, "C2DVectorSystem: uninitialized render call.");
		}
		return;
	}
	if (!m_pMaterial) {
		SMaterialDesc desc = {};
		desc.entryCount = 1;
		desc.entries[0].effectCode = MakeFourCC("2dvs");
		device->CreateMaterial(&desc, &m_pMaterial);
		m_pScreen->SetMaterial(m_pMaterial);
		m_pScene->SetMaterial(m_pMaterial);
	}
	const base::_SMatrix identity = Identity();
	device->SetTransform(TT_WORLD, &identity);
	CApp::FastTextOut(kVectorStatsX, kVectorStatsY + kStatsRowHeight * row, "2dvector sys: used:%d available:%d array:%d    ",
	                  LinesInUse(), FreeIds(), Records());
	m_pScreen->Begin();
	m_pScene->Begin();
	RenderMeshArray(m_Main, true);
	for (size_t i = 0; i < m_QueuedObjects.size(); ++i) {
		C2DVectorObject* object = m_QueuedObjects[i];
		const int index = m_QueuedInstances[i];
		const int count = object->InstanceCount();
		// Queued indices are checked only here; a bad one is reported and skipped.
		if (index < 0 || index >= count) {
			base::BrellAssert(1, "Index (%u) out of bounds ([0..%u[).", static_cast<unsigned>(index),
			                  static_cast<unsigned>(count));
			continue;
		}
		RenderMeshArray(*object->InstanceAt(index), false);
	}
	RenderMarkers();
	m_pScreen->Flush();
	m_pScene->Flush();
	m_QueuedObjects.clear();
	m_QueuedInstances.clear();
}

// The object pointer is kept until the end of the next Render, so the object must live that long.
void C2DVectorSystem::QueueInstance(C2DVectorObject* object, int instance)
{
	if (!object)
		return;
	m_QueuedObjects.push_back(object);
	m_QueuedInstances.push_back(instance);
}

IPlotter* C2DVectorSystem::CreatePlotter() { return new (std::nothrow) CPlotter(this); }

// Must be given a plotter from CreatePlotter.
void C2DVectorSystem::DeletePlotter(IPlotter* plotter) { delete static_cast<CPlotter*>(plotter); }

base::IBComInterface* Create2DVectorSystem() { return new (std::nothrow) C2DVectorSystem(); }
