// A collision sphere list (see MCCollisionSphereList.h for what this part of
// it holds).
#pragma once

#include "OdeExtension/MCCollisionSphereList.h"
#include "OdeExtension/MCObject.h"

class CMCCollisionSphereList : public CMCObject, public IMCCollisionSphereList
{
public:
	static constexpr uint32_t kDefaultColour = 0xff00ff00u;
	static constexpr uint32_t kDefaultColour2 = 0xffffff00u;
	static constexpr float kDefaultRadiusFactor = 1.2f;
	static constexpr float kDefaultMinRadius = 0.5f;

	CMCCollisionSphereList() = default;
	~CMCCollisionSphereList() override = default;

	int Count() override { return 0; }
	void SetCreateMinRadius(float radius) override { m_fMinRadius = radius; }
	void SetCreateMaxRadius(float radius) override { m_fMaxRadius = radius; }
	void SetCreateRadiusFactor(float factor) override { m_fRadiusFactor = factor; }
	float GetCreateMaxRadius() override;
	float GetCreateMinRadius() override { return m_fMinRadius; }
	void Update(unsigned timeMs) override { m_uTime = timeMs; }
	unsigned GetTime() override { return m_uTime; }

	void SetColours(uint32_t colour, uint32_t colour2)
	{
		m_Colour = colour;
		m_Colour2 = colour2;
	}
	uint32_t GetColour() const { return m_Colour; }
	uint32_t GetColour2() const { return m_Colour2; }
	float GetCreateRadiusFactor() const { return m_fRadiusFactor; }

	// The process-wide sphere-query switch: off selects the linear lookup, on
	// the lookup through ODE.
	static bool& SphereQueryMode();

private:
	uint32_t m_Colour = kDefaultColour;
	uint32_t m_Colour2 = kDefaultColour2;
	unsigned m_uTime = 0;
	float m_fRadiusFactor = kDefaultRadiusFactor;
	float m_fMinRadius = kDefaultMinRadius;
	float m_fMaxRadius = -1.0f;
};
