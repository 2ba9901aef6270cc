// The fixture of the scene graph driver's tests: the recording device and
// renderer, a fresh game database, the recording services, and "4x4m"
// properties (a type no handler of the driver takes) whose events go into
// the same journal as "<event>:<folder name>".
#pragma once

#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/tests/AssertWatch.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/SceneGraphParser.h"
#include "render/scene/tests/RecordingServices.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace scenedriver {

class SceneDriver : public scenetest::SceneTest
{
protected:
	void SetUp() override
	{
		SceneTest::SetUp();
		m_pSavedFramework = base::pFrameworkConfig;
		m_Framework.lognoconsole = 1;
		m_Framework.lognofile = 1;
		base::pFrameworkConfig = &m_Framework;
		m_SavedGlobal = base::blGlobal;
		base::blGlobal.bIsServer = false;
		base::blGlobal.bDebugOverlay = false;
		base::blGlobal.bShowFrameRate = false;
		gdb::IGameDataBase::CreateSingleton();
		db = gdb::IGameDataBase::m_pSingleton;
		m_iEventHandler = db->RegisterEventHandler(gdb::fccT_4x4MATRIX, this, &OnEvent);
		services = std::make_unique<CRecordingServices>(journal);
		driver = std::make_unique<CSceneGraphParser>(services.get());
	}
	void TearDown() override
	{
		driver.reset();
		db->UnregisterEventHandler(m_iEventHandler);
		gdb::IGameDataBase::DeleteSingleton();
		db = nullptr;
		const void* config = base::blGlobal.pConfig;
		base::blGlobal = m_SavedGlobal;
		base::blGlobal.pConfig = const_cast<void*>(config);
		base::pFrameworkConfig = m_pSavedFramework;
		SceneTest::TearDown();
	}

	// A "4x4m" property in the folder (made when missing); its id.
	gdb::PropertyId Watch(const char* folder, const char* name = "watch")
	{
		return db->CreateProperty(Folder(folder), name, gdb::fccT_4x4MATRIX, 1);
	}
	// The folder of the path, made when missing (a trailing backslash makes
	// the database create a first-level folder too).
	gdb::FolderId Folder(const char* path)
	{
		db->CreateFolderBranch((std::string(path) + "\\").c_str());
		return db->GetFolderID(path);
	}

	// The frame hooks, each writing "<name>:<phase>".
	void HookCallbacks()
	{
		driver->SetBeforeExecuteCallback(&Hook, &m_BeforeExecute);
		driver->SetBeforeRenderCallback(&Hook, &m_BeforeRender);
		driver->SetAfterOpaqueCallback(&Hook, &m_AfterOpaque);
		driver->SetAfterDecalsCallback(&Hook, &m_AfterDecals);
		driver->SetAfterSceneCallback(&Hook, &m_AfterScene);
	}

	TJournal journal;
	gdb::IGameDataBase* db = nullptr;
	std::unique_ptr<CRecordingServices> services;
	std::unique_ptr<CSceneGraphParser> driver;

private:
	struct SHook
	{
		TJournal* journal;
		const char* name;
	};
	static void Hook(void* context, int phase)
	{
		auto* hook = static_cast<SHook*>(context);
		hook->journal->push_back(std::string(hook->name) + ":" + std::to_string(phase));
	}
	static void OnEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
	{
		auto* test = static_cast<SceneDriver*>(user);
		if (event == gdb::gdbEventChanged || event == gdb::gdbEventInitialised || event == gdb::gdbEventDeleting)
			return;
		const char* folder = test->db->GetFolderName(test->db->GetFolderID(id));
		test->journal.push_back(std::to_string(static_cast<int>(event)) + ":" + (folder ? folder : "?"));
	}

	base::CFrameworkConfig m_Framework;
	base::CFrameworkConfig* m_pSavedFramework = nullptr;
	base::SGlobal m_SavedGlobal{};
	int m_iEventHandler = -1;
	SHook m_BeforeExecute{&journal, "beforeExecute"}, m_BeforeRender{&journal, "beforeRender"},
	    m_AfterOpaque{&journal, "afterOpaque"}, m_AfterDecals{&journal, "afterDecals"},
	    m_AfterScene{&journal, "afterScene"};
};

}  // namespace scenedriver
