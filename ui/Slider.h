// The slider ("slider": an integer between a minimum and a maximum, shown by
// a draggable thumb button) and the scroll view ("scrollview": a child view
// scrolled vertically by a slider of its own). Slider arithmetic runs in 64
// bits; positions stay inside the range. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "ui/Window.h"

#include <cstdint>

namespace O2DS {

constexpr int kSliderSignal = 1001;

class C2DSlider;

class ISliderListener
{
public:
	virtual void OnSliderChanged(C2DSlider* slider, int32_t position) = 0;

protected:
	~ISliderListener() = default;
};

class C2DSlider : public I2DWindow
{
public:
	C2DSlider();
	C2DSlider(I2DWindow* parent, long x, long y, long width, long height);
	static I2DWindow* Construct2DWindow(I2DWindow* parent);

	~C2DSlider() override = default;
	const char* GetClassNameA() const override { return "slider"; }
	void Layout() override;
	bool OnClick(EMouseBtns button) override;
	void OnOpen(const char* tag, base::TXMLAttributes* attributes) override;
	bool OnVirtualKeyUp(uint16_t key) override { return I2DWindow::OnVirtualKeyUp(key); }
	bool OnVirtualKeyDown(uint16_t key) override;
	void OnDragOwner() override;

	void SetRange(int32_t minimum, int32_t maximum);
	void SetStep(int32_t step);
	int32_t SetPos(int32_t value) { return adjustValue(value, true, false); }
	int32_t Step(int32_t delta) { return adjustValue(int64_t(m_iPos) + delta, true, false); }
	int32_t GetPos() const { return m_iPos; }
	int32_t GetMin() const { return m_iMin; }
	int32_t GetMax() const { return m_iMax; }
	int32_t GetStep() const { return m_iStep; }
	bool IsHorizontal() const { return m_bHorizontal; }
	// (position - minimum) / (maximum - minimum); 0 without a span.
	float GetBlending() const;
	void AddSliderListener(ISliderListener* listener);
	void RemoveSliderListener(ISliderListener* listener);
	I2DWindow* Thumb() const;

	// The value inside minimum .. maximum that a request becomes: with a
	// step above 1, the multiple of the step at or below it, else the
	// nearest one above it inside the range, else the minimum.
	static int32_t Snap(int64_t value, int32_t minimum, int32_t maximum, int32_t step);

private:
	int32_t adjustValue(int64_t value, bool notify, bool force);

	int32_t m_iMin = 0;
	int32_t m_iMax = 100;
	int32_t m_iStep = 1;
	int32_t m_iPos = 0;
	bool m_bHorizontal = false;
	uint32_t m_uThumb = 0;  // window id
	base::TArray<ISliderListener*> m_SliderListeners;
};

class C2DScrollView : public I2DWindow
{
public:
	C2DScrollView() = default;
	C2DScrollView(I2DWindow* parent, long x, long y, long width, long height)
	    : I2DWindow(parent, int32_t(x), int32_t(y), int32_t(width), int32_t(height))
	{
	}
	static I2DWindow* Construct2DWindow(I2DWindow* parent);

	~C2DScrollView() override = default;
	const char* GetClassNameA() const override { return "scrollview"; }
	using I2DWindow::SetUniText;
	void SetUniText(const base::CUniString& text) override;
	const base::CUniString& GetUniText() const override;
	void GetUniText(base::CUniString& out) const override;
	void Layout() override;
	void OnRender(I2DDC* dc) override;
	void OnOpen(const char* tag, base::TXMLAttributes* attributes) override;
	void OnClose(const char* tag) override;
	void onMouseWheelScroll(float amount) override;

	void Slide(int32_t delta);
	void Scroll(uint32_t percent);
	I2DWindow* GetView() const;
	C2DSlider* GetSlider() const;
	bool SliderAlwaysVisible() const { return m_bSliderAlwaysVisible; }

private:
	void updateSlider();
	const C2DRect& setupViewRect();
	I2DWindow* createView(base::TXMLAttributes& attributes);
	C2DSlider* createSlider(base::TXMLAttributes& attributes);
	void placeView(bool render);

	uint32_t m_uView = 0;  // window ids
	uint32_t m_uSlider = 0;
	base::CString m_ViewName;
	C2DRect m_ViewRect;
	bool m_bSliderAlwaysVisible = false;
	bool m_bWheelScroll = false;
};

}  // namespace O2DS
