/*
 * Builds the member tables of the packed records from their X-macro lists and registers each
 * record type with the game database, passing the struct's byte count to the size check. Also
 * copies text members out of records bounded by their capacity, so a member without a NUL is never
 * read past its end.
 */
#include "game/logic/GameStateTypes.h"

#include "base/Assert.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "net/service/Players.h"

#include <cstring>

namespace game {
namespace {

// Makes each X entry a row of element type name, member name, count, access and detail, in the
// same order as the struct's fields.
#define KQ_RECORD_ROW(member, type, count, access, detail) {#type, #member, count, access, detail},
const SRecordMemberRow kGameStateMembers[] = {KQ_T_GAMESTATE_MEMBERS(KQ_RECORD_ROW)};
const SRecordMemberRow kTeamMembers[] = {KQ_T_TEAM_MEMBERS(KQ_RECORD_ROW)};
// Accounting and scoring register from this one table under different codes.
const SRecordMemberRow kRatesMembers[] = {KQ_T_RATES_MEMBERS(KQ_RECORD_ROW)};
const SRecordMemberRow kGameMainMembers[] = {KQ_T_GAMEMAIN_MEMBERS(KQ_RECORD_ROW)};
#undef KQ_RECORD_ROW

// N is deduced from the table, so a row added to a macro list is counted with no change here.
template <size_t N>
gdb::CDataType* RegisterGameRecord(const char* name, gdb::EGDB_DATATYPEFCC code, const SRecordMemberRow (&rows)[N],
                         int expected)
{
	gdb::CDataType* type = RegisterRecordType(name, code, rows, static_cast<int>(N));
	if (type)
		base::BrellAssert(type->GetSize() != expected, "%s different size %d != %d", name, type->GetSize(), expected);
	return type;
}

}  // namespace

gdb::CDataType* RegisterGameStateType()
{
	return RegisterGameRecord("T_GAMESTATE", fccT_GAMESTATE, kGameStateMembers, kGameStateBytes);
}

gdb::CDataType* RegisterTeamType() { return RegisterGameRecord("T_TEAM", fccT_TEAM, kTeamMembers, kTeamBytes); }

gdb::CDataType* RegisterAccountingType()
{
	return RegisterGameRecord("T_ACCOUNTING", fccT_ACCOUNTING, kRatesMembers, kAccountingBytes);
}

gdb::CDataType* RegisterScoringType() { return RegisterGameRecord("T_SCORING", fccT_SCORING, kRatesMembers, kScoringBytes); }

gdb::CDataType* RegisterGameMainType()
{
	return RegisterGameRecord("T_GAMEMAIN", fccT_GAMEMAIN, kGameMainMembers, kGameMainBytes);
}

// A null member gives an empty text, and outSize 0 writes nothing. Example: member "abc" with no
// NUL, capacity 3, outSize 2: strnlen gives 3, which is cut to 1, so out becomes "a" and a NUL.
void CopyRecordText(const char* member, size_t capacity, char* out, size_t outSize)
{
	if (!out || outSize == 0)
		return;
	size_t n = member ? strnlen(member, capacity) : 0;
	if (n >= outSize)
		n = outSize - 1;
	if (n)
		memcpy(out, member, n);
	out[n] = 0;
}

bool CopyGameStateNames(gdb::PropertyId id, char (&map)[128], char (&mode)[128])
{
	// Null both when there is no database and when the id names another type.
	const T_GAMESTATE* state = gdb::RecordOfType<T_GAMESTATE>(gdb::IGameDataBase::m_pSingleton, id, fccT_GAMESTATE);
	if (!state)
		return false;
	CopyRecordText(state->gamemap_mapname, sizeof state->gamemap_mapname, map, sizeof map);
	CopyRecordText(state->gamemodename, sizeof state->gamemodename, mode, sizeof mode);
	return true;
}

}  // namespace game
