// The fake rasteriser of the tests: faces of fixed, predictable metrics
// that need no font files.
//
// A face of pixel size s has its baseline s pixels below the cell top and a
// cell height of s + s / 4. A character's cell is s / 2 + 1 pixels wide
// (bold: one more), unless the test sets a width for its code; the image
// fills the cell from its top down to the baseline. Families in `installed`
// open as they are, any other family opens the first of them, substituted;
// with `installed` empty, or `failAll` set, nothing opens. The rasteriser
// counts what it renders and remembers the folders added.
#pragma once

#include "platform/font/Font.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace font {

class CFakeRasteriser final : public IRasteriser
{
public:
	std::vector<std::string> installed = {"Fake Sans", "Fake Mono"};
	bool failAll = false;
	std::map<uint32_t, int> widths;  // cell widths by character code
	std::vector<std::string> folders;
	std::vector<SFaceRequest> requests;  // every OpenFace, in order
	int rendered = 0;                    // RenderGlyph calls of every face

	bool AddFontFolder(const std::string& posixPath) override;
	std::unique_ptr<IFace> OpenFace(const SFaceRequest& request) override;
};

}  // namespace font
