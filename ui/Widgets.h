// The small widgets of the user interface: C2DButton ("button", background
// tile by state), C2DRadioButton ("radio", a check box or a radio button of
// a group of siblings), C2DSelector ("selector", one of a list of texts,
// stepped by two child buttons), C2DMouseWindow ("mouse", the drawn cursor)
// and CWidget, the base of the list widgets. Main thread only.
#pragma once

#include "base/Array.h"
#include "ui/TextWindow.h"
#include "ui/Window.h"
#include "ui/WindowFrame.h"

#include <cstdint>

namespace O2DS {

class C2DButton : public C2DTextWindow
{
public:
	enum EState : int
	{
		STATE_NORMAL = 0,
		STATE_PRESSED = 1,
		STATE_HOVER = 2,
		STATE_DISABLED = 3,
	};

	C2DButton() = default;
	C2DButton(I2DWindow* parent, long x, long y, long width, long height) : C2DTextWindow(parent, x, y, width, height) {}
	static I2DWindow* Construct2DWindow(I2DWindow* parent);

	~C2DButton() override = default;
	const char* GetClassNameA() const override { return "button"; }
	void Create() override;
	bool OnClick(EMouseBtns button) override;
	void OnRender(I2DDC* dc) override;
	void OnOpen(const char* tag, base::TXMLAttributes* attributes) override;
	virtual int GetNumStates() { return m_iNumStates; }
	virtual int GetButtonState() { return m_iButtonState; }

	// The background tile of the state.
	int32_t TileOfState(int state) const;

private:
	int32_t m_iButtonState = STATE_NORMAL;
	int32_t m_iNumStates = 0;
	int32_t m_iHiliteTile = -1;
};

class C2DRadioButton : public C2DTextWindow
{
public:
	C2DRadioButton() = default;
	C2DRadioButton(I2DWindow* parent, long x, long y, long width, long height)
	    : C2DTextWindow(parent, x, y, width, height)
	{
	}
	static I2DWindow* Construct2DWindow(I2DWindow* parent);

	~C2DRadioButton() override = default;
	const char* GetClassNameA() const override { return "radio"; }
	void Create() override;
	bool OnClick(EMouseBtns button) override;
	bool OnMouseEnter() override;
	bool OnHilite(bool hilite) override;
	void OnRender(I2DDC* dc) override;
	void OnOpen(const char* tag, base::TXMLAttributes* attributes) override;

	bool IsChecked() const { return m_bChecked; }
	bool IsRadio() const { return m_bRadio; }
	void Check();
	void UnCheck();
	void Toggle();

private:
	int32_t m_iCheckedTile = -1;
	int32_t m_iUncheckedTile = -1;
	CWindowFrame m_CheckedFrame;
	bool m_bChecked = false;
	bool m_bRadio = false;
};

class C2DSelector;

// Kept by the selector; it calls none of them (selection changes reach the
// selector's window listeners as clicks).
class ISelectorListener
{
public:
	virtual void OnSelectionChanged(C2DSelector* selector, int selection) = 0;

protected:
	~ISelectorListener() = default;
};

class C2DSelector : public C2DTextWindow
{
public:
	C2DSelector();
	C2DSelector(I2DWindow* parent, long x, long y, long width, long height);
	static I2DWindow* Construct2DWindow(I2DWindow* parent);

	~C2DSelector() override;
	const char* GetClassNameA() const override { return "selector"; }
	void Create() override;
	// Clicks on the selector's own area do nothing.
	bool OnClick(EMouseBtns) override { return true; }
	void OnOpen(const char* tag, base::TXMLAttributes* attributes) override;

	// Elements are copied; the same pointer is not added twice.
	virtual void AddElement(const char* text);
	virtual void RemoveElement(const char* text);
	virtual void FlushElements();
	virtual int GetNumElements() { return int(m_Elements.GetSize()); }
	virtual void AddSelectionListener(ISelectorListener* listener);
	virtual void RemoveSelectionListener(ISelectorListener* listener);
	virtual void SetSelection(int selection);
	virtual int GetSelection() { return m_iSelection; }
	virtual int GetLastClick() { return m_iLastClick; }

	bool Wraps() const { return m_bWrap; }
	const char* GetElement(int index) const;
	// The child buttons (null when missing or gone).
	I2DWindow* IncrementButton() const;
	I2DWindow* DecrementButton() const;
	// A "button" child made from the named template window with the
	// alignment; null without the template.
	I2DWindow* CreateChildButtons(const char* templateName, const char* align);

private:
	class CButtonListener : public CDefaultWindowListener
	{
	public:
		explicit CButtonListener(C2DSelector& owner) : m_Owner(owner) {}
		void OnClick(I2DWindow* window, EMouseBtns button) override { m_Owner.onButtonClick(window, button); }

	private:
		C2DSelector& m_Owner;
	};
	struct SElement
	{
		const char* caller;  // what the caller passed, for the same-pointer test
		char* copy;
	};

	void onButtonClick(I2DWindow* window, EMouseBtns button);
	void adjustBoundaries();
	void showSelection();
	I2DWindow* button(uint32_t id) const;

	CButtonListener m_ButtonListener{*this};
	bool m_bWrap = false;
	base::TArray<SElement> m_Elements;
	int32_t m_iSelection = 0;
	uint32_t m_uIncrement = 0;  // window ids of the buttons
	uint32_t m_uDecrement = 0;
	int32_t m_iLastClick = 0;
	base::TArray<ISelectorListener*> m_SelectionListeners;
};

class C2DMouseWindow : public I2DWindow
{
public:
	C2DMouseWindow() = default;
	C2DMouseWindow(I2DWindow* parent, long x, long y, long width, long height)
	    : I2DWindow(parent, int32_t(x), int32_t(y), int32_t(width), int32_t(height))
	{
	}
	static I2DWindow* Construct2DWindow(I2DWindow* parent);

	~C2DMouseWindow() override = default;
	const char* GetClassNameA() const override { return "mouse"; }
	void OnRender(I2DDC* dc) override;
	void OnOpen(const char* tag, base::TXMLAttributes* attributes) override;
	void GetMousePosition(C2DPoint& out) const;
	C2DPoint Hotspot() const { return {m_iOffsetX, m_iOffsetY}; }

private:
	int32_t m_iOffsetX = 0;
	int32_t m_iOffsetY = 0;
};

class CWidget : public I2DWindow
{
public:
	CWidget() = default;
	CWidget(I2DWindow* parent, long x, long y, long width, long height)
	    : I2DWindow(parent, int32_t(x), int32_t(y), int32_t(width), int32_t(height))
	{
	}
	static I2DWindow* Construct2DWindow(I2DWindow* parent);

	~CWidget() override = default;
	const char* GetClassNameA() const override { return "widget"; }
	void Create() override { m_uWidgetValue = 0; }
	void OnRender(I2DDC* dc) override { I2DWindow::OnRender(dc); }

protected:
	uint32_t m_uWidgetValue = 0;
};

}  // namespace O2DS
