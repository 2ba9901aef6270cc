// CHeightInterpolator: the height inside one square height-field cell from
// its four corner heights, the cell split along its diagonal into the
// triangles (h0, h1, h3) below it and (h0, h2, h3) above it. Corners in the
// cell's local (x, z): h0 (0, 0), h1 (1, 0), h2 (0, 1), h3 (1, 1). The
// heights stay owned by the caller.
#pragma once

namespace base {

class CHeightInterpolator
{
public:
	explicit CHeightInterpolator(float* heights);

	void setHeightValueArray(float* heights);
	// No clamping: positions outside [0, 1] extrapolate the chosen triangle.
	float HeightAt(float x, float z);
	float HeightAt(float* heights, float x, float z);

	float GetMinHeight() const { return m_fMin; }
	float GetMaxHeight() const { return m_fMax; }
	// Which triangle the last HeightAt used: the first is (h0, h1, h3).
	bool UsedFirstTriangle() const { return m_bFirstTriangle; }
	bool UsedSecondTriangle() const { return m_bSecondTriangle; }

private:
	float* m_pHeights;
	float m_fD0, m_fD1, m_fD2, m_fD3;  // h1 - h0, h3 - h1, h3 - h2, h2 - h0
	float m_fMin;
	float m_fMax;
	bool m_bFirstTriangle;
	bool m_bSecondTriangle;
};

}  // namespace base
