/*
 * Defines the three singleton pointers and their accessors for the collision grid, scene graph
 * parser and blending manager. Each GetSingleton falls back to a function-local inert object of
 * its own when the pointer is null. Creating the parser also gives it the engine's scene services
 * and, when they can be allocated, its post effects.
 */
#include "engine/startup/Singletons.h"

#include "engine/App.h"
#include "effects/postfx/PostFX.h"
#include "engine/startup/SceneServices.h"
#include "render/scene/NullSceneGraphParser.h"

#include <new>

ICollisionGrid* ICollisionGrid::m_pSingleton = nullptr;
ISceneGraphParser* ISceneGraphParser::m_pSingleton = nullptr;
IBlendingMgr* IBlendingMgr::m_pSingleton = nullptr;

namespace {

// What GetSingleton hands out when the singleton is missing.
class CMissingCollisionGrid : public ICollisionGrid
{
};

class CMissingSceneGraphParser : public CNullSceneGraphParser
{
public:
	// Deletes what it is given, so post effects handed to the inert parser are not leaked.
	void SetPostFX(CPostFX* postFX) override { delete postFX; }
};

class CMissingBlendingMgr : public IBlendingMgr
{
public:
	// Every method is empty, so calls on a missing blending manager are simply dropped.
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
	// A second call keeps the existing object; a failed nothrow allocation leaves the pointer
	// null.
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) CCollisionGrid();
}

void ICollisionGrid::DeleteSingleton()
{
	// Deleting null does nothing, so calling DeleteSingleton twice is harmless.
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
	// Built on the first call and kept until the process ends. CMissingCollisionGrid overrides
	// nothing, so calls on it run ICollisionGrid's own bodies.
	static CMissingCollisionGrid missing;
	ICollisionGrid* grid = GetSingletonPtr();
	return grid ? *grid : missing;
}

void ISceneGraphParser::CreateSingleton()
{
	if (m_pSingleton)
		return;
	// When the parser cannot be allocated, no post effects are made at all.
	m_pSingleton = new (std::nothrow) CSceneGraphParser(EngineSceneServices());
	if (!m_pSingleton)
		return;
	auto* postFX = new (std::nothrow) CPostFX();
	app.BrellAssert(postFX == nullptr, "error can't create postfx !");
	// A failed post-effect allocation leaves the parser without post effects.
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
