// Stand-in of visual effects: the counted decal manager. Nothing is drawn.
// Main thread only.
#pragma once

// Created once per createSingleton and deleted when as many deleteSingleton
// calls have followed.
class CDecalMgr
{
public:
	static CDecalMgr* m_pSingleton;

	static void createSingleton();
	static void deleteSingleton();
	static int GetCreateCount() { return m_iCreateCount; }

	// The statistics text for the effect statistics: empty, no decals are kept.
	void getStatistics(char* buffer, int size);

	virtual ~CDecalMgr();

private:
	CDecalMgr();

	static int m_iCreateCount;
};
