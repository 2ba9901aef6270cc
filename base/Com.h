// Component objects: the reference-counted base of every engine component.
//
// A base::IBCom starts with one reference, held by whoever created it; AddRef
// adds one and Release drops one, and the object deletes itself through its
// virtual destructor when the count reaches 0. Counts are plain integers:
// components, their counts and the object registry (base/InstanceMill.h)
// belong to the main thread.
#pragma once

namespace base {

class IBCom;

// The root interface of every component.
class IBComInterface
{
public:
	virtual void AddRef() = 0;
	virtual void Release() = 0;
	// Hands out the interface for id in *out, or null when the object has none.
	virtual void QueryInterface(unsigned int id, void** out) const = 0;

protected:
	~IBComInterface() = default;
};

// Hooks every IBCom calls when its count changes. Tracing is switched off:
// they do nothing.
class CTraceRefCnt
{
public:
	virtual ~CTraceRefCnt();

	static int Add(IBCom* object);
	static int Release(IBCom* object);
	static void Stats();
};

class IBCom : public IBComInterface
{
public:
	IBCom();
	IBCom(const IBCom&) = delete;
	IBCom& operator=(const IBCom&) = delete;

	void AddRef() override;
	void Release() override;
	void QueryInterface(unsigned int id, void** out) const override;
	virtual ~IBCom();

	int GetRefCnt() const { return m_iRefCnt; }

private:
	int m_iRefCnt = 0;
};

// A component that hands QueryInterface on to an interface it wraps. The
// wrapped interface is not reference-counted by the wrapper.
class CBComPlugin : public IBCom
{
public:
	explicit CBComPlugin(IBComInterface* wrapped);
	void QueryInterface(unsigned int id, void** out) const override;
	~CBComPlugin() override;

private:
	IBComInterface* m_pWrapped;
};

}  // namespace base
