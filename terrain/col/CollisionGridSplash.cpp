// The splash damage: an explosion damages what it can see. Lines go from
// just above the centre to each impact position of every object around it;
// what a line passes first (cover) absorbs energy, and the object the line
// reaches takes an impact of type "splash" with what arrives. The energy
// falls off with the square of the distance. Soldiers ("sold") come last,
// with a finer line mode.
#include "base/Assert.h"
#include "base/EventSystem.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "script/Console.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/Contact.h"
#include "terrain/col/GridDebug.h"
#include "terrain/col/SceneObject.h"
#include "terrain/tem/TerrainModifier.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

using col::ICollisionObject;
using col::IContact;

namespace {

constexpr uint32_t kSoldierTag = col::MakeTag("sold");
constexpr gdb::EGDB_DATATYPEFCC kItemType = gdb::MakeFCC("item");
// Debug markers and lines stay on screen for 60000 ms.
constexpr int kShowMs = 60000;
constexpr uint32_t kWhite = 0xffffffffu, kSplashRed = 0xffff0000u, kSplashGreen = 0xff00ff00u, kSplashBlue = 0xff0000ffu;
constexpr float kCentreMarkerSize = 16.0f;
constexpr float kContactMarkerSize = 0.1f;
// The level of detail used for every splash line.
constexpr int kSplashLod = 2;

bool ShowSplashDamage()
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	return config && config->ShowSplashDamage;
}

// Prints on the game console (registry id 11), when there is one.
__attribute__((format(printf, 1, 2))) void ConsolePrint(const char* format, ...)
{
	// Output longer than 255 characters is cut off. The console is looked up on each call and
	// released afterwards.
	char text[256];
	va_list args;
	va_start(args, format);
	vsnprintf(text, sizeof text, format, args);
	va_end(args);
	if (auto* console = base::QueryRegistered<CGameConsole>(base::IID_GAMECONSOLE, "CCollisionGrid::Splash")) {
		console->Printf("%s", text);
		console->Release();
	}
}

}  // namespace

void CCollisionGrid::Splash(const base::CWorldCoordinate& centre, float radius, float energy, long originA,
                            long originB, long ignoreId)
{
	// Splash damage is off only when a framework config exists and disables it.
	if (base::pFrameworkConfig && !base::pFrameworkConfig->useSplashDamage)
		return;
	if (Refused("Splash"))
		return;
	// Nothing to reach; the sorted list reaches no farther than its range.
	if (!(radius > 0.0f) || std::isnan(energy))
		return;
	// Clamped to 160 units, the farthest reach of the sorted list.
	if (radius > float(col::kSortedListRange))
		radius = float(col::kSortedListRange);
	CQueryScope scope(*this);

	col::SImpact impact;
	impact.m_eType = col::SImpact::IMPACT_SPLASH;
	impact.m_fEnergy = 0.0f;
	impact.m_uReserved0 = impact.m_uReserved1 = 0;
	impact.m_pContact = nullptr;
	impact.m_OriginA = static_cast<gdb::PropertyId>(originA);
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	// When originB names a data type of kind "item", it goes to m_OriginItem and m_OriginB stays
	// 0. A zero originB, or no database, counts as not an item.
	const gdb::CDataType* type = db && originB ? db->GetDataType(static_cast<gdb::PropertyId>(originB)) : nullptr;
	const bool item = type && type->GetFCC() == kItemType;
	impact.m_OriginB = item ? 0 : static_cast<gdb::PropertyId>(originB);
	impact.m_OriginItem = item ? static_cast<gdb::PropertyId>(originB) : 0;
	impact.m_Position = centre;
	impact.m_fRadius = radius;
	impact.m_vPosition = centre.GetFloatVector();
	impact.m_fRadius2 = radius;

	const bool show = ShowSplashDamage();
	if (show)
		col::debug::MarkWorldPoint(centre, kCentreMarkerSize, kWhite, kShowMs);
	base::CWorldCoordinate start = centre;
	// The lines start 0.04 units above the centre.
	start.y += base::CWorldCoordinate::FromDouble(col::kSplashLineRaise);

	// The objects are collected once, and both passes share them.
	CollectObjectsInSphere(m_SortedList, centre, radius);
	// Pass 0 handles all candidates except soldiers, in splash line mode. Pass 1 handles soldiers
	// only, in mode 0.
	for (int pass = 0; pass < 2; ++pass)
		SplashPass(pass, start, radius, energy, ignoreId, impact, show);

	if (m_bTreeSplash) {
		tem::STerrainEventArea area = {};
		area.kind = tem::STerrainEventArea::KIND_RECTANGLE;
		// The pending tree splash is announced once, as a one-point rectangle. Shifting right by 8
		// leaves 1/256 units. The flag is cleared even when no event can be sent.
		area.x0 = area.x1 = static_cast<uint32_t>(static_cast<int32_t>(m_TreeSplashPosition.x >> 8));
		area.y0 = area.y1 = static_cast<uint32_t>(static_cast<int32_t>(m_TreeSplashPosition.z >> 8));
		if (m_pEventSystem && m_iGeometryEventId >= 0)
			m_pEventSystem->sendEvent(static_cast<events::event_id>(m_iGeometryEventId), &area);
		m_bTreeSplash = false;
	}
}

void CCollisionGrid::SplashPass(int pass, const base::CWorldCoordinate& start, float radius, float energy,
                                long ignoreId, col::SImpact& impact, bool show)
{
	const float radius2 = radius * radius;
	const col::EGridLineMode mode = pass == 0 ? col::GRIDLINE_MODE_SPLASH : col::GRIDLINE_MODE_0;
	// The ignored id is passed with a count of 1 only when it is non-zero.
	const long ignored[1] = {ignoreId};
	for (const SListItem& item : m_SortedList) {
		ICollisionObject* candidate = item.pObject;
		if (IsPending(candidate) || (candidate->m_uTypeTag == kSoldierTag) != (pass == 1))
			continue;
		if (const gdb::T_SGP3DOBJECT* data = col::PeekSceneObject(candidate->m_SGPId);
		    data && (data->flags & col::kSceneObjectNoCollision))
			continue;

		// One list for the candidate: what one position leaves in it takes
		// part, by distance, in the next.
		col::CCollisionList list;
		base::CWorldCoordinate positions[col::kSplashImpactPositions] = {};
		int count = col::kSplashImpactPositions;
		// Count goes in as the capacity and comes back as the number filled. More than four is
		// reported and cut to four.
		candidate->GetSplashDamageImpactPositions(impact.m_Position, positions, count);
		if (count > col::kSplashImpactPositions) {
			base::BrellAssert(1, "CCollisionGrid::Splash\nJust %d Positions supported", col::kSplashImpactPositions);
			count = col::kSplashImpactPositions;
		}
		bool reached = false;
		// Stops at the first position whose line reaches the candidate.
		for (int p = 0; p < count && !reached; ++p) {
			// Collects every hit, including the terrain, with no flag or material filter.
			GridLineQuery(list, start, positions[p], mode, static_cast<col::ECollisionLOD>(kSplashLod),
			              col::STOP_COLLECT_ALL, ignoreId ? 1 : 0, ignored, 0, 0, 0);
			if (show)
				col::debug::DrawWorldLine(start, positions[p], pass == 1 ? kSplashGreen : kSplashRed, kShowMs);
			impact.m_fEnergy = energy;
			float previous = energy;
			// Energy follows the falloff from contact to contact. Example: energy 100 and radius
			// 10: a contact at d2 = 25 leaves 75, the next at d2 = 64 leaves 36; cover then
			// subtracts its resistance on top of this.
			while (list.Collision() && impact.m_fEnergy > 0.0f) {
				IContact* contact = list.GetNext();
				impact.m_pContact = contact;
				const float d2 = contact->m_fSquaredDistance;
				const float falloff = d2 <= radius2 ? (1.0f - d2 / radius2) * energy : 0.0f;
				impact.m_fEnergy -= previous - falloff;
				previous = falloff;
				ICollisionObject* hit = contact->m_pCollisionObject;
				if (show)
					col::debug::MarkWorldPoint(contact->m_Position, kContactMarkerSize, hit == candidate ? kSplashRed : kSplashBlue,
					                           kShowMs);
				// Once no energy is left, later contacts on this line are not reached.
				if (impact.m_fEnergy <= 0.0f)
					break;
				if (hit == candidate) {
					if (pass == 1 && show)
						ConsolePrint("hit soldier with %.2f", double(impact.m_fEnergy));
					candidate->OnImpact(impact);
					reached = true;
					break;
				}
				// A contact with no object resists nothing.
				const float resistance = hit ? hit->GetSplashDamageCoveringResistance(impact) : 0.0f;
				impact.m_fEnergy -= resistance;
				if (pass == 1 && show) {
					gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
					const char* name = hit && hit->m_SGPId && db ? db->GetPropertyName(hit->m_SGPId) : nullptr;
					const uint32_t tag = hit ? hit->m_uTypeTag : 0;
					// The tag's four bytes, lowest first, as text.
					const char kind[5] = {char(tag), char(tag >> 8), char(tag >> 16), char(tag >> 24), 0};
					ConsolePrint("%.2f cover by %s [%s] (%.2f remaining)", double(resistance), name ? name : "", kind,
					             double(impact.m_fEnergy));
				}
			}
		}
		// Clears the contact pointer, since the list that owned the contact ends with this
		// candidate.
		impact.m_pContact = nullptr;
	}
}
