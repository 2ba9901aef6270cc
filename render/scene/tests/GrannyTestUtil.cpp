#include "render/scene/tests/GrannyTestUtil.h"

namespace grannytest {

void GrannyScene::SetUp()
{
	m_pSavedConfig = base::pFrameworkConfig;
	m_Config.lognoconsole = 1;
	base::pFrameworkConfig = &m_Config;
	root = std::make_unique<rsctest::CTempRoot>();
	gdb::IGameDataBase::CreateSingleton();
	static char commandLine[] = "KorvathQuarrow.exe";
	m_pSavedCommandLine = base::osGlobal.pCommandLine;
	base::osGlobal.pCommandLine = commandLine;
	rsc::CCbsRscSystem::CreateSingleton();
	rsc::CCbsRscSystem::m_pSingleton->CreateGroup("Meshes", -1);
	scenetest::SceneTest::SetUp();
}

void GrannyScene::TearDown()
{
	scenetest::SceneTest::TearDown();
	rsc::CCbsRscSystem::DeleteSingleton();
	gdb::IGameDataBase::DeleteSingleton();
	root.reset();
	base::osGlobal.pCommandLine = m_pSavedCommandLine;
	base::pFrameworkConfig = m_pSavedConfig;
}

void GrannyScene::AddMeshFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
	root->Write("Meshes/" + name, std::string(bytes.begin(), bytes.end()));
	Restart();
}

void GrannyScene::AddMeshPack(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
	std::vector<std::pair<std::string, std::string>> entries;
	for (const auto& [name, bytes] : files)
		entries.emplace_back("\\Meshes\\" + name, std::string(bytes.begin(), bytes.end()));
	rsctest::MakePack(root->root / "korvath1.pak", entries);
	Restart();
}

void GrannyScene::Restart()
{
	// The install folder is read when the resource system starts: start anew.
	rsc::CCbsRscSystem::DeleteSingleton();
	rsc::CCbsRscSystem::CreateSingleton();
	rsc::CCbsRscSystem::m_pSingleton->CreateGroup("Meshes", -1);
	rsc::CCbsRscSystem::m_pSingleton->ImportDirectory("Meshes", "$0\\Meshes", rsc::ENABLE_EXTENSIONS);
}

}  // namespace grannytest
