/*
 * Cuts a decal out of the collision geometry around a contact and keeps it as lifted, textured
 * triangles for the billboard renderer. Build sets up the decal's frame (normal, tangent,
 * bitangent) and six clip planes, either a box around the contact point or the planes of a
 * projector matrix. CollectTriangles then has the contact's collision object fill the mesh with
 * nearby triangles, keeps those facing along the normal and clips each through ClipToBox and
 * ClipPolygonAgainstPlane, and AddPolygon fans the result into triangles. SetTextureCoordinates
 * maps every vertex into the texture rectangle. When the owner scene object yields a frame matrix,
 * vertices are stored in that frame and Render carries them back each frame, so the decal follows
 * the owner.
 */
#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/Plane.h"
#include "effects/GameObjectDepth.h"
#include "effects/decals/DecalMgr.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/BillboardRenderer.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Brell3DObject.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/SceneObject.h"

#include <cfloat>
#include <cmath>

namespace {

// Distance along the decal normal that each kept vertex is moved, so the decal lies just off the
// surface it was cut from.
constexpr float kLift = 0.002f;
constexpr float kFacing = 0.25f;      // cos of about 75.5 degrees
// Smallest dot product of a triangle's scene normal with the projector direction that AddPolygon
// keeps; triangles turned further away are dropped.
constexpr float kProjectorCut = 0.1f;
// Lower bound of the gather radius, so tiny decals still collect the triangles they sit on.
constexpr float kMinRadius = 0.05f;
// Clip order for ClipToBox: the four side planes, then plane 5 before plane 4.
constexpr int kBoxPlaneOrder[6] = {0, 1, 2, 3, 5, 4};

base::SVector3D DecalCross(const base::SVector3D& a, const base::SVector3D& b) { return a.Cross(b); }

// Normalises only a non-zero vector, so a degenerate cross product stays zero instead of being
// divided by zero.
void NormalizeIfLong(base::SVector3D& v)
{
	if (v.Length() != 0.0f)
		v.Normalize();
}

using effects::GameObjectRenderDepth;

// The frame of the owner's model that the contact names, as that model's
// line test leaves it: a .x frame tree names the frame its polygon test hit
// in its own contact (CBrell3DFileContact::m_iHitIndex) and leaves m_iPart
// alone; skinned models name the bone they hit, and other producers their
// part, in m_iPart.
int ContactFrame(const col::IContact* contact, base::EFileFormat modelType)
{
	// A .x model whose contact is not a CBrell3DFileContact falls through to m_iPart.
	if (modelType == base::FILEFORMAT_X)
		if (const auto* file = dynamic_cast<const CBrell3DFileContact*>(contact))
			return file->m_iHitIndex;
	return contact->m_iPart;
}

// The world matrix of the frame the contact names on the owner's instance
// of its loaded model; null when the owner is no scene object or its model
// has no such frame. The matrix is the model's, kept current as the owner
// moves, and asked for with write access because the decal keeps it; a
// skinned model hands out its bone matrices in one buffer that its next
// call overwrites, so *shared tells the caller to keep a copy instead.
const base::_SMatrix* OwnerFrameMatrix(int32_t ownerId, const col::IContact* contact, bool* shared)
{
	*shared = false;
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	const gdb::T_SGP3DOBJECT* record = col::PeekSceneObject(static_cast<gdb::PropertyId>(ownerId));
	if (!db || !record)
		return nullptr;
	// The scene object's MeshID names the loaded model; object is filled only when the model
	// offers the base object interface.
	base::IBCom* model = db->GetObject(record->MeshID);
	void* object = nullptr;
	if (model)
		model->QueryInterface(OBJECTINTERFACE_BASE, &object);
	auto* base = static_cast<IObjectInterfaceBase*>(object);
	if (!base)
		return nullptr;
	base::EFileFormat type = base::FILEFORMAT_UNKNOWN;
	// Reads the model's file format into type; GR2 is the format treated as skinned below.
	base->GetObject(type, nullptr);
	*shared = type == base::FILEFORMAT_GR2;
	return base->GetPartMatrix(record, ContactFrame(contact, type), base::MATRIX_WRITE);
}

}  // namespace

// Clips a polygon against one plane, keeping the side where normal·p + d is not negative, so a
// point on the plane or with a NaN distance counts as inside. Each edge from the previous to the
// current vertex adds its crossing point and, when the current vertex is inside, that vertex, so a
// convex polygon gains at most one vertex. Returns the new count, 0 when count is outside
// 1..kDecalClipWork or every vertex is outside.
int ClipPolygonAgainstPlane(const SDecalPlane& plane, int count, const base::SVector3D* in, base::SVector3D* out)
{
	if (count <= 0 || count > kDecalClipWork)
		return 0;
	float distance[kDecalClipWork];
	bool anyInside = false;
	for (int i = 0; i < count; ++i) {
		distance[i] = DotProduct(plane.normal, in[i]) + plane.d;
		anyInside |= !(distance[i] < 0.0f);
	}
	if (!anyInside)
		return 0;
	int written = 0;
	for (int i = 0; i < count; ++i) {
		const int previous = i == 0 ? count - 1 : i - 1;
		const bool prevOut = distance[previous] < 0.0f, curOut = distance[i] < 0.0f;
		const base::SVector3D& p = in[previous];
		const base::SVector3D& c = in[i];
		if (prevOut && curOut)
			continue;
		if (!prevOut && curOut) {
			// Leaving the inside: t = d(p) / (d(p) - d(c)); with d(p) = 1 and d(c) = -3, t = 0.25
			// and the crossing lies a quarter of the way from p to c.
			const float t = static_cast<float>(distance[previous] / DotProduct(plane.normal, p - c));
			out[written++] = c * t + p * (1.0f - t);
		} else if (prevOut && !curOut) {
			// Entering: t = d(c) / (d(c) - d(p)) measured back from c; with d(p) = -1 and d(c) =
			// 3, t = 0.75, again a quarter of the way from p to c, and c itself follows.
			const float t = static_cast<float>(distance[i] / DotProduct(plane.normal, c - p));
			out[written++] = p * t + c * (1.0f - t);
			out[written++] = c;
		} else {
			out[written++] = c;
		}
	}
	return written;
}

CDecalGeometry::CDecalGeometry()
{
	// A zero normal with d = 1 puts every point at distance 1, so a plane not yet set keeps
	// everything.
	for (SDecalPlane& plane : m_Planes)
		plane = {{0.0f, 0.0f, 0.0f}, 1.0f};
	m_Vertices.reserve(24);
	m_Triangles.reserve(8);
}

// Clears the material, texture, owner link and geometry; the frame vectors and planes stay until
// the next Build overwrites them.
void CDecalGeometry::Reset()
{
	m_uMaterialId = 0;
	m_pTexture = nullptr;
	m_pOwnerMatrix = nullptr;
	m_bOwnerCopy = false;
	m_Vertices = {};
	m_Triangles = {};
}

// Returns the owner (scene object id and building part) on success, and an empty SOwnerID when
// there is no contact, collision object or mesh, when the object's id is in excludedIds, when the
// contact is on a building piece, or when no vertex survives clipping. Each call starts from
// Reset, so a failed build leaves no triangles.
SOwnerID CDecalGeometry::Build(const SDecalBuildDesc& desc, const long* excludedIds, int excludedCount)
{
	Reset();
	col::IContact* contact = desc.contact;
	if (!contact || !contact->m_pCollisionObject || !desc.mesh)
		return {};
	const col::ICollisionObject* object = contact->m_pCollisionObject;
	if (excludedIds && excludedCount >= 1)
		for (int i = 0; i < excludedCount; ++i)
			if (excludedIds[i] == static_cast<long>(object->m_SGPId))
				return {};

	const base::SVector3D contactNormal = contact->m_vNormal;
	if (desc.tangent) {
		m_vTangent = *desc.tangent;
	} else {
		// Without a given tangent it is normal × up; for a floor (normal 0,1,0) that is zero, its
		// squared length falls under 0.1, and normal × x axis gives (0,0,-1) instead.
		m_vTangent = DecalCross(contactNormal, base::SVector3D(0.0f, 1.0f, 0.0f));
		if (m_vTangent.SquaredLength() < 0.1f)
			m_vTangent = DecalCross(contactNormal, base::SVector3D(1.0f, 0.0f, 0.0f));
		NormalizeIfLong(m_vTangent);
	}
	const base::SVector3D offset = CurrentSceneOffset();
	// The centre, and with it the planes, are in scene coordinates, relative to the current scene
	// offset.
	m_vCentre = contact->m_Position.GetRelativePosition(offset);
	m_uMaterialId = desc.materialId;
	m_pTexture = desc.texture;

	// An id of 0 means the hit object is no scene object, and the decal stays in scene
	// coordinates.
	const int32_t ownerId = static_cast<int32_t>(object->m_SGPId);
	if (ownerId != 0) {
		bool shared = false;
		m_pOwnerMatrix = OwnerFrameMatrix(ownerId, contact, &shared);
		if (m_pOwnerMatrix && shared) {
			// The bone as it is now: the decal stays where it was laid.
			m_OwnerCopy = *m_pOwnerMatrix;
			m_pOwnerMatrix = nullptr;
			m_bOwnerCopy = true;
		}
	}
	// The inverse takes clipped scene points into the owner's frame in AddPolygon; it is read only
	// while an owner matrix is set.
	if (const base::_SMatrix* owner = OwnerMatrix())
		base::CBrell3DMath::MatrixInvert(m_InverseOwner, *owner);

	uint16_t part = 0;
	// A contact on a building piece (piece index other than -1) gets no decal and the owner link
	// set above is dropped; otherwise its building part goes into the returned owner.
	if (contact->m_uTag == CBuildingContact::kTag && contact->m_uSubTag == CBuildingContact::kSubTag) {
		const auto* building = static_cast<const CBuildingContact*>(contact);
		if (building->m_iPieceIndex != -1) {
			m_pOwnerMatrix = nullptr;
			m_bOwnerCopy = false;
			return {};
		}
		part = building->m_uBuildingPart;
	}

	m_vBoxCentre = m_vCentre;
	m_vNormal = contactNormal;
	NormalizeIfLong(m_vNormal);
	m_vBitangent = DecalCross(m_vNormal, m_vTangent);
	m_fWidth = desc.width;
	m_fHeight = desc.height;
	m_fDepth = desc.depth;
	m_fLeft = desc.left;
	m_fTop = desc.top;
	m_fRight = desc.right;
	m_fBottom = desc.bottom;

	m_bProjected = desc.projectorA && desc.projectorB;
	if (!m_bProjected) {
		const base::SVector3D& c = m_vBoxCentre;
		const float tc = DotProduct(m_vTangent, c), bc = DotProduct(m_vBitangent, c), nc = DotProduct(m_vNormal, c);
		// Box mode: each pair of planes bounds the offset from the centre, to ±width/2 along the
		// tangent, ±height/2 along the bitangent and ±depth along the normal. With width 2 and the
		// centre at tangent coordinate 5, plane 0 has d = 1 - 5 = -4, so a point at coordinate 4
		// lies on it and one at 3 is cut.
		m_Planes[0] = {m_vTangent, m_fWidth * 0.5f - tc};
		m_Planes[1] = {m_vTangent * -1.0f, m_fWidth * 0.5f + tc};
		m_Planes[2] = {m_vBitangent, m_fHeight * 0.5f - bc};
		m_Planes[3] = {m_vBitangent * -1.0f, m_fHeight * 0.5f + bc};
		m_Planes[4] = {m_vNormal * -1.0f, m_fDepth + nc};
		m_Planes[5] = {m_vNormal, m_fDepth - nc};
	} else {
		// Projected mode needs both matrices: the planes are those of their product, and
		// SetTextureCoordinates maps through the same product.
		base::CBrell3DMath::MatrixMultiply(m_Projector, *desc.projectorA, *desc.projectorB);
		base::SPlane planes[6];
		base::CBrell3DMath::ExtractPlanes(planes, m_Projector);
		for (int i = 0; i < 6; ++i)
			m_Planes[i] = {{planes[i].a, planes[i].b, planes[i].c}, planes[i].d};
	}

	base::SVector3D direction;
	const base::SVector3D* projector = nullptr;
	// The direction is taken whenever projectorB is given, even in box mode: the negated third row
	// of its inverse, normalised, against which AddPolygon culls triangles turned away.
	if (desc.projectorB) {
		base::_SMatrix inverse;
		base::CBrell3DMath::MatrixInvert(inverse, *desc.projectorB);
		direction = base::SVector3D(-inverse.m[2][0], -inverse.m[2][1], -inverse.m[2][2]);
		NormalizeIfLong(direction);
		projector = &direction;
	}

	CollectTriangles(contact, desc.mesh, projector);
	if (m_Vertices.empty())
		return {};
	SetTextureCoordinates();
	return {ownerId, part};
}

void CDecalGeometry::CollectTriangles(col::IContact* contact, col::CCollisionMesh* mesh,
                                      const base::SVector3D* projector)
{
	// Three quarters of the larger side, at least kMinRadius: a 2 by 1 decal gathers within 1.5 of
	// its centre.
	float radius = std::max(m_fWidth, m_fHeight) * 0.75f;
	if (radius < kMinRadius)
		radius = kMinRadius;
	const base::SVector3D offset = CurrentSceneOffset();
	base::CWorldCoordinate centre;
	centre.FromPositionAndOffset(m_vCentre, offset);
	// The collision object writes the triangles near the centre into the mesh at its finest level,
	// in the coordinates of offset.
	contact->m_pCollisionObject->AddToCollisionMesh(mesh, contact, centre, radius, offset, col::COLLISION_MESH_LOD_0);

	const base::SVector3D lift = m_vNormal * kLift;
	const base::SVector3D* vertices = mesh->GetVertices();
	const uint16_t* indices = mesh->GetIndices();
	const int vertexCapacity = mesh->GetMaxVertexCount();
	base::SVector3D polygon[kDecalClipWork];
	bool going = true;
	const auto& sequences = mesh->GetSequences();
	for (uint32_t s = 0; going && s < sequences.GetSize(); ++s) {
		const col::SCollisionMeshSequence& sequence = sequences[s];
		if (sequence.IsDummy() || !indices || !vertices)
			continue;
		// Each primitive takes kTriangleWords index words: a type word, then three vertex indices
		// relative to the sequence's firstVertex.
		for (int w = 0; going && w + col::kTriangleWords <= sequence.indexCount; w += col::kTriangleWords) {
			const uint16_t* primitive = indices + sequence.firstIndex + w;
			if (primitive[0] != col::kPrimitiveTriangle) {
				base::BrellAssert(1, "unknown primitivetype");
				continue;
			}
			int corner[3];
			bool inside = true;
			for (int k = 0; k < 3; ++k) {
				corner[k] = sequence.firstVertex + primitive[k + 1];
				// A corner must lie within the mesh's vertex capacity and its local index within
				// the sequence's vertex count, else the triangle is skipped.
				inside &= corner[k] >= 0 && corner[k] < vertexCapacity && primitive[k + 1] < sequence.vertexCount;
			}
			if (!inside)
				continue;
			const base::SVector3D& p0 = vertices[corner[0]];
			const base::SVector3D& p1 = vertices[corner[1]];
			const base::SVector3D& p2 = vertices[corner[2]];
			const base::SVector3D n = DecalCross(p1 - p0, p2 - p0);
			// Keeps the triangle only when the cosine of the angle between its normal and the
			// decal normal exceeds kFacing; n stays unnormalised, so its length moves to the right
			// side, and a degenerate or NaN normal fails.
			if (!(DotProduct(n, m_vNormal) > kFacing * n.Length()))
				continue;
			polygon[0] = p0;
			polygon[1] = p1;
			polygon[2] = p2;
			const int count = ClipToBox(3, polygon);
			if (count > 0)
				going = AddPolygon(count, polygon, lift, projector);
		}
	}
	// Empties the mesh so the next build starts without these triangles.
	mesh->Reset();
}

// Clips the polygon in place through all six planes, passing it back and forth between vertices
// and a local scratch buffer; returns the final count, or 0 when it vanishes or grows past
// kDecalMaxClippedVertices.
int CDecalGeometry::ClipToBox(int count, base::SVector3D* vertices) const
{
	base::SVector3D scratch[kDecalClipScratch];
	base::SVector3D* from = vertices;
	base::SVector3D* to = scratch;
	for (int step = 0; step < 6; ++step) {
		// A cut of a convex polygon adds at most one vertex, so a triangle
		// never passes nine; a polygon that does (planes or corners that are
		// not finite) is dropped before it could pass the buffers.
		count = ClipPolygonAgainstPlane(m_Planes[kBoxPlaneOrder[step]], count, from, to);
		if (count == 0 || count > kDecalMaxClippedVertices)
			return 0;
		std::swap(from, to);
	}
	if (from != vertices)
		for (int i = 0; i < count; ++i)
			vertices[i] = from[i];
	return count;
}

// Appends the vertices, lifted along the normal and, for an attached decal, taken into the owner's
// frame, then fans them into triangles (first, i-1, i), so a pentagon gives three. Texture
// coordinates stay 0 until SetTextureCoordinates, and the vertices stay even when every triangle
// is culled.
bool CDecalGeometry::AddPolygon(int count, const base::SVector3D* vertices, const base::SVector3D& lift,
                                const base::SVector3D* projector)
{
	const uint32_t first = static_cast<uint32_t>(m_Vertices.size());
	const bool attached = OwnerMatrix() != nullptr;
	for (int i = 0; i < count; ++i) {
		base::SVector3D p = vertices[i] + lift;
		if (attached)
			base::CBrell3DMath::VectorMatrixMultiply(p, m_InverseOwner);
		m_Vertices.push_back({p, 0.0f, 0.0f});
	}
	if (count < 3)
		return true;
	for (int i = 2; i < count; ++i) {
		// New triangles are opaque white; the normal comes from stored positions, so it is in the
		// owner's frame for an attached decal.
		SDecalTriangle triangle{{first, first + i - 1, first + i}, 0xFFFFFFFFu, {0.0f, 0.0f, 0.0f}};
		const base::SVector3D& a = m_Vertices[first].position;
		triangle.normal = DecalCross(m_Vertices[first + i - 1].position - a, m_Vertices[first + i].position - a);
		NormalizeIfLong(triangle.normal);
		// SceneNormal turns it back into scene coordinates before the projector test.
		if (projector && DotProduct(SceneNormal(triangle.normal), *projector) < kProjectorCut)
			continue;
		m_Triangles.push_back(triangle);
	}
	return true;
}

// Rotates a stored normal by the owner matrix without its translation; without an owner it is
// already in scene coordinates.
base::SVector3D CDecalGeometry::SceneNormal(const base::SVector3D& stored) const
{
	const base::_SMatrix* owner = OwnerMatrix();
	if (!owner)
		return stored;
	base::SVector3D n = stored;
	base::CBrell3DMath::VectorRotationMatrixMultiply(n, *owner);
	NormalizeIfLong(n);
	return n;
}

void CDecalGeometry::SetTextureCoordinates()
{
	const base::_SMatrix* owner = OwnerMatrix();
	for (SDecalVertex& vertex : m_Vertices) {
		// Both mappings work in scene coordinates, where the box and the
		// projector are: a stored vertex of an attached decal goes back there.
		base::SVector3D q = vertex.position;
		if (owner)
			base::CBrell3DMath::VectorMatrixMultiply(q, *owner);
		if (!m_bProjected) {
			q -= m_vCentre;
			// Box mode: s and t run 0 to 1 across width and height around the centre; u goes from
			// right at s = 0 to left at s = 1 and v from top to bottom. With left 0 and right 1, a
			// vertex width/2 before the centre along the tangent gets s = 0 and u = 1.
			const float s = DotProduct(q, m_vTangent) / m_fWidth + 0.5f;
			const float t = DotProduct(q, m_vBitangent) / m_fHeight + 0.5f;
			vertex.u = m_fRight - (m_fRight - m_fLeft) * s;
			vertex.v = m_fTop + (m_fBottom - m_fTop) * t;
		} else {
			base::SVector3D r;
			base::CBrell3DMath::VectorMatrixMultiply(r, q, m_Projector);
			// Projected mode: x and y in -1..1 after the projector map into the rectangle with y
			// flipped; x = -1, y = 1 gives (left, top).
			vertex.u = (r.x * 1.0f + 1.0f) * ((m_fRight - m_fLeft) * 0.5f) + m_fLeft;
			vertex.v = (r.y * -1.0f + 1.0f) * ((m_fBottom - m_fTop) * 0.5f) + m_fTop;
		}
	}
}

// Bounds of the stored vertices, so in the owner's frame for an attached decal; with no vertices
// min stays FLT_MAX and max -FLT_MAX.
void CDecalGeometry::GetBoundingBox(base::SVector3D& min, base::SVector3D& max) const
{
	min = base::SVector3D(FLT_MAX);
	max = base::SVector3D(-FLT_MAX);
	for (const SDecalVertex& vertex : m_Vertices)
		for (int k = 0; k < 3; ++k) {
			min[k] = std::min(min[k], vertex.position[k]);
			max[k] = std::max(max[k], vertex.position[k]);
		}
}

void CDecalGeometry::Render(IBrellBillboardRenderer* renderer) const
{
	if (!renderer)
		return;
	const float depth = renderer->GetDepth(m_vCentre);
	// Drawn only when the renderer's depth for the centre is below GameObjectRenderDepth; without
	// a configuration that is 0, and an equal or NaN depth is not drawn either.
	if (!(depth < GameObjectRenderDepth()))
		return;
	const base::_SMatrix* owner = OwnerMatrix();
	renderer->BeginBatch(m_uMaterialId, m_pTexture, IBrellBillboardRenderer::EBillboardFaceType_Triangle);
	for (const SDecalTriangle& triangle : m_Triangles) {
		// Each call hands out three vertices for one triangle; null ends the batch early and
		// leaves the rest undrawn this frame.
		IBrellBillboardRenderer::SBillboardVertex* out = renderer->RenderBillboard(depth);
		if (!out)
			break;
		base::SVector3D normal = triangle.normal;
		if (owner)
			base::CBrell3DMath::VectorRotationMatrixMultiply(normal, *owner);
		// Alpha is scaled by 255/256: 0xFF becomes 65025 >> 8 = 254, while the colour channels
		// pass unchanged.
		const uint32_t alpha = ((triangle.colour >> 24) * 255) >> 8;
		const uint32_t colour = (alpha << 24) | (triangle.colour & 0x00FFFFFFu);
		for (int k = 0; k < 3; ++k) {
			const SDecalVertex& vertex = m_Vertices[triangle.index[k]];
			base::SVector3D p = vertex.position;
			// Stored positions go through the owner matrix every frame, so an attached decal
			// follows the owner's current frame.
			if (owner)
				base::CBrell3DMath::VectorMatrixMultiply(p, *owner);
			out[k] = {p.x, p.y, p.z, normal.x, normal.y, normal.z, colour, vertex.u, vertex.v};
		}
	}
	renderer->EndBatch();
}
