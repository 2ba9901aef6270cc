/*
 * Keeps a square render-target texture cut into tiles, each holding an orthographic picture of one
 * distant object, and turns those pictures into camera-facing quads. The manager takes a tile with
 * AllocateTile and touches it every frame. RenderTiles then frees the tiles that were not touched
 * or whose record is gone, and decides per tile whether the view direction or the object's
 * orientation has turned far enough to need a new picture, which RenderPicture draws into the
 * texture. DrawTiles then sends one textured quad per tile in use through the shared batcher,
 * built from the direction, centre and half sizes stored with the last picture. Free tile indices
 * live on a stack, and each tile in use holds one reference to its model.
 */
#include "render/scene/ImpostorSurface.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/device/DynamicVBIB.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/SceneModels.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr float kClearDepth = 1.0f;
constexpr uint32_t kImpostorClearColour = 0;
constexpr uint32_t kQuadAlpha = 255;
// The quad's two triangles over the four corners in the order DrawTiles writes them.
constexpr uint16_t kImpostorQuadIndices[6] = {0, 1, 2, 0, 2, 3};
// The picture's projection: depth scale and offset of an orthographic view
// one unit in front of the sphere's centre.
constexpr float kPictureDepthScale = 0.01f;
constexpr float kPictureDepthOffset = 0.5f;
// Device states around a picture: the platform's values (stencil compare
// "always" and "equal", operations "keep" and "replace", cull modes).
constexpr uint32_t kStencilAlways = 8, kStencilEqual = 3, kStencilKeep = 1, kStencilReplace = 3;
constexpr uint32_t kCullClockwise = 2, kCullCounterClockwise = 3;
constexpr uint32_t kWriteAlpha = 0x8, kWriteAll = 0xF;
// The stencil value the object's pixels get in RenderPicture; the alpha pass then draws only where
// the stencil equals it.
constexpr uint32_t kCovered = 1;

gdb::T_SGP3DOBJECT* ImpostorRecord(gdb::PropertyId id)
{
	// The const is cast away so that FreeTile can clear the record's ImpostorID; callers treat a
	// null result as a record that is gone.
	const auto* record =
	    gdb::RecordOfType<gdb::T_SGP3DOBJECT>(gdb::IGameDataBase::m_pSingleton, id, gdb::fccT_SGP3DOBJECT);
	return const_cast<gdb::T_SGP3DOBJECT*>(record);
}

// v / |v| from the processor's reciprocal square root estimate; a zero
// vector stays zero.
base::SVector3D FastUnit(const base::SVector3D& v)
{
	const float square = v.SquaredLength();
	if (!(square > 0.0f))
		return base::SVector3D(0.0f, 0.0f, 0.0f);
#if defined(__SSE__)
	// The estimate is only approximate (about 12 bits), which is enough here because the result
	// only feeds a cosine comparison against kImpostorTurnLimit.
	const float inverse = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(square)));
#else
	const float inverse = 1.0f / std::sqrt(square);
#endif
	return base::SVector3D(v.x * inverse, v.y * inverse, v.z * inverse);
}

base::SVector3D ImpostorUnit(const base::SVector3D& v)
{
	// An exact normalisation, used for the directions stored in tiles and for the quad's axes.
	base::SVector3D out;
	v.Normalize(out);
	return out;
}

bool SameRotation(const base::SQuaternion& a, const gdb::T_QUATERNION& b)
{
	// An exact float comparison: any change of the record's quaternion, however small, makes
	// RenderTiles compare the axes again.
	return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

}  // namespace

CImpostorSurface::CImpostorSurface(CDynamicVBIB* batcher, IBrellSurface* depth, int edgeLength, int tileEdge)
    : m_iTileEdge(tileEdge), m_iEdgeLength(edgeLength), m_pDepth(depth), m_pBatcher(batcher)
{
	// For example 512 and 32 give 16 tiles per row and 256 tiles; a tile edge of 0 or less gives
	// no tiles at all.
	const int perRow = tileEdge > 0 ? edgeLength / tileEdge : 0;
	m_iTileCount = perRow * perRow;
	m_Tiles.assign(static_cast<size_t>(m_iTileCount), SImpostorTile{});
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton) {
		STextureDesc desc = {};
		desc.format = TF_ARGB8888;
		desc.pool = TP_DEFAULT;
		desc.width = desc.height = static_cast<uint32_t>(edgeLength);
		desc.levels = 1;
		desc.usage = RU_RENDERTARGET;
		// The name is cut to kImpostorTextureNameChars characters plus the terminator.
		std::snprintf(desc.name, kImpostorTextureNameChars + 1, "CImpostorSurface_%d_%d", edgeLength, tileEdge);
		device->CreateTexture(&desc, &m_pTexture);
	}
	if (m_pDepth)
		m_pDepth->AddRef();
	m_FreeTiles.SetCapacity(static_cast<uint32_t>(m_iTileCount));
	// Pushed from the last index down, so that back() yields 0 first and tiles are handed out from
	// 0 upwards.
	for (int i = m_iTileCount - 1; i >= 0; --i)
		m_FreeTiles.Add(i);
}

CImpostorSurface::~CImpostorSurface()
{
	// Only tiles in use still hold a model reference, because FreeTile nulls it; the records'
	// ImpostorIDs are not touched here.
	for (SImpostorTile& tile : m_Tiles)
		if (tile.object)
			tile.object->Release();
	if (m_pMaterial)
		m_pMaterial->Release();
	if (m_pTexture)
		m_pTexture->Release();
	if (m_pDepth)
		m_pDepth->Release();
}

const SImpostorTile* CImpostorSurface::GetTile(int index) const
{
	return IsTile(index) ? &m_Tiles[static_cast<size_t>(index)] : nullptr;
}

void CImpostorSurface::SetRectangle(SImpostorTile& tile, int index) const
{
	const int n = m_iEdgeLength / m_iTileEdge;
	const float size = static_cast<float>(m_iTileEdge) / static_cast<float>(m_iEdgeLength);
	// The mask gives the column only because n is a power of two. For example, with n = 16, index
	// 37 lies in column 5 and row 2, giving s0 = 0.3125, t0 = 0.125, s1 = 0.375 and t1 = 0.1875.
	tile.s0 = static_cast<float>(index & (n - 1)) / static_cast<float>(n);
	tile.t0 = static_cast<float>(index / n) / static_cast<float>(n);
	tile.s1 = tile.s0 + size;
	tile.t1 = tile.t0 + size;
}

int CImpostorSurface::AllocateTile(gdb::PropertyId recordId, int, float offsetRadius)
{
	if (m_FreeTiles.Empty())
		return kImpostorNoTile;
	const gdb::T_SGP3DOBJECT* record = ImpostorRecord(recordId);
	IBrell3DObject* object = record ? scenemodels::Model(record->MeshID) : nullptr;
	// Without a record or a model the tile is not taken.
	if (!object)
		return kImpostorNoTile;
	const int index = m_FreeTiles.back();
	m_FreeTiles.Delete(m_FreeTiles.GetSize() - 1);
	SImpostorTile& tile = m_Tiles[static_cast<size_t>(index)];
	// The reset zeroes pictureDirection and pictureAxes, so their dot products fall below
	// kImpostorTurnLimit and the next RenderTiles draws the picture. It also sets lastUsedFrame to
	// 0, so the tile has to be touched before that RenderTiles or it is freed at once.
	tile = SImpostorTile{};
	SetRectangle(tile, index);
	tile.recordId = recordId;
	tile.offsetRadius = offsetRadius;
	tile.pictureOrientation = tile.currentOrientation = base::SQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
	tile.inUse = true;
	tile.object = object;
	object->AddRef();
	return index;
}

void CImpostorSurface::FreeTile(int index)
{
	if (!IsTile(index) || !m_Tiles[static_cast<size_t>(index)].inUse)
		return;
	SImpostorTile& tile = m_Tiles[static_cast<size_t>(index)];
	// The record learns that it lost its impostor, which matters most when RenderTiles frees a
	// tile on its own.
	if (gdb::T_SGP3DOBJECT* record = ImpostorRecord(tile.recordId))
		record->ImpostorID = 0;
	if (tile.object)
		tile.object->Release();
	tile.object = nullptr;
	tile.inUse = false;
	m_FreeTiles.Add(index);
}

void CImpostorSurface::TouchTile(int index, int frame)
{
	if (IsTile(index))
		m_Tiles[static_cast<size_t>(index)].lastUsedFrame = frame;
}

bool CImpostorSurface::RecordSphere(const gdb::T_SGP3DOBJECT& record, IBrell3DObject* object, Mgc::Sphere& sphere)
{
	// A precomputed sphere in the record is preferred; otherwise the collision interface supplies
	// one. A zero radius counts as no sphere, so such a tile stays in use but is never drawn.
	if (record.SphereRadius > 0.0f) {
		sphere.Center = Mgc::Vector3(record.SphereCenter.x, record.SphereCenter.y, record.SphereCenter.z);
		sphere.Radius = record.SphereRadius;
		return true;
	}
	auto* collision = scenemodels::Interface<IObjectInterfaceCollision>(object, OBJECTINTERFACE_COLLISION);
	return collision && collision->GetBoundingSphere(&record, sphere, CurrentSceneOffset()) && sphere.Radius > 0.0f;
}

void CImpostorSurface::RenderTiles(int frame, bool forceAll)
{
	// This loop must run first: every tile not touched with this frame number is freed, so all
	// TouchTile calls for the frame have to come before RenderTiles.
	for (int i = 0; i < m_iTileCount; ++i)
		if (m_Tiles[static_cast<size_t>(i)].inUse && m_Tiles[static_cast<size_t>(i)].lastUsedFrame != frame)
			FreeTile(i);
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	IBrell3D* scene = IBrell3D::m_pSingleton;
	IBrellSurface* target = m_pTexture ? m_pTexture->GetSurfaceLevel(0) : nullptr;
	// Without a device, a scene or a texture surface nothing is drawn, but the freeing above has
	// already happened.
	if (!device || !scene || !target) {
		if (target)
			target->Release();
		return;
	}
	device->SetRenderTarget(target, m_pDepth);
	device->BeginScene();
	// The camera is taken relative to the scene offset, in the same coordinates as the sphere.
	const base::SVector3D camera(scene->m_SceneOrigin.GetRelativePosition(scene->GetSceneOffset()));
	for (int i = 0; i < m_iTileCount; ++i) {
		SImpostorTile& tile = m_Tiles[static_cast<size_t>(i)];
		if (!tile.inUse)
			continue;
		gdb::T_SGP3DOBJECT* record = ImpostorRecord(tile.recordId);
		if (!record) {
			FreeTile(i);  // the record went without giving its impostor back
			continue;
		}
		Mgc::Sphere sphere;
		if (!RecordSphere(*record, tile.object, sphere))
			continue;
		bool changed = forceAll;
		const base::SVector3D centre(sphere.Center);
		const base::SVector3D toCamera(camera.x - centre.x, camera.y - centre.y, camera.z - centre.z);
		// A camera sitting exactly at the centre keeps the previous direction.
		if (toCamera.SquaredLength() > 0.0f)
			tile.currentDirection = ImpostorUnit(toCamera);
		// The quad is pulled towards the camera by half the offset radius.
		tile.centre = base::SVector3D(centre + tile.currentDirection * (tile.offsetRadius * 0.5f));
		// 0.98 is the cosine of roughly 11 degrees, so smaller turns reuse the old picture.
		if (base::DotProduct(tile.pictureDirection, tile.currentDirection) < kImpostorTurnLimit)
			changed = true;
		tile.currentOrientation = base::SQuaternion(record->Rotation.x, record->Rotation.y, record->Rotation.z,
		                                            record->Rotation.w);
		// The axes are compared only when the quaternion changed, and each axis that turned past
		// the limit is stored on its own.
		if (!SameRotation(tile.pictureOrientation, record->Rotation)) {
			tile.pictureOrientation = tile.currentOrientation;
			auto* base = scenemodels::Interface<IObjectInterfaceBase>(tile.object, OBJECTINTERFACE_BASE);
			if (const base::_SMatrix* m = base ? base->GetMatrixPtr(record, base::MATRIX_READ) : nullptr) {
				base::SVector3D axes[3];
				base::CBrell3DMath::GetAxis(axes[0], axes[1], axes[2], *m);
				for (int a = 0; a < 3; ++a) {
					const base::SVector3D axis = FastUnit(axes[a]);
					if (base::DotProduct(axis, tile.pictureAxes[a]) < kImpostorTurnLimit) {
						tile.pictureAxes[a] = axis;
						changed = true;
					}
				}
			}
		}
		if (!changed)
			continue;
		const float edge = static_cast<float>(m_iEdgeLength);
		// The tile's rectangle in pixels; for example s0 = 0.3125 on a 512 texture gives x = 160.
		const tagRECT rect = {static_cast<int32_t>(edge * tile.s0), static_cast<int32_t>(edge * tile.t0),
		                      static_cast<int32_t>(edge * tile.s1), static_cast<int32_t>(edge * tile.t1)};
		// The clear sets colour with alpha 0 and stencil 0, so every pixel the object does not
		// cover stays transparent.
		device->Clear(1, &rect, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, kImpostorClearColour, kClearDepth, 0);
		RenderPicture(tile, *record, sphere, tile.currentDirection);
	}
	target->Release();
	device->EndScene();
}

void CImpostorSurface::RenderPicture(SImpostorTile& tile, const gdb::T_SGP3DOBJECT& record, const Mgc::Sphere& sphere,
                                     const base::SVector3D& direction)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	auto* base = scenemodels::Interface<IObjectInterfaceBase>(tile.object, OBJECTINTERFACE_BASE);
	const base::SVector3D centre(sphere.Center);
	base::_SMatrix view;
	// The view looks from one unit out along the direction towards the centre, with Y up. When
	// SetViewMatrix fails nothing is drawn and the stored picture direction stays unchanged.
	if (!base || !base::CBrell3DMath::SetViewMatrix(view, centre + direction, centre, base::SVector3D::UNIT_Y))
		return;
	tile.pictureDirection = direction;
	// The half sizes equal the radius, so the quad spans the sphere's diameter, just as the
	// projection maps the diameter onto the tile.
	tile.halfWidth = tile.halfHeight = sphere.Radius;
	tile.centre = centre;
	device->SetTransform(TT_VIEW, &view);
	// An orthographic view that maps the sphere onto the tile's rectangle.
	const float n = static_cast<float>(m_iEdgeLength / m_iTileEdge);
	const float r = sphere.Radius;
	base::_SMatrix projection = {};
	// Scale 1/(n·r) maps the radius to 1/n in clip space, which is half a tile, because clip space
	// spans 2 and holds n tiles per row.
	projection.m[0][0] = -1.0f / (n * r);
	projection.m[1][1] = 1.0f / (n * r);
	projection.m[2][2] = kPictureDepthScale;
	projection.m[3][2] = kPictureDepthOffset;
	projection.m[3][3] = 1.0f;
	// This is the tile centre in clip x. For tile 0 of 16 it is 0 + 0.0625 − 1 = −0.9375. The y
	// value flips because t grows downwards.
	projection.m[3][0] = tile.s0 + tile.s1 - 1.0f;
	projection.m[3][1] = 1.0f - (tile.t0 + tile.t1);
	device->SetTransform(TT_PROJECTION, &projection);

	// The projection mirrors x (the quad mirrors it back), so the front faces
	// turn the other way; the object marks what it covers in the stencil.
	device->SetRenderState(RS_CULLMODE, kCullClockwise);
	device->SetRenderState(RS_STENCILENABLE, 1);
	device->SetRenderState(RS_STENCILFUNC, kStencilAlways);
	device->SetRenderState(RS_STENCILPASS, kStencilReplace);
	device->SetRenderState(RS_STENCILREF, kCovered);
	// The object is drawn with stencil writes set to "always/replace", so every pixel it covers
	// gets kCovered.
	base->RenderImmediate(0.0f, &record, true);
	device->SetRenderState(RS_CULLMODE, kCullCounterClockwise);
	// The picture's alpha is its coverage: opaque where the object is drawn.
	device->SetRenderState(RS_STENCILFUNC, kStencilEqual);
	device->SetRenderState(RS_STENCILPASS, kStencilKeep);
	device->SetRenderState(RS_COLORWRITEENABLE, kWriteAlpha);
	const float edge = static_cast<float>(m_iEdgeLength);
	const int32_t x = static_cast<int32_t>(edge * tile.s0), y = static_cast<int32_t>(edge * tile.t0);
	// A white quad over the whole tile writes alpha only where the stencil matches: covered pixels
	// become opaque and the rest keep alpha 0 from the clear.
	device->Draw2DQuad(x, y, m_iTileEdge, m_iTileEdge, nullptr, 0xFFFFFFFFu, true);
	// The colour writes, stencil enable, function and reference are put back; the cull mode is
	// left counter-clockwise.
	device->SetRenderState(RS_COLORWRITEENABLE, kWriteAll);
	device->SetRenderState(RS_STENCILENABLE, 0);
	device->SetRenderState(RS_STENCILFUNC, kStencilAlways);
	device->SetRenderState(RS_STENCILREF, 0);
	++m_uPictures;
}

void CImpostorSurface::DrawTiles()
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device || !m_pBatcher)
		return;
	// The material is made on the first draw and kept until destruction; if creation fails, the
	// next call tries again.
	if (!m_pMaterial) {
		SMaterialDesc desc = {};
		desc.entryCount = 1;
		desc.ambient = 0xFFFFFFFFu;
		desc.entries[0].effectCode = MakeFourCC("impo");
		desc.entries[0].textures[0] = m_pTexture;
		device->CreateMaterial(&desc, &m_pMaterial);
		if (!m_pMaterial)
			return;
	}
	// The stride comes from the device for the format; only the first five floats of each vertex
	// are written.
	const int32_t vertexSize = static_cast<int32_t>(device->GetVertexSize(kImpostorVertexFormat));
	m_pBatcher->Begin();
	for (const SImpostorTile& tile : m_Tiles) {
		if (!tile.inUse)
			continue;
		void* vertices = nullptr;
		unsigned short* indices = nullptr;
		// A failed allocation skips only this tile.
		if (!m_pBatcher->Allocate(m_pMaterial, 4, vertexSize, kImpostorVertexFormat, 6, &vertices, &indices, kQuadAlpha,
		                          nullptr))
			continue;
		// The right axis is world Y crossed with pictureDirection, and up is perpendicular to
		// both, so the quad faces the direction the picture was drawn from rather than the current
		// camera.
		const base::SVector3D right = ImpostorUnit(base::SVector3D::UNIT_Y.Cross(tile.pictureDirection)) * tile.halfWidth;
		const base::SVector3D up = ImpostorUnit(tile.pictureDirection.Cross(right)) * tile.halfHeight;
		const struct
		{
			base::SVector3D at;
			float s, t;
		} corners[4] = {
		    {tile.centre - right - up, tile.s0, tile.t1},
		    {tile.centre + right - up, tile.s1, tile.t1},
		    {tile.centre + right + up, tile.s1, tile.t0},
		    {tile.centre - right + up, tile.s0, tile.t0},
		};
		auto* out = static_cast<uint8_t*>(vertices);
		for (const auto& c : corners) {
			const float v[5] = {c.at.x, c.at.y, c.at.z, c.s, c.t};
			std::memcpy(out, v, sizeof v);
			out += vertexSize;
		}
		// The indices count from this quad's four vertices.
		CDynamicVBIB::CopyIndices(indices, kImpostorQuadIndices, 6);
	}
	m_pBatcher->End();
}

void CImpostorSurface::ShowTexture(float x, float y, float width, float height)
{
	// Shows the texture on screen for the debug display in Update.
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton)
		device->SetDisplayedTexture(m_pTexture, x, y, width, height);
}
