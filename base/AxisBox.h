// An axis-aligned box: its minimum and maximum corners.
#pragma once

#include "base/Vector3D.h"

namespace base {

struct CAxisBox
{
	SVector3D m_Min{0.0f, 0.0f, 0.0f};
	SVector3D m_Max{0.0f, 0.0f, 0.0f};
};

}  // namespace base
