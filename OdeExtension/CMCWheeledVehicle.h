// The wheeled vehicle (class 15): chassis, wheels on hinge-2 joints in axles,
// the embedded wheel drivetrain, the simple (car) and complex (skid-steered)
// wheel models and the network interpolation of remote copies.
#pragma once

#include "OdeExtension/CMCVehicleBody.h"
#include "OdeExtension/MCWheel.h"

// Where a remote copy is and where the network says it should be.
struct SMCInterpolationRecord
{
	float target[3];
	float current[3];
	float midpoint[3];
	float delta[3];
	float distance;
	float horizontalDistance;
};

// Implements both the body side, through CMCVehicleBody, and IMCWheeledVehicle. GetBody converts
// this object to its IMCBody view, so callers holding the wheeled interface can reach the body
// one.
class CMCWheeledVehicle : public CMCVehicleBody, public IMCWheeledVehicle
{
public:
	// The class number this type answers to; Create is its creator, and CMCWorld::CreateBody looks
	// creators up by such numbers through the universe.
	static constexpr int kClassNumber = 15;
	// The axle arrays and SContactScan's full-axle list are fixed at this size, so there is no
	// storage for more than 16 axles.
	static constexpr unsigned kAxles = 16;
	static constexpr unsigned kEndAxles = 2;
	static constexpr unsigned kSteeredContacts = 6;
	static constexpr float kInterpolationDistance = 0.015f;
	static constexpr float kStraight = 0.00001f;
	static constexpr float kMinWheelMass = 1.0f;
	static constexpr float kSteerFMax = 500.0f;
	static constexpr float kSteerGain = 10.0f;
	static constexpr float kWheelBounce = 0.01f;
	static constexpr float kDriveShare = 0.1f;
	static constexpr float kTopSpeedMargin = 1.1f;
	static constexpr float kIdleFMax = 0.1f;

	explicit CMCWheeledVehicle(IMCWorld* world);

	// Object operations.
	virtual void BuildTwoBody(const float* position);
	// Reads the same counter as GetWheelsInContact: both return m_WheelsInContact.
	virtual unsigned GetWheelsInContactCount() { return m_WheelsInContact; }
	virtual void UprightFlipped();

	// IMCBody
	void Delete() override;
	void* QueryInterface(int id) override;
	void Render() override;
	void Update(float dt) override;
	void ApplyMotionState(float dt) override;
	void OnLookAhead() override;
	dBodyID GetMainODEBody() override;

	// IMCVehicle
	void Build(const float* position, uintptr_t, uintptr_t) override;
	void ApplyInterpolation() override;
	// The chassis and the main rigid body are the same object. It is null until a build sets it,
	// and IsBuilt tests exactly that.
	CMCRigidBody* GetChassisBody() override { return m_pChassisBody; }
	CMCRigidBody* GetMainRigidBody() override { return m_pChassisBody; }
	IMCDrivetrain* GetDrivetrainPtr() override { return &m_Drivetrain; }

	// CMCBodyControls
	void ApplyControls(float dt) override;

	// IMCWheeledVehicle
	IMCBody* GetBody() override { return static_cast<IMCBody*>(this); }
	void SetChassisSize(const float* size) override;
	void SetupWheels(IMCWheelDescription* description, IMCWheeledVehicle* vehicle, uintptr_t word,
	                 IMCConfigReader* reader) override;
	float GetMeanWheelRate() override { return m_fMeanWheelRate; }
	CMCAxle* GetAxle(unsigned i) override;
	CMCAxle* GetEndAxle(unsigned i) override;
	unsigned GetAxleCount() override { return m_AxleCount; }
	unsigned GetEndAxleCount() override { return m_EndAxleCount; }
	// The steering target and the complex-wheel switch live in the shared Data() record rather
	// than in fields of this class; IsComplexWheels reads only the kComplexWheels bit of its
	// flags.
	float GetSteeringTarget() override { return Data().steerTarget; }
	void SetComplexWheels(bool on) override;
	bool IsComplexWheels() override { return (Data().flags & SMCVehicleData::kComplexWheels) != 0; }
	float GetTurnRadius() override;
	float GetTurnRadiusForInput(int input) override;
	float GetSteerAngleForRadius(float radius) override;
	int GetInputForRadius(float radius) override;
	IMCDrivetrain* GetDrivetrain() override { return &m_Drivetrain; }
	void SetInvertDrive(bool on) override { m_bInvertDrive = on; }
	void SetInvertSteering(bool on) override { m_bInvertSteering = on; }
	float GetBrakeForceForInput(int input) override;
	float GetBrakeForceFactor(int input) override;
	float GetSignedDriveForce(int input) override;
	float GetDriveForceForInput(int input) override;
	IMCGeometry* GetChassisGeometry() override { return HullList().Get(3); }
	void Upright() override;
	void GetSideWheelVelocity(float* out) override;
	float* GetSideSpeedPtr() override { return m_SideSpeed; }
	void GetSideSpeed(float* out) override;
	unsigned GetWheelsInContact() override { return m_WheelsInContact; }
	unsigned GetWheelTotal() override { return m_WheelTotal; }
	unsigned GetWheelActive() override { return m_WheelActive; }
	void SetWheelSurface(const dSurfaceParameters* surface) override;
	IMCWheelDrive* GetWheelDrive() override { return &m_Drivetrain; }

	CMCWheelDrivetrain& Drivetrain() { return m_Drivetrain; }
	float GetWheelbase() const { return m_fWheelbase; }
	// Const and mutable access to the same record, so outside code can both read and write the
	// interpolation state.
	const SMCInterpolationRecord& GetInterpolation() const { return m_Interpolation; }
	SMCInterpolationRecord& Interpolation() { return m_Interpolation; }
	bool IsBuilt() const { return m_pChassisBody != nullptr; }

	// The creator of class 15.
	static IMCBody* Create(IMCWorld* world);

protected:
	// A protected destructor means code outside the class hierarchy cannot delete the object
	// directly and must go through the public Delete.
	~CMCWheeledVehicle() override = default;

private:
	// Scratch record filled by ScanContacts. Each fixed array has its fill count beside it, so
	// steered entries are bounded by kSteeredContacts and full axles by kAxles; sideCount and
	// chosen hold one slot each for index 0 and 1.
	struct SContactScan
	{
		CMCWheelJoint* steered[kSteeredContacts];
		unsigned steeredCount;
		CMCAxle* fullAxles[kAxles];
		unsigned fullAxleCount;
		float sideCount[2];
		CMCWheelJoint* chosen[2];
	};

	// False, reported, for a data record or wheels ODE cannot build.
	bool CanBuild();
	void ScanContacts(SContactScan& scan);
	void SimpleModel(float dt, float steer);
	void ComplexModel(float dt, float steer);
	void Steer();
	void PlaceEndAxles();
	// Creates one wheel at position and files its geometry.
	bool CreateWheel(CMCWheelJoint* wheel, const float* position, bool complex);
	void Pose(bool flipped);
	// The checks, frame points, hull offset and mass box of both builds.
	bool BeginBuild(const float* position);
	// Hull layout, wheels, hull geometries and the chassis geometry.
	void BuildParts(const float* position, float* lowestBottom, bool hasWheels);
	// The wheel loop of Build and BuildTwoBody.
	void CreateWheels(const float* position, float* lowestBottom);
	float MaxSteer();

	CMCRigidBody* m_pHullBody = nullptr;
	CMCRigidBody* m_pChassisBody = nullptr;
	float m_SideWheelVelocity[2] = {};
	// Handed out by address through GetSideSpeedPtr, so callers can change it in place;
	// GetSideSpeed copies it into a caller buffer instead.
	float m_SideSpeed[2] = {};
	dBodyID m_ChassisODEBody = nullptr;
	// Fixed storage: m_EndAxles holds up to kEndAxles entries and m_Axles up to kAxles, with
	// m_EndAxleCount and m_AxleCount giving what GetEndAxleCount and GetAxleCount report.
	CMCAxle m_EndAxles[kEndAxles];
	unsigned m_EndAxleCount = 0;
	CMCAxle m_Axles[kAxles];
	unsigned m_AxleCount = 0;
	unsigned m_WheelTotal = 0;
	unsigned m_WheelActive = 0;
	unsigned m_WheelsInContact = 0;
	float m_fMeanWheelRate = 0;
	// Only SetInvertDrive and SetInvertSteering in this header change these flags, and both start
	// false.
	bool m_bInvertDrive = false;
	bool m_bInvertSteering = false;
	float m_fWheelbase = 0;
	// One drivetrain object answers three accessors: GetDrivetrainPtr, GetDrivetrain and
	// GetWheelDrive all return its address, so a change made through any of them is seen through
	// all.
	CMCWheelDrivetrain m_Drivetrain;
	SMCInterpolationRecord m_Interpolation = {};
};
