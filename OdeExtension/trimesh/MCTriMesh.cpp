#include "OdeExtension/trimesh/MCTriMesh.h"

#include "OdeExtension/trimesh/MCContactMerge.h"

#include "OdeExtension/MCOde.h"
#include "OdeExtension/MCReport.h"

#include <ode/collision_space.h>
#include <ode/odemath.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {

// The contact count in the low bits of dCollide's flags.
constexpr int kContactCountMask = 0xffff;
// Ray-trimesh collisions ask ODE for every hit face up to this many, so that
// faces the callback refuses take no slot.
constexpr int kMaxRayFaces = 256;

struct STriMeshSide
{
	dTriContactCallback* callback = nullptr;
	bool combineSphereContacts = true;
};

struct SDataSide
{
	int vertexCount = 0;
	int faceCount = 0;
};

std::unordered_map<dGeomID, STriMeshSide> s_TriMeshes;
std::unordered_map<dTriMeshDataID, SDataSide> s_Data;
// Main thread only, as every collision of MotionCore.
dContactGeom s_RayHits[kMaxRayFaces];

bool IsTriMesh(dGeomID g)
{
	return g && dGeomGetClass(g) == dTriMeshClass;
}

// A trimesh without data, or a transform holding one; cls is g's class.
bool IsDataless(dGeomID g, int cls)
{
	if (cls == dTriMeshClass)
		return dGeomTriMeshGetData(g) == nullptr;
	if (cls == dGeomTransformClass) {
		const dGeomID inner = MCGeomTransformGetGeom(g);
		return inner && IsDataless(inner, dGeomGetClass(inner));
	}
	return false;
}

bool IsDataless(dGeomID g)
{
	return g && IsDataless(g, dGeomGetClass(g));
}

bool IsSpaceClass(int cls)
{
	return cls >= dFirstSpaceClass && cls <= dLastSpaceClass;
}

const STriMeshSide* SideOf(dGeomID g)
{
	auto it = s_TriMeshes.find(g);
	return it == s_TriMeshes.end() ? nullptr : &it->second;
}

// The side record of a trimesh, made on first use; null (reported) for
// anything else.
STriMeshSide* TakeSide(dGeomID g, const char* caller)
{
	if (!IsTriMesh(g)) {
		MC_REPORT("%s(...) the geometry is not a trimesh", caller);
		return nullptr;
	}
	return &s_TriMeshes[g];
}

dContactGeom* At(dContactGeom* contacts, int stride, int i)
{
	return reinterpret_cast<dContactGeom*>(reinterpret_cast<char*>(contacts) + static_cast<ptrdiff_t>(i) * stride);
}

// From the trimesh-first order into the caller's, as dCollide does.
void Reverse(dContactGeom& c)
{
	c.normal[0] = -c.normal[0];
	c.normal[1] = -c.normal[1];
	c.normal[2] = -c.normal[2];
	const dGeomID g = c.g1;
	c.g1 = c.g2;
	c.g2 = g;
	const int side = c.side1;
	c.side1 = c.side2;
	c.side2 = side;
}

void SetOdeMergingNone(dGeomID triMesh)
{
	int none = dGeomColliderMergeContactsValue_None;
	int size = sizeof none;
	dGeomLowLevelControl(triMesh, dGeomColliderControlClass, dGeomColliderSetMergeSphereContactsControlCode, &none,
	                     &size);
}

// Sphere against trimesh, in the trimesh-first order. report is the geometry
// the contacts name for the sphere (the transform holding it, or itself).
int CollideSphere(dGeomID triMesh, dGeomID sphere, dGeomID report, int flags, dContactGeom* contacts, int stride)
{
	SetOdeMergingNone(triMesh);
	const int written = dCollide(triMesh, sphere, flags, contacts, stride);
	if (written <= 0)
		return 0;
	const STriMeshSide* side = SideOf(triMesh);
	int kept = written;
	if (side && side->callback) {
		kept = 0;
		for (int i = 0; i < written; ++i) {
			const dContactGeom& c = *At(contacts, stride, i);
			// The callback sees a copy; what it changes is not used.
			dContactGeom copy = c;
			copy.g1 = triMesh;
			copy.g2 = sphere;
			if (side->callback(triMesh, sphere, c.side1, &copy) == 0)
				continue;
			if (kept != i)
				*At(contacts, stride, kept) = c;
			++kept;
		}
	}
	if (kept == 0)
		return 0;
	const bool combine = side ? side->combineSphereContacts : true;
	if (combine && kept >= 2) {
		MCMergeContactGeoms(contacts, stride, kept);
		kept = 1;
		// ODE places each triangle's contact on that triangle, so their mean
		// lies off the sphere's centre line and the contact would spin the
		// sphere instead of holding it: the merged contact keeps the mean's
		// place along the normal, on the line through the centre.
		dContactGeom& merged = *contacts;
		const dReal* centre = dGeomGetPosition(sphere);
		const dReal along = (merged.pos[0] - centre[0]) * merged.normal[0] +
		                    (merged.pos[1] - centre[1]) * merged.normal[1] +
		                    (merged.pos[2] - centre[2]) * merged.normal[2];
		for (int i = 0; i < 3; ++i)
			merged.pos[i] = centre[i] + along * merged.normal[i];
	}
	for (int i = 0; i < kept; ++i) {
		dContactGeom& c = *At(contacts, stride, i);
		c.g1 = triMesh;
		c.g2 = report;
	}
	return kept;
}

// A sphere inside a geometry transform, placed at its world position while
// it collides.
int CollideTransformedSphere(dGeomID triMesh, dGeomID transform, dGeomID sphere, int flags, dContactGeom* contacts,
                             int stride)
{
	const dReal* local = dGeomGetPosition(sphere);
	const dVector3 saved = {local[0], local[1], local[2], 0};
	const dReal* pos = dGeomGetPosition(transform);
	const dReal* rot = dGeomGetRotation(transform);
	dVector3 world;
	dMultiply0_331(world, rot, saved);
	dGeomSetPosition(sphere, world[0] + pos[0], world[1] + pos[1], world[2] + pos[2]);
	const dGeomID report = MCGeomTransformGetInfo(transform) ? transform : sphere;
	const int n = CollideSphere(triMesh, sphere, report, flags, contacts, stride);
	dGeomSetPosition(sphere, saved[0], saved[1], saved[2]);
	return n;
}

// Ray against trimesh, in the trimesh-first order, with the contact callback:
// every hit face is asked for, so that refused faces take no slot.
int CollideRay(dGeomID triMesh, dGeomID ray, dTriContactCallback* callback, int flags, dContactGeom* contacts,
               int stride, bool reverse)
{
	const int capacity = flags & kContactCountMask;
	int ask = dGeomTriMeshGetTriangleCount(triMesh);
	ask = ask < 1 ? 1 : (ask > kMaxRayFaces ? kMaxRayFaces : ask);
	const int hits = dCollide(triMesh, ray, (flags & ~kContactCountMask) | ask, s_RayHits, sizeof(dContactGeom));
	int written = 0;
	for (int i = 0; i < hits && written < capacity; ++i) {
		dContactGeom& c = s_RayHits[i];
		c.g1 = triMesh;
		c.g2 = ray;
		if (callback(triMesh, ray, c.side1, &c) == 0)
			continue;
		dContactGeom& out = *At(contacts, stride, written++);
		out = c;
		if (reverse)
			Reverse(out);
	}
	return written;
}

}  // namespace

void MCMergeContactGeoms(dContactGeom* contacts, int stride, int count)
{
	if (!contacts || count < 2)
		return;
	dContactGeom& first = *contacts;
	for (int i = 0; i < 3; ++i)
		first.normal[i] *= first.depth;
	for (int k = 1; k < count; ++k) {
		const dContactGeom& c = *At(contacts, stride, k);
		for (int i = 0; i < 3; ++i) {
			first.pos[i] += c.pos[i];
			first.normal[i] += c.normal[i] * c.depth;
		}
	}
	for (int i = 0; i < 3; ++i)
		first.pos[i] /= count;
	first.depth = std::sqrt(dCalcVectorDot3(first.normal, first.normal) / count);
	dSafeNormalize3(first.normal);
}


extern "C" {

void dGeomTriMeshSetContactCallback(dGeomID g, dTriContactCallback* callback)
{
	if (STriMeshSide* side = TakeSide(g, "dGeomTriMeshSetContactCallback"))
		side->callback = callback;
}

dTriContactCallback* dGeomTriMeshGetContactCallback(dGeomID g)
{
	const STriMeshSide* side = SideOf(g);
	return side ? side->callback : nullptr;
}

void dGeomTriMeshSetCombineSphereContacts(dGeomID g, bool on)
{
	if (STriMeshSide* side = TakeSide(g, "dGeomTriMeshSetCombineSphereContacts"))
		side->combineSphereContacts = on;
}

dTriMeshDataID dGeomTriMeshGetMeshData(dGeomID g)
{
	return IsTriMesh(g) ? dGeomTriMeshGetData(g) : nullptr;
}

void dGeomTriMeshDataBuildNoAlloc(dTriMeshDataID d, const void* vertices, int vertexStride, int vertexCount,
                                  const void* indices, int indexCount, int triStride)
{
	constexpr int kVertexBytes = 3 * sizeof(float);
	constexpr int kTriangleBytes = 3 * sizeof(uint32_t);
	if (!d || !vertices || !indices || vertexCount <= 0 || indexCount < 3 || vertexStride < kVertexBytes ||
	    triStride < kTriangleBytes) {
		MC_REPORT("dGeomTriMeshDataBuildNoAlloc(...) needs data, vertices, at least one triangle and strides of "
		          "at least 12 bytes");
		return;
	}
	// OPCODE reads whatever an index names: every one must name a vertex.
	const int faces = indexCount / 3;
	for (int f = 0; f < faces; ++f) {
		const auto* tri = reinterpret_cast<const uint32_t*>(static_cast<const char*>(indices) +
		                                                    static_cast<ptrdiff_t>(f) * triStride);
		for (int k = 0; k < 3; ++k)
			if (tri[k] >= static_cast<uint32_t>(vertexCount)) {
				MC_REPORT("dGeomTriMeshDataBuildNoAlloc(...) index %u of triangle %d is past the %d vertices", tri[k],
				          f, vertexCount);
				return;
			}
	}
	// ODE keeps answering from the tree of a data object's first build when it
	// is built again with more triangles: rays and spheres would miss the new
	// ones. Such a build is refused; a new data object takes it.
	auto built = s_Data.find(d);
	if (built != s_Data.end() && faces > built->second.faceCount) {
		MC_REPORT("dGeomTriMeshDataBuildNoAlloc(...) refused: the data was built with %d triangles, not %d; build "
		          "more triangles into a new data object",
		          built->second.faceCount, faces);
		return;
	}
	dGeomTriMeshDataBuildSingle(d, vertices, vertexStride, vertexCount, indices, indexCount, triStride);
	s_Data[d] = {vertexCount, faces};
}

int dGeomTriMeshDataGetVertCount(dTriMeshDataID d)
{
	auto it = s_Data.find(d);
	return it == s_Data.end() ? 0 : it->second.vertexCount;
}

int dGeomTriMeshDataGetFaceCount(dTriMeshDataID d)
{
	auto it = s_Data.find(d);
	return it == s_Data.end() ? 0 : it->second.faceCount;
}

int MCCollide(dGeomID o1, dGeomID o2, int flags, dContactGeom* contacts, int stride)
{
	if (!o1 || !o2 || !contacts || (flags & kContactCountMask) < 1 || stride < static_cast<int>(sizeof(dContactGeom))) {
		MC_REPORT("MCCollide(...) needs two geometries, room for a contact and a stride of at least %d",
		          static_cast<int>(sizeof(dContactGeom)));
		return 0;
	}
	if (!MCIsODEOpen()) {
		MC_REPORT("MCCollide(...) before the universe opened the Open Dynamics Engine");
		return 0;
	}
	const int c1 = dGeomGetClass(o1);
	const int c2 = dGeomGetClass(o2);
	if (IsSpaceClass(c1) || IsSpaceClass(c2)) {
		MC_REPORT("MCCollide(...) takes geometries, not spaces (MCSpaceCollide2 takes those)");
		return 0;
	}
	if (IsDataless(o1, c1) || IsDataless(o2, c2))
		return 0;

	const bool reverse = c1 != dTriMeshClass;
	if (reverse && c2 != dTriMeshClass)
		return dCollide(o1, o2, flags, contacts, stride);
	const dGeomID triMesh = reverse ? o2 : o1;
	const dGeomID other = reverse ? o1 : o2;
	const int otherClass = reverse ? c1 : c2;

	int n = 0;
	if (otherClass == dSphereClass) {
		n = CollideSphere(triMesh, other, other, flags, contacts, stride);
	} else if (otherClass == dGeomTransformClass && MCGeomTransformGetGeom(other) &&
	           dGeomGetClass(MCGeomTransformGetGeom(other)) == dSphereClass) {
		n = CollideTransformedSphere(triMesh, other, MCGeomTransformGetGeom(other), flags, contacts, stride);
	} else if (otherClass == dRayClass) {
		const STriMeshSide* side = SideOf(triMesh);
		if (!side || !side->callback)
			return dCollide(o1, o2, flags, contacts, stride);
		return CollideRay(triMesh, other, side->callback, flags, contacts, stride, reverse);
	} else {
		return dCollide(o1, o2, flags, contacts, stride);
	}
	if (reverse)
		for (int i = 0; i < n; ++i)
			Reverse(*At(contacts, stride, i));
	return n;
}

void MCGeomGetAABB(dGeomID g, dReal aabb[6])
{
	if (!g || !aabb) {
		MC_REPORT("MCGeomGetAABB(...) needs a geometry and a box");
		return;
	}
	if (IsDataless(g)) {
		for (int i = 0; i < 6; i += 2) {
			aabb[i] = -dInfinity;
			aabb[i + 1] = dInfinity;
		}
		return;
	}
	dGeomGetAABB(g, aabb);
}

void MCSpaceCollide2(dGeomID o1, dGeomID o2, void* data, dNearCallback* callback)
{
	if (!o1 || !o2 || !callback) {
		MC_REPORT("MCSpaceCollide2(...) needs two geometries and a callback");
		return;
	}
	if (IsDataless(o1) || IsDataless(o2))
		return;
	dSpaceCollide2(o1, o2, data, callback);
}

void MCTriMeshDestroy(dGeomID g)
{
	if (!g)
		return;
	s_TriMeshes.erase(g);
	dGeomDestroy(g);
}

void MCTriMeshDataDestroy(dTriMeshDataID d)
{
	if (!d)
		return;
	s_Data.erase(d);
	dGeomTriMeshDataDestroy(d);
}

}  // extern "C"
