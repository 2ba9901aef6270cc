// Item physics with the real local worlds over a flat map (ground at 10): a
// drop falls, bounces and rests, the authority's physics stop places the
// item on every peer, bad drops are mended or refused, long frames skip,
// resting items wait for their expire time, and the ground decides whether
// a resting item needs physics again.
#include "base/tests/AssertWatch.h"
#include "engine/rsc/XMLFile.h"
#include "game/items/ItemMgr.h"
#include "game/items/ItemPose.h"
#include "game/items/ItemRecords.h"
#include "game/logic/GameLogic.h"
#include "terrain/physics/LocationAnalyser.h"
#include "terrain/physics/tests/PhysicsFixtures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using physicstest::CTestModel;

constexpr float kHalf = 0.1f;  // the crate's box: 0.2 a side
constexpr uint32_t kFrameMs = 31;
constexpr int kMaxFrames = 1000;  // 31 s of frames
const float kNaN = std::numeric_limits<float>::quiet_NaN();

constexpr const char* kDefinitions[][2] = {
    {"Crate", "<Crate><Item sType=\"DefaultItem\" sModel=\"crate.x\" fSphere=\"0.2\" sSurface=\"Wood\"/></Crate>"},
    {"Parcel", "<Parcel><Item sType=\"DefaultItem\" sModel=\"crate.x\" fExpireTime=\"2.5\"/></Parcel>"},
    {"RB_Surfaces", "<RB_Surfaces><SURFACE_Wood sMode=\"dContactBounce\" fMu=\"500\" fBounce=\"0.05\" "
                    "fBounce_vel=\"1\"/></RB_Surfaces>"},
};

using CScene = physicstest::TLocalPhysicsScene<CTerrainWorld>;

class ItemPhysics : public CScene
{
protected:
	void SetUp() override
	{
		CScene::SetUp();
		OpenFlat();
		m_Saved = base::blGlobal;
		base::blGlobal.bIsAuthority = true;
		base::blGlobal.bIsServer = true;
		base::blGlobal.ActTime = 1000;
		base::blGlobal.GameTimeLogic = 0;
		CObjectDataBase::CreateSingleton();
		for (const auto& definition : kDefinitions) {
			auto* file = new rsc::CXMLFile();
			m_Files.push_back(file);
			file->Write(definition[1], static_cast<int>(strlen(definition[1])));
			ASSERT_TRUE(file->ReadXML(nullptr));
			ASSERT_TRUE(CObjectDataBase::m_pSingleton->LoadDefinitionFile(definition[0], file));
		}
		gdb::IGameDataBase::m_pSingleton->CreateFolderBranch("\\scenegraph\\scene");
		physicstest::AddTestModel("crate.x", &m_pModel);
		m_pModel->collision.half = base::SVector3D(kHalf, kHalf, kHalf);
		CItemMgr::createSingleton();
		m_pMgr = CItemMgr::m_pSingleton;
	}
	void TearDown() override
	{
		m_pMgr->ClearAllItems();
		CItemMgr::deleteSingleton();
		for (rsc::CXMLFile* file : m_Files)
			file->Release();
		CObjectDataBase::DeleteSingleton();
		base::blGlobal = m_Saved;
		CScene::TearDown();
	}

	int32_t Create(const char* definition = "Crate", const base::SVector3D& at = {32, 12, 32})
	{
		SItemCreateInfo info{{at.x, at.y, at.z}, base::SQuaternion(), 0, 0, 0, true};
		return m_pMgr->createItem(definition, definition, &info);
	}
	CDefaultItem* Item(int32_t pid) { return dynamic_cast<CDefaultItem*>(m_pMgr->FindObject(pid)); }
	const gdb::T_ITEM& Record(int32_t pid) { return *game::ItemRecordOf(pid); }
	void Drop(int32_t pid, const base::SVector3D& at, const base::SVector3D& velocity = {0, 0, 0},
	          const base::SVector3D& spin = {0, 0, 0})
	{
		Item(pid)->FireDrop({base::SQuaternion(), at, velocity, spin});
	}
	// One frame of the scene's game tick: the local worlds step, then the
	// items' frame event.
	void Frame(uint32_t ms = kFrameMs)
	{
		base::blGlobal.ActTime += ms;
		base::blGlobal.GameTimeLogic += ms;
		CMCLocalSystem::m_pSingleton->PhysicsTick(base::blGlobal.ActTime);
		gdb::IGameDataBase::m_pSingleton->FireEventInFolder(m_pMgr->GetItemsFolder(),
		                                                    static_cast<gdb::EgdbEvent>(kItemFrameEvent));
	}
	// Frames until the item rests; the count, or -1.
	int FramesToRest(int32_t pid)
	{
		for (int i = 1; i <= kMaxFrames; ++i) {
			Frame();
			if (Item(pid)->IsResting())
				return i;
		}
		return -1;
	}
	// The game-logic step of the items.
	void LogicStep(uint32_t gameTime)
	{
		base::blGlobal.GameTimeLogic = gameTime;
		gdb::IGameDataBase::m_pSingleton->FireEventInFolder(m_pMgr->GetItemsFolder(),
		                                                    static_cast<gdb::EgdbEvent>(kGameLogicEvent));
	}
	// Writes a record as the network writes a peer's change: the peer's
	// event becomes a new one here.
	void Replicate(int32_t pid, const gdb::T_ITEM& from)
	{
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		auto* record = static_cast<gdb::T_ITEM*>(db->Lock(pid, nullptr, nullptr, 0));
		ASSERT_NE(record, nullptr);
		const uint8_t handled = record->ClEventTrigger;
		std::memcpy(record, &from, sizeof from);
		record->ClEventTrigger = handled;
		record->EventTrigger = static_cast<uint8_t>(handled + 1);
		db->Unlock(pid);
	}
	static std::string PoseBytes(const gdb::T_ITEM& record)
	{
		const gdb::T_ITEM copy = record;
		return std::string(reinterpret_cast<const char*>(copy.NetPosition), sizeof copy.NetPosition) +
		       std::string(reinterpret_cast<const char*>(copy.NetOrientation), sizeof copy.NetOrientation);
	}
	static base::SDVector3D World(const IItemInterface* item)
	{
		base::SDVector3D p{0, 0, 0};
		item->GetWorldPosition(p);
		return p;
	}

	CItemMgr* m_pMgr = nullptr;
	CTestModel* m_pModel = nullptr;
	std::vector<rsc::CXMLFile*> m_Files;
	base::SGlobal m_Saved;
};

}  // namespace

TEST_F(ItemPhysics, ADropFallsRestsAndEveryPeerTakesTheAuthoritysPose)
{
	const int32_t pid = Create();
	CDefaultItem* item = Item(pid);
	ASSERT_NE(item, nullptr);
	EXPECT_TRUE(item->IsResting());
	EXPECT_EQ(item->GetLocalWorld(), nullptr);

	Drop(pid, {32, 11, 32});
	const gdb::T_ITEM dropped = Record(pid);
	ASSERT_NE(item->GetRigidBody(), nullptr);
	EXPECT_FALSE(item->IsResting());
	EXPECT_EQ(+dropped.Physics, 1);
	const int frames = FramesToRest(pid);
	ASSERT_GT(frames, 0);
	// Fell a unit with a tenth of the earth's gravity, then bounced and
	// stopped: well over a second, well under ten.
	EXPECT_GT(frames, 40);
	EXPECT_LT(frames, 320);
	// The physics stop went out with the resting pose: no world is left.
	const gdb::T_ITEM rested = Record(pid);
	EXPECT_EQ(+rested.Physics, 0);
	EXPECT_EQ(item->GetLocalWorld(), nullptr);
	EXPECT_EQ(item->GetRigidBody(), nullptr);
	EXPECT_TRUE(item->IsDeletionTimerArmed());
	const base::SDVector3D there = World(item);
	// On the ground, the box's half edge or its bounding radius above it.
	EXPECT_GT(there.y, kGround + kHalf - 0.02);
	EXPECT_LT(there.y, kGround + 2 * kHalf);
	EXPECT_NEAR(there.x, 32.0, 0.01);
	double p[3];
	game::ReadNetPosition(rested.NetPosition, true, p);
	EXPECT_NEAR(p[1], there.y, 0.01);

	// A client follows the same two records: it simulates on its own but
	// never decides the rest; the authority's stop places it.
	base::blGlobal.bIsAuthority = false;
	base::blGlobal.bIsServer = false;
	CAssertWatch asserts;
	Replicate(pid, dropped);
	EXPECT_FALSE(item->IsResting());
	EXPECT_GT(FramesToRest(pid), 0);
	EXPECT_EQ(+Record(pid).Physics, 1);  // nothing sent
	Replicate(pid, rested);
	EXPECT_TRUE(item->IsResting());
	EXPECT_EQ(item->GetLocalWorld(), nullptr);
	EXPECT_EQ(PoseBytes(Record(pid)), PoseBytes(rested));
	const base::SDVector3D here = World(item);
	EXPECT_EQ(here.x, there.x);
	EXPECT_EQ(here.y, there.y);
	EXPECT_EQ(here.z, there.z);
	EXPECT_FALSE(asserts.Contains("FirePhysicsDisable"));
	item->FirePhysicsDisable();
	EXPECT_TRUE(asserts.Saw("FirePhysicsDisable: do not call when not authority!"));
}

TEST_F(ItemPhysics, FastOrBrokenDropsAreMended)
{
	const struct
	{
		const char* what;
		base::SVector3D position, velocity, spin;
		bool simulated;
		float speed;  // of the body after the drop
	} rows[] = {
	    {"150 passes", {32, 12, 32}, {150, 0, 0}, {0, 0, 0}, true, 150},
	    {"151 zeroes both", {32, 12, 32}, {0, 151, 0}, {0, 0, 3}, true, 0},
	    {"spin of -151 zeroes both", {32, 12, 32}, {2, 0, 0}, {-151, 0, 0}, true, 0},
	    {"a velocity that is no number", {32, 12, 32}, {kNaN, 0, 0}, {0, 0, 0}, true, 0},
	    {"a position that is no number", {kNaN, 12, 32}, {0, 0, 0}, {0, 0, 0}, false, 0},
	};
	for (const auto& row : rows) {
		const int32_t pid = Create();
		CDefaultItem* item = Item(pid);
		// The event straight to the peers' operation, as a peer's record
		// would bring it.
		item->OnDrop({base::SQuaternion(), row.position, row.velocity, row.spin});
		ASSERT_EQ(item->GetRigidBody() != nullptr, row.simulated) << row.what;
		if (row.simulated) {
			const dReal* v = dBodyGetLinearVel(item->GetRigidBody()->GetBody());
			const dReal* w = dBodyGetAngularVel(item->GetRigidBody()->GetBody());
			EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), row.speed, 1e-3) << row.what;
			if (row.speed == 0) {
				EXPECT_EQ(w[0] * w[0] + w[1] * w[1] + w[2] * w[2], 0.0) << row.what;
			}
		}
		m_pMgr->deleteItem(pid);
	}
	// The authority does not even send a drop whose position is no number.
	const int32_t pid = Create();
	const uint8_t trigger = Record(pid).EventTrigger;
	Drop(pid, {32, kNaN, 32});
	EXPECT_EQ(Record(pid).EventTrigger, trigger);
}

TEST_F(ItemPhysics, AFrameGapOverTwoSecondsSkipsOneTick)
{
	const int32_t pid = Create();
	CDefaultItem* item = Item(pid);
	Drop(pid, {32, 12, 32});
	Frame();  // takes the time
	Frame();
	EXPECT_FLOAT_EQ(item->GetPhysicsStep(), 0.031f);
	const double before = item->GetRigidBody()->GetPosition()[1];
	base::SDVector3D at = World(item);
	Frame(3000);  // the local worlds skip it as well
	EXPECT_FLOAT_EQ(item->GetPhysicsStep(), 2.0f);
	EXPECT_EQ(item->GetRigidBody()->GetPosition()[1], before);
	EXPECT_EQ(World(item).y, at.y);
	Frame();
	EXPECT_FLOAT_EQ(item->GetPhysicsStep(), 0.031f);
	EXPECT_LT(item->GetRigidBody()->GetPosition()[1], before);
	EXPECT_LT(World(item).y, at.y);
	// Time going back restarts the clock: that tick and the next step
	// nothing.
	base::blGlobal.ActTime -= 500;
	at = World(item);
	Frame(0);
	Frame(0);
	EXPECT_EQ(World(item).y, at.y);
}

TEST_F(ItemPhysics, ARestingItemIsDeletedOnceItsExpireTimeHasPassedUnlessPickedUp)
{
	const struct
	{
		const char* definition;
		uint32_t expire;
	} rows[] = {{"Crate", 120000}, {"Parcel", 2500}};
	for (const auto& row : rows) {
		const int32_t pid = Create(row.definition);
		ASSERT_EQ(Item(pid)->GetExpireTime(), row.expire) << row.definition;
		// Never dropped: it never expires.
		LogicStep(base::blGlobal.GameTimeLogic + 10 * row.expire);
		ASSERT_NE(Item(pid), nullptr) << row.definition;
		Item(pid)->SetNetworkPosition({32, 10.1f, 32}, base::SQuaternion());  // the physics stop
		const uint32_t rested = base::blGlobal.GameTimeLogic;
		LogicStep(rested + row.expire);
		EXPECT_NE(Item(pid), nullptr) << row.definition;
		LogicStep(rested + row.expire + 1);
		EXPECT_EQ(Item(pid), nullptr) << row.definition;
		EXPECT_EQ(game::ItemRecordOf(pid), nullptr) << row.definition;
	}

	// Picked up before it expired, it is never deleted by the timer.
	const int32_t pid = Create();
	const int32_t carrier = Create("Parcel", {40, 10.1f, 40});
	Item(pid)->SetNetworkPosition({32, 10.1f, 32}, base::SQuaternion());
	const uint32_t rested = base::blGlobal.GameTimeLogic;
	Item(pid)->SetOwner(carrier, 0, nullptr, nullptr);
	EXPECT_FALSE(Item(pid)->IsDeletionTimerArmed());
	LogicStep(rested + 10 * CDefaultItem::kDefaultExpireMs);
	EXPECT_NE(Item(pid), nullptr);
	EXPECT_EQ(+Record(pid).Owner, carrier);

	// Picked up while it falls, it leaves its world at once.
	const int32_t falling = Create();
	Drop(falling, {32, 11, 32});
	Frame();
	ASSERT_NE(Item(falling)->GetLocalWorld(), nullptr);
	Item(falling)->SetOwner(carrier, 0, nullptr, nullptr);
	EXPECT_EQ(Item(falling)->GetLocalWorld(), nullptr);
	EXPECT_EQ(Item(falling)->GetRigidBody(), nullptr);
	EXPECT_TRUE(Item(falling)->IsResting());
	EXPECT_FALSE(Item(falling)->IsDeletionTimerArmed());
	for (const CMCLocalWorld* world : *CMCLocalSystem::m_pSingleton)
		EXPECT_STRNE(world->GetName(), "Crate");
}

// The content's sample item expires after the time its definition gives.
TEST_F(ItemPhysics, TheSampleAmmoBoxExpiresAfterItsDefinitionsTime)
{
	const char* source = getenv("KQ_SOURCE_DIR");
	ASSERT_NE(source, nullptr);
	std::ifstream in(std::string(source) + "/content/ObjectDataBase/AmmoBox.xml", std::ios::binary);
	const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	ASSERT_FALSE(xml.empty());
	auto* file = new rsc::CXMLFile();
	m_Files.push_back(file);
	file->Write(xml.data(), static_cast<int>(xml.size()));
	ASSERT_TRUE(file->ReadXML(nullptr));
	ASSERT_TRUE(CObjectDataBase::m_pSingleton->LoadDefinitionFile("AmmoBox", file));
	const int32_t pid = Create("AmmoBox");
	ASSERT_NE(Item(pid), nullptr);
	EXPECT_EQ(Item(pid)->GetExpireTime(), 90000u);
	EXPECT_STREQ(Item(pid)->GetModelName(), "crate");
	Item(pid)->SetNetworkPosition({32, 10.25f, 32}, base::SQuaternion());
	const uint32_t rested = base::blGlobal.GameTimeLogic;
	LogicStep(rested + 90000);
	EXPECT_NE(Item(pid), nullptr);
	LogicStep(rested + 90001);
	EXPECT_EQ(Item(pid), nullptr);
}

TEST_F(ItemPhysics, TheWorldTakesTheItemsSurfaceOrTheFallback)
{
	const struct
	{
		const char* definition;
		int mode;
		float mu, mu2, bounce, bounceVelocity;
	} rows[] = {
	    {"Crate", dContactBounce, 500, 0, 0.05f, 1},    // "RB_Surfaces\SURFACE_Wood"
	    {"Parcel", dContactBounce, 20000, 0, 0.1f, 10},  // no "SURFACE_Item": the fallback
	};
	const auto worlds = [](const char* name) {
		int n = 0;
		for (const CMCLocalWorld* world : *CMCLocalSystem::m_pSingleton)
			n += std::string(world->GetName()) == name;
		return n;
	};
	for (const auto& row : rows) {
		const int32_t pid = Create(row.definition);
		Drop(pid, {32, 12, 32});
		EXPECT_EQ(worlds(row.definition), 1);
		CMCLocalWorld* local = Item(pid)->GetLocalWorld();
		ASSERT_NE(local, nullptr);
		ASSERT_NE(local->GetMCWorld(), nullptr);
		EXPECT_STREQ(local->GetName(), row.definition);
		dSurfaceParameters* surface = nullptr;
		local->GetMCWorld()->GetDefaultSurface(&surface);
		ASSERT_NE(surface, nullptr);
		EXPECT_EQ(surface->mode, row.mode) << row.definition;
		EXPECT_FLOAT_EQ(float(surface->mu), row.mu) << row.definition;
		EXPECT_FLOAT_EQ(float(surface->mu2), row.mu2) << row.definition;
		EXPECT_FLOAT_EQ(float(surface->bounce), row.bounce) << row.definition;
		EXPECT_FLOAT_EQ(float(surface->bounce_vel), row.bounceVelocity) << row.definition;
		EXPECT_FLOAT_EQ(local->GetMCWorld()->GetERP(), CDefaultItem::kWorldErp);
		EXPECT_FLOAT_EQ(local->GetMCWorld()->GetCFM(), CDefaultItem::kWorldCfm);
		m_pMgr->deleteItem(pid);
		EXPECT_EQ(worlds(row.definition), 0);  // it went with its item
	}
}

TEST_F(ItemPhysics, ATerrainInvalidationDropsARestingItemUpward)
{
	const int32_t pid = Create();
	CDefaultItem* item = Item(pid);
	CAssertWatch asserts;
	item->FireTerrainInvalidationDrop(true);  // a model without frames
	EXPECT_TRUE(asserts.Saw("CItemMgr::onInvalidation(): Failed to query IObjectInterfaceFrame interface... "
	                        "interface."));
	EXPECT_TRUE(item->IsResting());
	physicstest::TModel root = physicstest::MakeRoot();
	m_pModel->frames.root = root.get();
	const uint8_t trigger = Record(pid).EventTrigger;
	item->FireTerrainInvalidationDrop(true);
	EXPECT_EQ(+Record(pid).EventTrigger, trigger + 1);
	EXPECT_EQ(+Record(pid).Physics, 1);
	const gdb::T_VECTOR3D velocity = Record(pid).UserVector_1;
	EXPECT_EQ(velocity.x, 0.0f);
	EXPECT_FLOAT_EQ(velocity.y, 0.15f);
	EXPECT_EQ(velocity.z, 0.0f);
	EXPECT_FALSE(item->IsResting());
	// A moving item is not dropped again.
	item->FireTerrainInvalidationDrop(true);
	EXPECT_EQ(+Record(pid).EventTrigger, trigger + 1);
	m_pModel->frames.root = nullptr;
}

TEST_F(ItemPhysics, TheGroundUnderADropAndUnderARestingItem)
{
	// Dropped below the ground: the body starts just above it.
	const int32_t pid = Create("Crate", {8, 12, 8});
	CDefaultItem* item = Item(pid);
	Drop(pid, {8, 9, 8});
	ASSERT_NE(item->GetRigidBody(), nullptr);
	EXPECT_NEAR(item->GetRigidBody()->GetPosition()[1], kGround + CDefaultItem::kDropClearance, 1e-4);
	Drop(pid, {8, 11, 8});  // above it: where it was dropped
	EXPECT_NEAR(item->GetRigidBody()->GetPosition()[1], 11.0, 1e-4);
	ASSERT_GT(FramesToRest(pid), 0);
	EXPECT_NEAR(item->GetRestingGroundHeight(), kGround, 1e-3f);
	EXPECT_FALSE(item->NeedsPhysics());

	// The ground sinks by 0.04: still resting; by 0.06 in all: physics again.
	const struct
	{
		uint16_t depth;  // in height steps of 0.01
		bool needs;
	} rows[] = {{4, false}, {2, true}};
	for (const auto& row : rows) {
		m_pService->AddModification(0, 0, new CCraterModification(8, 8, 3, row.depth));
		dContactGeom contact{};
		bool found = false;
		item->GetEnvironmentHeightAtScenePosition(contact, found);
		EXPECT_TRUE(found);
		EXPECT_EQ(item->NeedsPhysics(), row.needs) << row.depth;
	}
	// A moving item never asks.
	Drop(pid, {8, 11, 8});
	EXPECT_FALSE(item->NeedsPhysics());
}

// A ground object whose collision description keeps items from being lifted
// onto it (kind 4), or one that does not.
class CGroundObject : public IMCCollisionUser
{
public:
	base::IBComInterface* GetParentObject() override { return nullptr; }
	IMCCollisionUser* GetOwnerValue() override { return this; }
	dGeomID GetGeometry() override { return nullptr; }
	int GetCollisionKind() override { return kind; }
	int kind = 0;
};

TEST_F(ItemPhysics, ABodyUnderTheGroundIsLiftedOntoItUnlessTheGroundSaysNo)
{
	// A ball of radius 0.3 sunk into the ground at (45, 9.72, 45), in the
	// world the ground queries cast in: its top at 10.02.
	CMCRigidBody* ball = nullptr;
	IMCGeometry* sphere =
	    CLocationAnalyser::GetInstance().GetTestWorld(0)->CreateSphereGeometry(0.3f, true, nullptr, &ball);
	ASSERT_NE(ball, nullptr);
	dBodySetPosition(ball->GetBody(), 45, 9.72, 45);
	CGroundObject ground;
	sphere->SetUserPointer(&ground);
	const struct
	{
		const char* what;
		base::SVector3D at;
		int kind;
		double y;  // of the body after the tick; NaN: where it was put
	} rows[] = {
	    // Only a body under the terrain finds ground above itself.
	    {"under the terrain", {40, 9.5f, 40}, 0, kGround},
	    {"under the terrain, on the ball", {45, 9.5f, 45}, 0, 10.02},
	    {"under the terrain, on a ball of kind 4", {45, 9.5f, 45}, IMCCollisionUser::kNoGroundCorrection,
	     std::nan("")},
	    {"above the terrain", {40, 10.5f, 40}, 0, std::nan("")},
	};
	for (const auto& row : rows) {
		ground.kind = row.kind;
		const int32_t pid = Create("Crate", {row.at.x, 12, row.at.z});
		CDefaultItem* item = Item(pid);
		Drop(pid, {row.at.x, 11, row.at.z});
		CMCRigidBody* body = item->GetRigidBody();
		ASSERT_NE(body, nullptr);
		item->PhysicsTick(0);  // takes the time
		body->SetPosition(row.at.x, row.at.y, row.at.z);
		body->SetLinearVelocity(0.5f, -2.0f, 0.5f);
		base::blGlobal.ActTime += kFrameMs;
		item->PhysicsTick(0);
		const dReal* v = dBodyGetLinearVel(body->GetBody());
		if (std::isnan(row.y)) {
			EXPECT_FLOAT_EQ(float(body->GetPosition()[1]), row.at.y) << row.what;
			EXPECT_FLOAT_EQ(float(v[1]), -2.0f) << row.what;
		} else {
			// On the ground by the radius of its geometry, moving up only.
			EXPECT_NEAR(body->GetPosition()[1], row.y + body->GetGeometrySize(), 1e-3) << row.what;
			EXPECT_EQ(v[0], 0.0) << row.what;
			EXPECT_FLOAT_EQ(float(v[1]), 2.0f) << row.what;
		}
		m_pMgr->deleteItem(pid);
	}
	sphere->SetUserPointer(nullptr);
}

// The local system goes first at close: a falling item's world went with it.
TEST_F(ItemPhysics, AWorldGoesWithItsLocalSystem)
{
	const int32_t pid = Create();
	CDefaultItem* item = Item(pid);
	Drop(pid, {32, 11, 32});
	ASSERT_NE(item->GetLocalWorld(), nullptr);
	while (CMCLocalSystem::m_pSingleton)
		CMCLocalSystem::DeleteSingleton();
	EXPECT_EQ(item->GetLocalWorld(), nullptr);
	EXPECT_EQ(item->GetRigidBody(), nullptr);
	EXPECT_TRUE(item->IsResting());
	CMCLocalSystem::CreateSingleton();
	Frame();
	m_pMgr->deleteItem(pid);  // deletes no world of the new system
	EXPECT_EQ(CMCLocalSystem::m_pSingleton->GetWorldCount(), 0u);
}

TEST_F(ItemPhysics, WithoutALocationAnalyserNoGroundIsFound)
{
	const int32_t pid = Create();
	CDefaultItem* item = Item(pid);
	CItemMgr* manager = CItemMgr::m_pSingleton;
	CItemMgr::m_pSingleton = nullptr;  // the analyser comes from the manager
	dContactGeom contact{};
	contact.g1 = reinterpret_cast<dGeomID>(1);
	bool found = true;
	const float height = item->GetEnvironmentHeightAtScenePosition(contact, found);
	// So a resting item always asks for physics.
	const bool needs = item->NeedsPhysics();
	CItemMgr::m_pSingleton = manager;
	EXPECT_EQ(height, std::ldexp(1.0f, -126));
	EXPECT_FALSE(found);
	EXPECT_EQ(contact.g1, nullptr);
	EXPECT_TRUE(needs);
}
