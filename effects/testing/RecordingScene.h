// A scene renderer for the effects tests: the scene's own renderer
// (CBrell3D, with the managers it makes and registers), which while it lives
// is IBrell3D::m_pSingleton (the one before comes back when it goes).
//
// Box visibility is the test's to choose (every box by default). With
// recording billboards (the default) the scene's shared billboard renderer
// is a recording one (Billboards()), whose custom objects DrawTransparent
// draws, larger depth first; otherwise it is the scene's own, and
// DrawTransparent is the scene's transparent pass. Main thread only.
#pragma once

#include "effects/testing/RecordingBillboardRenderer.h"
#include "render/scene/SceneRenderer.h"

#include <functional>

namespace effectstest {

class CRecordingScene : public CBrell3D
{
public:
	using TVisibility = std::function<bool(const base::SVector3D& minimum, const base::SVector3D& maximum)>;

	explicit CRecordingScene(bool recordingBillboards = true);
	~CRecordingScene() override;

	bool IsBoxVisible(const base::SVector3D& minimum, const base::SVector3D& maximum) override;
	IBrellBillboardRenderer* GetBillboardRenderer() override;

	// Null: every box is seen.
	void SetVisibility(TVisibility visibility) { m_Visibility = std::move(visibility); }
	void SetSceneOffset(const base::SVector3D& offset) { m_vSceneOffset = offset; }
	CRecordingBillboardRenderer& Billboards() { return m_Recorder; }
	// The transparent pass: what the shared billboard renderer holds is drawn
	// and forgotten.
	void DrawTransparent();

private:
	IBrell3D* m_pSaved;
	bool m_bRecordingBillboards;
	TVisibility m_Visibility;
	CRecordingBillboardRenderer m_Recorder;
};

}  // namespace effectstest
