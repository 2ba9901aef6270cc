/*
 * A scene renderer for tests that is IBrell3D::m_pSingleton for its lifetime, asks a test-set
 * predicate about box visibility, and can send billboards to a recorder instead of the base
 * renderer.
 */
#include "effects/testing/RecordingScene.h"

namespace effectstest {

CRecordingScene::CRecordingScene(bool recordingBillboards)
    : m_pSaved(IBrell3D::m_pSingleton), m_bRecordingBillboards(recordingBillboards)
{
	IBrell3D::m_pSingleton = this;
}

CRecordingScene::~CRecordingScene() { IBrell3D::m_pSingleton = m_pSaved; }

bool CRecordingScene::IsBoxVisible(const base::SVector3D& minimum, const base::SVector3D& maximum)
{
	return !m_Visibility || m_Visibility(minimum, maximum);
}

IBrellBillboardRenderer* CRecordingScene::GetBillboardRenderer()
{
	return m_bRecordingBillboards ? static_cast<IBrellBillboardRenderer*>(&m_Recorder) : CBrell3D::GetBillboardRenderer();
}

void CRecordingScene::DrawTransparent()
{
	// The recorder draws and drops its custom objects in place of the scene's own transparent
	// pass.
	if (m_bRecordingBillboards)
		m_Recorder.Flush(true);
	else
		RenderTransparent();
}

}  // namespace effectstest
