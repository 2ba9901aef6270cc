// Stand-in of visual effects and the HUD: the post-effect object, the counted
// decal manager and the health-bar drawer. Nothing is drawn. Main thread only.
#pragma once

// The screen post-effect object, owned by the scene graph parser.
class CPostFX
{
public:
	CPostFX();
	virtual ~CPostFX();
};

// Created once per createSingleton and deleted when as many deleteSingleton
// calls have followed.
class CDecalMgr
{
public:
	static CDecalMgr* m_pSingleton;

	static void createSingleton();
	static void deleteSingleton();
	static int GetCreateCount() { return m_iCreateCount; }

	virtual ~CDecalMgr();

private:
	CDecalMgr();

	static int m_iCreateCount;
};

// What the object factory hands out as the indicator renderer.
class IIndicatorRenderer
{
public:
	virtual ~IIndicatorRenderer();
};

class HealthBarMgr : public IIndicatorRenderer
{
public:
	// The single instance, or null before its creation.
	static HealthBarMgr* m_pSingleton;

	static void CreateSingleton();
	static void DeleteSingleton();

	~HealthBarMgr() override;

private:
	HealthBarMgr();
};
