// Game objects of the ownership tests: the test soldier (TestSoldier.h), an
// item of settable weight ("Weighted"), and a plain user that is no item.
// Each journals what it is told into itemtest::Journal().
#pragma once

#include "game/items/ItemOwner.h"
#include "game/items/tests/ItemTestUtil.h"
#include "game/items/tests/TestSoldier.h"

#include <string>

namespace itemtest {

// The weight and constraint fields are public so NewWeighted can set them after creation. Until
// then they are medium and heavy.
class CWeightedItem : public CDefaultItem
{
public:
	explicit CWeightedItem(int32_t id) : CDefaultItem(id) {}
	EItemWeightCategory GetWeightCategory() override { return weight; }
	EItemWeightCategory GetWeightConstraint() override { return constraint; }

	EItemWeightCategory weight = eWeightMedium;
	EItemWeightCategory constraint = eWeightHeavy;
};

// A user that is no item.
class CPlainUser : public base::IBCom, public IItemUser, public IItemUserAOI
{
public:
	// Hands out the two user interfaces and passes any other id on to IBCom. The const_cast is
	// needed because QueryInterface is const.
	void QueryInterface(unsigned int id, void** out) const override
	{
		if (id == kItemUserInterfaceId)
			*out = static_cast<IItemUser*>(const_cast<CPlainUser*>(this));
		else if (id == kItemUserAOIInterfaceId)
			*out = static_cast<IItemUserAOI*>(const_cast<CPlainUser*>(this));
		else
			IBCom::QueryInterface(id, out);
	}
	// The journal lines name the item, or the client for OnEnterAOI.
	void OnStartUsing(int32_t item) override { Journal().push_back("start plain " + std::to_string(item)); }
	void OnStopUsing(int32_t item) override { Journal().push_back("stop plain " + std::to_string(item)); }
	void OnEnterAOI(int32_t client, int) override { Journal().push_back("aoi plain " + std::to_string(client)); }
};

// Registered in AddTypes as the creator for "Weighted".
inline IItemInterface* CreateWeighted(int32_t id) { return new CWeightedItem(id); }

class COwnerTest : public CItemTest
{
protected:
	void SetUp() override
	{
		CItemTest::SetUp();
		AddTypes();
	}
	// Each definition's sType matches the name given to RegisterItemObjectCreator.
	void AddTypes()
	{
		m_pMgr->RegisterItemObjectCreator("Soldier", &CreateSoldier);
		m_pMgr->RegisterItemObjectCreator("Weighted", &CreateWeighted);
		Define("Soldier", "<Soldier><Item sType=\"Soldier\"/></Soldier>");
		Define("Weighted", "<Weighted><Item sType=\"Weighted\" sSubType=\"Gun\"/></Weighted>");
	}
	// These helpers return null when the id names no object or an object of another class.
	CTestSoldier* Soldier(int32_t pid) { return dynamic_cast<CTestSoldier*>(m_pMgr->FindObject(pid)); }
	CWeightedItem* Weighted(int32_t pid) { return dynamic_cast<CWeightedItem*>(m_pMgr->FindObject(pid)); }
	CDefaultItem* Item(int32_t pid) { return dynamic_cast<CDefaultItem*>(m_pMgr->FindObject(pid)); }
	int32_t NewSoldier(double x = 10.0, double y = 0.0, double z = 20.0) { return Create("Soldier", x, y, z); }
	// The weights are set after Create, so during creation the item has the defaults.
	int32_t NewWeighted(EItemWeightCategory weight, EItemWeightCategory constraint, double x = 12.0)
	{
		const int32_t pid = Create("Weighted", x, 0.0, 20.0);
		Weighted(pid)->weight = weight;
		Weighted(pid)->constraint = constraint;
		return pid;
	}
};

}  // namespace itemtest
