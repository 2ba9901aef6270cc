#include "engine/startup/Singletons.h"

#include "engine/App.h"
#include "effects/postfx/PostFX.h"
#include "engine/startup/SceneServices.h"

#include <new>

ICollisionGrid* ICollisionGrid::m_pSingleton = nullptr;
ISceneGraphParser* ISceneGraphParser::m_pSingleton = nullptr;
IBlendingMgr* IBlendingMgr::m_pSingleton = nullptr;

namespace {

// What GetSingleton hands out when the singleton is missing.
class CMissingCollisionGrid : public ICollisionGrid
{
};

class CMissingSceneGraphParser : public ISceneGraphParser
{
public:
	void Run(long, long) override {}
	void RefreshScene() override {}
	void SetDataFolder(int, int) override {}
	int GetDataFolder(int) override { return 0; }
	const base::SVector3D* GetCameraUp() override { return &m_vZero; }
	const base::SVector3D* GetCameraRight() override { return &m_vZero; }
	const base::SVector3D* GetCameraDirection() override { return &m_vZero; }
	const base::SVector3D* GetCameraPosition() override { return &m_vZero; }
	void SetAfterOpaqueCallback(TSceneCallback, void*) override {}
	void SetAfterDecalsCallback(TSceneCallback, void*) override {}
	void SetAfterSceneCallback(TSceneCallback, void*) override {}
	void SetBeforeExecuteCallback(TSceneCallback, void*) override {}
	void SetBeforeRenderCallback(TSceneCallback, void*) override {}
	CIronSight* GetIronSight() override { return nullptr; }
	void SetDefaultFOV(float) override {}
	float GetDefaultFOV() override { return kSceneDefaultFOV; }
	void SetFOV(float) override {}
	float GetFOV() override { return kSceneDefaultFOV; }
	long GetCameraPropertyID() override { return 0; }
	base::IBCom* GetReticle() override { return nullptr; }
	void ReleaseMeshes() override {}
	void SetRender3D(bool) override {}
	float HeightAt(float, float) override { return 0.0f; }
	CPostFX* GetPostFX() override { return nullptr; }
	CHorizonOcclusionMap* GetHorizonOcclusionMap() override { return nullptr; }
	void SetPostFX(CPostFX* postFX) override { delete postFX; }

private:
	base::SVector3D m_vZero{0.0f, 0.0f, 0.0f};
};

class CMissingBlendingMgr : public IBlendingMgr
{
public:
	void checkBlending(gdb::T_SGP3DOBJECT*, gdb::PropertyId) override {}
	void AddBlendType(uint32_t, const SBlendParams&) override {}
	void ResetBlendType(uint32_t) override {}
	void ResetAllBlendTypes() override {}
	void UpdateBlending(float, float) override {}
	void SetIgnoredObject2(gdb::PropertyId) override {}
	void SetIgnoredObject1(gdb::PropertyId) override {}
	void Advance(uint32_t) override {}
	void SetNearB(float, uint32_t) override {}
	void SetInnerB(float, uint32_t) override {}
};

}  // namespace

void ICollisionGrid::CreateSingleton()
{
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) CCollisionGrid();
}

void ICollisionGrid::DeleteSingleton()
{
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

ICollisionGrid* ICollisionGrid::GetSingletonPtr()
{
	app.BrellAssert(m_pSingleton == nullptr, "CollisionGrid Singleton object does not exist");
	return m_pSingleton;
}

ICollisionGrid& ICollisionGrid::GetSingleton()
{
	static CMissingCollisionGrid missing;
	ICollisionGrid* grid = GetSingletonPtr();
	return grid ? *grid : missing;
}

void ISceneGraphParser::CreateSingleton()
{
	if (m_pSingleton)
		return;
	m_pSingleton = new (std::nothrow) CSceneGraphParser(EngineSceneServices());
	if (!m_pSingleton)
		return;
	auto* postFX = new (std::nothrow) CPostFX();
	app.BrellAssert(postFX == nullptr, "error can't create postfx !");
	if (postFX)
		m_pSingleton->SetPostFX(postFX);
}

void ISceneGraphParser::DeleteSingleton()
{
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

ISceneGraphParser* ISceneGraphParser::GetSingletonPtr()
{
	app.BrellAssert(m_pSingleton == nullptr, "SceneGraphParser Singleton object does not exist");
	return m_pSingleton;
}

ISceneGraphParser& ISceneGraphParser::GetSingleton()
{
	static CMissingSceneGraphParser missing;
	ISceneGraphParser* parser = GetSingletonPtr();
	return parser ? *parser : missing;
}

void IBlendingMgr::CreateSingleton()
{
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) CBlendingMgr();
}

void IBlendingMgr::DeleteSingleton()
{
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

IBlendingMgr* IBlendingMgr::GetSingletonPtr()
{
	app.BrellAssert(m_pSingleton == nullptr, "IBlendingMgr Singleton object does not exist");
	return m_pSingleton;
}

IBlendingMgr& IBlendingMgr::GetSingleton()
{
	static CMissingBlendingMgr missing;
	IBlendingMgr* manager = GetSingletonPtr();
	return manager ? *manager : missing;
}
