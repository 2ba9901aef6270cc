// The correction that brings a value to a target within a time: the
// difference left after the velocity runs on for that time, spread over the
// time and scaled by a gain; optionally per axis or in a rotated frame. The
// flyer body embeds one. A time of 0 or less gives 0.
#pragma once

class CMCTargetDrive
{
public:
	CMCTargetDrive() = default;
	virtual ~CMCTargetDrive() = default;

	// out = ((target - current) - velocity time) / time gain; also returned.
	float DriveScalar(float* out, float gain, float current, float target, float velocity, float time);
	// Per component; velocity may be null (no compensation).
	void DriveVector(float* out, float gain, const float* current, const float* target, const float* velocity,
	                 float time);
	void DriveVectorPerAxis(float* out, float gain, const float* current, const float* target, const float* velocity,
	                        const float* times);
	// current, target and velocity (which must be given) rotated by the frame
	// orientation first; targetOffset (may be null) is added to the rotated
	// target.
	void DriveInFrame(float* out, float gain, const float* current, const float* target, const float* velocity,
	                  float time, const float* targetOffset);
	void DriveInFramePerAxis(float* out, float gain, const float* current, const float* target,
	                         const float* velocity, const float* times, const float* targetOffset);

	// w first.
	void SetFrameOrientation(const float* q);
	const float* GetFrameOrientation() const { return m_FrameOrientation; }

private:
	// Rotates current, target (plus offset) and velocity into the frame.
	void ToFrame(const float* current, const float* target, const float* velocity, const float* targetOffset,
	             float (&out)[3][3]) const;

	float m_FrameOrientation[4] = {1, 0, 0, 0};
};
