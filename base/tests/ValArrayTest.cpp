/*
 * Exercises base::TValArray through its size, capacity, element and copy calls. WithCapacity
 * builds arrays whose size equals their capacity, so any larger request must regrow. The growth
 * rows then compare the default rule with the coarse variant. Other tests check that growth is
 * zero-filled, that shrinking keeps the block, that bad indices raise one assertion and change
 * nothing, that copies get their own exact-size block, and that records holding strings are
 * constructed and reset.
 */
#include "base/ValArray.h"

#include "AssertWatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using IntVals = base::TValArray<int>;
using CoarseVals = base::TValArray<int, base::VALARRAY_GROWTH_COARSE>;

// SetSize grows to at least capacity elements and FreeExtra trims the block to exactly that,
// leaving size equal to capacity; for 0 no block is left at all.
template <class A>
A WithCapacity(int32_t capacity)
{
	A a;
	a.SetSize(capacity);
	a.FreeExtra();
	return a;
}

// Copies only the GetSize() elements in use, so spare capacity never enters a comparison; an empty
// array gives an empty vector.
std::vector<int> ValContents(const IntVals& a)
{
	return std::vector<int>(a.GetData(), a.GetData() + a.GetSize());
}

// A string member means each slot needs real construction and destruction rather than plain bytes.
struct SRecord
{
	int id;
	base::CString name;
};

}  // namespace

TEST(TValArray, GrowthRules)
{
	struct
	{
		int32_t capacity, request, step, eighth, coarse;
	} rows[] = {
		{0, 1, 0, 5, 5},             // 0 / 8 is raised to 4
		{8, 9, 0, 13, 13},           // 1 is raised to 4
		{40, 41, 0, 46, 45},         // 5 (coarse: 4)
		{100, 101, 0, 113, 105},     // 12 (coarse: 4)
		{8191, 8192, 0, 9215, 8196}, // 1023 (coarse: 4)
		{8192, 8193, 0, 9217, 9217}, // 1024 in both forms
		{16000, 16001, 0, 17025, 17025},
		{100, 150, 0, 162, 154},     // the step comes on top of the request
		{100, 101, 10, 111, 111},    // a given step
		{100, 101, 1, 102, 102},
		{100, 101, -3, 101, 101},    // a negative step adds nothing
	};
	// Each row starts full at capacity and asks for request; the expected capacity is request plus
	// the step, e.g. 100 -> 101 adds 100 / 8 = 12 for 113, while the coarse form adds 4 for 105.
	for (const auto& r : rows) {
		IntVals a = WithCapacity<IntVals>(r.capacity);
		ASSERT_EQ(a.GetCapacity(), r.capacity);
		a.SetSize(r.request, r.step);
		EXPECT_EQ(a.GetCapacity(), r.eighth) << r.capacity << " -> " << r.request << " step " << r.step;
		EXPECT_EQ(a.GetSize(), r.request);

		CoarseVals c = WithCapacity<CoarseVals>(r.capacity);
		c.SetSize(r.request, r.step);
		EXPECT_EQ(c.GetCapacity(), r.coarse) << r.capacity << " -> " << r.request << " step " << r.step;
	}

	// Add grows like SetSize(size + 1).
	IntVals full = WithCapacity<IntVals>(40);
	// From 40 full, Add needs 41 and gets 41 + 40 / 8 = 46, matching the row 40 -> 41.
	full.Add() = 7;
	EXPECT_EQ(full.GetCapacity(), 46);
	EXPECT_EQ(full.GetSize(), 41);
	EXPECT_EQ(*full.ElementAt(40), 7);
}

TEST(TValArray, SizeCapacityAndFreeExtra)
{
	IntVals a;
	EXPECT_EQ(a.GetData(), nullptr);
	EXPECT_TRUE(a.IsEmpty());
	a.SetSize(1);
	// Growing from empty to 1 adds the minimum step of 4, giving 5; shrinking to 0 keeps that
	// block until FreeExtra releases it.
	EXPECT_EQ(a.GetCapacity(), 5);
	a.SetSize(0);
	EXPECT_EQ(a.GetCapacity(), 5);
	EXPECT_NE(a.GetData(), nullptr);
	a.FreeExtra();
	EXPECT_EQ(a.GetData(), nullptr);
	EXPECT_EQ(a.GetSize(), 0);
	EXPECT_EQ(a.GetCapacity(), 0);

	// Within the capacity nothing moves, and elements that come back into use
	// keep their contents.
	a.SetSize(3);
	for (int i = 0; i < 3; ++i)
		a.SetAt(i, 10 + i);
	int* block = a.GetData();
	a.SetSize(1);
	// SetSize(3) with no block gave capacity 3 + 4 = 7, so growing back to 7 reuses the block and
	// element 2 still holds 12.
	a.SetSize(7);
	EXPECT_EQ(a.GetData(), block);
	EXPECT_EQ(*a.ElementAt(2), 12);
	a.FreeExtra();
	EXPECT_EQ(a.GetCapacity(), 7);
	a.RemoveAll();
	EXPECT_EQ(a.GetData(), nullptr);
	EXPECT_EQ(a.GetCapacity(), 0);
}

TEST(TValArray, GrowthIsZeroFilled)
{
	// Leave non-zero bytes in the heap where the block may grow into.
	IntVals a;
	a.SetSize(64);
	for (int i = 0; i < 64; ++i)
		a.SetAt(i, -1);
	a.SetSize(4);
	a.FreeExtra();
	// After FreeExtra the capacity is 4, so 200 needs a new block of 200 + 200 / 8 = 225; every
	// slot from 4 up to the capacity, used or spare, must read zero while the first 4 keep -1.
	a.SetSize(200);
	for (int i = 4; i < a.GetCapacity(); ++i)
		ASSERT_EQ(a.GetData()[i], 0) << i;
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(a.GetData()[i], -1) << i;

	// A new last element from Add in new storage is zero.
	IntVals b = WithCapacity<IntVals>(2);
	b.SetAt(0, 5);
	b.SetAt(1, 6);
	// b is full at 2, so Add regrows, and the new element is read before anything is written to
	// it.
	EXPECT_EQ(b.Add(), 0);
}

TEST(TValArray, RemoveAtKeepsCapacity)
{
	struct
	{
		int32_t position;
		std::vector<int> after;
	} rows[] = {{0, {2, 3}}, {1, {1, 3}}, {2, {1, 2}}};
	for (const auto& r : rows) {
		IntVals a;
		for (int v : {1, 2, 3})
			a.Add() = v;
		// Three Adds from empty leave capacity 5, since the first grows 0 -> 1 + 4; removal shifts
		// later elements down by one and keeps that block.
		const int32_t capacity = a.GetCapacity();
		a.RemoveAt(r.position);
		EXPECT_EQ(ValContents(a), r.after) << r.position;
		EXPECT_EQ(a.GetCapacity(), capacity);
	}
}

TEST(TValArray, FailedChecksTouchNothing)
{
	IntVals a;
	for (int v : {1, 2, 3})
		a.Add() = v;
	const std::string message = "Assertion failed: 'this->IsValidIndex( a_iIndex )'.";
	struct
	{
		const char* name;
		void (*use)(IntVals&);
	} rows[] = {
		{"ElementAt(3)", [](IntVals& v) { *v.ElementAt(3) = 9; }},
		{"ElementAt(-1)", [](IntVals& v) { *v.ElementAt(-1) = 9; }},
		{"SetAt(3)", [](IntVals& v) { v.SetAt(3, 9); }},
		{"SetAt(-2)", [](IntVals& v) { v.SetAt(-2, 9); }},
		{"RemoveAt(3)", [](IntVals& v) { v.RemoveAt(3); }},
		{"RemoveAt(-1)", [](IntVals& v) { v.RemoveAt(-1); }},
	};
	// Each bad index must raise exactly one assertion with the IsValidIndex message and leave the
	// contents 1, 2, 3.
	for (const auto& r : rows) {
		CAssertWatch watch;
		r.use(a);
		EXPECT_EQ(watch.Raised(), 1u) << r.name;
		EXPECT_EQ(watch.Last(), message) << r.name;
		EXPECT_EQ(ValContents(a), (std::vector<int>{1, 2, 3})) << r.name;
	}
	EXPECT_FALSE(a.IsValidIndex(-1));
	// An out-of-range index still yields a readable element, zero and lying outside the array's
	// block, so writing through it cannot reach the contents.
	const int* scratch = a.ElementAt(100);
	EXPECT_EQ(*scratch, 0);
	EXPECT_TRUE(scratch < a.GetData() || scratch >= a.GetData() + a.GetCapacity());

	// Sizes the block cannot reach are refused, the array kept.
	const int* block = a.GetData();
	CAssertWatch watch;
	// 0x7FFFFFFF ints cannot be allocated, which raises "Allocation failed."; the negative size
	// raises the second assertion, and neither changes the block or the contents.
	a.SetSize(0x7FFFFFFF);
	EXPECT_EQ(watch.Last(), "Allocation failed.");
	a.SetSize(-1);
	EXPECT_EQ(watch.Raised(), 2u);
	EXPECT_EQ(a.GetData(), block);
	EXPECT_EQ(ValContents(a), (std::vector<int>{1, 2, 3}));
}

TEST(TValArray, CopiesAreDeepAndPacked)
{
	IntVals a;
	for (int v : {4, 5, 6})
		a.Add() = v;
	IntVals copy(a);
	EXPECT_EQ(ValContents(copy), (std::vector<int>{4, 5, 6}));
	// The copy gets a block of exactly its size, 3, not the source's capacity of 5.
	EXPECT_EQ(copy.GetCapacity(), 3);
	EXPECT_NE(copy.GetData(), a.GetData());
	copy.SetAt(0, 40);
	EXPECT_EQ(*a.ElementAt(0), 4);

	IntVals target = WithCapacity<IntVals>(50);
	// Assignment replaces the 50-element block with an exact-size one; self-assignment keeps the
	// contents and assigning an empty array frees the block.
	target = a;
	EXPECT_EQ(ValContents(target), (std::vector<int>{4, 5, 6}));
	EXPECT_EQ(target.GetCapacity(), 3);
	IntVals& self = target;
	target = self;
	EXPECT_EQ(ValContents(target), (std::vector<int>{4, 5, 6}));
	target = IntVals();
	EXPECT_EQ(target.GetData(), nullptr);
}

TEST(TValArray, RecordsHoldingObjects)
{
	// Every slot is constructed; the sanitizer build sees any string leaked or
	// released twice.
	base::TValArray<SRecord> a;
	for (int i = 0; i < 20; ++i) {
		SRecord& r = a.Add();
		// Each slot Add hands out is freshly constructed, so id is 0 and name empty.
		EXPECT_EQ(r.id, 0);
		EXPECT_TRUE(r.name.empty());
		r.id = i;
		r.name = std::to_string(i).c_str();
	}
	a.RemoveAt(0);
	EXPECT_EQ(a.GetSize(), 19);
	// RemoveAt moved records down: index 0 now holds the record made for 1 and index 18 the one
	// for 19.
	EXPECT_STREQ(a.ElementAt(0)->name.c_str(), "1");
	EXPECT_STREQ(a.ElementAt(18)->name.c_str(), "19");

	a.SetSize(5);  // cut-off records are reset
	a.SetSize(10);
	// Slots 5 to 9 come back with default values, while slot 4 keeps the record made for 5.
	EXPECT_EQ(a.ElementAt(7)->id, 0);
	EXPECT_TRUE(a.ElementAt(7)->name.empty());
	EXPECT_STREQ(a.ElementAt(4)->name.c_str(), "5");

	base::TValArray<SRecord> copy(a);
	a.FreeExtra();
	// FreeExtra trims the block left by 20 Adds down to the 10 records in use.
	EXPECT_EQ(a.GetCapacity(), 10);
	EXPECT_STREQ(copy.ElementAt(2)->name.c_str(), "3");
	copy.Pack();
	copy.SetSize(0);
	// Pack at size 0 releases the block, as FreeExtra does.
	copy.Pack();
	EXPECT_EQ(copy.GetData(), nullptr);
}
