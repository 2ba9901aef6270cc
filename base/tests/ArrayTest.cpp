/*
 * Unit tests for the engine's TArray and the containers built on it: TStack, CStringPointerArray,
 * TIDStringObjectList, CIDToIndex and TObjectArray. They cover capacity growth, the two deletion
 * modes, the OnDelete and OnMove hooks, failed bounds checks, failed allocation and copying.
 * Failed checks are observed through a CAssertWatch, which counts only the assertions raised after
 * it was created, so each watch is scoped to the calls under test. Make builds an int array from a
 * list and Contents flattens one to a vector for comparison. CHookedArray records every hook call
 * and can refuse the deletion of one chosen value.
 */
#include "base/Array.h"
#include "base/IDToIndex.h"
#include "base/StringPointerArray.h"

#include "AssertWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using IntArray = base::TArray<int>;

// Copies only the elements in use (begin to end), so unused capacity slots never enter a
// comparison.
std::vector<int> Contents(const IntArray& a)
{
	return std::vector<int>(a.begin(), a.end());
}

// Creates the array with the given capacity, then appends the values in order.
IntArray Make(std::initializer_list<int> values, uint32_t capacity = 16)
{
	IntArray a(capacity);
	for (int v : values)
		a.Add(v);
	return a;
}

// Records the hooks and vetoes removals of chosen values.
class CHookedArray : public base::TArray<int>
{
public:
	// One OnMove call: the value that moved, with its old and new positions. The defaulted == lets
	// whole vectors of moves be compared with the expected rows.
	struct SMove
	{
		int value;
		uint32_t from, to;
		bool operator==(const SMove&) const = default;
	};

	// Records every element offered for deletion, including the vetoed one. Returning false for
	// the veto value is what the veto test expects to leave the array unchanged.
	bool OnDelete(int& element) override
	{
		deleted.push_back(element);
		return element != veto;
	}
	void OnMove(int& element, uint32_t from, uint32_t to) override { moves.push_back({element, from, to}); }

	// No test here adds -1, so by default no deletion is refused.
	int veto = -1;
	std::vector<int> deleted;
	std::vector<SMove> moves;
};

}  // namespace

TEST(TArray, CapacityFromConstructionAndGrowth)
{
	// Constructing with capacity 0 still gives a block of 1. Calling SetCapacity(0) later, as
	// below, leaves no block at all.
	EXPECT_EQ(IntArray(0).GetCapacity(), 1u);
	EXPECT_EQ(IntArray().GetCapacity(), 16u);
	EXPECT_EQ(IntArray(7).GetCapacity(), 7u);
	EXPECT_EQ(IntArray().GetMaxSize(), 0xFFFFFFFFu);

	// A copy starts at capacity 1 and doubles while the source is appended.
	const IntArray source = Make({1, 2, 3, 4, 5}, 100);
	IntArray copy(source);
	// The copy grows 1, 2, 4, 8 while five elements are appended, so it does not take the source's
	// capacity of 100.
	EXPECT_EQ(copy.GetCapacity(), 8u);
	EXPECT_EQ(Contents(copy), Contents(source));

	// Capacity after each Add, starting from capacity 3 and from 0.
	IntArray three(3);
	std::vector<uint32_t> seen;
	for (int i = 0; i < 13; ++i) {
		three.Add(i);
		seen.push_back(three.GetCapacity());
	}
	// Capacity doubles only when an Add finds the block full. The 4th Add grows 3 to 6, the 7th
	// grows 6 to 12, and the 13th grows 12 to 24.
	EXPECT_EQ(seen, (std::vector<uint32_t>{3, 3, 3, 6, 6, 6, 12, 12, 12, 12, 12, 12, 24}));

	IntArray zero;
	EXPECT_TRUE(zero.SetCapacity(0));
	EXPECT_EQ(zero.first(), nullptr);
	zero.Add(9);
	// Growing from capacity 0 gives 1; the next Add then doubles it to 2.
	EXPECT_EQ(zero.GetCapacity(), 1u);
	zero.Add(8);
	EXPECT_EQ(zero.GetCapacity(), 2u);
	EXPECT_EQ(Contents(zero), (std::vector<int>{9, 8}));

	IntArray empty;
	// Packing an empty array frees the block entirely: capacity 0 and a null first().
	EXPECT_TRUE(empty.Pack());
	EXPECT_EQ(empty.GetCapacity(), 0u);
	EXPECT_EQ(empty.first(), nullptr);
}

TEST(TArray, DeletionModesAndMoveHook)
{
	using Mode = IntArray::EArrayDeletionMode;
	using SMove = CHookedArray::SMove;
	// Unordered deletion fills the hole with the last element and reports it through OnMove, for
	// example 40 moving from 3 to 1. Ordered deletion shifts the later elements down without
	// calling OnMove.
	struct
	{
		Mode mode;
		uint32_t position;
		std::vector<int> after;
		std::vector<SMove> moves;
	} rows[] = {
		{IntArray::ARRAY_DELETE_UNORDERED, 1, {10, 40, 30}, {{40, 3, 1}}},
		{IntArray::ARRAY_DELETE_UNORDERED, 0, {40, 20, 30}, {{40, 3, 0}}},
		{IntArray::ARRAY_DELETE_UNORDERED, 3, {10, 20, 30}, {}},  // the last: no move
		{IntArray::ARRAY_DELETE_ORDERED, 1, {10, 30, 40}, {}},
		{IntArray::ARRAY_DELETE_ORDERED, 0, {20, 30, 40}, {}},
		{IntArray::ARRAY_DELETE_ORDERED, 3, {10, 20, 30}, {}},
		{static_cast<Mode>(7), 1, {10, 30, 40}, {}},  // any mode but 0 is ordered
	};
	for (const auto& r : rows) {
		CHookedArray a;
		a.SetDeletionMode(r.mode);
		for (int v : {10, 20, 30, 40})
			a.Add(v);
		a.Delete(r.position);
		EXPECT_EQ(Contents(a), r.after) << r.mode << " " << r.position;
		EXPECT_EQ(a.moves, r.moves) << r.mode << " " << r.position;
		// The array holds 10, 20, 30, 40, so the value deleted at position p is 10*p + 10.
		EXPECT_EQ(a.deleted, (std::vector<int>{10 * static_cast<int>(r.position) + 10}));
	}

	// A single element goes without a move.
	CHookedArray one;
	one.Add(5);
	one.Delete(0);
	EXPECT_TRUE(one.empty());
	EXPECT_TRUE(one.moves.empty());
}

// Every removal path consults OnDelete. pop_front offers index 0 (value 1), pop_back offers index
// 2 (value 3), and Delete and erase offer index 1 (value 2).
TEST(TArray, OnDeleteVeto)
{
	struct
	{
		const char* name;
		void (*remove)(CHookedArray&);
		int vetoed;
	} rows[] = {
		{"Delete", [](CHookedArray& a) { a.Delete(1); }, 2},
		{"pop_front", [](CHookedArray& a) { a.pop_front(); }, 1},
		{"pop_back", [](CHookedArray& a) { a.pop_back(); }, 3},
		{"erase", [](CHookedArray& a) { auto it = a.begin() + 1; a.erase(it); }, 2},
	};
	for (const auto& r : rows) {
		CHookedArray a;
		for (int v : {1, 2, 3})
			a.Add(v);
		a.veto = r.vetoed;
		r.remove(a);
		// A refused deletion keeps all three elements in place and moves nothing.
		EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 3})) << r.name;
		EXPECT_EQ(a.deleted, (std::vector<int>{r.vetoed})) << r.name;
		EXPECT_TRUE(a.moves.empty()) << r.name;
	}
}

// Shrinking through SetCapacity, resize, Resize and Clear drops elements without ever offering
// them to OnDelete, as the empty deleted list at the end shows.
TEST(TArray, CuttingNeverCallsOnDelete)
{
	CHookedArray a;
	for (int v : {1, 2, 3, 4, 5})
		a.Add(v);
	// A capacity below the size cuts the size down to the new capacity as well.
	EXPECT_TRUE(a.SetCapacity(2));
	EXPECT_EQ(Contents(a), (std::vector<int>{1, 2}));
	EXPECT_EQ(a.GetCapacity(), 2u);

	// Growing to 5 reallocates to exactly 5 and fills the new slots with the given value 7.
	a.resize(5, 7);
	EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 7, 7, 7}));
	EXPECT_EQ(a.GetCapacity(), 5u);
	a.resize(1);
	EXPECT_EQ(Contents(a), (std::vector<int>{1}));
	a.Resize(3);
	EXPECT_EQ(a.GetSize(), 3u);
	EXPECT_EQ(a.GetCapacity(), 3u);  // growing reallocates to exactly n
	a.Clear();
	EXPECT_TRUE(a.empty());
	// Clear empties the array but keeps the block of 3.
	EXPECT_EQ(a.GetCapacity(), 3u);
	EXPECT_TRUE(a.deleted.empty());
}

// The value passed in is a reference into the array's own full block. The expected contents show
// the value is still read correctly after the block is replaced, for Add, Insert and resize.
TEST(TArray, AddingOwnElementWhileGrowing)
{
	IntArray a = Make({11, 22}, 2);
	ASSERT_EQ(a.GetSize(), a.GetCapacity());
	a.Add(a[0]);
	EXPECT_EQ(Contents(a), (std::vector<int>{11, 22, 11}));

	IntArray b = Make({11, 22}, 2);
	b.Insert(0, b[1]);
	EXPECT_EQ(Contents(b), (std::vector<int>{22, 11, 22}));

	IntArray c = Make({1, 2}, 2);
	c.resize(4, c[1]);
	EXPECT_EQ(Contents(c), (std::vector<int>{1, 2, 2, 2}));
}

TEST(TArray, InsertPositionsAndIterators)
{
	struct
	{
		uint32_t position;
		std::vector<int> after;
	} rows[] = {{0, {9, 1, 2, 3}}, {1, {1, 9, 2, 3}}, {3, {1, 2, 3, 9}}, {100, {1, 2, 3, 9}}};
	for (const auto& r : rows) {
		IntArray a = Make({1, 2, 3});
		a.Insert(r.position, 9);
		EXPECT_EQ(Contents(a), r.after) << r.position;
	}

	IntArray a = Make({1, 2, 3, 4});
	a.insert(a.begin() + 2, 8);
	EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 8, 3, 4}));
	// Ordered mode is set so that erase shifts the later elements down. From {1, 2, 8, 3, 4},
	// erasing index 1 gives {1, 8, 3, 4}, and the returned iterator points at the 8.
	a.SetDeletionMode(IntArray::ARRAY_DELETE_ORDERED);
	IntArray::iterator it = a.begin() + 1;
	IntArray::iterator next = a.erase(it);
	EXPECT_EQ(next, a.begin() + 1);
	EXPECT_EQ(*next, 8);
	EXPECT_EQ(a.end() - a.begin(), 4);
	EXPECT_EQ(a.front(), 1);
	EXPECT_EQ(a.back(), 4);
}

// An index out of range raises one assertion and returns a separate scratch element. It never
// touches the block, and out-of-range Deletes leave the contents unchanged.
TEST(TArray, FailedIndexChecksTouchNothing)
{
	IntArray a = Make({1, 2, 3}, 4);
	{
		CAssertWatch watch;
		int& scratch = a[3];  // a slot of the block, but not in use
		EXPECT_EQ(scratch, 0);
		scratch = 99;
		// Slot 3 exists in the capacity-4 block, yet operator[] does not hand it out.
		EXPECT_NE(&scratch, a.first() + 3);
		EXPECT_EQ(watch.Raised(), 1u);
		// The message gives the valid range as half-open, [0..size[.
		EXPECT_EQ(watch.Last(), "Index (3) out of bounds ([0..3[).");
	}
	{
		CAssertWatch watch;
		a.Delete(3);
		a.Delete(0xFFFFFFFFu);
		EXPECT_EQ(watch.Raised(), 2u);
		EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 3}));
	}
	IntArray empty(1);
	{
		CAssertWatch watch;
		empty.pop_back();
		empty.pop_front();
		EXPECT_EQ(empty.back(), 0);
		EXPECT_EQ(empty.front(), 0);
		// Each of the four calls on the empty array raises exactly one assertion.
		EXPECT_EQ(watch.Raised(), 4u);
		EXPECT_TRUE(empty.empty());
	}
	// A scratch element never keeps what a caller wrote into an earlier one.
	IntArray none;
	// A default-constructed, empty array also hands out a scratch element. The 42 written here is
	// gone on the next access.
	none[5] = 42;
	EXPECT_EQ(none[5], 0);
}

TEST(TArray, FailedAllocationKeepsTheOldBlock)
{
	base::TArray<uint64_t> a(2);
	a.Add(1);
	a.Add(2);
	CAssertWatch watch;
	// 0x80000000 elements of 8 bytes exceed what a general block can hold.
	EXPECT_FALSE(a.SetCapacity(0x80000000u));
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_EQ(watch.Last(), "Allocation failed.");
	// The failed request keeps the old capacity and both elements.
	EXPECT_EQ(a.GetCapacity(), 2u);
	ASSERT_EQ(a.GetSize(), 2u);
	EXPECT_EQ(a[0], 1u);
	EXPECT_EQ(a[1], 2u);
	// The largest possible count fails the same way.
	EXPECT_FALSE(a.SetCapacity(0xFFFFFFFFu));
	// resize does not pretend to have grown.
	a.resize(0x80000000u);
	EXPECT_EQ(a.GetSize(), 2u);
	// After the failed requests, Add still grows the array normally.
	a.Add(3);
	EXPECT_EQ(a.GetSize(), 3u);
}

// Assignment copies the elements but keeps the target's own deletion mode. Copy construction
// starts in the unordered mode whatever the source uses. Assigning an array to itself keeps its
// contents.
TEST(TArray, AssignmentKeepsTargetModeAndSelf)
{
	IntArray target = Make({7});
	target.SetDeletionMode(IntArray::ARRAY_DELETE_ORDERED);
	IntArray source = Make({1, 2});
	target = source;
	EXPECT_EQ(Contents(target), (std::vector<int>{1, 2}));
	EXPECT_EQ(target.GetDeletionMode(), IntArray::ARRAY_DELETE_ORDERED);
	IntArray copy(target);
	EXPECT_EQ(copy.GetDeletionMode(), IntArray::ARRAY_DELETE_UNORDERED);
	IntArray& self = target;
	target = self;
	EXPECT_EQ(Contents(target), (std::vector<int>{1, 2}));
}

TEST(TStack, PushAndPop)
{
	base::TStack<long> stack;
	// The stack's default capacity is 16, the same as TArray's.
	EXPECT_EQ(stack.GetCapacity(), 16u);
	for (long v : {5L, 6L, 7L})
		stack.Add(v);
	std::vector<long> popped;
	while (!stack.empty()) {
		popped.push_back(stack.back());
		// Deleting the last index pops the stack, so the values come back in reverse order.
		stack.Delete(stack.GetSize() - 1);
	}
	EXPECT_EQ(popped, (std::vector<long>{7, 6, 5}));
	stack.Add(1);
	base::TStack<long> copy(stack);
	EXPECT_EQ(copy.back(), 1);
}

// The array owns the strings its slots point to, and copies duplicate them.
TEST(CStringPointerArray, OwnsItsStrings)
{
	base::CStringPointerArray a;
	EXPECT_EQ(a.GetCapacity(), 16u);
	a.Add(new base::CString("one"));
	a.Add(nullptr);
	a.Add(new base::CString("three"));
	a.Add(new base::CString("four"));
	a.Delete(1);  // a null slot is accepted; "four" moves in
	ASSERT_EQ(a.GetSize(), 3u);
	EXPECT_STREQ(a[1]->c_str(), "four");
	// After the first Delete the array holds {one, four, three}. Deleting 0 moves the last
	// element, "three", into slot 0.
	a.Delete(0);
	EXPECT_STREQ(a[0]->c_str(), "three");

	// A copy owns copies: both arrays release their own strings (the
	// sanitizer build would see a double release or a leak).
	base::CStringPointerArray copy(a);
	ASSERT_EQ(copy.GetSize(), 2u);
	// Different pointers show the copy made its own strings.
	EXPECT_NE(copy[0], a[0]);
	EXPECT_STREQ(copy[0]->c_str(), "three");
	base::CStringPointerArray assigned;
	assigned.Add(new base::CString("old"));
	// Assignment releases "old" and takes copies of both strings in copy.
	assigned = copy;
	EXPECT_STREQ(assigned[1]->c_str(), "four");
}

// AddPair returns each pair's position, and lookup by name ignores case. A pair added with a null
// name reads back its name as "".
TEST(TIDStringObjectList, PairsByNameAndPosition)
{
	int x = 0, y = 0, z = 0;
	base::TIDStringObjectList list;
	EXPECT_EQ(list.AddPair("name", &x), 0u);
	EXPECT_EQ(list.AddPair(nullptr, &y), 1u);
	EXPECT_EQ(list.AddPair("Other", &z), 2u);

	struct
	{
		const char* name;
		void* object;
		int position;
	} rows[] = {
		{"NAME", &x, 0}, {"name", &x, 0}, {"other", &z, 2}, {nullptr, &y, 1}, {"", nullptr, -1}, {"none", nullptr, -1},
	};
	for (const auto& r : rows) {
		int position = 77;
		// The lookup writes the found position, or -1 when nothing matches, over the 77 set before
		// the call.
		EXPECT_EQ(list.GetObjectA(r.name, &position), r.object) << (r.name ? r.name : "(null)");
		EXPECT_EQ(position, r.position) << (r.name ? r.name : "(null)");
	}
	EXPECT_STREQ(list.GetKey(&z), "Other");
	EXPECT_STREQ(list.GetKey(&y), "");
	// An object that is in no pair has no key.
	EXPECT_EQ(list.GetKey(&list), nullptr);
	EXPECT_STREQ(list[1], "");

	// The copy is taken before the removal below and is checked afterwards to stay unchanged.
	base::TIDStringObjectList copy(list);
	list.RemovePair(0);  // the third pair moves to position 0
	ASSERT_EQ(list.size(), 2u);
	EXPECT_STREQ(list[0], "Other");
	EXPECT_EQ(list.GetObjectA("other"), &z);
	// This replaces the object of pair 0 while keeping its name, so a lookup by name now yields
	// &x.
	list.SetPairsObject(0, &x);
	EXPECT_EQ(list.GetObjectA("OTHER"), &x);
	EXPECT_EQ(copy.size(), 3u);
	EXPECT_STREQ(copy[0], "name");
}

// Ids come back with their index whatever order they were added in. Ids that fall between, below
// or above the stored ones all give -1.
TEST(CIDToIndex, SortedLookup)
{
	base::CIDToIndex table;
	EXPECT_EQ(table.GetIndex(5), -1);
	table.Add(7, 0);
	table.Add(3, 1);
	table.Add(5, 2);
	struct
	{
		uint32_t id;
		int index;
	} rows[] = {{3, 1}, {5, 2}, {7, 0}, {4, -1}, {0, -1}, {8, -1}, {0xFFFFFFFFu, -1}};
	for (const auto& r : rows)
		EXPECT_EQ(table.GetIndex(r.id), r.index) << r.id;

	// Many ids, added in a scrambled order, are all found.
	base::CIDToIndex many;
	for (uint32_t i = 0; i < 200; ++i)
		many.Add((i * 37) % 200 * 2, static_cast<int>(i));
	for (uint32_t i = 0; i < 200; ++i) {
		EXPECT_EQ(many.GetIndex((i * 37) % 200 * 2), static_cast<int>(i));
		EXPECT_EQ(many.GetIndex((i * 37) % 200 * 2 + 1), -1);
	}
}

TEST(TObjectArray, StringsGrowAndCheckTheirIndex)
{
	base::TObjectArray<base::CString> a;
	// A default TObjectArray starts with no block, then doubles only when full: 1, 2, 4, 4, 8.
	EXPECT_EQ(a.GetCapacity(), 0u);
	std::vector<uint32_t> capacities;
	for (const char* s : {"a", "b", "c", "d", "e"}) {
		a.Add(base::CString(s));
		capacities.push_back(a.GetCapacity());
	}
	EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8}));

	// The array's own element, added while the block is replaced.
	base::TObjectArray<base::CString> full;
	full.Add(base::CString("first"));
	full.Add(base::CString("second"));
	ASSERT_EQ(full.GetSize(), full.GetCapacity());
	// The argument is the array's own element, read while the full block is being replaced.
	full.Add(full[0]);
	EXPECT_STREQ(full[2].c_str(), "first");

	CAssertWatch watch;
	base::CString& scratch = a[5];
	EXPECT_EQ(watch.Raised(), 1u);
	// The out-of-range message reports the current size, 5.
	EXPECT_EQ(watch.Last(), "Index (5) out of bounds ([0..5[).");
	EXPECT_TRUE(scratch.empty());
	scratch = "written";
	// A later out-of-range access yields an empty element again, not the "written" text.
	EXPECT_TRUE(a[7].empty());

	base::TObjectArray<base::CString> copy(a);
	EXPECT_EQ(copy.GetSize(), 5u);
	EXPECT_STREQ(copy[4].c_str(), "e");
	// Trimming the capacity to 2 also cuts the size to 2, keeping "a" and "b".
	a.SetCapacity(2);
	EXPECT_EQ(a.GetSize(), 2u);
	EXPECT_STREQ(a[1].c_str(), "b");
	const auto& same = copy;
	// Assigning an array to itself keeps all five elements.
	copy = same;
	EXPECT_EQ(copy.GetSize(), 5u);
}
