/*
 * Implements reference counting for IBCom. Objects start with a count of 1, AddRef and Release
 * move it and report each change to the trace hooks, which do nothing and return 1. Release
 * deletes the object when the count reaches 0.
 */
#include "base/Com.h"

#include "base/Logging.h"
#include "platform/os/Os.h"

namespace base {

CTraceRefCnt::~CTraceRefCnt() = default;

int CTraceRefCnt::Add(IBCom*) { return 1; }
int CTraceRefCnt::Release(IBCom*) { return 1; }
void CTraceRefCnt::Stats() {}

IBCom::IBCom()
{
	CTraceRefCnt::Add(this);
	m_iRefCnt = 1;
}

void IBCom::AddRef()
{
	CTraceRefCnt::Add(this);
	++m_iRefCnt;
}

void IBCom::Release()
{
	--m_iRefCnt;
	// One Release too many: reported, and the object is left alone.
	if (m_iRefCnt < 0)
		os::MessageBox("Error", "IBCom::Release  refCnt<0", os::MB_STYLE_OK);
	// The hook runs before the possible delete, so it is always given a live object.
	CTraceRefCnt::Release(this);
	if (m_iRefCnt == 0)
		delete this;
}

void IBCom::QueryInterface(unsigned int, void** out) const
{
	if (out)
		*out = nullptr;
}

IBCom::~IBCom()
{
	// A count above 1 means the object is destroyed while other holders still reference it.
	if (m_iRefCnt > 1)
		logging.Log(LOG_INFO, "IBCom::~IBCom() Destructing object that is used by other client! Reference Count:%d",
		            m_iRefCnt);
}

CBComPlugin::CBComPlugin(IBComInterface* wrapped) : m_pWrapped(wrapped) {}

void CBComPlugin::QueryInterface(unsigned int id, void** out) const
{
	// Without a wrapped interface, *out is set to null.
	if (m_pWrapped)
		m_pWrapped->QueryInterface(id, out);
	else if (out)
		*out = nullptr;
}

CBComPlugin::~CBComPlugin() = default;

}  // namespace base
