// The triangle-mesh extension over ODE's public trimesh API: a per-contact
// callback that sees every sphere-triangle and ray-triangle contact and may
// drop it, a per-trimesh switch that merges the contacts of one sphere with
// the mesh into one, and accessors of the mesh data.
//
// - Every collision that may involve a trimesh goes through MCCollide: it is
//   where the callback and the switch take effect. It answers in the caller's
//   argument order, as dCollide does, and sets ODE's own merging of sphere
//   contacts on the trimesh to none.
// - A trimesh without data never reaches ODE: MCCollide gives it no contact,
//   MCGeomGetAABB an unbounded box, MCSpaceCollide2 skips it. Keep such a
//   trimesh out of spaces (ODE would ask it for its box).
// - The extension keeps a side record for each trimesh and each trimesh data
//   it was given; destroy those with MCTriMeshDestroy and MCTriMeshDataDestroy
//   so that the records go too.
// - Main thread only: the side records and the scratch array of ray contacts
//   are process-wide, so a contact callback must not collide trimeshes itself.
//   ODE's trimesh colliders need the calling thread opened for ODE
//   (GetMCUniverse does it for its thread).
// - Bad arguments (null geometries, no contact room, a stride below
//   dContactGeom, a geometry that is not a trimesh) are reported and change
//   nothing.
#pragma once

#include "OdeExtension/MCExport.h"

#include <ode/collision.h>
#include <ode/collision_trimesh.h>
#include <ode/contact.h>

extern "C" {

// A non-zero result keeps the contact, zero drops it.
typedef int dTriContactCallback(dGeomID triMesh, dGeomID other, int triangleIndex, dContactGeom* contact);

// Null removes the callback.
MC_API void dGeomTriMeshSetContactCallback(dGeomID g, dTriContactCallback* callback);
MC_API dTriContactCallback* dGeomTriMeshGetContactCallback(dGeomID g);
// On (the start) merges the kept contacts of a sphere into one: normals
// summed weighted by depth, the depth from the summed normal, and the
// position where the mean of the contacts lies along the merged normal, but
// on the line through the sphere's centre. Each triangle's contact sits on
// its own triangle, so the plain mean lies off that line and a sphere at rest
// on several triangles would be turned by its own contact; on the line it
// rests without spinning. The contact callback (and so the provider's
// AcceptContact) sees each triangle's contact before the merge. The
// universe's MergeContacts, which knows no sphere, keeps the plain mean.
MC_API void dGeomTriMeshSetCombineSphereContacts(dGeomID g, bool on);
// The data the trimesh holds, null when none.
MC_API dTriMeshDataID dGeomTriMeshGetMeshData(dGeomID g);
// Builds d over the caller's float vertices and 32-bit indices without copying
// them: they must live and stay unchanged while d is in use. A data object may
// be built again with as many triangles or fewer; a build with more is
// refused (ODE would keep answering from the first build's tree), so more
// triangles go into a new data object.
MC_API void dGeomTriMeshDataBuildNoAlloc(dTriMeshDataID d, const void* vertices, int vertexStride, int vertexCount,
                                         const void* indices, int indexCount, int triStride);
// The counts given at the last dGeomTriMeshDataBuildNoAlloc.
MC_API int dGeomTriMeshDataGetVertCount(dTriMeshDataID d);
MC_API int dGeomTriMeshDataGetFaceCount(dTriMeshDataID d);

// dCollide with the extension's behaviour for sphere and ray contacts with a
// trimesh (a sphere inside a geometry transform counts as a sphere).
MC_API int MCCollide(dGeomID o1, dGeomID o2, int flags, dContactGeom* contacts, int stride);
// dGeomGetAABB; a trimesh without data (also inside a transform) is unbounded.
MC_API void MCGeomGetAABB(dGeomID g, dReal aabb[6]);
// dSpaceCollide2, skipping a trimesh without data.
MC_API void MCSpaceCollide2(dGeomID o1, dGeomID o2, void* data, dNearCallback* callback);
// dGeomDestroy and dGeomTriMeshDataDestroy that forget the side records.
MC_API void MCTriMeshDestroy(dGeomID g);
MC_API void MCTriMeshDataDestroy(dTriMeshDataID d);

}  // extern "C"
