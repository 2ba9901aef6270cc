/*
 * Tests the item support helpers over the owner fixture. They cover the item wrapper's creation
 * and deletion, the item handle's destroyed test, the item sound creator, the controller record
 * with a fake and with a real input service, and the default parameter table. The tests flip
 * global authority and server flags to show what a client or server does. Before each action that
 * should be reported, the tests reset the fixture's report watch and then count what the action
 * raised.
 */
#include "effects/testing/RecordingSoundSystem.h"
#include "game/items/ItemSupport.h"
#include "game/items/tests/ItemOwnerTestUtil.h"
#include "input/InputService.h"
#include "platform/input/InputFake.h"
#include "platform/window/Window.h"
#include "ui/testing/FakeInput.h"

#include <set>

namespace {

using itemtest::COwnerTest;

TEST_F(COwnerTest, WrapperCreatesOnlyOnTheAuthority)
{
	int32_t first = 0;
	{
		CItemWrapper wrapper;
		// On the authority this creates an item, so the wrapper holds an id and an interface.
		wrapper.CreateItem("crate", "Plain", base::SVector3D(1.0f, 2.0f, 3.0f), base::SQuaternion(), 0, 0);
		first = wrapper.getItemId();
		ASSERT_NE(wrapper.GetItemInterface(), nullptr);
		wrapper.SetPosition(4.0f, 5.0f, 6.0f);
		base::SVector3D p;
		wrapper.GetItemInterface()->GetPosition(p, IMovingObject::ePositionScene);
		EXPECT_FLOAT_EQ(p.y, 5.0f);
		// A client creates nothing and keeps the old id.
		base::blGlobal.bIsAuthority = false;
		// Resetting first makes the count below cover only the refused creation on the client.
		m_Asserts.Reset();
		wrapper.CreateItem("crate", "Plain", base::SVector3D::ZERO, base::SQuaternion(), 0, 0);
		EXPECT_EQ(m_Asserts.Raised(), 1u);
		EXPECT_EQ(wrapper.getItemId(), first);
		// Authority is restored before the next creation, which needs it.
		base::blGlobal.bIsAuthority = true;
		// A second creation replaces the first item (reported).
		m_Asserts.Reset();
		wrapper.CreateItem("crate", "Plain", base::SVector3D::ZERO, base::SQuaternion(), 0, 0);
		// Replacing an item on the authority is also reported, and the old property is deleted.
		EXPECT_EQ(m_Asserts.Raised(), 1u);
		EXPECT_NE(wrapper.getItemId(), first);
		EXPECT_FALSE(m_pDb->PropertyExists(first));
		// The new id is kept so that, after the wrapper's scope ends, the check below shows the
		// destructor deleted it.
		first = wrapper.getItemId();
	}
	EXPECT_FALSE(m_pDb->PropertyExists(first));  // the wrapper deletes its item
}

// IsDestroyed is true only for a handle whose item still exists and reports itself dead; id 0, a
// live item and a deleted item all answer false.
TEST_F(COwnerTest, HandleIsDestroyedOnlyForALiveDeadItem)
{
	class CDeadItem : public CDefaultItem
	{
	public:
		using CDefaultItem::CDefaultItem;
		bool IsDead() const override { return true; }
	};
	// Items whose definition has sType "Dead" are built by this creator.
	m_pMgr->RegisterItemObjectCreator("Dead", [](int32_t id) -> IItemInterface* { return new CDeadItem(id); });
	Define("Dead", "<Dead><Item sType=\"Dead\"/></Dead>");
	const int32_t live = Create("Plain"), dead = Create("Dead"), gone = Create("Dead");
	// The handle is made before the item is deleted, so it names an id with no item behind it.
	CXItemInterface handleGone(gone);
	m_pMgr->deleteItem(gone);
	EXPECT_FALSE(CXItemInterface(0).IsDestroyed());
	EXPECT_FALSE(CXItemInterface(live).IsDestroyed());
	EXPECT_TRUE(CXItemInterface(dead).IsDestroyed());
	EXPECT_FALSE(handleGone.IsDestroyed());
	EXPECT_EQ(CXItemInterface(live).Access(), m_pMgr->GetItemObject(live));
}

// A network service that controls only the players it is told.
class CLocalPlayers : public itemtest::CItemNetwork
{
public:
	// The base fake is built as a client, not a server.
	CLocalPlayers() : CItemNetwork(false) {}
	// Only ids placed in local count as controlled here, so one test can hold both a local and a
	// remote player.
	bool IsLocallyControlled(gdb::PropertyId id) override { return local.count(id) != 0; }
	std::set<gdb::PropertyId> local;
};

TEST_F(COwnerTest, SoundEffectsOfAnItem)
{
	// A creator on a non-server process plays sounds; the end of the test shows the opposite.
	base::blGlobal.bIsServer = false;
	effectstest::CRecordingSoundSystem sound;
	CLocalPlayers players;
	players.local = {77};
	CItemSoundCreator creator(&players);
	const int32_t item = Create("Plain", 5.0, 6.0, 7.0);
	IItemInterface* object = m_pMgr->GetItemObject(item);
	const int first = creator.PlaySoundFX(12, object);
	EXPECT_GE(first, 0);
	EXPECT_TRUE(creator.IsPlaying(12));
	EXPECT_FLOAT_EQ(creator.GetSoundPosition().z, 7.0f);
	// A second play of an id that is still playing is refused with -1.
	EXPECT_EQ(creator.PlaySoundFX(12, object), -1);  // still playing
	// Unlike PlaySoundFX, PlayFX starts the id again and returns a new handle.
	const int again = creator.PlayFX(12, object);     // PlayFX restarts it
	EXPECT_GE(again, 0);
	EXPECT_NE(again, first);
	EXPECT_GE(creator.PlaySoundFX(13, base::SVector3D(1.0f, 1.0f, 1.0f)), 0);  // another sound plays
	// Id 0 plays nothing.
	EXPECT_EQ(creator.PlayFX(0, object), -1);
	// 78 is not in the local set, so a local-only sound for it is refused.
	EXPECT_EQ(creator.PlaySoundFXLocal(14, 78), -1);  // a remote player
	EXPECT_GE(creator.PlaySoundFXLocal(14, 77), 0);
	EXPECT_EQ(creator.PlaySoundFXLocal(14, 77), -1);
	// After StopSoundFX, id 14 is no longer playing, so the next local play succeeds.
	creator.StopSoundFX();
	EXPECT_FALSE(creator.IsPlaying(14));
	EXPECT_GE(creator.PlaySoundFXLocal(14, 77), 0);
	// Refused calls leave no Play entry, so only the six accepted calls and the one stop appear.
	const std::vector<std::string> expected = {"Play3D 12 5 6 7 1", "Play3D 12 5 6 7 1", "Play3D 13 1 1 1 1",
	                                           "Play2D 14 1", "Stop 4", "Play2D 14 1"};
	std::vector<std::string> plays;
	for (const std::string& call : sound.Calls())
		if (call.rfind("Play", 0) == 0 || call.rfind("Stop", 0) == 0)
			plays.push_back(call);
	EXPECT_EQ(plays, expected);
	// The server process plays nothing.
	base::blGlobal.bIsServer = true;
	// With the server flag set, a new creator refuses both kinds of play.
	CItemSoundCreator silent(&players);
	EXPECT_EQ(silent.PlayFX(12, object), -1);
	EXPECT_EQ(silent.PlaySoundFXLocal(12, 77), -1);
}

TEST_F(COwnerTest, ControllersByNamespace)
{
	uitesting::CFakeInput input;
	CItemControllerInfo info;
	const char* names[] = {"Camera", "Aircrafts", "Vehicles", "Soldiers"};
	// Namespace i is created with type i + 5, and the names table must follow the EController
	// order.
	for (int i = 0; i < CItemControllerInfo::kControllerNamespaces; ++i) {
		info.CreateController(static_cast<CItemControllerInfo::EControllerType>(i + 5),
		                      static_cast<CItemControllerInfo::EController>(i));
		ASSERT_NE(input.Find(names[i]), nullptr) << names[i];
		EXPECT_EQ(info.GetController(), input.Find(names[i]));
		EXPECT_EQ(info.GetControllerType(), i + 5);
		// Each creation releases the record's previous controller, so the fake input lists only
		// one.
		EXPECT_EQ(input.Controllers().size(), 1u);  // the one before is gone
	}
	m_Asserts.Reset();
	// A null name is reported once, and the earlier controller is still released.
	info.CreateController(CItemControllerInfo::eControllerDefault, static_cast<const char*>(nullptr));
	EXPECT_EQ(m_Asserts.Raised(), 1u);
	EXPECT_EQ(info.GetController(), nullptr);
	EXPECT_TRUE(input.Controllers().empty());
	// An enum value outside the namespaces gives no controller.
	info.CreateController(CItemControllerInfo::eControllerDefault, static_cast<CItemControllerInfo::EController>(9));
	EXPECT_EQ(info.GetController(), nullptr);
	info.CreateController(CItemControllerInfo::eControllerDefault, CItemControllerInfo::eSoldiers);
	info.DeleteController();
	EXPECT_TRUE(input.Controllers().empty());
}

// The input service's LoadMapping releases every controller it lists. The
// record's controller stays a valid object that reads 0 until
// RenewController makes a new one of the same namespace and type, and the
// record gives back to the service only what the service still lists.
TEST_F(COwnerTest, AControllerOutlivesANewMappingOfTheInputService)
{
	// A real input service runs here on the fake window back end, with the window handle pointed
	// at a local int and restored at the end.
	ASSERT_TRUE(win::Startup(win::EBackEnd::Fake));
	dinput::fake::Reset();
	int window = 0;
	void* const savedWindow = base::osGlobal.hWnd;
	base::osGlobal.hWnd = &window;
	IBrellInput* input = input::CreateInputService();
	ASSERT_NE(input, nullptr);
	// Registering the service under IID_INPUT lets the record find it.
	base::InstanceMill.RegisterObject(base::IID_INPUT, input);
	const auto type = static_cast<CItemControllerInfo::EControllerType>(16);
	{
		CItemControllerInfo info;
		info.CreateController(type, CItemControllerInfo::eCamera);
		IBrellController* first = info.GetController();
		ASSERT_NE(first, nullptr);
		first->SetMode(eCtrlLive);
		// There is nothing to renew while the service still lists the controller.
		EXPECT_FALSE(info.RenewController());  // still listed
		// The mapping file does not exist, yet the load still releases every listed controller.
		EXPECT_FALSE(input->LoadMapping("missing.map"));  // releases the controllers all the same
		EXPECT_EQ(input->GetControllerCount(), 0);
		EXPECT_EQ(info.GetController(), first);
		// The old controller object stays valid, switched off and reading 0.
		EXPECT_EQ(first->GetMode(), eCtrlOff);
		EXPECT_EQ(first->GetAxisFloat(1), 0.0f);

		// Renewal makes a fresh controller of the same namespace and type, which the service lists
		// again.
		EXPECT_TRUE(info.RenewController());
		ASSERT_EQ(input->GetControllerCount(), 1);
		EXPECT_EQ(info.GetController(), input->GetController(0));
		base::CString name;
		info.GetController()->GetName(&name);
		EXPECT_STREQ(name.c_str(), "Camera");
		EXPECT_EQ(info.GetControllerType(), type);
		EXPECT_FALSE(info.RenewController());
		// A second load releases the renewed controller too; the reset then leaves only the
		// record's destruction to be counted below.
		input->LoadMapping("missing.map");
		m_Asserts.Reset();
	}
	// The record's end gave nothing back that the service no longer lists.
	EXPECT_EQ(m_Asserts.Raised(), 0u);
	// The service is unregistered before it is released.
	base::InstanceMill.RegisterObject(base::IID_INPUT, nullptr);
	input->Release();
	base::osGlobal.hWnd = savedWindow;
	dinput::fake::Reset();
	win::Shutdown();
}

TEST_F(COwnerTest, ControllerWithoutAnInputService)
{
	CItemControllerInfo info;
	info.CreateController(CItemControllerInfo::eControllerDefault, CItemControllerInfo::eCamera);
	// CreateController leaves the record without a controller when there is no input service.
	EXPECT_EQ(info.GetController(), nullptr);
}

// Parameter names are looked up without regard to case. The leading letter picks how the text
// converts to a variant: f, i, b and s are type letters, and x is not.
TEST(DefaultParameter, NamesByCaseAndTypeLetters)
{
	// A plain test has no fixture, so a local watch takes the reports from the refused names
	// below.
	CAssertWatch asserts;
	CDefaultParameter parameters;
	parameters.SetParameter("fSpeed", "2.5");
	parameters.SetParameter("iCount", "7");
	parameters.SetParameter("bArmed", "true");
	parameters.SetParameter("sName", "crate");
	parameters.SetParameter("xOdd", "what");  // no type letter: text only
	const base::CVariant three(3);
	parameters.SetParameter("iThree", &three);
	struct SRow
	{
		const char* name;
		const char* text;
		int asInt;
	} rows[] = {
	    {"fspeed", "2.5", 2}, {"FSPEED", "2.5", 2}, {"iCount", "7", 7}, {"ICOUNT", "7", 7}, {"barmed", "true", 1},
	    {"sName", "crate", 0}, {"xodd", "what", 0}, {"iThree", "3", 3}, {"absent", "", 0},
	};
	for (const SRow& row : rows) {
		EXPECT_STREQ(static_cast<const char*>(parameters.GetParameter(row.name)), row.text) << row.name;
		if (row.asInt) {
			EXPECT_EQ(static_cast<int>(*parameters.GetVariant(row.name)), row.asInt) << row.name;
		}
	}
	// An unknown name yields a variant of the default type.
	EXPECT_EQ(parameters.GetVariant("absent")->getType(), base::CVariant().getType());
	// Names that differ in case replace each other.
	parameters.SetParameter("ICOUNT", "9");
	EXPECT_STREQ(static_cast<const char*>(parameters.GetParameter("icount")), "9");
	// Names beyond the bound, and none, are refused.
	const std::string longName = "s" + std::string(CDefaultParameter::kMaxParameterName, 'a');
	parameters.SetParameter(longName.c_str(), "x");
	EXPECT_STREQ(static_cast<const char*>(parameters.GetParameter(longName.c_str())), "");
	parameters.SetParameter(static_cast<const char*>(nullptr), "x");
	EXPECT_STREQ(static_cast<const char*>(parameters.GetParameter(nullptr)), "");
}

}  // namespace
