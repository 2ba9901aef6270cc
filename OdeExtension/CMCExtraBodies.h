// The extra body classes 22, 21, 19 and 12.
#pragma once

#include "OdeExtension/CMCBody.h"
#include "OdeExtension/MCBodyControls.h"
#include "OdeExtension/MCExtraBodies.h"
#include "OdeExtension/MCPeriodicTimer.h"

// Class 22 body. Its Step and ApplyControls are empty, so nothing in this class pushes its bodies
// each step. Its state is five geometry slots, one ODE body, three dimensions, two end records, a
// mode and a mass scale, and the getters below hand each of these out directly.
class CMCComposite22Body : public CMCBody, public IMCComposite22, public CMCBodyControls
{
public:
	static constexpr int kClassNumber = 22;
	static constexpr int kGeometrySlots = 5;
	static constexpr int kModes = 6;
	static constexpr float kDefaultMassScale = 50.0f;
	static constexpr float kWeightMass = 100.0f;
	static constexpr float kSphereDensity = 10.0f;

	// One of the two end records. GetEnd picks the record with index & 1, so any integer maps to
	// entry 0 or 1: 3 gives 1 and -2 gives 0.
	struct SEnd
	{
		float first;
		uint32_t second;
		float third;
	};

	explicit CMCComposite22Body(IMCWorld* world) : CMCBody(world) {}

	// IMCBody
	void Delete() override;
	void* QueryInterface(int id) override;
	// Nothing: no controls, listener or rigid-body update.
	void Step(float) override {}
	void Render() override;

	// IMCComposite22
	IMCBody* Build() override;
	const float* GetBasePosition() override;
	void SetEnd(int index, float first, uint32_t second, float third) override;
	void SetDimensions(float width, float height, float length) override;
	void Move(float x, float y, float z) override;
	void SetMode(int mode) override;

	// CMCBodyControls
	void ApplyControls(float) override {}

	// An index below 0, or of 5 and above, gives nullptr instead of reading past m_Slots.
	dGeomID GetGeometrySlot(int i) const { return i >= 0 && i < kGeometrySlots ? m_Slots[i] : nullptr; }
	CMCRigidBody* GetBaseRigidBody() const { return m_pBase; }
	CMCRigidBody* GetWeightRigidBody() const { return m_pWeight; }
	IMCGeometry* GetWeightGeometry() const { return m_pWeightGeometry; }
	int GetMode() const { return m_Mode; }
	const SEnd& GetEnd(int i) const { return m_Ends[i & 1]; }

	// The creator of class 22.
	static IMCBody* Create(IMCWorld* world);

protected:
	~CMCComposite22Body() override = default;

private:
	// These are zero-initialised, so any slot never filled reads as nullptr.
	dGeomID m_Slots[kGeometrySlots] = {};
	dBodyID m_BaseBody = nullptr;
	float m_fWidth = 0;
	float m_fHeight = 0;
	float m_fLength = 0;
	SEnd m_Ends[2] = {};
	int m_Mode = 0;
	// Every new instance starts at kDefaultMassScale, which is 50.
	float m_fMassScale = kDefaultMassScale;
	CMCRigidBody* m_pBase = nullptr;
	CMCRigidBody* m_pWeight = nullptr;
	IMCGeometry* m_pWeightGeometry = nullptr;
};

// Class 21 body that holds two sphere geometries, an upper and a lower. Both pointers start as
// nullptr, so GetUpper and GetLower return nullptr until the spheres exist. Build, CreateSpheres,
// ReleaseSpheres and FollowUpper are virtual, so a subclass can replace any of these steps.
class CMCTwoSphereBody : public CMCBody
{
public:
	static constexpr int kClassNumber = 21;

	explicit CMCTwoSphereBody(IMCWorld* world) : CMCBody(world) {}

	// IMCBody
	void Delete() override;
	void* QueryInterface(int id) override;
	// Pulls the lower sphere under the upper one; draws nothing.
	void Render() override { FollowUpper(); }

	// A height that is not a positive number is reported and builds nothing.
	virtual void Build(const float* position, float height);
	virtual void CreateSpheres();
	virtual void ReleaseSpheres();
	virtual void FollowUpper();

	IMCGeometry* GetUpper() const { return m_pUpper; }
	IMCGeometry* GetLower() const { return m_pLower; }

	// The creator of class 21.
	static IMCBody* Create(IMCWorld* world);

protected:
	~CMCTwoSphereBody() override = default;

private:
	IMCGeometry* m_pUpper = nullptr;
	IMCGeometry* m_pLower = nullptr;
};

// Class 19 rope, with a top rigid body, an end rigid body, a top joint, and a carrier for carried
// mode. The inline setters only store values, and the builders BuildFixed and BuildCarried are
// separate calls.
class CMCRopeBody : public CMCBody, public IMCRope, public CMCBodyControls
{
public:
	static constexpr int kClassNumber = 19;
	static constexpr int kMarkers = 8;
	// m_Mode starts at MODE_NONE until one of the builders runs.
	enum EMode : int
	{
		MODE_NONE = 0,
		MODE_FIXED = 1,
		MODE_CARRIED = 2,
	};

	// Per-marker state, kept for eight markers. Each timer is constructed with -1, and each point
	// starts at the origin.
	struct SMarker
	{
		CMCPeriodicTimer timer{-1.0f};
		int state = 0;
		float value = 0;
		float distance = 0;
		float point[3] = {};
	};

	explicit CMCRopeBody(IMCWorld* world);

	// IMCBody
	void Delete() override;
	void* QueryInterface(int id) override;
	void Render() override;
	void Step(float dt) override;
	void UpdateBoundingSphere(float dt) override;
	// IMCReset
	void Reset() override;

	// CMCBodyControls
	void ApplyControls(float) override {}

	// IMCRope
	void FollowCarrier(IMCBody* carrier) override;
	void SetCarrier(IMCBody* carrier) override;
	// Detaching is SetCarrier with nullptr, so both go through one code path.
	void DetachCarrier() override { SetCarrier(nullptr); }
	void BuildFixed(float x, float y, float z) override;
	void BuildCarried(float x, float y, float z) override;
	IMCBody* GetBody() override { return static_cast<IMCBody*>(this); }
	CMCRigidBody* GetEndRigidBody() override { return m_pEnd; }
	const dReal* GetEndPosition() override;
	const dReal* GetEndQuaternion() override;
	CMCRigidBody* GetTopRigidBody() override { return m_pTop; }
	const dReal* GetTopPosition() override;
	float GetLength() override { return m_fLength; }
	void GetPointAt(float t, float* out) override;
	void GetRopePoint(int, float t, float* out) override;
	const float* GetMarkerPoint(int i) override;
	void SetPieceMass(float mass) override { m_fPieceMass = mass; }
	// An odd count rounds up to the next even number: 7 gives 8, while 8 and 0 stay as they are.
	void SetSegmentCount(unsigned n) override { m_SegmentCount = n + (n & 1); }
	void SetLength(float length) override;
	// Only the first of the two m_fSpare values can be set here; the second keeps its default of
	// 0.1.
	void SetSpare(float value) override { m_fSpare[0] = value; }
	void SetEndMass(float mass) override { m_fEndMass = mass; }
	void SetEndSize(float x, float y, float z) override;
	void SetPieceWidth(float width) override { m_fPieceWidth = width; }
	void MoveTop(float x, float y, float z) override;
	void SetTopMass(float mass) override { m_fTopMass = mass; }
	void SetTopSize(float x, float y, float z) override;
	void ResizeLoadBox(const _SGeometryParameter* description, bool useDescription) override;
	IMCGeometry* GetLoadGeometry() override { return m_pLoadGeometry; }
	IMCGeometry* GetEndGeometry() override { return m_pEndGeometry; }

	unsigned GetSegmentCount() const { return m_SegmentCount; }
	float GetInverseLength() const { return m_fInverseLength; }
	float GetStretch() const { return m_fStretch; }
	int GetMode() const { return m_Mode; }
	float GetPieceLength() const { return m_fPieceLength; }
	// The index is masked with kMarkers - 1, which wraps it into 0..7 because kMarkers is a power
	// of two: 9 gives 1 and -1 gives 7.
	const SMarker& GetMarker(int i) const { return m_Markers[i & (kMarkers - 1)]; }
	dJointID GetTopJoint() const { return m_TopJoint; }
	// The stretch from the top and the lower end as they are now.
	void UpdateStretch();

	// The creator of class 19.
	static IMCBody* Create(IMCWorld* world);

protected:
	~CMCRopeBody() override = default;

private:
	// False, reported, for sizes or masses ODE cannot take.
	bool CanBuild(bool pieces);
	bool MakeTop(const float* p);
	bool MakeEnd(float x, float y, float z);
	// The rope's lower end: the last joint's anchor, or the end piece.
	bool LowerEnd(float* out);
	// The world position of the load box.
	void LoadBoxPosition(float* out);
	IMCGeometry* LoadBox() const;
	void StepMarkers(float dt);
	static void ClearMotion(dBodyID body);

	SMarker m_Markers[kMarkers];
	unsigned m_SegmentCount = 0;
	float m_fLength = 0;
	float m_fInverseLength = 0;
	float m_fStretch = 0;
	// Defaults used until a setter is called: pieces 0.005 wide with mass 1, an end of mass 150 in
	// a 0.2 box, and a top of mass 0.1 in a 0.1 box.
	float m_fPieceWidth = 0.005f;
	float m_fPieceMass = 1.0f;
	float m_fEndMass = 150.0f;
	float m_fTopMass = 0.1f;
	float m_AnchorPosition[3] = {};
	float m_TopSize[3] = {0.1f, 0.1f, 0.1f};
	float m_EndSize[3] = {0.2f, 0.2f, 0.2f};
	float m_EndOffset[3] = {};
	float m_fSpare[2] = {0.1f, 0.1f};
	float m_fPieceLength = 0;
	float m_fHalfPieceLength = 0;
	CMCRigidBody* m_pTop = nullptr;
	CMCRigidBody* m_pEnd = nullptr;
	dJointID m_TopJoint = nullptr;
	IMCGeometry* m_pLoadGeometry = nullptr;
	IMCGeometry* m_pEndGeometry = nullptr;
	int m_Mode = MODE_NONE;
	bool m_bSpun = false;
	IMCBody* m_pCarrier = nullptr;
};

// Class 12 figure. It stores a position, radius and mass for each part until BuildOnto turns them
// into sphere rigid bodies joined through connector bodies. The constructor sets every radius to
// 0.105 and every mass to 1000.
class CMCFigureBody : public CMCBody, public IMCFigure
{
public:
	static constexpr int kClassNumber = 12;
	static constexpr float kDefaultRadius = 0.105f;
	static constexpr float kDefaultMass = 1000.0f;
	static constexpr float kConnectorSize = 0.01f;
	static constexpr float kConnectorMass = 10.0f;

	explicit CMCFigureBody(IMCWorld* world);

	// IMCBody
	void Delete() override;
	void* QueryInterface(int id) override;

	// IMCFigure
	void Reserved() override {}
	IMCFigure* BuildOnto(IMCBody* target, bool setDefaultLayout) override;
	CMCRigidBody** GetParts() override { return m_Parts; }
	void SetPartParameter(int kind, int index, const float* value) override;

	// The index wraps with % kParts, so a non-negative index past the end maps back into the
	// table.
	const float* GetPartPosition(int i) const { return m_Positions[i % kParts]; }

	// The creator of class 12.
	static IMCBody* Create(IMCWorld* world);

protected:
	~CMCFigureBody() override = default;

private:
	CMCRigidBody* Part(IMCPartFactory* factory, int i, bool setDefaultLayout);
	CMCRigidBody* Connector(IMCPartFactory* factory, int a, int b);

	// BuildOnto fills this array as each part is made, and any part not yet built stays nullptr.
	// GetParts hands out this array itself.
	CMCRigidBody* m_Parts[kParts] = {};
	float m_Positions[kParts][3] = {};
	// These two arrays have no initialiser here; the constructor fills both.
	float m_Radii[kParts];
	float m_Masses[kParts];
	// Connector box width, box depth and mass, all default to kConnectorSize and kConnectorMass.
	float m_fConnectorWidth = kConnectorSize;
	float m_fConnectorDepth = kConnectorSize;
	float m_fConnectorMass = kConnectorMass;
};
