/*
 * Checks two string-keyed hash containers whose keys compare without regard to case. THashMap is
 * keyed by CKeyString and uses CStringHashFunctionObject for buckets; GenericHashTable has 16
 * buckets and answers a set result for names it does not hold. COwningTable derives from
 * GenericObjectHashTable to see when OnDelete runs and with which values. CAssertWatch counts the
 * assertions that bad calls raise. Keys reads the iteration order through GetKeyForIndex.
 */
#include "base/HashMap.h"

#include "AssertWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <strings.h>

#include <string>
#include <vector>

namespace {

using KeyMap = ff_stl::THashMap<base::CKeyString, int, base::CStringHashFunctionObject>;
using IntTable = base::GenericHashTable<int, 16>;

// Indexes 0 to size() - 1 give the table's own iteration order, which the order test compares
// against.
std::vector<std::string> Keys(const IntTable& t)
{
	std::vector<std::string> keys;
	for (unsigned i = 0; i < t.size(); ++i)
		keys.push_back(t.GetKeyForIndex(i));
	return keys;
}

// An owning table: values are heap ints it releases in OnDelete, counting each.
class COwningTable : public base::GenericObjectHashTable<int*, 16>
{
public:
	// The vector is borrowed and must outlive the table; OnDelete appends to it.
	explicit COwningTable(std::vector<int>* disposed) : m_pDisposed(disposed) {}
	// Clear runs here in the derived destructor because a base destructor cannot reach this
	// OnDelete override; the last test relies on this to dispose of "kept".
	~COwningTable() override { Clear(); }

	void OnDelete(int* value) override
	{
		// The value is read before delete, so the record shows which heap ints were released and
		// in what order.
		m_pDisposed->push_back(*value);
		delete value;
	}

private:
	std::vector<int>* m_pDisposed;
};

}  // namespace

TEST(THashMap, DefaultAndZeroBucketMapsWork)
{
	KeyMap defaulted;
	KeyMap zero(0);
	KeyMap resized(8);
	// All three maps are meant to end up with no buckets, or with a default count, and must still
	// insert, find and erase.
	resized.Resize(0);
	for (KeyMap* map : {&defaulted, &zero, &resized}) {
		(*map)["Key"] = 5;
		EXPECT_EQ(map->GetValue("KEY", nullptr), 5);
		EXPECT_TRUE(map->ContainsKey("key"));
		EXPECT_TRUE(map->Erase("kEy"));
		EXPECT_EQ(map->GetSize(), 0u);
	}
}

TEST(THashMap, KeyOperations)
{
	KeyMap map(4);
	bool inserted = false;
	map.SetValue(1, "Alpha", inserted);
	EXPECT_TRUE(inserted);
	// The key already exists in another case, so inserted stays false, the value becomes 2 and the
	// stored spelling "Alpha" is returned.
	EXPECT_STREQ(map.SetValueGetKey(2, "ALPHA", inserted).c_str(), "Alpha");  // the first spelling stays
	EXPECT_FALSE(inserted);
	EXPECT_EQ(map.GetSize(), 1u);

	bool found = true;
	// SetUnknownValue sets what GetValue and the const operator[] return on a miss.
	map.SetUnknownValue(-1);
	EXPECT_EQ(map.GetValue("beta", &found), -1);
	EXPECT_FALSE(found);
	EXPECT_EQ(map.GetValue("alpha", &found), 2);
	EXPECT_TRUE(found);

	const base::CKeyString* stored = nullptr;
	int* value = map.GetValuePtr("aLPHA", &stored);
	ASSERT_NE(value, nullptr);
	EXPECT_STREQ(stored->c_str(), "Alpha");
	// A miss resets the key pointer to nullptr as well as returning nullptr.
	EXPECT_EQ(map.GetValuePtr("beta", &stored), nullptr);
	EXPECT_EQ(stored, nullptr);
	EXPECT_TRUE(map.FindKey("alpha", &stored));
	EXPECT_FALSE(map.FindKey("gamma", &stored));
	EXPECT_EQ(stored, nullptr);

	int copy = 77;
	EXPECT_FALSE(map.FindValue("gamma", copy));
	EXPECT_EQ(copy, 77);
	EXPECT_TRUE(map.FindValue("alpha", copy));
	EXPECT_EQ(copy, 2);

	// The const operator[] never inserts, the other one adds a zero value.
	const KeyMap& constMap = map;
	EXPECT_EQ(constMap["delta"], -1);
	EXPECT_EQ(map.GetSize(), 1u);
	EXPECT_EQ(map["delta"], 0);
	EXPECT_EQ(map.GetSize(), 2u);

	// The reverse lookup matches the address of the stored value, so an equal int held elsewhere
	// yields the empty name.
	EXPECT_STREQ(map.GetInternalValueKey(*value).c_str(), "Alpha");
	const int equal = 2;
	EXPECT_STREQ(map.GetInternalValueKey(equal).c_str(), "");  // equal value, other storage

	EXPECT_FALSE(map.Erase("gamma"));
	EXPECT_EQ(map.GetSize(), 2u);

	CAssertWatch watch;
	// Bucket 4 is one past the last of four buckets; the call raises one assertion and returns an
	// empty bucket.
	EXPECT_TRUE(map._GetAt(4).empty());
	EXPECT_EQ(watch.Raised(), 1u);
	size_t inBuckets = 0;
	// Summing all four buckets must count exactly the two entries, Alpha and delta.
	for (uint32_t b = 0; b < 4; ++b)
		inBuckets += map._GetAt(b).size();
	EXPECT_EQ(inBuckets, 2u);
}

TEST(GenericHashTable, NamesIgnoreCase)
{
	IntTable t;
	EXPECT_EQ(t.GetHashTableSize(), 16u);
	t.SetUnknownResult(-1);
	t.Set("Weapon", 1);
	t.Set("armour", 2);
	// The null name is stored as the empty name, which the rows look up as both "" and nullptr.
	t.Set(nullptr, 3);  // a null name is the empty name

	struct
	{
		const char* name;
		bool exists;
		int value;
	} rows[] = {
		{"WEAPON", true, 1}, {"weapon", true, 1}, {"wEaPoN", true, 1}, {"ARMOUR", true, 2},
		{"", true, 3},       {nullptr, true, 3},  {"weapons", false, -1},
	};
	for (const auto& r : rows) {
		EXPECT_EQ(t.KeyExists(r.name), r.exists) << (r.name ? r.name : "(null)");
		// Names not found answer the unknown result, -1, without being added, as the size check
		// below confirms.
		EXPECT_EQ(t[r.name], r.value) << (r.name ? r.name : "(null)");
	}
	EXPECT_EQ(t.size(), 3u);  // missing names were not inserted

	// The value comes first in SetResult; it replaces the value and keeps the first spelling
	// "Weapon".
	t.SetResult(10, "WEAPON");
	EXPECT_EQ(t["weapon"], 10);
	EXPECT_EQ(t.size(), 3u);
	std::vector<std::string> keys = Keys(t);
	EXPECT_NE(std::find(keys.begin(), keys.end(), "Weapon"), keys.end());

	t.RemovePair("ArMoUr");
	t.RemovePair("missing");
	EXPECT_EQ(t.size(), 2u);
	EXPECT_FALSE(t.KeyExists("armour"));
}

TEST(GenericHashTable, LongNamesShareABucketButNotAnEntry)
{
	// Two 66-character names differ only in their last character; the assertion makes sure they
	// hash to one bucket, so the table must tell entries apart by comparing full names.
	const std::string common(65, 'x');
	const std::string a = common + "A";
	const std::string b = common + "B";
	base::CStringHashFunctionObject hash(16);
	ASSERT_EQ(hash(base::CKeyString(a.c_str())), hash(base::CKeyString(b.c_str())));

	IntTable t;
	t.Set(a.c_str(), 1);
	t.Set(b.c_str(), 2);
	EXPECT_EQ(t.size(), 2u);
	EXPECT_EQ(t[a.c_str()], 1);
	EXPECT_EQ(t[b.c_str()], 2);
}

TEST(GenericHashTable, IterationOrderAndReverseLookup)
{
	IntTable t;
	const char* names[] = {"one", "Two", "three", "FOUR", "five", "six", "Seven", "eight", "nine", "ten"};
	// Names at positions i and i + 5 get the same value, i % 5, so each value is held twice.
	int v = 0;
	for (const char* n : names)
		t.Set(n, v++ % 5);  // values 0..4, each twice

	// Bucket by bucket, then by case-insensitive key order within a bucket.
	base::CStringHashFunctionObject hash(16);
	std::vector<std::string> expected(std::begin(names), std::end(names));
	// Builds the expected order: ascending bucket hash, then case-insensitive order within a
	// bucket.
	std::sort(expected.begin(), expected.end(), [&](const std::string& x, const std::string& y) {
		const uint32_t hx = hash(base::CKeyString(x.c_str())), hy = hash(base::CKeyString(y.c_str()));
		return hx != hy ? hx < hy : strcasecmp(x.c_str(), y.c_str()) < 0;
	});
	EXPECT_EQ(Keys(t), expected);
	// Any index at or past size(), including the largest unsigned value, gives the empty name.
	EXPECT_STREQ(t.GetKeyForIndex(t.size()), "");
	EXPECT_STREQ(t.GetKeyForIndex(0xFFFFFFFFu), "");

	// GetKey names the first entry, in that order, whose value is equal.
	for (int value = 0; value < 5; ++value) {
		std::string first;
		for (const std::string& k : expected) {
			if (t[k.c_str()] == value) {
				first = k;
				break;
			}
		}
		// GetKey returns the first key in iteration order whose value is equal, and the empty name
		// when none is.
		EXPECT_EQ(t.GetKey(value), first) << value;
	}
	EXPECT_STREQ(t.GetKey(99), "");

	// Removing keys of even length leaves exactly the others.
	for (const std::string& k : expected) {
		if (k.size() % 2 == 0)
			t.RemovePair(k.c_str());
	}
	for (const std::string& k : expected)
		EXPECT_EQ(t.KeyExists(k.c_str()), k.size() % 2 != 0) << k;
}

TEST(GenericHashTable, ClearAndResizeOfAPlainTable)
{
	IntTable t;
	for (const char* n : {"a", "b", "c"})
		t.Set(n, 1);
	// The copy is independent: Initialize(32) empties t and changes its bucket count, while the
	// copy keeps its three entries.
	IntTable copy(t);
	t.Initialize(32);
	EXPECT_EQ(t.size(), 0u);
	EXPECT_EQ(t.GetHashTableSize(), 32u);
	t.Set("A", 5);
	EXPECT_EQ(t["a"], 5);
	EXPECT_EQ(copy.size(), 3u);
	copy.Clear();
	EXPECT_EQ(copy.size(), 0u);
	// Clear, unlike Initialize, keeps the bucket count it had.
	EXPECT_EQ(copy.GetHashTableSize(), 16u);
}

TEST(GenericObjectHashTable, OwningTableDisposesOnClearOnly)
{
	std::vector<int> disposed;
	{
		COwningTable t(&disposed);
		for (int i = 0; i < 6; ++i)
			t.Set(("item" + std::to_string(i)).c_str(), new int(i));

		// Replacing and removing do not dispose; the owner of the old values
		// does that.
		int* old = t["item1"];
		// Neither SetResult nor RemovePair calls OnDelete, so the test frees the replaced and
		// removed values itself.
		t.SetResult(new int(100), "ITEM1");
		delete old;
		int* removed = t["item2"];
		t.RemovePair("Item2");
		delete removed;
		EXPECT_TRUE(disposed.empty());

		// Copies share the pointed-to values.
		base::GenericHashTable<int*, 16> view(t);
		// The copy is a plain GenericHashTable and compares the same pointers as the owning table.
		EXPECT_EQ(view["item3"], t["item3"]);

		// Clear hands every value once to OnDelete, in iteration order.
		std::vector<int> expected;
		// The expected values are gathered in index order before Clear empties the table.
		for (unsigned i = 0; i < t.size(); ++i)
			expected.push_back(*t[t.GetKeyForIndex(i)]);
		t.Clear();
		EXPECT_EQ(disposed, expected);
		EXPECT_EQ(t.size(), 0u);
		EXPECT_EQ(t.GetHashTableSize(), 16u);

		t.Set("last", new int(7));
		disposed.clear();
		// Initialize empties without disposal.
		int* last = t["last"];
		// Initialize drops entries without OnDelete, so "last" is freed by hand.
		t.Initialize(32);
		EXPECT_TRUE(disposed.empty());
		delete last;
		// "kept" is left for the destructor, so the record afterwards is exactly {8}.
		t.Set("kept", new int(8));
	}
	// The owner's destructor disposes of what is left.
	EXPECT_EQ(disposed, (std::vector<int>{8}));

	// The base classes' own OnDelete does nothing.
	base::GenericObjectHashTable<int, 16> plain;
	// The base OnDelete is a no-op, so clearing plain ints frees nothing.
	plain.Set("x", 1);
	plain.Clear();
	EXPECT_EQ(plain.size(), 0u);
}
