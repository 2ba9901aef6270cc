// Stand-in of the input service (registry id 5): no devices; Update polls
// nothing. It keeps the keyboard receivers that are added to it, so that the
// user interface's registration can be seen. Main thread only.
#pragma once

#include "base/Com.h"

#include <vector>

// Receives typed keys from the input service (the user-interface application).
class IBrellKeyboardReceiver
{
public:
	virtual ~IBrellKeyboardReceiver();
};

class IBrellInput : public base::IBCom
{
public:
	// Polls the devices and dispatches input; once per game-logic tick.
	virtual void Update(unsigned long appTimeMs) = 0;
	// Adds the listener unless it is already present.
	virtual void AddListener(IBrellKeyboardReceiver* listener) = 0;
	virtual void RemoveListener(IBrellKeyboardReceiver* listener) = 0;
};

class CBrellInput : public IBrellInput
{
public:
	CBrellInput();
	~CBrellInput() override;

	void Update(unsigned long appTimeMs) override;
	void AddListener(IBrellKeyboardReceiver* listener) override;
	void RemoveListener(IBrellKeyboardReceiver* listener) override;

	bool HasListener(const IBrellKeyboardReceiver* listener) const;
	unsigned long GetLastUpdateTime() const { return m_ulLastUpdate; }

private:
	std::vector<IBrellKeyboardReceiver*> m_Listeners;
	unsigned long m_ulLastUpdate = 0;
};

// The registry's creator of id 5.
base::IBComInterface* CreateBrellInput();
