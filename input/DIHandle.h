// A holder of one reference to a device-layer object (device or effect):
// holding a pointer adds a reference to it and releases the one held before;
// copying a holder adds a reference, moving one hands it on.
#pragma once

namespace input {

template <class T>
class TDIHandle
{
public:
	TDIHandle() = default;
	TDIHandle(const TDIHandle& other) { Set(other.m_p); }
	TDIHandle(TDIHandle&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
	TDIHandle& operator=(const TDIHandle& other)
	{
		Set(other.m_p);
		return *this;
	}
	TDIHandle& operator=(TDIHandle&& other) noexcept
	{
		if (this != &other) {
			Adopt(other.m_p);
			other.m_p = nullptr;
		}
		return *this;
	}
	~TDIHandle() { Adopt(nullptr); }

	// Holds p with a reference of its own.
	void Set(T* p)
	{
		if (p)
			p->AddRef();
		Adopt(p);
	}
	// Holds p with the reference the caller had.
	void Adopt(T* p)
	{
		T* old = m_p;
		m_p = p;
		if (old)
			old->Release();
	}

	T* Get() const { return m_p; }
	T* operator->() const { return m_p; }
	explicit operator bool() const { return m_p != nullptr; }

private:
	T* m_p = nullptr;
};

}  // namespace input
