// What the MotionCore tests share: an output object that keeps its lines, a
// provider with default answers, a provider of flat ground, a fixture that
// gives the universe that output for one test and takes it away again, and
// one that also makes worlds and bodies on the ground.
#pragma once

#include "OdeExtension/MCReport.h"
#include "OdeExtension/CMCCollisionSphereList.h"
#include "OdeExtension/CMCUniverse.h"
#include "OdeExtension/MCOde.h"
#include "OdeExtension/MCUniverse.h"
#include "base/Vector3D.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class CRecordingOutput : public IMCOutput
{
public:
	void Write(const char* text) override { lines.emplace_back(text); }

	// Whether a line holds part.
	bool Saw(const std::string& part) const
	{
		for (const std::string& line : lines)
			if (line.find(part) != std::string::npos)
				return true;
		return false;
	}

	std::vector<std::string> lines;
};

// A debug renderer that counts what it is asked to draw.
class CRecordingRenderer : public IMCRenderer
{
public:
	struct SText
	{
		int x, y;
		std::string text;
		uint32_t colour;
	};

	void DrawLine(const float*, const float*, uint32_t colour) override
	{
		++lines;
		lineColour = colour;
	}
	void MarkPoint(const float* position, float size, uint32_t colour) override
	{
		++points;
		for (int i = 0; i < 3; ++i)
			lastPoint[i] = position[i];
		lastPointSize = size;
		lastPointColour = colour;
	}
	void DrawTextLine(const char*, uint32_t, uint32_t) override {}
	void AddTextPosition(int x, int y, const char* text, uint32_t colour) override
	{
		texts.push_back({x, y, text, colour});
	}
	void DrawSphere(const float*, float, uint32_t, int) override { ++spheres; }
	bool DrawTriangle(const float*, const float*, const float*, uint32_t, const _STriangleInfo*) override
	{
		++triangles;
		return normals;
	}

	std::vector<SText> texts;
	int lines = 0;
	int points = 0;
	int spheres = 0;
	int triangles = 0;
	bool normals = false;
	uint32_t lineColour = 0;
	float lastPoint[3] = {};
	float lastPointSize = 0;
	uint32_t lastPointColour = 0;
};

// A collision-mesh provider that answers every question with its default:
// no sphere, every contact accepted. Tests override what they watch.
class CProviderBase : public IMCCollisionMeshProvider
{
public:
	void QueryCollisionMesh(TCollisionMeshProviderInfo*) override {}
	void Initialize() override {}
	void Shutdown() override {}
	IMCCollisionSphereList* GetCollisionSphereList(int) override { return nullptr; }
	void* SetContactFilter(void* filter) override { return filter; }
	bool DescribeContact(const _STriangleInfo*, uint32_t*, uint32_t*) override { return true; }
	bool AcceptContact(const _STriangleInfo*, dContactGeom*) override { return true; }
	bool FilterContact(dGeomID, dGeomID, SMCPairRecord*, int, dContact*) override { return true; }
};

class UniverseTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_pUniverse = GetMCUniverse();
		m_pSavedOutput = m_pUniverse->GetOutput();
		m_pUniverse->SetOutput(&m_Output);
		MCReportResetLimits();
	}

	void TearDown() override
	{
		while (m_pUniverse->GetWorldCount() > 0)
			m_pUniverse->DestroyWorld(m_pUniverse->GetWorld(0));
		m_pUniverse->SetOutput(m_pSavedOutput);
	}

	IMCObjectCounters* Counters() { return static_cast<CMCUniverse*>(m_pUniverse); }

	IMCUniverse* m_pUniverse = nullptr;
	IMCOutput* m_pSavedOutput = nullptr;
	CRecordingOutput m_Output;
};

// Fills every sphere it is asked for with a flat square of ground at height,
// two triangles per cell, their normals up; each triangle names the provider
// as its handler. With refuse set AcceptContact says no.
class CGroundProvider : public CProviderBase
{
public:
	void QueryCollisionMesh(TCollisionMeshProviderInfo* info) override
	{
		++queries;
		last = *info;
		if (!info->pCollisionSphereList || !give)
			return;
		CMCCollisionSphere* sphere =
		    info->pCollisionSphereList->Require(info->centre[0], info->centre[1], info->centre[2], info->radius);
		info->result = sphere;
		IMCMeshBufferList* list = sphere ? sphere->GetMeshBufferList() : nullptr;
		if (!list || !fill || list->GetVertexTotal() != 0)
			return;
		Fill(list->GetBuffer(0, true));
		list->Rebuild();
	}

	bool AcceptContact(const _STriangleInfo*, dContactGeom*) override
	{
		++asked;
		return !refuse;
	}

	virtual ~CGroundProvider() = default;

	virtual void Fill(IMCMeshBuffer* buffer)
	{
		const int side = cells + 1;
		buffer->Reserve(side * side, 6 * cells * cells);
		float* v = buffer->GetVertices();
		uint32_t* index = buffer->GetIndices();
		_STriangleInfo* info = buffer->GetTriangleInfo();
		for (int z = 0; z < side; ++z)
			for (int x = 0; x < side; ++x) {
				*v++ = origin + static_cast<float>(x) * cellSize;
				*v++ = height;
				*v++ = origin + static_cast<float>(z) * cellSize;
			}
		for (int z = 0; z < cells; ++z)
			for (int x = 0; x < cells; ++x) {
				const uint32_t a = static_cast<uint32_t>(z * side + x), right = a + 1,
				               far = a + static_cast<uint32_t>(side), both = far + 1;
				const uint32_t tris[6] = {a, far, right, right, far, both};
				for (uint32_t t : tris)
					*index++ = t;
			}
		for (int t = 0; t < 2 * cells * cells; ++t)
			info[t] = {this, 7, 3, nullptr, 0, 0, 1};
		buffer->SetVertexCount(side * side);
		buffer->SetIndexCount(6 * cells * cells);
	}

	float height = 0;
	int cells = 8;
	float cellSize = 1;
	float origin = -4;
	bool give = true;  // off: no sphere for any request
	bool fill = true;
	bool refuse = false;
	int queries = 0;
	int asked = 0;
	TCollisionMeshProviderInfo last = {};
};

// Worlds set up with gravity and a provider of ground, on the sphere list
// their bindings ask (which gets a largest radius for the test).
class WorldTest : public UniverseTest
{
protected:
	static constexpr int kList = 1;

	void SetUp() override
	{
		UniverseTest::SetUp();
		m_pList = m_pUniverse->GetCollisionSphereList(kList);
		m_fSavedMaxRadius = m_pList->GetCreateMaxRadius();
		m_pList->SetCreateMaxRadius(7.0f);
	}

	void TearDown() override
	{
		UniverseTest::TearDown();
		m_pList->ReleaseAll();
		m_pList->SetCreateMaxRadius(m_fSavedMaxRadius > 1e30f ? -1.0f : m_fSavedMaxRadius);
		m_pUniverse->SetCollisionMeshProvider(nullptr);
		m_pUniverse->SetFlagsB(MCFLAGB_PHYSICSSTEP);
	}

	// A world with gravity along -y, ERP 0.2, CFM 1e-5; with ground it asks
	// m_Ground for static geometry.
	IMCWorld* MakeWorld(bool ground, float gravity = 9.8067f)
	{
		IMCWorld* world = m_pUniverse->CreateWorld();
		const float g[3] = {0, -gravity, 0};
		world->Setup(g, 0.2f, 1e-5f);
		if (ground)
			world->SetMeshProvider(&m_Ground);
		return world;
	}

	IMCBody* SimpleBody(IMCWorld* world) { return world->CreateBody(10); }

	static _SGeometryParameter Sphere(float radius, float mass)
	{
		_SGeometryParameter d = {};
		d.kind = MCGEOM_SPHERE;
		d.radius = radius;
		d.mass = mass;
		return d;
	}

	static _SGeometryParameter Box(float x, float y, float z, float mass)
	{
		_SGeometryParameter d = {};
		d.kind = MCGEOM_BOX;
		d.size[0] = x, d.size[1] = y, d.size[2] = z;
		d.mass = mass;
		return d;
	}

	static CMCRigidBody* Add(IMCBody* body, _SGeometryParameter d, float x, float y, float z)
	{
		return body->CreateRigidBody(d, base::SVector3D(x, y, z), nullptr);
	}

	// A small sphere of body about to hit a box in its way, sweep tests on:
	// it suggests a sub-step of 0.05 / 1000 s.
	CMCRigidBody* AddSweepingSphere(IMCWorld* world, IMCBody* body)
	{
		CMCRigidBody* rb = Add(body, Sphere(0.1f, 1), 0, 0, 0);
		world->CreateBoxGeometry(1, 1, 1, false, nullptr)->SetPosition(0, 0, 0.6f);
		dBodySetLinearVel(rb->GetBody(), 0, 0, 1000);
		rb->SetSweepEnabled(true);
		body->SetSweepTestEnabled(true);
		return rb;
	}

	static float Height(CMCRigidBody* rb) { return static_cast<float>(dBodyGetPosition(rb->GetBody())[1]); }

	CGroundProvider m_Ground;
	IMCCollisionSphereList* m_pList = nullptr;
	float m_fSavedMaxRadius = -1;
};
