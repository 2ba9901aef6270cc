// The extra body classes: class 22 (IMCComposite22), a base of three spheres
// with a heavy ball hanging below it on a ball joint; class 21, two spheres
// of which the lower follows the upper; class 19 (IMCRope), a rope of thin
// pieces on ball joints with a top piece and a heavy end piece that can carry
// a vehicle; class 12 (IMCFigure), a figure of fourteen sphere parts built
// onto a target body through the target's part factory (IMCPartFactory, id
// 20, which the caller supplies).
//
// - Sizes, lengths and masses that are not positive numbers are reported at
//   Build and nothing is built (ODE would stop the process).
// - A second Build of class 22 changes nothing.
// - Used only from the thread that steps the world.
#pragma once

#include "OdeExtension/MCObject.h"

#include <ode/objects.h>

#include <cstdint>

class CMCRigidBody;
class IMCBody;
class IMCGeometry;
struct _SGeometryParameter;

// Id 22.
class IMCComposite22
{
public:
	// Builds once; later calls change nothing.
	virtual IMCBody* Build() = 0;
	// Null before Build.
	virtual const float* GetBasePosition() = 0;
	// Index 0 or 1; others are ignored.
	virtual void SetEnd(int index, float first, uint32_t second, float third) = 0;
	virtual void SetDimensions(float width, float height, float length) = 0;
	virtual void Move(float x, float y, float z) = 0;
	// 0 to 5; others are ignored.
	virtual void SetMode(int mode) = 0;

protected:
	~IMCComposite22() = default;
};

// Id 19.
class IMCRope
{
public:
	virtual void FollowCarrier(IMCBody* carrier) = 0;
	// The load box takes the size of the carrier vehicle; null detaches.
	virtual void SetCarrier(IMCBody* carrier) = 0;
	virtual void DetachCarrier() = 0;
	// A hanging rope fixed to the world at the point.
	virtual void BuildFixed(float x, float y, float z) = 0;
	// The end piece at the point, the top piece a length above it.
	virtual void BuildCarried(float x, float y, float z) = 0;
	virtual IMCBody* GetBody() = 0;
	virtual CMCRigidBody* GetEndRigidBody() = 0;
	virtual const dReal* GetEndPosition() = 0;
	virtual const dReal* GetEndQuaternion() = 0;
	virtual CMCRigidBody* GetTopRigidBody() = 0;
	virtual const dReal* GetTopPosition() = 0;
	virtual float GetLength() = 0;
	// t from the top (0) to the lower end (1).
	virtual void GetPointAt(float t, float* out) = 0;
	virtual void GetRopePoint(int, float t, float* out) = 0;
	// Null outside 0..7.
	virtual const float* GetMarkerPoint(int i) = 0;
	virtual void SetPieceMass(float mass) = 0;
	// An odd count becomes the next even one.
	virtual void SetSegmentCount(unsigned n) = 0;
	virtual void SetLength(float length) = 0;
	virtual void SetSpare(float value) = 0;
	virtual void SetEndMass(float mass) = 0;
	virtual void SetEndSize(float x, float y, float z) = 0;
	virtual void SetPieceWidth(float width) = 0;
	virtual void MoveTop(float x, float y, float z) = 0;
	virtual void SetTopMass(float mass) = 0;
	virtual void SetTopSize(float x, float y, float z) = 0;
	virtual void ResizeLoadBox(const _SGeometryParameter* description, bool useDescription) = 0;
	virtual IMCGeometry* GetLoadGeometry() = 0;
	virtual IMCGeometry* GetEndGeometry() = 0;

protected:
	~IMCRope() = default;
};

// Id 20 of the caller's target bodies: makes the figure's parts.
class IMCPartFactory
{
public:
	// orientation w first.
	virtual CMCRigidBody* CreatePart(const float* position, const float* orientation,
	                                 _SGeometryParameter* description) = 0;
	virtual IMCGeometry* CreatePartGeometry(const float* position, const float* orientation,
	                                        _SGeometryParameter* description) = 0;
	virtual void AttachPartGeometry(CMCRigidBody* part, IMCGeometry* geometry) = 0;

protected:
	~IMCPartFactory() = default;
};

// Id 12.
class IMCFigure
{
public:
	static constexpr int kParts = 14;
	enum EParameter : int
	{
		PARAMETER_POSITION = 0,
		PARAMETER_RADIUS = 1,
		PARAMETER_MASS = 2,
	};

	virtual void Reserved() = 0;
	// Nothing without the target's part factory; a factory that gives no
	// part stops the build, reported.
	virtual IMCFigure* BuildOnto(IMCBody* target, bool setDefaultLayout) = 0;
	virtual CMCRigidBody** GetParts() = 0;
	// value: three floats for a position, one for a radius or a mass.
	virtual void SetPartParameter(int kind, int index, const float* value) = 0;

protected:
	~IMCFigure() = default;
};
