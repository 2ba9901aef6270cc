// The drawing interface of the user interface: O2DS::I2DDC, with the text
// output record and its flags. C2DDC.h holds the one implementation.
#pragma once

#include "base/Com.h"
#include "base/UniString.h"
#include "base/XMLParser.h"
#include "ui/2DGeometry.h"
#include "ui/TileDefinition.h"

#include <cstdint>

namespace O2DS {

enum ETextOutputFlag : uint32_t
{
	TEXT_ALIGN_NONE = 0,
	TEXT_LEFT = 0x1,
	TEXT_RIGHT = 0x2,
	TEXT_CENTERX = 0x4,
	TEXT_TOP = 0x8,
	TEXT_BOTTOM = 0x10,
	TEXT_CENTERY = 0x20,
	TEXT_LINEBREAK = 0x100,
	TEXT_NOFORMAT = 0x200,
	TEXT_IGNOREFORMAT = 0x1000,
	TEXT_IGNOREFONT = 0x2000,
	TEXT_TABBED = 0x4000,
};
constexpr uint32_t kTextHorizontalFlags = TEXT_LEFT | TEXT_RIGHT | TEXT_CENTERX;
constexpr uint32_t kTextVerticalFlags = TEXT_TOP | TEXT_BOTTOM | TEXT_CENTERY;
constexpr uint32_t kTextAlignmentBits = 0xFF;

// What a caller hands to DrawText and MeasureText, with the defaults callers
// start from.
struct STextOutput
{
	C2DRect* pRect = nullptr;  // null: go on at the pen in the layout rectangle
	C2DRect rcOut = {};        // result: 0, 0, width, height
	float fTop = 0.0f;         // the area's top and bottom as the caller knows them
	float fBottom = 0.0f;
	uint32_t fccFont = 0;      // font selected first; 0 keeps the current one
	uint32_t dwColor = 0;      // ARGB
	uint16_t wReserved = 0;
	uint8_t bDraw = 0;         // 0 measures only
	const STileDefinition* pTile = nullptr;  // the tile being drawn
	uint32_t fccEffect = 0;
	float fWidth = -1.0f;      // drawn size of each tile; 0 or less: its own
	float fHeight = -1.0f;
	uint8_t bAdvance = 1;      // the pen moves by each tile's width
	float fScale = 1.0f;
	uint32_t dwFlags = TEXT_LEFT | TEXT_TOP;
};

class I2DDC : public base::IBCom, public base::IXMLDispatch
{
public:
	~I2DDC() override = default;

	virtual const STileDefinition* GetTileDefinition(int index) = 0;
	virtual void SetEffect(uint32_t effect) = 0;
	virtual void PushColor(uint32_t colour) = 0;
	virtual void ReservedSlot(uint32_t value) = 0;
	virtual uint32_t GetColor() = 0;
	virtual void SelectFont(uint32_t code) = 0;
	virtual void SelectFontByName(const char* name) = 0;
	virtual void BeginPass() = 0;
	virtual void BeginPassWithEffect(uint32_t colour, uint32_t effect) = 0;
	virtual void EndPass() = 0;
	virtual void DrawTile(const C2DRect& rect, uint32_t surface, uint32_t colour, int index, bool keepLineHeight) = 0;
	void OnOpen(const char* name, base::TXMLAttributes* attributes) override = 0;
	virtual void SetUserColor(int index, uint32_t colour) = 0;
	virtual void SetFontAlias(uint32_t alias, uint32_t font) = 0;
	virtual uint32_t GetUserColor(int index) = 0;
	virtual uint32_t GetFontAlias(uint32_t alias) = 0;
	virtual void SetAuxColor(uint32_t colour) = 0;
	virtual void SetAuxPointer(void* pointer) = 0;
	virtual uint32_t GetAuxColor() = 0;
	virtual void* GetAuxPointer() = 0;
	virtual uint32_t GetTeamColor(int team) = 0;
	virtual void DrawText(STextOutput& out, const base::CUniString& text, int caret) = 0;
	virtual void MeasureText(const STextOutput& out, const base::CUniString& text, C2DPoint& size) = 0;
	virtual uint32_t ParseTextFlags(const char* words) = 0;
	virtual base::CStdXMLTreeNode* ParseMarkup(const char* text, int length) = 0;
	virtual void DrawMarkup(const int rect[4], const base::CStdXMLTreeNode* node) = 0;
	virtual void NewLine(const C2DRect& layout, int height) = 0;
	virtual int GetLineHeight() = 0;
	virtual int GetFontHeight(uint32_t code) = 0;
	virtual int GetFontHeightByName(const char* name) = 0;
	virtual void SetLineHeight(uint16_t height) = 0;
	virtual void SetClipRect(const int rect[4]) = 0;
	virtual void ResetClipRect() = 0;
	virtual const int* GetClipRect() const = 0;
	virtual void ResetState() = 0;
	virtual void SetPassCount(int count) = 0;
	virtual int GetPassCount() = 0;
};

}  // namespace O2DS
