// The event system: named engine events and their listeners.
//
// A component registers an event by name and receives its id, the index of
// its slot (0 to kMaxEvents - 1); kNoEvent stands for none. Listeners register
// for an event by name or id and sendEvent calls each of them at once, in list
// order, with an opaque data pointer. List order is registration order until
// a listener is removed: the last listener then moves into its place.
//
// Deliveries nest. A delivery calls the listeners registered when it began,
// each once; a listener removed during the delivery (by itself or by another)
// is not called after its removal, and one registered during it is not called
// for it. An event stays registered until every registration of it has been
// withdrawn; the event being delivered innermost cannot be withdrawn.
//
// Listeners are not owned; the hub keeps a copy of each listener's name and
// checks it when the event goes away. There is one hub (registry id 30). It
// has no lock and belongs to the main thread.
#pragma once

#include "base/Com.h"

#include <deque>

namespace events {

typedef unsigned int event_id;

constexpr event_id kNoEvent = 0xFFFFFFFFu;
constexpr unsigned kMaxEvents = 256;
constexpr unsigned kMaxEventListeners = 1024;

class IEventListener
{
public:
	// Required non-empty: a listener without a name cannot register.
	virtual const char* getName() const = 0;
	virtual void onEvent(unsigned int eventID, const void* data) = 0;
	// The event is going away.
	virtual void onUnregisterEvent(unsigned int eventID) = 0;

protected:
	~IEventListener() = default;
};

struct SEvent
{
	char* pName;                  // null when the slot is free
	unsigned uListenerCount;
	IEventListener* pListeners[kMaxEventListeners];
	unsigned uRegistrationCount;
	char* pListenerNames[kMaxEventListeners];
};

class CEventSystem : public base::IBComInterface
{
public:
	CEventSystem();
	CEventSystem(const CEventSystem&) = delete;
	CEventSystem& operator=(const CEventSystem&) = delete;

	void AddRef() override;
	void Release() override;
	// The hub itself for id 30, else null; no reference is added.
	void QueryInterface(unsigned int id, void** out) const override;

	// With create, a match counts as one more registration and a missing
	// event is registered.
	virtual event_id getEventIDByName(const char* name, bool create);
	virtual event_id getEventIDByName(const char* name) const;
	virtual const char* getEventNameByID(event_id id) const;
	virtual event_id registerEvent(const char* name);
	virtual bool registerEventListener(const char* name, IEventListener* listener);
	virtual bool registerEventListener(event_id id, IEventListener* listener);
	virtual bool sendEvent(event_id id, const void* data);
	virtual bool unregisterEvent(event_id id);
	virtual bool unregisterEvent(const char* name);
	// Removes every registration of the listener with the event.
	virtual bool unregisterEventListener(const IEventListener* listener, event_id id);
	// Removes the listener from every event.
	virtual bool unregisterEventListener(const IEventListener* listener);
	virtual ~CEventSystem();

private:
	struct SDelivery;

	static void removeEventListener(SEvent* event, unsigned index);

	SEvent* usedSlot(event_id id) const;
	bool removeAll(SEvent* event, event_id id, const IEventListener* listener);
	// Drops listener (every listener when null) from the deliveries of id
	// that are under way.
	void cancelPending(event_id id, const IEventListener* listener);
	bool isInnermost(event_id id) const;

	SEvent* m_pEvents = nullptr;
	std::deque<event_id> m_DeliveryStack;
	SDelivery* m_pDeliveries = nullptr;  // innermost first
	int m_iRefCnt = 1;

	static CEventSystem* pEventSystem;
};

// The registry's creator of id 30.
base::IBComInterface* CreateEventSystem();

}  // namespace events
