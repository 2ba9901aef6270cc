// Folders, folder paths and their cache, clearing and deleting folders.
#include "engine/gdb/tests/GdbTestUtil.h"

using namespace gdbtest;

namespace {

std::vector<gdb::FolderId> Ids(const base::TArray<gdb::FolderId>& list)
{
	std::vector<gdb::FolderId> out;
	for (uint32_t i = 0; i < list.GetSize(); ++i)
		out.push_back(list[i]);
	return out;
}

}  // namespace

TEST_F(SDatabase, FolderIdsAndNames)
{
	const gdb::FolderId a = Folder("A");
	const gdb::FolderId b = Folder("B", a);
	EXPECT_EQ(a, 16383);
	EXPECT_EQ(b, 16382);
	EXPECT_EQ(db->GetParentFolder(b), a);
	EXPECT_EQ(db->GetParentFolder(12345), 0);
	EXPECT_EQ(db->GetFolderID(a, "b"), b);
	EXPECT_EQ(db->GetFolderID(a, "c"), 0);
	EXPECT_EQ(db->GetFolderID(777, "b"), 0);
	EXPECT_EQ(db->GetFullFolderName(b), base::CString("\\A\\B"));
	EXPECT_EQ(db->GetFullFolderName(a), base::CString("\\A"));
	EXPECT_EQ(db->GetFullFolderName(999), base::CString(""));
	EXPECT_STREQ(db->GetFolderName(b), "B");
	EXPECT_EQ(db->GetFolderName(0), nullptr);
	EXPECT_EQ(db->GetFolder(0), nullptr);

	// A name over 31 characters is reported and cut.
	CAssertWatch watch;
	const gdb::FolderId longName = Folder(std::string(40, 'x').c_str());
	EXPECT_NE(watch.Last().find("folder name too long"), std::string::npos);
	EXPECT_EQ(std::string(db->GetFolderName(longName)), std::string(31, 'x'));

	ASSERT_TRUE(db->DeleteFolder(longName));
	EXPECT_FALSE(db->DeleteFolder(longName));
	EXPECT_EQ(Folder("next"), longName);  // a freed id is the next one given out
}

TEST_F(SDatabase, FolderPaths)
{
	const gdb::FolderId config = Folder("Config");
	const gdb::FolderId sub = Folder("Sub", config);
	const gdb::FolderId other = Folder("Sub");  // a top-level folder of the same name
	struct SRow { const char* path; gdb::FolderId id; };
	const SRow rows[] = {
		{"\\Config", config}, {"\\config", config}, {"\\Config\\Sub", sub}, {"\\CONFIG\\sub", sub},
		{"\\Sub", other}, {"\\Config\\Sub\\None", 0}, {"\\None", 0}, {"\\Sub\\Sub", 0},
		{"Config", config},  // reported, and still looked up
		{"\\Config\\", 0},
	};
	for (int pass = 0; pass < 2; ++pass)  // the second pass answers from the cache
		for (const SRow& r : rows)
			EXPECT_EQ(db->GetFolderID(r.path), r.id) << r.path << " pass " << pass;
	CAssertWatch watch;
	db->GetFolderID("Config");
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_NE(watch.Last().find("first character of pFolderName has to be"), std::string::npos);

	// More distinct paths than the cache holds: all still resolve.
	std::vector<gdb::FolderId> many;
	for (int i = 0; i < 20; ++i)
		many.push_back(Folder(("F" + std::to_string(i)).c_str()));
	for (int pass = 0; pass < 2; ++pass)
		for (int i = 0; i < 20; ++i)
			EXPECT_EQ(db->GetFolderID(("\\F" + std::to_string(i)).c_str()), many[i]);
	std::string deep;
	for (int i = 0; i < 33; ++i)
		deep += "\\Config";
	EXPECT_EQ(db->GetFolderID(deep.c_str()), 0);  // more parts than a path may have
}

TEST_F(SDatabase, FolderBranches)
{
	EXPECT_EQ(db->CreateFolderBranch("\\A"), 0);  // one component, nothing to hang it on
	const gdb::FolderId c = db->CreateFolderBranch("\\A\\B\\C");
	ASSERT_NE(c, 0);
	const gdb::FolderId a = db->GetFolderID("\\A");
	const gdb::FolderId b = db->GetFolderID("\\A\\B");
	EXPECT_EQ(db->GetParentFolder(a), 0);
	EXPECT_EQ(db->GetParentFolder(b), a);
	EXPECT_EQ(db->GetParentFolder(c), b);
	EXPECT_STREQ(db->GetFolderName(c), "C");
	EXPECT_EQ(db->CreateFolderBranch("\\A\\B\\C"), c);
	EXPECT_EQ(db->CreateFolderBranch("\\A"), a);
	const gdb::FolderId d = db->CreateFolderBranch("\\A\\D");
	EXPECT_EQ(db->GetParentFolder(d), a);
	EXPECT_EQ(db->CreateFolderBranch(("\\A\\" + std::string(300, 'x')).c_str()), 0);
}

TEST_F(SDatabase, SubFolderWalks)
{
	const gdb::FolderId root = Folder("R");
	const gdb::FolderId a = Folder("a", root);
	const gdb::FolderId a1 = Folder("a1", a);
	const gdb::FolderId a2 = Folder("a2", a);
	const gdb::FolderId b = Folder("b", root);
	const gdb::FolderId b1 = Folder("b1", b);
	base::TArray<gdb::FolderId> out;
	db->GetSubFoldersRecursive(out, root);
	EXPECT_EQ(Ids(out), (std::vector<gdb::FolderId>{a1, a2, a, b1, b}));
	base::TArray<gdb::FolderId> none;
	db->GetSubFoldersRecursive(none, 4242);
	EXPECT_EQ(none.GetSize(), 0u);
	EXPECT_EQ(Ids(*db->GetSubFolders(root)), (std::vector<gdb::FolderId>{a, b}));
	EXPECT_EQ(db->GetSubFolders(4242), nullptr);

	base::CString name;
	int id = 0;
	EXPECT_EQ(db->FindNextSubfolder(root, 1, name, id), 2);
	EXPECT_EQ(id, b);
	EXPECT_EQ(name, base::CString("b"));
	EXPECT_EQ(db->FindNextSubfolder(root, 2, name, id), -1);
	EXPECT_EQ(db->FindNextSubfolder(4242, 0, name, id), -1);
	const gdb::FolderId top2 = Folder("T2");
	// Top-level folders, walked by id upwards.
	EXPECT_EQ(db->FindNextSubfolder(0, 0, name, id), top2 + 1);
	EXPECT_EQ(id, top2);
	EXPECT_EQ(db->FindNextSubfolder(0, top2 + 1, name, id), root + 1);
	EXPECT_EQ(name, base::CString("R"));
	EXPECT_EQ(db->FindNextSubfolder(0, root + 1, name, id), -1);
	EXPECT_EQ(db->FindNextSubfolder(0, -1, name, id), -1);
}

TEST_F(SDatabase, ClearingFolders)
{
	const gdb::FolderId folder = Folder("F");
	std::vector<gdb::PropertyId> ids;
	for (int i = 0; i < 3; ++i)
		ids.push_back(db->CreateProperty(folder, "p", gdb::fccINT32, 1));
	Record(gdb::fccINT32, 1);

	db->FireEventInFolder(folder, gdb::gdbEventPlugInTick);
	db->FireEventInFolder(4242, gdb::gdbEventPlugInTick);
	EXPECT_EQ(calls, (std::vector<SCall>{{1, gdb::gdbEventPlugInTick, ids[2], 0},
	                                     {1, gdb::gdbEventPlugInTick, ids[1], 0},
	                                     {1, gdb::gdbEventPlugInTick, ids[0], 0}}));
	calls.clear();
	db->ClearFolder(folder);
	EXPECT_EQ(calls, (std::vector<SCall>{{1, gdb::gdbEventDeleting, ids[2], 0},
	                                     {1, gdb::gdbEventDeleting, ids[1], 0},
	                                     {1, gdb::gdbEventDeleting, ids[0], 0}}));
	EXPECT_EQ(db->GetPropertyList(folder)->GetSize(), 0u);

	// Clearing reversely also takes what handlers add while it runs.
	db->CreateProperty(folder, "first", gdb::fccINT32, 1);
	int added = 0;
	Recorder(1).action = [&](gdb::EgdbEvent event, gdb::PropertyId) {
		if (event == gdb::gdbEventDeleting && added++ < 2)
			db->CreateProperty(folder, "late", gdb::fccINT32, 1);
	};
	calls.clear();
	db->ClearFolderReversely(folder);
	EXPECT_EQ(calls.size(), 3u);
	EXPECT_EQ(db->GetPropertyList(folder)->GetSize(), 0u);
}

// Deleting a folder takes its properties (each with event 8) and sub-folders
// with it: nothing is left naming the freed ids, and no cached path leads to
// the folder that later takes an id.
TEST_F(SDatabase, DeletingAFolderDeletesWhatItHolds)
{
	const gdb::FolderId top = Folder("Top");
	const gdb::FolderId inner = Folder("Inner", top);
	const gdb::FolderId deepest = Folder("Deepest", inner);
	const gdb::PropertyId p1 = db->CreateProperty(top, "p1", gdb::fccINT32, 1);
	const gdb::PropertyId p2 = db->CreateProperty(deepest, "p2", gdb::fccINT32, 1);
	const gdb::PropertyId p3 = db->CreateProperty(inner, "p3", gdb::fccINT32, 1);
	const gdb::FolderId keep = Folder("Keep");
	const gdb::PropertyId kept = db->CreateProperty(keep, "k", gdb::fccINT32, 1);
	ASSERT_EQ(db->GetFolderID("\\Top\\Inner\\Deepest"), deepest);
	ASSERT_EQ(db->GetFolderID("\\top\\inner"), inner);  // a second spelling in the cache
	ASSERT_EQ(db->GetFolderID("\\Top\\Inner"), inner);
	Record(gdb::fccINT32, 1);

	ASSERT_TRUE(db->DeleteFolder(top));
	EXPECT_EQ(calls, (std::vector<SCall>{{1, gdb::gdbEventDeleting, p2, 0},
	                                     {1, gdb::gdbEventDeleting, p3, 0},
	                                     {1, gdb::gdbEventDeleting, p1, 0}}));
	for (gdb::PropertyId id : {p1, p2, p3})
		EXPECT_FALSE(db->PropertyExists(id));
	for (gdb::FolderId id : {top, inner, deepest})
		EXPECT_FALSE(db->FolderExists(id));
	EXPECT_TRUE(db->PropertyExists(kept));

	// The freed ids come back: the new folders hold nothing of the old ones,
	// and the old paths do not lead to them.
	const gdb::FolderId reused1 = Folder("Other");
	const gdb::FolderId reused2 = Folder("Other2");
	const gdb::FolderId reused3 = Folder("Other3");
	for (gdb::FolderId id : {reused1, reused2, reused3}) {
		EXPECT_TRUE(id == top || id == inner || id == deepest);
		EXPECT_EQ(db->GetPropertyList(id)->GetSize(), 0u);
		EXPECT_EQ(db->GetSubFolders(id)->GetSize(), 0u);
	}
	EXPECT_EQ(db->GetFolderID("\\Top\\Inner\\Deepest"), 0);
	EXPECT_EQ(db->GetFolderID("\\top\\inner"), 0);
	EXPECT_EQ(db->GetFolderID("\\Top\\Inner"), 0);
	EXPECT_EQ(db->GetFolderID("\\Top"), 0);
	EXPECT_EQ(db->GetFolderID("\\Keep"), keep);

	// A handler that deletes the folder itself during the deletion.
	const gdb::FolderId self = Folder("Self");
	db->CreateProperty(self, "s", gdb::fccINT32, 1);
	Recorder(1).action = [&](gdb::EgdbEvent event, gdb::PropertyId) {
		if (event == gdb::gdbEventDeleting)
			db->DeleteFolder(self);
	};
	EXPECT_TRUE(db->DeleteFolder(self));
	EXPECT_FALSE(db->FolderExists(self));
}

// A folder id kept between calls follows its path: through a deleted folder
// whose freed id a folder of another name takes, a folder made again, and
// into a database made anew, where the old id names another folder.
TEST_F(SDatabase, ACachedFolderIdFollowsItsPath)
{
	const char* path = "\\Scene\\Mesh";
	gdb::SCachedFolder cached;
	EXPECT_EQ(gdb::CachedFolderID(nullptr, cached, path), 0);
	EXPECT_EQ(gdb::CachedFolderID(db.get(), cached, path), 0);
	EXPECT_EQ(gdb::CachedFolderID(db.get(), cached, path), 0);  // still missing
	const gdb::FolderId mesh = db->CreateFolderBranch(path);
	EXPECT_EQ(gdb::CachedFolderID(db.get(), cached, path), mesh);
	gdb::SCachedFolder otherCase;
	EXPECT_EQ(gdb::CachedFolderID(db.get(), otherCase, "\\scene\\MESH"), mesh);  // names compare without case

	// Deleted: gone at once. A folder of another name that takes a freed id
	// is not taken for the path.
	ASSERT_TRUE(db->DeleteFolder(db->GetFolderID("\\Scene")));
	EXPECT_EQ(gdb::CachedFolderID(db.get(), cached, path), 0);
	EXPECT_EQ(cached.id, 0);
	ASSERT_EQ(Folder("Mesh", Folder("Sound")), mesh);  // \Sound\Mesh, under the old id
	EXPECT_EQ(gdb::CachedFolderID(db.get(), cached, path), 0);
	const gdb::FolderId again = db->CreateFolderBranch(path);
	EXPECT_EQ(gdb::CachedFolderID(db.get(), cached, path), again);

	const gdb::FolderId stale = cached.id;
	db = std::make_unique<gdb::CGameDataBase>();
	for (const char* name : {"Sound", "Music", "Maps"})
		Folder(name);
	const gdb::FolderId fresh = db->CreateFolderBranch(path);
	ASSERT_TRUE(db->FolderExists(stale));
	ASSERT_NE(stale, fresh);
	EXPECT_EQ(gdb::CachedFolderID(db.get(), cached, path), fresh);
	EXPECT_EQ(cached.id, fresh);
}
