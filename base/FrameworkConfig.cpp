#include "base/FrameworkConfig.h"

#include "platform/os/Os.h"

namespace base {

CFrameworkConfig* pFrameworkConfig = nullptr;

CFrameworkConfig::CFrameworkConfig()
{
	os::DebugOutput("CFrameworkConfig constructor\n");
}

CFrameworkConfig::~CFrameworkConfig() = default;

}  // namespace base
