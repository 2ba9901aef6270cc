/*
 * Loads ".x" model files and answers the scene's frame, collision, vertex data, texture and damage
 * interfaces for them. Load reads the file into memory at once, or registers it with IBrell3D so
 * that FinishDeferredLoad reads it on first use; CXFileLoader then builds a frame tree under a
 * made-up root, which is flattened into m_FrameList, and the object database's MeshInfo entry,
 * default bounds and hit markers are read. Objects whose MeshInfo asks for a minimal frame hand
 * most calls to CMinimalFrame and the instanced renderer; the others work through the root frame,
 * which each call first points at the record's instance. Collision runs in stages that share a
 * CBrell3DFileContact: the box test lists frames by frame-list index, the polygon test revisits
 * them and records the nearest one, and AddToCollisionMesh adds that part's triangles or boxes.
 */
#include "render/scene/ObjectXFile.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/gdb/GameRecords.h"
#include "engine/odb/ObjectDataBase.h"
#include "platform/xfile/XFile.h"
#include "render/device/MaterialManager.h"
#include "render/scene/Brell3D.h"
#include "render/device/TextureManager.h"
#include "render/scene/Frame.h"
#include "render/scene/FrameAnimator.h"
#include "render/scene/InstancedMeshRenderer.h"
#include "render/scene/MinimalFrame.h"
#include "render/scene/StaticMeshPool.h"
#include "render/scene/XFileLoader.h"
#include "terrain/col/AABBox.h"
#include "terrain/col/CollisionMesh.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The file name of the model loaded last, shared by every object: LoadPhysically writes it (cut to
// 127 characters) before parsing and lowercases it afterwards, and CurrentModelName and report
// messages read it.
constexpr int kCurrentModelChars = 127;
char g_szCurrentModel[kCurrentModelChars + 1] = {};
// Draw requests of minimal-frame copies, for MinimalFrameModulo.
uint32_t s_uMinimalFrameRequests = 0;

// True only with a framework config whose bLoadXFilesOnDemand is non-zero; without a config every
// file loads at once.
bool LoadOnDemand()
{
	return base::pFrameworkConfig && base::pFrameworkConfig->bLoadXFilesOnDemand != 0;
}

// -1 with no record; GetCustomVertexData reads a negative id as the mesh's own data rather than an
// instance's.
int InstanceOf(const gdb::T_SGP3DOBJECT* record)
{
	return record ? record->InstanceID : -1;
}

// Point transforms (translation included) for both vector types; Rotated below leaves the
// translation out, for directions.
base::SVector3D Transformed(const base::_SMatrix& m, const Mgc::Vector3& p)
{
	return base::TransformedPoint(base::SVector3D(p.x, p.y, p.z), m);
}

base::SVector3D Transformed(const base::_SMatrix& m, const base::SVector3D& p)
{
	return base::TransformedPoint(p, m);
}

base::SVector3D Rotated(const base::_SMatrix& m, const base::SVector3D& v)
{
	return base::TransformedDirection(v, m);
}

// v / |v|, or zero for a vector shorter than 1e-6.
base::SVector3D UnitVector(const base::SVector3D& v)
{
	// For example (3, 4, 0) has length 5 and gives (0.6, 0.8, 0); a near-zero vector gives zero
	// instead of dividing by almost nothing.
	const float length = v.Length();
	return length > 1e-6f ? base::SVector3D(v.x / length, v.y / length, v.z / length) : base::SVector3D(0, 0, 0);
}

// Whether the segment start + t * d, t in [0, 1], meets the box (axes of
// any length: a scaled axis scales its extent).
bool SegmentMeetsBox(const base::SVector3D& start, const base::SVector3D& d, const COrientedBoundingBox3D& box)
{
	// A slab test: the segment's parameter range [low, high] starts as [0, 1] and is clipped by
	// the pair of planes on each box axis; once it is empty the segment misses.
	const base::SVector3D p(start.x - box.Center.x, start.y - box.Center.y, start.z - box.Center.z);
	float low = 0.0f, high = 1.0f;
	for (int k = 0; k < 3; ++k) {
		const base::SVector3D axis(box.Axis[k].x, box.Axis[k].y, box.Axis[k].z);
		const float length = axis.Length();
		// A zero-length (or NaN) axis puts no limit on the segment along it.
		if (!(length > 0.0f))
			continue;
		const base::SVector3D a(axis.x / length, axis.y / length, axis.z / length);
		// Extents count in units of the axis, so an axis of length 2 with extent 1 reaches 2 world
		// units either side of the centre.
		const float extent = box.Extent[k] * length;
		const float e = p.Dot(a);
		const float f = d.Dot(a);
		// A segment parallel to the slab never crosses its planes: it misses exactly when its
		// start lies outside.
		if (std::fabs(f) < 1e-12f) {
			if (std::fabs(e) > extent)
				return false;
			continue;
		}
		// For example e = 5, extent 1 and f = -10 give t1 = 0.6 and t2 = 0.4, swapped to the range
		// [0.4, 0.6].
		float t1 = (-extent - e) / f, t2 = (extent - e) / f;
		if (t1 > t2)
			std::swap(t1, t2);
		low = std::max(low, t1);
		high = std::min(high, t2);
		if (low > high)
			return false;
	}
	return true;
}

// The frames of a subtree, children before each frame.
template <class F>
void ForFramesChildrenFirst(CFrame* frame, F&& f)
{
	// Recurses into every child before calling f on the frame, so a subtree's leaves come first
	// and the given frame last.
	for (uint32_t i = 0; i < frame->GetChildCount(); ++i)
		ForFramesChildrenFirst(frame->GetChild(i), f);
	f(frame);
}

IBrellTextureManager* QueryTextureManager()
{
	void* object = nullptr;
	// Asks the instance mill for the texture manager; the caller owns the reference returned and
	// must Release it, as ReplaceTexture does.
	base::InstanceMill.BComQueryInterface(base::IID_TEXTUREMANAGER, &object, "CObjectXFile");
	auto* com = static_cast<base::IBComInterface*>(object);
	auto* textures = dynamic_cast<IBrellTextureManager*>(com);
	// An object of the wrong type has its reference given back at once and the caller gets null.
	if (com && !textures)
		com->Release();
	return textures;
}

// The sub-tag LineSphereTest stamps on every contact it is handed, before it knows whether the
// line hits.
constexpr uint32_t kContactTagXFile = col::MakeTag("x-fl");
constexpr uint16_t kContactRootFrame = 0xFFFF;  // a box of the root frame, which is in no frame list

}  // namespace

IObjectInterfaceBase* CreateObjectXFile(IBrellMaterialManager* materials)
{
	// Null when the allocation fails.
	return new (std::nothrow) CObjectXFile(materials);
}

const char* CObjectXFile::CurrentModelName()
{
	return g_szCurrentModel;
}

std::string CObjectXFile::MeshInfoKey(const char* title)
{
	// For example the title "old tree" gives "_old_tree" and a null title gives "_"; ReadMeshInfo
	// looks the key up under "MeshInfo\" and its log lines print it from the second character on.
	std::string key = "_";
	key += title ? title : "";
	for (char& c : key)
		if (c == ' ')
			c = '_';
	return key;
}

CObjectXFile::CObjectXFile(IBrellMaterialManager* materials) : m_pMaterialManager(materials)
{
	// The reference taken here is held until the destructor gives it back.
	if (m_pMaterialManager)
		m_pMaterialManager->AddRef();
}

CObjectXFile::~CObjectXFile()
{
	// The instanced renderer is told to forget this object before the minimal frame, which was
	// built from the root frame, is dropped.
	if (IInstancedMeshRenderer* instanced = IInstancedMeshRenderer::getInstance())
		instanced->UnregisterObject(this);
	m_pMinimalFrame.reset();
	// The frame list holds bare pointers into the tree, so it is emptied before the root (and with
	// it the tree) is released.
	m_FrameList.Clear();
	if (m_pRootFrame)
		m_pRootFrame->Release();
	m_pRootFrame = nullptr;
	if (m_pMaterialManager)
		m_pMaterialManager->Release();
	// A load still pending would otherwise keep a pointer to this object in IBrell3D.
	if (IBrell3D::m_pSingleton)
		IBrell3D::m_pSingleton->RemovePendingLoad(this);
}

void* CObjectXFile::AllocMeshMemory(size_t bytes)
{
	// Sizes are rounded up to a multiple of 16, which aligned_alloc needs: 17 bytes become 32, and
	// 0 becomes 16.
	const size_t rounded = (bytes + 15) & ~size_t(15);
	void* memory = std::aligned_alloc(16, rounded ? rounded : 16);
	if (!memory)
		return nullptr;
	// The block is owned by m_MeshMemory and freed with it when the object ends; the caller never
	// frees it.
	m_MeshMemory.emplace_back(static_cast<uint8_t*>(memory), std::free);
	return memory;
}

// --- Loading ---

long CObjectXFile::Load(base::IFile* file)
{
	// A null file counts as loaded with nothing in it.
	if (!file)
		return 1;
	// On-demand loading only registers the file; m_bLoaded stays false, so FinishDeferredLoad
	// reads it the first time geometry is needed.
	if (LoadOnDemand() && IBrell3D::m_pSingleton) {
		IBrell3D::m_pSingleton->AddPendingLoad(this, file);
		return 1;
	}
	// Load answers 1 even when LoadPhysically fails.
	m_bLoaded = true;
	LoadPhysically(file);
	return 1;
}

bool CObjectXFile::FinishDeferredLoad()
{
	// True whenever nothing is left to load: already loaded, no IBrell3D, or no file pending for
	// this object.
	if (m_bLoaded || !IBrell3D::m_pSingleton)
		return true;
	base::IFile* file = IBrell3D::m_pSingleton->GetPendingLoad(this);
	if (!file)
		return true;
	// On failure the pending entry stays, so a later call tries again.
	if (!LoadPhysically(file))
		return false;
	m_bLoaded = true;
	IBrell3D::m_pSingleton->RemovePendingLoad(this);
	return true;
}

bool CObjectXFile::LoadPhysically(base::IFile* file)
{
	const char* fileName = file->GetFileName() ? file->GetFileName() : "";
	logging.Log(base::LOG_XFILE, "Loading %s physically", fileName);

	// The file in memory, its size checked before anything is allocated.
	base::IFileAccessor* accessor = file->GetFileAccessor();
	if (!accessor || !accessor->Open(base::FILEMODE_READ | base::FILEMODE_BINARY)) {
		base::BrellAssert(1, "CObjectXFile::Load: can not open %s", fileName);
		if (accessor)
			accessor->Release();
		return false;
	}
	// The size is checked against xfile::kMaxFileBytes before the buffer is allocated; a negative
	// size is refused too.
	const int size = accessor->GetSize();
	if (size < 0 || size_t(size) > xfile::kMaxFileBytes) {
		base::BrellAssert(1, "CObjectXFile::Load: %s is larger than %zu bytes", fileName, xfile::kMaxFileBytes);
		accessor->Close();
		accessor->Release();
		return false;
	}
	// One zero byte more than the file, so a zero always follows the data; an empty file reads
	// nothing and passes the size check.
	std::vector<char> data(size_t(size) + 1, 0);
	const int read = size > 0 ? accessor->Read(data.data(), size) : 0;
	accessor->Close();
	accessor->Release();
	if (read != size) {
		base::BrellAssert(1, "CObjectXFile::Load: can not read %s", fileName);
		return false;
	}

	// A second load replaces the whole tree: the old minimal frame leaves the instanced renderer,
	// and the old frame list goes with the old root.
	if (m_pMinimalFrame)
		if (IInstancedMeshRenderer* instanced = IInstancedMeshRenderer::getInstance())
			instanced->UnregisterObject(this);
	m_pMinimalFrame.reset();
	if (m_pRootFrame)
		m_pRootFrame->Release();
	m_FrameList.Clear();
	// The made-up root, named "Root" with an identity pivot, under which the loader hangs the
	// file's frames; it is not in m_FrameList.
	SFrameDesc rootDesc = {};
	base::CBrell3DMath::SetIdentityMatrix(rootDesc.pivot);
	std::strcpy(rootDesc.name, "Root");
	m_pRootFrame = new CFrame(&rootDesc, nullptr, nullptr);

	std::snprintf(g_szCurrentModel, sizeof g_szCurrentModel, "%s", fileName);
	logging.Log(LoadOnDemand() ? base::LOG_XFILE : base::LOG_INFO, "LoadXFile: %s", fileName);
	// The title is taken only when the name fits the buffer; otherwise it stays empty and so does
	// the object name.
	char title[1024] = {};
	if (std::strlen(fileName) < sizeof title)
		base::CStdFile::GetFileTitle(fileName, title);
	// Names longer than the field are cut.
	const size_t nameLength = strnlen(title, sizeof m_szObjectName - 1);
	std::memcpy(m_szObjectName, title, nameLength);
	m_szObjectName[nameLength] = 0;
	logging.Log(base::LOG_INFO, "CObjectXFile::Loading global scale %f %s", double(kXFileScale), m_szObjectName);

	CXFileLoader loader(*this, fileName);
	loader.Run(data.data(), size_t(size), m_pRootFrame);
	// Frees the file's bytes as soon as the loader has built the tree.
	data = {};
	logging.Log(base::LOG_INFO, "CObjectXFile::Load('%s') objectname(%s). some stats following...", fileName,
	            m_szObjectName);

	base::BrellAssert(m_pRootFrame->GetRootFrame() != m_pRootFrame, "pRootFrame!=this");
	// Instance -1 is selected so that TransformFrame computes the model's own combined matrices
	// before the extents are measured.
	m_pRootFrame->SelectInstance(-1);
	m_pRootFrame->TransformFrame(nullptr);
	// The frame list's indices are the part indices of GetPartMatrix, GetPartSiblingMatrix and the
	// collision contacts.
	CollectFrames(m_pRootFrame);
	if (m_FrameList.GetSize() == 0)
		base::BrellAssert(1, "Strange, no frame pointer in list ?!");
	LinkFrames();

	// The extent with flag 0 becomes the root's box; the one with -1 below feeds the default
	// bounds. An empty extent becomes a single point at the origin, so a model without geometry
	// still gets a zero-size box there.
	CAABBox box;
	m_pRootFrame->GetExtent(m_pRootFrame, box, 0);
	if (!box.IsValid())
		box.AddPoint(base::SVector3D(0.0f, 0.0f, 0.0f));
	box.Update();
	m_pRootFrame->SetAABBox(&box);
	CAABBox all;
	m_pRootFrame->GetExtent(m_pRootFrame, all, -1);
	if (!all.IsValid())
		all.AddPoint(base::SVector3D(0.0f, 0.0f, 0.0f));
	all.Update();

	// ReadMeshInfo decides m_bMinimalFrame, which the branch below reads, and it reports with the
	// name before it is lowercased.
	ReadMeshInfo();
	for (char* c = g_szCurrentModel; *c; ++c)
		*c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
	// The default bounds are made before the minimal frame is built from the root.
	MakeDefaultBounds(all);
	// Hit markers are looked up only for full-frame objects.
	if (m_bMinimalFrame) {
		m_pMinimalFrame = std::make_unique<CMinimalFrame>(m_pRootFrame);
		if (IInstancedMeshRenderer* instanced = IInstancedMeshRenderer::getInstance())
			instanced->RegisterObject(this);
	} else {
		InitHitMarker();
	}
	logging.Log(base::LOG_INFO, "CObjectXFile::Load() finished.");
	return true;
}

void CObjectXFile::CollectFrames(CFrame* frame)
{
	// Lists all children of a frame before going down into any of them: for a root with children A
	// and B, where A has a child A1, the list is A, B, A1.
	for (uint32_t i = 0; i < frame->GetChildCount(); ++i)
		m_FrameList.Add(frame->GetChild(i));
	for (uint32_t i = 0; i < frame->GetChildCount(); ++i)
		CollectFrames(frame->GetChild(i));
}

void CObjectXFile::LinkFrames()
{
	// Only frames that have a mesh and a parent with a non-empty name take part in linking.
	auto linkable = [](CFrame* f) {
		return f->GetMesh() && f->GetParentFrame() && f->GetParentFrame()->GetFrameName()[0];
	};
	const uint32_t count = m_FrameList.GetSize();
	for (uint32_t a = 0; a + 1 < count; ++a) {
		CFrame* target = m_FrameList[a];
		if (!linkable(target))
			continue;
		for (uint32_t b = 0; b < count; ++b) {
			CFrame* frame = m_FrameList[b];
			if (!linkable(frame))
				continue;
			const char* name = frame->GetParentFrame()->GetFrameName();
			// A frame whose parent is named "_" plus the name of another mesh frame's parent (case
			// ignored) is linked to that frame: a parent "_Door" links to the mesh frame under
			// "door". When several frames match, the one listed last wins.
			if (name[0] == '_' && strcasecmp(name + 1, target->GetParentFrame()->GetFrameName()) == 0)
				frame->SetFrameLink(target);
		}
	}
}

void CObjectXFile::ReadMeshInfo()
{
	// Defaults before the lookup: shadow mode 2 is "decal" in kModes below. Without an entry
	// m_bExplodes and m_fResistance keep the values they had.
	m_iShadowMode = 2;
	m_bStone = m_bBlocksLineOfSight = false;
	const std::string key = MeshInfoKey(m_szObjectName);
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	const long handle = odb ? odb->OpenKey(("MeshInfo\\" + key).c_str()) : 0;
	if (!handle) {
		logging.Log(base::LOG_INFO, "!!!!!!!! CObjectXFile::LoadPhysically [Tavish]\nNo MeshInfo for %s.x",
		            key.c_str() + 1);
		logging.Log(base::LOG_INFO, "asdfghjk <_%s sShadow=\"decal\" bMinimalFrame=\"FALSE\" fResistance=\"10\"/>",
		            key.c_str() + 1);
		m_bMinimalFrame = false;
		m_bAnimate = true;
		return;
	}
	bool found = false;
	// Each flag is set only when the value is present and true; found is reused for every query.
	const bool minimal = odb->QueryBoolValue(handle, "bMinimalFrame", &found) && found;
	m_bExplodes = odb->QueryBoolValue(handle, "bExplodes", &found) && found;
	const char* shadow = odb->QueryStringValue(handle, "sShadow", static_cast<const char*>(nullptr));
	if (shadow) {
		static const char* const kModes[] = {"none", "map", "decal", "projective"};
		// The matching mode's index in kModes becomes the shadow mode; an unknown string keeps 2.
		for (int i = 0; i < 4; ++i)
			if (strcasecmp(shadow, kModes[i]) == 0)
				m_iShadowMode = i;
	}
	const float resistance = odb->QueryFloatValue(handle, "fResistance", &found);
	if (found)
		m_fResistance = resistance;
	else {
		m_fResistance = 0.1f;
		base::BrellAssert(1, "CObjectXFile::LoadPhysically() '%s' ODB value fResistance not defined",
		                  g_szCurrentModel);
	}
	m_bStone = odb->QueryBoolValue(handle, "bStone", &found) && found;
	m_bBlocksLineOfSight = odb->QueryBoolValue(handle, "bBlockLineOfSight", &found) && found;
	// Minimal-frame models are never animated: Animate checks m_bAnimate.
	m_bMinimalFrame = minimal;
	m_bAnimate = !minimal;
}

void CObjectXFile::MakeDefaultBounds(const CAABBox& box)
{
	// Only when no bounding sphere or box exists yet: the box is the extent aligned to the axes,
	// and the sphere encloses it. A 2 x 4 x 4 extent has half-extents 1, 2, 2 and gives radius
	// sqrt(1 + 4 + 4) = 3.
	if (!m_pBoundingSphere && !m_pBoundingBox) {
		auto* obb = new COrientedBoundingBox3D();
		const base::SVector3D centre = box.GetCenter();
		obb->Center = Mgc::Vector3(centre.x, centre.y, centre.z);
		obb->Axis[0] = Mgc::Vector3(1, 0, 0), obb->Axis[1] = Mgc::Vector3(0, 1, 0), obb->Axis[2] = Mgc::Vector3(0, 0, 1);
		obb->Extent[0] = (box.m_vMax.x - box.m_vMin.x) / 2.0f;
		obb->Extent[1] = (box.m_vMax.y - box.m_vMin.y) / 2.0f;
		obb->Extent[2] = (box.m_vMax.z - box.m_vMin.z) / 2.0f;
		m_pBoundingBox.reset(obb);
		auto* sphere = new Mgc::Sphere();
		sphere->Center = obb->Center;
		sphere->Radius = Mgc::Vector3(obb->Extent[0], obb->Extent[1], obb->Extent[2]).Length();
		m_pBoundingSphere.reset(sphere);
		m_pBoundsFrame = m_pRootFrame;
	}
	// BoundsMatrix reads this frame's matrix, so it must not stay null.
	if (!m_pBoundsFrame)
		m_pBoundsFrame = m_pRootFrame;
	// The root gets a copy of the box as its collision box unless it has one, so the box test
	// always finds at least the root.
	if (!m_pRootFrame->GetCollisionOBBox() && m_pBoundingBox && m_pBoundsFrame)
		m_pBoundsFrame->SetCollisionOBBox(new COrientedBoundingBox3D(*m_pBoundingBox));
}

void CObjectXFile::InitHitMarker()
{
	m_iHitMarkerCount = 0;
	bool gap = false;
	// Looks up HitMarker00 onwards; the count is of markers found, and a gap means one was found
	// after a missing one: 00 and 02 give count 1 at index 2 and a report.
	for (int i = 0; i < kMaxHitMarkers; ++i) {
		char name[16];
		std::snprintf(name, sizeof name, "HitMarker%02d", i);
		m_apHitMarkers[i] = m_pRootFrame->GetFrame(name);
		if (m_apHitMarkers[i]) {
			if (m_iHitMarkerCount != i)
				gap = true;
			++m_iHitMarkerCount;
		}
	}
	if (gap)
		base::BrellAssert(1, "CObjectXFile::InitHitMarker [Tavish]\nProblem with Hitmarker detected\nMesh %s",
		                  g_szCurrentModel);
}

// --- Interfaces ---

void CObjectXFile::QueryInterface(long id, void** out)
{
	// Nothing can be answered without a place to put it; the request is reported.
	if (!out) {
		base::BrellAssert(1, "ppInterface is 0.");
		return;
	}
	*out = nullptr;
	// The interfaces that read geometry finish a deferred load first; object class, blending and
	// damage do not need it.
	switch (id) {
	case OBJECTINTERFACE_BASE:
	case OBJECTINTERFACE_FRAME:
	case OBJECTINTERFACE_COLLISION:
	case OBJECTINTERFACE_VERTEXDATA:
	case OBJECTINTERFACE_TEXTURE:
		FinishDeferredLoad();
		break;
	default:
		break;
	}
	// An unknown id leaves *out null.
	switch (id) {
	case OBJECTINTERFACE_BASE: *out = static_cast<IObjectInterfaceBase*>(this); break;
	case OBJECTINTERFACE_FRAME: *out = static_cast<IObjectInterfaceFrame*>(this); break;
	case OBJECTINTERFACE_COLLISION: *out = static_cast<IObjectInterfaceCollision*>(this); break;
	case OBJECTINTERFACE_VERTEXDATA: *out = static_cast<IObjectInterfaceVertexData*>(this); break;
	case OBJECTINTERFACE_TEXTURE: *out = static_cast<IObjectInterfaceTexture*>(this); break;
	case OBJECTINTERFACE_OBJECTCLASS: *out = static_cast<IObjectInterfaceObjectClass*>(this); break;
	case OBJECTINTERFACE_BLENDING: *out = static_cast<IObjectInterfaceBlending*>(this); break;
	case OBJECTINTERFACE_DAMAGE: *out = static_cast<IObjectInterfaceDamage*>(this); break;
	default: break;
	}
}

void CObjectXFile::GetObject(base::EFileFormat& type, void** object)
{
	type = base::FILEFORMAT_X;
	if (object)
		*object = this;
}

// Points the root at the record's instance (-1 with no record) before the caller reads instance
// data; null only when no root exists.
CFrame* CObjectXFile::InstanceRoot(const TRecord* record, int* instance)
{
	*instance = InstanceOf(record);
	if (m_pRootFrame)
		m_pRootFrame->SelectInstance(*instance);
	return m_pRootFrame;
}

void CObjectXFile::Render(float depth, float distance, const TRecord* record)
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	// Nothing is drawn without a config, with X-file drawing switched off, or without a record.
	if (!config || !config->RenderXFile || !record)
		return;
	if (m_pMinimalFrame) {
		if (!config->RenderTree)
			return;
		// Only every modulo-th request draws (a modulo of 0 counts as 1).
		const uint32_t modulo = config->MinimalFrameModulo > 0 ? uint32_t(config->MinimalFrameModulo) : 1u;
		// The counter is shared by all minimal-frame objects: with a modulo of 3, only requests 0,
		// 3, 6 and so on draw, whichever object they come from.
		if (s_uMinimalFrameRequests++ % modulo != 0)
			return;
		// Opaque copies of the undamaged model go to the instanced renderer
		// when it takes them.
		const SMinimalFrameInstance* copy = m_pMinimalFrame->GetInstance(record->InstanceID);
		// Only copies with opacity exactly 1 and damage level 0 go to the instanced renderer; when
		// it refuses one, the minimal frame draws it itself.
		if (config->InstancedMeshes.Enable && record->opacity == 1.0f && copy && copy->damageLevel == 0)
			if (IInstancedMeshRenderer* instanced = IInstancedMeshRenderer::getInstance())
				if (instanced->AddInstance(this, record, distance))
					return;
		m_pMinimalFrame->Render(depth, distance, record->InstanceID);
		return;
	}
	int instance;
	if (CFrame* root = InstanceRoot(record, &instance)) {
		CFrameInstanceData* data = root->GetInstanceData(instance);
		// Either of the record flags 0x80 and 0x200 asks RenderFrame for two passes.
		const bool twoPass = (record->flags & (0x80 | 0x200)) != 0;
		root->RenderFrame(data ? data->m_iDamageLevel : 0, nullptr, depth, distance, record->sceneRenderPass, twoPass);
	}
}

void CObjectXFile::RenderImmediate(float distance, const TRecord* record, bool applyMaterial)
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	if (!config || !config->RenderXFile)
		return;
	if (m_pMinimalFrame) {
		m_pMinimalFrame->RenderImmediate(distance, InstanceOf(record), applyMaterial);
		return;
	}
	int instance;
	if (CFrame* root = InstanceRoot(record, &instance)) {
		CFrameInstanceData* data = root->GetInstanceData(instance);
		root->RenderFrameImmediate(data ? data->m_iDamageLevel : 0, nullptr, distance, applyMaterial);
	}
}

base::_SMatrix* CObjectXFile::GetMatrixPtr(const TRecord* record, base::EMatrixAccess access)
{
	// A minimal frame ignores the access kind.
	if (m_pMinimalFrame)
		return m_pMinimalFrame->GetMatrixPtr(InstanceOf(record));
	return m_pRootFrame ? m_pRootFrame->GetMatrixPtr(InstanceOf(record), access) : nullptr;
}

base::_SMatrix* CObjectXFile::GetPartMatrix(const TRecord* record, int index, base::EMatrixAccess access)
{
	if (m_pMinimalFrame)
		return GetMatrixPtr(record, access);
	// The index is into the frame list; the result is the combined matrix of that frame's parent,
	// or null for an index out of range.
	if (index < 0 || uint32_t(index) >= m_FrameList.GetSize())
		return nullptr;
	CFrame* parent = m_FrameList[uint32_t(index)]->GetParentFrame();
	return parent ? parent->GetCombinedMatrix(InstanceOf(record)) : nullptr;
}

base::_SMatrix* CObjectXFile::GetPartSiblingMatrix(const TRecord* record, int index, base::EMatrixAccess access)
{
	if (m_pMinimalFrame)
		return GetMatrixPtr(record, access);
	if (index < 0 || uint32_t(index) >= m_FrameList.GetSize())
		return nullptr;
	CFrame* parent = m_FrameList[uint32_t(index)]->GetParentFrame();
	// The part's first sibling: for A in the list A, B, A1 the parent is the root, whose first
	// child is A itself.
	CFrame* first = parent ? parent->GetChild(0) : nullptr;
	return first ? first->GetCombinedMatrix(InstanceOf(record)) : nullptr;
}

void CObjectXFile::Transform(const TRecord* record)
{
	if (m_pMinimalFrame) {
		m_pMinimalFrame->Transform(InstanceOf(record));
		return;
	}
	int instance;
	CFrame* root = InstanceRoot(record, &instance);
	if (!root)
		return;
	// Full-frame objects recompute their combined matrices; models with custom vertex data then
	// refresh the instance's transformed channels.
	root->TransformFrame(nullptr);
	if (m_bCustomVertexData)
		if (CFrameInstanceData* data = root->GetInstanceData(instance)) {
			const auto* animator = dynamic_cast<const CFrameAnimator*>(data->m_pFrameAnimator);
			UpdateInstanceChannels(instance, *data, animator && animator->Logs());
		}
}

void CObjectXFile::UpdateInstanceChannels(int instance, CFrameInstanceData& data, bool logs)
{
	bool recomputed = false;
	// The instance's channel sets are made on first use; an allocation failure leaves them
	// unrefreshed.
	if (!data.m_pVertexDataChannels)
		data.m_pVertexDataChannels = new (std::nothrow) CVertexDataChannels();
	IVertexDataChannels* channels = data.m_pVertexDataChannels;
	if (!channels)
		return;
	// For each mesh with channel vertices, children first: channel set 1 takes a copy of the
	// mesh's channels, its points are moved by the owning frame's combined matrix, and the result
	// is combined into set 0, which GetInstanceChannels hands out.
	ForFramesChildrenFirst(m_pRootFrame, [&](CFrame* frame) {
		CMesh* mesh = frame->GetMesh();
		if (!mesh)
			return;
		_C_VERTEX_CHANNEL_DATA& own = mesh->GetChannelData();
		// The mesh's table keeps no owner of its own: its frame owns it.
		CFrame* owner = own.GetFrame() ? own.GetFrame() : frame;
		if (own.GetVertCount() == 0 || !owner)
			return;
		const base::_SMatrix* matrix = owner->GetCombinedMatrix(instance);
		if (logs) {
			// Only while logging: a NaN in the first matrix element makes the whole tree transform
			// once more, and the matrix is read again.
			if (matrix && std::isnan(matrix->m[0][0]) && !recomputed) {
				recomputed = true;
				m_pRootFrame->TransformFrame(nullptr);
				matrix = owner->GetCombinedMatrix(instance);
			}
			const char* name = owner->GetBranchName();
			if (!matrix) {
				logging.Log(base::LOG_XFILE, "Got no CombinedMatrix for frame %s", name ? name : "");
			} else {
				const base::_SMatrix& m = *matrix;
				logging.Log(base::LOG_XFILE,
				            "Got CombinedMatrix for frame %s\n%f %f %f %f\n%f %f %f %f\n%f %f %f %f\n%f %f %f %f",
				            name ? name : "", m.m[0][0], m.m[0][1], m.m[0][2], m.m[0][3], m.m[1][0], m.m[1][1],
				            m.m[1][2], m.m[1][3], m.m[2][0], m.m[2][1], m.m[2][2], m.m[2][3], m.m[3][0], m.m[3][1],
				            m.m[3][2], m.m[3][3]);
			}
		}
		if (!matrix)
			return;
		channels->SelectChannels(1);
		_C_VERTEX_CHANNEL_DATA* all = channels->SelectChannels(0);
		_C_VERTEX_CHANNEL_DATA* moved = channels->SelectChannels(1);
		if (!all || !moved)
			return;
		_C_VERTEX_CHANNEL_DATA::CopyChannel(moved, &own, true, false);
		for (uint32_t i = 0; i < moved->GetVertCount(); ++i)
			if (_S_VERTEX_CHANNEL_DATA_ITEM* item = moved->GetDataItem(i); item && item->m_pVector)
				*item->m_pVector = Transformed(*matrix, *item->m_pVector);
		_C_VERTEX_CHANNEL_DATA::CombineChannel(all, moved, false, false);
	});
}

int CObjectXFile::CreateInstance(TRecord* record)
{
	// Finishes a deferred load first, so that the tree the instance is made in exists.
	FinishDeferredLoad();
	// -1 when no tree exists; the id is also written into the record.
	const int id = m_pMinimalFrame ? m_pMinimalFrame->CreateInstance()
	               : m_pRootFrame  ? m_pRootFrame->CreateInstance()
	                               : -1;
	if (record)
		record->InstanceID = id;
	return id;
}

void CObjectXFile::DeleteInstance(const TRecord* record)
{
	// A null record deletes nothing.
	if (m_pMinimalFrame && record)
		m_pMinimalFrame->DeleteInstance(record->InstanceID);
	else if (m_pRootFrame && record)
		m_pRootFrame->DeleteInstance(record->InstanceID);
}

void CObjectXFile::Animate(const TRecord* record)
{
	if (m_bAnimate && m_pRootFrame)
		m_pRootFrame->Animate(InstanceOf(record));
}

void CObjectXFile::GetAxisBox(const TRecord* record, base::SVector3D& minimum, base::SVector3D& maximum)
{
	COrientedBoundingBox3D box;
	// The scene offset passed as origin cancels the offset GetOrientedBox adds, so the box stays
	// in scene coordinates; without a bounding box both corners are zero.
	const base::SVector3D origin = CurrentSceneOffset();
	if (!GetOrientedBox(record, box, origin)) {
		minimum = maximum = base::SVector3D(0.0f, 0.0f, 0.0f);
		return;
	}
	base::SVector3D corners[8];
	box.ComputeVertices(corners);
	minimum = maximum = corners[0];
	// The axis box is the min and max over the oriented box's eight corners.
	for (const base::SVector3D& c : corners) {
		minimum = base::SVector3D(std::min(minimum.x, c.x), std::min(minimum.y, c.y), std::min(minimum.z, c.z));
		maximum = base::SVector3D(std::max(maximum.x, c.x), std::max(maximum.y, c.y), std::max(maximum.z, c.z));
	}
}

bool CObjectXFile::GetAxisBox(const TRecord* record, CAABBox& box)
{
	GetAxisBox(record, box.m_vMin, box.m_vMax);
	// Always true, even when the box came back zero.
	return true;
}

void CObjectXFile::SetModTFactor(int instance, float value)
{
	if (m_pMinimalFrame)
		m_pMinimalFrame->SetModTFactor(instance, value, true);
	else if (m_pRootFrame)
		m_pRootFrame->SetModTFactor(instance, value, true);
}

void CObjectXFile::SetBlendTFactor(int instance, float value)
{
	if (m_pMinimalFrame)
		m_pMinimalFrame->SetBlendTFactor(instance, value, true);
	else if (m_pRootFrame)
		m_pRootFrame->SetBlendTFactor(instance, value, true);
}

void CObjectXFile::SetBaseTFactor(const char* frame, int instance, float value, bool recurse)
{
	if (m_pMinimalFrame) {
		m_pMinimalFrame->SetBaseTFactor(instance, value, recurse);
		return;
	}
	// A null frame name means the whole model from the root; an unknown name changes nothing. A
	// minimal frame ignores the name.
	if (CFrame* f = frame ? (m_pRootFrame ? m_pRootFrame->GetFrame(frame) : nullptr) : m_pRootFrame)
		f->SetBaseTFactor(instance, value, recurse);
}

void CObjectXFile::SetTexMatrix(const char* frame, int instance, base::_SMatrix* matrix, bool recurse)
{
	if (m_pMinimalFrame) {
		base::BrellAssert(1, "CObjectXFile::SetTexMatrix\nm_bUseMinimalFrame==TRUE");
		return;
	}
	if (CFrame* f = frame ? (m_pRootFrame ? m_pRootFrame->GetFrame(frame) : nullptr) : m_pRootFrame)
		f->SetTexMatrix(instance, matrix, recurse);
}

void CObjectXFile::AllocStaticMesh(uint32_t* handle, const TRecord* record, float distance)
{
	if (!handle)
		return;
	*handle = 0;
	FinishDeferredLoad();
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	if (!config || !record)
		return;
	const bool minimal = m_pMinimalFrame != nullptr;
	// The pool is used only when its setting for this kind of object is exactly 1; the root is
	// checked here, so the branch below can use it.
	if ((minimal ? config->MeshPool.minFrame : config->MeshPool.frame) != 1 || (!minimal && !m_pRootFrame))
		return;
	IStaticMesh* mesh = IStaticMeshPool::AllocMesh();
	if (!mesh)
		return;
	bool filled = false;
	if (minimal) {
		filled = m_pMinimalFrame->FillStaticMesh(mesh, record, distance);
	} else {
		int instance;
		CFrame* root = InstanceRoot(record, &instance);
		CFrameInstanceData* data = root->GetInstanceData(instance);
		filled = root->FillStaticMesh(mesh, data ? data->m_iDamageLevel : 0, nullptr, distance);
	}
	if (!filled) {
		IStaticMeshPool::FreeMesh(mesh);
		return;
	}
	// Counts the pool meshes held per kind; FreeStaticMesh counts them down.
	++(minimal ? IStaticMesh::MinimalFrames : IStaticMesh::Frames);
	*handle = IStaticMeshPool::GetHandle(mesh);
}

bool CObjectXFile::HasFrameChanged(const TRecord* record, float distance)
{
	if (m_pMinimalFrame)
		return m_pMinimalFrame->HasFrameChanged(record, distance);
	int instance;
	CFrame* root = InstanceRoot(record, &instance);
	if (!root)
		return false;
	CFrameInstanceData* data = root->GetInstanceData(instance);
	return root->HasFrameChanged(data ? data->m_iDamageLevel : 0, nullptr, distance);
}

void CObjectXFile::FreeStaticMesh(uint32_t* handle)
{
	// Handle 0 stands for no mesh.
	if (!handle || *handle == 0)
		return;
	if (IStaticMesh* mesh = IStaticMeshPool::GetMesh(*handle)) {
		IStaticMeshPool::FreeMesh(mesh);
		// The counter is chosen by the object's current kind and is never taken below 0.
		uint32_t& count = m_pMinimalFrame ? IStaticMesh::MinimalFrames : IStaticMesh::Frames;
		if (count > 0)
			--count;
	}
	*handle = 0;
}

base::_SMatrix* CObjectXFile::GetMatrixPtr(const char* frame, int instance, base::EMatrixAccess access)
{
	// A minimal frame answers only for the whole model; with a frame name it is reported and the
	// root frame is asked anyway.
	if (m_pMinimalFrame && !frame)
		return m_pMinimalFrame->GetMatrixPtr(instance);
	if (m_pMinimalFrame)
		base::BrellAssert(1, "CObjectXFile::GetMatrixPtr not allowed for CMinimalFrame");
	if (!m_pRootFrame)
		return nullptr;
	return frame ? m_pRootFrame->GetMatrixPtr(frame, instance, access) : m_pRootFrame->GetMatrixPtr(instance, access);
}

base::_SMatrix* CObjectXFile::GetCombinedMatrix(const char* frame, int instance)
{
	if (m_pMinimalFrame)
		base::BrellAssert(1, "CObjectXFile::GetCombinedMatrix not allowed for CMinimalFrame");
	return m_pRootFrame ? m_pRootFrame->GetCombinedMatrix(frame, instance) : nullptr;
}

CFrame* CObjectXFile::GetFrame(const char* name)
{
	if (m_pMinimalFrame)
		return m_pMinimalFrame->GetFrame(name);
	// A null or empty name gives the root itself.
	if (!m_pRootFrame || !name || !name[0])
		return m_pRootFrame;
	return m_pRootFrame->GetFrame(name);
}

void CObjectXFile::SetVisible(const char* frame, int instance, bool visible)
{
	if (m_pMinimalFrame)
		base::BrellAssert(1, "CObjectXFile::SetVisible not allowed for CMinimalFrame");
	if (frame && m_pRootFrame)
		m_pRootFrame->SetVisible(frame, instance, visible);
}

bool CObjectXFile::SetupFrameTransformer(const char* frame, int instance, CFrameTransformer* transformer)
{
	if (m_pMinimalFrame)
		base::BrellAssert(1, "CObjectXFile::SetupFrameTransformer not allowed for CMinimalFrame");
	if (!transformer || !m_pRootFrame)
		return false;
	return m_pRootFrame->SetupFrameTransformer(frame, instance, transformer);
}

IFrameAnimator* CObjectXFile::GetFrameAnimator(int instance)
{
	if (m_pMinimalFrame)
		base::BrellAssert(1, "CObjectXFile::GetFrameAnimator not allowed for CMinimalFrame");
	return m_pRootFrame ? m_pRootFrame->GetFrameAnimator(instance) : nullptr;
}

base::SVector3D* CObjectXFile::GetChannelVertex(int channel, int instance, int* index)
{
	_C_VERTEX_CHANNEL_DATA* data = GetCustomVertexData(instance, nullptr);
	// The index is -1 unless the channel has a vertex buffer index.
	if (index)
		*index = -1;
	if (!data || channel < 0)
		return nullptr;
	const int32_t vertex = data->GetVertexBufferIndex(uint32_t(channel));
	if (vertex < 0)
		return nullptr;
	if (index)
		*index = vertex;
	return data->GetVector(uint32_t(channel));
}

void CObjectXFile::SetChannelVertex(int channel, int instance, const base::SVector3D& position, int* index)
{
	if (_C_VERTEX_CHANNEL_DATA* data = GetCustomVertexData(instance, nullptr); data && channel >= 0)
		data->Set(uint32_t(channel), &position, index);
}

int CObjectXFile::GetChannelVertexIndex(int channel, int instance)
{
	_C_VERTEX_CHANNEL_DATA* data = GetCustomVertexData(instance, nullptr);
	return data && channel >= 0 ? data->GetVertexBufferIndex(uint32_t(channel)) : -1;
}

_C_VERTEX_CHANNEL_DATA* CObjectXFile::GetCustomVertexData(int instance, CFrame* frame)
{
	if (m_pMinimalFrame) {
		base::BrellAssert(1, "CObjectXFile::GetCustomVertexData not allowed for CMinimalFrame");
		return nullptr;
	}
	CFrame* f = frame ? frame : m_pRootFrame;
	if (!f)
		return nullptr;
	// Without a frame the root is pointed at the instance first; a negative instance reads the
	// mesh's own data instead of an instance's.
	if (!frame)
		m_pRootFrame->SelectInstance(instance);
	if (instance >= 0)
		return f->GetCustomVertexData(instance);
	return f->GetMeshCustomVertexData();
}

_C_VERTEX_CHANNEL_DATA* CObjectXFile::GetInstanceChannels(int instance)
{
	// Channel set 0 of the instance, which UpdateInstanceChannels fills; null before the first
	// Transform of a model with custom vertex data.
	CFrameInstanceData* data = !m_pMinimalFrame && m_pRootFrame ? m_pRootFrame->GetInstanceData(instance) : nullptr;
	return data && data->m_pVertexDataChannels ? data->m_pVertexDataChannels->GetChannels(0) : nullptr;
}

void CObjectXFile::ReplaceTexture(int instance, const char* oldTexture, const char* newTexture)
{
	if (m_pMinimalFrame) {
		base::BrellAssert(1, "CObjectXFile::ReplaceTexture not allowed for CMinimalFrame");
		return;
	}
	// Instances without data are ignored.
	if (!m_pRootFrame || !m_pRootFrame->GetInstanceData(instance))
		return;
	IBrellTextureManager* textures = QueryTextureManager();
	if (!textures) {
		base::BrellAssert(1, "CObjectXFile::ReplaceTexture: no texture manager");
		return;
	}
	// Both names are turned into texture indices; the manager's reference is given back at once.
	const uint32_t replaced = static_cast<uint32_t>(textures->GetTextureIndex(oldTexture ? oldTexture : ""));
	const uint32_t replacing = static_cast<uint32_t>(textures->GetTextureIndex(newTexture ? newTexture : ""));
	textures->Release();
	// The record's leading word counts the pairs.
	SCustomTexture custom = {};
	if (const SCustomTexture* held = m_pRootFrame->GetCustomTexture(instance))
		custom = *held;
	uint32_t& count = custom.unused;
	// A held count above the capacity is cut to kMaxCustomTextures.
	count = std::min<uint32_t>(count, kMaxCustomTextures);
	uint32_t k = 0;
	// A pair for the same old texture is updated in place; otherwise a new pair is added, and a
	// full record is reported and left as it was.
	while (k < count && custom.standard[k] != replaced)
		++k;
	if (k < count)
		custom.replacement[k] = replacing;
	else if (count < kMaxCustomTextures) {
		custom.standard[count] = replaced;
		custom.replacement[count] = replacing;
		++count;
	} else
		base::BrellAssert(1, "pCustomTexture->Cnt>=SCustomTexture::MAX_CUSTOM_TEXTURE");
	// The material manager swaps all four pairs: empty ones repeat the first
	// pair, so that the texture of index 0 is not swapped back to itself.
	for (uint32_t i = count; i < kMaxCustomTextures; ++i) {
		// For example, one pair (5 to 9) and a capacity of 4 fill slots 1 to 3 with (5 to 9) as
		// well.
		custom.standard[i] = custom.standard[0];
		custom.replacement[i] = custom.replacement[0];
	}
	m_pRootFrame->SetCustomTexture(instance, &custom);
	m_pRootFrame->CheckCustomTextureUsage(m_pRootFrame->GetCustomTexture(instance));
}

base::_SMatrix* CObjectXFile::BoundsMatrix(int instance)
{
	// The minimal frame's world matrix, else the combined matrix of the frame the bounds belong
	// to.
	if (m_pMinimalFrame)
		return m_pMinimalFrame->GetMatrixPtr(instance);
	if (!m_pBoundsFrame)
		return nullptr;
	return m_pBoundsFrame->GetCombinedMatrix(instance);
}

bool CObjectXFile::GetBoundingSphere(const TRecord* record, Mgc::Sphere& sphere, const base::SVector3D& origin)
{
	if (!m_pBoundingSphere) {
		sphere = {};
		return false;
	}
	float scale = 1.0f;
	// The radius grows by the largest of the record's scales: a scale of (1, 2, 1.5) doubles it.
	if (record)
		scale = std::max(record->Scale.x, std::max(record->Scale.y, record->Scale.z));
	sphere.Radius = m_pBoundingSphere->Radius * scale;
	base::SVector3D centre(m_pBoundingSphere->Center.x, m_pBoundingSphere->Center.y, m_pBoundingSphere->Center.z);
	// Without a matrix the centre stays in model space and a warning is logged.
	if (const base::_SMatrix* m = BoundsMatrix(InstanceOf(record)))
		centre = Transformed(*m, m_pBoundingSphere->Center);
	else
		logging.Log(base::LOG_WARN, "CObjectXFile::GetBoundingSphere() pMatrix == NULL sgp('%s')", m_szObjectName);
	const base::SVector3D offset = CurrentSceneOffset();
	// Shifted by the scene offset and then by minus origin: an origin of zero gives world
	// coordinates.
	sphere.Center = Mgc::Vector3(centre.x + offset.x - origin.x, centre.y + offset.y - origin.y,
	                             centre.z + offset.z - origin.z);
	return true;
}

bool CObjectXFile::GetOrientedBox(const TRecord* record, COrientedBoundingBox3D& box, const base::SVector3D& origin)
{
	if (!m_pBoundingBox) {
		box = {};
		return false;
	}
	box = *m_pBoundingBox;
	// Without a matrix the box stays in model space.
	if (const base::_SMatrix* m = BoundsMatrix(InstanceOf(record)))
		box.Update(*m);
	const base::SVector3D offset = CurrentSceneOffset();
	box.Center = Mgc::Vector3(box.Center.x + offset.x - origin.x, box.Center.y + offset.y - origin.y,
	                          box.Center.z + offset.z - origin.z);
	return true;
}

void CObjectXFile::Reserved()
{
	// Only reports; every call is taken as a misuse.
	base::BrellAssert(1, "do not call me");
}

void CObjectXFile::GetSplashDamageImpactPositions(const TRecord* record, const base::CWorldCoordinate&,
                                                  base::CWorldCoordinate* positions, int* count)
{
	// positions needs a slot for each hit marker found, up to kMaxHitMarkers.
	if (!count || !positions)
		return;
	const base::SVector3D offset = CurrentSceneOffset();
	*count = 0;
	// Each hit marker whose matrix exists gives its translation row in world coordinates, gaps in
	// the numbering included.
	if (m_iHitMarkerCount > 0) {
		for (CFrame* marker : m_apHitMarkers) {
			if (!marker)
				continue;
			const base::_SMatrix* m = marker->GetCombinedMatrix(InstanceOf(record));
			if (!m)
				continue;
			positions[(*count)++].FromDoubles(double(m->m[3][0]) + offset.x, double(m->m[3][1]) + offset.y,
			                                  double(m->m[3][2]) + offset.z);
		}
		return;
	}
	Mgc::Sphere sphere = {};
	// Without markers, a single position: the record's sphere centre when it has one, else the
	// centre of the bounding sphere in world coordinates.
	if (record && record->SphereRadius > 0.0f)
		sphere.Center = Mgc::Vector3(record->SphereCenter.x, record->SphereCenter.y, record->SphereCenter.z);
	else {
		GetBoundingSphere(record, sphere, base::SVector3D(0.0f, 0.0f, 0.0f));
	}
	positions[0].FromPosition(sphere.Center);
	*count = 1;
}

int CObjectXFile::LineSphereTest(col::EGridLineMode, const TRecord* record, const base::CWorldCoordinate& from,
                                 const base::CWorldCoordinate& to, col::IContact* contact, col::CCollisionList*)
{
	if (!contact)
		return 0;
	// Stamped even when the line misses.
	contact->m_uSubTag = kContactTagXFile;
	// The sphere in world coordinates, then relative to the whole units of
	// the line's start, where floats keep their precision.
	base::SDVector3D centre;
	float radius = 0.0f;
	if (record && record->SphereRadius > 0.0f) {
		centre = base::SDVector3D(record->SphereCenter.x, record->SphereCenter.y, record->SphereCenter.z);
		radius = record->SphereRadius;
	} else {
		Mgc::Sphere sphere;
		if (!GetBoundingSphere(record, sphere, base::SVector3D(0.0f, 0.0f, 0.0f)))
			return 0;
		centre = base::SDVector3D(sphere.Center.x, sphere.Center.y, sphere.Center.z);
		radius = sphere.Radius;
	}
	// For example a start x of 10234.7 gives wx = 10234 and a local start of 0.7; the hit is added
	// back to these whole units at the end.
	const double wx = std::trunc(from.GetXDouble()), wy = std::trunc(from.GetYDouble()), wz = std::trunc(from.GetZDouble());
	const base::SVector3D c(float(centre.x - wx), float(centre.y - wy), float(centre.z - wz));
	const base::SVector3D start(float(from.GetXDouble() - wx), float(from.GetYDouble() - wy),
	                            float(from.GetZDouble() - wz));
	const base::SVector3D d(float(to.GetXDouble() - from.GetXDouble()), float(to.GetYDouble() - from.GetYDouble()),
	                        float(to.GetZDouble() - from.GetZDouble()));
	const base::SVector3D m(start.x - c.x, start.y - c.y, start.z - c.z);
	const float outside = m.Dot(m) - radius * radius;
	base::SVector3D hit;
	// A start inside the sphere hits at once: distance 0, the normal facing back along the line,
	// and the point a step of 0.001 into it.
	if (outside <= 0.0f) {
		const base::SVector3D along = UnitVector(d);
		contact->m_fSquaredDistance = 0.0f;
		contact->m_vNormal = base::SVector3D(-along.x, -along.y, -along.z);
		hit = base::SVector3D(start.x + 0.001f * along.x, start.y + 0.001f * along.y, start.z + 0.001f * along.z);
	} else {
		const float a = d.Dot(d);
		const float b = m.Dot(d);
		const float discriminant = b * b - a * outside;
		if (!(a > 0.0f) || discriminant < 0.0f)
			return 0;
		// The nearer root of a t^2 + 2 b t + outside = 0. Start (0, 0, 0), centre (5, 0, 0),
		// radius 1 and d (10, 0, 0) give outside 24, a 100, b -50 and discriminant 100, so t = 0.4
		// and the hit is (4, 0, 0).
		const float t = (-b - std::sqrt(discriminant)) / a;
		// A root outside [0, 1] lies beyond either end of the segment.
		if (!(t >= 0.0f && t <= 1.0f))
			return 0;
		hit = base::SVector3D(start.x + d.x * t, start.y + d.y * t, start.z + d.z * t);
		const base::SVector3D run(hit.x - start.x, hit.y - start.y, hit.z - start.z);
		// The squared distance from the start to the hit; the normal points from the centre out
		// through the hit.
		contact->m_fSquaredDistance = FLT_MAX;
		if (run.Dot(run) < contact->m_fSquaredDistance)
			contact->m_fSquaredDistance = run.Dot(run);
		contact->m_vNormal = UnitVector(base::SVector3D(hit.x - c.x, hit.y - c.y, hit.z - c.z));
	}
	contact->m_Position.FromDoubles(wx + hit.x, wy + hit.y, wz + hit.z);
	return 1;
}

int CObjectXFile::LineBoundingBoxTest(col::EGridLineMode, const TRecord* record, const base::CWorldCoordinate& from,
                                      const base::CWorldCoordinate& to, col::IContact* contact, col::CCollisionList*)
{
	if (m_pMinimalFrame)
		return m_pMinimalFrame->LineBoundingBoxTest(InstanceOf(record), from, to, contact, nullptr);
	// Only file contacts carry the frame list the later stages read.
	auto* fileContact = dynamic_cast<CBrell3DFileContact*>(contact);
	if (!fileContact || !m_pRootFrame)
		return 0;
	const int instance = InstanceOf(record);
	const base::SVector3D offset = CurrentSceneOffset();
	const base::SVector3D start(from.GetRelativePosition(offset));
	const base::SVector3D d((to - from).GetFloatVector());
	bool reported = false;
	// Every frame with a box or collision box, root included, is tested with its box transformed
	// for the instance; hits are appended to the contact's frame list.
	ForFramesChildrenFirst(m_pRootFrame, [&](CFrame* frame) {
		if (!frame->GetOBBox() && !frame->GetCollisionOBBox())
			return;
		COrientedBoundingBox3D box;
		frame->CalcTransformedOBBox(box, instance);
		if (!SegmentMeetsBox(start, d, box))
			return;
		// The list is full at kMaxFrames: later hits are reported, not stored.
		if (fileContact->m_iFrameCount >= CBrell3DFileContact::kMaxFrames) {
			if (!reported)
				base::BrellAssert(1, "CObjectXFile::FrameBoundingBoxTest pContact->frameCnt>32");
			reported = true;
			return;
		}
		// Frame-list index, or the root marker, since the root has none.
		const int index = FrameIndex(frame);
		fileContact->m_auFrameList[fileContact->m_iFrameCount++] =
		    index >= 0 ? static_cast<uint16_t>(index) : kContactRootFrame;
	});
	// The count is not reset here, so entries listed before the call count too.
	return fileContact->m_iFrameCount > 0 ? 1 : 0;
}

int CObjectXFile::FrameIndex(const CFrame* frame) const
{
	// A linear search; -1 for the root and any frame not in the list.
	for (uint32_t i = 0; i < m_FrameList.GetSize(); ++i)
		if (m_FrameList[i] == frame)
			return static_cast<int>(i);
	return -1;
}

int CObjectXFile::LinePolygonTest(col::EGridLineMode, const TRecord* record, const base::CWorldCoordinate& from,
                                  const base::CWorldCoordinate& to, col::IContact* contact, col::CCollisionList*)
{
	if (m_pMinimalFrame)
		return m_pMinimalFrame->LinePolygonTest(InstanceOf(record), from, to, contact, nullptr);
	auto* fileContact = dynamic_cast<CBrell3DFileContact*>(contact);
	if (!fileContact || !m_pRootFrame)
		return 0;
	const int instance = InstanceOf(record);
	CFrameInstanceData* data = m_pRootFrame->GetInstanceData(instance);
	const int damage = data ? data->m_iDamageLevel : 0;
	const base::SVector3D start(from.GetRelativePosition(CurrentSceneOffset()));
	const base::SVector3D d((to - from).GetFloatVector());
	// Earlier results are dropped: any hit found below is nearer than FLT_MAX.
	fileContact->m_fSquaredDistance = FLT_MAX;
	const auto test = [&](CFrame* frame) {
		const base::_SMatrix* matrix = frame->GetCombinedMatrix(instance);
		base::_SMatrix inverse;
		// The segment is moved into the frame's own space; a frame whose matrix is missing or
		// cannot be inverted is skipped.
		if (!matrix || !base::CBrell3DMath::MatrixInvert(inverse, *matrix))
			return;
		const float before = fileContact->m_fSquaredDistance;
		frame->LineFrameTest(damage, instance, matrix, Transformed(inverse, start), Rotated(inverse, d), fileContact);
		// LineFrameTest lowers the squared distance only on a nearer hit, so the hit index ends at
		// the frame of the nearest one (-1 for the root).
		if (fileContact->m_fSquaredDistance < before)
			fileContact->m_iHitIndex = FrameIndex(frame);
	};
	// A listed frame's box also stands for the frames below it that have no
	// box of their own (the box test could not list them): a model whose only
	// box is the default one of its root is tested through all its meshes.
	const auto testWithUnboxed = [&](CFrame* frame, auto& self) -> void {
		test(frame);
		for (uint32_t c = 0; c < frame->GetChildCount(); ++c)
			if (CFrame* child = frame->GetChild(c); child && !child->GetOBBox() && !child->GetCollisionOBBox())
				self(child, self);
	};
	const int count = std::min(fileContact->m_iFrameCount, CBrell3DFileContact::kMaxFrames);
	for (int i = 0; i < count; ++i) {
		const uint16_t index = fileContact->m_auFrameList[i];
		// The root marker maps back to the root; any other index outside the list is skipped.
		CFrame* frame = index == kContactRootFrame ? m_pRootFrame
		                : index < m_FrameList.GetSize() ? m_FrameList[index] : nullptr;
		if (frame)
			testWithUnboxed(frame, testWithUnboxed);
	}
	// 1 when any listed frame reported a hit.
	return fileContact->m_fSquaredDistance < FLT_MAX ? 1 : 0;
}

void CObjectXFile::AddToCollisionMesh(const TRecord* record, col::CCollisionMesh* mesh, col::IContact* contact,
                                      const base::CWorldCoordinate& position, float radius,
                                      const base::SVector3D& origin, col::ECollisionMeshLOD lod)
{
	if (!mesh || !m_pRootFrame)
		return;
	const base::SVector3D offset = CurrentSceneOffset();
	// Both spheres in scene coordinates.
	Mgc::Sphere object;
	if (record && record->SphereRadius > 0.0f) {
		object.Center = Mgc::Vector3(record->SphereCenter.x - offset.x, record->SphereCenter.y - offset.y,
		                             record->SphereCenter.z - offset.z);
		object.Radius = record->SphereRadius;
	} else if (!GetBoundingSphere(record, object, offset))
		return;
	// Early out when the query sphere and the object's sphere do not touch: radii 3 and 2 give a
	// reach of 5, so the centres must lie within 25 squared units.
	const base::SVector3D query(position.GetRelativePosition(offset));
	const base::SVector3D apart(query.x - object.Center.x, query.y - object.Center.y, query.z - object.Center.z);
	const float reach = object.Radius + radius;
	if (!(apart.Dot(apart) <= reach * reach))
		return;

	// Levels 0 and 1 take triangles, 2 to 4 take boxes and later ones nothing; stone takes
	// triangles up to 4 and boxes after that.
	const bool near = lod == 0 || lod == 1;
	const bool middle = lod >= 2 && lod <= 4;
	const bool triangles = near || (m_bStone && middle);
	const bool boxes = m_bStone ? !near && !middle : middle;
	const int instance = InstanceOf(record);
	// A minimal frame that is not stone hands every far level to its own
	// boxes, also the levels past 4 that add nothing to a tree; a stone one
	// adds the frames' collision boxes past 4, as a tree of stone does.
	if (m_pMinimalFrame && !m_bStone && !near) {
		m_pMinimalFrame->AddToCollisionMesh(instance, mesh, position, radius, origin, lod);
		return;
	}
	const SMinimalFrameInstance* minimal = m_pMinimalFrame ? m_pMinimalFrame->GetInstance(instance) : nullptr;
	// A minimal-frame object without that instance adds nothing.
	if (m_pMinimalFrame && !minimal)
		return;
	CFrameInstanceData* data = m_pRootFrame->GetInstanceData(instance);
	// The damage level of the minimal copy, else of the instance data, else 0; only frames of that
	// level are added.
	const int damage = minimal ? minimal->damageLevel : data ? data->m_iDamageLevel : 0;
	const base::SVector3D shift(offset.x - origin.x, offset.y - origin.y, offset.z - origin.z);
	auto shifted = [&](CFrame* frame, base::_SMatrix& out) {
		// A minimal copy's world matrix serves every frame; the translation is moved by the scene
		// offset less origin, so the added points are relative to origin.
		const base::_SMatrix* m = minimal ? &minimal->world : frame->GetCombinedMatrix(instance);
		if (!m)
			return false;
		out = *m;
		out.m[3][0] += shift.x;
		out.m[3][1] += shift.y;
		out.m[3][2] += shift.z;
		return true;
	};
	if (boxes) {
		ForFramesChildrenFirst(m_pRootFrame, [&](CFrame* frame) {
			base::_SMatrix m;
			if (frame->GetCollisionOBBox() && frame->GetDamageLevel() == damage && shifted(frame, m))
				frame->AddCollisionOBBToCollisionMesh(mesh, &m, position, radius, origin);
		});
		return;
	}
	if (!triangles)
		return;
	// The part: the frame the contact names (as a frame-list index), else
	// the first part with everything below it. An index outside the list
	// (a hit on the root, or a model whose meshes all lie in the root)
	// means the root.
	auto* fileContact = dynamic_cast<CBrell3DFileContact*>(contact);
	// Without a file contact the index is 0, the first entry of the frame list.
	const int index = fileContact ? fileContact->m_iHitIndex : 0;
	CFrame* part = m_pRootFrame;
	if (index >= 0 && uint32_t(index) < m_FrameList.GetSize())
		if (CFrame* parent = m_FrameList[uint32_t(index)]->GetParentFrame(); parent && parent->GetChild(0))
			part = parent->GetChild(0);
	auto add = [&](CFrame* frame) {
		CMesh* frameMesh = frame->GetMesh();
		base::_SMatrix m;
		if (!frameMesh || frame->GetDamageLevel() != damage || !shifted(frame, m))
			return;
		const SMeshRenderData& d = frameMesh->GetRenderData();
		// Only meshes with a near distance of 0 and copies of their vertices and indices in
		// memory, whose vertices start with three position floats (12 bytes).
		if (d.lodNear != 0.0f || !d.systemVertices || !d.systemIndices || d.vertexStride < 12)
			return;
		mesh->BeginSequence();
		const auto* bytes = static_cast<const uint8_t*>(d.systemVertices);
		for (uint32_t v = 0; v < d.vertexCount; ++v) {
			const auto* p = reinterpret_cast<const float*>(bytes + size_t(v) * d.vertexStride);
			mesh->AddVertex(Transformed(m, base::SVector3D(p[0], p[1], p[2])));
		}
		for (uint32_t t = 0; t < d.primitiveCount; ++t)
			mesh->AddTriangle(d.systemIndices[3 * t], d.systemIndices[3 * t + 1], d.systemIndices[3 * t + 2],
			                  col::COLLISION_TYPE_XFILE);
		// Material type 0 without a material manager.
		const uint32_t material = m_pMaterialManager ? m_pMaterialManager->GetMaterialType(d.materialId, 0, 0) : 0;
		mesh->EndSequence(frame->GetFrameName(), static_cast<col::EMaterialType>(material));
	};
	if (m_pMinimalFrame) {
		// A minimal frame gives the triangles of its first mesh.
		for (int i = 0; i < m_pMinimalFrame->GetMeshCount(); ++i)
			if (m_pMinimalFrame->GetMesh(i)) {
				add(m_pMinimalFrame->GetListedFrame(i));
				break;
			}
	} else if (fileContact)
		add(part);
	else
		ForFramesChildrenFirst(part, add);
}

void CObjectXFile::SetDamageLevel(int instance, int level)
{
	if (m_pMinimalFrame) {
		// A minimal frame keeps its own damage levels, per copy.
		m_pMinimalFrame->SetDamageLevel(instance, level);
		return;
	}
	if (CFrameInstanceData* data = m_pRootFrame ? m_pRootFrame->GetInstanceData(instance) : nullptr)
		data->SetDamageLevel(level);
}

COrientedBoundingBox3D* CObjectXFile::GetFirstOrientedBoundingCollisionBox()
{
	// Always null for full-frame objects.
	return m_pMinimalFrame ? m_pMinimalFrame->GetFirstOrientedBoundingCollisionBox() : nullptr;
}
