/*
 * Caches the corner differences and the height range of one cell when the heights are set, so each
 * HeightAt is one plane evaluation: x <= z uses the plane through h0, h2 and h3, and any other
 * point uses the plane through h0, h1 and h3.
 */
#include "base/HeightInterpolation.h"

namespace base {

CHeightInterpolator::CHeightInterpolator(float* heights)
	: m_bFirstTriangle(false), m_bSecondTriangle(false)
{
	setHeightValueArray(heights);
}

void CHeightInterpolator::setHeightValueArray(float* h)
{
	m_pHeights = h;
	m_fD0 = h[1] - h[0];
	m_fD1 = h[3] - h[1];
	m_fD2 = h[3] - h[2];
	m_fD3 = h[2] - h[0];
	// From the first corner, so that heights above 65535 and cells below 0
	// get their true extremes.
	m_fMin = m_fMax = h[0];
	for (int i = 1; i < 4; ++i) {
		if (h[i] < m_fMin)
			m_fMin = h[i];
		if (h[i] > m_fMax)
			m_fMax = h[i];
	}
}

float CHeightInterpolator::HeightAt(float x, float z)
{
	// Points on the diagonal take the second triangle, where both planes agree; at (1, 1) either
	// one gives h3.
	if (x <= z) {
		m_bFirstTriangle = false;
		m_bSecondTriangle = true;
		return m_pHeights[0] + x * m_fD2 + z * m_fD3;
	}
	m_bFirstTriangle = true;
	m_bSecondTriangle = false;
	return m_pHeights[0] + x * m_fD0 + z * m_fD1;
}

float CHeightInterpolator::HeightAt(float* heights, float x, float z)
{
	setHeightValueArray(heights);
	return HeightAt(x, z);
}

}  // namespace base
