// The geometry debug drawer the local physics system installs in the
// universe's host word: MotionCore hands it the geometries to draw while its
// geometry drawing is on; points and spheres go to the vector system's
// physics renderer, boxes as oriented boxes. Private to terrain/physics.
#pragma once

#include "OdeExtension/MCOutput.h"

namespace localphysics {

class CGeometryDrawer : public IMCGeometryDrawer
{
public:
	static constexpr uint32_t kObjectColour = 0xffff00ffu;
	static constexpr float kMarkSize = 0.025f;

	// The geometry that a physics object reports, in magenta.
	void DrawGeometry(const _SGeometryParameter* description, IMCGeometry* geometry) override;
	// position and rotation, when not 0, point to an ODE vector and an ODE
	// rotation that replace the geometry's own.
	void DrawGeom(dGeomID geom, uint32_t colour, uintptr_t position, uintptr_t rotation) override;
};

CGeometryDrawer& GeometryDrawer();

}  // namespace localphysics
