// What the MotionCore tests share: an output object that keeps its lines, a
// provider with default answers, and a fixture that gives the universe that output for one test and takes it
// away again.
#pragma once

#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCUniverse.h"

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

	IMCUniverse* m_pUniverse = nullptr;
	IMCOutput* m_pSavedOutput = nullptr;
	CRecordingOutput m_Output;
};
