// What most fuzz targets start with: logging off, under a configuration kept
// to the process's end, and the game database made. Main thread only.
#pragma once

#include "base/FrameworkConfig.h"
#include "engine/gdb/GameDataBase.h"

namespace fuzzstart {

// The database made.
inline gdb::IGameDataBase* QuietDatabase(base::CFrameworkConfig& config)
{
	config.lognoconsole = 1;
	config.lognofile = 1;
	base::pFrameworkConfig = &config;
	gdb::IGameDataBase::CreateSingleton();
	return gdb::IGameDataBase::m_pSingleton;
}

}  // namespace fuzzstart
