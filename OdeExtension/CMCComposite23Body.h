// The class-23 body: a compound of three spheres and a box on its first
// rigid body, built from three dimensions, with the body control channels.
#pragma once

#include "OdeExtension/CMCBody.h"
#include "OdeExtension/MCBodyControls.h"

class CMCComposite23Body : public CMCBody, public IMCComposite23, public CMCBodyControls
{
public:
	static constexpr int kClassNumber = 23;
	static constexpr int kGeometrySlots = 6;
	static constexpr int kModes = 6;
	// The spheres' radius is at most this.
	static constexpr float kMaxSphereRadius = 0.2f;
	static constexpr float kSphereDensity = 10.0f;
	static constexpr float kBoxDensity = 0.1f;
	static constexpr float kAnchorRadius = 1.0f;
	static constexpr uint32_t kAnchorColour = 0xFFFFFF00u;
	static constexpr uint32_t kSlotColour = 0xFFFF0000u;

	struct SEnd
	{
		uint32_t first;
		float second;
		uint32_t third;
	};

	explicit CMCComposite23Body(IMCWorld* world) : CMCBody(world) {}

	// IMCBody
	void Delete() override;
	void* QueryInterface(int id) override;
	// Nothing: no controls, listener, rigid-body update or emptied table.
	void Step(float) override {}
	void Render() override;

	// IMCComposite23
	IMCBody* Build() override;
	void SetEnd(int index, uint32_t first, float second, uint32_t third) override;
	void SetDimensions(float width, float height, float depth) override;
	void Move(float x, float y, float z) override;
	void SetMode(int mode) override;

	dGeomID GetGeometrySlot(int i) const { return i >= 0 && i < kGeometrySlots ? m_Slots[i] : nullptr; }
	const SEnd& GetEnd(int i) const { return m_Ends[i & 1]; }
	int GetMode() const { return m_Mode; }

	// The creator of class 23.
	static IMCBody* Create(IMCWorld* world);

protected:
	~CMCComposite23Body() override = default;

private:
	bool HasSlots() const;
	void BuildCompound();

	dGeomID m_Slots[kGeometrySlots] = {};
	float m_fWidth = 0;
	float m_fHeight = 0;
	float m_fDepth = 0;
	SEnd m_Ends[2] = {};
	float m_fMassScale = 1.0f;
	int m_Mode = 0;
	CMCRigidBody* m_pRigidBodies[2] = {};
};
