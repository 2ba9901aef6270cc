// The engine globals an effects test changes, saved when it starts and put
// back when it ends: the whole of base::blGlobal but its configuration
// pointer (the effects fixture restores that one itself), and the window size
// of base::osGlobal.
#pragma once

#include "base/Global.h"

#include <cstdint>

namespace effectstest {

class CSavedGlobals
{
public:
	void Save()
	{
		m_Global = base::blGlobal;
		m_iWidth = base::osGlobal.WindowWidth;
		m_iHeight = base::osGlobal.WindowHeight;
	}
	void Restore()
	{
		base::osGlobal.WindowWidth = m_iWidth;
		base::osGlobal.WindowHeight = m_iHeight;
		void* config = base::blGlobal.pConfig;
		base::blGlobal = m_Global;
		base::blGlobal.pConfig = config;
	}

private:
	base::SGlobal m_Global = {};
	int32_t m_iWidth = 0, m_iHeight = 0;
};

}  // namespace effectstest
