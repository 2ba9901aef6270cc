// The manager's root folders: "Items", "\Item Filters" and "ItemInteract"
// exist on either role once the manager is made.
#include "game/items/tests/ItemTestUtil.h"

namespace {

class ItemFolders : public itemtest::CItemTest, public ::testing::WithParamInterface<bool>
{
protected:
	void SetUp() override { SetUpAs(GetParam()); }
};

}  // namespace

TEST_P(ItemFolders, EveryRootFolderIsMade)
{
	for (const char* path : {kItemsFolderPath, kItemFiltersFolderPath, kItemInteractFolderPath}) {
		SCOPED_TRACE(path);
		const gdb::FolderId folder = m_pDb->GetFolderID(path);
		ASSERT_NE(folder, 0);
		EXPECT_EQ(m_pDb->GetFullFolderName(folder), base::CString(path));
	}
	EXPECT_EQ(m_pMgr->GetItemFilterFolder(), m_pDb->GetFolderID(kItemFiltersFolderPath));
	EXPECT_EQ(m_pMgr->GetItemsFolder(), m_pDb->GetFolderID(kItemsFolderPath));
}

INSTANTIATE_TEST_SUITE_P(Roles, ItemFolders, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Authority" : "Client"; });
