// The depth bias of effects drawn on game objects, from the configuration.
#pragma once

#include "base/Global.h"
#include "engine/gdb/GameRecords.h"

namespace effects {

// The configured GameObjectRenderDepth; 0 without a configuration.
inline float GameObjectRenderDepth()
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	return config ? static_cast<float>(config->GameObjectRenderDepth) : 0.0f;
}

}  // namespace effects
