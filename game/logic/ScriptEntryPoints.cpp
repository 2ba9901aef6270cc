/*
 * Builds the attribute path "Items.<script>.DispatchEvent" and calls it on the main script with
 * typed arguments, one format letter per argument in order. The call is dropped when there is no
 * main script or the name is not plain. The result is converted and discarded.
 */
#include "game/logic/ScriptEntryPoints.h"

#include "net/service/ScriptEntryPoints.h"
#include "script/ScriptSystem.h"

#include <cstdint>
#include <string>

namespace game {

void ScriptDispatchItemEvent(const char* script, int event, double x, double y, double z, gdb::PropertyId item)
{
	IScriptSystem* system = IScriptSystem::m_pSingleton;
	CScript* main = system ? system->GetMainScript() : nullptr;
	if (!main || !net::IsPlainScriptName(script))
		return;
	const std::string path = "Items." + std::string(script) + ".DispatchEvent";
	main->ResultToInt(main->CallAttributeFunction(path.c_str(), "idddl", event, x, y, z, static_cast<int32_t>(item)));
}

}  // namespace game
