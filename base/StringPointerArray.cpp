/*
 * Holds owned strings and (name, object) pairs. CStringPointerArray copies by making a new CString
 * for each slot and releases each string in OnDelete when an element is deleted.
 * TIDStringObjectList keeps two parallel arrays, names and objects, addressed by the same
 * position. AddPair appends to both and RemovePair deletes from both, so they must always keep the
 * same length.
 */
#include "base/StringPointerArray.h"

#include "platform/os/Os.h"

namespace base {

// Starts with a capacity of 1 and fills through assignment.
CStringPointerArray::CStringPointerArray(const CStringPointerArray& source) : TArray<CString*>(1)
{
	*this = source;
}

CStringPointerArray& CStringPointerArray::operator=(const CStringPointerArray& source)
{
	// Without this check, DeleteAll would free the source's own strings before they were copied.
	if (&source == this)
		return *this;
	DeleteAll();
	for (uint32_t i = 0; i < source.GetSize(); ++i) {
		const CString* s = source[i];
		// A null slot stays null in the copy.
		Add(s ? new CString(*s) : nullptr);
	}
	return *this;
}

CStringPointerArray::~CStringPointerArray()
{
	DeleteAll();
}

bool CStringPointerArray::OnDelete(CString*& element)
{
	delete element;
	element = nullptr;
	return true;
}

void CStringPointerArray::DeleteAll()
{
	while (GetSize() > 0)
		Delete(GetSize() - 1);
}

TIDStringObjectList::TIDStringObjectList() : m_Objects(kDefaultCapacity), m_uUserValue(0) {}

TIDStringObjectList::~TIDStringObjectList() = default;

uint32_t TIDStringObjectList::AddPair(const char* name, void* object)
{
	m_Names.Add(new CString(name));
	m_Objects.Add(object);
	// Both arrays grew by one, so the new pair sits at the last name's position.
	return m_Names.GetSize() - 1;
}

void* TIDStringObjectList::GetObjectA(const char* name, int* position) const
{
	for (uint32_t i = 0; i < m_Names.GetSize(); ++i) {
		const CString* s = m_Names[i];
		const bool hasText = s && !s->isnull();
		// With a null name, only an entry without text matches. With "Foo", an entry "FOO"
		// matches, and an entry without text never does.
		const bool match = name ? hasText && os::StrICmp(s->c_str(), name) == 0 : !hasText;
		if (match) {
			if (position)
				*position = static_cast<int>(i);
			return m_Objects[i];
		}
	}
	if (position)
		*position = -1;
	return nullptr;
}

const char* TIDStringObjectList::GetKey(const void* object) const
{
	for (uint32_t i = 0; i < m_Objects.GetSize(); ++i) {
		if (m_Objects[i] == object)
			return (*this)[i];
	}
	return nullptr;
}

const char* TIDStringObjectList::operator[](uint32_t i) const
{
	const CString* s = m_Names[i];
	return s ? s->c_str() : "";
}

void TIDStringObjectList::SetPairsObject(uint32_t i, void* object)
{
	m_Objects[i] = object;
}

void TIDStringObjectList::RemovePair(uint32_t i)
{
	m_Names.Delete(i);
	m_Objects.Delete(i);
}

}  // namespace base
