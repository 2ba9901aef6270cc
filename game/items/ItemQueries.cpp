// The item manager's services around the item records: the replicated list
// of filtered object names, the spatial queries and the readers of item
// definitions.
#include "game/items/ItemMgr.h"

#include "base/Assert.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "engine/odb/ObjectDataBase.h"
#include "game/items/ItemScene.h"
#include "platform/os/Os.h"
#include "script/Console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using gdb::Database;

// Indexed by ParseItemWeightCategory, so "none" is 0 and "heavy" is 3; the enum casts below rely
// on this order.
constexpr const char* kWeightNames[] = {"none", "light", "medium", "heavy"};
// Longest type filter that gets split; a longer one is cut at this length, and the names past the
// cut are lost. At most kTypeFilterNames names are taken from it.
constexpr int kTypeFilterChars = 1023;
constexpr int kTypeFilterNames = 16;
// Longest verb and object name the item filter command accepts; its buffers hold one character
// more, so a longer word can be detected.
constexpr int kFilterVerbChars = 59;
constexpr int kFilterNameChars = 254;
constexpr const char* kFilterUsage = "Usage: itemfilter add|remove itemobjectname\n";

// The category named by the section's string value; fallback when the
// section or value is missing or names none of the four.
EItemWeightCategory WeightOf(long key, const char* value, EItemWeightCategory fallback)
{
	// With no object database or a zero key the section stays 0, and the fallback is returned.
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	const long section = odb && key ? odb->OpenSubKey(key, "Item") : 0;
	if (!section)
		return fallback;
	base::CString text;
	if (!odb->QueryStringValue(section, value, text))
		return fallback;
	// Unknown text parses to -1 and gives the fallback; "none" parses to 0 and is returned as it
	// is, which GetWeightConstraint then reads as heavy.
	const int category = ParseItemWeightCategory(text.c_str());
	return category < 0 ? fallback : static_cast<EItemWeightCategory>(category);
}

float ItemSquaredDistance(const base::SVector3D& a, const base::SVector3D& b)
{
	// Kept squared to avoid a root; callers compare it with a squared reach or take the root
	// themselves.
	const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
	return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// Case-insensitive, so "Heavy" and "HEAVY" both give 3; null or any other text gives -1.
int ParseItemWeightCategory(const char* name)
{
	if (!name)
		return -1;
	for (int i = 0; i < 4; ++i)
		if (os::StrICmp(name, kWeightNames[i]) == 0)
			return i;
	return -1;
}

// --- Definitions ---

bool CItemMgr::ReadItemDefinition(long key, SItemDefinition& out)
{
	// A zero key returns false and leaves out exactly as it was.
	if (!key)
		return false;
	// Reset before any lookup, so a key with neither section still leaves out with zero keys, no
	// sphere and a heavy constraint.
	out.sectionKey = 0;
	out.definitionKey = 0;
	out.sphere = 0.0f;
	out.weightConstraint = eWeightHeavy;
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	if (!odb)
		return false;
	// The Item section is preferred; the Vehicle section is read only when the key has no Item
	// section.
	long section = odb->OpenSubKey(key, "Item");
	if (!section)
		section = odb->OpenSubKey(key, "Vehicle");
	if (!section)
		return false;
	out.sectionKey = section;
	out.definitionKey = key;
	// Only sType decides the result: a section without it still fills out but returns false. Any
	// missing string becomes empty.
	const bool typed = odb->QueryStringValue(section, "sType", out.type) != nullptr;
	if (!typed)
		out.type = "";
	if (!odb->QueryStringValue(section, "sSubType", out.subType))
		out.subType = "";
	if (!odb->QueryStringValue(section, "sModel", out.modelName))
		out.modelName = "";
	if (!odb->QueryStringValue(section, "sGameName", out.gameName))
		out.gameName = "";
	bool found = false;
	// fSphere is taken only when present, so an absent value keeps the 0 set above.
	const float sphere = odb->QueryFloatValue(section, "fSphere", &found);
	if (found)
		out.sphere = sphere;
	base::CString constraint;
	const int category =
	    odb->QueryStringValue(section, "sWeightConstraint", constraint) ? ParseItemWeightCategory(constraint.c_str()) : -1;
	// Both "none" (0) and unreadable text give heavy, while "light" gives 1 and stays light.
	out.weightConstraint = category > 0 ? static_cast<EItemWeightCategory>(category) : eWeightHeavy;
	return typed;
}

bool CItemMgr::ReadItemDefinitionByPath(const char* path, SItemDefinition& out)
{
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	// A null path or a missing database passes key 0, which ReadItemDefinition rejects without
	// touching out.
	return ReadItemDefinition(odb && path ? odb->OpenKey(path) : 0, out);
}

// An item with no readable sWeight counts as medium.
EItemWeightCategory CItemMgr::GetWeight(int32_t key) { return WeightOf(key, "sWeight", eWeightMedium); }

EItemWeightCategory CItemMgr::GetWeightConstraint(int32_t key)
{
	const EItemWeightCategory category = WeightOf(key, "sWeightConstraint", eWeightHeavy);
	// A "none" constraint is read as heavy, the same as in ReadItemDefinition.
	return category == eWeightNone ? eWeightHeavy : category;
}

// --- Queries ---

void CItemMgr::InteractionCandidates(int32_t excludedOwner, const char* typeFilter, bool needOwnerObject,
                                     std::vector<IItemInterface*>& out)
{
	// The ids come either from the per-type lists named in the filter or, without a filter, from
	// every property of the items folder.
	out.clear();
	std::vector<int32_t> ids;
	if (typeFilter) {
		char text[kTypeFilterChars + 1];
		// Copied into a local buffer because Parse splits it in place. For example, "crate |
		// barrel" becomes "crate" and "barrel" after Trim, and a name with no list is skipped.
		snprintf(text, sizeof text, "%s", typeFilter);
		char* names[kTypeFilterNames];
		const int count = base::CString::Parse(text, names, kTypeFilterNames, '|');
		for (int i = 0; i < count; ++i) {
			const char* name = base::CString::Trim(names[i]);
			IItemList* list = GetItemListInterface(name);
			if (list)
				ids.insert(ids.end(), list->i_begin(), list->i_end());
		}
	} else if (Database() && m_ItemsFolder) {
		base::TArray<gdb::PropertyId> all;
		Database()->GetPropertyListCopy(m_ItemsFolder, all);
		ids.assign(all.begin(), all.end());
	}
	// Zero ids and ids without an item object are skipped.
	for (const int32_t id : ids) {
		IItemInterface* item = id ? GetItemObject(id) : nullptr;
		if (!item)
			continue;
		// An owner id of 0 is never excluded, so passing excludedOwner 0 excludes nothing.
		if (item->GetOwnerID() && item->GetOwnerID() == excludedOwner)
			continue;
		// With needOwnerObject, an owned item whose owner object cannot be resolved is dropped;
		// unowned items pass.
		if (needOwnerObject && item->GetOwnerID() && !item->GetOwner())
			continue;
		if (!item->IsInteractive())
			continue;
		out.push_back(item);
	}
}

void CItemMgr::SortFarthestFirst(TItemDistances& result)
{
	// Equal distances keep the property-id order, so that results repeat.
	std::sort(result.begin(), result.end(), [](const SItemDistance& a, const SItemDistance& b) {
		// Largest distance first: distances 4, 9, 9 with ids 7, 3, 5 sort to (9,3), (9,5), (4,7).
		return a.distance != b.distance ? a.distance > b.distance : a.id < b.id;
	});
}

void CItemMgr::GetInteractiveItemsAt(const base::SVector3D& position, int32_t excludedOwner, TItemDistances& result,
                                     const char* typeFilter)
{
	result.Clear();
	std::vector<IItemInterface*> items;
	InteractionCandidates(excludedOwner, typeFilter, true, items);
	for (IItemInterface* item : items) {
		float distance = 0.0f;
		bool squared = true;
		// The distance stored is whatever IsInside reports for the position.
		if (item->IsInside(position, &distance, &squared))
			result.Add({distance, item->GetItemID()});
	}
	SortFarthestFirst(result);
}

void CItemMgr::GetInteractiveItemsNear(const base::SVector3D& position, int32_t excludedOwner, float radius,
                                       TItemDistances& result, const char* typeFilter)
{
	result.Clear();
	std::vector<IItemInterface*> items;
	InteractionCandidates(excludedOwner, typeFilter, true, items);
	for (IItemInterface* item : items) {
		base::SVector3D origin;
		if (!item->QuerySphereOrigin(origin, IMovingObject::ePositionScene))
			continue;
		// An item is near when its sphere and the query radius overlap. With sphere 2 and radius 3
		// the reach is 5, so a squared distance of 24 is kept and 26 is not. The squared value is
		// what gets stored and sorted.
		const float squared = ItemSquaredDistance(origin, position);
		const float reach = item->GetSphere() + radius;
		if (squared <= reach * reach)
			result.Add({squared, item->GetItemID()});
	}
	SortFarthestFirst(result);
}

void CItemMgr::GetCollidableItemsNear(const base::SVector3D& position, float radius, int32_t excludedOwner,
                                      TItemDistances& result, const char* typeFilter)
{
	result.Clear();
	std::vector<IItemInterface*> items;
	// The owner object is not required here; instead, the item's record must have bit 1 of Flags
	// set.
	InteractionCandidates(excludedOwner, typeFilter, false, items);
	for (IItemInterface* item : items) {
		const gdb::T_ITEM* record = game::ItemRecordOf(item->GetItemID());
		if (!record || !(record->Flags & 1))
			continue;
		base::SVector3D origin;
		if (!item->GetSphereOrigin(origin, IMovingObject::ePositionScene))
			continue;
		// The real distance is needed to subtract the sphere. With sphere 2 and radius 3, a
		// distance of 5 gives 3 < 3 and is dropped, while 4.9 is kept. The square is stored so
		// that sorting matches the other queries.
		const float distance = std::sqrt(ItemSquaredDistance(origin, position));
		if (distance - item->GetSphere() < radius)
			result.Add({distance * distance, item->GetItemID()});
	}
	SortFarthestFirst(result);
}

void CItemMgr::GetItemsInSphere(const base::SDVector3D& centre, double radius, const char* type, const char* subtype,
                                base::TArray<int32_t>& result, bool addItemSphere)
{
	std::vector<int32_t> ids;
	// A non-empty type reads only that type's list; a null or empty type reads every item in the
	// folder.
	if (type && *type) {
		if (IItemList* list = GetItemListInterface(type))
			ids.assign(list->i_begin(), list->i_end());
	} else if (Database() && m_ItemsFolder) {
		base::TArray<gdb::PropertyId> all;
		Database()->GetPropertyListCopy(m_ItemsFolder, all);
		ids.assign(all.begin(), all.end());
	}
	// An empty type, unlike a null one, keeps only items whose own type is empty.
	const bool untypedOnly = type && !*type;
	for (const int32_t id : ids) {
		IItemInterface* item = id ? GetItemObject(id) : nullptr;
		if (!item)
			continue;
		if (untypedOnly && !(item->GetType() == ""))
			continue;
		if (subtype && !(item->GetSubType() == subtype))
			continue;
		base::SDVector3D p;
		if (!item->GetWorldPosition(p))
			continue;
		const double dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
		const double squared = dx * dx + dy * dy + dz * dz;
		// With addItemSphere the item's sphere widens the radius: radius 10 and sphere 2 accept a
		// squared distance up to 144. The first test below still accepts anything within the bare
		// radius.
		const double reach = addItemSphere ? item->GetSphere() + radius : radius;
		// result is appended to and never cleared here.
		if (squared <= radius * radius || squared <= reach * reach)
			result.Add(id);
	}
}

// --- Filters ---

int CItemMgr::GetItemFilterFolder()
{
	// Looked up once and cached; while the lookup gives 0 it is reported, and it is tried again on
	// the next call.
	if (!m_FilterFolder && Database()) {
		m_FilterFolder = Database()->GetFolderID(kItemFiltersFolderPath);
		base::BrellAssert(m_FilterFolder == 0, "CItemMgr::GetItemFilterFolder(): cannot get folder");
	}
	return m_FilterFolder;
}

void CItemMgr::AddFilter(const char* name)
{
	if (!m_pMsgSys)
		return;
	// A filter is a T_ITEM_FILTER property named after the object, and only a created property is
	// passed to the network service.
	const gdb::PropertyId id = m_pMsgSys->CreateProperty(GetItemFilterFolder(), name, fccT_ITEM_FILTER, 1);
	if (id && m_pNetwork)
		m_pNetwork->AddNetProperty(id, 0, 0, 0, 0);
}

void CItemMgr::FilterCommandHandler(const char* arguments, void* context)
{
	// context must be the CItemMgr registered with the command.
	static_cast<CItemMgr*>(context)->ItemFilterCommand(arguments);
}

void CItemMgr::ItemFilterCommand(const char* arguments)
{
	CConsoleCommandTable* console = m_pCommands;
	gdb::IGameDataBase* db = Database();
	if (!console || !db)
		return;
	const int folder = GetItemFilterFolder();
	// One character more than allowed, to tell an overlong word, and a third
	// word, to refuse it.
	char verb[kFilterVerbChars + 2] = {}, name[kFilterNameChars + 2] = {}, extra[2] = {};
	// sscanf gives -1 for blank text, so an empty or blank argument lists the filters. "add crate"
	// gives 2 words, while "add crate x" gives 3 and prints the usage.
	const int words = arguments ? sscanf(arguments, "%60s %255s %1s", verb, name, extra) : 0;
	if (words <= 0) {
		console->Printf("Active item filters:");
		base::TArray<gdb::PropertyId> filters;
		if (folder)
			db->GetPropertyListCopy(folder, filters);
		for (uint32_t i = 0; i < filters.GetSize(); ++i) {
			const char* text = db->GetPropertyName(filters[i]);
			if (text && *text)
				console->Printf("  %s", text);
			else
				console->Printf("  %#x", static_cast<unsigned>(filters[i]));
		}
		return;
	}
	const bool add = os::StrICmp(verb, "add") == 0, remove = os::StrICmp(verb, "remove") == 0;
	// A 60-character verb fits the buffer but fails the length test here. Only exactly two words,
	// with add or remove in any case, pass.
	if (words != 2 || (!add && !remove) || strlen(verb) > kFilterVerbChars || strlen(name) > kFilterNameChars) {
		console->Printf("%s", kFilterUsage);
		return;
	}
	// Looked up before the authority check but used only after it.
	const gdb::PropertyId existing = folder ? db->GetPropertyIDIfExists(folder, name, false) : 0;
	if (!base::blGlobal.bIsAuthority) {
		console->Printf("You are not allowed to do this");
		return;
	}
	if (add) {
		if (existing)
			console->Printf("Item filter already exists");
		else
			AddFilter(name);
	} else if (existing && m_pMsgSys) {
		m_pMsgSys->DeleteProperty(existing, false);
	}
}

void CItemMgr::InitItemFilters()
{
	gdb::IGameDataBase* db = Database();
	const int folder = GetItemFilterFolder();
	if (db && folder && m_pMsgSys) {
		base::TArray<gdb::PropertyId> filters;
		db->GetPropertyListCopy(folder, filters);
		// Every filter present is deleted, walking the copied list from its end, before the
		// configured ones are added.
		for (uint32_t i = filters.GetSize(); i-- > 0;)
			m_pMsgSys->DeleteProperty(filters[i], true);
	}
	const base::CFrameworkConfig* config = base::pFrameworkConfig;
	if (!config)
		return;
	// Configured filters are created in the reverse of their config order.
	for (uint32_t i = config->itemfilter.GetSize(); i-- > 0;)
		AddFilter(config->itemfilter[i].c_str());
}
