/*
 * Keeps impostor tiles on a fixed array of CImpostorSurface objects. Each tile is named by an id
 * that packs an id bit, the surface index and the tile index; zero means no impostor. Callers add,
 * touch and remove impostors by id. Update sets the device's scene, targets and transforms aside
 * while each surface renders its tiles, restores them, draws the tiles and advances the frame
 * counter that TouchImpostor stamps. RenderSingleObjectTexture draws one model from the game
 * database into a private square texture and copies the used part into a rectangle of another
 * surface.
 */
#include "render/scene/ImpostorMgr.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "engine/App.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/device/DynamicVBIB.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/Frame.h"
#include "render/scene/ImpostorSurface.h"
#include "render/scene/SceneModels.h"
#include "terrain/col/AABBox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

IImpostorManager* IImpostorManager::m_pSingleton = nullptr;

namespace {

constexpr int kBatcherVertices = 1024, kBatcherIndices = 1536;  // not used by the batcher
constexpr uint32_t kDeviceDepthFormat = 0;  // the device's own depth-stencil format
constexpr float kSmallFitSize = 0.1f;
constexpr float kMuzzleMargin = 1.05f;
constexpr int kMuzzleFrames = 3;
constexpr float kIconDepthScale = 0.01f, kIconDepthOffset = 0.5f;

// The view and projection transforms, render target and depth surface of
// the device, kept while the manager draws into its own targets.
struct SSavedTargets
{
	base::_SMatrix view = {}, projection = {};
	IBrellSurface* target = nullptr;
	IBrellSurface* depth = nullptr;

	// Restore must follow one Save. It puts back what Save read and releases the two surfaces Save
	// obtained.
	void Save(IBrell3DHal& device)
	{
		if (const base::_SMatrix* m = device.GetTransform(TT_VIEW))
			view = *m;
		if (const base::_SMatrix* m = device.GetTransform(TT_PROJECTION))
			projection = *m;
		target = device.GetRenderTarget();
		depth = device.GetDepthStencilSurface();
	}
	void Restore(IBrell3DHal& device)
	{
		device.SetRenderTarget(target, depth);
		device.SetTransform(TT_VIEW, &view);
		device.SetTransform(TT_PROJECTION, &projection);
		if (target)
			target->Release();
		if (depth)
			depth->Release();
		target = depth = nullptr;
	}
};

class CImpostorManager final : public IImpostorManager
{
public:
	CImpostorManager();
	~CImpostorManager() override;
	CImpostorManager(const CImpostorManager&) = delete;
	CImpostorManager& operator=(const CImpostorManager&) = delete;

	void BeginFrame() override;
	void Reserved() override {}
	uint32_t AddImpostor(gdb::PropertyId record, int tileSize, float offsetRadius) override;
	void RemoveImpostor(uint32_t id) override;
	void Update(bool forceAll) override;
	void TouchImpostor(uint32_t id) override;
	bool NeedSizeChange(uint32_t id, int tileSize) override;
	void RenderSingleObjectTexture(int fitMode, const char* model, const char* fallback,
	                               const base::SVector3D& direction, IBrellSurface* destination,
	                               const tagRECT& rectangle, const tagRECT& visible, uint32_t clearColour, float scale,
	                               IBrellTexture* camouflage, IBrellTexture* tail) override;

	bool IsValidId(uint32_t id) const override;
	int GetSurfaceCount() const override { return kImpostorSurfaceCount; }
	CImpostorSurface* GetSurface(int index) const override
	{
		return index >= 0 && index < kImpostorSurfaceCount ? m_Surfaces[index].surface.get() : nullptr;
	}
	int GetFrame() const override { return m_iFrame; }

private:
	struct SSurface
	{
		int edgeLength = kImpostorEdgeLength;
		int tileEdge = kImpostorTileEdge;
		std::unique_ptr<CImpostorSurface> surface;
	};
	struct SFit
	{
		float size;
		float scale;
		bool muzzle;
		bool textures;
	};

	// The first surface whose tiles are at least the size; -1 when none.
	int SurfaceFor(int tileSize) const;
	void RenderModel(const char* model, const char* fallback, const base::SVector3D& direction, uint32_t targetEdge,
	                 int width, int height, const SFit& fit, IBrellTexture* camouflage, IBrellTexture* tail);

	CDynamicVBIB m_Batcher;
	// Depth surface sized for the single-object texture and handed to every impostor surface; null
	// without a device.
	IBrellSurface* m_pDepth = nullptr;
	SSurface m_Surfaces[kImpostorSurfaceCount];
	IBrellTexture* m_pSingleObject = nullptr;
	// Advanced once per Update; TouchImpostor stamps tiles with it.
	int m_iFrame = 0;
};

// What GetSingleton gives when there is no manager: it hands out nothing.
class CInertImpostorManager final : public IImpostorManager
{
public:
	void BeginFrame() override {}
	void Reserved() override {}
	uint32_t AddImpostor(gdb::PropertyId, int, float) override { return 0; }
	void RemoveImpostor(uint32_t) override {}
	void Update(bool) override {}
	void TouchImpostor(uint32_t) override {}
	bool NeedSizeChange(uint32_t, int) override { return false; }
	void RenderSingleObjectTexture(int, const char*, const char*, const base::SVector3D&, IBrellSurface*,
	                               const tagRECT&, const tagRECT&, uint32_t, float, IBrellTexture*,
	                               IBrellTexture*) override
	{
	}
	bool IsValidId(uint32_t) const override { return false; }
	int GetSurfaceCount() const override { return 0; }
	CImpostorSurface* GetSurface(int) const override { return nullptr; }
	int GetFrame() const override { return 0; }
};

// The tile index sits in the low bits under kImpostorTileMask and the surface index above
// kImpostorSurfaceShift. Surface 1, tile 5 is kImpostorIdBit | 1 << kImpostorSurfaceShift | 5.
int TileOf(uint32_t id) { return static_cast<int>(id & kImpostorTileMask); }
int SurfaceOf(uint32_t id) { return static_cast<int>((id >> kImpostorSurfaceShift) & kImpostorSurfaceMask); }

}  // namespace

IImpostorManager::~IImpostorManager() = default;

void IImpostorManager::CreateSingleton()
{
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) CImpostorManager();
}

void IImpostorManager::DeleteSingleton()
{
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

IImpostorManager* IImpostorManager::GetSingletonPtr()
{
	base::BrellAssert(m_pSingleton == nullptr, "Brell3D Singleton object does not exist");
	return m_pSingleton;
}

IImpostorManager& IImpostorManager::GetSingleton()
{
	static CInertImpostorManager inert;
	// GetSingletonPtr reports a missing manager; the inert static then takes the calls.
	IImpostorManager* manager = GetSingletonPtr();
	return manager ? *manager : inert;
}

CImpostorManager::CImpostorManager() : m_Batcher(kImpostorVertexFormat, kBatcherVertices, kBatcherIndices)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (device) {
		const SDepthSurfaceDesc depth = {kImpostorSingleObjectEdge, kImpostorSingleObjectEdge, kDeviceDepthFormat};
		device->CreateDepthStencilSurface(&depth, &m_pDepth);
		STextureDesc desc = {};
		desc.format = TF_ARGB8888;
		desc.pool = TP_DEFAULT;
		desc.width = desc.height = kImpostorSingleObjectEdge;
		desc.levels = 1;
		desc.usage = RU_RENDERTARGET;
		std::snprintf(desc.name, sizeof desc.name, "RenderSingleObjectTexture");
		device->CreateTexture(&desc, &m_pSingleObject);
	}
	for (SSurface& s : m_Surfaces)
		s.surface = std::make_unique<CImpostorSurface>(&m_Batcher, m_pDepth, s.edgeLength, s.tileEdge);
}

CImpostorManager::~CImpostorManager()
{
	// The surfaces go first because each was given m_pDepth and m_Batcher.
	for (SSurface& s : m_Surfaces)
		s.surface.reset();
	if (m_pSingleObject)
		m_pSingleObject->Release();
	if (m_pDepth)
		m_pDepth->Release();
}

bool CImpostorManager::IsValidId(uint32_t id) const
{
	const int surface = SurfaceOf(id);
	// The bits above the tile field must be exactly the id bit plus the surface index, so an id
	// without the id bit, or with other high bits set, fails.
	if ((id >> kImpostorSurfaceShift) != ((kImpostorIdBit >> kImpostorSurfaceShift) | static_cast<uint32_t>(surface)))
		return false;
	// A tile past the surface's tiles is no impostor either.
	return surface < kImpostorSurfaceCount && TileOf(id) < m_Surfaces[surface].surface->GetTileCount();
}

int CImpostorManager::SurfaceFor(int tileSize) const
{
	for (int i = 0; i < kImpostorSurfaceCount; ++i)
		if (m_Surfaces[i].tileEdge >= tileSize)
			return i;
	return -1;
}

void CImpostorManager::BeginFrame()
{
	// Shows the count of free tiles each frame, one text line per surface.
	for (int i = 0; i < kImpostorSurfaceCount; ++i)
		CApp::FastTextOut(kImpostorStatsX, kImpostorStatsY + kImpostorStatsLine * i, "available tiles: %d     ",
		                  m_Surfaces[i].surface->GetFreeTileCount());
}

uint32_t CImpostorManager::AddImpostor(gdb::PropertyId record, int tileSize, float offsetRadius)
{
	for (int i = 0; i < kImpostorSurfaceCount; ++i) {
		CImpostorSurface& surface = *m_Surfaces[i].surface;
		// A surface is skipped when its tiles are too small or all taken. A failed allocation on
		// the first fitting surface returns 0 without trying the rest.
		if (m_Surfaces[i].tileEdge < tileSize || surface.GetFreeTileCount() == 0)
			continue;
		const int tile = surface.AllocateTile(record, tileSize, offsetRadius);
		if (tile == kImpostorNoTile)
			return 0;
		return kImpostorIdBit | static_cast<uint32_t>(i) << kImpostorSurfaceShift | static_cast<uint32_t>(tile);
	}
	return 0;
}

void CImpostorManager::RemoveImpostor(uint32_t id)
{
	// Zero is what AddImpostor returns on failure, so it is ignored quietly; any other bad id is
	// reported.
	if (id == 0)
		return;
	if (!IsValidId(id)) {
		base::BrellAssert(1, "CImpostorManager::RemoveImpostor [Tavish]\nTry to remove invalid impostorID %08x", id);
		return;
	}
	m_Surfaces[SurfaceOf(id)].surface->FreeTile(TileOf(id));
}

void CImpostorManager::TouchImpostor(uint32_t id)
{
	if (IsValidId(id))
		m_Surfaces[SurfaceOf(id)].surface->TouchTile(TileOf(id), m_iFrame);
}

bool CImpostorManager::NeedSizeChange(uint32_t id, int tileSize)
{
	if (!IsValidId(id))
		return false;
	// When no surface is large enough, this is reported and the last surface is used. Tile edges
	// are compared, not indexes, so surfaces of equal edge count as the same size.
	int best = SurfaceFor(tileSize);
	if (best < 0) {
		base::BrellAssert(1, "CImpostorManager::NeedSizeChange\nbestSurface == m_MaxSurface");
		best = kImpostorSurfaceCount - 1;
	}
	return m_Surfaces[best].tileEdge != m_Surfaces[SurfaceOf(id)].tileEdge;
}

void CImpostorManager::Update(bool forceAll)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		return;
	uint32_t& resetMask = base::blGlobal.m_iResetMask;
	// The reset bit forces one full render and is then cleared, so only the next Update redoes
	// every tile.
	if (resetMask & kImpostorResetBit) {
		forceAll = true;
		resetMask &= ~kImpostorResetBit;
	}
	const bool inScene = device->IsInScene();
	// RenderTiles runs outside any scene. At the end, the scene opened below is ended again when
	// none was open on entry.
	if (inScene)
		device->EndScene();
	SSavedTargets saved;
	saved.Save(*device);
	for (SSurface& s : m_Surfaces)
		s.surface->RenderTiles(m_iFrame, forceAll);
	saved.Restore(*device);
	device->BeginScene();
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	if (config && config->ShowImpostorTexture)
		for (int i = 0; i < kImpostorSurfaceCount; ++i) {
			// Surface i is shown at column i % kImpostorShowPerRow and row i / kImpostorShowPerRow
			// of kImpostorShowEdge squares, offset by the margin.
			const float x = static_cast<float>((i % kImpostorShowPerRow) * kImpostorShowEdge + kImpostorShowMargin);
			const float y = static_cast<float>((i / kImpostorShowPerRow) * kImpostorShowEdge + kImpostorShowMargin);
			m_Surfaces[i].surface->ShowTexture(x, y, kImpostorShowEdge, kImpostorShowEdge);
			device->RenderTexture();
		}
	base::_SMatrix identity;
	base::CBrell3DMath::SetIdentityMatrix(identity);
	// The world transform is reset so DrawTiles is not offset by whatever world transform was set
	// before.
	device->SetTransform(TT_WORLD, &identity);
	for (SSurface& s : m_Surfaces)
		s.surface->DrawTiles();
	if (!inScene)
		device->EndScene();
	++m_iFrame;
}

// --- One model into a rectangle ---

void CImpostorManager::RenderSingleObjectTexture(int fitMode, const char* model, const char* fallback,
                                                 const base::SVector3D& direction, IBrellSurface* destination,
                                                 const tagRECT& rectangle, const tagRECT& visible,
                                                 uint32_t clearColour, float scale, IBrellTexture* camouflage,
                                                 IBrellTexture* tail)
{
	// Touching edges overlap.
	if (rectangle.right < visible.left || rectangle.left > visible.right || rectangle.bottom < visible.top ||
	    rectangle.top > visible.bottom)
		return;
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	// Level 0 of the private texture is the render target and is released at the end. Without a
	// device or texture, nothing is drawn.
	IBrellSurface* target = device && m_pSingleObject ? m_pSingleObject->GetSurfaceLevel(0) : nullptr;
	if (!target)
		return;
	SSavedTargets saved;
	// Saved before any scene or target change, so Restore puts back the caller's target, depth and
	// transforms.
	saved.Save(*device);
	const bool inScene = device->IsInScene();
	if (inScene)
		device->EndScene();
	device->BeginScene();
	device->SetRenderTarget(target, m_pDepth);
	// The whole texture is cleared, so texels outside width by height hold the clear colour.
	device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, clearColour, 1.0f, 0);
	const int width = std::min<int>(rectangle.right - rectangle.left, kImpostorSingleObjectEdge);
	const int height = std::min<int>(rectangle.bottom - rectangle.top, kImpostorSingleObjectEdge);
	// Full white ambient lights the model evenly while it draws.
	device->SetRenderState(RS_AMBIENT, 0xFFFFFFFFu);
	// The entries are taken in fitMode order: the bounding sphere with the caller's scale, a fixed
	// kSmallFitSize frame without scale or texture swaps, and the muzzle fit. Any other mode draws
	// no model but still copies the cleared texture.
	const SFit fits[] = {{0.0f, scale, false, true}, {kSmallFitSize, 1.0f, false, false}, {0.0f, scale, true, true}};
	if (fitMode >= IMPOSTOR_FIT_SPHERE && fitMode <= IMPOSTOR_FIT_MUZZLE)
		RenderModel(model, fallback, direction, kImpostorSingleObjectEdge, width, height, fits[fitMode], camouflage,
		            tail);
	device->SetRenderState(RS_AMBIENT, 0);
	device->EndScene();
	device->BeginScene();
	// The copy is a second scene into the destination with no depth surface.
	device->SetRenderTarget(destination, nullptr);
	// The viewport is the visible rectangle, with negative edges and sizes clamped to 0.
	const SViewport viewport = {static_cast<uint32_t>(std::max(visible.left, 0)),
	                            static_cast<uint32_t>(std::max(visible.top, 0)),
	                            static_cast<uint32_t>(std::max(visible.right - visible.left, 0)),
	                            static_cast<uint32_t>(std::max(visible.bottom - visible.top, 0)), 0.0f, 1.0f};
	device->SetViewport(&viewport);
	const float edge = static_cast<float>(kImpostorSingleObjectEdge);
	// Texture coordinates cover only the used part: a width half the edge samples u from 0 to 0.5.
	device->SetDisplayedTextureRect(m_pSingleObject, static_cast<float>(rectangle.left),
	                                static_cast<float>(rectangle.top), static_cast<float>(rectangle.right),
	                                static_cast<float>(rectangle.bottom), 0.0f, 0.0f, static_cast<float>(width) / edge,
	                                static_cast<float>(height) / edge);
	device->RenderTexture();
	device->EndScene();
	saved.Restore(*device);
	target->Release();
	// A scene is reopened only when the caller had one open.
	if (inScene)
		device->BeginScene();
}

void CImpostorManager::RenderModel(const char* model, const char* fallback, const base::SVector3D& direction,
                                   uint32_t targetEdge, int width, int height, const SFit& fit,
                                   IBrellTexture* camouflage, IBrellTexture* tail)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!db)
		return;
	char path[300], second[300];
	// Null names become empty. The Default path is tried only when the model's own path gives no
	// property (id 0).
	std::snprintf(path, sizeof path, "\\SceneGraph\\Data\\Mesh\\%s", model ? model : "");
	std::snprintf(second, sizeof second, "\\SceneGraph\\Data\\Mesh\\Default%s", fallback ? fallback : "");
	gdb::PropertyId mesh = db->GetPropertyIDIfExists(path);
	if (mesh == 0)
		mesh = db->GetPropertyIDIfExists(second);
	IBrell3DObject* object = scenemodels::Model(mesh);
	auto* base = scenemodels::Interface<IObjectInterfaceBase>(object, OBJECTINTERFACE_BASE);
	// The missing mesh is reported with the first path.
	if (!base) {
		base::BrellAssert(1, "CImpostorManager::RenderSingleBrell3DObject\nMesh %s not found", path);
		return;
	}
	// A temporary instance with unit scale and identity matrix exists only for this draw. It is
	// deleted at the end on every path past this point.
	gdb::T_SGP3DOBJECT record = {};
	record.Scale = {1.0f, 1.0f, 1.0f};
	base->CreateInstance(&record);
	if (base::_SMatrix* m = base->GetMatrixPtr(&record, base::MATRIX_WRITE))
		base::CBrell3DMath::SetIdentityMatrix(*m);
	base->Transform(&record);

	Mgc::Sphere sphere = {};
	// Without a collision interface the sphere stays zero, so the sphere fit gets zero size and
	// nothing is drawn.
	if (auto* collision = scenemodels::Interface<IObjectInterfaceCollision>(object, OBJECTINTERFACE_COLLISION))
		collision->GetBoundingSphere(&record, sphere, CurrentSceneOffset());
	float w = 0.0f, h = 0.0f;
	base::SVector3D target(0.0f, 0.0f, 0.0f);
	if (!fit.muzzle) {
		if (fit.size > 0.0f) {
			w = h = fit.size;
		} else {
			w = h = 2.0f * sphere.Radius;
			target = base::SVector3D(sphere.Center);
		}
	} else {
		float muzzle = 0.0f, side = 1.0f;
		auto* frames = scenemodels::Interface<IObjectInterfaceFrame>(object, OBJECTINTERFACE_FRAME);
		// Takes the widest x extent among frames gunfire0 to gunfire2, makes it 5 percent wider,
		// and makes it negative when any of them lies left of the sphere centre. With radius 2 and
		// a 1-wide muzzle on the right, w is 4 - 1.05 = 2.95 and the target moves 0.525 along z;
		// on the left, w is 5.05 and it moves -0.525.
		for (int i = 0; i < kMuzzleFrames && frames; ++i) {
			char name[16];
			std::snprintf(name, sizeof name, "gunfire%d", i);
			CFrame* frame = frames->GetFrame(name);
			if (!frame)
				continue;
			CAABBox box;
			frame->GetExtent(frame, box, -1);
			if (!box.IsValid())
				continue;
			muzzle = std::max(muzzle, box.m_vMax.x - box.m_vMin.x);
			if (box.GetCenter().x < sphere.Center.x)
				side = -1.0f;
		}
		muzzle = side * kMuzzleMargin * muzzle;
		w = h = 2.0f * sphere.Radius - muzzle;
		target = base::SVector3D(sphere.Center.x, sphere.Center.y, sphere.Center.z + muzzle / 2.0f);
	}
	w *= fit.scale;
	h *= fit.scale;

	// The only caller has already checked the device, so it is not null here.
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	base::_SMatrix view;
	// Nothing is drawn when the view matrix can't be built or the frame has zero size; the nonzero
	// size also keeps the divisions below off zero.
	if (base::CBrell3DMath::SetViewMatrix(view, target - direction, target, base::SVector3D::UNIT_Y) && w != 0.0f &&
	    h != 0.0f) {
		device->SetTransform(TT_VIEW, &view);
		const float sw = static_cast<float>(targetEdge), sh = sw;
		const float rw = static_cast<float>(width), rh = static_cast<float>(height);
		base::_SMatrix projection = {};
		// An orthographic map of the framed w by h onto rw by rh pixels of the sw square target,
		// with x mirrored by the negative scale. The offsets centre the model in the used part: rw
		// half of sw puts the centre at NDC x -0.5, a quarter of the way across.
		projection.m[0][0] = -2.0f * rw / (w * sw);
		projection.m[1][1] = 2.0f * rh / (h * sh);
		// Depth maps as z * 0.01 + 0.5.
		projection.m[2][2] = kIconDepthScale;
		projection.m[3][0] = 2.0f * (rw / 2.0f) / sw - 1.0f;
		projection.m[3][1] = 1.0f - 2.0f * (rh / 2.0f) / sh;
		projection.m[3][2] = kIconDepthOffset;
		projection.m[3][3] = 1.0f;
		device->SetTransform(TT_PROJECTION, &projection);
		if (fit.textures)
			if (auto* textures = scenemodels::Interface<IObjectInterfaceTexture>(object, OBJECTINTERFACE_TEXTURE)) {
				// Camouflage and tail take the place of the textures named cm_01 and tl_01 for
				// this instance's id.
				if (camouflage)
					textures->ReplaceTexture(record.InstanceID, "cm_01", camouflage->GetName());
				if (tail)
					textures->ReplaceTexture(record.InstanceID, "tl_01", tail->GetName());
			}
		base->RenderImmediate(0.0f, &record, true);
	}
	base->DeleteInstance(&record);
}
