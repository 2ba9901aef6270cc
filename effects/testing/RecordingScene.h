// A scene renderer for the effects tests: while it lives it is
// IBrell3D::m_pSingleton (the one before comes back when it goes), with the
// device layer's texture and material managers made and registered as
// objects 10 and 14, as the scene renderer does.
//
// Box visibility is the test's to choose (every box by default); the scene's
// shared billboard renderer is a recording one; pre-transformed objects are
// kept in a log line each and drawn, larger depth first, by
// DrawTransparent, which stands for the scene's transparent pass. Main
// thread only.
#pragma once

#include "effects/testing/CallLog.h"
#include "effects/testing/RecordingBillboardRenderer.h"
#include "engine/standins/Scene.h"

#include <functional>
#include <string>
#include <vector>

namespace effectstest {

class CRecordingScene : public IBrell3D
{
public:
	using TVisibility = std::function<bool(const base::SVector3D& minimum, const base::SVector3D& maximum)>;

	CRecordingScene();
	~CRecordingScene() override;

	void ShowLoadingScreen(const char*, int) override {}
	void UpdateLoadingScreen(int) override {}
	bool IsBoxVisible(const base::SVector3D& minimum, const base::SVector3D& maximum) override;
	IBrellBillboardRenderer* GetBillboardRenderer() override { return &m_Billboards; }
	void AddPreTransformedObject(float depth, TCustomCallback draw, void* first, void* second) override;

	// Null: every box is seen.
	void SetVisibility(TVisibility visibility) { m_Visibility = std::move(visibility); }
	void SetSceneOffset(const base::SVector3D& offset) { m_vSceneOffset = offset; }
	CRecordingBillboardRenderer& Billboards() { return m_Billboards; }
	// "AddPreTransformedObject 12.500" lines.
	const std::vector<std::string>& Calls() const { return m_Log.Calls(); }
	void ClearCalls() { m_Log.Clear(); }
	// Draws the objects added since the last call, larger depth first, and
	// forgets them.
	void DrawTransparent();

private:
	struct SObject
	{
		float depth;
		TCustomCallback draw;
		void* first;
		void* second;
	};

	IBrell3D* m_pSaved;
	CCallLog m_Log;
	TVisibility m_Visibility;
	CRecordingBillboardRenderer m_Billboards;
	std::vector<SObject> m_Objects;
};

}  // namespace effectstest
