// Destruction effects over a test map: damage levels and their effects at
// the model's points or at random points, the destruction on a client, the
// authority and a dedicated server, the ground lift, the fade, and a
// destroyed building whose parts come to rest on the ground.
#include "base/Global.h"
#include "base/tests/AssertWatch.h"
#include "base/tests/LogWatch.h"
#include "effects/decals/DecalMgr.h"
#include "effects/effectsystem/EffectMgr.h"
#include "effects/particles/ParticleSystem.h"
#include "terrain/col/tests/GridScene.h"
#include "terrain/physics/DestructionEffect.h"
#include "terrain/physics/tests/PhysicsFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using physicstest::CDefinitions;
using physicstest::CTestModel;
using physicstest::TModel;

namespace {

class CHealth : public IHealth
{
public:
	float GetHealthFactor() override { return factor; }
	float factor = 1.0f;
};

const char* const kTemplates[] = {"VehicleDamage1FX", "VehicleDestructLevel1FX", "VehicleDestructLevel2FX",
                                  "VehicleDestructLevel3FX", "Smoke"};

class CDestructionScene : public physicstest::TLocalPhysicsScene<CGridScene>
{
protected:
	void SetUp() override
	{
		TLocalPhysicsScene::SetUp();
		OpenFlatMap(64, kGround);
		m_uSavedTime = base::blGlobal.GameTime;
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		db->CreateFolderBranch(ParticleSystem::kTemplateRootPath);
		for (const char* name : kTemplates) {
			const gdb::PropertyId id =
			    db->CreateProperty(db->CreateFolderBranch(EffectSystem::kEffectFolderPath), name,
			                       gdb::fccT_EFFECTTEMPLATE, 1);
			auto* t = static_cast<gdb::T_EFFECTTEMPLATE*>(db->Lock(id, nullptr, nullptr, 0));
			t->m_iLOD = -1;
			gdb::T_SOUNDDATA& sound = t->m_sSoundCont.m_sSoundData[t->m_sSoundCont.m_iSoundDataCount++];
			snprintf(sound.m_szName, sizeof sound.m_szName, "%s", "bang");
			sound.m_fT = 100.0f;
			db->Unlock(id);
		}
		EffectSystem::CEffectMgr::createSingleton();
		ASSERT_TRUE(Effects().setup("particles"));
		CDecalMgr::createSingleton();
		CDecalMgr::getSingletonPtr()->setup(kDefaultMaxDecals, "decals");
		m_bSavedNetworkSession = base::blGlobal.bInNetworkSession;
		std::srand(5);
	}
	void TearDown() override
	{
		base::blGlobal.bInNetworkSession = m_bSavedNetworkSession;
		while (CDecalMgr::getSingletonPtr())
			CDecalMgr::deleteSingleton();
		while (EffectSystem::CEffectMgr::getSingletonPtr())
			EffectSystem::CEffectMgr::deleteSingleton();
		while (ParticleSystem::CParticleMgr::getSingletonPtr())
			ParticleSystem::CParticleMgr::deleteSingleton();
		base::blGlobal.GameTime = m_uSavedTime;
		TLocalPhysicsScene::TearDown();
	}

	static EffectSystem::CEffectMgr& Effects() { return *EffectSystem::CEffectMgr::getSingletonPtr(); }
	static int RunningEffects()
	{
		int n = 0;
		for (uint32_t i = 0; i < Effects().GetSlotCount(); ++i)
			n += Effects().GetSlot(int(i))->inUse ? 1 : 0;
		return n;
	}

	// A decal on the top of a scene object's box of half edge 1 (the
	// object owns it); false when the manager made none.
	static bool AddDecalOnTop(gdb::PropertyId id)
	{
		const gdb::T_SGP3DOBJECT record = Read(id);
		auto* box = new coltest::CBoxObject(id, 0, coltest::SBehaviour{});
		col::IContact contact;
		contact.m_pCollisionObject = box;
		contact.m_Position.FromPosition(base::SVector3D(float(record.Position.x), float(record.Position.y) + 1.0f,
		                                                float(record.Position.z)));
		contact.m_vNormal = base::SVector3D(0.0f, 1.0f, 0.0f);
		CDecalMgr::SDecalDesc desc = {};
		desc.contact = &contact;
		desc.width = desc.height = 1.0f;
		desc.priority = 1;
		const bool made = CDecalMgr::getSingletonPtr()->addDecal(&desc) != 0;
		box->Release();
		return made;
	}
	static int DecalsOf(gdb::PropertyId id)
	{
		int n = 0;
		for (const CDecalMgr::SDecal* decal : CDecalMgr::getSingletonPtr()->GetDecals())
			n += decal->owner.id == static_cast<int32_t>(id) ? 1 : 0;
		return n;
	}

	// A building of a body and four prepared walls, a box of half edge 1
	// around its position (the centre); its frames and points belong to the
	// test.
	gdb::PropertyId Building(double x, double y, double z, CTestModel** model = nullptr)
	{
		m_Root = physicstest::MakeRoot("building");
		const base::SVector3D centre{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
		physicstest::AddPart(m_Root.get(), "body", centre, 0.5f);
		const float offsets[4][2] = {{0.8f, 0}, {-0.8f, 0}, {0, 0.8f}, {0, -0.8f}};
		for (int i = 0; i < 4; ++i) {
			const std::string name = "exp_wall" + std::to_string(i);
			physicstest::AddPart(m_Root.get(), name.c_str(),
			                     base::SVector3D(centre.x + offsets[i][0], centre.y, centre.z + offsets[i][1]), 0.2f);
		}
		physicstest::FinishModel(m_Root.get());
		CTestModel* made = nullptr;
		const std::string name = "building" + std::to_string(m_iBuildings++);
		const gdb::PropertyId id = Place(name.c_str(), x, y, z, &made);
		made->collision.half = base::SVector3D(1, 1, 1);
		made->frames.root = m_Root.get();
		if (model)
			*model = made;
		return id;
	}

	TModel m_Root;
	uint32_t m_uSavedTime = 0;
	bool m_bSavedNetworkSession = false;
	int m_iBuildings = 0;
};

using Destruction = CDestructionScene;

}  // namespace

TEST_F(Destruction, DamageLevelsByTheThresholds)
{
	CHealth health;
	CDestructionEffect effect;
	effect.LoadFromODB(0);
	effect.SetIHealth(&health);
	effect.SetSGPid(Building(20, kGround + 1, 20));
	struct SRow
	{
		float damage;
		int level;
		const char* name;
	};
	const SRow rows[] = {
	    {0.4f, 0, "none"},     {0.41f, 1, "VehicleDestructLevel1FX"}, {0.85f, 2, "VehicleDestructLevel2FX"},
	    {0.9f, 3, "VehicleDestructLevel3FX"}, {0.999f, 3, "VehicleDestructLevel3FX"}, {1.0f, 4, "invalid"},
	    {1.2f, 4, "invalid"},  {0.1f, 0, "none"},
	};
	for (const SRow& row : rows) {
		health.factor = 1.0f - row.damage;
		effect.DestructionLevel();
		EXPECT_EQ(effect.GetLevel(), row.level) << row.damage;
		EXPECT_STREQ(effect.GetCurrentEffectName(), row.name) << row.damage;
	}
	health.factor = std::nanf("");
	effect.DestructionLevel();
	EXPECT_EQ(effect.GetLevel(), 0);
	const float thresholds[4] = {0.1f, 0.2f, 0.3f, 1.0f};
	effect.SetDestructionLevelThreshold(thresholds);
	health.factor = 0.75f;
	effect.DestructionLevel();
	EXPECT_EQ(effect.GetLevel(), 2);
}

TEST_F(Destruction, LevelEffectsRunAtTheModelsPointsAndStayWhileTheLevelStays)
{
	CTestModel* model = nullptr;
	const gdb::PropertyId id = Building(20, kGround + 1, 20, &model);
	model->hasVertexData = true;
	// Points for levels 0, 2 and 3, none for level 1.
	for (int level : {0, 2, 3}) {
		model->vertexData.SetPoint(0x74 + level, base::SVector3D(20, kGround + 1 + level, 20));
		model->vertexData.SetPoint(0x78 + level, base::SVector3D(20, kGround + 2 + level, 20));
	}
	CDefinitions definitions("Tank", R"(<Tank><Effects sDestructLevel2="" fMinParticleSpeed="72"
	                                      fMaxParticleSpeed="nan"/></Tank>)");
	CHealth health;
	CDestructionEffect effect;
	effect.LoadFromODB(CDefinitions::Key("Tank"));
	EXPECT_STREQ(effect.GetEffectName(CDestructionEffect::EFFECT_LEVEL2), "");
	EXPECT_STREQ(effect.GetEffectName(CDestructionEffect::EFFECT_EXPLOSION), "VehicleDamage1FX");
	EXPECT_FLOAT_EQ(effect.GetFrameExplosion()->GetMinParticleSpeed(), 2.0f);
	EXPECT_FLOAT_EQ(effect.GetFrameExplosion()->GetMaxParticleSpeed(), CMCFrameExplosion::kDefaultMaxSpeed);
	effect.SetIHealth(&health);
	effect.SetSGPid(id);
	EXPECT_TRUE(effect.HasOrientation(0));
	EXPECT_FALSE(effect.HasOrientation(1));

	health.factor = 0.5f;  // level 1: one effect a point, records 0 to 2
	effect.DestructionLevel();
	ASSERT_EQ(effect.GetEffects().size(), 3u);
	EXPECT_EQ(RunningEffects(), 3);
	std::vector<int32_t> ids;
	for (const auto& record : effect.GetEffects()) {
		ASSERT_NE(record.position, nullptr);
		ids.push_back(record.id);
	}
	// The tick moved record k to level k's point: record 1 found none and
	// stays at level 2's, record 2 came to level 2's from level 3's.
	EXPECT_EQ(effect.GetEffects()[0].position->position.y, kGround + 1);
	EXPECT_EQ(effect.GetEffects()[1].position->position.y, kGround + 3);
	EXPECT_EQ(effect.GetEffects()[2].position->position.y, kGround + 3);
	EXPECT_EQ(effect.GetEffects()[0].position->direction, base::SVector3D(0, 1, 0));

	health.factor = 0.45f;  // still level 1: the same effects
	effect.DestructionLevel();
	health.factor = 0.3f;  // level 2 has no name: level 1's effects go on
	effect.DestructionLevel();
	EXPECT_EQ(effect.GetLevel(), 2);
	ASSERT_EQ(effect.GetEffects().size(), 3u);
	for (size_t i = 0; i < ids.size(); ++i)
		EXPECT_EQ(effect.GetEffects()[i].id, ids[i]);

	// An effect that ends is told back; back at level 0 all stop.
	Effects().removeEffect(ids[1]);
	EXPECT_EQ(effect.GetEffects()[1].id, -1);
	EXPECT_EQ(effect.GetEffects()[1].position, nullptr);
	EXPECT_FALSE(CDestructionEffect::EffectEventHandler(&effect, static_cast<uint32_t>(ids[1]), 0));
	EXPECT_FALSE(CDestructionEffect::EffectEventHandler(&effect, static_cast<uint32_t>(ids[0]), 1));
	health.factor = 1.0f;
	effect.DestructionLevel();
	EXPECT_TRUE(effect.GetEffects().empty());
	EXPECT_EQ(RunningEffects(), 0);
}

TEST_F(Destruction, WithoutALevelZeroPointLevelsZeroToTwoMayTakeRandomPoints)
{
	CTestModel* model = nullptr;
	const gdb::PropertyId id = Building(20, kGround + 1, 20, &model);
	model->hasVertexData = true;
	for (int level : {1, 2}) {
		model->vertexData.SetPoint(0x74 + level, base::SVector3D(20, kGround + 1 + level, 20));
		model->vertexData.SetPoint(0x78 + level, base::SVector3D(21, kGround + 1 + level, 20));
	}
	CHealth health;
	CDestructionEffect effect;
	effect.LoadFromODB(0);
	effect.SetIHealth(&health);
	effect.SetSGPid(id);
	health.factor = 0.5f;
	effect.DestructionLevel();
	ASSERT_EQ(effect.GetEffects().size(), 3u);  // level 0 random, 1 and 2 the model's; 3 none
	const ParticleSystem::SEmitterTransform* random = effect.GetEffects()[0].position;
	ASSERT_NE(random, nullptr);
	EXPECT_LE(std::fabs(random->position.x - 20.0f), 1.0f);
	EXPECT_LE(std::fabs(random->position.y - (kGround + 1)), 1.0f);
	EXPECT_GT(random->direction.y, 0.5f);
	EXPECT_EQ(effect.GetEffects()[1].position->direction, base::SVector3D(1, 0, 0));

	// Without random points only the model's points have effects.
	CDestructionEffect modelOnly;
	modelOnly.LoadFromODB(0);
	modelOnly.EnableRandomEffectPosition(false);
	modelOnly.SetIHealth(&health);
	modelOnly.SetSGPid(id);
	modelOnly.DestructionLevel();
	EXPECT_EQ(modelOnly.GetEffects().size(), 2u);

	// Unbinding stops them and lets the parts go.
	effect.SetSGPid(0);
	EXPECT_TRUE(effect.GetEffects().empty());
	EXPECT_EQ(effect.GetFrameExplosion()->GetBaseFrame(), nullptr);
	EXPECT_EQ(effect.GetFrameExplosion()->GetInstanceID(), -1);
}

TEST_F(Destruction, TheDeathTimeIsSetOnce)
{
	CDestructionEffect effect;
	effect.SetSGPid(Building(20, kGround + 1, 20));
	effect.SetDeathTime(0);
	EXPECT_FALSE(effect.IsDead());
	EXPECT_EQ(effect.GetDeathTime(), 0u);
	effect.SetDeathTime(5000);
	EXPECT_TRUE(effect.IsDead());
	effect.SetDeathTime(9000);
	EXPECT_EQ(effect.GetDeathTime(), 5000u);
	// Without an object the death is only recorded.
	CDestructionEffect unbound;
	unbound.SetDeathTime(7000);
	EXPECT_TRUE(unbound.IsDead());
}

TEST_F(Destruction, ClientAuthorityAndDedicatedServer)
{
	struct SRow
	{
		const char* what;
		bool authority, server, networkSession;
		bool effects, splash;
	};
	// The dedicated server's flags are those its start-up sets: server,
	// authority and in a network session from the start.
	const SRow rows[] = {
	    {"client", false, false, true, true, false},
	    {"hosting authority", true, false, false, true, true},
	    {"dedicated server", true, true, true, false, true},
	};
	const gdb::PropertyId neighbour = AddBox("neighbour", 23, kGround + 1, 20, 1, 1, 1);
	for (const SRow& row : rows) {
		base::blGlobal.bIsAuthority = row.authority;
		base::blGlobal.bIsServer = false;  // a decal is laid where decals are drawn
		coltest::Impacts().clear();
		const gdb::PropertyId id = Building(20, kGround + 1, 20);
		ASSERT_TRUE(AddDecalOnTop(id)) << row.what;
		base::blGlobal.bIsServer = row.server;
		base::blGlobal.bInNetworkSession = row.networkSession;
		{
			CHealth health;
			CDestructionEffect effect;
			effect.LoadFromODB(0);
			effect.SetBlastRadius(6.0f);
			effect.SetExplosionEnergy(5000.0f);
			effect.SetIHealth(&health);
			CLogWatch log;
			effect.SetSGPid(id);
			// Damaged: level 1's effects at three random points, none on the
			// server, which tells no missing effect points either.
			health.factor = 0.5f;
			effect.DestructionLevel();
			EXPECT_EQ(RunningEffects(), row.effects ? 3 : 0) << row.what;
			EXPECT_EQ(log.Count("no IObjectInterfaceVertexData") > 0, !row.server) << row.what;

			health.factor = 0.0f;
			base::blGlobal.GameTime = 4000;
			effect.CheckExplosion();
			ASSERT_TRUE(effect.IsDead()) << row.what;
			EXPECT_TRUE(Read(id).flags & CDestructionEffect::kDestroyedFlag) << row.what;
			// The explosion's effect alone, the decal gone, the parts flying
			// in a world of their own.
			EXPECT_EQ(RunningEffects(), row.effects ? 1 : 0) << row.what;
			EXPECT_EQ(DecalsOf(id), row.effects ? 0 : 1) << row.what;
			EXPECT_EQ(effect.GetFrameExplosion()->GetPartCount(), row.effects ? 5u : 0u) << row.what;
			EXPECT_EQ(effect.GetFrameExplosion()->GetLocalWorld() != nullptr, row.effects) << row.what;
			bool hit = false;
			for (const coltest::SImpactRecord& impact : coltest::Impacts()) {
				hit = hit || impact.sgpId == neighbour;
				EXPECT_NE(impact.sgpId, id) << row.what;
			}
			EXPECT_EQ(hit, row.splash) << row.what;
		}
		for (uint32_t i = 0; i < Effects().GetSlotCount(); ++i)
			if (Effects().GetSlot(int(i))->inUse)
				Effects().removeEffect(int32_t(i << 16));
		gdb::IGameDataBase::m_pSingleton->DeleteProperty(id, true);
	}
}

TEST_F(Destruction, TheExplosionCentreSitsBelowAnObjectOnTheGround)
{
	struct SRow
	{
		double y;
		float centre;
	};
	// On the ground: lifted 0.1, then 0.2 below the box's bottom; above it:
	// the object's centre.
	const SRow rows[] = {{kGround, kGround - 1.2f}, {kGround + 1, kGround + 1}};
	for (const SRow& row : rows) {
		const gdb::PropertyId id = Building(20, row.y, 20);
		CDestructionEffect effect;
		effect.SetSGPid(id);
		effect.SetDeathTime(1000);
		const base::SVector3D& centre = effect.GetFrameExplosion()->GetExplosionCenter();
		EXPECT_NEAR(centre.y, row.centre, 1e-4f) << row.y;
		EXPECT_EQ(centre.x, 20.0f) << row.y;
		gdb::IGameDataBase::m_pSingleton->DeleteProperty(id, true);
	}
}

TEST_F(Destruction, TheWreckFadesAfterThirteenSeconds)
{
	struct SRow
	{
		bool objectFades;
	};
	for (const SRow& row : {SRow{true}, SRow{false}}) {
		const gdb::PropertyId id = Building(20, kGround + 1, 20);
		CDestructionEffect effect;
		effect.EnableSGPObjectFadeout(row.objectFades);
		effect.SetSGPid(id);
		effect.SetDeathTime(1000);
		ASSERT_GT(effect.GetFrameExplosion()->GetPartCount(), 0u);
		struct SStep
		{
			uint32_t now;
			float opacity;
		};
		for (const SStep& step : {SStep{13999, 1.0f}, SStep{15000, 0.5f}, SStep{16000, 0.0f}}) {
			base::blGlobal.GameTime = step.now;
			effect.DestructionLevel();
			EXPECT_FLOAT_EQ(effect.GetOpacity(), step.opacity) << step.now;
			if (row.objectFades) {
				EXPECT_FLOAT_EQ(Read(id).opacity, step.opacity) << step.now;
			} else if (step.opacity > 0.0f) {
				EXPECT_FLOAT_EQ(effect.GetFrameExplosion()->GetPartInstance(0)->m_fBaseTFactor, step.opacity);
			}
		}
		// Faded out: the parts and their world are gone.
		EXPECT_EQ(effect.GetFrameExplosion()->GetLocalWorld(), nullptr);
		gdb::IGameDataBase::m_pSingleton->DeleteProperty(id, true);
	}
}

TEST_F(Destruction, ADestroyedBuildingThrowsItsPartsWhichComeToRestOnTheGround)
{
	CHealth health;
	const gdb::PropertyId id = Building(20, kGround + 1, 20);
	CDestructionEffect effect;
	effect.LoadFromODB(0);
	effect.SetIHealth(&health);
	effect.SetSGPid(id);
	CMCFrameExplosion* explosion = effect.GetFrameExplosion();
	explosion->HideFrames(base::CString("exp_"), true);  // the prepared walls wait
	EXPECT_FALSE(m_Root->GetChild(1)->GetInstanceData(0)->m_bVisible);

	base::blGlobal.GameTime = 2000;
	effect.CheckExplosion();
	EXPECT_FALSE(effect.IsDead());
	health.factor = 0.0f;
	effect.CheckExplosion();
	ASSERT_TRUE(effect.IsDead());
	EXPECT_EQ(effect.GetDeathTime(), 2000u);
	EXPECT_TRUE(m_Root->GetChild(1)->GetInstanceData(0)->m_bVisible);
	ASSERT_EQ(explosion->GetPartCount(), 5u);
	IMCBody* body = explosion->GetMCSimpleBody()->GetBody();
	ASSERT_EQ(body->GetRigidBodyCount(), 5);
	// The body (part 0) sits at the centre of the explosion, the walls 0.8
	// beside it.
	const base::SVector3D centre = explosion->GetExplosionCenter();
	auto across = [&](int i) {
		const dReal* p = body->GetRigidBody(i)->GetPosition();
		return std::hypot(p[0] - centre.x, p[2] - centre.z);
	};
	double startAcross[5], startHeight[5], highest[5];
	for (int i = 0; i < 5; ++i) {
		startAcross[i] = across(i);
		startHeight[i] = highest[i] = body->GetRigidBody(i)->GetPosition()[1];
	}

	// Eight seconds of game ticks: the parts fly, land and lie still.
	CMCLocalSystem* system = CMCLocalSystem::m_pSingleton;
	for (uint32_t t = 0; t <= 8 * 32; ++t) {
		base::blGlobal.GameTime = 2000 + t * 1000 / 32;
		system->PhysicsTick(base::blGlobal.GameTime);
		effect.DestructionLevel();
		for (int i = 0; i < 5; ++i)
			highest[i] = std::max(highest[i], double(body->GetRigidBody(i)->GetPosition()[1]));
	}
	// Thrown: the body up from the centre, the walls outwards.
	EXPECT_GT(highest[0], startHeight[0] + 0.1);
	for (int i = 1; i < 5; ++i)
		EXPECT_GT(across(i), startAcross[i] + 0.5) << i;
	double lying[5];
	for (int i = 0; i < 5; ++i) {
		CMCRigidBody* part = body->GetRigidBody(i);
		// Landed, and switched off where it lies.
		EXPECT_FALSE(part->IsActive()) << i;
		EXPECT_GE(part->GetContactInfo()->bounceCount, 1u) << i;
		EXPECT_GT(part->GetPosition()[1], kGround) << i;
		EXPECT_LT(part->GetPosition()[1], kGround + 1.0) << i;
		lying[i] = part->GetPosition()[1];
	}
	for (uint32_t t = 1; t <= 32; ++t) {
		base::blGlobal.GameTime = 10000 + t * 1000 / 32;
		system->PhysicsTick(base::blGlobal.GameTime);
		effect.DestructionLevel();
	}
	for (int i = 0; i < 5; ++i)
		EXPECT_EQ(body->GetRigidBody(i)->GetPosition()[1], lying[i]) << i;
}
