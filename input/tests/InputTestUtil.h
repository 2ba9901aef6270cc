// Helpers of the input tests: the service over the fake devices of the
// device layer, a recording receiver and controller, window key messages and
// a reader of the log ring.
#pragma once

#include "base/FrameworkConfig.h"
#include "base/tests/AssertWatch.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "engine/rsc/tests/RscTestUtil.h"
#include "input/InputService.h"
#include "platform/input/InputFake.h"
#include "platform/window/Messages.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace inputtest {

using rsctest::CTempRoot;
namespace fake = dinput::fake;

// Log lines written since a mark.
class CLogs
{
public:
	CLogs() : m_uStart(base::osGlobal.LogCount) {}
	void Reset() { m_uStart = base::osGlobal.LogCount; }
	std::vector<std::string> Lines() const
	{
		std::vector<std::string> out;
		for (uint32_t i = m_uStart; i < base::osGlobal.LogCount; ++i)
			out.push_back(base::osGlobal.LogLines[i % base::kRecentLines].c_str());
		return out;
	}
	int Count(const std::string& text) const
	{
		int n = 0;
		for (const std::string& line : Lines())
			n += line.find(text) != std::string::npos;
		return n;
	}
	bool Contains(const std::string& text) const { return Count(text) > 0; }

private:
	uint32_t m_uStart;
};

class CRecordingReceiver : public IBrellKeyboardReceiver
{
public:
	void HandleKeyEvent(base::EKeyboardEventType type, uint16_t key) override
	{
		Seen.push_back(std::to_string(type) + ":" + std::to_string(key));
		if (OnKey)
			OnKey();
	}
	std::vector<std::string> Seen;
	std::function<void()> OnKey;
};

// Counts its updates; its mode is whatever the test sets.
class CCountingController final : public IBrellController
{
public:
	void AddRef() override { ++Refs; }
	void Release() override { --Refs; }
	void QueryInterface(unsigned, void** out) const override { *out = nullptr; }
	IBrellInputActionMap* GetActionMap() override { return nullptr; }
	EControllerMode GetMode() override { return Mode; }
	int16_t GetAxisValue(int32_t, bool) override { return 0; }
	float GetAxisFloat(int32_t) override { return 0; }
	float GetAxisFloat(int32_t, bool) override { return 0; }
	void SetMode(EControllerMode mode) override { Mode = mode; }
	void SetAxisState(int32_t, int16_t) override {}
	void ClearAxisStates(uint32_t) override {}
	int CheckFocus(uint32_t) override { return 0; }
	void GetName(base::CString*) override {}
	bool AxisHasEventOfType(int32_t, int) override { return false; }
	void AddListener(IBrellControllerListener*) override {}
	void RemoveListener(IBrellControllerListener*) override {}
	void Update() override { ++Updates; }
	CDX8InputMultiEffect* PlayEffect(const char*, int, int) override { return nullptr; }
	void StopEffect(CDX8InputMultiEffect*) override {}

	EControllerMode Mode = eCtrlLive;
	int Updates = 0;
	int Refs = 1;
};

// The service over the fake back end; devices are scripted before Make.
class InputService : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Log lines reach the ring the tests read, and not the console.
		m_Config.AddLogInfosToCrashLog = 1;
		m_Config.lognoconsole = 1;
		m_pSavedConfig = base::pFrameworkConfig;
		base::pFrameworkConfig = &m_Config;
		ASSERT_TRUE(win::Startup(win::EBackEnd::Fake));
		fake::Reset();
		m_pSavedWindow = base::osGlobal.hWnd;
		base::osGlobal.hWnd = &m_Window;
		DropWindowKeys();
	}
	void TearDown() override
	{
		m_pInput.reset();
		DropWindowKeys();
		base::osGlobal.hWnd = m_pSavedWindow;
		fake::Reset();
		win::Shutdown();
		base::pFrameworkConfig = m_pSavedConfig;
	}

	CBrellInput& Make()
	{
		m_pInput = std::make_unique<CBrellInput>();
		fake::Calls().clear();
		return *m_pInput;
	}
	CBrellInput& Input() { return *m_pInput; }

	// A controller in the service's list; the list's reference is the one
	// the controller starts with.
	CCountingController& AddController(EControllerMode mode)
	{
		m_Controllers.push_back(std::make_unique<CCountingController>());
		m_Controllers.back()->Mode = mode;
		Input().GetControllers().Add() = m_Controllers.back().get();
		return *m_Controllers.back();
	}

	// The window's key messages, as the window procedure buffers them.
	static void WindowKey(unsigned msg, uintptr_t key) { CApp::AppWndProc(nullptr, msg, key, 0); }
	static void DropWindowKeys()
	{
		while (app.GetBufferedKeyboardEventsCount())
			app.PopKeyboardEvent();
	}

	// The calls into a fake device that start with a text.
	static int CallsOf(const std::string& prefix)
	{
		int n = 0;
		for (const std::string& call : fake::Calls())
			n += call.rfind(prefix, 0) == 0;
		return n;
	}

	base::CFrameworkConfig m_Config;
	base::CFrameworkConfig* m_pSavedConfig = nullptr;
	int m_Window = 0;
	void* m_pSavedWindow = nullptr;
	std::unique_ptr<CBrellInput> m_pInput;
	std::vector<std::unique_ptr<CCountingController>> m_Controllers;
};

}  // namespace inputtest
