// The fixture of the .x object tests: the recording device and renderer,
// model files written to a temporary folder and loaded into handles,
// "MeshInfo" records, and animation definitions ("FA_..." files of the
// resource group "XMLTemplates") under a resource system of the test's own.
#pragma once

#include "base/FrameworkConfig.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/odb/tests/TestODB.h"
#include "engine/rsc/RscSystem.h"
#include "engine/rsc/XMLDefinedObject.h"
#include "engine/rsc/tests/RscTestUtil.h"
#include "render/device/MaterialManager.h"
#include "render/scene/ObjectXFile.h"
#include "render/scene/tests/SceneTestUtil.h"
#include "render/scene/tests/XFileFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace xobject {

struct SRelease
{
	void operator()(base::IBCom* object) const { object->Release(); }
};
using THandle = std::unique_ptr<IBrell3DObject, SRelease>;

class XObject : public scenetest::SceneTest
{
protected:
	void SetUp() override
	{
		SceneTest::SetUp();
		config.TerrainObjectRenderDepth = 1000;
		config.RenderXFile = 1;
		char folder[] = "/tmp/xobject_test_XXXXXX";
		m_Folder = mkdtemp(folder) ? folder : "/tmp";
		m_pSavedFramework = base::pFrameworkConfig;
		framework.bLoadXFilesOnDemand = 0;
		framework.lognoconsole = 1;
		base::pFrameworkConfig = &framework;
		Renderer().GetMaterialManager(&materials, 0);
	}
	void TearDown() override
	{
		if (m_bResources) {
			rsc::CCbsRscSystem::DeleteSingleton();
			base::osGlobal.pCommandLine = m_pSavedCommandLine;
		}
		base::pFrameworkConfig = m_pSavedFramework;
		if (m_pODB) {
			CObjectDataBase::m_pSingleton = nullptr;
			m_pODB->Release();
		}
		if (m_bDatabase)
			gdb::IGameDataBase::DeleteSingleton();
		std::filesystem::remove_all(m_Folder);
		m_Root.reset();
		SceneTest::TearDown();
	}

	std::string Write(const std::string& name, const std::string& text)
	{
		const std::string path = m_Folder + "/" + name;
		if (FILE* f = std::fopen(path.c_str(), "wb")) {
			std::fwrite(text.data(), 1, text.size(), f);
			std::fclose(f);
		}
		return path;
	}
	// A model file of the body (after the templates) loaded into a handle.
	THandle Load(const std::string& name, const std::string& body)
	{
		THandle handle(new IBrell3DObject());
		auto* file = new base::CStdFile(Write(name, xfixture::kTemplates + body).c_str());
		handle->Load(file, materials);
		file->Release();
		return handle;
	}
	static CObjectXFile* X(const THandle& h) { return static_cast<CObjectXFile*>(h->GetLoadedObject()); }
	void Database()
	{
		if (!m_bDatabase)
			gdb::IGameDataBase::CreateSingleton();
		m_bDatabase = true;
	}
	// "MeshInfo" records of the object database from an XML text.
	void MeshInfo(const std::string& xml)
	{
		Database();
		m_pODB = new odbtest::CTestODB;
		CObjectDataBase::m_pSingleton = m_pODB;
		ASSERT_TRUE(odbtest::LoadFile(*m_pODB, "MeshInfo", Write("MeshInfo.xml", xml)));
	}
	// Definition files (name without ".xml", XML text) registered in
	// "XMLTemplates" under their names (with ":xml" when the flags keep the
	// extensions, as the game's start-up imports them).
	void Definitions(const std::vector<std::pair<std::string, std::string>>& files, int importFlags = 0)
	{
		Database();
		m_Root.emplace();
		for (const auto& [name, text] : files)
			m_Root->Write("Templates/" + name + ".xml", text);
		const std::string line = "KorvathQuarrow.exe";
		m_CommandLine.assign(line.begin(), line.end());
		m_CommandLine.push_back(0);
		m_pSavedCommandLine = base::osGlobal.pCommandLine;
		base::osGlobal.pCommandLine = m_CommandLine.data();
		rsc::CCbsRscSystem::CreateSingleton();
		m_bResources = true;
		rsc::CCbsRscSystem& system = *rsc::CCbsRscSystem::m_pSingleton;
		system.CreateGroup(rsc::kXMLTemplatesGroup, -1);
		system.ImportDirectory(rsc::kXMLTemplatesGroup, "$0\\Templates", importFlags);
	}

	base::CFrameworkConfig framework;
	IBrellMaterialManager* materials = nullptr;
	std::string m_Folder;

private:
	base::CFrameworkConfig* m_pSavedFramework = nullptr;
	odbtest::CTestODB* m_pODB = nullptr;
	bool m_bDatabase = false;
	bool m_bResources = false;
	std::optional<rsctest::CTempRoot> m_Root;
	std::vector<char> m_CommandLine;
	char* m_pSavedCommandLine = nullptr;
};

}  // namespace xobject
