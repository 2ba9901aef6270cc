// The environment: the engine's table of named variables (registry id 29).
//
// Each variable holds a base::CVariant. Names are compared without regard to
// case and keep the letters of their first setenv; variables are also
// addressed by position in the order they were created (unsetenv keeps the
// order of the others). The table has 16 buckets, never rehashed. Other
// components reach it through the registry as an IEnvironment. No lock: it
// belongs to the main thread.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "base/StringPointerArray.h"
#include "base/Variant.h"

class IEnvironment : public base::IBCom
{
public:
	virtual bool getenv(const char* name, base::CVariant& out) = 0;
	virtual base::CVariant getenv(const char* name) = 0;
	virtual unsigned getCount() = 0;
	virtual bool getenvAt(unsigned index, base::CVariant& out, base::CString* name = nullptr) = 0;
	virtual base::CVariant getenvAt(unsigned index) = 0;
	virtual void setenv(const char* name, const base::CVariant& value) = 0;
	virtual void unsetenv(const char* name) = 0;
};

class CEnvironment : public IEnvironment
{
public:
	static constexpr unsigned kBuckets = 16;

	CEnvironment();
	~CEnvironment() override;

	// True and out = the value when the name exists; out is untouched otherwise.
	bool getenv(const char* name, base::CVariant& out) override;
	// A copy of the value, or an empty variant.
	base::CVariant getenv(const char* name) override;
	unsigned getCount() override { return m_uCount; }
	// The variable created index-th; false for an index not below the count.
	bool getenvAt(unsigned index, base::CVariant& out, base::CString* name = nullptr) override;
	base::CVariant getenvAt(unsigned index) override;
	void setenv(const char* name, const base::CVariant& value) override;
	void unsetenv(const char* name) override;

	// h = h * 31 + (ch | 0x20) over the whole name, modulo the bucket count.
	static unsigned BucketOf(const char* name);

private:
	base::CVariant* find(const char* name, int* position = nullptr) const;

	base::TArray<base::TIDStringObjectList*> m_Buckets;  // created on first use
	unsigned m_uCount = 0;
	// The names held by the buckets, in creation order.
	base::TArray<const char*> m_OrderedNames;
	base::CVariant m_NotFound;
};

// The registry's creator of id 29.
base::IBComInterface* CreateEnvironment();
