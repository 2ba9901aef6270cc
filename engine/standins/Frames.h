// Stand-in of the frame tree of loaded models (3D scene): a frame with its
// name, children, per-instance data, reference vectors and oriented box, and
// the frame debug renderer CFrameHelper. Frames are built by their users (the
// tests); nothing loads them. Main thread only.
#pragma once

#include "base/Matrix.h"
#include "base/OrientedBox.h"
#include "base/Vector3D.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class C2DVectorSystem;

// What a frame keeps for one model instance.
class CFrameInstanceData
{
public:
	CFrameInstanceData();

	uint8_t m_bVisible = 1;
	float m_fOpacity = 1.0f;
	base::_SMatrix m_Matrix;  // the instance's world matrix of the frame (identity at start)
	uint8_t m_bPhysics = 0;   // set while a rigid body drives the instance
};

class CFrame
{
public:
	static constexpr int kMeshFrame = 1;

	explicit CFrame(const char* name, int frameType = kMeshFrame);
	CFrame(const CFrame&) = delete;
	CFrame& operator=(const CFrame&) = delete;
	virtual ~CFrame();

	// Null for an instance the frame has no data of.
	CFrameInstanceData* GetInstanceData(int instanceId);
	// Makes the data of instances 0 .. count - 1 (the stand-in's own).
	void SetInstanceCount(int count);
	const char* GetName() const { return m_Name.c_str(); }
	int GetFrameType() const { return m_iFrameType; }
	// Takes the child over.
	CFrame* AddChild(std::unique_ptr<CFrame> child);
	size_t GetChildCount() const { return m_Children.size(); }
	CFrame* GetChild(size_t index) const { return m_Children[index].get(); }
	// No frame links in the stand-in.
	CFrame* GetFrameLink() const { return nullptr; }
	// The frame itself for a mesh frame, else null.
	CFrame* GetMeshedFrame() { return m_iFrameType == kMeshFrame ? this : nullptr; }
	// The box in the frame's local coordinates, and moved by the instance's
	// matrix; false for an instance without data.
	void SetOrientedBox(const COrientedBoundingBox3D& box) { m_Box = box; }
	bool CalcTransformedOBBox(COrientedBoundingBox3D& out, int instanceId);

	// The three axes and the position from which the frame explosion builds
	// the frame's reference matrix.
	base::SVector3D m_vReference[4];
	int32_t m_iDamageLevel = -1;

private:
	std::string m_Name;
	int m_iFrameType;
	std::vector<std::unique_ptr<CFrame>> m_Children;
	std::vector<CFrameInstanceData> m_Instances;
	COrientedBoundingBox3D m_Box;
};

// The frame debug renderer: the model's root frame, the vector drawing system,
// the model instance (-1 for none) and the placed object's SGP id. Draws
// nothing in the stand-in.
class CFrameHelper
{
public:
	CFrameHelper() = default;
	CFrameHelper(const CFrameHelper&) = default;
	CFrameHelper& operator=(const CFrameHelper&) = default;
	virtual ~CFrameHelper() = default;

	virtual void RenderFrames(const char* prefix);
	virtual void Render();
	virtual void RenderHelpers(CFrame* frame, const char* prefix, bool recursive);

	void SetBaseFrame(CFrame* frame) { m_pBaseFrame = frame; }
	void SetVectorSystem(C2DVectorSystem* vectors) { m_pVectorSystem = vectors; }
	void SetInstanceID(int id) { m_iInstanceID = id; }
	void SetSGPID(long id) { m_lSGPID = id; }
	CFrame* GetBaseFrame() const { return m_pBaseFrame; }
	int GetInstanceID() const { return m_iInstanceID; }
	long GetSGPID() const { return m_lSGPID; }

protected:
	CFrame* m_pBaseFrame = nullptr;
	C2DVectorSystem* m_pVectorSystem = nullptr;
	int m_iInstanceID = -1;
	long m_lSGPID = 0;
};
