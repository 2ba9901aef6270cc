// Stand-in of visual effects and the HUD: the vector drawing system (id 6,
// the physics debug renderer), the post-effect object, the counted decal
// manager and the health-bar drawer. Nothing is drawn. Main thread only.
#pragma once

#include "base/Com.h"
#include "base/Matrix.h"
#include "base/Vector3D.h"
#include "OdeExtension/MCOutput.h"
#include "platform/mgc/Mgc.h"
#include "render/device/Plotter.h"

#include <cstdint>
#include <string>
#include <vector>

class C2DVectorSystem : public base::IBCom, public IMCRenderer, public IVectorSystem
{
public:
	C2DVectorSystem();
	~C2DVectorSystem() override;

	// Drawing is off: no line is made (-1).
	int DrawLine(const base::tagPOINT2DI&, const base::tagPOINT2DI&, uint32_t, int) override { return -1; }
	// A plotter of this system (no channels, no samples); null when it cannot
	// be allocated. DeletePlotter ignores null.
	IPlotter* CreatePlotter();
	void DeletePlotter(IPlotter* plotter);

	// The 3D debug shapes draw nothing; each call is journaled under its
	// name and kept with its arguments in Recorded() (lines: -1).
	int DrawLine(const base::SVector3D& from, const base::SVector3D& to, uint32_t colour, int lifetime) override;
	void MarkPoint(const base::SVector3D& position, float size, const base::_SMatrix* matrix, uint32_t colour,
	               int lifetime) override;
	void RenderOBB(const Mgc::Box3& box, uint32_t colour, int lifetime) override;
	void RenderSphere(const Mgc::Sphere& sphere, int segments, uint32_t colour, int lifetime) override;
	// The 3D calls so far, oldest first, as "Operation(arguments)"; at most
	// kMaxRecordedCalls are kept.
	std::vector<std::string>& Recorded() { return m_Recorded; }
	static constexpr size_t kMaxRecordedCalls = 4096;

	// The physics debug renderer: draws nothing.
	void DrawLine(const float*, const float*, uint32_t) override {}
	void MarkPoint(const float*, float, uint32_t) override {}
	void DrawTextLine(const char*, uint32_t, uint32_t) override {}
	void AddTextPosition(int, int, const char*, uint32_t) override {}
	void DrawSphere(const float*, float, uint32_t, int) override {}
	bool DrawTriangle(const float*, const float*, const float*, uint32_t, const _STriangleInfo*) override
	{
		return false;
	}

private:
	void Record(const char* operation, bool& logged, const char* format, ...) __attribute__((format(printf, 4, 5)));

	std::vector<std::string> m_Recorded;
};

// The registry's creator of id 6.
base::IBComInterface* Create2DVectorSystem();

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

	// The statistics text for the effect statistics: empty, no decals are kept.
	void getStatistics(char* buffer, int size);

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
