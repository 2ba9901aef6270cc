/*
 * Keeps the variables in 16 buckets of name-to-value lists, chosen by BucketOf. Each value is a
 * heap CVariant owned by the environment. m_OrderedNames holds the lists' own name pointers in
 * creation order and serves the positional getenvAt. setenv either overwrites a found value in
 * place or adds it to both a bucket and the order. unsetenv removes it from both and deletes the
 * value.
 */
#include "base/Environment.h"

#include "base/Assert.h"

#include <new>

CEnvironment::CEnvironment() : m_Buckets(kBuckets)
{
	// All buckets start null, and a list is created on the first setenv that hashes to it.
	m_Buckets.Resize(kBuckets, nullptr);
	// Ordered deletion keeps the creation order of the remaining names when unsetenv deletes one.
	m_OrderedNames.SetDeletionMode(base::TArray<const char*>::ARRAY_DELETE_ORDERED);
}

CEnvironment::~CEnvironment()
{
	for (base::TIDStringObjectList* list : m_Buckets) {
		if (!list)
			continue;
		for (uint32_t i = 0; i < list->size(); ++i)
			delete static_cast<base::CVariant*>(list->GetObjectA((*list)[i]));
		delete list;
	}
}

unsigned CEnvironment::BucketOf(const char* name)
{
	uint32_t h = 0;
	for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
		h = h * 31u + (*p | 0x20u);
	return h % kBuckets;
}

base::CVariant* CEnvironment::find(const char* name, int* position) const
{
	if (!name)
		return nullptr;
	const base::TIDStringObjectList* list = m_Buckets[BucketOf(name)];
	if (!list)
		return nullptr;
	return static_cast<base::CVariant*>(list->GetObjectA(name, position));
}

bool CEnvironment::getenv(const char* name, base::CVariant& out)
{
	const base::CVariant* value = find(name);
	if (!value)
		return false;
	out = *value;
	return true;
}

base::CVariant CEnvironment::getenv(const char* name)
{
	const base::CVariant* value = find(name);
	return value ? *value : m_NotFound;
}

bool CEnvironment::getenvAt(unsigned index, base::CVariant& out, base::CString* name)
{
	// m_uCount tracks the number of entries in m_OrderedNames, so index can be used on it
	// directly.
	if (index >= m_uCount)
		return false;
	const char* stored = m_OrderedNames[index];
	if (name)
		*name = stored;
	const base::CVariant* value = find(stored);
	out = value ? *value : m_NotFound;
	return true;
}

base::CVariant CEnvironment::getenvAt(unsigned index)
{
	base::CVariant value;
	if (!getenvAt(index, value))
		return m_NotFound;
	return value;
}

void CEnvironment::setenv(const char* name, const base::CVariant& value)
{
	if (!name) {
		base::BrellAssert(1, "CEnvironment::setenv(): pName is NULL.");
		return;
	}
	// An existing variable keeps its position and the spelling of its first setenv.
	if (base::CVariant* existing = find(name)) {
		*existing = value;
		return;
	}
	base::TIDStringObjectList*& list = m_Buckets[BucketOf(name)];
	if (!list)
		list = new base::TIDStringObjectList();
	const uint32_t position = list->AddPair(name, new base::CVariant(value));
	// Records the list's own name pointer, which unsetenv later matches by address and not by
	// text.
	m_OrderedNames.Add((*list)[position]);
	++m_uCount;
}

void CEnvironment::unsetenv(const char* name)
{
	int position = -1;
	base::CVariant* value = find(name, &position);
	if (!value)
		return;
	base::TIDStringObjectList* list = m_Buckets[BucketOf(name)];
	const char* stored = (*list)[static_cast<uint32_t>(position)];
	for (uint32_t i = 0; i < m_OrderedNames.GetSize(); ++i) {
		if (m_OrderedNames[i] == stored) {
			m_OrderedNames.Delete(i);
			break;
		}
	}
	list->RemovePair(static_cast<uint32_t>(position));
	delete value;
	--m_uCount;
}

base::IBComInterface* CreateEnvironment()
{
	// nothrow gives null instead of an exception when the allocation fails.
	return new (std::nothrow) CEnvironment();
}
