/*
 * Draws the profiler's report over the finished frame through the surface manager's 2D drawing
 * context. UpdateProfileReport lends the single sink a context only while the profiler's Update
 * runs, and Update calls DrawText back once for each line.
 */
#include "engine/startup/ProfileReport.h"

#include "base/Global.h"
#include "render/device/Brell3DHal.h"
#include "ui/2DDC.h"
#include "ui/SurfaceManager.h"
#include "ui/TextWindow.h"

namespace engine {

void CProfileTextSink::DrawText(int x, int y, const char* text)
{
	if (!m_pDC || !text)
		return;
	O2DS::C2DRect rect{x, y, base::osGlobal.ClientWidth, base::osGlobal.ClientHeight};
	O2DS::STextOutput out;
	out.pRect = &rect;
	out.fccFont = O2DS::FourCCOf("cons");
	out.dwColor = kProfileReportColour;
	out.bDraw = 1;
	out.dwFlags = O2DS::TEXT_LEFT | O2DS::TEXT_TOP | O2DS::TEXT_NOFORMAT;
	m_Line = text;
	m_pDC->DrawText(out, m_Line, O2DS::kNoCaret);
}

CProfileTextSink& ProfileTextSink()
{
	static CProfileTextSink s_Sink;
	return s_Sink;
}

void UpdateProfileReport(bool draw)
{
	bprof::IBrellProfile* profiler = bprof::IBrellProfile::pProfiler;
	if (!profiler || !profiler->IsReportShown())
		return;
	// Any missing piece leaves dc null: no drawing asked for, no surface manager or no 3D device.
	// Update then still runs, but the sink drops its lines.
	CSurfaceManager* surfaces = draw ? CSurfaceManager::GetSurfaceManager() : nullptr;
	O2DS::I2DDC* dc = surfaces ? surfaces->Get2DDC() : nullptr;
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		dc = nullptr;
	CProfileTextSink& sink = ProfileTextSink();
	sink.SetDC(dc);
	if (dc) {
		device->BeginScene();
		dc->BeginPass();
		dc->ResetState();
	}
	profiler->Update(kProfileReportX, kProfileReportY);
	if (dc) {
		dc->EndPass();
		device->EndScene();
	}
	// Cleared so that no DrawText arriving outside this frame's pass can reach the context.
	sink.SetDC(nullptr);
}

}  // namespace engine
