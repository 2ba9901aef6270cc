// Collision spheres and their lists (see MCCollisionSphereList.h).
#pragma once

#include "OdeExtension/CMCGeometryList.h"
#include "OdeExtension/CMCMeshBufferList.h"
#include "OdeExtension/MCCollisionSphereList.h"
#include "OdeExtension/MCPeriodicTimer.h"
#include "OdeExtension/TMCPointerArray.h"

// A pool of collision spheres behind IMCCollisionSphereList, with rendering, timed purging and two
// lookup strategies.
class CMCCollisionSphereList : public CMCObject, public IMCCollisionSphereList
{
public:
	static constexpr uint32_t kDefaultColour = 0xff00ff00u;
	static constexpr uint32_t kDefaultColour2 = 0xffffff00u;
	static constexpr float kDefaultRadiusFactor = 1.2f;
	static constexpr float kDefaultMinRadius = 0.5f;
	// Seconds between purge passes in Update.
	static constexpr float kPurgePeriod = 2.0f;
	// A sphere unused for this many milliseconds is released by the next purge pass.
	static constexpr unsigned kStaleMs = 2000;
	// The initial radius of the query probe; OdeLookup sets it to each request radius before
	// colliding.
	static constexpr float kProbeRadius = 0.1f;
	// ReleaseArea scales its radius by this before testing overlap.
	static constexpr float kReleaseAreaFactor = 1.2f;
	static constexpr uint32_t kReleasedColour = 0xff0000ffu;
	// How long a sphere released by ReleaseArea is drawn.
	static constexpr int kReleasedDrawMs = 250;
	// Size of the mark drawn at each live sphere's centre in Render.
	static constexpr float kCentreMark = 0.05f;

	CMCCollisionSphereList();
	~CMCCollisionSphereList() override;

	CMCCollisionSphere* Require(float x, float y, float z, float r) override;
	// Counts every slot, released spheres included.
	int Count() override { return m_Spheres.Count(); }
	void GetStats(int* count, int* valid, int* vertices, int* indices) override;
	int ReleaseAll() override;
	int ReleaseArea(const float* pos, float r) override;
	void SetCreateMinRadius(float radius) override { m_fMinRadius = radius; }
	void SetCreateMaxRadius(float radius) override { m_fMaxRadius = radius; }
	void SetCreateRadiusFactor(float factor) override { m_fRadiusFactor = factor; }
	float GetCreateMaxRadius() override;
	float GetCreateMinRadius() override { return m_fMinRadius; }
	void Render() override;
	void Update(unsigned timeMs) override;
	unsigned GetTime() override { return m_uTime; }

	void SetColours(uint32_t colour, uint32_t colour2)
	{
		m_Colour = colour;
		m_Colour2 = colour2;
	}
	uint32_t GetColour() const { return m_Colour; }
	uint32_t GetColour2() const { return m_Colour2; }
	float GetCreateRadiusFactor() const { return m_fRadiusFactor; }
	CMCCollisionSphere* Sphere(int i) const { return m_Spheres[i]; }

	// The process-wide sphere-query switch: off selects the linear lookup, on
	// the lookup through ODE.
	static bool& SphereQueryMode();

private:
	// The radius of a new or recycled sphere for a request radius.
	float RadiusFor(float r, bool cut) const;
	// Scans every sphere; returns a containing live sphere or recycles the last released one, null
	// if neither exists.
	CMCCollisionSphere* LinearLookup(const float centre[3], float r);
	// Probes the ODE hash space for a containing sphere, then falls back to recycling the last
	// released one.
	CMCCollisionSphere* OdeLookup(const float centre[3], float r);
	// Keeps a sphere's ODE geometry in step with its centre and radius; does nothing outside query
	// mode.
	void Place(CMCCollisionSphere* sphere);
	// Overwrites centre and radius only; all other state is left as Release set it.
	static void Recycle(CMCCollisionSphere* sphere, const float centre[3], float radius);
	// Takes the sphere's probe out of the lookup, then releases it.
	bool ReleaseSphere(CMCCollisionSphere* sphere);
	// dSpaceCollide2 callback; data is the list itself.
	static void OnProbePair(void* data, dGeomID o1, dGeomID o2);

	TMCPointerArray<CMCCollisionSphere> m_Spheres{true};
	uint32_t m_Colour = kDefaultColour;
	uint32_t m_Colour2 = kDefaultColour2;
	CMCPeriodicTimer m_PurgeTimer{kPurgePeriod};
	// Time of the last Update in milliseconds; Require stamps it on spheres as their last use.
	unsigned m_uTime = 0;
	float m_fRadiusFactor = kDefaultRadiusFactor;
	float m_fMinRadius = kDefaultMinRadius;
	// Negative means no maximum has been set yet; GetCreateMaxRadius then reports FLT_MAX.
	float m_fMaxRadius = -1.0f;
	// Starts true because an empty list has nothing to release.
	bool m_bAllReleased = true;
	bool m_bWarnedNoMaximum = false;
	// Holds the hash space and one sphere geometry for each sphere placed in query mode.
	CMCGeometryList m_Geometries;
	dGeomID m_Probe = nullptr;
	// Result of the current ODE lookup, written by OnProbePair.
	CMCCollisionSphere* m_pFound = nullptr;
	// The request of the ODE lookup in progress.
	float m_RequestCentre[3] = {};
	float m_fRequestRadius = 0;
};
