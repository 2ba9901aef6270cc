// Arrays of owned strings.
//
// base::CStringPointerArray owns the pooled strings its slots point to: every
// removal through Delete, and the destructor, releases them. A copy holds
// copies of the strings, never the same ones.
//
// base::TIDStringObjectList is a list of (name, object) pairs addressed by
// position. It owns the names but not the objects. Names are compared without
// regard to case.
#pragma once

#include "base/Array.h"
#include "base/String.h"

#include <cstdint>

namespace base {

class CStringPointerArray : public TArray<CString*>
{
public:
	CStringPointerArray() : TArray<CString*>(kDefaultCapacity) {}
	CStringPointerArray(const CStringPointerArray& source);
	CStringPointerArray& operator=(const CStringPointerArray& source);
	~CStringPointerArray() override;

	// Releases the string and clears the slot; a null slot is accepted.
	bool OnDelete(CString*& element) override;

private:
	// Removes every element from the back, releasing its string.
	void DeleteAll();
};

class TIDStringObjectList
{
public:
	static constexpr uint32_t kDefaultCapacity = 16;

	TIDStringObjectList();
	TIDStringObjectList(const TIDStringObjectList& source) = default;
	TIDStringObjectList& operator=(const TIDStringObjectList& source) = default;
	virtual ~TIDStringObjectList();

	// Appends (name, object); returns the new entry's position.
	uint32_t AddPair(const char* name, void* object);
	// The object of the first entry named name (ignoring case) and its
	// position, or null and -1. An entry made from a null name matches only a
	// null name.
	void* GetObjectA(const char* name, int* position = nullptr) const;
	// The name of the first entry that holds exactly object; null when none.
	const char* GetKey(const void* object) const;
	const char* operator[](uint32_t i) const;
	void SetPairsObject(uint32_t i, void* object);
	// Removes entry i; the last entry moves into its place.
	void RemovePair(uint32_t i);
	uint32_t size() const { return m_Names.GetSize(); }

private:
	CStringPointerArray m_Names;
	TArray<void*> m_Objects;
	[[maybe_unused]] uint32_t m_uUserValue;  // only initialised and copied here
};

}  // namespace base
