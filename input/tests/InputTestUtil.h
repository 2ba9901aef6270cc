// Helpers of the input tests: the service over the fake devices of the
// device layer, a recording receiver and a counting controller, window key
// messages, a reader of the log ring, references and XML trees, and the
// controller files of a temporary install folder.
#pragma once

#include "base/FrameworkConfig.h"
#include "base/XMLParser.h"
#include "base/tests/AssertWatch.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "engine/rsc/tests/RscTestUtil.h"
#include "input/InputActionMap.h"
#include "input/InputService.h"
#include "platform/input/InputFake.h"
#include "platform/window/Messages.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// Holds the one reference a factory handed out.
template <class T>
class TRef
{
public:
	explicit TRef(T* object = nullptr) : m_p(object) {}
	~TRef()
	{
		if (m_p)
			m_p->Release();
	}
	TRef(const TRef&) = delete;
	TRef& operator=(const TRef&) = delete;
	T* get() const { return m_p; }
	T* operator->() const { return m_p; }
	T& operator*() const { return *m_p; }

private:
	T* m_p;
};

// The tree of an XML text (null when it does not parse).
inline std::unique_ptr<base::CStdXMLTreeNode> ParseXML(const std::string& text)
{
	base::CStdXMLParser parser;
	parser.SetXML(text.c_str());
	return std::unique_ptr<base::CStdXMLTreeNode>(parser.Parse());
}

// A controller that counts its updates.
class CCountingController final : public CBrellController
{
public:
	CCountingController() : CBrellController(base::CString("Counting")) {}
	void Update() override
	{
		++Updates;
		CBrellController::Update();
	}
	int Updates = 0;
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

	// A controller in the service's list, which holds its one reference.
	CCountingController& AddController(EControllerMode mode)
	{
		auto* controller = new CCountingController();
		controller->SetInput(&Input());
		controller->SetMode(mode);
		controller->AddRef();
		Input().GetControllers().Add() = controller;
		return *controller;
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
};

// The service over the fake devices in a temporary install folder that holds
// the controller files; the process-wide flags that loading reads are kept
// and given back.
class ControllerFiles : public InputService
{
protected:
	void SetUp() override
	{
		InputService::SetUp();
		m_bSavedServer = base::blGlobal.bIsServer;
		m_bSavedNullDevice = base::blGlobal.bNullDevice;
		m_uSavedTime = base::blGlobal.GameTimeLogic;
		m_uSavedTick = base::blGlobal.LogicTickLength;
		base::blGlobal.bIsServer = false;
		base::blGlobal.bNullDevice = false;
		base::blGlobal.GameTimeLogic = 6400;
		base::blGlobal.LogicTickLength = 64;
	}
	void TearDown() override
	{
		InputService::TearDown();
		base::blGlobal.bIsServer = m_bSavedServer;
		base::blGlobal.bNullDevice = m_bSavedNullDevice;
		base::blGlobal.GameTimeLogic = m_uSavedTime;
		base::blGlobal.LogicTickLength = m_uSavedTick;
	}

	std::string ControllerPath(const std::string& name) const
	{
		return (m_Root.root / "Bin" / "Config" / ("Controller_" + name + ".xml")).string();
	}
	std::string WriteController(const std::string& name, const std::string& xml) const
	{
		return CTempRoot::WriteAt(ControllerPath(name), xml);
	}
	std::string ReadController(const std::string& name) const { return CTempRoot::Read(ControllerPath(name)); }
	bool HasController(const std::string& name) const { return std::filesystem::exists(ControllerPath(name)); }
	// A list file of the lines below the install folder; answers its path.
	std::string WriteList(const std::string& content) const { return m_Root.Write("alltest.map", content); }

	// A map of the name, loaded from its file.
	static TRef<CDX8InputActionMap> LoadMap(const char* name)
	{
		auto* map = new CDX8InputActionMap();
		map->AddRef();
		map->SetName(base::CString(name));
		map->Load();
		return TRef<CDX8InputActionMap>(map);
	}

	CTempRoot m_Root;

private:
	bool m_bSavedServer = false;
	bool m_bSavedNullDevice = false;
	uint32_t m_uSavedTime = 0;
	uint32_t m_uSavedTick = 0;
};

}  // namespace inputtest
