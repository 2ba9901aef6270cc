/*
 * Runs the thread body of cThread. Start sets the running flag before the thread exists, so Run
 * never sees it cleared at its start, and clears it again if the thread cannot be made.
 */
#include "net/transport/Thread.h"

#include <system_error>

cThread::~cThread()
{
	Stop();
}

bool cThread::Start()
{
	if (m_Thread.joinable())
		return false;
	m_bRunning = true;
	try {
		m_Thread = std::thread([this] { Run(); });
	} catch (const std::system_error&) {
		m_bRunning = false;
		return false;
	}
	return true;
}

void cThread::Stop()
{
	m_bRunning = false;
	// A thread that stops itself only clears the flag, since joining its own thread would throw
	// std::system_error.
	if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
		m_Thread.join();
}
