// The process's cross-thread locks. Both may be re-entered by the thread that
// holds them; every MutexOn/Enter needs its MutexOff/Leave.
#pragma once

#include <mutex>

namespace base {

class cMonitor
{
public:
	cMonitor();
	virtual ~cMonitor();

	void MutexOn();
	void MutexOff();

	cMonitor(const cMonitor&) = delete;
	cMonitor& operator=(const cMonitor&) = delete;

private:
	std::recursive_mutex m_Mutex;
};

class CCriticalSection
{
public:
	CCriticalSection();
	virtual ~CCriticalSection();

	void Enter();
	void Leave();

	CCriticalSection(const CCriticalSection&) = delete;
	CCriticalSection& operator=(const CCriticalSection&) = delete;

private:
	std::recursive_mutex m_Mutex;
};

// Holds a monitor for the life of a scope.
class CMonitorLock
{
public:
	explicit CMonitorLock(cMonitor& monitor) : m_Monitor(monitor) { m_Monitor.MutexOn(); }
	~CMonitorLock() { m_Monitor.MutexOff(); }
	CMonitorLock(const CMonitorLock&) = delete;
	CMonitorLock& operator=(const CMonitorLock&) = delete;

private:
	cMonitor& m_Monitor;
};

}  // namespace base
