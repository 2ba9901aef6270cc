/*
 * Computes the velocity needed to reach a target in a given time, either in world axes or after
 * rotating all inputs by a stored frame orientation. The vector and in-frame forms fill per-axis
 * time arrays and feed the same scalar rule, so each axis is driven on its own.
 */
#include "OdeExtension/MCTargetDrive.h"

#include "OdeExtension/MCVector.h"

namespace {

// The result is gain*(target - current - velocity*time)/time: gain 1, current 0, target 10,
// velocity 2 and time 2 give (10-4)/2 = 3. A time of 0, a negative time or NaN gives 0.
float Drive(float gain, float current, float target, float velocity, float time)
{
	if (!(time > 0))
		return 0;
	float difference = target - current;
	if (velocity != 0)
		difference -= velocity * time;
	return difference / time * gain;
}

}  // namespace

float CMCTargetDrive::DriveScalar(float* out, float gain, float current, float target, float velocity, float time)
{
	const float result = Drive(gain, current, target, velocity, time);
	if (out)
		*out = result;
	return result;
}

void CMCTargetDrive::DriveVector(float* out, float gain, const float* current, const float* target,
                                 const float* velocity, float time)
{
	const float times[3] = {time, time, time};
	DriveVectorPerAxis(out, gain, current, target, velocity, times);
}

void CMCTargetDrive::DriveVectorPerAxis(float* out, float gain, const float* current, const float* target,
                                        const float* velocity, const float* times)
{
	// A null velocity counts as zero; any other null leaves out untouched.
	if (!out || !current || !target || !times)
		return;
	for (int i = 0; i < 3; ++i)
		out[i] = Drive(gain, current[i], target[i], velocity ? velocity[i] : 0, times[i]);
}

// Rotates current, target and velocity into the frame; the offset is added after the rotation, so
// it is given in frame axes.
void CMCTargetDrive::ToFrame(const float* current, const float* target, const float* velocity,
                             const float* targetOffset, float (&out)[3][3]) const
{
	MCRotate3(m_FrameOrientation, current, out[0]);
	MCRotate3(m_FrameOrientation, target, out[1]);
	MCRotate3(m_FrameOrientation, velocity, out[2]);
	if (targetOffset)
		for (int i = 0; i < 3; ++i)
			out[1][i] += targetOffset[i];
}

void CMCTargetDrive::DriveInFrame(float* out, float gain, const float* current, const float* target,
                                  const float* velocity, float time, const float* targetOffset)
{
	const float times[3] = {time, time, time};
	DriveInFramePerAxis(out, gain, current, target, velocity, times, targetOffset);
}

void CMCTargetDrive::DriveInFramePerAxis(float* out, float gain, const float* current, const float* target,
                                         const float* velocity, const float* times, const float* targetOffset)
{
	// Unlike the world form, this form needs a velocity.
	if (!out || !current || !target || !velocity || !times)
		return;
	float framed[3][3];
	ToFrame(current, target, velocity, targetOffset, framed);
	DriveVectorPerAxis(out, gain, framed[0], framed[1], framed[2], times);
}

void CMCTargetDrive::SetFrameOrientation(const float* q)
{
	if (q)
		for (int i = 0; i < 4; ++i)
			m_FrameOrientation[i] = q[i];
}
