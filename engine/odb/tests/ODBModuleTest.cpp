/*
 * Tests the script-facing odbmodule functions against a real object database and the table that
 * registers them. Show turns each SResult into the text a script would print, so one expected
 * string covers both the kind and the value. The functions reach the database only through
 * CObjectDataBase::m_pSingleton, so the fixture sets and clears that pointer around each test.
 */
#include "engine/odb/ODBModule.h"
#include "engine/odb/tests/OdbTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using odbmodule::SResult;

// A result as a script would print it.
std::string Show(const SResult& r)
{
	char text[160];
	switch (r.eKind) {
	case SResult::KIND_ARGUMENT_ERROR: return "TypeError";
	case SResult::KIND_NONE: return "None";
	case SResult::KIND_INTEGER: return std::to_string(r.lInteger);
	// A float is shown in %g form, so 2.5 prints as "2.5".
	case SResult::KIND_FLOAT: snprintf(text, sizeof text, "%g", r.dFloat); return text;
	case SResult::KIND_STRING: return std::string("'") + r.sText.c_str() + "'";
	case SResult::KIND_QUAD:
		snprintf(text, sizeof text, "(%.1f, %.1f, %.1f, %.1f)", r.fQuad[0], r.fQuad[1], r.fQuad[2], r.fQuad[3]);
		return text;
	}
	return "?";
}

class ODBModule : public odbtest::SObjectDataBase
{
protected:
	// The module functions find the database through this pointer; clearing it in the destructor
	// keeps it from outliving the fixture.
	ODBModule() { CObjectDataBase::m_pSingleton = odb; }
	~ODBModule() override { CObjectDataBase::m_pSingleton = nullptr; }
};

TEST_F(ODBModule, Functions)
{
	ASSERT_TRUE(Load("Tank", "<a iCrew=\"4\" fMass=\"2.5\" sModel=\"tank.x\" vPos=\"1 2 3\" qColor=\"1 2 3 4\" "
	                         "iBroken=\"x\"><Engine/></a>"));
	const long tank = odb->OpenKey("Tank");
	// Key names match case-insensitively, and an unknown key gives the handle 0.
	EXPECT_EQ(Show(odbmodule::OpenKey("tank")), std::to_string(tank));
	EXPECT_EQ(Show(odbmodule::OpenKey("Jeep")), "0");
	EXPECT_EQ(Show(odbmodule::OpenSubKey(tank, "Engine")), std::to_string(odb->OpenKey("Tank\\Engine")));
	EXPECT_EQ(Show(odbmodule::OpenSubKey(tank, "Gun")), "0");
	EXPECT_EQ(Show(odbmodule::CloseKey(tank)), "1");

	struct { long handle; const char* name; const char* shown; } rows[] = {
	    {tank, "iCrew", "4"},
	    {tank, "fMass", "2.5"},
	    {tank, "sModel", "'tank.x'"},
	    {tank, "vPos", "(1.0, 2.0, 3.0, 0.0)"},
	    {tank, "qColor", "(1.0, 2.0, 3.0, 4.0)"},
	    {tank, "iBroken", "None"},  // stored empty
	    {tank, "iMissing", "None"},
	    {0, "iCrew", "None"},
	    {12345, "iCrew", "None"},
	};
	for (const auto& row : rows)
		EXPECT_EQ(Show(odbmodule::QueryValue(row.handle, row.name)), row.shown) << row.name;

	// The handle stays usable after CloseKey.
	EXPECT_EQ(Show(odbmodule::QueryValue(tank, "iCrew")), "4");

	// A null name is an argument error rather than a missing value.
	for (const SResult& r : {odbmodule::QueryValue(tank, nullptr), odbmodule::OpenKey(nullptr),
	                         odbmodule::OpenSubKey(tank, nullptr)})
		EXPECT_EQ(Show(r), "TypeError");

	// With no singleton, every function gives the empty result instead of failing.
	CObjectDataBase::m_pSingleton = nullptr;
	EXPECT_EQ(Show(odbmodule::QueryValue(tank, "iCrew")), "None");
	EXPECT_EQ(Show(odbmodule::OpenKey("Tank")), "0");
	EXPECT_EQ(Show(odbmodule::OpenSubKey(tank, "Engine")), "0");
}

TEST(ODBModuleTable, RegistrationOrder)
{
	std::string table;
	for (const auto& f : odbmodule::kODBModuleFunctions)
		table += std::string(f.name) + "=" + f.format + " ";
	// The table is compared verbatim, in order, with each name followed by its argument format.
	EXPECT_EQ(table, "QueryValue=ls:QueryValue OpenKey=s:OpenKey CloseKey=l:CloseKey OpenSubKey=ls:OpenSubKey ");
}

}  // namespace
