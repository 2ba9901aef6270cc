// The loading screen of the scene renderer: a full-screen picture with a thin
// bar along the bottom edge that shades from green to red, each frame drawn
// and presented at once, outside the frame loop, at most one per 20 ms. The
// step count grows across loading phases and is never reset. Main thread only.
#pragma once

#include <cstdint>

class IBrellTexture;
class ImageHelper;

constexpr uint32_t kLoadingBarSteps = 8700;     // steps of a full bar
constexpr uint32_t kLoadingRedrawMs = 20;
constexpr uint32_t kLoadingBarHeight = 4;
constexpr uint32_t kLoadingBarLeftTexel = 0xFF00FF00u;
constexpr uint32_t kLoadingBarRightTexel = 0xFFFF0000u;

class CLoadingScreen
{
public:
	CLoadingScreen() = default;
	CLoadingScreen(const CLoadingScreen&) = delete;
	CLoadingScreen& operator=(const CLoadingScreen&) = delete;
	~CLoadingScreen();

	// The image (a file the image helper reads) as the new background; a file
	// it refuses, or no helper, leaves none. With drawNow a frame as
	// ShowBar(true).
	void Show(const char* imagePath, bool drawNow, ImageHelper* images);
	void ShowBar(bool advance);

	uint32_t GetSteps() const { return m_uSteps; }
	IBrellTexture* GetBackground() const { return m_pBackground; }
	IBrellTexture* GetBar() const { return m_pBar; }

private:
	void CreateBar();

	IBrellTexture* m_pBackground = nullptr;  // "backscreen", one reference
	IBrellTexture* m_pBar = nullptr;         // "loadbar", one reference
	uint32_t m_uSteps = 0;
	bool m_bTimeTaken = false;
	uint32_t m_uLastDrawMs = 0;
};
