// An axis-aligned box grown point by point: empty (invalid, all zero) until
// the first point; Update derives its extent and centre.
#pragma once

#include "base/Vector3D.h"

#include <cstdint>

class CAABBox
{
public:
	// The first point sets minimum and maximum and makes the box valid.
	void AddPoint(const base::SVector3D& point);
	// While valid: extent = |maximum - minimum| per axis, centre = minimum +
	// extent / 2.
	void Update();
	base::SVector3D GetCenter() const;
	bool IsValid() const { return m_bValid != 0; }

	uint8_t m_bValid = 0;
	base::SVector3D m_vMin{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vMax{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vExtent{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vCenter{0.0f, 0.0f, 0.0f};
};
