// The text windows of the user interface: C2DTextWindow ("text", one block
// of text, also a list box of clickable lines, the base of the buttons and
// the text edit window), C2DMultiTextWindow ("multitext", short texts placed
// per frame at screen points or projected scene positions) and
// C2DXMLTextWindow ("xmltext", markup parsed once per change).
//
// Texts carry server names and chat: tile-mask codes outside 1..0xFFFE drop
// their sequence, line counting reads at most kTextBufferChars characters,
// and the markup goes through the drawing context's bounded parser. Main
// thread only.
#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "base/UniString.h"
#include "base/Vector3D.h"
#include "ui/2DDC.h"
#include "ui/Window.h"

#include <algorithm>
#include <cstdint>

namespace O2DS {

constexpr int kNoCaret = -1;
constexpr uint32_t kMultiTextCapacity = 16;
constexpr uint32_t kMaxTileMaskCode = 0xFFFE;

class C2DTextWindow : public I2DWindow
{
public:
	C2DTextWindow();
	C2DTextWindow(I2DWindow* parent, long x, long y, long width, long height);
	static I2DWindow* Construct2DWindow(I2DWindow* parent);

	~C2DTextWindow() override = default;
	const char* GetClassNameA() const override { return "text"; }
	void GetContentSize(C2DPoint& out) const override;
	void Create() override;
	void LocalLayout() override;
	bool OnClick(EMouseBtns button) override;
	bool OnHilite(bool hilite) override;
	void OnRender(I2DDC* dc) override;
	void OnOpen(const char* tag, base::TXMLAttributes* attributes) override;
	bool OnVirtualKeyDown(uint16_t key) override { return I2DWindow::OnVirtualKeyDown(key); }
	void setUniTextInternal() override;
	// Draws the text in the client area the way this window draws its own,
	// with the caret before character caret (kNoCaret: none).
	virtual void RenderUniText(I2DDC* dc, const base::CUniString& text, int caret);

	// The 8-bit text of line index (valid until the next call), or "".
	const char* GetLine(uint32_t index);
	uint32_t GetVisibleLines() const { return m_uLineHeight ? uint32_t(std::max(m_ClientRect.Height(), 0)) / m_uLineHeight : 0; }
	uint32_t GetLineHeight() const { return m_uLineHeight; }
	void SetFCC(uint32_t code) { m_uFcc = code; }
	uint32_t SetFCC() const { return m_uFcc; }
	uint32_t GetClickedLine() const { return m_uClickedLine; }
	uint32_t GetHilitedLine() const { return m_uHilitedLine; }
	uint32_t GetLineCount() const { return m_uLineCount; }
	bool IsListBox() const { return m_bListBox; }
	float GetTextScale() const { return m_fTextScale; }
	uint32_t GetTextFlags() const { return m_uTextFlags; }
	uint32_t GetHiliteTextColor() const { return m_uHiliteTextColor; }
	const base::CUniString& GetTileMask() const { return m_TileMask; }
	const base::CUniString& GetCaretText() const { return m_CaretText; }

	// The text with its tile-mask sequences replaced by the characters they
	// code (see the header comment).
	static void UnmaskText(base::CUniString& text, const base::CUniString& mask);

protected:
	// The width and height the text takes, unbroken, in this window's font.
	C2DPoint textSize(I2DDC* dc, const base::CUniString& text, float scale) const;
	// Splits the text into lines as list boxes do; the count.
	uint32_t splitLines(uint32_t wanted, base::CString* line) const;

	uint32_t m_uClickedLine = 0;
	uint32_t m_uHilitedLine = 0;
	base::CUniString m_TileMask;
	base::CUniString m_CaretText;
	uint32_t m_uFcc = 0;
	uint32_t m_uHiliteTextColor = 0;
	float m_fTextScale = 1.0f;
	uint32_t m_uTextFlags = 0;
	uint32_t m_uLineHeight = 0;
	base::CString m_LineBuffer;
	bool m_bListBox = false;
	int32_t m_iListItemTile = -1;
	uint32_t m_uLineCount = 0;
};

class C2DMultiTextWindow : public C2DTextWindow
{
public:
	C2DMultiTextWindow();
	C2DMultiTextWindow(I2DWindow* parent, long x, long y, long width, long height);
	static I2DWindow* Construct2DWindow(I2DWindow* parent);

	~C2DMultiTextWindow() override;
	const char* GetClassNameA() const override { return "multitext"; }
	void Create() override;
	void OnRender(I2DDC* dc) override;

	void AddTextPosition(const C2DPoint& point, const base::CUniString& text, uint32_t colour);
	void AddTextPosition(const C2DPoint& point, const char* text, uint32_t colour);
	void AddTextPosition(const base::SVector3D& position, const base::CUniString& text, uint32_t colour);
	void AddTextPosition(const base::SVector3D& position, const char* text, uint32_t colour);
	void AddTextCenterPosition(const C2DPoint& point, const base::CUniString& text, uint32_t colour);
	void AddTextCenterPosition(const C2DPoint& point, const char* text, uint32_t colour);
	// Frees every item record for reuse.
	void Flush();
	void SetUseStencilMask(bool on) { m_bUseStencilMask = on; }
	bool UsesStencilMask() const { return m_bUseStencilMask; }
	// Records made so far (in use or free).
	uint32_t RecordCount() const { return m_Items.GetSize(); }

private:
	struct SItem
	{
		uint32_t colour = 0;
		base::SVector3D position;
		int32_t x = 0, y = 0;
		base::CUniString text;
		bool inUse = false;
		bool screenPlaced = false;
	};
	SItem* freeRecord();
	void setStencil(I2DDC* dc, bool on);

	base::TArray<SItem*> m_Items;
	bool m_bUseStencilMask = false;
};

class C2DXMLTextWindow : public I2DWindow
{
public:
	C2DXMLTextWindow();
	C2DXMLTextWindow(I2DWindow* parent, long x, long y, long width, long height);
	static I2DWindow* Construct2DWindow(I2DWindow* parent);

	~C2DXMLTextWindow() override;
	const char* GetClassNameA() const override { return "XMLText"; }
	using I2DWindow::SetUniText;
	void SetUniText(const base::CUniString& text) override;
	void Create() override;
	void OnRender(I2DDC* dc) override;
	void OnOpen(const char* tag, base::TXMLAttributes* attributes) override;

	void SetXML(const char* markup);
	const base::CString& GetXML() const { return m_Source; }
	uint32_t GetVisibleLines() const { return m_uLineHeight ? uint32_t(std::max(m_ClientRect.Height(), 0)) / m_uLineHeight : 0; }
	uint32_t GetLineHeight() const { return m_uLineHeight; }
	// Times the markup was parsed.
	uint32_t ParseCount() const { return m_uParses; }

private:
	base::CString m_Source;
	bool m_bDirty = false;
	base::CStdXMLTreeNode* m_pParsed = nullptr;
	uint32_t m_uFcc = 0;
	uint32_t m_uLineHeight = 0;
	uint32_t m_uParses = 0;
};

// Listener lists of the widgets: an entry is added once (null never) and
// removed with its first occurrence.
template <class T>
void AddOnce(base::TArray<T*>& list, T* entry)
{
	for (uint32_t i = 0; i < list.GetSize(); ++i)
		if (list[i] == entry)
			return;
	if (entry)
		list.Add(entry);
}
template <class T>
void RemoveOnce(base::TArray<T*>& list, T* entry)
{
	for (uint32_t i = 0; i < list.GetSize(); ++i)
		if (list[i] == entry) {
			list.Delete(i);
			return;
		}
}

// The parent a factory makes its window under: the given one, else the
// application's root.
I2DWindow* FactoryParent(I2DWindow* parent);

// The factory of a window class: the window under FactoryParent, 200 by 50
// at (0, 0), after its Create.
template <class TWindow>
I2DWindow* ConstructWindow(I2DWindow* parent)
{
	auto* window = new TWindow(FactoryParent(parent), 0, 0, 200, 50);
	window->Create();
	return window;
}

// The application's drawing context (null without one).
I2DDC* AppDC();
// The font height of the code as a line height (0 without a context).
uint32_t LineHeightOf(uint32_t code);

}  // namespace O2DS
