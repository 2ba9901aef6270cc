// The default item's geometry: frames and matrices of a separate scene
// object's model, on a model with frame access and one without; the scene
// object id's fallback; and the decals that a hidden item's scene object
// loses.
#include "base/tests/AssertWatch.h"
#include "effects/testing/FakeModel.h"
#include "game/items/ItemScene.h"
#include "game/items/tests/ItemSceneFixture.h"
#include "terrain/physics/tests/PhysicsFixtures.h"
#include "terrain/tests/TerrainWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A model with a base interface that hands out one matrix, and frame
// access while it has a frame tree.
class CGeometryModel : public base::IBCom
{
public:
	// A fake base interface: each GetMatrixPtr call is recorded in asked with its record and
	// access mode, and every call gets the address of the one matrix member. A test can thus check
	// both which scene object was asked for and that the same pointer came back.
	class CBase : public effectstest::CFakeModelObject
	{
	public:
		base::_SMatrix* GetMatrixPtr(const TRecord* record, base::EMatrixAccess access) override
		{
			asked.push_back({record, access});
			return &matrix;
		}
		base::_SMatrix matrix{};
		std::vector<std::pair<const TRecord*, base::EMatrixAccess>> asked;
	};

	// The base interface is always returned for OBJECTINTERFACE_BASE. The frame interface is
	// returned only while frames.root is set, and any other case leaves *out null. The const_cast
	// lets the const query hand out pointers to its members.
	void QueryInterface(unsigned int id, void** out) const override
	{
		auto* self = const_cast<CGeometryModel*>(this);
		*out = nullptr;
		if (id == OBJECTINTERFACE_BASE)
			*out = static_cast<IObjectInterfaceBase*>(&self->base);
		else if (id == OBJECTINTERFACE_FRAME && frames.root)
			*out = static_cast<IObjectInterfaceFrame*>(&self->frames);
	}

	CBase base;
	physicstest::CTestModel::CFrames frames;
};

// The model name matches the "gun.x" mesh property made in SetUp, which holds the CGeometryModel.
constexpr const char* kGun = "<Gun><Item sType=\"DefaultItem\" sModel=\"gun.x\"/></Gun>";

// A function-local static, because NoteRemoval must be a plain function pointer with nowhere to
// keep state.
std::vector<gdb::PropertyId>& Removed()
{
	static std::vector<gdb::PropertyId> removed;
	return removed;
}
// A decal remover that records each scene object id it is given, in call order.
void NoteRemoval(gdb::PropertyId sgp) { Removed().push_back(sgp); }

class ItemGeometry : public itemtest::TItemScene<CTerrainWorld>
{
protected:
	void SetUp() override
	{
		CTerrainWorld::SetUp();
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		m_SceneFolder = db->CreateFolderBranch("\\scenegraph\\scene");
		const gdb::FolderId meshes = db->CreateFolderBranch("\\scenegraph\\Data\\Mesh");
		// Creates the mesh property that kGun's sModel names, and attaches the model before
		// StartItems so items made afterwards find it.
		m_GunMesh = db->CreateProperty(meshes, "gun.x", gdb::fccT_EFFECTCONFIG, 1);
		db->SetObject(m_GunMesh, m_pModel = new CGeometryModel());
		m_pModel->Release();  // the database holds it
		ASSERT_NO_FATAL_FAILURE(StartItems({{"Gun", kGun}}));
		// Cleared after the items start, so any removal during startup is not counted.
		Removed().clear();
	}
	void TearDown() override
	{
		// The decal remover is global, so it is reset to keep NoteRemoval from reaching later
		// tests.
		game::SetSceneDecalRemover(nullptr);
		TItemScene::TearDown();
	}

	// A scene object of the gun's model holding the instance.
	gdb::PropertyId AddGeometry(const char* name, int32_t instance)
	{
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		// Writes the instance first through SetInstance, then the mesh id. Both use silent locks
		// and event-free unlocks, so no listener hears of the object.
		const gdb::PropertyId sgp = db->CreateProperty(m_SceneFolder, name, gdb::fccT_SGP3DOBJECT, 1);
		SetInstance(sgp, instance);
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(sgp, nullptr, nullptr, gdb::kLockSilent));
		record->MeshID = m_GunMesh;
		db->UnlockWithoutEvents(sgp);
		return sgp;
	}
	static void SetInstance(gdb::PropertyId sgp, int32_t instance)
	{
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(sgp, nullptr, nullptr, gdb::kLockSilent));
		// A failed ASSERT here returns only from this helper; the calling test goes on.
		ASSERT_NE(record, nullptr);
		record->InstanceID = instance;
		db->UnlockWithoutEvents(sgp);
	}
	// Returns null for a missing item or one that is not a CDefaultItem; the tests assert on that.
	CDefaultItem* Item(int32_t pid) { return dynamic_cast<CDefaultItem*>(m_pMgr->FindObject(pid)); }

	CGeometryModel* m_pModel = nullptr;
	gdb::FolderId m_SceneFolder = 0;
	gdb::PropertyId m_GunMesh = 0;
};

TEST_F(ItemGeometry, AModelWithFramesAnswersForTheGeometryInstance)
{
	// A one-part frame tree; the tests look up its part as "exp_part".
	physicstest::TModel root = physicstest::MakeModel(1, [](int) { return base::SVector3D(0.0f, 0.5f, 0.0f); });
	CFrame* part = root->GetFrame("exp_part");
	ASSERT_NE(part, nullptr);
	// With root set, QueryInterface now answers the frame id, so the item can get a frame
	// interface.
	m_pModel->frames.root = root.get();
	const int32_t pid = CreateAt("Gun", 40.0, 2.0, 40.0, false);  // no scene object of its own
	CDefaultItem* item = Item(pid);
	ASSERT_NE(item, nullptr);
	// With no geometry yet, the SGP id is 0 and the instance is -1.
	EXPECT_EQ(item->GetSGPid(), 0);
	EXPECT_EQ(item->GetMeshInstanceID(), -1);

	const gdb::PropertyId geometry = AddGeometry("gun geometry", 0);
	// With an instance of 0, the model's frame and base interfaces now answer for the item.
	item->SetGeometrySGPPropertyID(geometry);
	EXPECT_EQ(item->GetFrameInterface(), static_cast<IObjectInterfaceFrame*>(&m_pModel->frames));
	EXPECT_EQ(item->GetBaseInterface(), static_cast<IObjectInterfaceBase*>(&m_pModel->base));
	EXPECT_EQ(item->GetSGPid(), geometry);  // the item's own scene object is 0
	EXPECT_EQ(item->GetMeshInstanceID(), 0);
	EXPECT_EQ(item->GetFrame(nullptr), root.get());
	EXPECT_EQ(item->GetFrame("exp_part"), part);
	// Counts assertions raised from here on; none may come from the frame and matrix calls below.
	CAssertWatch asserts;
	EXPECT_EQ(item->GetCombinedMatrix("exp_part"), part->GetCombinedMatrix(0));
	EXPECT_EQ(item->GetCurrentTransformMatrixPtr("exp_part"), part->GetMatrixPtr(0, base::MATRIX_READ));
	CFrame* found = nullptr;
	EXPECT_EQ(item->GetFrameInstanceData("exp_part", &found), part->GetInstanceData(0));
	EXPECT_EQ(found, part);
	found = nullptr;
	EXPECT_EQ(item->GetMeshedFrameInstanceData(nullptr, &found), part->GetInstanceData(0));  // below the root
	EXPECT_EQ(found, part);
	// GetMatrixPtr goes to the base interface with the geometry's scene object record and the
	// access requested, and exactly one such call is recorded.
	EXPECT_EQ(item->GetMatrixPtr(base::MATRIX_WRITE), &m_pModel->base.matrix);
	ASSERT_EQ(m_pModel->base.asked.size(), 1u);
	EXPECT_EQ(m_pModel->base.asked[0].first, game::SceneObjectOf(geometry));
	EXPECT_EQ(m_pModel->base.asked[0].second, base::MATRIX_WRITE);
	EXPECT_EQ(asserts.Raised(), 0u);

	// Without an instance every matrix and frame datum is null, unreported.
	SetInstance(geometry, -1);
	EXPECT_EQ(item->GetMeshInstanceID(), -1);
	EXPECT_EQ(item->GetCombinedMatrix("exp_part"), nullptr);
	EXPECT_EQ(item->GetCurrentTransformMatrixPtr("exp_part"), nullptr);
	EXPECT_EQ(item->GetFrameInstanceData("exp_part", &found), nullptr);
	EXPECT_EQ(found, nullptr);
	EXPECT_EQ(item->GetMatrixPtr(base::MATRIX_READ), nullptr);
	EXPECT_EQ(asserts.Raised(), 0u);

	// The geometry object gone: nothing, and no dangling model.
	gdb::IGameDataBase::m_pSingleton->DeleteProperty(geometry, true);
	EXPECT_EQ(item->GetFrame(nullptr), nullptr);
	EXPECT_EQ(item->GetMatrixPtr(base::MATRIX_READ), nullptr);
	item->SetGeometrySGPPropertyID(0);
	EXPECT_EQ(item->GetFrameInterface(), nullptr);
	EXPECT_EQ(item->GetBaseInterface(), nullptr);
	EXPECT_EQ(item->GetSGPid(), 0);
	// The local root dies with the test, so the model in the database must stop pointing at it.
	m_pModel->frames.root = nullptr;
}

TEST_F(ItemGeometry, AModelWithoutFrameAccessReportsEachFrameOperation)
{
	const int32_t pid = CreateAt("Gun", 40.0, 2.0, 40.0);
	CDefaultItem* item = Item(pid);
	ASSERT_NE(item, nullptr);
	// Made with a scene object of its own, unlike the first test.
	const int32_t own = item->GetSGPid();
	EXPECT_NE(own, 0);
	const gdb::PropertyId geometry = AddGeometry("gun geometry", 3);
	item->SetGeometrySGPPropertyID(geometry);
	// frames.root is null here, so QueryInterface gives no frame interface while the base
	// interface still answers.
	EXPECT_EQ(item->GetFrameInterface(), nullptr);
	EXPECT_NE(item->GetBaseInterface(), nullptr);
	EXPECT_EQ(item->GetSGPid(), own);  // its own scene object comes first
	EXPECT_EQ(item->GetMeshInstanceID(), 3);
	EXPECT_EQ(item->GetFrame("exp_part"), nullptr);
	// Matrix access through the base interface keeps working without frames.
	EXPECT_EQ(item->GetMatrixPtr(base::MATRIX_READ), &m_pModel->base.matrix);

	CFrame* found = nullptr;
	// Each frame operation, the exact assertion it raises without a frame interface, and whether
	// it also clears the frame out-argument.
	struct SRow
	{
		const char* text;
		std::function<const void*()> call;
		bool givesFrame;  // the frame out-argument is cleared
	} rows[] = {
	    {"CDefaultItem::GetCombinedMatrix() m_Geometry.pFrameInterface == NULL",
	     [&] { return item->GetCombinedMatrix("exp_part"); }, false},
	    {"CDefaultItem::GetInstanceData() m_Geometry.pFrameInterface == NULL",
	     [&] { return item->GetFrameInstanceData("exp_part", &found); }, true},
	    {"CDefaultItem::GetMeshedFrameInstanceData() m_Geometry.pFrameInterface == NULL",
	     [&] { return item->GetMeshedFrameInstanceData("exp_part", &found); }, true},
	    {"CDefaultItem::GetCurrentTransformMatrixPtr() m_Geometry.pFrameInterface == NULL",
	     [&] { return item->GetCurrentTransformMatrixPtr("exp_part"); }, false},
	};
	for (const SRow& row : rows) {
		found = reinterpret_cast<CFrame*>(&found);  // a stale value the call must clear
		CAssertWatch asserts;
		EXPECT_EQ(row.call(), nullptr) << row.text;
		// Each call raises exactly one assertion, with exactly that text.
		EXPECT_EQ(asserts.Texts(), std::vector<std::string>{row.text});
		if (row.givesFrame) {
			EXPECT_EQ(found, nullptr) << row.text;
		}
	}
	item->SetGeometrySGPPropertyID(geometry);  // the same id: nothing changes
	EXPECT_NE(item->GetBaseInterface(), nullptr);
}

TEST_F(ItemGeometry, HidingAnItemRemovesTheDecalsOfItsSceneObject)
{
	const int32_t pid = CreateAt("Gun", 40.0, 2.0, 40.0);
	CDefaultItem* item = Item(pid);
	ASSERT_NE(item, nullptr);
	const gdb::PropertyId sgp = item->GetSGPid();
	ASSERT_NE(sgp, 0);
	// Hides with no remover installed, so nothing can be recorded.
	item->Hide();  // no remover set: hidden, nothing else
	EXPECT_FALSE(item->IsVisible());
	item->Show();
	// From here on, every scene object that loses its decals is noted.
	game::SetSceneDecalRemover(&NoteRemoval);
	item->Hide();
	EXPECT_FALSE(item->IsVisible());
	// The first hide removes the decals of the item's own scene object, once.
	EXPECT_EQ(Removed(), std::vector<gdb::PropertyId>{sgp});
	item->Hide();  // already hidden: no second removal
	EXPECT_EQ(Removed().size(), 1u);
	item->Show();
	m_pMgr->deleteItem(pid);  // removal hides it first
	// Deletion hid the shown item again, which adds a second removal for the same scene object.
	EXPECT_EQ(Removed(), (std::vector<gdb::PropertyId>{sgp, sgp}));
}

}  // namespace
