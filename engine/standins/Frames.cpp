/*
 * Implements the frames of a model tree and the frame debug renderer. A frame owns its children
 * and one data record per instance, each starting visible with an identity matrix; its oriented
 * box is kept in local coordinates and moved into an instance's space only when asked.
 * CFrameHelper's render calls only note themselves in the journal.
 */
#include "engine/standins/Frames.h"

#include "base/Brell3DMath.h"
#include "engine/standins/Journal.h"

using engine::standins::NoteRepeated;

CFrameInstanceData::CFrameInstanceData() { base::CBrell3DMath::SetIdentityMatrix(m_Matrix); }

// The reference vectors start as the three unit axes and the origin, and the box as a zero-extent
// box at the origin.
CFrame::CFrame(const char* name, int frameType) : m_Name(name ? name : ""), m_iFrameType(frameType)
{
	m_vReference[0] = base::SVector3D(1.0f, 0.0f, 0.0f);
	m_vReference[1] = base::SVector3D(0.0f, 1.0f, 0.0f);
	m_vReference[2] = base::SVector3D(0.0f, 0.0f, 1.0f);
	m_vReference[3] = base::SVector3D(0.0f, 0.0f, 0.0f);
	m_Box.Center = Mgc::Vector3(0.0f, 0.0f, 0.0f);
	m_Box.Axis[0] = Mgc::Vector3(1.0f, 0.0f, 0.0f);
	m_Box.Axis[1] = Mgc::Vector3(0.0f, 1.0f, 0.0f);
	m_Box.Axis[2] = Mgc::Vector3(0.0f, 0.0f, 1.0f);
	m_Box.Extent[0] = m_Box.Extent[1] = m_Box.Extent[2] = 0.0f;
}

CFrame::~CFrame() = default;

CFrameInstanceData* CFrame::GetInstanceData(int instanceId)
{
	// A negative or too-large id gives null, which CalcTransformedOBBox turns into false.
	if (instanceId < 0 || static_cast<size_t>(instanceId) >= m_Instances.size())
		return nullptr;
	return &m_Instances[static_cast<size_t>(instanceId)];
}

// A negative count empties the records, as zero does; resizing keeps the records that remain.
void CFrame::SetInstanceCount(int count) { m_Instances.resize(count > 0 ? static_cast<size_t>(count) : 0); }

CFrame* CFrame::AddChild(std::unique_ptr<CFrame> child)
{
	m_Children.push_back(std::move(child));
	// The returned pointer stays owned by this frame and remains valid while the frame lives, even
	// as more children are added.
	return m_Children.back().get();
}

bool CFrame::CalcTransformedOBBox(COrientedBoundingBox3D& out, int instanceId)
{
	const CFrameInstanceData* instance = GetInstanceData(instanceId);
	if (!instance)
		return false;
	// Extents are copied unchanged; the centre goes through the full instance matrix and each axis
	// through VectorRotationMatrixMultiply, so a translation moves the box without changing its
	// axes.
	out = m_Box;
	base::SVector3D centre(m_Box.Center);
	base::CBrell3DMath::VectorMatrixMultiply(centre, instance->m_Matrix);
	out.Center = centre;
	for (int i = 0; i < 3; ++i) {
		base::SVector3D axis(m_Box.Axis[i]);
		base::CBrell3DMath::VectorRotationMatrixMultiply(axis, instance->m_Matrix);
		out.Axis[i] = axis;
	}
	return true;
}

void CFrameHelper::RenderFrames(const char*)
{
	static bool logged = false;
	NoteRepeated("CFrameHelper::RenderFrames", logged);
}

void CFrameHelper::Render()
{
	static bool logged = false;
	NoteRepeated("CFrameHelper::Render", logged);
}

void CFrameHelper::RenderHelpers(CFrame*, const char*, bool)
{
	static bool logged = false;
	NoteRepeated("CFrameHelper::RenderHelpers", logged);
}
