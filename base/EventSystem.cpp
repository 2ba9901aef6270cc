/*
 * Keeps a fixed table of kMaxEvents named event slots, allocated once by the constructor; each
 * slot holds a registration count and an unowned listener list with copies of the listeners'
 * names. registerEvent, or getEventIDByName with create, claims a slot or counts one more
 * registration of it, and listeners attach by id or name. sendEvent copies the list into an
 * SDelivery on its own stack, links it through m_pDeliveries and walks the copy. Removing a
 * listener or a whole event goes through cancelPending, which clears matching entries in every
 * running delivery of that id, so the walk skips them. The first instance becomes the static
 * pEventSystem and clears it on destruction.
 */
#include "base/EventSystem.h"

#include "base/Assert.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "platform/heapwarden/Heapwarden.h"

#include <cstring>
#include <new>

namespace events {

// A delivery under way: the listeners it still has to call. It lives on the
// stack of sendEvent; removals during the delivery clear their entries.
struct CEventSystem::SDelivery
{
	event_id id;
	// The listener count when the delivery began; entries past it are never read, so a listener
	// added during the delivery is not called by it.
	unsigned count;
	// The enclosing delivery, so m_pDeliveries forms a chain from innermost outward that
	// cancelPending walks.
	SDelivery* pOuter;
	// An entry is nulled when it is called or cancelled, and a null entry is skipped.
	IEventListener* pPending[kMaxEventListeners];
};

CEventSystem* CEventSystem::pEventSystem = nullptr;

namespace {

// Returns a heap copy of text with its terminator, or null when allocation fails. Event names use
// the pooled allocator and listener names the plain one, so each must be freed with FreePooled or
// Free to match.
char* CopyName(const char* text, bool pooled)
{
	const size_t n = strlen(text) + 1;
	char* copy = static_cast<char*>(pooled ? memory::MemMemory.AllocPooled(static_cast<unsigned>(n), 0)
	                                       : memory::MemMemory.Alloc(static_cast<unsigned>(n)));
	if (copy)
		memcpy(copy, text, n);
	return copy;
}

}  // namespace

CEventSystem::CEventSystem()
{
	// One pooled block holds all slots; a null pName marks a free slot.
	m_pEvents = static_cast<SEvent*>(memory::MemMemory.AllocPooled(sizeof(SEvent) * kMaxEvents, 0));
	if (m_pEvents) {
		for (unsigned i = 0; i < kMaxEvents; ++i) {
			m_pEvents[i].pName = nullptr;
			m_pEvents[i].uListenerCount = 0;
			m_pEvents[i].uRegistrationCount = 0;
		}
	} else {
		// Without a table no lookup finds a slot, so the hub refuses every registration and sends
		// nothing.
		logging.Log(base::LOG_ERROR, "CEventSystem::CEventSystem(): Failed to allocate the event table.");
	}
	base::BrellAssert(pEventSystem != nullptr, "CEventSystem::CEventSystem(): There is already an instance of CEventSystem.");
	// Only the first instance is stored in pEventSystem; a later one still works but cannot be
	// reached through it.
	if (!pEventSystem)
		pEventSystem = this;
}

CEventSystem::~CEventSystem()
{
	if (m_pEvents) {
		// The listeners of each used slot are told, in list order, that the event is going away
		// before the names are freed; no name check is made here.
		for (event_id id = 0; id < kMaxEvents; ++id) {
			SEvent& e = m_pEvents[id];
			if (!e.pName)
				continue;
			for (unsigned i = 0; i < e.uListenerCount; ++i) {
				if (e.pListeners[i])
					e.pListeners[i]->onUnregisterEvent(id);
				memory::MemMemory.Free(e.pListenerNames[i]);
			}
			memory::MemMemory.FreePooled(e.pName);
		}
		memory::MemMemory.FreePooled(m_pEvents);
		m_pEvents = nullptr;
	}
	if (pEventSystem == this)
		pEventSystem = nullptr;
}

void CEventSystem::AddRef() { ++m_iRefCnt; }

void CEventSystem::Release()
{
	// The count starts at 1 from construction, so the first Release without an AddRef destroys the
	// hub.
	if (--m_iRefCnt == 0)
		delete this;
}

void CEventSystem::QueryInterface(unsigned int id, void** out) const
{
	if (!out)
		return;
	*out = id == base::IID_EVENTSYSTEM ? const_cast<CEventSystem*>(this) : nullptr;
}

SEvent* CEventSystem::usedSlot(event_id id) const
{
	// kNoEvent is above kMaxEvents, so it is rejected here together with any other out-of-range
	// id.
	if (id >= kMaxEvents || !m_pEvents || !m_pEvents[id].pName)
		return nullptr;
	return &m_pEvents[id];
}

bool CEventSystem::isInnermost(event_id id) const
{
	// Only the innermost delivery counts: an event delivered further out can still be
	// unregistered, and cancelPending then empties its remaining entries.
	return !m_DeliveryStack.empty() && m_DeliveryStack.back() == id;
}

event_id CEventSystem::getEventIDByName(const char* name) const
{
	if (!name || !m_pEvents)
		return kNoEvent;
	// Linear scan with a case-sensitive strcmp; a name is held by at most one slot, because
	// registerEvent reuses a match.
	for (event_id id = 0; id < kMaxEvents; ++id)
		if (m_pEvents[id].pName && strcmp(m_pEvents[id].pName, name) == 0)
			return id;
	return kNoEvent;
}

event_id CEventSystem::getEventIDByName(const char* name, bool create)
{
	const event_id id = static_cast<const CEventSystem*>(this)->getEventIDByName(name);
	if (!create)
		return id;
	if (id != kNoEvent) {
		// The slot is removed only after unregisterEvent has been called once for each
		// registration.
		++m_pEvents[id].uRegistrationCount;
		return id;
	}
	return registerEvent(name);
}

const char* CEventSystem::getEventNameByID(event_id id) const
{
	const SEvent* e = usedSlot(id);
	return e ? e->pName : nullptr;
}

event_id CEventSystem::registerEvent(const char* name)
{
	if (!name || !*name || !m_pEvents)
		return kNoEvent;
	const event_id existing = static_cast<const CEventSystem*>(this)->getEventIDByName(name);
	if (existing != kNoEvent) {
		++m_pEvents[existing].uRegistrationCount;
		return existing;
	}
	// The first free slot is taken, so the ids of freed slots are reused; when all slots are used
	// the result is kNoEvent.
	for (event_id id = 0; id < kMaxEvents; ++id) {
		SEvent& e = m_pEvents[id];
		if (e.pName)
			continue;
		e.pName = CopyName(name, true);
		if (!e.pName)
			return kNoEvent;
		e.uListenerCount = 0;
		e.uRegistrationCount = 1;
		return id;
	}
	return kNoEvent;
}

bool CEventSystem::registerEventListener(const char* name, IEventListener* listener)
{
	if (!listener)
		return false;
	const event_id id = static_cast<const CEventSystem*>(this)->getEventIDByName(name);
	if (id == kNoEvent)
		return false;
	return registerEventListener(id, listener);
}

bool CEventSystem::registerEventListener(event_id id, IEventListener* listener)
{
	SEvent* e = usedSlot(id);
	// Duplicates are not checked: a listener registered twice fills two entries and is called
	// twice per send.
	if (!listener || !e || e->uListenerCount >= kMaxEventListeners)
		return false;
	// The name is copied now so that unregisterEvent can compare it with getName later.
	const char* listenerName = listener->getName();
	if (!listenerName || !*listenerName) {
		base::BrellAssert(1, "%s",
		                "bool CEventSystem::registerEventListener(const event_id eventID, IEventListener "
		                "*pEventListener) [vessik]: Even listeners must provide a name.");
		return false;
	}
	char* copy = CopyName(listenerName, false);
	if (!copy) {
		base::BrellAssert(1, "%s",
		                "bool CEventSystem::registerEventListener(const event_id eventID, IEventListener "
		                "*pEventListener) [vessik]: Failed to allocate memory.");
		return false;
	}
	e->pListeners[e->uListenerCount] = listener;
	e->pListenerNames[e->uListenerCount] = copy;
	++e->uListenerCount;
	return true;
}

bool CEventSystem::sendEvent(event_id id, const void* data)
{
	SEvent* e = usedSlot(id);
	if (!e)
		return false;

	// Example: with listeners A, B and C, if A's onEvent unregisters C, cancelPending nulls C's
	// entry here and the loop skips it, while B is still called.
	SDelivery delivery;
	delivery.id = id;
	delivery.count = e->uListenerCount;
	delivery.pOuter = m_pDeliveries;
	memcpy(delivery.pPending, e->pListeners, sizeof(IEventListener*) * delivery.count);

	// Both stacks are pushed before the first call, so nested sends, and removals made from inside
	// a listener, see this delivery.
	m_DeliveryStack.push_back(id);
	m_pDeliveries = &delivery;
	for (unsigned i = 0; i < delivery.count; ++i) {
		IEventListener* listener = delivery.pPending[i];
		if (!listener)
			continue;
		// The entry is cleared before the call, so each entry is called at most once.
		delivery.pPending[i] = nullptr;
		listener->onEvent(id, data);
	}
	m_pDeliveries = delivery.pOuter;
	m_DeliveryStack.pop_back();
	return true;
}

void CEventSystem::cancelPending(event_id id, const IEventListener* listener)
{
	// Every running delivery is checked, not only the innermost, because an event can be sent
	// again from inside one of its own listeners.
	for (SDelivery* d = m_pDeliveries; d; d = d->pOuter) {
		if (d->id != id)
			continue;
		for (unsigned i = 0; i < d->count; ++i)
			if (!listener || d->pPending[i] == listener)
				d->pPending[i] = nullptr;
	}
}

bool CEventSystem::unregisterEvent(event_id id)
{
	if (id == kNoEvent || id >= kMaxEvents)
		return false;
	// The event delivered innermost cannot be withdrawn at all, even if other registrations would
	// keep it.
	if (isInnermost(id)) {
		logging.Log(base::LOG_WARN,
		            "bool CEventSystem::unregisterEvent(const event_id eventID) [vessik]: Cannot unregister '%s' "
		            "event because it is currently processed.",
		            getEventNameByID(id) ? getEventNameByID(id) : "");
		return false;
	}
	SEvent* e = usedSlot(id);
	if (!e) {
		logging.Log(base::LOG_WARN,
		            "bool CEventSystem::unregisterEvent(const event_id eventID) [vessik]: The eventID 0x%04X is "
		            "invalid.",
		            id);
		return false;
	}
	// The count does not go below zero. While it stays above zero, the slot, its listeners and
	// their names are left as they are.
	if (e->uRegistrationCount > 0)
		--e->uRegistrationCount;
	if (e->uRegistrationCount > 0)
		return true;

	// The last registration is withdrawn: every listener is told and the
	// slot is freed. A listener that fails the checks is not told, but the
	// event goes away all the same, so that no slot is left half removed.
	bool result = true;
	// The name copied at registration is compared with getName now. A listener whose name differs
	// makes the result false, and the loop goes on with the rest.
	for (unsigned i = 0; i < e->uListenerCount; ++i) {
		IEventListener* listener = e->pListeners[i];
		const char* copy = e->pListenerNames[i];
		const char* current = listener ? listener->getName() : nullptr;
		if (!listener) {
			base::BrellAssert(1, "%s",
			                "bool CEventSystem::unregisterEvent(const event_id eventID) [vessik]: pEventListener is "
			                "NULL.");
			result = false;
		} else if (!copy) {
			base::BrellAssert(1, "%s",
			                "bool CEventSystem::unregisterEvent(const event_id eventID) [vessik]: pListenerName is "
			                "NULL.");
			result = false;
		} else if (!current) {
			base::BrellAssert(1, "%s",
			                "bool CEventSystem::unregisterEvent(const event_id eventID) [vessik]: "
			                "pEventListener->getName() is NULL.");
			result = false;
		} else if (strcmp(copy, current) != 0) {
			base::BrellAssert(1,
			                "bool CEventSystem::unregisterEvent(const event_id eventID) [vessik]: Event listener "
			                "names are different ( pListenerName = '%s', pEventListener->getName() = '%s').",
			                copy, current);
			result = false;
		} else {
			listener->onUnregisterEvent(id);
		}
	}
	for (unsigned i = 0; i < e->uListenerCount; ++i)
		memory::MemMemory.Free(e->pListenerNames[i]);
	e->uListenerCount = 0;
	memory::MemMemory.FreePooled(e->pName);
	e->pName = nullptr;
	// Running deliveries of this id, which can only be further out, drop all their remaining
	// entries, since registerEvent may give this slot to another event.
	cancelPending(id, nullptr);
	return result;
}

bool CEventSystem::unregisterEvent(const char* name)
{
	// With create false this overload is a plain lookup and leaves the registration count alone.
	const event_id id = getEventIDByName(name, false);
	if (id == kNoEvent || isInnermost(id))
		return false;
	return unregisterEvent(id);
}

void CEventSystem::removeEventListener(SEvent* event, unsigned index)
{
	if (!event) {
		base::BrellAssert(1, "%s",
		                "void CEventSystem::removeEventListener(SEvent *pEvent, const unsigned indexOfEventListener) "
		                "[vessik]: pEvent is NULL.");
		return;
	}
	if (index >= event->uListenerCount) {
		base::BrellAssert(1, "%s",
		                "void CEventSystem::removeEventListener(SEvent *pEvent, const unsigned indexOfEventListener) "
		                "[vessik]: indexOfEventListener is invalid.");
		return;
	}
	// Swap-with-last removal: the list keeps its order, except that the last listener takes the
	// freed place, so [A, B, C] minus A gives [C, B].
	memory::MemMemory.Free(event->pListenerNames[index]);
	const unsigned last = event->uListenerCount - 1;
	event->pListeners[index] = event->pListeners[last];
	event->pListenerNames[index] = event->pListenerNames[last];
	event->uListenerCount = last;
}

bool CEventSystem::removeAll(SEvent* event, event_id id, const IEventListener* listener)
{
	bool removed = false;
	unsigned i = 0;
	// i is not advanced after a removal, because the entry moved into i must be tested as well:
	// removing A from [A, B, A] tests index 0 twice and leaves [B].
	while (i < event->uListenerCount) {
		if (event->pListeners[i] == listener) {
			removeEventListener(event, i);  // the last one moves into i
			removed = true;
		} else {
			++i;
		}
	}
	if (removed)
		cancelPending(id, listener);
	return removed;
}

bool CEventSystem::unregisterEventListener(const IEventListener* listener, event_id id)
{
	SEvent* e = usedSlot(id);
	if (!listener || !e || e->uListenerCount == 0)
		return false;
	return removeAll(e, id, listener);
}

bool CEventSystem::unregisterEventListener(const IEventListener* listener)
{
	if (!listener || !m_pEvents)
		return false;
	bool removed = false;
	for (event_id id = 0; id < kMaxEvents; ++id)
		if (m_pEvents[id].pName && removeAll(&m_pEvents[id], id, listener))
			removed = true;
	return removed;
}

base::IBComInterface* CreateEventSystem()
{
	// nothrow gives null when allocation fails; the one starting reference belongs to the caller.
	return new (std::nothrow) CEventSystem();
}

}  // namespace events
