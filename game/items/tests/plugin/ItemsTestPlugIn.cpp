// A game plug-in as the game's own bring their item classes: it finds the
// item manager through registry id 27 and registers the class "UsableItem",
// a CDefaultItem whose OnUse counts its calls and keeps the user. Free gives
// the type back to the default item before the library goes.
#include "engine/gdb/PlugIn.h"
#include "game/items/ItemMgr.h"

namespace {

class CPlugInObject : public base::IBCom
{
};

class CUsableItem : public CDefaultItem
{
public:
	explicit CUsableItem(int32_t id) : CDefaultItem(id) {}
	void OnUse(int32_t user, int32_t) override;
};

CPlugInObject* g_pObject = nullptr;
int g_iUses = 0;
int32_t g_LastUser = 0;

void CUsableItem::OnUse(int32_t user, int32_t)
{
	if (user) {
		++g_iUses;
		g_LastUser = user;
	}
}

IItemInterface* CreateUsableItem(int32_t id) { return new CUsableItem(id); }

CItemMgr* ItemManager()
{
	void* out = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_ITEMMGR, &out, "ItemsTest");
	auto* component = static_cast<base::IBComInterface*>(out);
	if (!component)
		return nullptr;
	void* items = nullptr;
	component->QueryInterface(kItemMgrInterfaceId, &items);
	component->Release();
	return dynamic_cast<CItemMgr*>(static_cast<IItemMgr*>(items));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) base::IBCom* Init(gdb::SPlugInEntry*)
{
	if (CItemMgr* items = ItemManager())
		items->RegisterItemObjectCreator("UsableItem", &CreateUsableItem);
	g_pObject = new CPlugInObject();
	return g_pObject;
}

__attribute__((visibility("default"))) int ItemsTestUses() { return g_iUses; }
__attribute__((visibility("default"))) int32_t ItemsTestLastUser() { return g_LastUser; }

__attribute__((visibility("default"))) void Free()
{
	if (CItemMgr* items = ItemManager())
		items->RegisterItemObjectCreator("UsableItem", &CreateDefaultItem);
	if (g_pObject)
		g_pObject->Release();
	g_pObject = nullptr;
}

}  // extern "C"
