/*
 * Keeps triangle meshes for ODE collision and draws them for debugging. CMCMeshBuffer owns vertex,
 * index and per-triangle attribute arrays, plus one trimesh geometry. After Reserve and filling,
 * Build checks the arrays and hands them to a trimesh data object. MCOnTriMeshContact is the
 * trimesh contact callback: it records the contact on the other geometry, asks a provider whether
 * to keep it, and passes it to that geometry's body. CMCMeshBufferList owns a fixed row of buffer
 * slots and clears, renders, counts and rebuilds them, with render switches kept process-wide.
 * CMCTrimeshBinding ties a world to a collision sphere taken from a sphere list and asks a
 * provider for a new one when the current sphere no longer covers the query.
 */
#include "OdeExtension/CMCMeshBufferList.h"

#include "OdeExtension/CMCCollisionSphereList.h"
#include "OdeExtension/CMCUniverse.h"
#include "OdeExtension/MCAlloc.h"
#include "OdeExtension/MCBody.h"
#include "OdeExtension/MCOutput.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCUniverse.h"
#include "OdeExtension/trimesh/MCTriMesh.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

// Creation and destruction counters. Each constructor also uses the create count as the new
// object's instance number.
int32_t CMCMeshBuffer::s_CreateCount = 0;
int32_t CMCMeshBuffer::s_DestroyCount = 0;
int32_t CMCMeshBufferList::s_CreateCount = 0;
int32_t CMCMeshBufferList::s_DestroyCount = 0;

namespace {

// One word of switches shared by every list.
uint32_t s_RenderFlags = 0;
constexpr int kVertexFloats = 3;
constexpr int kVertexBytes = kVertexFloats * sizeof(float);
// Bytes from one triangle's indices to the next: three 32-bit indices.
constexpr int kTriangleBytes = 3 * sizeof(uint32_t);
constexpr float kTinyMeshLength = 0.0000001f;

// A single request record shared by every binding. Update overwrites it on each call and Request
// returns it.
TCollisionMeshProviderInfo s_BindingRequest = {{0, 0, 0, 0}, 0, 0, nullptr, nullptr, nullptr, 1};

// The capacity that holds count: count from 0, else doubled (never shrinks);
// false when it cannot grow that far.
bool GrowCapacity(int& capacity, int count)
{
	if (capacity == 0) {
		capacity = count;
		return true;
	}
	// Example: capacity 100 with count 300 doubles to 200, then 400. A capacity of 0 with count
	// 300 becomes exactly 300.
	while (capacity < count) {
		if (capacity > INT_MAX / 2)
			return false;
		capacity *= 2;
	}
	return true;
}

// b is an ODE AABB: min x, max x, min y, max y, min z, max z. Bit 0 of a corner number picks max
// x, bit 1 max y and bit 2 max z. For example, corner 5 is (max x, min y, max z).
void DrawBox(IMCRenderer* r, const dReal b[6], uint32_t colour)
{
	float c[8][3];
	for (int i = 0; i < 8; ++i) {
		c[i][0] = static_cast<float>(b[(i & 1) ? 1 : 0]);
		c[i][1] = static_cast<float>(b[(i & 2) ? 3 : 2]);
		c[i][2] = static_cast<float>(b[(i & 4) ? 5 : 4]);
	}
	// The twelve edges join corners that differ in one bit.
	for (int i = 0; i < 8; ++i)
		for (int bit = 1; bit < 8; bit <<= 1)
			if (!(i & bit))
				r->DrawLine(c[i], c[i | bit], colour);
}

}  // namespace

// The geometry starts with no mesh data. Its data pointer holds the IMCMeshBuffer view, and
// MCOnTriMeshContact casts back through that same interface, so both sides must use the same cast.
CMCMeshBuffer::CMCMeshBuffer() : m_Instance(s_CreateCount++)
{
	m_TriMeshGeom = dCreateTriMesh(nullptr, nullptr, nullptr, nullptr, nullptr);
	dGeomSetData(m_TriMeshGeom, static_cast<IMCMeshBuffer*>(this));
	dGeomTriMeshSetContactCallback(m_TriMeshGeom, &MCOnTriMeshContact);
}

CMCMeshBuffer::~CMCMeshBuffer()
{
	// Unhooks this buffer from the geometry before destroying anything. The array sizes given to
	// MCFree come from the capacities that Reserve allocated.
	dGeomTriMeshSetData(m_TriMeshGeom, nullptr);
	dGeomSetData(m_TriMeshGeom, nullptr);
	MCTriMeshDestroy(m_TriMeshGeom);
	MCTriMeshDataDestroy(m_TriMeshData);
	MCFree(m_pVertices, static_cast<size_t>(m_VertexCapacity) * kVertexBytes);
	MCFree(m_pIndices, static_cast<size_t>(m_IndexCapacity) * sizeof(uint32_t));
	MCFree(m_pTriangleInfo, static_cast<size_t>(m_IndexCapacity / 3) * sizeof(_STriangleInfo));
	++s_DestroyCount;
}

// Clears the temporal-coherence cache and removes the mesh data. After this, MCIsCollidable
// reports false for this buffer.
void CMCMeshBuffer::Detach()
{
	dGeomTriMeshClearTCCache(m_TriMeshGeom);
	dGeomTriMeshSetData(m_TriMeshGeom, nullptr);
}

// Negative counts are treated as 0. An array is freed only if it is too small, and only after
// Detach removes the mesh data built from it. The new capacity grows from the old one: a capacity
// of 100 asked for 150 becomes 200. It ends with Clear, so counts restart at 0. Reused arrays keep
// their old contents, while new ones are zeroed.
void CMCMeshBuffer::Reserve(int vertexCount, int indexCount)
{
	vertexCount = vertexCount < 0 ? 0 : vertexCount;
	indexCount = indexCount < 0 ? 0 : indexCount;
	if (m_pVertices && m_VertexCapacity < vertexCount) {
		Detach();
		MCFree(m_pVertices, static_cast<size_t>(m_VertexCapacity) * kVertexBytes);
		m_pVertices = nullptr;
	}
	if (m_pIndices && m_IndexCapacity < indexCount) {
		Detach();
		MCFree(m_pIndices, static_cast<size_t>(m_IndexCapacity) * sizeof(uint32_t));
		MCFree(m_pTriangleInfo, static_cast<size_t>(m_IndexCapacity / 3) * sizeof(_STriangleInfo));
		m_pIndices = nullptr;
		m_pTriangleInfo = nullptr;
	}
	if (!m_pVertices && vertexCount > 0) {
		// If GrowCapacity fails, bytes is 0, so nothing is allocated and the failure is reported.
		const size_t bytes = GrowCapacity(m_VertexCapacity, vertexCount)
		                         ? static_cast<size_t>(m_VertexCapacity) * kVertexBytes
		                         : 0;
		m_pVertices = bytes ? static_cast<float*>(MCAlloc(bytes)) : nullptr;
		if (m_pVertices) {
			memset(m_pVertices, 0, bytes);
		} else {
			m_VertexCapacity = 0;
			MC_REPORT("CMCMeshBuffer::Reserve(...) no more memory available for %d vertices", vertexCount);
		}
	}
	if (!m_pIndices && indexCount > 0) {
		const size_t bytes = GrowCapacity(m_IndexCapacity, indexCount)
		                         ? static_cast<size_t>(m_IndexCapacity) * sizeof(uint32_t)
		                         : 0;
		m_pIndices = bytes ? static_cast<uint32_t*>(MCAlloc(bytes)) : nullptr;
		if (m_pIndices) {
			memset(m_pIndices, 0, bytes);
		} else {
			m_IndexCapacity = 0;
			MC_REPORT("CMCMeshBuffer::Reserve(...) no more memory available for %d indices", indexCount);
		}
	}
	// Triangle attributes are sized at one per three index slots, with at least 1 byte allocated.
	// If they cannot be allocated, the indices are dropped too, so indices never exist without
	// attributes.
	if (m_pIndices && !m_pTriangleInfo) {
		const size_t bytes = static_cast<size_t>(m_IndexCapacity / 3) * sizeof(_STriangleInfo);
		m_pTriangleInfo = static_cast<_STriangleInfo*>(MCAlloc(bytes ? bytes : 1));
		if (m_pTriangleInfo) {
			memset(m_pTriangleInfo, 0, bytes);
		} else {
			MCFree(m_pIndices, static_cast<size_t>(m_IndexCapacity) * sizeof(uint32_t));
			m_pIndices = nullptr;
			m_IndexCapacity = 0;
			MC_REPORT("CMCMeshBuffer::Reserve(...) no more memory available for the triangle attributes");
		}
	}
	Clear();
}

void CMCMeshBuffer::AddTri(uint32_t, uint32_t, uint32_t)
{
	MC_REPORT("CMCMeshBuffer::AddTri(...) not implemented");
}

// Vertices past the capacity, or with no array, are dropped without a report.
void CMCMeshBuffer::AddVertex(const float v[3])
{
	if (!v || !m_pVertices || m_VertexCount >= m_VertexCapacity)
		return;
	memcpy(m_pVertices + static_cast<size_t>(m_VertexCount) * kVertexFloats, v, kVertexBytes);
	++m_VertexCount;
}

// The bound is the capacity, not the count. Slots past the count hold zeros or earlier contents.
void CMCMeshBuffer::GetVertex(int i, float out[3])
{
	if (!out || !m_pVertices || i < 0 || i >= m_VertexCapacity)
		return;
	memcpy(out, m_pVertices + static_cast<size_t>(i) * kVertexFloats, kVertexBytes);
}

void CMCMeshBuffer::SetIndex(uint32_t, uint32_t)
{
	MC_REPORT("CMCMeshBuffer::SetIndex(...) not implemented");
}

void CMCMeshBuffer::Clear()
{
	m_IndexCount = 0;
	m_VertexCount = 0;
}

// The build counter increases even when the build is refused or the mesh is empty.
void CMCMeshBuffer::Build()
{
	++m_BuildCount;
	if (!m_TriMeshData)
		m_TriMeshData = dGeomTriMeshDataCreate();
	// An empty mesh is detached instead of built, so it collides with nothing.
	if (m_VertexCount == 0 || m_IndexCount == 0) {
		Detach();
		return;
	}
	// OPCODE reads whatever the counts and indices name.
	const char* fault = nullptr;
	if (m_VertexCount < 0 || m_VertexCount > m_VertexCapacity || !m_pVertices)
		fault = "the vertex count is past the vertex capacity";
	else if (m_IndexCount < 0 || m_IndexCount > m_IndexCapacity || !m_pIndices)
		fault = "the index count is past the index capacity";
	else if (m_IndexCount % 3 != 0)
		fault = "the index count is not a multiple of 3";
	// Example: with 4 vertices, the indices {0, 1, 4} are refused because 4 >= 4.
	for (int i = 0; !fault && i < m_IndexCount; ++i)
		if (m_pIndices[i] >= static_cast<uint32_t>(m_VertexCount))
			fault = "an index is past the vertex count";
	if (fault) {
		MC_REPORT("CMCMeshBuffer::Build() refused: %s (%d vertices of %d, %d indices of %d)", fault, m_VertexCount,
		          m_VertexCapacity, m_IndexCount, m_IndexCapacity);
		Detach();
		return;
	}
	// A data object is built once: a buffer filled again (a reused collision
	// sphere) may hold more triangles than its last build, which the data
	// object of that build cannot take.
	if (dGeomTriMeshDataGetFaceCount(m_TriMeshData) != 0) {
		Detach();
		MCTriMeshDataDestroy(m_TriMeshData);
		m_TriMeshData = dGeomTriMeshDataCreate();
	}
	dGeomTriMeshDataBuildNoAlloc(m_TriMeshData, m_pVertices, kVertexBytes, m_VertexCount, m_pIndices, m_IndexCount,
	                             kTriangleBytes);
	// The new triangles invalidate cached contacts, so the cache is cleared before the data is
	// attached.
	dGeomTriMeshClearTCCache(m_TriMeshGeom);
	dGeomTriMeshSetData(m_TriMeshGeom, m_TriMeshData);
}

// True only when the geometry currently carries this buffer's data object. A Detach or a refused
// Build makes it false.
bool MCIsCollidable(IMCMeshBuffer* buffer)
{
	return buffer && buffer->GetVertexCount() > 0 && buffer->GetIndexCount() > 0 && buffer->GetTriMeshData() &&
	       dGeomTriMeshGetMeshData(buffer->GetTriMeshGeom()) == buffer->GetTriMeshData();
}

// The switches are read from the universe's mesh list. They are process-wide, so any list gives
// the same answer. Drawing needs a collidable mesh, which Build has already checked for index
// ranges.
void CMCMeshBuffer::Render(IMCRenderer* r)
{
	IMCUniverse* universe = MCUniverseIfMade();
	IMCMeshBufferList* switches = universe ? universe->GetMeshBufferList() : nullptr;
	const int triangles = m_IndexCount / 3;
	if (!r || !switches || triangles < 1 || !MCIsCollidable(this))
		return;
	if (switches->HasRenderFlags(MCMESH_RENDER_TRIANGLES)) {
		for (int t = 0; t < triangles; ++t) {
			const float* v[3];
			for (int k = 0; k < 3; ++k)
				v[k] = m_pVertices + static_cast<size_t>(m_pIndices[3 * t + k]) * kVertexFloats;
			const _STriangleInfo* info = m_pTriangleInfo ? &m_pTriangleInfo[t] : nullptr;
			// When DrawTriangle returns false, the normal for that triangle is skipped.
			if (!r->DrawTriangle(v[0], v[1], v[2], m_Colour, info))
				continue;
			// The normal is e1 x e2, drawn from the centroid v0 + (e1 + e2) / 3. Example: (0,0,0),
			// (1,0,0), (0,1,0) give n = (0,0,1) from (1/3, 1/3, 0). A degenerate triangle falls
			// back to (0, 1, 0).
			const float e1[3] = {v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
			const float e2[3] = {v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]};
			float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
			const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
			if (length > kTinyMeshLength) {
				for (float& c : n)
					c /= length;
			} else {
				n[0] = 0, n[1] = 1, n[2] = 0;
			}
			const float from[3] = {v[0][0] + (e1[0] + e2[0]) / 3, v[0][1] + (e1[1] + e2[1]) / 3,
			                       v[0][2] + (e1[2] + e2[2]) / 3};
			const float to[3] = {from[0] + kNormalLength * n[0], from[1] + kNormalLength * n[1],
			                     from[2] + kNormalLength * n[2]};
			r->DrawLine(from, to, m_Colour2);
		}
	}
	if (switches->HasRenderFlags(MCMESH_RENDER_AABB)) {
		dReal box[6];
		MCGeomGetAABB(m_TriMeshGeom, box);
		DrawBox(r, box, kAABBColour);
	}
	// The triangle tree has no public accessor in this ODE: its boxes are not
	// drawn.
}

TMCTriContactCallback CMCMeshBuffer::GetContactCallback()
{
	return m_TriMeshGeom ? dGeomTriMeshGetContactCallback(m_TriMeshGeom) : nullptr;
}

void CMCMeshBuffer::SetContactCallback(TMCTriContactCallback callback)
{
	if (m_TriMeshGeom)
		dGeomTriMeshSetContactCallback(m_TriMeshGeom, callback);
}

void CMCMeshBuffer::SetColours(uint32_t colour, uint32_t colour2)
{
	m_Colour = colour;
	m_Colour2 = colour2;
}

// Returns 1 to keep the contact and 0 to drop it. It keeps the contact without further work if the
// geometry has no buffer or carries data other than this buffer's.
int MCOnTriMeshContact(dGeomID triMesh, dGeomID other, int triangle, dContactGeom* contact)
{
	auto* buffer = static_cast<CMCMeshBuffer*>(static_cast<IMCMeshBuffer*>(dGeomGetData(triMesh)));
	if (!buffer)
		return 1;
	IMCWorld* owner = buffer->GetOwner();
	const bool report = owner && owner->IsActive();
	if (dGeomTriMeshGetMeshData(triMesh) != buffer->GetTriMeshData())
		return 1;
	// Attributes are looked up only for triangle numbers below the attribute capacity.
	const _STriangleInfo* info = triangle >= 0 && triangle < buffer->GetTriangleInfoCapacity()
	                                 ? &buffer->GetTriangleInfo()[triangle]
	                                 : nullptr;
	IMCGeometry* geometry = nullptr;
	IMCBody* body = nullptr;
	const int cls = other ? dGeomGetClass(other) : -1;
	// Other trimeshes and rays are not read as carrying geometry objects.
	if (other && cls != dTriMeshClass && cls != dRayClass) {
		geometry = static_cast<IMCGeometry*>(dGeomGetData(other));
		body = geometry ? geometry->GetBody() : nullptr;
	}
	// The contact is recorded even when the world is inactive or the triangle has no attributes.
	if (geometry)
		geometry->RecordContact(info, contact);
	// A triangle the attribute array does not hold keeps its contact unasked.
	if (!report || !info)
		return 1;
	// The triangle's own handler comes first. Otherwise the universe's collision mesh provider is
	// used.
	IMCCollisionMeshProvider* handler = static_cast<IMCCollisionMeshProvider*>(info->pHandler);
	if (!handler) {
		IMCUniverse* universe = MCUniverseIfMade();
		handler = universe ? universe->GetCollisionMeshProvider() : nullptr;
	}
	if (handler && !handler->AcceptContact(info, contact))
		return 0;
	if (body) {
		SMCBodyContact record = {*contact, 0, 0, 1, 0};
		if (handler)
			handler->DescribeContact(info, &record.word1, &record.word2);
		body->AddContact(&record);
	}
	return 1;
}

int MCDefaultTriMeshCallback(dGeomID triMesh, dGeomID other, int triangle, dContactGeom* contact)
{
	return MCOnTriMeshContact(triMesh, other, triangle, contact);
}

CMCMeshBufferList::CMCMeshBufferList() : m_Instance(s_CreateCount++) {}

CMCMeshBufferList::~CMCMeshBufferList()
{
	ReleaseBuffers();
	++s_DestroyCount;
}

// Visits every slot, including those after an empty one, unlike ForEachBuffer.
void CMCMeshBufferList::ReleaseBuffers()
{
	for (IMCMeshBuffer*& buffer : m_Buffers)
		if (buffer) {
			buffer->Delete();
			buffer = nullptr;
		}
	m_BufferCount = 0;
}

// Slot numbers at or past kBufferSlots give null. A buffer is created only when create is set and
// the slot is empty.
IMCMeshBuffer* CMCMeshBufferList::GetBuffer(unsigned i, bool create)
{
	if (i >= static_cast<unsigned>(kBufferSlots))
		return nullptr;
	if (!m_Buffers[i] && create) {
		++m_BufferCount;
		m_Buffers[i] = new (std::nothrow) CMCMeshBuffer();
	}
	return m_Buffers[i];
}

template <class TVisit>
void CMCMeshBufferList::ForEachBuffer(TVisit&& visit)
{
	// Stops at the first empty slot, so buffers after a gap are not cleared, rendered, counted or
	// rebuilt.
	for (IMCMeshBuffer* buffer : m_Buffers) {
		if (!buffer)
			break;
		visit(buffer);
	}
}

void CMCMeshBufferList::ClearAll()
{
	ForEachBuffer([](IMCMeshBuffer* buffer) { buffer->Clear(); });
}

void CMCMeshBufferList::Render()
{
	// The renderer comes from the list's user data. With none set, nothing is drawn.
	auto* renderer = static_cast<IMCRenderer*>(GetUserData());
	if (!renderer)
		return;
	ForEachBuffer([&](IMCMeshBuffer* buffer) {
		// The list's colours overwrite each buffer's colours before drawing.
		buffer->SetColours(m_Colour, m_Colour2);
		buffer->Render(renderer);
	});
}

int CMCMeshBufferList::GetIndexTotal()
{
	int total = 0;
	ForEachBuffer([&](IMCMeshBuffer* buffer) { total += buffer->GetIndexCount(); });
	return total;
}

int CMCMeshBufferList::GetVertexTotal()
{
	int total = 0;
	ForEachBuffer([&](IMCMeshBuffer* buffer) { total += buffer->GetVertexCount(); });
	return total;
}

void CMCMeshBufferList::Rebuild()
{
	++m_Revision;
	ForEachBuffer([](IMCMeshBuffer* buffer) { buffer->Build(); });
}

uint32_t CMCMeshBufferList::GetRenderFlags()
{
	return s_RenderFlags;
}

void CMCMeshBufferList::SetRenderFlags(uint32_t bits)
{
	// Adds bits to the shared word, which affects every list.
	s_RenderFlags |= bits;
}

void CMCMeshBufferList::ClearRenderFlags(uint32_t bits)
{
	s_RenderFlags &= ~bits;
}

bool CMCMeshBufferList::HasRenderFlags(uint32_t bits)
{
	// True only when all asked bits are set. Example: with only MCMESH_RENDER_TRIANGLES set,
	// asking for TRIANGLES | AABB gives false.
	return (s_RenderFlags & bits) == bits;
}

TCollisionMeshProviderInfo& CMCTrimeshBinding::Request()
{
	return s_BindingRequest;
}

CMCTrimeshBinding::~CMCTrimeshBinding()
{
	m_pWorld = nullptr;
	DestroyTriMesh();
}

void CMCTrimeshBinding::DestroyTriMesh()
{
	if (!m_TriMeshGeom)
		return;
	dGeomSetData(m_TriMeshGeom, nullptr);
	MCTriMeshDestroy(m_TriMeshGeom);
	m_TriMeshGeom = nullptr;
}

// Always drops the old geometry, sphere and buffers. A new trimesh geometry is made only for a
// non-null world, with its data pointing at the IMCTrimeshBinding view.
void CMCTrimeshBinding::SetWorld(IMCWorld* world)
{
	m_pWorld = world;
	DestroyTriMesh();
	m_pSphere = nullptr;
	m_pMeshBuffers = nullptr;
	if (!world)
		return;
	m_TriMeshGeom = dCreateTriMesh(nullptr, nullptr, nullptr, nullptr, nullptr);
	dGeomSetData(m_TriMeshGeom, static_cast<IMCTrimeshBinding*>(this));
	dGeomTriMeshSetContactCallback(m_TriMeshGeom, &MCDefaultTriMeshCallback);
	// The stored combine setting is applied to each new geometry.
	dGeomTriMeshSetCombineSphereContacts(m_TriMeshGeom, m_bCombineSphereContacts);
}

void CMCTrimeshBinding::SetCombineSphereContacts(bool on)
{
	// Kept so that a later SetWorld applies it to the next geometry.
	m_bCombineSphereContacts = on;
	if (m_TriMeshGeom)
		dGeomTriMeshSetCombineSphereContacts(m_TriMeshGeom, on);
}

TMCTriContactCallback CMCTrimeshBinding::GetContactCallback()
{
	return m_TriMeshGeom ? dGeomTriMeshGetContactCallback(m_TriMeshGeom) : nullptr;
}

void CMCTrimeshBinding::SetContactCallback(TMCTriContactCallback callback)
{
	if (m_TriMeshGeom)
		dGeomTriMeshSetContactCallback(m_TriMeshGeom, callback);
}

void CMCTrimeshBinding::Refresh()
{
	// A null sphere makes Update use the world's own sphere.
	if (m_pProvider)
		Update(nullptr);
}

void CMCTrimeshBinding::Update(const SMCSphere* sphere)
{
	IMCUniverse* universe = m_pWorld ? m_pWorld->GetUniverse() : nullptr;
	IMCCollisionSphereList* list = universe ? universe->GetCollisionSphereList(m_ListIndex) : nullptr;
	// A list can only be found through a world, so m_pWorld is non-null past this point.
	if (!list)
		return;
	TCollisionMeshProviderInfo& request = s_BindingRequest;
	request.pCollisionSphereList = list;
	request.world = m_pWorld;
	float radius = 0;
	if (!sphere) {
		request.flag = 1;
		m_pWorld->GetSphere(request.centre, &radius);
	} else {
		request.flag = 0;
		memcpy(request.centre, sphere->centre, 3 * sizeof(float));
		radius = sphere->radius;
	}
	const float largest = list->GetCreateMaxRadius();
	// The radius is clamped to the list's largest. Example: radius 50 with a largest of 30 asks
	// for 30.
	request.radius = radius >= largest ? largest : radius;
	request.result = nullptr;
	request.listIndex = m_ListIndex;

	if (m_pSphere) {
		// A current sphere that is valid and covers the query is kept, and its last-used time is
		// set to the list's time.
		if (m_pSphere->IsValid() && m_pSphere->Contains(request.centre, request.radius)) {
			m_pSphere->SetLastUsed(list->GetTime());
			return;
		}
		// The sphere is dropped before the provider check, so without a provider the binding is
		// left with none.
		m_pSphere = nullptr;
		m_pMeshBuffers = nullptr;
	}
	if (!m_pProvider)
		return;
	m_pProvider->QueryCollisionMesh(&request);
	// The answer comes back in the shared request, so it is read right after the query, before
	// another Update can overwrite it.
	m_pSphere = request.result;
	m_pMeshBuffers = m_pSphere ? m_pSphere->GetMeshBufferList() : nullptr;
}
