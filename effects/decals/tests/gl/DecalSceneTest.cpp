// Decals on the models of the program's own scene driver (the effects'
// driver fixture, DriverScene.h), laid as the game lays them: the decal
// manager's line test runs through the collision grid, whose objects the
// driver's producer makes for the placed copies. A decal on a .x frame model
// is kept in the coordinates of the frame that the model's line test hit and
// is drawn where that frame is now; one on a skinned model keeps the bone
// matrix it was laid with, whatever bone is asked for after it.
#include "base/Brell3DMath.h"
#include "base/EventSystem.h"
#include "base/InstanceMill.h"
#include "effects/decals/tests/DecalFixture.h"
#include "effects/testing/DriverScene.h"
#include "effects/testing/RecordingBillboardRenderer.h"
#include "render/scene/Brell3D.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionInstanceMill.h"
#include "terrain/col/CollisionMeshManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// The middle of the box of the faces drawn.
base::SVector3D DrawnMiddle(const effectstest::CRecordingBillboardRenderer& renderer)
{
	base::SVector3D lo(1e9f), hi(-1e9f);
	for (const auto& face : renderer.Faces())
		for (uint32_t k = 0; k < face.vertexCount; ++k) {
			const base::SVector3D p(face.v[k].x, face.v[k].y, face.v[k].z);
			for (int i = 0; i < 3; ++i) {
				lo[i] = std::min(lo[i], p[i]);
				hi[i] = std::max(hi[i], p[i]);
			}
		}
	return (lo + hi) * 0.5f;
}

void ExpectNear(const base::SVector3D& a, const base::SVector3D& b, float tolerance, const char* what)
{
	for (int i = 0; i < 3; ++i)
		EXPECT_NEAR(a[i], b[i], tolerance) << what << ", axis " << i;
}

class DecalScene : public effectstest::CDriverSceneTest
{
protected:
	void SetUp() override
	{
		m_pEvents = events::CreateEventSystem();
		base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, m_pEvents);
		// The driver registers its collision producer with the factory when
		// it is made, and files the copies in the grid as they appear.
		m_pMill = new col::CCollisionInstanceMill();
		base::InstanceMill.RegisterObject(base::IID_COLLISIONINSTANCEMILL, m_pMill);
		m_pGrid = new CCollisionGrid();
		ICollisionGrid::m_pSingleton = m_pGrid;
		CDriverSceneTest::SetUp();
		CDecalMgr::createSingleton();
		CDecalMgr::getSingleton().setup(kDefaultMaxDecals, "decals");
	}
	void TearDown() override
	{
		while (CDecalMgr::getSingletonPtr())
			CDecalMgr::deleteSingleton();
		ISceneGraphParser::DeleteSingleton();
		ICollisionGrid::m_pSingleton = nullptr;
		delete m_pGrid;
		base::InstanceMill.RegisterObject(base::IID_COLLISIONINSTANCEMILL, nullptr);
		m_pMill->Release();
		col::ICollisionMeshManager::Release();
		CDriverSceneTest::TearDown();
		base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, nullptr);
		m_pEvents->Release();
	}

	// A decal laid by the manager's line test straight down onto the world
	// point (x, z), on what the test meets first of the kind; its geometry,
	// null for none.
	const CDecalGeometry* LayDown(double x, double z, uint32_t kind, float size)
	{
		const base::SVector3D offset = CurrentSceneOffset();
		const base::SVector3D from(static_cast<float>(x - offset.x), 10.0f - offset.y, static_cast<float>(z - offset.z));
		const base::SVector3D down(0.0f, -20.0f, 0.0f);
		CDecalMgr::SDecalDesc desc = {};
		desc.wantedKind = kind;
		desc.position = &from;
		desc.direction = &down;
		desc.width = desc.height = size;
		desc.priority = 1;
		return Geometry(CDecalMgr::getSingleton().addDecal(&desc));
	}
	static const CDecalGeometry* Geometry(unsigned long id)
	{
		for (const CDecalMgr::SDecal* decal : CDecalMgr::getSingleton().GetDecals())
			if (id != 0 && decal->id == id)
				return decal->geometry.get();
		return nullptr;
	}
	// Where a decal is drawn now, in scene coordinates.
	static base::SVector3D Drawn(const CDecalGeometry& decal)
	{
		effectstest::CRecordingBillboardRenderer renderer;
		renderer.DirectFlushBeginFrame();
		decal.Render(&renderer);
		EXPECT_FALSE(renderer.Faces().empty());
		return DrawnMiddle(renderer);
	}
	const gdb::T_SGP3DOBJECT& Record(gdb::PropertyId id)
	{
		return *static_cast<const gdb::T_SGP3DOBJECT*>(db->GetPropertyData(id, nullptr));
	}
	static IObjectInterfaceBase* Loaded(gdb::IGameDataBase* db, const gdb::T_SGP3DOBJECT& record)
	{
		auto* model = dynamic_cast<IBrell3DObject*>(db->GetObject(record.MeshID));
		return model ? model->GetLoadedObject() : nullptr;
	}

private:
	base::IBComInterface* m_pEvents = nullptr;
	col::CCollisionInstanceMill* m_pMill = nullptr;
	CCollisionGrid* m_pGrid = nullptr;
};

TEST_F(DecalScene, DecalsLaidByALineOnAFrameModelMoveWithTheFramesTheyHit)
{
	// The block (2 m wide, 3 m high) holds the frame "Turret" on its top,
	// and the turret the frame "TurretMesh", a box 1 m wide and 0.5 m high.
	std::vector<xfixture::SV> v;
	for (int i = 0; i < 8; ++i)
		v.push_back({i & 1 ? 500.0f : -500.0f, i & 2 ? 500.0f : 0.0f, i & 4 ? 500.0f : -500.0f});
	const std::vector<std::vector<int>> faces = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 4, 6}, {0, 6, 2},
	                                             {1, 3, 7}, {1, 7, 5}, {2, 6, 7}, {2, 7, 3}, {0, 1, 5}, {0, 5, 4}};
	const std::string turret =
	    xfixture::Frame("Turret", xfixture::Frame("TurretMesh", xfixture::Mesh(v, faces)), {0, 3000, 0});
	const gdb::PropertyId tank = AddModel("decal_tank", effectstest::Block("d__m", turret));
	const gdb::PropertyId copy = Place(tank, 10, 0);
	Camera({10, 6, -12}, {10, 1.5f, 0, 3.0f});
	Frames(1);  // the driver makes the instance, places it and files it in the grid
	const base::SVector3D offset = CurrentSceneOffset();

	// One decal on the turret's top, right above the copy's origin, and one
	// on the block's top beside the turret.
	const CDecalGeometry* onTurret = LayDown(10, 0, col::MakeTag("xfil"), 0.4f);
	const CDecalGeometry* onBlock = LayDown(10.75, 0, col::MakeTag("xfil"), 0.2f);
	ASSERT_NE(onTurret, nullptr);
	ASSERT_NE(onBlock, nullptr);
	for (const CDecalMgr::SDecal* decal : CDecalMgr::getSingleton().GetDecals())
		EXPECT_EQ(decal->owner, (SOwnerID{static_cast<int32_t>(copy), 0}));
	const base::SVector3D turretAt = Drawn(*onTurret), blockAt = Drawn(*onBlock);
	ExpectNear(turretAt, base::SVector3D(10.0f, 3.5f, 0.0f) - offset, 0.01f, "on the turret, as laid");
	ExpectNear(blockAt, base::SVector3D(10.75f, 3.0f, 0.0f) - offset, 0.01f, "on the block, as laid");

	// The turret slides 1 m along its own x: the decal on it goes along, the
	// one on the block stays.
	IObjectInterfaceBase* model = Loaded(db, Record(copy));
	ASSERT_NE(model, nullptr);
	void* out = nullptr;
	model->QueryInterface(OBJECTINTERFACE_FRAME, &out);
	auto* frames = static_cast<IObjectInterfaceFrame*>(out);
	ASSERT_NE(frames, nullptr);
	const int instance = Record(copy).InstanceID;
	const base::_SMatrix before = *frames->GetCombinedMatrix("Turret", instance);
	base::_SMatrix* local = frames->GetMatrixPtr("Turret", instance, base::MATRIX_WRITE);
	ASSERT_NE(local, nullptr);
	base::CBrell3DMath::SetTranslateMatrix(*local, base::SVector3D(1.0f, 0.0f, 0.0f));
	model->Transform(&Record(copy));
	const base::_SMatrix& after = *frames->GetCombinedMatrix("Turret", instance);
	const base::SVector3D slid(after.m[3][0] - before.m[3][0], after.m[3][1] - before.m[3][1],
	                           after.m[3][2] - before.m[3][2]);
	ASSERT_NEAR(slid.Length(), 1.0f, 1e-3f);
	ExpectNear(Drawn(*onTurret), turretAt + slid, 0.01f, "on the turret, after it slid");
	ExpectNear(Drawn(*onBlock), blockAt, 0.01f, "on the block, after the turret slid");

	// The copy moves 5 m along x; the next frame of the driver moves its
	// frames, and both decals with them.
	auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(copy, nullptr, nullptr, 0));
	record->Position.x = 15;
	db->Unlock(copy);
	Frames(1);
	ASSERT_EQ(CurrentSceneOffset(), offset);
	ExpectNear(Drawn(*onTurret), turretAt + slid + base::SVector3D(5, 0, 0), 0.01f, "on the turret, moved");
	ExpectNear(Drawn(*onBlock), blockAt + base::SVector3D(5, 0, 0), 0.01f, "on the block, moved");
}

TEST_F(DecalScene, ADecalOnASkinnedModelKeepsItsBoneWhenAnotherIsAskedFor)
{
	// The content's walker: bone 2 is its head, bone 5 its left thigh.
	IBrellMaterialManager* materials = nullptr;
	IBrell3D::m_pSingleton->GetMaterialManager(&materials, 0);
	auto* walker = new IBrell3DObject();
	auto* file = new base::CStdFile((std::string(std::getenv("KQ_SOURCE_DIR")) + "/content/Models/walker.gr2").c_str());
	walker->Load(file, materials);
	file->Release();
	ASSERT_NE(walker->GetLoadedObject(), nullptr);
	const gdb::PropertyId mesh = db->CreateProperty(meshes, "walker", gdb::fccT_SGPMESH, 1);
	db->SetObject(mesh, walker);
	walker->Release();
	const gdb::PropertyId copy = Place(mesh, 10, 0);
	Camera({10, 2, -6}, {10, 1, 0, 3.0f});
	Frames(1);
	IObjectInterfaceBase* model = Loaded(db, Record(copy));
	ASSERT_NE(model, nullptr);
	const base::_SMatrix* bone = model->GetPartMatrix(&Record(copy), 2, base::MATRIX_READ);
	ASSERT_NE(bone, nullptr);
	const base::SVector3D head(bone->m[3][0], bone->m[3][1], bone->m[3][2]);

	// A flat patch at the head's height, part of the walker, hit at the head.
	auto* patch = new decaltest::CTriangleObject(copy, col::MakeTag("sold"));
	patch->triangles = {decaltest::Triangle{head + base::SVector3D(-10, 0, -10), head + base::SVector3D(0, 0, 20),
	                                        head + base::SVector3D(10, 0, -10)}};
	col::IContact contact = decaltest::Contact(patch, head + CurrentSceneOffset());
	contact.m_iPart = 2;  // the bone the walker's own line test names
	CDecalMgr::SDecalDesc desc = {};
	desc.contact = &contact;
	desc.width = desc.height = 0.2f;
	desc.priority = 1;
	const CDecalGeometry* decal = Geometry(CDecalMgr::getSingleton().addDecal(&desc));
	ASSERT_NE(decal, nullptr);
	EXPECT_EQ(CDecalMgr::getSingleton().GetDecals().front()->owner, (SOwnerID{static_cast<int32_t>(copy), 0}));
	ExpectNear(Drawn(*decal), head, 0.01f, "as laid");

	// The thigh's matrix takes the model's one buffer of part matrices; the
	// decal is still drawn at the head.
	const base::_SMatrix* thigh = model->GetPartMatrix(&Record(copy), 5, base::MATRIX_READ);
	ASSERT_NE(thigh, nullptr);
	ASSERT_GT((base::SVector3D(thigh->m[3][0], thigh->m[3][1], thigh->m[3][2]) - head).Length(), 0.3f);
	ExpectNear(Drawn(*decal), head, 0.01f, "after the thigh was asked for");
	patch->Release();
}

}  // namespace
