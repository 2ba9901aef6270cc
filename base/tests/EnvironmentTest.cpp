/*
 * Tests CEnvironment, a store of named values whose names ignore case, kept in hash buckets and
 * also in creation order for access by index. It covers replacing and looking up values, removal
 * and re-adding, the bucket hash, and the creator function that returns the store as a
 * reference-counted component.
 */
#include "base/Environment.h"
#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"

#include <gtest/gtest.h>

#include <string>

using base::CString;
using base::CVariant;

TEST(Environment, NamesIgnoreCaseAndKeepTheirFirstLetters)
{
	CEnvironment env;
	env.setenv("Speed", CVariant(3));
	env.setenv("SPEED", CVariant(4.5));
	// The second spelling replaces the value, and its type, of the first entry instead of adding a
	// new one.
	EXPECT_EQ(env.getCount(), 1u);

	CVariant out;
	CString name;
	ASSERT_TRUE(env.getenvAt(0, out, &name));
	EXPECT_STREQ(name.c_str(), "Speed");
	EXPECT_EQ(out.getType(), CVariant::VAR_DOUBLE);
	EXPECT_TRUE(env.getenv("speed", out));
	EXPECT_EQ(static_cast<double>(out), 4.5);

	// A missing name leaves the out value alone.
	out = 7;
	EXPECT_FALSE(env.getenv("Missing", out));
	EXPECT_FALSE(env.getenv(nullptr, out));
	// Neither failed lookup wrote the out value; the converting getenv returns an empty variant
	// instead.
	EXPECT_EQ(static_cast<int>(out), 7);
	EXPECT_EQ(env.getenv("Missing").getType(), CVariant::VAR_EMPTY);
	// The stored 4.5 read as an int gives 4.
	EXPECT_EQ(static_cast<int>(env.getenv("SpEeD")), 4);

	CAssertWatch watch;
	env.setenv(nullptr, CVariant(1));
	// A null name raises an assertion and changes nothing.
	ASSERT_EQ(watch.Raised(), 1u);
	EXPECT_NE(watch.Last().find("CEnvironment::setenv(): pName is NULL."), std::string::npos);
	EXPECT_EQ(env.getCount(), 1u);
}

TEST(Environment, CreationOrderSurvivesRemoval)
{
	CEnvironment env;
	// "a" and "q" share a bucket (97 and 113 are equal modulo 16), so the
	// removal below also moves a pair inside a bucket.
	ASSERT_EQ(CEnvironment::BucketOf("a"), CEnvironment::BucketOf("q"));
	const char* names[] = {"a", "b.middle", "q", "Last"};
	for (int i = 0; i < 4; ++i)
		env.setenv(names[i], CVariant(i));
	EXPECT_EQ(env.getCount(), 4u);

	env.unsetenv("A");
	env.unsetenv("not there");
	env.unsetenv("b.middle");
	// Removing a missing name is harmless, and removing "a" through "A" shows that removal ignores
	// case too.
	EXPECT_EQ(env.getCount(), 2u);
	CVariant out;
	CString name;
	ASSERT_TRUE(env.getenvAt(1, out, &name));
	EXPECT_STREQ(name.c_str(), "Last");
	EXPECT_EQ(static_cast<int>(out), 3);
	// The remaining entries keep their relative order, so "q" with its int 2 is now index 0, read
	// here as text.
	EXPECT_STREQ(static_cast<const char*>(env.getenvAt(0).operator CString()), "2");
	EXPECT_TRUE(env.getenv("Q", out));
	EXPECT_FALSE(env.getenv("b.middle", out));
	EXPECT_FALSE(env.getenv("a", out));

	// The index equal to the count is past the end.
	EXPECT_FALSE(env.getenvAt(2, out, &name));
	EXPECT_EQ(env.getenvAt(2).getType(), CVariant::VAR_EMPTY);

	// A removed name comes back at the end.
	env.setenv("a", CVariant("again"));
	ASSERT_TRUE(env.getenvAt(2, out, &name));
	EXPECT_STREQ(name.c_str(), "a");
	EXPECT_STREQ(static_cast<const char*>(out), "again");
}

TEST(Environment, BucketHashCoversTheWholeName)
{
	struct { const char* name; unsigned bucket; } rows[] = {
		{"", 0}, {"a", 97 % 16}, {"A", 97 % 16}, {"ab", (97 * 31 + 98) % 16},
		{"\xC4", 0xE4 % 16},  // bytes count unsigned
	};
	// The hash is h*31 + byte over every byte, taken modulo 16: "ab" gives (97*31 + 98) % 16 =
	// 3105 % 16 = 1.
	for (const auto& r : rows)
		EXPECT_EQ(CEnvironment::BucketOf(r.name), r.bucket) << r.name;

	// Names that differ only after 65 characters are different variables.
	const std::string stem(80, 'x');
	CEnvironment env;
	// Both names are 81 characters long and differ only in the last one.
	env.setenv((stem + "1").c_str(), CVariant(1));
	env.setenv((stem + "2").c_str(), CVariant(2));
	EXPECT_EQ(env.getCount(), 2u);
	EXPECT_EQ(static_cast<int>(env.getenv((stem + "2").c_str())), 2);
}

TEST(Environment, CreatorMakesTheRegistryComponent)
{
	base::IBComInterface* out = CreateEnvironment();
	ASSERT_NE(out, nullptr);
	auto* env = static_cast<IEnvironment*>(static_cast<base::IBCom*>(out));
	EXPECT_EQ(env->GetRefCnt(), 1);
	env->setenv("bFlipMouseButton", CVariant(0));
	EXPECT_EQ(env->getCount(), 1u);
	// Starts non-null so the test sees that QueryInterface wrote nullptr for this id.
	void* asked = &out;
	env->QueryInterface(base::IID_ENVIRONMENT, &asked);
	EXPECT_EQ(asked, nullptr);
	env->Release();
}
