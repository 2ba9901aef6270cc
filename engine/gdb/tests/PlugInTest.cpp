// Game-database plug-ins: libraries built by the tests, loaded when their
// property is initialised and unloaded when it is deleted.
#include "engine/gdb/PlugIn.h"
#include "engine/gdb/tests/GdbTestUtil.h"
#include "platform/os/Os.h"

#include <dlfcn.h>

#include <cstring>

using namespace gdbtest;

namespace {

std::string PlugInRoot() { return os::ParentFolder(os::ExecutablePath()) + "/../plugin-root"; }

bool IsLoaded(const char* name)
{
	const std::string path = PlugInRoot() + "/bin/plugin/" + name + "_PlugIn.so";
	void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
	if (handle)
		dlclose(handle);
	return handle != nullptr;
}

struct SPlugIns : SDatabase
{
	SPlugIns()
	{
		saved = base::blGlobal.InstallDirectory0;
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", PlugInRoot().c_str());
		folder = Folder("PlugIns");
	}
	~SPlugIns() override
	{
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", saved.c_str());
	}

	// A T_PLUGIN property named name, first unlocked: the plug-in loads.
	gdb::PropertyId Add(const char* name, gdb::PropertyId fixedId = 0)
	{
		const gdb::PropertyId id = fixedId ? db->CreatePropertyWithFixedID(fixedId, folder, name, gdb::fccT_PLUGIN, 1)
		                                   : db->CreateProperty(folder, name, gdb::fccT_PLUGIN, 1);
		gdb::T_PLUGIN* record = static_cast<gdb::T_PLUGIN*>(db->Lock(id, nullptr, nullptr, 0));
		snprintf(record->Filename, sizeof record->Filename, "%s", name);
		db->Unlock(id);
		return id;
	}
	gdb::T_PLUGIN Read(gdb::PropertyId id)
	{
		gdb::T_PLUGIN record;
		memcpy(&record, db->Lock(id, nullptr, nullptr, 1), sizeof record);
		db->Unlock(id);
		return record;
	}

	std::string saved;
	gdb::FolderId folder;
};

}  // namespace

TEST_F(SPlugIns, LoadedOnInitialisationAndUnloadedOnDeletion)
{
	ASSERT_FALSE(IsLoaded("Test"));
	const gdb::PropertyId first = Add("Test");
	EXPECT_EQ(Read(first).ID, 0);
	EXPECT_STREQ(Read(first).VersionID, "init");  // Init saw the entry record and the property's data
	EXPECT_TRUE(IsLoaded("Test"));
	base::IBCom* object = db->GetObject(first);
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(object->GetRefCnt(), 2);  // the plug-in's and the property's

	const gdb::PropertyId second = Add("Wrapped");
	EXPECT_EQ(Read(second).ID, 1);
	EXPECT_STREQ(Read(second).VersionID, "initplugin");
	base::IBCom* wrapper = db->GetObject(second);
	ASSERT_NE(wrapper, nullptr);
	EXPECT_EQ(wrapper->GetRefCnt(), 1);  // the wrapper is the property's alone
	void* out = nullptr;
	wrapper->QueryInterface(5, &out);
	EXPECT_NE(out, nullptr);  // handed on to the wrapped interface

	ASSERT_TRUE(db->DeleteProperty(first, true));
	EXPECT_FALSE(IsLoaded("Test"));
	EXPECT_EQ(Read(second).ID, 1);
	EXPECT_TRUE(IsLoaded("Wrapped"));
	EXPECT_EQ(db->GetPlugInModules().GetSize(), 2u);

	db->ReleasePlugIns();
	EXPECT_FALSE(IsLoaded("Wrapped"));
	EXPECT_EQ(db->GetPropertyList(folder)->GetSize(), 0u);
}

TEST_F(SPlugIns, LibrariesThatAreNotLoaded)
{
	struct SRow { const char* name; const char* check; };
	const SRow rows[] = {
		{"Missing", "PlugIn Missing_PlugIn.so not found"},
		{"NoEntry", "plugin initialize failed InitProc not found"},
		{"../plugin/Test", nullptr},     // a name that could reach another file
		{"Test/../Test", nullptr},
		{"/tmp/Test", nullptr},
		{"", nullptr},
	};
	for (const SRow& r : rows) {
		SCOPED_TRACE(r.name);
		CAssertWatch watch;
		const gdb::PropertyId id = Add(r.name);
		EXPECT_EQ(Read(id).ID, -1);
		EXPECT_EQ(db->GetObject(id), nullptr);
		if (r.check)
			EXPECT_NE(watch.Last().find(r.check), std::string::npos) << watch.Last();
		else
			EXPECT_EQ(watch.Raised(), 0u);  // logged and refused, nothing tried
		EXPECT_TRUE(db->DeleteProperty(id, true));
	}
	EXPECT_FALSE(IsLoaded("NoEntry"));
	EXPECT_FALSE(IsLoaded("Test"));
	EXPECT_EQ(db->GetPlugInModules().GetSize(), 0u);
}

// A plug-in property replicated from a peer never loads a library here, and
// its deletion never unloads one of ours.
TEST_F(SPlugIns, APeersPropertyLoadsNothing)
{
	const gdb::PropertyId local = Add("Test");
	ASSERT_EQ(Read(local).ID, 0);
	const gdb::PropertyId remote = Add("Wrapped", 0x1F8123);
	EXPECT_TRUE(db->IsPropertyFromPeer(remote));
	EXPECT_EQ(Read(remote).ID, -1);
	EXPECT_FALSE(IsLoaded("Wrapped"));

	// Marked after creation (the server's copies of a client's property).
	const gdb::PropertyId marked = db->CreateProperty(folder, "m", gdb::fccT_PLUGIN, 1);
	db->SetPropertyFromPeer(marked);
	gdb::T_PLUGIN* record = static_cast<gdb::T_PLUGIN*>(db->Lock(marked, nullptr, nullptr, 0));
	strcpy(record->Filename, "Wrapped");
	record->ID = 0;  // whatever the peer wrote, it names none of our modules
	db->Unlock(marked);
	EXPECT_FALSE(IsLoaded("Wrapped"));
	ASSERT_TRUE(db->DeleteProperty(marked, true));
	ASSERT_TRUE(db->DeleteProperty(remote, true));
	EXPECT_TRUE(IsLoaded("Test"));
	EXPECT_NE(db->GetObject(local), nullptr);
	db->ReleasePlugIns();
	EXPECT_FALSE(IsLoaded("Test"));
}
