// The frame tree's geometric answers: bounding volumes in world space, the
// ray test, the collision export, marker triangles, the texture scale, and
// the debugging aids (debug display, frame helper, matrix logs).
#include "render/scene/Frame.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/Ray.h"
#include "base/String.h"
#include "render/device/Plotter.h"
#include "terrain/col/AABBox.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionObject.h"

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <strings.h>

namespace {

// The colours and the lifetime go to the renderer's debug drawing unchanged, with each drawn shape
// kind getting its own colour.
constexpr uint32_t kObbColour = 0xFF00007Fu;
constexpr uint32_t kCollisionObbColour = 0xFFFF0000u;
constexpr uint32_t kBoundsSphereColour = 0xFF007F00u;
constexpr int kBoundsSphereSegments = 16;
constexpr int kDebugLifetime = -1;
// The same value is stored with both points of every marker triangle.
constexpr int32_t kMarkerValue = 999999;
constexpr int kMarkerSlots = 124;

// Formats under the "C" locale, whatever the process's is.
void FormatC(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Switches only the calling thread's numeric locale, via uselocale, to a "C" locale made once on
// the first call, so decimals print with a dot. If that locale could not be made, it formats under
// whatever locale is current; vsnprintf cuts the text to size.
void FormatC(char* out, size_t size, const char* format, ...)
{
	static locale_t s_C = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
	const locale_t before = s_C ? uselocale(s_C) : static_cast<locale_t>(nullptr);
	va_list args;
	va_start(args, format);
	vsnprintf(out, size, format, args);
	va_end(args);
	// Restores the thread's previous locale, and is skipped when no switch happened.
	if (s_C)
		uselocale(before);
}

void FormatMatrix(char* out, size_t size, const base::_SMatrix& m)
{
	const float(&v)[4][4] = m.m;
	// Writes four bracketed rows of four values at eight decimals; in a 512-byte buffer, very
	// large values are cut off by vsnprintf.
	FormatC(out, size, "[%.8f, %.8f, %.8f, %.8f][%.8f, %.8f, %.8f, %.8f][%.8f, %.8f, %.8f, %.8f][%.8f, %.8f, %.8f, %.8f]",
	        v[0][0], v[0][1], v[0][2], v[0][3], v[1][0], v[1][1], v[1][2], v[1][3], v[2][0], v[2][1], v[2][2], v[2][3],
	        v[3][0], v[3][1], v[3][2], v[3][3]);
}

base::SVector3D Point(const base::SVector3D& p, const base::_SMatrix& m)
{
	base::SVector3D out;
	base::CBrell3DMath::VectorMatrixMultiply(out, p, m);
	return out;
}

col::ECollisionObjectType TypeOfTag(uint32_t tag)
{
	// Maps the collision object's four-character tag to its collision type. Any other tag raises
	// the assert and yields COLLISION_TYPE_NONE, so the exported triangles still carry a type.
	switch (tag) {
	case col::MakeTag("terr"): return col::COLLISION_TYPE_TERRAIN;
	case col::MakeTag("xfil"): return col::COLLISION_TYPE_XFILE;
	case col::MakeTag("tree"): return col::COLLISION_TYPE_TREE;
	case col::MakeTag("bush"): return col::COLLISION_TYPE_BUSH;
	case col::MakeTag("buil"): return col::COLLISION_TYPE_BUILDING;
	case col::MakeTag("sold"): return col::COLLISION_TYPE_SOLDIER;
	case col::MakeTag("fnce"): return col::COLLISION_TYPE_FENCE;
	default:
		base::BrellAssert(1, "CFrame::AddCollisionOBBToCollisionMesh() [vessik] unhandled collision object type.");
		return col::COLLISION_TYPE_NONE;
	}
}

// The frame's world matrix for the instance: its own for a negative id or
// an instance it has no record of.
const base::_SMatrix& MatrixOf(CFrame& frame, int instance)
{
	const base::_SMatrix* m = instance >= 0 ? frame.GetCombinedMatrix(instance) : nullptr;
	// The -1 lookup is dereferenced unchecked, so the frame's own combined matrix must exist.
	return m ? *m : *frame.GetCombinedMatrix(-1);
}

}  // namespace

// --- Bounding volumes ---

void CFrame::CalcTransformedSphere(Mgc::Sphere& out, int instance)
{
	// Without a sphere, out keeps whatever the caller put there. Only the centre moves; the radius
	// is copied as it is, so matrix scale does not change it.
	if (!m_pSphere)
		return;
	out = *m_pSphere;
	out.Center = Point(base::SVector3D(m_pSphere->Center), MatrixOf(*this, instance));
}

void CFrame::CalcTransformedOBBox(COrientedBoundingBox3D& out, int instance)
{
	// Picks the box in this order: its own box, then the linked frame's box (asserting if the link
	// has none), then the collision box. With none at all it asserts and leaves out as it was.
	const COrientedBoundingBox3D* box = m_pOBB;
	if (!box && m_pFrameLink) {
		box = m_pFrameLink->m_pOBB;
		if (!box)
			base::BrellAssert(1, "CFrame::CalcTransformedOBBox(...) no obbox for this frame");
	}
	if (!box)
		box = m_pCollisionOBB;
	if (!box) {
		base::BrellAssert(1, "CFrame::CalcTransformedOBBox(...) no obbox for this frame");
		return;
	}
	out = *box;
	out.Update(MatrixOf(*this, instance));
}

void CFrame::CalcTransformedCollisionOBBox(COrientedBoundingBox3D& out, int instance)
{
	// Without a collision box, out is left untouched.
	if (!m_pCollisionOBB)
		return;
	out = *m_pCollisionOBB;
	out.Update(MatrixOf(*this, instance));
}

void CFrame::GetTransformedAABBox(CAABBox* out, int instance)
{
	if (!m_pAABB || !out)
		return;
	// A linked frame uses the world matrix of the frame it links to, while the box stays its own.
	const base::_SMatrix& m = m_pFrameLink ? MatrixOf(*m_pFrameLink, instance) : MatrixOf(*this, instance);
	*out = CAABBox();
	// Only the min and max corners are transformed, and the reset box is grown to hold both. For
	// example, min (-1,-1,-1) and max (1,1,1) under a translation of (5,0,0) give (4,-1,-1) to
	// (6,1,1).
	out->AddPoint(Point(m_pAABB->m_vMin, m));
	out->AddPoint(Point(m_pAABB->m_vMax, m));
	out->Update();
}

void CFrame::GetTransformedAABBox(const char* name, CAABBox* out, int instance)
{
	// A null or empty name means the root frame. Otherwise the named frame is found, and then its
	// meshed frame of that name is the one whose box is used.
	CFrame* frame = !name || !name[0] ? m_pRootFrame : GetFrame(name);
	if (frame && name && name[0])
		frame = frame->GetMeshedFrame(name);
	if (frame)
		frame->GetTransformedAABBox(out, instance);
}

void CFrame::GetExtent(CFrame* frame, CAABBox& box, int damageLevel)
{
	// Grows box in place, so the caller's earlier contents count too; ForSubtree visits start and
	// every frame beneath it.
	CFrame* start = frame ? frame : this;
	start->ForSubtree([&box, damageLevel](CFrame& f) {
		// Skips these frames: one without a parent (the root), one lacking a box or mesh, a
		// non-render mesh, a linked frame, any frame whose parent's name begins with "gunfire" in
		// any case, and, unless damageLevel is -1, a frame on another damage level.
		if (!f.m_pParentFrame || !f.m_pAABB || !f.m_pMesh ||
		    f.m_pMesh->GetRenderData().meshObjectType != kMeshObjectRender || f.m_pFrameLink ||
		    strncasecmp(f.m_pParentFrame->m_szName, "gunfire", 7) == 0 ||
		    (damageLevel != -1 && damageLevel != f.m_iDamageLevel))
			return;
		CAABBox moved;
		// Instance -1 gives each frame its own combined matrix.
		f.GetTransformedAABBox(&moved, -1);
		box.AddPoint(moved.m_vMin);
		box.AddPoint(moved.m_vMax);
		box.Update();
	});
}

COrientedBoundingBox3D* CFrame::GetFirstOrientedBoundingCollisionBox(CFrame* frame)
{
	if (!frame)
		return nullptr;
	// Searches depth-first: the frame's own collision box wins, then its children in order, each
	// searched fully before the next.
	if (frame->m_pCollisionOBB)
		return frame->m_pCollisionOBB;
	for (CFrame* child : frame->m_Children)
		if (COrientedBoundingBox3D* box = GetFirstOrientedBoundingCollisionBox(child))
			return box;
	return nullptr;
}

// --- Collision export ---

void CFrame::AddCollisionOBBToCollisionMesh(col::CCollisionMesh* mesh, const base::_SMatrix* matrix,
                                            const base::CWorldCoordinate&, float, const base::SVector3D&)
{
	// Twelve triangles, two per box face, index the eight corners in the order ComputeVertices
	// writes them.
	static const int kTriangles[12][3] = {{0, 1, 5}, {0, 5, 3}, {4, 2, 6}, {4, 6, 7}, {3, 5, 7}, {3, 7, 6},
	                                      {0, 3, 6}, {0, 6, 2}, {1, 0, 2}, {1, 2, 4}, {5, 1, 4}, {5, 4, 7}};
	if (!m_pCollisionOBB)
		return;
	if (!mesh) {
		base::BrellAssert(1, "CFrame::AddCollisionOBBToCollisionMesh() [vessik]: pCollisionMesh is 0.");
		return;
	}
	const col::ICollisionObject* object = mesh->GetCollisionObject();
	if (!object) {
		base::BrellAssert(1, "CFrame::AddCollisionOBBToCollisionMesh() [vessik]: There is no collision object "
		                     "attached to the collision mesh.");
		return;
	}
	// Works on a copy, so the stored box is never moved; with no matrix the box is exported as
	// stored.
	COrientedBoundingBox3D box = *m_pCollisionOBB;
	if (matrix)
		box.Update(*matrix);
	base::SVector3D corners[8];
	box.ComputeVertices(corners);
	const col::ECollisionObjectType type = TypeOfTag(object->m_uTypeTag);
	mesh->BeginSequence();
	for (const base::SVector3D& corner : corners)
		mesh->AddVertex(corner);
	for (const auto& t : kTriangles)
		mesh->AddTriangle(t[0], t[1], t[2], type);
	// The sequence is named after the parent frame when there is one and tagged with this frame's
	// material type.
	mesh->EndSequence(m_pParentFrame ? m_pParentFrame->m_szName : m_szName,
	                  static_cast<col::EMaterialType>(m_uMaterialType));
}

// --- Ray test ---

void CFrame::LineFrameTest(int damageLevel, int, const base::_SMatrix* matrix, const base::SVector3D& origin,
                           const base::SVector3D& direction, CBrell3DFileContact* contact)
{
	// Only meshes on the asked damage level and not marked no-ray-test take part. contact holds
	// the nearest hit so far, and a hit replaces it only when strictly nearer.
	if (!m_pMesh || !contact || m_iDamageLevel != damageLevel || m_uMaterialType == kMaterialTypeNoRayTest)
		return;
	const SMeshRenderData& d = m_pMesh->GetRenderData();
	const CSpatialHierarchy& hierarchy = m_pMesh->GetSpatialHierarchy();
	// Also skipped: a mesh with a positive lodNear, a spatial tree not yet built, and a zero
	// direction.
	if (d.lodNear > 0.0f || !hierarchy.GetSkipTree().IsBuildComplete() || direction.SquaredLength() == 0.0f)
		return;
	const base::CRay ray(origin, origin + direction);
	const base::TValArray<uint32_t>& ids = hierarchy.GetTriangleIds();
	const CSpatialHierarchy::TNode* node = hierarchy.GetSkipTree().GetRootNode();
	// Walks the flattened tree in array order. A node whose sphere is empty or missed jumps to its
	// skip node, passing over everything below it. A hit node tests the triangle ids from its
	// m_Value up to the next node's m_Value, then steps to node + 1. The last node has no skip
	// node: it ends the walk and only bounds the range before it.
	while (node && node->m_pSkipNode) {
		if (node->m_Sphere.IsEmpty() || !ray.Intersects(node->m_Sphere)) {
			node = node->m_pSkipNode;
			continue;
		}
		const CSpatialHierarchy::TNode* next = node + 1;
		// Clamping to the id array cuts short a range that runs past its end.
		for (uint32_t k = node->m_Value; k < next->m_Value && k < static_cast<uint32_t>(ids.GetSize()); ++k) {
			base::SVector3D v[3];
			float t = 0.0f;
			// t is the ray parameter; its square is compared with the contact's stored squared
			// distance, and that same square is stored on a hit.
			if (!m_pMesh->GetTriangle(*ids.ElementAt(static_cast<int32_t>(k)), v) || !ray.Intersects(v[0], v[1], v[2], t) ||
			    !(t * t < contact->m_fSquaredDistance))
				continue;
			// The face normal follows the triangle's winding. It is turned by the matrix's
			// rotating multiply and normalised afterwards, so its length does not depend on matrix
			// scale.
			base::SVector3D normal((v[1] - v[0]).Cross(v[2] - v[0]));
			base::SVector3D hit = ray.GetPoint(t);
			if (matrix) {
				base::CBrell3DMath::VectorRotationMatrixMultiply(normal, *matrix);
				hit = Point(hit, *matrix);
			}
			normal.Normalize();
			// When a renderer exists, its scene offset is added to the hit before it is stored.
			if (const IBrell3D* renderer = IBrell3D::m_pSingleton)
				hit += renderer->GetSceneOffset();
			contact->m_vNormal = normal;
			contact->m_Position.FromPosition(hit);
			contact->m_fSquaredDistance = t * t;
			contact->m_eMaterial = static_cast<int32_t>(m_uMaterialType);
		}
		node = next;
	}
}

// --- Marker triangles ---

bool CFrame::ProcessTriangle(CFrame* frame, base::SVector3D* vertices, int count, _C_VERTEX_CHANNEL_DATA* channel)
{
	struct SKind
	{
		const char* word;
		size_t length;
		int corner, far;
	};
	// Each kind gives the word sought in the branch name, its length, and the base slots for the
	// right-angle corner and the far point. For example, "Exhaust3" gives n = 3, corner slot 111
	// and far slot 115.
	static const SKind kKinds[3] = {{"Weapon", 6, 2, 32}, {"Exhaust", 7, 108, 112}, {"Destruct", 8, 116, 120}};
	if (!frame || !channel)
		return false;
	const char* name = frame->GetBranchName();
	if (!name || !name[0])
		return false;
	const size_t length = std::strlen(name);
	const SKind* kind = nullptr;
	for (const SKind& k : kKinds)
		if (std::strstr(name, k.word) && length > k.length) {
			kind = &k;
			break;
		}
	if (!kind)
		return false;
	bool ok = false;
	// The number is read from the characters after the word's length. A failed parse, a negative
	// number, fewer than three vertices or no vertices all reject the triangle.
	const int n = base::CString::toInteger(name + kind->length, &ok);
	if (!ok || n < 0 || count < 3 || !vertices)
		return false;
	if (n > kMaxMarkerNumber) {
		logging.Log(base::LOG_WARN, "CFrame::ProcessTriangle: marker number %d of frame %s is above %d", n, name,
		            kMaxMarkerNumber);
		return false;
	}

	// Vertices are scaled by 0.001 before measuring; a = |v1-v2|, b = |v1-v3|, c = |v2-v3|.
	const base::SVector3D v1 = vertices[0] * 0.001f, v2 = vertices[1] * 0.001f, v3 = vertices[2] * 0.001f;
	const float a = (v1 - v2).Length(), b = (v1 - v3).Length(), c = (v2 - v3).Length();
	const float longest = std::fmax(a, std::fmax(b, c));
	auto between = [](float x, float p, float q) { return (p < x && x < q) || (q < x && x < p); };
	// middle is the side strictly between the other two; when sides tie, it falls back to the
	// shorter of b and c.
	float middle;
	if (between(a, b, c))
		middle = a;
	else if (between(b, a, c))
		middle = b;
	else if (between(c, a, b))
		middle = c;
	else
		middle = b < c ? b : c;
	// far is the end of the middle side that it shares with the longest side. For example, raw
	// (0,0,0), (3000,0,0), (0,4000,0) scale to v1 (0,0,0), v2 (3,0,0), v3 (0,4,0). That gives a=3,
	// b=4, c=5, so middle is b, a is not the longest, and far = v3.
	base::SVector3D far = v1;
	if (a == middle)
		far = b == longest ? v1 : v2;
	if (b == middle)
		far = a == longest ? v1 : v3;
	if (c == middle)
		far = a == longest ? v2 : v3;

	const base::SVector3D* corner = nullptr;
	// The corner is the vertex whose two edges have a dot product within tolerance of zero; the
	// tight tolerance is tried before the looser one. In the example, the edges from v1 give
	// (3,0,0)·(0,4,0) = 0, so the corner is v1.
	for (const float tolerance : {0.000001f, 0.000005f}) {
		auto square = [tolerance](const base::SVector3D& at, const base::SVector3D& p, const base::SVector3D& q) {
			return std::fabs(base::DotProduct(p - at, q - at)) <= tolerance;
		};
		if (square(v3, v1, v2))
			corner = &v3;
		else if (square(v2, v1, v3))
			corner = &v2;
		else if (square(v1, v2, v3))
			corner = &v1;
		if (corner)
			break;
	}
	// A triangle with no right angle under either tolerance is logged and rejected.
	if (!corner) {
		logging.Log(base::LOG_WARN, "Illegal Weapon tri side length [%f, %f, %f] Frame %s", a, b, c, name);
		return false;
	}
	// Grows the channel to 124 slots. Then the corner goes to n plus the kind's corner base, and
	// the far point to n plus its far base, both as scaled points.
	channel->AssureCapacity(kMarkerSlots);
	channel->SetFrame(frame);
	const int32_t value = kMarkerValue;
	channel->Set(static_cast<uint32_t>(n + kind->corner), corner, &value);
	channel->Set(static_cast<uint32_t>(n + kind->far), &far, &value);
	return true;
}

// --- Texture scale ---

float CFrame::FrameTextureUnit(const char* name)
{
	// Measures the mesh of the named frame's first child, returning 0 whenever a piece is missing.
	CFrame* frame = GetFrame(name);
	CFrame* child = frame ? frame->GetChild(0) : nullptr;
	const CMesh* mesh = child ? child->m_pMesh : nullptr;
	if (!mesh)
		return 0.0f;
	const SMeshRenderData& d = mesh->GetRenderData();
	// Requires both bits of 0x21 set, vertices and indices kept in system memory, and at least one
	// primitive.
	if ((d.vertexFormat & 0x21) != 0x21 || !d.systemVertices || !d.systemIndices || d.primitiveCount == 0)
		return 0.0f;
	uint32_t fromEnd = 8;
	// The highest listed bit that is set decides where the two-float pair sits, counted back from
	// the end of each vertex. For example, with 0x100 set and 0x200 clear, the pair starts 32
	// bytes before the vertex end.
	for (const auto& [bit, bytes] : {std::pair{0x200u, 40u}, {0x100u, 32u}, {0x80u, 24u}, {0x40u, 16u}, {0x20u, 8u}})
		if (d.vertexFormat & bit) {
			fromEnd = bytes;
			break;
		}
	// Uses only the first two indices, the first edge of the first primitive. Out-of-range
	// indices, or a stride too small for the position or the pair, return 0.
	const uint16_t i0 = d.systemIndices[0], i1 = d.systemIndices[1];
	if (i0 >= d.vertexCount || i1 >= d.vertexCount || d.vertexStride < fromEnd || d.vertexStride < 12)
		return 0.0f;
	const auto* bytes = static_cast<const uint8_t*>(d.systemVertices);
	float p0[3], p1[3], t0[2], t1[2];
	// memcpy reads the floats without relying on the buffer's alignment.
	std::memcpy(p0, bytes + size_t{i0} * d.vertexStride, sizeof p0);
	std::memcpy(p1, bytes + size_t{i1} * d.vertexStride, sizeof p1);
	std::memcpy(t0, bytes + size_t{i0} * d.vertexStride + d.vertexStride - fromEnd, sizeof t0);
	std::memcpy(t1, bytes + size_t{i1} * d.vertexStride + d.vertexStride - fromEnd, sizeof t1);
	// The result is the edge's 3D length divided by the pair's 2D distance; for example, a 2-unit
	// edge spanning 0.5 in the pair gives 4. A zero pair distance returns 0 instead of dividing.
	const float along = std::hypot(t1[0] - t0[0], t1[1] - t0[1]);
	if (along == 0.0f)
		return 0.0f;
	return std::sqrt((p1[0] - p0[0]) * (p1[0] - p0[0]) + (p1[1] - p0[1]) * (p1[1] - p0[1]) +
	                 (p1[2] - p0[2]) * (p1[2] - p0[2])) /
	       along;
}

// --- Debug display ---

void CFrame::RenderDebug(int instance, int flags)
{
	// Children draw first, so each frame's own shapes come after its subtree's.
	for (CFrame* child : m_Children)
		child->RenderDebug(instance, flags);
	IBrell3D* renderer = IBrell3D::m_pSingleton;
	if (!renderer)
		return;
	// Flag 8 draws the bounding box, 0x40 the collision box and 4 the sphere. Each copy is
	// overwritten with the volume transformed for the instance.
	if ((flags & 8) && m_pOBB) {
		COrientedBoundingBox3D box = *m_pOBB;
		CalcTransformedOBBox(box, instance);
		renderer->RenderOBB(box, kObbColour, kDebugLifetime);
	}
	const CFrameInstanceData* rootRecord = m_pRootFrame->GetInstanceData(instance);
	// Draws the collision box only when the instance's damage level, read from the root frame's
	// record (0 without one), equals this frame's.
	if ((flags & 0x40) && m_pCollisionOBB && (rootRecord ? rootRecord->m_iDamageLevel : 0) == m_iDamageLevel) {
		COrientedBoundingBox3D box = *m_pCollisionOBB;
		CalcTransformedCollisionOBBox(box, instance);
		renderer->RenderOBB(box, kCollisionObbColour, kDebugLifetime);
	}
	if ((flags & 4) && m_pSphere) {
		Mgc::Sphere sphere = *m_pSphere;
		CalcTransformedSphere(sphere, instance);
		renderer->RenderSphere(sphere, kBoundsSphereSegments, kBoundsSphereColour, kDebugLifetime);
	}
}

// --- Logging ---

void CFrame::LOGMATRIX(const base::_SMatrix* matrix, const char* name)
{
	if (!matrix)
		return;
	char values[512];
	FormatMatrix(values, sizeof values, *matrix);
	// Logs the name line and the values as two INFO lines.
	logging.Log(base::LOG_INFO, "('%s') %s", name ? name : "", "matrix");
	logging.Log(base::LOG_INFO, "mat %s", values);
}

void CFrame::ListPivotMatrizes(CFrame* frame, unsigned long depth)
{
	if (!frame)
		return;
	char tabs[65];
	// Indents one tab per depth level, capped at 64 so the 65-byte buffer keeps its terminator.
	const size_t n = depth < 64 ? depth : 64;
	std::memset(tabs, '\t', n);
	tabs[n] = 0;
	char values[512];
	FormatMatrix(values, sizeof values, frame->m_PivotMatrix);
	// Logs each frame's pivot matrix, not its combined one, with children one level deeper.
	logging.Log(base::LOG_INFO, "%s%s mat %s", tabs, frame->GetBranchName(), values);
	for (CFrame* child : frame->m_Children)
		ListPivotMatrizes(child, depth + 1);
}

// --- Frame helper ---

void CFrameHelper::Render()
{
	if (m_pBaseFrame)
		RenderHelpers(m_pBaseFrame, nullptr, true);
}

void CFrameHelper::RenderFrames(const char* name)
{
	// With an empty name, everything counts as matched. Otherwise only frames whose names begin
	// with name, and their descendants, are drawn.
	RenderHelpers(m_pBaseFrame, name, !name || !name[0]);
}

void CFrameHelper::RenderHelpers(CFrame* frame, const char* name, bool matched)
{
	if (!frame)
		return;
	const char* own = frame->GetFrameName();
	// A name starting with '_' hides the frame and its whole subtree.
	if (own[0] == '_')
		return;
	if (name && name[0] && std::strncmp(own, name, std::strlen(name)) == 0)
		matched = true;
	// Children are drawn before the frame itself, and they inherit the match state.
	for (uint32_t i = 0; i < frame->GetChildCount(); ++i)
		RenderHelpers(frame->GetChild(i), name, matched);
	if (matched)
		RenderHelper(frame);
}

void CFrameHelper::RenderHelper(CFrame* frame)
{
	// Draws at the instance's combined matrix; the position is its translation row.
	const base::_SMatrix& m = MatrixOf(*frame, m_iInstanceID);
	const base::SVector3D position(m.m[3][0], m.m[3][1], m.m[3][2]);
	// Its box, or without one its position; then its name.
	if (frame->GetOBBox() || frame->GetCollisionOBBox()) {
		// Prefers the bounding box over the collision box, drawing through the helper's own vector
		// system when one is set, else the renderer.
		COrientedBoundingBox3D box = frame->GetOBBox() ? *frame->GetOBBox() : *frame->GetCollisionOBBox();
		box.Update(m);
		if (m_pVectorSystem)
			m_pVectorSystem->RenderOBB(box, kBoxColour, kDebugLifetime);
		else if (IBrell3D* renderer = IBrell3D::m_pSingleton)
			renderer->RenderOBB(box, kBoxColour, kDebugLifetime);
	} else if (m_pVectorSystem) {
		m_pVectorSystem->MarkPoint(position, kMarkSize, nullptr, kTextColour, kDebugLifetime);
	} else if (IBrell3D* renderer = IBrell3D::m_pSingleton) {
		base::CWorldCoordinate at;
		// The renderer's marker takes world coordinates, so the scene offset is added here; the
		// vector system receives the position as it is.
		at.FromPosition(position + renderer->GetSceneOffset());
		renderer->MarkWorldPoint(at, kMarkSize, kTextColour, kDebugLifetime);
	}
	RenderText(position, frame->GetFrameName());
}

void CFrameHelper::RenderText(const base::SVector3D& position, const char* text)
{
	if (!text)
		return;
	if (m_pVectorSystem) {
		m_pVectorSystem->Add3DText(position, text, kTextColour);
		return;
	}
	// Without a system of its own, the registered one, for this call.
	base::IBComInterface* reference = nullptr;
	// The registered system is looked up for each text, and the reference handed back with it is
	// released right after use.
	if (auto* vectors = base::QueryRegistered<IVectorSystem>(base::IID_2DVECTORSYSTEM, "CFrameHelper", &reference)) {
		vectors->Add3DText(position, text, kTextColour);
		reference->Release();
	}
}
