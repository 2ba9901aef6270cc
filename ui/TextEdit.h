// The text edit window ("textedit"): one-line or multi-line input of chat,
// console lines, names, passwords and addresses, with a caret, typing rules
// (maximum length, allowed and forbidden characters, upper case, a width
// limit), a password mask, a protected prefix and a line history.
//
// Typing is bounded: "max" is kept within 0..kMaxEditLength, the caret
// within the text at every use, and UTF-16 surrogate halves are not taken.
// Main thread only.
#pragma once

#include "base/Array.h"
#include "base/UniString.h"
#include "ui/TextWindow.h"

#include <cstdint>
#include <vector>

namespace O2DS {

constexpr int32_t kMaxEditLength = 4096;
constexpr int32_t kDefaultEditLength = 255;
constexpr uint32_t kCaretAtEnd = uint32_t(-1);

class C2DTextEditWindow;

class ITextEditListener
{
public:
	virtual void OnTextChanged(C2DTextEditWindow* window) = 0;
	virtual void OnTextEntered(C2DTextEditWindow* window) = 0;

protected:
	~ITextEditListener() = default;
};

struct SEditHistory
{
	std::vector<base::CUniString> lines;  // oldest first
	int32_t current = 0;
	uint32_t maximum = 0;
};

class C2DTextEditWindow : public C2DTextWindow
{
public:
	C2DTextEditWindow();
	C2DTextEditWindow(I2DWindow* parent, long x, long y, long width, long height);
	static I2DWindow* Construct2DWindow(I2DWindow* parent);

	~C2DTextEditWindow() override;
	const char* GetClassNameA() const override { return "textedit"; }
	void Create() override;
	void OnOpen(const char* tag, base::TXMLAttributes* attributes) override;
	bool OnChar(uint16_t character) override;
	bool OnVirtualKeyUp(uint16_t key) override { return I2DWindow::OnVirtualKeyUp(key); }
	bool OnVirtualKeyDown(uint16_t key) override;
	void setUniTextInternal() override;
	void RenderUniText(I2DDC* dc, const base::CUniString& text, int caret) override;
	virtual void notifyTextEntered();
	virtual void notifyTextChanged();

	void AddHistoryLine(const base::CUniString& line, uint32_t maximum);
	const SEditHistory* History() const { return m_pHistory; }
	void AddTextEditListener(ITextEditListener* listener);
	void RemoveTextEditListener(ITextEditListener* listener);
	void updatePasswordMask();

	// The caret as a character index inside the text.
	uint32_t GetCaret() const;
	void SetCaret(uint32_t caret) { m_uCaret = caret; }
	uint32_t GetProtectedPrefix() const { return m_uProtected; }
	void SetProtectedPrefix(uint32_t count) { m_uProtected = count; }
	bool IsPassword() const { return m_bPassword; }
	void SetPassword(bool on) { m_bPassword = on; updatePasswordMask(); }
	bool IsCaps() const { return m_bCaps; }
	bool IsMultiline() const { return m_bMultiline; }
	int32_t GetMaxLength() const { return m_iMaxLength; }
	void SetMaxLength(int32_t length);
	bool LimitsToWidth() const { return m_bLimitToWidth; }
	const base::CUniString& GetMaskText() const { return m_MaskText; }
	const base::CUniString& GetAllowed() const { return m_Allowed; }
	const base::CUniString& GetForbidden() const { return m_Forbidden; }

	// The upper-case form of a character by the C.UTF-8 locale's mapping.
	static uint16_t UpperCase(uint16_t character);

private:
	bool keeps(uint16_t character) const;
	void historyStep(int direction);

	bool m_bLimitToWidth = false;
	SEditHistory* m_pHistory = nullptr;
	base::TArray<ITextEditListener*> m_EditListeners;
	uint32_t m_uProtected = 0;
	uint32_t m_uCaret = kCaretAtEnd;
	bool m_bPassword = false;
	char m_cMask = '*';
	bool m_bCaps = false;
	bool m_bMultiline = false;
	int32_t m_iMaxLength = kDefaultEditLength;
	base::CUniString m_MaskText;
	base::CUniString m_Allowed;
	base::CUniString m_Forbidden;
};

}  // namespace O2DS
