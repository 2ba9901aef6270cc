// Opening and closing the Open Dynamics Engine for MotionCore: the precision
// check, ODE's message handlers (which log through the report channel before
// ODE ends the process on its fatal checks), and the per-thread data of the
// calling thread.
#pragma once

#include <ode/common.h>

static_assert(sizeof(dReal) == 8, "MotionCore is built against the double-precision ODE");

// Opens ODE once; a later call after MCCloseODE opens it again.
void MCOpenODE();
// Closes ODE when it is open.
void MCCloseODE();
bool MCIsODEOpen();

// ODE marks its geometry transforms deprecated in favour of geometry offsets;
// MotionCore's transform kind is one, so their calls live here, in one place.
#include <ode/collision.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
inline dGeomID MCCreateGeomTransform(dSpaceID space)
{
	return dCreateGeomTransform(space);
}
inline void MCGeomTransformSetGeom(dGeomID transform, dGeomID inner)
{
	dGeomTransformSetGeom(transform, inner);
}
inline dGeomID MCGeomTransformGetGeom(dGeomID transform)
{
	return dGeomTransformGetGeom(transform);
}
inline void MCGeomTransformSetCleanup(dGeomID transform, int mode)
{
	dGeomTransformSetCleanup(transform, mode);
}
inline void MCGeomTransformSetInfo(dGeomID transform, int mode)
{
	dGeomTransformSetInfo(transform, mode);
}
inline int MCGeomTransformGetInfo(dGeomID transform)
{
	return dGeomTransformGetInfo(transform);
}
#pragma GCC diagnostic pop
