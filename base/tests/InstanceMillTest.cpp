/*
 * Checks the reference counting component base IBCom, the forwarding wrapper CBComPlugin, and the
 * CInstanceMill registry of 32 interface slots. CCounted reports its deletion through a borrowed
 * counter. CAnswering answers only id 7 and ignores reference counts. Registering an object takes
 * no reference, but BComQueryInterface adds one. Creators are kept in one table for the whole
 * process and set through the static SetCreator, so the last test clears them again.
 */
#include "base/Com.h"
#include "base/EventSystem.h"
#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CCounted : public base::IBCom
{
public:
	// The counter belongs to the test and must outlive the object.
	explicit CCounted(int* deleted) : m_pDeleted(deleted) {}
	~CCounted() override { ++*m_pDeleted; }

private:
	int* m_pDeleted;
};

// Answers id 7 with itself.
class CAnswering : public base::IBComInterface
{
public:
	// These are no-ops because the test's CAnswering lives on the stack and must never be deleted.
	void AddRef() override {}
	void Release() override {}
	void QueryInterface(unsigned int id, void** out) const override
	{
		*out = id == 7 ? const_cast<CAnswering*>(this) : nullptr;
	}
};

}  // namespace

TEST(IBCom, CountsFromOneToSelfDeletion)
{
	int deleted = 0;
	auto* a = new CCounted(&deleted);
	// A new object starts at one reference, and the Release that brings it to zero deletes it.
	EXPECT_EQ(a->GetRefCnt(), 1);
	a->Release();
	EXPECT_EQ(deleted, 1);

	auto* b = new CCounted(&deleted);
	b->AddRef();
	EXPECT_EQ(b->GetRefCnt(), 2);
	b->Release();
	EXPECT_EQ(deleted, 1);
	EXPECT_EQ(b->GetRefCnt(), 1);
	b->Release();
	EXPECT_EQ(deleted, 2);
}

TEST(IBCom, DefaultAndPluginQueryInterface)
{
	int deleted = 0;
	auto* plain = new CCounted(&deleted);
	// out starts non-null so the test sees the default QueryInterface write nullptr for an unknown
	// id.
	void* out = &deleted;
	plain->QueryInterface(7, &out);
	EXPECT_EQ(out, nullptr);
	plain->QueryInterface(7, nullptr);  // no out pointer: nothing to write
	plain->Release();

	CAnswering wrapped;
	// The plugin forwards QueryInterface to the wrapped interface; with none wrapped, it writes
	// nullptr.
	auto* plugin = new base::CBComPlugin(&wrapped);
	out = nullptr;
	plugin->QueryInterface(7, &out);
	EXPECT_EQ(out, &wrapped);
	plugin->QueryInterface(8, &out);
	EXPECT_EQ(out, nullptr);
	plugin->Release();

	auto* empty = new base::CBComPlugin(nullptr);
	out = &deleted;
	empty->QueryInterface(7, &out);
	EXPECT_EQ(out, nullptr);
	empty->Release();
}

TEST(CInstanceMill, SlotsHoldObjectsWithoutReferences)
{
	base::CInstanceMill mill;
	int deleted = 0;
	auto* object = new CCounted(&deleted);

	// Every id 0-31 is a slot of its own; registering takes no reference.
	for (unsigned id = 0; id < base::kInterfaceSlots; ++id) {
		const auto iid = static_cast<base::EINTERFACEID>(id);
		EXPECT_FALSE(mill.BComInterfaceExists(iid)) << id;
		mill.RegisterObject(iid, object);
		EXPECT_TRUE(mill.BComInterfaceExists(iid)) << id;
	}
	// After 32 registrations the count is still one, so no slot holds a reference.
	EXPECT_EQ(object->GetRefCnt(), 1);

	// A copy has the same 32 entries.
	base::CInstanceMill copy(mill);
	EXPECT_TRUE(copy.BComInterfaceExists(base::IID_EVENTSYSTEM));

	// Registering nullptr empties the slot in this registry only; the copy keeps its entry.
	mill.RegisterObject(base::IID_ENVIRONMENT, nullptr);
	EXPECT_FALSE(mill.BComInterfaceExists(base::IID_ENVIRONMENT));
	EXPECT_TRUE(mill.BComInterfaceExists(base::IID_EVENTSYSTEM));
	EXPECT_TRUE(copy.BComInterfaceExists(base::IID_ENVIRONMENT));
	object->Release();
	EXPECT_EQ(deleted, 1);
}

TEST(CInstanceMill, QueryAddsAReferenceAndRefusesEmptyOrInvalidIds)
{
	base::CInstanceMill mill;
	int deleted = 0;
	auto* object = new CCounted(&deleted);
	mill.RegisterObject(base::IID_MSGSYS, object);

	void* out = nullptr;
	CAssertWatch mark;
	// Success returns 1, writes the object, adds one reference and raises no assertion.
	EXPECT_EQ(mill.BComQueryInterface(base::IID_MSGSYS, &out, "test"), 1);
	EXPECT_EQ(out, static_cast<base::IBComInterface*>(object));
	EXPECT_EQ(object->GetRefCnt(), 2);
	EXPECT_EQ(mark.Raised(), 0u);

	out = &deleted;
	// An empty slot returns 0, writes nullptr, and asserts with the numeric id, 5 for IID_INPUT.
	EXPECT_EQ(mill.BComQueryInterface(base::IID_INPUT, &out, nullptr), 0);
	EXPECT_EQ(out, nullptr);
	EXPECT_NE(mark.Last().find("BComQueryInterface 5 failed (pObject=NULL)"), std::string::npos);

	// Ids from 32 upwards are rejected by the query, the existence check and registration alike.
	for (unsigned bad : {32u, 33u, 0xFFFFFFFFu}) {
		CAssertWatch m;
		out = &deleted;
		EXPECT_EQ(mill.BComQueryInterface(static_cast<base::EINTERFACEID>(bad), &out, nullptr), 0);
		EXPECT_EQ(out, nullptr);
		EXPECT_NE(m.Last().find("Invalid interface id."), std::string::npos);
		EXPECT_FALSE(mill.BComInterfaceExists(static_cast<base::EINTERFACEID>(bad)));

		CAssertWatch r;
		mill.RegisterObject(static_cast<base::EINTERFACEID>(bad), object);
		EXPECT_NE(r.Last().find("Invalid interface id."), std::string::npos);
	}

	// Two releases: one for the creation and one for the reference the successful query added.
	object->Release();
	object->Release();
	EXPECT_EQ(deleted, 1);
}

namespace {
base::IBComInterface* CreateNothing() { return nullptr; }
}  // namespace

TEST(CInstanceMill, CreatesThroughTheCreatorOfTheIdAndReportsIdsWithoutOne)
{
	base::CInstanceMill mill;
	void* out = &mill;
	CAssertWatch mark;
	// No creator set: no component.
	EXPECT_EQ(mill.CreateInstance(base::IID_EVENTSYSTEM, &out, nullptr), 0);
	EXPECT_EQ(out, nullptr);
	EXPECT_EQ(mark.Last(), "Unknown ID");

	// The table is the process's: a creator set through one registry serves
	// every other.
	base::InstanceMill.SetCreator(base::IID_EVENTSYSTEM, &events::CreateEventSystem);
	mark.Reset();
	EXPECT_EQ(mill.CreateInstance(base::IID_EVENTSYSTEM, &out, nullptr), 0);
	ASSERT_NE(out, nullptr);
	EXPECT_EQ(mark.Raised(), 0u);
	auto* hub = static_cast<base::IBComInterface*>(out);
	void* asked = nullptr;
	hub->QueryInterface(base::IID_EVENTSYSTEM, &asked);
	EXPECT_EQ(asked, out);
	hub->Release();
	// A created instance is handed to the caller only and is not registered in a slot.
	EXPECT_FALSE(mill.BComInterfaceExists(base::IID_EVENTSYSTEM));

	// A creator that fails reports as an id without one.
	base::CInstanceMill::SetCreator(base::IID_ENVIRONMENT, &CreateNothing);
	// Every id in the list, valid or not, writes nullptr and raises exactly one "Unknown ID"
	// assertion.
	for (unsigned id : {8u, 25u, 26u, 29u, 31u, 40u}) {
		CAssertWatch m;
		out = &mark;
		EXPECT_EQ(mill.CreateInstance(static_cast<base::EINTERFACEID>(id), &out, nullptr), 0);
		EXPECT_EQ(out, nullptr) << id;
		EXPECT_EQ(m.Raised(), 1u) << id;
		EXPECT_EQ(m.Last(), "Unknown ID") << id;
	}

	for (unsigned bad : {32u, 0xFFFFFFFFu}) {
		CAssertWatch m;
		base::CInstanceMill::SetCreator(static_cast<base::EINTERFACEID>(bad), &events::CreateEventSystem);
		EXPECT_EQ(m.Last(), "Invalid interface id.") << bad;
	}

	// Clearing both creators keeps the process-wide table from leaking into later tests.
	base::CInstanceMill::SetCreator(base::IID_EVENTSYSTEM, nullptr);
	base::CInstanceMill::SetCreator(base::IID_ENVIRONMENT, nullptr);
	mark.Reset();
	mill.CreateInstance(base::IID_EVENTSYSTEM, &out, nullptr);
	EXPECT_EQ(out, nullptr);
	EXPECT_EQ(mark.Last(), "Unknown ID");
}
