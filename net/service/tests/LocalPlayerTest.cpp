// The client's tracking of its local human player, which Net.LocalHumanPlayer
// reads: online the player created as locally controlled (the server's
// record of this client), offline the player of client id 0; deleting that
// player clears it, deleting another leaves it.
#include "net/service/NetModule.h"
#include "net/service/Players.h"
#include "net/service/tests/ClientTestUtil.h"

#include <map>
#include <string>

namespace {

using clienttest::NetClientRaw;

struct SStep
{
	const char* what;
	bool create;          // else delete
	const char* player;   // the test's own name of the record
	int32_t cid;
	bool local;           // created as locally controlled
	const char* tracked;  // the tracked player afterwards, "" for none
};

class LocalPlayer : public NetClientRaw
{
protected:
	// Creates a player as a record from the server arrives: made, its
	// control mode set, then filled, and the first unlock fires the creation.
	gdb::PropertyId Create(const SStep& step)
	{
		const std::string name = std::string("Player ") + step.player;
		const gdb::PropertyId id = m_pDb->CreateProperty(client->GetPlayersFolder(), name.c_str(), fccT_PLAYER, 1);
		m_pDb->SetPropertyControlMode(id, step.local ? gdb::gdbControlLocal : gdb::gdbControlRemote);
		gdb::SDataRef ref{};
		auto* record = static_cast<T_PLAYER*>(m_pDb->Lock(id, nullptr, &ref, 0));
		if (record)
			record->cid = step.cid;
		m_pDb->Unlock(id);
		return id;
	}
	void Run(const SStep* steps, size_t count)
	{
		std::map<std::string, gdb::PropertyId> ids;
		for (size_t i = 0; i < count; ++i) {
			const SStep& step = steps[i];
			SCOPED_TRACE(step.what);
			if (step.create)
				ids[step.player] = Create(step);
			else
				m_pDb->DeleteProperty(ids[step.player], true);
			const gdb::PropertyId expected = *step.tracked ? ids[step.tracked] : 0;
			EXPECT_EQ(netmodule::LocalHumanPlayer(), expected);
		}
	}
};

TEST_F(LocalPlayer, OnlineTheLocallyControlledPlayerIsTracked)
{
	LogIn();
	ASSERT_TRUE(base::blGlobal.bIsOnline);
	const SStep steps[] = {
	    {"another client's player is the server's", true, "other", 2, false, ""},
	    {"this client's player is made locally controlled", true, "own", 1, true, "own"},
	    {"a later remote player changes nothing", true, "third", 3, false, "own"},
	    {"a remote player with client id 0 is not taken online", true, "zero", 0, false, "own"},
	    {"deleting another player leaves it", false, "third", 0, false, "own"},
	    {"deleting the tracked player clears it", false, "own", 0, false, ""},
	};
	Run(steps, std::size(steps));
}

TEST_F(LocalPlayer, OfflineThePlayerOfClientZeroIsTracked)
{
	ASSERT_FALSE(base::blGlobal.bIsOnline);
	const SStep steps[] = {
	    {"a player of another client id", true, "four", 4, true, ""},
	    {"the player of client id 0", true, "local", 0, true, "local"},
	    {"a player of no client", true, "none", -1, true, "local"},
	    {"deleting another player leaves it", false, "four", 0, true, "local"},
	    {"deleting the tracked player clears it", false, "local", 0, true, ""},
	    {"a new player of client id 0 is tracked again", true, "again", 0, true, "again"},
	};
	Run(steps, std::size(steps));
	// The service's own record of an offline game, as CreatePlayer makes it.
	const gdb::PropertyId made = client->CreatePlayerProperty(0, "solo");
	ASSERT_NE(made, 0);
	EXPECT_EQ(netmodule::LocalHumanPlayer(), made);
}

}  // namespace
