#include "base/Monitor.h"

namespace base {

// std::recursive_mutex cannot fail to be created, so the "Mutex creation
// failed." error of a system mutex has no counterpart here.
cMonitor::cMonitor() = default;
cMonitor::~cMonitor() = default;
void cMonitor::MutexOn() { m_Mutex.lock(); }
void cMonitor::MutexOff() { m_Mutex.unlock(); }

CCriticalSection::CCriticalSection() = default;
CCriticalSection::~CCriticalSection() = default;
void CCriticalSection::Enter() { m_Mutex.lock(); }
void CCriticalSection::Leave() { m_Mutex.unlock(); }

}  // namespace base
