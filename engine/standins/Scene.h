// Stand-in of the blending manager of the 3D scene (the scene graph driver is
// render/scene/SceneGraphParser.h). The singleton accessors of IBlendingMgr
// belong to the engine (engine/startup/Singletons.h). Main thread only.
#pragma once

#include <cstdint>

class IBlendingMgr
{
public:
	// Accessors: engine/Singletons.cpp.
	static IBlendingMgr* m_pSingleton;
	static void CreateSingleton();
	static void DeleteSingleton();
	static IBlendingMgr& GetSingleton();
	static IBlendingMgr* GetSingletonPtr();

	virtual ~IBlendingMgr();
	// Advances every running fade by the frame's elapsed milliseconds.
	virtual void Advance(uint32_t elapsedMs) = 0;
};

class CBlendingMgr : public IBlendingMgr
{
public:
	CBlendingMgr();
	~CBlendingMgr() override;
	void Advance(uint32_t elapsedMs) override;
};
