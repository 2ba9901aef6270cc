// A game plug-in brings its item class through the item manager it finds as
// registry id 27: an item of that class is built by the plug-in's creator
// and its OnUse runs when the item is used.
#include "engine/gdb/PlugIn.h"
#include "game/items/tests/ItemTestUtil.h"
#include "platform/os/Library.h"
#include "platform/os/Os.h"

#include <dlfcn.h>

namespace {

using itemtest::CItemTest;

constexpr const char* kPlugIn = "ItemsTest";

class ItemPlugIn : public CItemTest
{
protected:
	void SetUp() override
	{
		CItemTest::SetUp();
		const std::filesystem::path built = os::ParentFolder(os::ExecutablePath()) + "/../plugin-root/bin/plugin/" +
		                                    std::string(kPlugIn) + os::kPlugInSuffix;
		const std::filesystem::path folder = m_Root.root / "bin" / "plugin";
		std::filesystem::create_directories(folder);
		std::filesystem::copy_file(built, folder / built.filename(), std::filesystem::copy_options::overwrite_existing);
		m_Library = (folder / built.filename()).string();
	}
	template <class T>
	T Call(const char* name)
	{
		void* library = dlopen(m_Library.c_str(), RTLD_NOW | RTLD_NOLOAD);
		auto function = library ? reinterpret_cast<T (*)()>(dlsym(library, name)) : nullptr;
		const T value = function ? function() : T(-1);
		if (library)
			dlclose(library);
		return value;
	}

	std::string m_Library;
};

TEST_F(ItemPlugIn, ItsItemClassIsBuiltAndUsed)
{
	Define("Lever", "<Lever><Item sType=\"UsableItem\"/></Lever>");
	const gdb::FolderId folder = m_pDb->CreateFolder(0, "PlugIns");
	const gdb::PropertyId id = m_pDb->CreateProperty(folder, kPlugIn, gdb::fccT_PLUGIN, 1);
	auto* record = static_cast<gdb::T_PLUGIN*>(m_pDb->Lock(id, nullptr, nullptr, 0));
	ASSERT_NE(record, nullptr);
	snprintf(record->Filename, sizeof record->Filename, "%s", kPlugIn);
	m_pDb->Unlock(id);
	ASSERT_GE(+static_cast<const gdb::T_PLUGIN*>(m_pDb->GetPropertyData(id, nullptr))->ID, 0);

	const int32_t lever = Create("Lever");
	const int32_t user = Create("Plain");
	IItemInterface* item = m_pMgr->FindObject(lever);
	ASSERT_NE(item, nullptr);
	EXPECT_EQ(dynamic_cast<itemtest::CProbeItem*>(item), nullptr);
	item->FireUse(user);
	EXPECT_EQ(Call<int>("ItemsTestUses"), 1);
	EXPECT_EQ(Call<int32_t>("ItemsTestLastUser"), user);
	m_pMgr->deleteItem(lever);
	m_pDb->DeleteProperty(id, true);
	// The type went back to the default item with the library.
	EXPECT_NE(m_pMgr->FindObject(Create("Lever")), nullptr);
}

}  // namespace
