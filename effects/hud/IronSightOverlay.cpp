// The iron sight's overlay: the mask and solid circles built into the solid
// buffer at load, and each frame the rectangles, the lines, scales, circle
// outlines and seven-segment digits of the line buffer, the target
// indicator and its distance.
#include "base/Brell3DMath.h"
#include "effects/hud/IronSight.h"

#include "base/Global.h"
#include "base/Logging.h"
#include "effects/hud/HudMath.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/scene/Brell3D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using base::kPi;
using base::kTwoPi;

struct SPoint
{
	float x, y;
};

// The two values every screen vertex takes as its z and rhw.
void ScreenDepth(float& z, float& rhw)
{
	// When no IBrell3D singleton exists, z falls back to 0 and rhw to 100. These are the same
	// defaults that SSolidWriter and the per-frame callers start from before calling this.
	z = IBrell3D::m_pSingleton ? IBrell3D::m_pSingleton->m_fScreenVertexZ : 0.0f;
	rhw = IBrell3D::m_pSingleton ? IBrell3D::m_pSingleton->m_fScreenVertexRHW : 100.0f;
}

// The seven segments between the six points of a digit cell.
constexpr SPoint kCellPoints[6] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}};
// Each pair indexes kCellPoints in a cell one unit wide and two tall. Segment 0 joins (0,0)-(1,0),
// the top bar, segment 3 joins (0,1)-(1,1), the middle bar, and segment 6 joins (0,2)-(1,2), the
// bottom bar.
constexpr int kSegments[7][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 5}, {4, 5}};
// Bit s: segment s is lit.
constexpr uint8_t kDigitSegments[10] = {
    0x77,  // 0: 0 1 2 4 5 6
    0x24,  // 1: 2 5
    0x5D,  // 2: 0 2 3 4 6
    0x6D,  // 3: 0 2 3 5 6
    0x2E,  // 4: 1 2 3 5
    0x6B,  // 5: 0 1 3 5 6
    0x7B,  // 6: 0 1 3 4 5 6
    0x25,  // 7: 0 2 5
    0x7F,  // 8: all
    0x6F,  // 9: 0 1 2 3 5 6
};

}  // namespace

// Vertices written into the locked solid buffer from its first free vertex.
struct CIronSight::SSolidWriter
{
	SScreenVertex* base = nullptr;  // the vertex at index start
	// The absolute index in the solid buffer of the vertex that base points to. Append adds it to
	// each batch's first index so the batch can be drawn from the stream's start.
	int start = 0;
	// Counts the vertices written relative to base. LoadMask adds it to m_iSolidVertices only
	// after the buffer unlocks successfully.
	int used = 0;
	uint32_t colour = 0;
	// These are filled by ScreenDepth before any vertex is written.
	float z = 0.0f, rhw = 100.0f;
};

// Logs at most once per flag, so an overflow repeated every load or frame gives a single warning.
// The buffer name is chosen by the first letter of what: "lines" gives "line", and any other text
// gives "solid". The key prints as empty when there is no database or no key.
void CIronSight::ReportOverflow(bool& reported, const char* what)
{
	if (reported)
		return;
	reported = true;
	IObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	const char* key = odb && m_Key ? odb->GetKeyName(m_Key) : nullptr;
	logging.Log(base::LOG_WARN, "CIronSight: definition \"%s\": %s beyond the %s buffer dropped", key ? key : "",
	            what, what[0] == 'l' ? "line" : "solid");
}

namespace {

// Appends one fan or strip of the points when it fits; the batch it makes,
// or a count of 0 when it was dropped.
SDrawBatch Append(SScreenVertex* base, int start, int& used, const std::vector<SPoint>& points, int kind,
                  int primitives, uint32_t colour, float z, float rhw)
{
	// A primitive that would pass kIronSightSolidVertices, counted from the buffer's start, is
	// rejected whole, so no partial fan is written. For example, start 100, used 20 and 12 points
	// need room up to 132. Vertices go to base[used + i], relative to the locked pointer.
	const int count = static_cast<int>(points.size());
	if (start + used + count > kIronSightSolidVertices)
		return SDrawBatch{0, 0, kind};
	for (int i = 0; i < count; ++i)
		base[used + i] = SScreenVertex{points[static_cast<size_t>(i)].x, points[static_cast<size_t>(i)].y, z, rhw, colour};
	const SDrawBatch batch{start + used, primitives, kind};
	used += count;
	return batch;
}

}  // namespace

// Covers the area outside one or two elliptical holes with fans. cx and cy are the offset centre.
// R is the vertical radius and Rx the horizontal one, and the hole centres lie D either side of
// cx. For example, cy 300 and radius 0.8 give R 240; squash 0.25 gives Rx 300; distance 1 gives
// centres at cx ± 120. dA is a quarter turn split into steps segments, and steps 0 makes every arc
// point coincide.
void CIronSight::BuildMask(SSolidWriter& out, int steps, float radius, float squash, float distance, uint32_t colour)
{
	const float cx = m_fScaleX * 0.5f + m_fOffsetX, cy = m_fScaleY * 0.5f + m_fOffsetY;
	const float R = cy * radius, Rx = R * (1.0f + squash), D = R * distance * 0.5f;
	const float cxL = cx - D, cxR = cx + D;
	const float dA = steps > 0 ? kTwoPi / static_cast<float>(4 * steps) : 0.0f;
	auto at = [&](float a, float centre) { return SPoint{std::cos(a) * Rx + centre, std::sin(a) * R + cy}; };
	std::vector<SPoint> points;
	points.reserve(static_cast<size_t>(steps) + 4);
	// A dropped fan is reported once, but the following fans are still tried.
	auto add = [&](int primitives) {
		const SDrawBatch batch =
		    Append(out.base, out.start, out.used, points, PRIM_TRIANGLEFAN, primitives, colour, out.z, out.rhw);
		if (batch.count > 0)
			m_Batches.Add(batch);
		else
			ReportOverflow(m_bSolidOverflowReported, "solid geometry");
	};
	// The corner fans: centre, second, steps + 1 arc points, last.
	struct SCorner
	{
		SPoint centre, second;
		// start is the arc's first angle, arcCentre is the x of the hole it follows, and lift
		// moves each arc point down; only the top-left corner lifts, by one.
		float start, arcCentre, lift;
		SPoint last;
	};
	// Each fan runs from a screen corner through a quarter of one hole's edge. Angles grow
	// clockwise on screen because y grows downward: the top-left fan goes from the left hole's
	// leftmost point at -π to its top at -π/2. 2*cx and 2*cy are the far edges of the area centred
	// on cx, cy.
	const SCorner corners[4] = {
	    {{0, 0}, {0, cy + 1}, -kPi, cxL, 1.0f, {cxL, 0}},
	    {{2 * cx, 0}, {cxR, 0}, -kPi / 2, cxR, 0.0f, {2 * cx, cy}},
	    {{2 * cx, 2 * cy}, {2 * cx, cy}, 0.0f, cxR, 0.0f, {cxR, 2 * cy}},
	    {{0, 2 * cy}, {cxL, 2 * cy}, kPi / 2, cxL, 0.0f, {0, cy}},
	};
	for (const SCorner& c : corners) {
		points.assign({c.centre, c.second});
		// Gives steps + 1 arc points, with i = 0 taken at exactly start. Together with the three
		// fixed points that makes steps + 4 vertices, and so steps + 2 triangles.
		for (int i = 0; i <= steps; ++i) {
			SPoint p = at(c.start + (i ? static_cast<float>(i) * dA : 0.0f), c.arcCentre);
			p.y += c.lift;
			points.push_back(p);
		}
		points.push_back(c.last);
		add(steps + 2);
	}
	// At distance 0 the holes coincide and the four corners cover everything. Otherwise gaps are
	// left above and below where the holes meet.
	if (distance != 0.0f) {
		// Between the two holes, above and below their overlap, each fan
		// stays on its own ellipse's side of the centre line.
		const float h = R * std::sqrt(std::max(0.0f, 4.0f - distance * distance)) * 0.5f;
		struct SMiddle
		{
			float y, arcCentre, start, direction, lastY;
			bool left;
		};
		const SMiddle middles[4] = {
		    {0.0f, cxL, -kPi / 2, 1.0f, cy - h, true},
		    {0.0f, cxR, -kPi / 2, -1.0f, cy - h, false},
		    {2 * cy, cxL, kPi / 2, -1.0f, cy + h, true},
		    {2 * cy, cxR, kPi / 2, 1.0f, cy + h, false},
		};
		for (const SMiddle& m : middles) {
			// Each fan starts on the top or bottom edge over cx, then goes over its hole's centre,
			// along the arc toward the centre line, and ends at (cx, cy ∓ h).
			points.assign({{cx, m.y}, {m.arcCentre, m.y}});
			int arc = 0;
			for (int i = 0; i <= steps; ++i) {
				const SPoint p = at(m.start + (i ? m.direction * static_cast<float>(i) * dA : 0.0f), m.arcCentre);
				// Stops at the first point not strictly on its own side; a NaN coordinate also
				// stops the arc. The fan then has 2 + arc + 1 points, giving 1 + arc triangles.
				if (m.left ? !(p.x < cx) : !(p.x > cx))
					break;
				points.push_back(p);
				++arc;
			}
			points.push_back({cx, m.lastY});
			add(1 + arc);
		}
	}
}

// Any earlier mask is cleared first. iSteps is clamped to [0, kIronSightMaxSteps], and fDistance
// to ±kIronSightMaxDistance, with a non-finite distance becoming 0. The mask is written after the
// vertices already in the solid buffer. m_iSolidVertices advances only when lock and unlock both
// succeed, so a failed load leaves the space for the next builder.
void CIronSight::LoadMask(long key)
{
	if (m_bMask)
		ClearMask();
	IObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	const int steps = std::clamp(odb ? odb->QueryIntValue(key, "iSteps", nullptr) : 0, 0, kIronSightMaxSteps);
	const float radius = odb ? odb->QueryFloatValue(key, "fRadius", nullptr) : 0.0f;
	const float squash = odb ? odb->QueryFloatValue(key, "fSquash", nullptr) : 0.0f;
	float distance = odb ? odb->QueryFloatValue(key, "fDistance", nullptr) : 0.0f;
	distance = std::isfinite(distance) ? std::clamp(distance, -kIronSightMaxDistance, kIronSightMaxDistance) : 0.0f;
	const uint32_t colour = ParseColour(odb ? odb->QueryStringValue(key, "sColor", static_cast<const char*>(nullptr)) : nullptr);
	m_iMaskSteps = steps;
	m_fMaskRadius = radius;
	m_fMaskSquash = squash;
	m_fMaskDistance = distance;
	m_uMaskColour = colour;

	const uint32_t batches = m_Batches.GetSize();
	void* data = nullptr;
	// The lock begins at the first free vertex, given as a byte offset. The device calls return 1
	// on success here.
	const uint32_t offset = static_cast<uint32_t>(m_iSolidVertices) * sizeof(SScreenVertex);
	if (!m_pSolidBuffer || m_pSolidBuffer->Lock(offset, 0, &data, 0) != 1 || !data) {
		ClearMask();
		return;
	}
	SSolidWriter out;
	out.base = static_cast<SScreenVertex*>(data);
	out.start = m_iSolidVertices;
	ScreenDepth(out.z, out.rhw);
	BuildMask(out, steps, radius, squash, distance, colour);
	if (m_pSolidBuffer->Unlock() != 1) {
		// Drops the batches BuildMask added in this call, because their vertices cannot be relied
		// on after a failed unlock.
		m_Batches.Resize(batches);
		ClearMask();
		return;
	}
	m_iSolidVertices += out.used;
	logging.Log(0, "CIronSight(): filled mask with %d vertices", out.used);
	m_bMask = true;
	logging.Log(0, "CIronSight(): mask was initialized, radius = %f, steps = %d", static_cast<double>(radius), steps);
}

// Builds an arc from c.from to c.to in c.steps segments. A border of 0 gives a filled fan around
// the centre; otherwise it gives a ring strip of width border. For example, 8 steps with a border
// give 18 points and 16 triangles. Nothing is built when the buffer is full or the lock fails.
void CIronSight::BuildSolidCircle(const SIronSightCircle& c)
{
	void* data = nullptr;
	const uint32_t offset = static_cast<uint32_t>(m_iSolidVertices) * sizeof(SScreenVertex);
	if (m_iSolidVertices >= kIronSightSolidVertices || !m_pSolidBuffer ||
	    m_pSolidBuffer->Lock(offset, 0, &data, 0) != 1 || !data)
		return;
	float z = 0.0f, rhw = 100.0f;
	ScreenDepth(z, rhw);
	const float step = c.steps > 0 ? (c.to - c.from) / static_cast<float>(c.steps) : 0.0f;
	std::vector<SPoint> points;
	points.reserve(2 * static_cast<size_t>(c.steps) + 2);
	int kind = PRIM_TRIANGLEFAN, primitives = c.steps;
	if (c.border == 0.0f) {
		points.push_back({c.x, c.y});
		for (int i = 0; i <= c.steps; ++i) {
			const float a = c.from + static_cast<float>(i) * step;
			points.push_back({std::cos(a) * c.radius + c.x, std::sin(a) * c.radius + c.y});
		}
	} else {
		kind = PRIM_TRIANGLESTRIP;
		primitives = 2 * c.steps;
		const float inner = c.radius - c.border;
		for (int i = 0; i <= c.steps; ++i) {
			const float a = c.from + static_cast<float>(i) * step;
			points.push_back({std::cos(a) * c.radius + c.x, std::sin(a) * c.radius + c.y});
			points.push_back({std::cos(a) * inner + c.x, std::sin(a) * inner + c.y});
		}
	}
	int used = 0;
	const SDrawBatch batch = Append(static_cast<SScreenVertex*>(data), m_iSolidVertices, used, points, kind,
	                                primitives, c.colour, z, rhw);
	// The buffer is unlocked before the result is examined, so no return path leaves it locked.
	m_pSolidBuffer->Unlock();
	// A used count of 0 means Append rejected the arc for lack of room.
	if (used == 0) {
		ReportOverflow(m_bSolidOverflowReported, "solid geometry");
		return;
	}
	// A circle of zero steps still takes its two vertices but adds no batch.
	if (batch.count > 0)
		m_Batches.Add(batch);
	m_iSolidVertices += used;
}

// --- Each frame ---

bool CIronSight::AddLine(float x0, float y0, float x1, float y1, uint32_t colour)
{
	// There is no cursor outside Render or after the line buffer failed to lock. Callers treat
	// false as the signal to stop adding.
	if (!m_pLineCursor)
		return false;
	// Each line takes a vertex pair, so the check needs room for two.
	if (m_iLineVertices + 2 > kIronSightLineVertices) {
		ReportOverflow(m_bLineOverflowReported, "lines");
		return false;
	}
	float z = 0.0f, rhw = 100.0f;
	ScreenDepth(z, rhw);
	m_pLineCursor[0] = SScreenVertex{x0, y0, z, rhw, colour};
	m_pLineCursor[1] = SScreenVertex{x1, y1, z, rhw, colour};
	m_pLineCursor += 2;
	m_iLineVertices += 2;
	return true;
}

// Digits outside 0–9 are ignored. Segment s is drawn when bit s of its mask is set. w scales the
// cell's width and h each half, so a digit is 2h tall; for example, 7 (0x25) draws segments 0, 2
// and 5. Drawing stops at the first line the buffer refuses.
void CIronSight::DrawDigit(int digit, float x, float y, float w, float h, uint32_t colour)
{
	if (digit < 0 || digit > 9)
		return;
	for (int s = 0; s < 7; ++s) {
		if (!(kDigitSegments[digit] & (1u << s)))
			continue;
		const SPoint& a = kCellPoints[kSegments[s][0]];
		const SPoint& b = kCellPoints[kSegments[s][1]];
		if (!AddLine(w * a.x + x, h * a.y + y, w * b.x + x, h * b.y + y, colour))
			return;
	}
}

// A subBars value of 0 counts as 1. Ticks k = 0..n give n + 1 lines, centred on s.x or s.y through
// k − n/2. For example, bars 4, subBars 2, gridSize 10 and zoom 1 give offsets −40..40 in steps of
// 10, with major bars at the even k. With odd n, the integer division leaves one more tick on the
// positive side.
void CIronSight::DrawScale(const SIronSightScale& s)
{
	const int sub = s.subBars ? s.subBars : 1;
	const int n = s.bars * sub;
	const float ratio = GetZoomFactor();
	for (int k = 0; k <= n; ++k) {
		const float offset = static_cast<float>(k - n / 2) * ratio * s.gridSize;
		const bool bar = k % sub == 0;
		// Minor ticks begin subBarOffset along the tick, while major bars begin at the scale's
		// edge.
		const float from = bar ? 0.0f : s.subBarOffset;
		const float length = bar ? s.barHeight : s.subBarHeight;
		const uint32_t colour = bar ? s.barColour : s.subBarColour;
		bool added;
		if (!s.vertical) {
			const float x = s.x + offset, y = s.y + m_fOffsetY + from;
			added = AddLine(x, y, x, y + length, colour);
		} else {
			const float y = s.y + offset, x = s.x + m_fOffsetX + from;
			added = AddLine(x, y, x + length, y, colour);
		}
		if (!added)
			return;
	}
}

// Rectangles are drawn at once through the quad list, with their four corners used as given, not
// through the line buffer. Begin, SetMaterial, then one Reserve and AddQuadIndices per rectangle,
// and finally Flush, is the order this follows.
void CIronSight::DrawRects()
{
	if (!m_pQuads || m_Rects.empty())
		return;
	float z = 0.0f, rhw = 100.0f;
	ScreenDepth(z, rhw);
	m_pQuads->Begin();
	m_pQuads->SetMaterial(m_pMaterial);
	for (const SIronSightRect& r : m_Rects) {
		SScreenVertex* v = m_pQuads->Reserve();
		for (int c = 0; c < 4; ++c)
			v[c] = SScreenVertex{r.corners[c][0], r.corners[c][1], z, rhw, r.colour};
		m_pQuads->AddQuadIndices();
	}
	m_pQuads->Flush();
}

// Passes the post effect's visible objects, or an empty list, and the camera to the indicator. The
// distance is drawn only when the indicator rendered and is locked. The distance is GetDistance ×
// rangeX × 10 truncated, so 12.34 with a rangeX of 1 gives 123. Values of 0 or below draw no
// digits.
void CIronSight::DrawTargetIndicator()
{
	if (!m_pIndicator)
		return;
	IPostFX* fx = m_pScene ? m_pScene->GetPostFX() : nullptr;
	static const base::TArray<SVisibleObject> kNone(0);
	const base::TArray<SVisibleObject>& candidates = fx ? fx->GetVisibleObjects() : kNone;
	const base::SVector3D camera = m_pScene ? m_pScene->GetCameraPosition() : base::SVector3D(0, 0, 0);
	const base::SVector3D direction = m_pScene ? m_pScene->GetCameraDirection() : base::SVector3D(0, 0, 1);
	m_pIndicator->Update(candidates, camera, direction);
	int box[4] = {};
	const bool drawn = m_pIndicator->Render(camera, direction, box);
	if (!drawn || !m_pIndicator->IsLocked())
		return;
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	const float rangeX = config ? config->RangeX : base::blGlobal.RangeX;
	const int n = hud::Truncate(m_pIndicator->GetDistance() * rangeX * 10.0f);
	if (n <= 0)
		return;
	// Sized from the scales of the first use, then kept.
	static const float w = m_fScaleX * 0.006f;
	static const float h = m_fScaleY * 0.007f;
	static const float gap = m_fScaleX * 0.003f;
	char digits[16];
	// A positive int fits in 16 characters, and count digits are drawn from box[0], each w + gap
	// to the right of the last.
	const int count = snprintf(digits, sizeof digits, "%d", n);
	float x = static_cast<float>(box[0]);
	const float y = static_cast<float>(box[3]) + h;
	for (int i = 0; i < count; ++i, x += w + gap)
		DrawDigit(digits[i] - '0', x, y, w, h, kIronSightDistanceColour);
}

// The line buffer is locked once per frame and reset to empty. The indicator digits, lines,
// scales, circle outlines and digit strings all go through AddLine, then are unlocked and drawn as
// one line list. Rectangles flush on their own before that, and the solid batches built at load
// are drawn last, in the order they were added.
void CIronSight::Render()
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		return;
	m_iLineVertices = 0;
	m_pLineCursor = nullptr;
	void* data = nullptr;
	if (m_pLineBuffer && m_pLineBuffer->Lock(0, 0, &data, 0) == 1 && data)
		m_pLineCursor = static_cast<SScreenVertex*>(data);

	DrawTargetIndicator();
	if (m_pMaterial)
		m_pMaterial->Apply(255);
	if (m_bReticle) {
		DrawRects();
		for (const SIronSightLine& l : m_Lines)
			if (!AddLine(l.x0, l.y0, l.x1, l.y1, l.colour))
				break;
		for (const SIronSightScale& s : m_Scales)
			DrawScale(s);
		for (const SIronSightCircle& c : m_Circles) {
			// Solid circles live in the solid buffer. Only outlines are drawn here, and they are
			// always the full circle whatever from and to hold; steps of 0 or below are skipped,
			// which also avoids dividing by zero.
			if (c.solid || c.steps <= 0)
				continue;
			const float step = kTwoPi / static_cast<float>(c.steps);
			for (int i = 0; i < c.steps; ++i) {
				const float a0 = static_cast<float>(i) * step, a1 = static_cast<float>(i + 1) * step;
				if (!AddLine(std::cos(a0) * c.radius + c.x, std::sin(a0) * c.radius + c.y,
				             std::cos(a1) * c.radius + c.x, std::sin(a1) * c.radius + c.y, c.colour))
					break;
			}
		}
		for (const SIronSightDigits& d : m_Digits) {
			float pen = d.x;
			for (const char* p = d.text.c_str() ? d.text.c_str() : ""; *p; ++p) {
				// Characters that are not digits are skipped without moving the pen, and each
				// drawn digit moves it stride × hSize.
				if (*p < '0' || *p > '9')
					continue;
				DrawDigit(*p - '0', pen, d.y, d.hSize, d.vSize, d.colour);
				pen += d.stride * d.hSize;
			}
		}
	}

	// The buffer must be unlocked before it can be a stream source for the draw below.
	if (m_pLineCursor)
		m_pLineBuffer->Unlock();
	m_pLineCursor = nullptr;
	if (m_iLineVertices > 0) {
		m_pLineBuffer->SetStreamSource(0, sizeof(SScreenVertex));
		// AddLine only writes pairs, so the count is always even, and half of it is the number of
		// lines.
		device->DrawPrimitive(PRIM_LINELIST, 0, static_cast<uint32_t>(m_iLineVertices / 2));
	}
	if (!m_Batches.Empty() && m_pSolidBuffer) {
		m_pSolidBuffer->SetStreamSource(0, sizeof(SScreenVertex));
		for (uint32_t i = 0; i < m_Batches.GetSize(); ++i) {
			const SDrawBatch& b = m_Batches[i];
			device->DrawPrimitive(static_cast<EPrimitiveType>(b.kind), static_cast<uint32_t>(b.first),
			                      static_cast<uint32_t>(b.count));
		}
	}
}
