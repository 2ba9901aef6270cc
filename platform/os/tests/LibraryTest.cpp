/*
 * Checks that os::IsPlainLibraryName accepts letters, digits and underscores up to 63 characters,
 * and that the loading helpers cope with refused names and null handles.
 */
#include "platform/os/Library.h"

#include <gtest/gtest.h>

#include <string>

TEST(Library, OnlyPlainNamesAreLoaded)
{
	struct SRow { const char* name; bool plain; };
	const SRow rows[] = {
		{"Foo", true}, {"foo_bar_2", true}, {"_", true},
		{"", false}, {nullptr, false}, {"../Foo", false}, {"a/b", false}, {"a\\b", false},
		{"a.b", false}, {"a b", false}, {"Foo;rm", false}, {"\xc3\xa9t\xc3\xa9", false},
	};
	for (const SRow& r : rows)
		EXPECT_EQ(os::IsPlainLibraryName(r.name), r.plain) << (r.name ? r.name : "(null)");
	EXPECT_TRUE(os::IsPlainLibraryName(std::string(63, 'a').c_str()));
	EXPECT_FALSE(os::IsPlainLibraryName(std::string(64, 'a').c_str()));

	const char* error = nullptr;
	// A name with a path part fails with the fixed text "name refused", while a plain name in a
	// missing folder fails with some other non-null error.
	EXPECT_EQ(os::LoadPlugInLibrary("/tmp", "../etc/x", &error), nullptr);
	EXPECT_STREQ(error, "name refused");
	EXPECT_EQ(os::LoadPlugInLibrary("/nonexistent-folder", "Foo", &error), nullptr);
	EXPECT_NE(error, nullptr);
	EXPECT_EQ(os::GetLibrarySymbol(nullptr, "Init"), nullptr);
	os::FreeLibrary(nullptr);
}
