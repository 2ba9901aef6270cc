/*
 * Projects scene points to screen pixels with one matrix that Clear builds from the view, the
 * projection and a viewport mapping. For each depth layer it keeps the highest horizon row reached
 * in each column. AddHorizonSegment writes into the layer of the segment's nearer end. The point
 * and box tests read the layers from the nearest up to the layer holding the tested object's
 * nearest depth. Rows grow downward, so a smaller row is higher on screen. The matrix is all zero
 * until Clear first runs.
 */
#include "render/scene/HorizonOcclusionMap.h"

#include "base/Global.h"
#include "base/InstanceMill.h"
#include "render/device/Brell3DHal.h"
#include "render/device/Plotter.h"

#include <algorithm>
#include <cmath>

namespace {

// The layers' colours in DrawDebug, nearest first.
constexpr uint32_t kLayerColours[kHorizonLayers] = {
    0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF00FFFFu, 0xFFFF00FFu,
    0xFFFFFF00u, 0xFFFFFFFFu, 0xFFFF0080u, 0xFF8000FFu, 0xFF80FF00u,
};

// A screen value as a whole pixel, truncated toward zero after it is
// clamped to one pixel beyond either edge (NaN counts as before the first).
int32_t ToPixel(float value, int32_t size)
{
	// With size 800, -5.3 gives -1, 812.0 gives 800 and 12.9 gives 12.
	if (!(value > -1.0f))
		return -1;
	if (value > static_cast<float>(size))
		return size;
	return static_cast<int32_t>(value);
}

// p * m for a row vector (x, y, z, 1).
void Project(const base::_SMatrix& m, const base::SVector3D& p, float out[4])
{
	for (int c = 0; c < 4; ++c)
		out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
}

// a * b: a acts first on a row vector.
base::_SMatrix Multiply(const base::_SMatrix& a, const base::_SMatrix& b)
{
	base::_SMatrix r{};
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			for (int k = 0; k < 4; ++k)
				r.m[i][j] += a.m[i][k] * b.m[k][j];
	return r;
}

}  // namespace

CHorizonOcclusionMap::CHorizonOcclusionMap() : CHorizonOcclusionMap(base::osGlobal.ClientWidth, base::osGlobal.ClientHeight)
{
}

// The height is capped at 32767 so that every row, including the height itself used as "no
// horizon", fits the int16_t rows.
CHorizonOcclusionMap::CHorizonOcclusionMap(int32_t width, int32_t height)
    : m_iWidth(std::max(width, 0)), m_iHeight(std::clamp(height, 0, 32767)), m_Layers(kHorizonLayers)
{
	for (int i = 0; i < kHorizonLayers; ++i) {
		SLayer& layer = m_Layers[static_cast<size_t>(i)];
		// baseDepth is the layer's near edge; with the default depth of 15, layer 3 starts at 45.
		layer.baseDepth = m_fLayerDepth * static_cast<float>(i);
		layer.rows.resize(static_cast<size_t>(m_iWidth));
		layer.depths.resize(static_cast<size_t>(m_iWidth));
		layer.empty = false;
		ResetLayer(layer);
	}
}

void CHorizonOcclusionMap::ResetLayer(SLayer& layer) const
{
	// A row equal to the height lies below every real row, so the first segment always replaces
	// it. Setting firstColumn past lastColumn lets the first segment's min and max overwrite both.
	std::fill(layer.rows.begin(), layer.rows.end(), static_cast<int16_t>(m_iHeight));
	std::fill(layer.depths.begin(), layer.depths.end(), 0.0f);
	layer.topRow = m_iHeight;
	layer.firstColumn = m_iWidth;
	layer.lastColumn = 0;
	layer.farDepth = layer.baseDepth;
	layer.empty = true;
}

bool CHorizonOcclusionMap::Clear()
{
	base::_SMatrix view{}, projection{};
	view.m[0][0] = view.m[1][1] = view.m[2][2] = view.m[3][3] = 1.0f;
	projection = view;
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton) {
		if (const base::_SMatrix* v = device->GetTransform(TT_VIEW))
			view = *v;
		if (const base::_SMatrix* p = device->GetTransform(TT_PROJECTION))
			projection = *p;
	}
	return Clear(view, projection);
}

bool CHorizonOcclusionMap::Clear(const base::_SMatrix& view, const base::_SMatrix& projection)
{
	for (SLayer& layer : m_Layers)
		if (!layer.empty)
			ResetLayer(layer);
	base::_SMatrix viewport{};
	// Applied before the divide by w: x becomes x*W/2 + w*W/2 and y becomes -y*H/2 + w*H/2. After
	// the divide, NDC x -1..1 spans columns 0..W and NDC y 1..-1 spans rows 0..H, so with W 800,
	// NDC x 0 gives column 400. z passes through undivided.
	viewport.m[0][0] = static_cast<float>(m_iWidth) * 0.5f;
	viewport.m[1][1] = static_cast<float>(m_iHeight) * -0.5f;
	viewport.m[2][2] = 1.0f;
	viewport.m[3][0] = static_cast<float>(m_iWidth) * 0.5f;
	viewport.m[3][1] = static_cast<float>(m_iHeight) * 0.5f;
	viewport.m[3][3] = 1.0f;
	m_Transform = Multiply(Multiply(view, projection), viewport);
	return true;
}

void CHorizonOcclusionMap::TransformToHorizonSpace(const base::SVector3D& point, base::SVector3D& out) const
{
	float v[4];
	Project(m_Transform, point, v);
	out = base::SVector3D{v[0] / v[3], v[1] / v[3], v[2]};
}

void CHorizonOcclusionMap::TransformToHorizonSpace(base::SVector3D& point) const
{
	float v[4];
	Project(m_Transform, point, v);
	// Raising w keeps corners at or behind the camera plane from dividing by zero or flipping
	// sign; they land far off screen and ToPixel clamps them.
	const float w = std::max(v[3], kHorizonMinBoxW);
	point = base::SVector3D{v[0] / w, v[1] / w, v[2]};
}

void CHorizonOcclusionMap::TransformToHorizonSpace(const base::CAxisBox& box, base::SVector3D corners[8]) const
{
	for (int i = 0; i < 8; ++i) {
		corners[i] = base::SVector3D{(i & 1) ? box.m_Max.x : box.m_Min.x, (i & 2) ? box.m_Max.y : box.m_Min.y,
		              (i & 4) ? box.m_Max.z : box.m_Min.z};
		TransformToHorizonSpace(corners[i]);
	}
}

bool CHorizonOcclusionMap::AddHorizonSegment(const base::SVector3D& a, const base::SVector3D& b)
{
	base::SVector3D pa, pb;
	TransformToHorizonSpace(a, pa);
	TransformToHorizonSpace(b, pb);
	const float zmin = std::min(pa.z, pb.z);
	// Both ends must lie in front of the camera, and the nearer end picks the layer. zmin 37 with
	// a layer depth of 15 goes to layer 2; zmin 150 or more lies past the ten layers.
	if (!(zmin > 0.0f))
		return false;
	if (!(zmin < m_fLayerDepth * kHorizonLayers))
		return false;
	SLayer& layer = m_Layers[static_cast<size_t>(static_cast<int>(zmin / m_fLayerDepth))];
	// last is measured from the truncated first column: ends at x 10.7 and 20.2 give first 10 and
	// last ToPixel(19.5) = 19.
	const int32_t first = ToPixel(std::min(pa.x, pb.x), m_iWidth);
	const int32_t last = ToPixel(static_cast<float>(first) + std::fabs(pa.x - pb.x), m_iWidth);
	// The larger y is the lower end on screen, so the segment is recorded at its lower end's row
	// and its farther end's depth.
	const int32_t row = ToPixel(std::max(pa.y, pb.y), m_iHeight);
	const float depth = std::max(pa.z, pb.z);
	const int32_t c0 = std::max(first, 0);
	const int32_t c1 = std::min(last, m_iWidth - 1);
	if (c0 > c1)
		return true;
	for (int32_t c = c0; c <= c1; ++c) {
		// A column keeps only its highest row, and its depth changes only together with that row.
		if (layer.rows[static_cast<size_t>(c)] > row) {
			layer.rows[static_cast<size_t>(c)] = static_cast<int16_t>(row);
			layer.depths[static_cast<size_t>(c)] = depth;
		}
	}
	layer.topRow = std::min(layer.topRow, row);
	layer.firstColumn = std::min(layer.firstColumn, c0);
	layer.lastColumn = std::max(layer.lastColumn, c1);
	layer.farDepth = std::max(layer.farDepth, depth);
	layer.empty = false;
	return true;
}

bool CHorizonOcclusionMap::IsVertexVisible(const base::SVector3D& point)
{
	base::SVector3D p;
	TransformToHorizonSpace(point, p);
	if (!(p.z >= 0.0f))
		return false;
	const int32_t column = ToPixel(p.x, m_iWidth);
	if (column < 0 || column >= m_iWidth)
		return false;
	const int32_t row = ToPixel(p.y, m_iHeight);
	// Only layers up to the point's own depth band are tested. A point beyond the last layer tests
	// all ten.
	const int deepest = p.z < m_fLayerDepth * kHorizonLayers ? static_cast<int>(p.z / m_fLayerDepth) : kHorizonLayers;
	for (int i = 0; i <= std::min(deepest, kHorizonLayers - 1); ++i) {
		const SLayer& layer = m_Layers[static_cast<size_t>(i)];
		if (layer.empty)
			continue;
		const size_t c = static_cast<size_t>(column);
		// The point is hidden when the column's horizon is at or above its row and the point is
		// either past the layer's farthest horizon or not nearer than that column's horizon.
		if (layer.rows[c] <= row && (p.z > layer.farDepth || !(p.z < layer.depths[c])))
			return false;
	}
	return true;
}

CHorizonOcclusionMap::SSpan CHorizonOcclusionMap::SpanOf(const base::SVector3D* points, int count) const
{
	// count must be at least one. The top row and the nearest depth give each layer test its most
	// favourable case for visibility.
	float minX = points[0].x, maxX = points[0].x, minY = points[0].y, minZ = points[0].z;
	for (int i = 1; i < count; ++i) {
		minX = std::min(minX, points[i].x);
		maxX = std::max(maxX, points[i].x);
		minY = std::min(minY, points[i].y);
		minZ = std::min(minZ, points[i].z);
	}
	return {ToPixel(minX, m_iWidth), ToPixel(maxX, m_iWidth), ToPixel(minY, m_iHeight), minZ};
}

bool CHorizonOcclusionMap::LayerPasses(const SLayer& layer, SSpan& span, bool useDepth) const
{
	// Early exits: the span misses the layer's columns, reaches past both ends of them, or rises
	// above the layer's highest row.
	if (span.last < layer.firstColumn || span.first > layer.lastColumn)
		return true;
	if (span.first < layer.firstColumn && span.last > layer.lastColumn)
		return true;
	if (span.row < layer.topRow)
		return true;
	const bool clippedLeft = span.first < layer.firstColumn;
	const bool clippedRight = span.last > layer.lastColumn;
	const int32_t c0 = std::max(span.first, layer.firstColumn);
	const int32_t c1 = std::min(span.last, layer.lastColumn);
	for (int32_t c = c0; c <= c1; ++c) {
		const size_t i = static_cast<size_t>(c);
		// The span passes on a column where the horizon is at or below the span's top row, or,
		// when depth counts, where the span is not beyond that column's horizon.
		if (layer.rows[i] >= span.row || (useDepth && !(span.depth > layer.depths[i])))
			return true;
	}
	// The covered part is hidden: what sticks out of the range stays.
	if (clippedLeft) {
		// A span over columns 5..40 and a layer over 10..60 becomes 5..10, so the deeper layers
		// test only the part that sticks out.
		span.last = layer.firstColumn;
		return true;
	}
	if (clippedRight) {
		span.first = layer.lastColumn;
		return true;
	}
	return false;
}

bool CHorizonOcclusionMap::IsBoxVisible(const base::CAxisBox& box)
{
	base::SVector3D corners[8];
	TransformToHorizonSpace(box, corners);
	SSpan span = SpanOf(corners, 8);
	if (span.last < 0 || span.first > m_iWidth)
		return false;
	span.first = std::clamp(span.first, 0, m_iWidth - 1);
	span.last = std::clamp(span.last, 0, m_iWidth - 1);
	// A box whose nearest corner is at or behind the camera plane counts as visible without any
	// layer test.
	if (!(span.depth >= 0.0f))
		return true;
	const int deepest =
	    span.depth < m_fLayerDepth * kHorizonLayers ? static_cast<int>(span.depth / m_fLayerDepth) : kHorizonLayers;
	for (int i = 0; i <= std::min(deepest, kHorizonLayers - 1); ++i) {
		const SLayer& layer = m_Layers[static_cast<size_t>(i)];
		// Depth is compared per column only when the box's nearest depth is not past the layer's
		// farthest horizon; beyond that, rows alone decide. LayerPasses may narrow the span for
		// the next layer.
		if (!layer.empty && !LayerPasses(layer, span, !(span.depth > layer.farDepth)))
			return false;
	}
	return true;
}

bool CHorizonOcclusionMap::IsBoxVisibleEx(const base::CAxisBox& box, const base::SVector3D& point)
{
	return IsVertexVisible(point) || IsBoxVisible(box);
}

EOcclusion CHorizonOcclusionMap::LayerOcclusion(const SLayer& layer, SSpan& span, bool useDepth) const
{
	if (span.last < layer.firstColumn || span.first > layer.lastColumn)
		return OCCLUSION_NONE;
	if (span.first < layer.firstColumn && span.last > layer.lastColumn)
		return OCCLUSION_NONE;
	if (span.row < layer.topRow)
		return OCCLUSION_NONE;
	const bool clippedLeft = span.first < layer.firstColumn;
	const bool clippedRight = span.last > layer.lastColumn;
	const int32_t c0 = std::max(span.first, layer.firstColumn);
	const int32_t c1 = std::min(span.last, layer.lastColumn);
	int32_t hidden = 0;
	for (int32_t c = c0; c <= c1; ++c) {
		const size_t i = static_cast<size_t>(c);
		if (layer.rows[i] < span.row && (!useDepth || span.depth > layer.depths[i]))
			++hidden;
	}
	if (hidden == 0)
		return OCCLUSION_NONE;
	// Ten overlapped columns with 4 hidden give PARTIAL. All 10 hidden give FULL unless the span
	// sticks out of the layer, which narrows it as LayerPasses does.
	if (hidden < c1 - c0 + 1)
		return OCCLUSION_PARTIAL;
	if (clippedLeft) {
		span.last = layer.firstColumn;
		return OCCLUSION_PARTIAL;
	}
	if (clippedRight) {
		span.first = layer.lastColumn;
		return OCCLUSION_PARTIAL;
	}
	return OCCLUSION_FULL;
}

EOcclusion CHorizonOcclusionMap::GetBoxOccluded(const base::CAxisBox& box)
{
	base::SVector3D top[4];
	for (int i = 0; i < 4; ++i) {
		// Only the top face, at max y, is projected; its top row and nearest depth form the span.
		top[i] = base::SVector3D{(i & 1) ? box.m_Max.x : box.m_Min.x, box.m_Max.y, (i & 2) ? box.m_Max.z : box.m_Min.z};
		TransformToHorizonSpace(top[i]);
	}
	SSpan span = SpanOf(top, 4);
	// A face wholly off screen counts as fully occluded; one reaching behind the camera counts as
	// not occluded.
	if (span.last < 0 || span.first > m_iWidth)
		return OCCLUSION_FULL;
	span.first = std::clamp(span.first, 0, m_iWidth - 1);
	span.last = std::clamp(span.last, 0, m_iWidth - 1);
	if (!(span.depth >= 0.0f))
		return OCCLUSION_NONE;
	const int deepest =
	    span.depth < m_fLayerDepth * kHorizonLayers ? static_cast<int>(span.depth / m_fLayerDepth) : kHorizonLayers;
	EOcclusion result = OCCLUSION_NONE;
	for (int i = 0; i <= std::min(deepest, kHorizonLayers - 1); ++i) {
		const SLayer& layer = m_Layers[static_cast<size_t>(i)];
		if (layer.empty)
			continue;
		const EOcclusion o = LayerOcclusion(layer, span, !(span.depth > layer.farDepth));
		if (o == OCCLUSION_FULL)
			return OCCLUSION_FULL;
		if (o == OCCLUSION_PARTIAL)
			result = OCCLUSION_PARTIAL;
	}
	return result;
}

EOcclusion CHorizonOcclusionMap::IsBoxOccluded(const base::CAxisBox& box)
{
	const EOcclusion top = GetBoxOccluded(box);
	base::CAxisBox flat = box;
	// The flat box is the bottom face. A FULL top with a NONE bottom gives PARTIAL; FULL for both
	// gives FULL.
	flat.m_Max.y = flat.m_Min.y;
	const EOcclusion bottom = GetBoxOccluded(flat);
	if (top == bottom && top != OCCLUSION_PARTIAL)
		return top;
	return OCCLUSION_PARTIAL;
}

void CHorizonOcclusionMap::DrawDebug()
{
	base::IBComInterface* reference = nullptr;
	auto* vectors =
	    base::QueryRegistered<IVectorSystem>(base::IID_2DVECTORSYSTEM, "CHorizonOcclusionMap", &reference);
	if (!vectors)
		return;
	for (int i = 0; i < kHorizonLayers; ++i) {
		const SLayer& layer = m_Layers[static_cast<size_t>(i)];
		int32_t start = 0;
		// Each run of equal rows in a layer becomes one horizontal line. Columns whose row equals
		// the height draw nothing, and row -1 is drawn at row 0.
		while (start < m_iWidth) {
			const int16_t row = layer.rows[static_cast<size_t>(start)];
			int32_t end = start;
			while (end + 1 < m_iWidth && layer.rows[static_cast<size_t>(end + 1)] == row)
				++end;
			if (row < m_iHeight) {
				const int32_t y = std::max<int32_t>(row, 0);
				vectors->DrawLine(base::tagPOINT2DI{start, y}, base::tagPOINT2DI{end, y}, kLayerColours[i], -1);
			}
			start = end + 1;
		}
	}
	reference->Release();
}
