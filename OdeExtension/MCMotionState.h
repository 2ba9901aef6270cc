// A body's motion state: turns a stream of timed state samples (as they come
// over the network for a body another machine simulates) into smooth motion.
// Each accepted sample starts a cubic Hermite curve from where the body is now
// to the sampled position, tangent to both directions of motion; the curve is
// tabulated at eleven points and travelled at constant speed by arc length,
// reaching the sample at its time, while the orientation turns towards the
// sampled one. There is no extrapolation past a curve's end.
//
// Every body owns one (IMCBody::GetMotionState). Times are milliseconds of
// the host's clock; quaternions are w first. Its user word is the renderer
// DrawPath draws with.
#pragma once

#include "OdeExtension/MCBody.h"
#include "OdeExtension/MCObject.h"

#include <cstdint>

class CMCMotionCurve
{
public:
	static constexpr int kHermite = 2;

	CMCMotionCurve() = default;

	// Distance of the ends; with two samples the directions are normalised
	// and, for ends closer than 1, scaled to half their distance.
	void Prepare(float tension, float bias);
	// The new end; the start is where the curve was last evaluated (the
	// sample itself for the first one).
	void AddSample(const SMCBodyState* sample);
	void SetEnds(const SMCBodyState* from, const SMCBodyState* to);
	// A new start, the end kept.
	void SetStart(const SMCBodyState* sample);
	// out: the point (3 floats), then the unit direction (3 floats).
	void Evaluate(float t, float* out);

	int GetSampleCount() const { return m_SampleCount; }
	float GetDistance() const { return m_fDistance; }
	const float* GetPointA() const { return m_PointA; }
	const float* GetPointB() const { return m_PointB; }
	const float* GetDirectionA() const { return m_DirectionA; }
	const float* GetDirectionB() const { return m_DirectionB; }
	const float* GetCurrentPoint() const { return m_CurrentPoint; }
	const float* GetCurrentDirection() const { return m_CurrentDirection; }
	int GetMode() const { return m_Mode; }
	float GetTension() const { return m_fTension; }
	float GetBias() const { return m_fBias; }

private:
	void PointAt(float t, float out[3]) const;

	float m_PointA[3] = {};
	float m_PointB[3] = {};
	float m_DirectionA[3] = {};
	float m_DirectionB[3] = {};
	float m_fT = 0;
	float m_CurrentPoint[3] = {};
	float m_CurrentDirection[3] = {};
	float m_fTension = 0;
	float m_fBias = 0;
	float m_fDistance = 0;
	int m_SampleCount = 0;
	int m_Mode = kHermite;
};

// The curve tabulated at eleven points and the travel along it.
class CMCMotionPath
{
public:
	static constexpr int kSamples = 11;

	struct SSample
	{
		float point[3];
		float direction[3];
		float segmentLength;     // from the previous sample
		float cumulativeLength;
	};

	// A duration of 0 or less keeps the inverse duration and speed.
	void Build(CMCMotionCurve& curve, float duration);
	// The point and direction at param (0..1) of the length.
	void Sample(float param);
	// Adds dt to the time spent on the path and returns it.
	float Advance(float dt) { return m_fElapsed += dt; }

	const float* GetCurrentPoint() const { return m_CurrentPoint; }
	const float* GetCurrentDirection() const { return m_CurrentDirection; }
	float GetDuration() const { return m_fDuration; }
	float GetInverseDuration() const { return m_fInverseDuration; }
	float GetElapsed() const { return m_fElapsed; }
	float GetSpeed() const { return m_fSpeed; }
	float GetTotalLength() const { return m_fTotalLength; }
	const SSample& GetSample(int i) const { return m_Samples[i]; }

private:
	float m_CurrentPoint[3] = {};
	float m_CurrentDirection[3] = {};
	float m_fParam = 0;
	float m_fDuration = 0;
	float m_fInverseDuration = 0;
	float m_fElapsed = 0;
	float m_fSpeed = 0;
	float m_fTotalLength = 0;
	SSample m_Samples[kSamples] = {};
};

class CMCBodyMotionState : public CMCObject
{
public:
	static constexpr float kPathMarkSize = 0.025f;

	CMCBodyMotionState() = default;
	~CMCBodyMotionState() override = default;

	// Accepts a sample later than the newest one and than now; from is where
	// the body is (null: where it is on the current path).
	virtual bool AddState(uint32_t now, const SMCBodyState* sample, const SMCBodyState* from);
	// Travels dt along the path; false without a curve or past its end.
	virtual bool Update(float dt);
	virtual void SetOrientation(const float* quaternion);
	// Layout 0 only (CMCRigidBody::GetTransform); others leave matrix alone.
	virtual void GetTransform(float* matrix, int layout);

	// A new start at sample, the path timed to the newest accepted sample.
	void Reset(const SMCBodyState* sample);
	// Marks eleven points of the curve through the renderer in the user word.
	void DrawPath();

	CMCMotionCurve& GetCurve() { return m_Curve; }
	const CMCMotionPath& GetPath() const { return m_Path; }
	const SMCBodyState& GetState() const { return m_State; }
	float GetPathParam() const { return m_fPathParam; }
	const float* GetOrientation() const { return m_Orientation; }
	const float* GetPosition() const { return m_Position; }
	const float* GetDirection() const { return m_Direction; }
	void SetTurnRate(float rate) { m_fTurnRate = rate; }
	bool IsUpdated() const { return m_bUpdated; }

	// Spherical interpolation from q1 towards q2 by f (w first), normalised.
	static void Slerp(const float* q1, const float* q2, float f, float* out);

private:
	SMCBodyState m_State = {};
	CMCMotionCurve m_Curve;
	CMCMotionPath m_Path;
	float m_fPathParam = 0;
	float m_Orientation[4] = {};
	float m_Position[3] = {};
	float m_Direction[3] = {};
	float m_fTurnRate = 1.0f;
	bool m_bUpdated = false;
};
