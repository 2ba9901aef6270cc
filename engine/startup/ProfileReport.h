// The profiler's report on the screen: a text sink over the user interface's
// drawing context (the surface manager's), in the fixed-width console font
// "cons", and the frame's call of the profiler's Update while the report is
// shown (the console command "profile"). The lines are drawn in a pass of
// their own over the finished frame, before it is presented (a glyph drawn
// for the first time shows from the next frame on, once the frame's font
// texture update has taken it); without a drawing context (the dedicated
// server) Update still runs and draws nothing. Main thread only.
#pragma once

#include "base/Profiler.h"
#include "base/UniString.h"

#include <cstdint>

namespace O2DS {
class I2DDC;
}

namespace engine {

// The report's top left, in pixels: below the console's lines and input.
constexpr int kProfileReportX = 8;
constexpr int kProfileReportY = 220;
constexpr uint32_t kProfileReportColour = 0xFFFFFFFFu;

class CProfileTextSink final : public bprof::IProfileTextSink
{
public:
	// Each line as it is: its "^", "|" and "%" are drawn, not read as codes.
	void DrawText(int x, int y, const char* text) override;
	// Where the lines go; null drops them. Not owned.
	void SetDC(O2DS::I2DDC* dc) { m_pDC = dc; }

private:
	O2DS::I2DDC* m_pDC = nullptr;
	base::CUniString m_Line;  // reused, so that a steady report allocates nothing
};

// The one sink of the process, given to the profiler at start-up.
CProfileTextSink& ProfileTextSink();

// Once a frame: while the report is shown, the profiler's Update; its lines
// are drawn when `draw` is set (the frame was rendered) and there is a
// drawing context.
void UpdateProfileReport(bool draw);

}  // namespace engine
