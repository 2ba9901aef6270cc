// The drawing context: O2DS::I2DDC over the glyph batcher. It draws tiles of
// the surfaces as clipped quads, lays text out with its inline codes, wraps,
// tab stops, alignment and caret, draws the small text markup (TK, BR,
// FONT), and keeps the colour tables, font aliases and caret that layouts
// set.
//
// Inline codes, read only inside the text: "^" and a hexadecimal digit push
// user colour 0..15, "^?" pops back to the previous colour, "^x" keeps the
// colour with the text's alpha; "|abcd|" switches the font; "%hh%" draws tile
// hh of the current surface. Pen, layout and clip rectangles, line height and
// colour stack are per-frame state (ResetState); colours, aliases, tab width
// and caret persist. A chat line's codes and markup change only the text they
// draw: a "^?" never pops colours its text did not push, a closing FONT pops
// only the colour its opening pushed, and the layout tags are not taken from
// markup. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/XMLParser.h"
#include "ui/2DDC.h"
#include "ui/GlyphBatcher.h"

#include <cstdint>
#include <vector>

namespace O2DS {

constexpr int kUserColors = 16;
constexpr int kFixedUserColors = 8;
constexpr int kTeamColors = 4;
constexpr int kFontAliasBuckets = 17;
constexpr int kDefaultCaretIndex = 95;
constexpr int kMarkupChars = 255;       // of an invalid text in the message and the tree
constexpr int kMarkupFontNameChars = 31;
constexpr int kColourValueChars = 31;
constexpr float kMinTextScale = 1.0f / 16.0f;
constexpr float kMaxTextScale = 16.0f;
constexpr float kMaxTileSize = 16384.0f;  // a drawn tile's width and height at most
constexpr float kTexelNudge = 0.000390625f;
constexpr uint32_t kUnsetColour = 0xFFFF00FF;
constexpr uint32_t kConfigurableColour = 0xB2FF00FF;
constexpr uint32_t kUnparsedFontColour = 0xFF0000FF;

class C2DDC final : public I2DDC, public CGlyphBatcher
{
public:
	C2DDC();
	~C2DDC() override;

	const STileDefinition* GetTileDefinition(int index) override;
	void SetEffect(uint32_t) override {}
	void PushColor(uint32_t colour) override;
	void ReservedSlot(uint32_t) override {}
	uint32_t GetColor() override { return GetBatchColor(); }
	void SelectFont(uint32_t code) override;
	void SelectFontByName(const char* name) override;
	void BeginPass() override;
	void BeginPassWithEffect(uint32_t colour, uint32_t effect) override;
	void EndPass() override;
	void DrawTile(const C2DRect& rect, uint32_t surface, uint32_t colour, int index, bool keepLineHeight) override;
	void OnOpen(const char* name, base::TXMLAttributes* attributes) override;
	void SetUserColor(int index, uint32_t colour) override;
	void SetFontAlias(uint32_t alias, uint32_t font) override;
	uint32_t GetUserColor(int index) override;
	uint32_t GetFontAlias(uint32_t alias) override;
	void SetAuxColor(uint32_t colour) override { m_uAuxColor = colour; }
	void SetAuxPointer(void* pointer) override { m_pAuxPointer = pointer; }
	uint32_t GetAuxColor() override { return m_uAuxColor; }
	void* GetAuxPointer() override { return m_pAuxPointer; }
	uint32_t GetTeamColor(int team) override;
	void DrawText(STextOutput& out, const base::CUniString& text, int caret) override;
	void MeasureText(const STextOutput& out, const base::CUniString& text, C2DPoint& size) override;
	uint32_t ParseTextFlags(const char* words) override;
	base::CStdXMLTreeNode* ParseMarkup(const char* text, int length) override;
	void DrawMarkup(const int rect[4], const base::CStdXMLTreeNode* node) override;
	void NewLine(const C2DRect& layout, int height) override;
	int GetLineHeight() override { return m_iLineHeight; }
	int GetFontHeight(uint32_t code) override;
	int GetFontHeightByName(const char* name) override;
	void SetLineHeight(uint16_t height) override { m_iLineHeight = height; }
	void SetClipRect(const int rect[4]) override;
	void ResetClipRect() override;
	const int* GetClipRect() const override { return m_Clip; }
	void ResetState() override;
	void SetPassCount(int count) override { m_iPassCount = count; }
	int GetPassCount() override { return m_iPassCount; }

	// The markup's visitor.
	void OnCDATA(const char*) override {}
	void OnClose(const char* name) override;
	void OnFinishedXML() override {}
	void OnBeginXML() override {}

	// --- What tests look at ---
	const int* GetPen() const { return m_Pen; }
	const C2DRect& GetLayoutRect() const { return m_Layout; }
	float GetMarkupScale() const { return m_fMarkupScale; }
	uint32_t GetCurrentFont() const { return m_uCurrentFont; }
	uint32_t GetLastFontSwitch() const { return m_uLastFontSwitch; }
	uint32_t GetColorStackDepth() const { return m_ColorStack.GetSize(); }
	int GetTabWidth() const { return m_iTabWidth; }
	uint32_t GetCaretSurface() const { return m_uCaretSurface; }
	int GetCaretIndex() const { return m_iCaretIndex; }

private:
	struct SAlias
	{
		uint32_t alias;
		uint32_t font;
		SAlias* next;
	};

	// One DrawText's working state.
	struct SLayout
	{
		STextOutput* out;
		const base::CUniString* text;
		uint32_t flags;
		float scale;
		uint32_t colourFloor;  // "^?" pops no colour below this depth
		bool measuring;
	};

	void PopColor();
	void SelectFontWithFallback(uint32_t code);
	// Back to a font remembered before (0: none) and its line height.
	void RestoreFont(uint32_t font, int lineHeight);
	void ClearAliases();
	void OnLayoutTag(const char* name, base::TXMLAttributes& attributes);
	void OnMarkupOpen(const char* name, base::TXMLAttributes* attributes);

	void LayoutLines(int caret);
	void DrawRange(uint32_t first, uint32_t end, int width, int caret);
	int MeasureRange(uint32_t first, uint32_t end);
	void DrawTileRecord(const STileDefinition* tile);
	void DrawCaret(uint32_t index);

	int m_Clip[4] = {};
	int m_Pen[4] = {};  // x, y, extent (furthest x), a fourth value kept with them
	C2DRect m_Layout;
	int m_iLineHeight = 0;
	int m_iTabWidth = 0;
	float m_fMarkupScale = 1.0f;
	uint32_t m_uCurrentFont = 0;
	uint32_t m_uLastFontSwitch = 0;
	uint32_t m_uAuxColor = kUnsetColour;
	void* m_pAuxPointer = nullptr;
	uint32_t m_TeamColors[kTeamColors];
	uint32_t m_UserColors[kUserColors];
	SAlias* m_Aliases[kFontAliasBuckets] = {};
	base::TArray<uint32_t> m_ColorStack;
	uint32_t m_uCaretSurface;
	int m_iCaretIndex = kDefaultCaretIndex;
	base::CStdXMLParser m_Parser;

	SLayout* m_pLayout = nullptr;       // the DrawText under way
	bool m_bInMarkup = false;
	std::vector<bool> m_FontPushes;     // per open FONT element: it pushed a colour
};

}  // namespace O2DS
