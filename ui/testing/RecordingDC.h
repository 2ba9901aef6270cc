// A drawing context for widget tests: it draws nothing and records the
// tiles, texts and markup it is asked to draw, with fixed metrics (every
// character kCharWidth wide, every line lineHeight high), so that a test can
// read what a window drew and where. Main thread only.
#pragma once

#include "ui/2DDC.h"

#include <cstdint>
#include <string>
#include <vector>

namespace uitesting {

class CRecordingDC : public O2DS::I2DDC
{
public:
	static constexpr int kCharWidth = 8;

	struct STile
	{
		O2DS::C2DRect rect;
		uint32_t surface;
		uint32_t colour;
		int index;
	};
	struct SText
	{
		O2DS::C2DRect rect;  // the layout rectangle (zero without one)
		std::string text;    // UTF-8
		int caret;
		uint32_t colour;
		uint32_t font;
		uint32_t flags;
		float scale;
	};

	CRecordingDC() = default;
	void Clear();
	// "begin", "end", "markup" in the order they came.
	std::vector<std::string> events;
	std::vector<STile> tiles;
	std::vector<SText> texts;
	int lineHeight = 12;
	int parses = 0;
	int markups = 0;
	int measures = 0;

	const STileDefinition* GetTileDefinition(int) override { return nullptr; }
	void SetEffect(uint32_t) override {}
	void PushColor(uint32_t) override {}
	void ReservedSlot(uint32_t) override {}
	uint32_t GetColor() override { return 0; }
	void SelectFont(uint32_t) override {}
	void SelectFontByName(const char*) override {}
	void BeginPass() override { events.push_back("begin"); }
	void BeginPassWithEffect(uint32_t, uint32_t) override { events.push_back("begin"); }
	void EndPass() override { events.push_back("end"); }
	void DrawTile(const O2DS::C2DRect& rect, uint32_t surface, uint32_t colour, int index, bool) override
	{
		tiles.push_back({rect, surface, colour, index});
	}
	void OnOpen(const char*, base::TXMLAttributes*) override {}
	void OnClose(const char*) override {}
	void OnCDATA(const char*) override {}
	void OnFinishedXML() override {}
	void OnBeginXML() override {}
	void SetUserColor(int, uint32_t) override {}
	void SetFontAlias(uint32_t, uint32_t) override {}
	uint32_t GetUserColor(int) override { return 0; }
	uint32_t GetFontAlias(uint32_t alias) override { return alias; }
	void SetAuxColor(uint32_t) override {}
	void SetAuxPointer(void*) override {}
	uint32_t GetAuxColor() override { return 0; }
	void* GetAuxPointer() override { return nullptr; }
	uint32_t GetTeamColor(int) override { return 0; }
	void DrawText(O2DS::STextOutput& out, const base::CUniString& text, int caret) override;
	void MeasureText(const O2DS::STextOutput& out, const base::CUniString& text, O2DS::C2DPoint& size) override;
	// "left", "right", "centerx", "top", "bottom", "centery" and "break".
	uint32_t ParseTextFlags(const char* words) override;
	base::CStdXMLTreeNode* ParseMarkup(const char* text, int length) override;
	void DrawMarkup(const int[4], const base::CStdXMLTreeNode*) override
	{
		++markups;
		events.push_back("markup");
	}
	void NewLine(const O2DS::C2DRect&, int) override {}
	int GetLineHeight() override { return lineHeight; }
	int GetFontHeight(uint32_t) override { return lineHeight; }
	int GetFontHeightByName(const char*) override { return lineHeight; }
	void SetLineHeight(uint16_t) override {}
	void SetClipRect(const int rect[4]) override;
	void ResetClipRect() override;
	const int* GetClipRect() const override { return m_Clip; }
	void ResetState() override {}
	void SetPassCount(int) override {}
	int GetPassCount() override { return 1; }

	// The texts drawn, joined by "|".
	std::string Drawn() const;

private:
	int m_Clip[4] = {0, 0, 1 << 20, 1 << 20};
};

}  // namespace uitesting
