// The decal tests' doubles: a collision object made of given triangles (in
// scene coordinates), a collision grid whose line test answers given
// contacts, a scene object of a model whose frame matrix the test moves, and the
// fixture: the effects fixture (EffectsTest.h) with GameObjectRenderDepth
// 1000, the decal manager set up with a recording renderer of its own
// (Renderer()), and a flat ground of one large triangle around the origin
// (ground).
#pragma once

#include "base/Brell3DMath.h"
#include "effects/decals/DecalMgr.h"
#include "effects/testing/EffectsTest.h"
#include "effects/testing/FakeModel.h"
#include "engine/gdb/GameRecords.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/Contact.h"

#include <array>
#include <memory>
#include <vector>

namespace decaltest {

using Triangle = std::array<base::SVector3D, 3>;

// Adds its triangles, whatever the sphere, as one sequence; primitive type
// words come from types when given.
class CTriangleObject : public col::CCollisionObject
{
public:
	CTriangleObject(gdb::PropertyId sgpId, uint32_t tag) : col::CCollisionObject(sgpId, 0) { m_uTypeTag = tag; }
	void AddToCollisionMesh(col::CCollisionMesh* mesh, const col::IContact*, const base::CWorldCoordinate&, float radius,
	                        const base::SVector3D&, col::ECollisionMeshLOD) override
	{
		lastRadius = radius;
		++calls;
		mesh->BeginSequence();
		int i = 0;
		for (size_t t = 0; t < triangles.size(); ++t) {
			for (const base::SVector3D& v : triangles[t])
				mesh->AddVertex(v);
			if (t < types.size() && types[t] != col::kPrimitiveTriangle) {
				mesh->AddIndex(types[t]);
				mesh->AddIndex(i);
				mesh->AddIndex(i + 1);
				mesh->AddIndex(i + 2);
			} else {
				mesh->AddTriangle(i, i + 1, i + 2, col::COLLISION_TYPE_TERRAIN);
			}
			i += 3;
		}
		mesh->EndSequence("test", col::MATERIAL_STONE);
	}
	void GetSplashDamageImpactPositions(const base::CWorldCoordinate&, base::CWorldCoordinate*, int& count) override
	{
		count = 0;
	}

	std::vector<Triangle> triangles;
	std::vector<uint16_t> types;
	float lastRadius = 0.0f;
	int calls = 0;
};

// Answers every line test with copies of its contacts (nearest first by
// their squared distance).
class CFakeGrid : public ICollisionGrid
{
public:
	int GridLine(col::CCollisionList& list, const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
	             col::EGridLineMode, col::ECollisionLOD, col::EStopCondition, int, const long*, unsigned char mask,
	             unsigned long, unsigned long) override
	{
		lines.push_back({from, to});
		lastMask = mask;
		list.SetLineStart(from);
		for (const col::IContact& c : contacts) {
			auto* contact = new col::IContact(c);
			list.SetCurrentObject(c.m_pCollisionObject);
			list.Add(contact);
		}
		return contacts.empty() ? 0 : 1;
	}

	struct SLine
	{
		base::CWorldCoordinate from, to;
	};
	std::vector<col::IContact> contacts;
	std::vector<SLine> lines;
	unsigned char lastMask = 0;
};

// A loaded model whose frame 2 has a world matrix the test writes.
class CFramedModelObject : public effectstest::CFakeModelObject
{
public:
	CFramedModelObject() { base::CBrell3DMath::SetIdentityMatrix(frame); }
	base::_SMatrix* GetPartMatrix(const TRecord*, int index, base::EMatrixAccess) override
	{
		return index == 2 ? &frame : nullptr;
	}
	base::_SMatrix frame;
};

// The engine object of a mesh property with that model.
class CFrameOwner : public base::IBCom
{
public:
	void QueryInterface(unsigned int id, void** out) const override
	{
		if (out)
			*out = id == OBJECTINTERFACE_BASE ? const_cast<CFramedModelObject*>(&object) : nullptr;
	}
	CFramedModelObject object;
	base::_SMatrix& frame = object.frame;
};

// A scene object "tank" of a mesh property whose engine object is the owner;
// the id of the scene object.
inline gdb::PropertyId FramedSceneObject(gdb::IGameDataBase* db, CFrameOwner* owner)
{
	const gdb::PropertyId mesh =
	    db->CreateProperty(db->CreateFolderBranch("\\scenegraph\\Data\\Mesh"), "tank", gdb::fccT_EFFECTCONFIG, 1);
	db->SetObject(mesh, owner);
	const gdb::PropertyId sgp = db->CreateProperty(db->CreateFolder(0, "Objects3D"), "tank", gdb::fccT_SGP3DOBJECT, 1);
	auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(sgp, nullptr, nullptr, 0));
	record->MeshID = mesh;
	db->Unlock(sgp);
	return sgp;
}

inline col::IContact Contact(col::ICollisionObject* object, const base::SVector3D& position,
                             const base::SVector3D& normal = {0.0f, 1.0f, 0.0f})
{
	col::IContact c;
	c.m_pCollisionObject = object;
	c.m_Position.FromPosition(position);
	c.m_vNormal = normal;
	return c;
}

class CDecalTest : public effectstest::CEffectsTest
{
protected:
	void SetUp() override
	{
		CEffectsTest::SetUp();
		config.GameObjectRenderDepth = 1000;
		config.MaxDecalNumber = kDefaultMaxDecals;
		s_pRenderer = nullptr;
		CDecalMgr::SetRendererFactory(&MakeRenderer);
		m_SavedGrid = ICollisionGrid::m_pSingleton;
		ICollisionGrid::m_pSingleton = &grid;
		ground = new CTriangleObject(0, col::ICollisionObject::kTagTerrain);
		ground->triangles = {
		    Triangle{base::SVector3D(-1000, 0, -1000), base::SVector3D(0, 0, 3000), base::SVector3D(1000, 0, -1000)}};
	}
	void TearDown() override
	{
		while (CDecalMgr::getSingletonPtr())
			CDecalMgr::deleteSingleton();
		CDecalMgr::SetRendererFactory(nullptr);
		s_pRenderer = nullptr;
		ICollisionGrid::m_pSingleton = m_SavedGrid;
		ground->Release();
		col::ICollisionMeshManager::Release();
		CEffectsTest::TearDown();
	}

	CDecalMgr& Decals()
	{
		if (!CDecalMgr::getSingletonPtr()) {
			CDecalMgr::createSingleton();
			CDecalMgr::getSingletonPtr()->setup(kDefaultMaxDecals, "decals");
		}
		return *CDecalMgr::getSingletonPtr();
	}
	static effectstest::CRecordingBillboardRenderer& Renderer() { return *s_pRenderer; }

	// A square decal of the size on the ground at (x, z); its id.
	unsigned long AddAt(float x, float z, int priority = 1, float size = 1.0f, col::ICollisionObject* on = nullptr)
	{
		col::IContact contact = Contact(on ? on : ground, base::SVector3D(x, 0.0f, z));
		CDecalMgr::SDecalDesc desc = {};
		desc.contact = &contact;
		desc.width = desc.height = size;
		desc.priority = priority;
		return Decals().addDecal(&desc);
	}
	std::vector<unsigned long> ListedIds() const
	{
		std::vector<unsigned long> ids;
		for (const CDecalMgr::SDecal* d : CDecalMgr::getSingletonPtr()->GetDecals())
			ids.push_back(d->id);
		return ids;
	}

	CFakeGrid grid;
	CTriangleObject* ground = nullptr;

private:
	static IBrellBillboardRenderer* MakeRenderer(unsigned long)
	{
		s_pRenderer = new effectstest::CRecordingBillboardRenderer(false);
		return s_pRenderer;
	}
	static inline effectstest::CRecordingBillboardRenderer* s_pRenderer = nullptr;
	ICollisionGrid* m_SavedGrid = nullptr;
};

}  // namespace decaltest
