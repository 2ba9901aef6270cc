/*
 * Fake faces get their metrics from the pixel size alone and render every character as a solid
 * block, so tests can predict cells and pixel counts exactly. Each face counts its renders in the
 * rasteriser that opened it, through a reference it holds, so the rasteriser must outlive its
 * faces.
 */
#include "platform/font/FontFake.h"

#include <strings.h>

#include <algorithm>

namespace font {

namespace {

class CFakeFace final : public IFace
{
public:
	CFakeFace(CFakeRasteriser& owner, const SFaceRequest& request, SFaceInfo info)
	    : m_Owner(owner), m_Info(std::move(info)), m_iSize(request.pixelSize), m_bBold(request.bold)
	{
	}

	const SFaceInfo& Info() const override { return m_Info; }
	int Ascender() const override { return m_iSize; }
	int CellHeight() const override { return m_iSize + m_iSize / 4; }

	bool RenderGlyph(uint32_t code, SGlyphImage& out) override
	{
		++m_Owner.rendered;
		const auto width = m_Owner.widths.find(code);
		// A width set by the test wins; otherwise size 12 gives 12 / 2 + 1 = 7, and 8 when bold.
		const int advance = width != m_Owner.widths.end() ? width->second : m_iSize / 2 + 1 + (m_bBold ? 1 : 0);
		// Whole bytes a row: an advance of 7 needs 1 byte, and 20 needs 3.
		const int pitch = (advance + 7) / 8;
		// Every render reuses this one buffer, which is why an image lasts only until the face's
		// next call.
		m_Bits.assign(static_cast<size_t>(pitch) * static_cast<size_t>(m_iSize), 0);
		for (int row = 0; row < m_iSize; ++row)
			for (int column = 0; column < advance; ++column)
				m_Bits[static_cast<size_t>(row * pitch + (column >> 3))] |= static_cast<uint8_t>(0x80 >> (column & 7));
		out.bits = m_Bits.data();
		out.pitch = pitch;
		out.width = advance;
		out.rows = m_iSize;
		out.left = 0;
		out.top = 0;
		out.advance = advance;
		return true;
	}

private:
	CFakeRasteriser& m_Owner;
	SFaceInfo m_Info;
	int m_iSize;
	bool m_bBold;
	std::vector<uint8_t> m_Bits;
};

}  // namespace

bool CFakeRasteriser::AddFontFolder(const std::string& posixPath)
{
	folders.push_back(posixPath);
	return true;
}

std::unique_ptr<IFace> CFakeRasteriser::OpenFace(const SFaceRequest& request)
{
	requests.push_back(request);
	// The request is recorded before any refusal, so failed opens also count in requests.
	if (failAll || installed.empty() || request.pixelSize < kMinPixelSize || request.pixelSize > kMaxPixelSize)
		return nullptr;
	SFaceInfo info;
	const auto known = std::find_if(installed.begin(), installed.end(), [&](const std::string& family) {
		return strcasecmp(family.c_str(), request.family.c_str()) == 0;
	});
	info.family = known != installed.end() ? *known : installed.front();
	info.substituted = known == installed.end();
	return std::make_unique<CFakeFace>(*this, request, std::move(info));
}

}  // namespace font
