/*
 * Grows the box one point at a time and derives its extent and centre in Update; GetCenter works
 * from minimum and maximum directly, so its result is current even before Update runs.
 */
#include "terrain/col/AABBox.h"

#include <cmath>

void CAABBox::AddPoint(const base::SVector3D& point)
{
	if (!m_bValid) {
		m_vMin = point;
		m_vMax = point;
		m_bValid = 1;
		return;
	}
	for (int i = 0; i < 3; ++i) {
		if (point[i] < m_vMin[i])
			m_vMin[i] = point[i];
		if (point[i] > m_vMax[i])
			m_vMax[i] = point[i];
	}
}

void CAABBox::Update()
{
	if (!m_bValid)
		return;
	for (int i = 0; i < 3; ++i) {
		m_vExtent[i] = std::fabs(m_vMax[i] - m_vMin[i]);
		m_vCenter[i] = m_vMin[i] + m_vExtent[i] / 2.0f;
	}
}

base::SVector3D CAABBox::GetCenter() const
{
	return base::SVector3D(m_vMin.x + (m_vMax.x - m_vMin.x) / 2.0f, m_vMin.y + (m_vMax.y - m_vMin.y) / 2.0f,
	                       m_vMin.z + (m_vMax.z - m_vMin.z) / 2.0f);
}
