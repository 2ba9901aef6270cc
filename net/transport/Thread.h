// A thread object (cThread): Start runs Run on a thread of its own until it
// returns; Stop clears the running flag, which Run polls, and waits for the
// thread. A class that derives from it stops the thread in its own
// destructor, before its members go.
#pragma once

#include "base/Monitor.h"

#include <atomic>
#include <thread>

class cThread : public base::cMonitor
{
public:
	cThread() = default;
	~cThread() override;
	cThread(const cThread&) = delete;
	cThread& operator=(const cThread&) = delete;

	// The thread's work; the default returns at once.
	virtual unsigned Run() { return 0; }

	// False when the thread could not be made.
	bool Start();
	void Stop();
	bool IsRunning() const { return m_bRunning.load(); }
	std::thread::id GetThreadId() const { return m_Thread.get_id(); }

private:
	std::thread m_Thread;
	std::atomic<bool> m_bRunning{false};
};
