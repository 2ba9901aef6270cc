// The horizon occlusion map: a conservative screen-space test of points and
// boxes against the terrain's silhouette. While the terrain draws, its
// renderer adds the horizon as segments (AddHorizonSegment); the scene then
// asks whether a point or a box lies wholly behind it before drawing it. The
// viewing depth is split into kHorizonLayers layers of kHorizonLayerDepth
// units; each keeps, per screen column, the highest row on screen that a
// segment of its depth band reached and that segment's depth. Between two
// Clear calls the layers only gain horizon. The size is the window's client
// size when the map is made; a new size needs a new map. Screen values are
// clamped to one pixel beyond the screen before they become rows and
// columns, so that segments and boxes near the camera plane stay in range.
// Main thread only.
#pragma once

#include "base/AxisBox.h"
#include "base/Matrix.h"
#include "base/Vector3D.h"

#include <cstdint>
#include <vector>

constexpr int kHorizonLayers = 10;
constexpr float kHorizonLayerDepth = 15.0f;
constexpr float kHorizonMinBoxW = 0.01f;  // w of box corners is raised to this

enum EOcclusion
{
	OCCLUSION_NONE = 0,
	OCCLUSION_PARTIAL = 1,
	OCCLUSION_FULL = 2,
};

class CHorizonOcclusionMap
{
public:
	// The window's client size from the engine's window state.
	CHorizonOcclusionMap();
	CHorizonOcclusionMap(int32_t width, int32_t height);
	virtual ~CHorizonOcclusionMap() = default;
	CHorizonOcclusionMap(const CHorizonOcclusionMap&) = default;
	CHorizonOcclusionMap& operator=(const CHorizonOcclusionMap&) = default;

	// Empties the layers and takes the device's view and projection; true.
	virtual bool Clear();
	// Adds one silhouette segment in scene coordinates; false when it touches
	// or lies behind the camera plane or lies beyond the last layer.
	virtual bool AddHorizonSegment(const base::SVector3D& a, const base::SVector3D& b);
	virtual bool IsVertexVisible(const base::SVector3D& point);
	virtual bool IsBoxVisible(const base::CAxisBox& box);
	virtual bool IsBoxVisibleEx(const base::CAxisBox& box, const base::SVector3D& point);
	virtual EOcclusion IsBoxOccluded(const base::CAxisBox& box);
	// The layers' horizons as 2D lines through the vector drawing system.
	virtual void DrawDebug();

	// Clear with the given view and projection instead of the device's.
	bool Clear(const base::_SMatrix& view, const base::_SMatrix& projection);

	struct SLayer
	{
		float baseDepth = 0.0f;
		float farDepth = 0.0f;
		std::vector<int16_t> rows;   // per column, height: no horizon
		std::vector<float> depths;
		int32_t topRow = 0;
		int32_t firstColumn = 0;
		int32_t lastColumn = 0;
		bool empty = true;
	};
	const SLayer& GetLayer(int index) const { return m_Layers[static_cast<size_t>(index)]; }
	int32_t GetWidth() const { return m_iWidth; }
	int32_t GetHeight() const { return m_iHeight; }

protected:
	struct SSpan
	{
		int32_t first, last;  // columns
		int32_t row;
		float depth;
	};

	EOcclusion GetBoxOccluded(const base::CAxisBox& box);
	// x and y divided by w (w as it is), z the projected depth.
	void TransformToHorizonSpace(const base::SVector3D& point, base::SVector3D& out) const;
	// In place, w raised to kHorizonMinBoxW.
	void TransformToHorizonSpace(base::SVector3D& point) const;
	void TransformToHorizonSpace(const base::CAxisBox& box, base::SVector3D corners[8]) const;

private:
	void ResetLayer(SLayer& layer) const;
	// The span of projected points: columns of the x range, the row of the
	// smallest y, the smallest z.
	SSpan SpanOf(const base::SVector3D* points, int count) const;
	// Whether the layer lets some of the span through; may narrow the span.
	bool LayerPasses(const SLayer& layer, SSpan& span, bool useDepth) const;
	EOcclusion LayerOcclusion(const SLayer& layer, SSpan& span, bool useDepth) const;

	base::_SMatrix m_Transform{};
	int32_t m_iWidth = 0;
	int32_t m_iHeight = 0;
	float m_fLayerDepth = kHorizonLayerDepth;
	std::vector<SLayer> m_Layers;
};
