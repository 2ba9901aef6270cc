// The test soldier: an item of type "Soldier" that owns items at its own
// position (attachment n lifted n units), uses them, and follows the pose
// of a physics stop. It journals what it is told into itemtest::Journal().
// Without the test framework, so a test's second program can use it too.
#pragma once

#include "game/items/DefaultItem.h"
#include "game/items/ItemOwner.h"
#include "game/items/tests/ItemJournal.h"

#include <string>

namespace itemtest {

class CTestSoldier : public CDefaultItem, public CDefaultItemOwner, public IItemUser
{
public:
	explicit CTestSoldier(int32_t id) : CDefaultItem(id) {}

	void QueryInterface(unsigned int id, void** out) const override
	{
		auto* self = const_cast<CTestSoldier*>(this);
		if (out && id == kItemOwnerInterfaceId)
			*out = static_cast<CDefaultItemOwner*>(self);
		else if (out && id == kItemUserInterfaceId)
			*out = static_cast<IItemUser*>(self);
		else
			CDefaultItem::QueryInterface(id, out);
	}
	base::IBCom* GetIBCom() override { return this; }
	void GetAttachPosition(base::SVector3D& out, int attachment) override
	{
		GetPosition(out, ePositionScene);
		if (attachment > 0)
			out.y += static_cast<float>(attachment);
	}
	void GetAttachInfo(int, void*) override {}
	void GetAttachOrientation(base::SQuaternion& out, int) override { GetOrientation(out); }
	int32_t GetOwnerPropertyID() override { return GetItemID(); }
	void OnBecomeOwner(int32_t item) override
	{
		Journal().push_back("become " + std::to_string(GetItemID()) + " " + std::to_string(item));
		CDefaultItemOwner::OnBecomeOwner(item);
	}
	void OnResignOwner(int32_t item) override
	{
		Journal().push_back("resign " + std::to_string(GetItemID()) + " " + std::to_string(item));
		CDefaultItemOwner::OnResignOwner(item);
	}
	void OnStartUsing(int32_t item) override
	{
		Journal().push_back("start " + std::to_string(GetItemID()) + " " + std::to_string(item));
	}
	void OnStopUsing(int32_t item) override
	{
		Journal().push_back("stop " + std::to_string(GetItemID()) + " " + std::to_string(item));
	}
	// Follows the pose of a physics stop, as a replicated soldier does.
	void OnPhysicsDisable(const SItemPhysicsInfo& info) override
	{
		SetPositionAndOrientation(info.position, info.orientation, ePositionAbsolute, ePositionScene);
	}
	using CDefaultItem::OnUse;
	void OnUse(const IItemInterface* item, int32_t user, int32_t previous) override
	{
		Journal().push_back("owner-use " + std::to_string(item->GetItemID()) + " " + std::to_string(user) + " " +
		                    std::to_string(previous));
	}
};

inline IItemInterface* CreateSoldier(int32_t id) { return new CTestSoldier(id); }

}  // namespace itemtest
