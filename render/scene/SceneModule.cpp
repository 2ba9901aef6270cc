/*
 * Lets script calls reach one scene graph driver through the file-local g_Target, which holds that
 * driver and the script system the module was added to. Until Register runs, and after Unregister,
 * each forwarding function returns without acting, and HeightAt gives 0. Unregister removes the
 * module only from the script system it was added to. It clears the target only for the driver
 * that registered.
 */
#include "render/scene/SceneModule.h"

#include "render/scene/SceneGraphParser.h"
#include "render/scene/SceneServices.h"

namespace sgpmodule {

namespace {

struct STarget
{
	CSceneGraphParser* driver = nullptr;
	IScriptSystem* scripts = nullptr;  // where the module's record is
};
STarget g_Target;

}  // namespace

int Register(CSceneGraphParser* driver)
{
	// The driver is stored even when registration fails, so the forwarding functions still reach
	// it.
	g_Target.driver = driver;
	IScriptSystem* scripts = IScriptSystem::m_pSingleton;
	const int id = scripts ? scripts->AddExtensionModule(kModuleName, script::SGPModuleMethods(), nullptr) : -1;
	if (id >= 0)
		g_Target.scripts = scripts;
	return id;
}

void Unregister(int& id, CSceneGraphParser* driver)
{
	if (id >= 0 && IScriptSystem::m_pSingleton && IScriptSystem::m_pSingleton == g_Target.scripts)
		IScriptSystem::m_pSingleton->RemoveExtensionModule(id);
	id = -1;
	// A call from a different driver leaves the current target in place.
	if (g_Target.driver == driver)
		g_Target = STarget{};
}

bool SetDataFolder(int index, int folder)
{
	if (index < 0 || index >= kSceneDataFolders)
		return false;
	if (g_Target.driver)
		g_Target.driver->SetDataFolder(index, folder);
	return true;
}

void InitCamera(double x, double z)
{
	if (g_Target.driver)
		g_Target.driver->InitCamera(x, z);
}

void Execute(int folder)
{
	if (g_Target.driver)
		g_Target.driver->Execute(folder);
}

void ExecutePart2()
{
	if (g_Target.driver)
		g_Target.driver->ExecutePart2();
}

void PostProcessProperties()
{
	if (g_Target.driver)
		g_Target.driver->PostProcessProperties();
}

double HeightAt(double x, double z)
{
	return g_Target.driver ? g_Target.driver->HeightAt(static_cast<float>(x), static_cast<float>(z)) : 0.0;
}

}  // namespace sgpmodule

void CSceneGraphParser::RegisterScriptModule()
{
	m_iScriptModule = sgpmodule::Register(this);
}

void CSceneGraphParser::UnregisterScriptModule()
{
	sgpmodule::Unregister(m_iScriptModule, this);
}

void CSceneGraphParser::PostProcessProperties()
{
	if (m_pServices)
		m_pServices->PostProcessProperties();
}
