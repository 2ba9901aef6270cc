// The vehicle body (class 13): the base of the wheeled vehicle and the flyer,
// with the control channels, two control smoothers for steering and
// throttle, the chassis attitude, the vehicle data and frame records, the hull
// layout and an on-demand drivetrain.
#pragma once

#include "OdeExtension/CMCBody.h"
#include "OdeExtension/CMCControlSmoother.h"
#include "OdeExtension/CMCDrivetrain.h"
#include "OdeExtension/CMCGeometryList.h"
#include "OdeExtension/MCBodyControls.h"
#include "OdeExtension/MCVehicle.h"

class CMCVehicleBody : public CMCBody, public IMCVehicle, public CMCBodyControls
{
public:
	static constexpr int kClassNumber = 13;
	static constexpr int kHullGeoms = 34;
	static constexpr float kMaxSlopeFactor = 0.8f;
	// No wheels: the smallest wheel z given to LayoutHull.
	static constexpr float kNoWheels = 3.4028235e38f;
	enum EChannel : unsigned
	{
		CHANNEL_STEER = 2,
		CHANNEL_THROTTLE = 3,
		CHANNEL_BRAKE = 4,
		CHANNEL_UPRIGHT = 5,
		CHANNEL_UPRIGHT_FLIPPED = 6,
		CHANNEL_ENGINE = 12,
	};

	explicit CMCVehicleBody(IMCWorld* world);

	// IMCBody
	void Delete() override;
	void* QueryInterface(int id) override;
	void* GetClassData(int* count) override;
	void PreStep(float dt) override;
	void Update(float dt) override;

	// IMCVehicle
	void Build(const float*, uintptr_t, uintptr_t) override {}
	IMCDrivetrain* GetDrivetrain() override;
	void ApplyInterpolation() override {}
	void Stabilise(uintptr_t, float pitchPeriod, float rollPeriod) override;
	CMCRigidBody* GetChassisBody() override { return nullptr; }
	void GetData(SMCVehicleData** out) override;
	float* GetFramePoint(int i) override;
	const float* GetChassisVelocity() override { return nullptr; }
	CMCRigidBody* GetMainRigidBody() override { return nullptr; }
	float GetSmoothedChannel(int channel) override;
	float* GetAttitude() override { return m_Attitude; }
	IMCDrivetrain* GetDrivetrainPtr() override { return m_pDrivetrain; }
	float* SetFramePoint(int i, const float* point) override;
	void SetSteeringReturnTime(float t) override { m_Smoothers[0].SetReturnTime(t); }

	// CMCBodyControls
	bool SetChannel(unsigned channel, int raw) override;
	void ApplyControls(float dt) override;
	void DrawControlHistory(uintptr_t word) override;

	// The hull's six part boxes from the chassis size, the slope factors and
	// the wheels' z range (kNoWheels for none).
	void LayoutHull(float zMin, float zMax);
	// The hull's geometries on the chassis (wheeled vehicles only).
	void CreateHull(bool hasWheels);
	void MeasureAttitude();

	SMCVehicleData& Data() { return m_Data; }
	SMCVehicleFrame& Frame() { return m_Frame; }
	CMCControlSmoother& Smoother(int i) { return m_Smoothers[i & 1]; }
	CMCGeometryList& HullList() { return m_HullList; }
	CMCGeometryList& WheelList() { return m_WheelList; }
	int GetHullGeomCount() const { return m_HullGeomCount; }
	// Recorded while fewer than kHullGeoms are.
	void AddHullGeom(dGeomID geom)
	{
		if (m_HullGeomCount < kHullGeoms)
			m_HullGeoms[m_HullGeomCount++] = geom;
	}

	// The creator of class 13.
	static IMCBody* Create(IMCWorld* world);

protected:
	~CMCVehicleBody() override;

private:
	dGeomID m_HullGeoms[kHullGeoms] = {};
	int m_HullGeomCount = 0;
	float m_Attitude[6] = {};
	SMCVehicleData m_Data = {};
	CMCGeometryList m_HullList;
	CMCGeometryList m_WheelList;
	CMCControlSmoother m_Smoothers[2];
	SMCVehicleFrame m_Frame = {};
	CMCDrivetrain* m_pDrivetrain = nullptr;
};
