// Owners and users of items. An item's owner carries it (a soldier its
// weapon); its user uses it. Both are property ids in the item's record,
// changed only by the authority; every peer then tells the old and new
// owner (CDefaultItemOwner, query id 8 of the owner's object) and the old
// and new user (IItemUser, query id 10). Owners keep the list of what they
// carry and the weight limits that list sets. Main thread only.
// The order of the virtual operations is part of the interface.
#pragma once

#include "base/Com.h"
#include "base/Matrix.h"
#include "base/Quaternion.h"
#include "base/Vector3D.h"
#include "game/items/ItemInterface.h"
#include "game/items/ItemList.h"

#include <cstdint>

namespace col {
class IContact;
}

// Query ids of game objects around items (answers add no reference).
constexpr unsigned kItemUserAOIInterfaceId = 5;
constexpr unsigned kItemOwnerInterfaceId = 8;
constexpr unsigned kItemUserInterfaceId = 10;

// Told when a game object starts or stops using an item.
class IItemUser
{
public:
	virtual void OnStartUsing(int32_t item) = 0;
	virtual void OnStopUsing(int32_t item) = 0;

protected:
	~IItemUser() = default;
};

// Told when an item it uses enters a client's area of interest (query id 5
// of the user's object).
class IItemUserAOI
{
public:
	virtual void OnEnterAOI(int32_t client, int level) = 0;

protected:
	~IItemUserAOI() = default;
};

// The item-owner part of a game object: the list of the items it carries
// and their weight limits. Derived classes give the attachment points and
// their own property id.
class CDefaultItemOwner : public IItemList
{
public:
	CDefaultItemOwner() = default;

	// --- IItemList: those of the list ---
	unsigned GetItemCount() const override { return m_List.GetItemCount(); }
	IItemInterface* GetItemInterface(unsigned index) override { return m_List.GetItemInterface(index); }
	void GetItemInterfaceListNear(base::SVector3D& p, std::vector<int32_t>& out) const override
	{
		m_List.GetItemInterfaceListNear(p, out);
	}
	void AddItem(int32_t item) override { m_List.AddItem(item); }
	void RemoveItem(int32_t item) override { m_List.RemoveItem(item); }
	bool Contains(int32_t item) const override { return m_List.Contains(item); }
	unsigned GetItemInterfaceList(const char* type, const char* subtype, IItemInterface** out,
	                              unsigned max) const override
	{
		return m_List.GetItemInterfaceList(type, subtype, out, max);
	}
	iterator i_begin() override { return m_List.i_begin(); }
	const_iterator i_begin() const override { return m_List.i_begin(); }
	iterator i_end() override { return m_List.i_end(); }
	const_iterator i_end() const override { return m_List.i_end(); }

	// --- The owner's own ---
	// The owner's component object; null here, derived classes give theirs.
	virtual base::IBCom* GetIBCom() { return nullptr; }
	// Brings the users of the items carried, then the items, into the
	// client's area of interest; leaving goes the other way round.
	virtual void OnEnterAOI(int32_t client, int level);
	virtual void OnLeaveAOI(int32_t client);
	// Attaches the item at a hit point: the contact's part is the attachment
	// point, its normal the item's forward axis.
	virtual void AttachAt(int32_t item, const col::IContact* contact);
	// Attaches the item at a scene pose. The item is attached at the given
	// attachment, not at none (-1): the relative pose is computed against
	// that attachment, so only there does the item's world pose come out as
	// the pose given.
	virtual void AttachAt(int32_t item, const base::SVector3D& position, const base::SQuaternion& orientation,
	                      int attachment);
	// The item now names this owner, or no longer does.
	virtual void OnBecomeOwner(int32_t item);
	virtual void OnResignOwner(int32_t item);
	// The heaviest category carried; the lowest constraint carried.
	virtual EItemWeightCategory GetHeaviestItem() const { return m_Heaviest; }
	virtual EItemWeightCategory GetMaxAllowedWeight() const { return m_MaxAllowed; }
	virtual void OnUse(const IItemInterface*, int32_t, int32_t) {}
	// Scene position and orientation of an attachment point.
	virtual void GetAttachPosition(base::SVector3D& out, int attachment) = 0;
	virtual void GetAttachInfo(int attachment, void* info) = 0;  // the game classes' own; the engine never calls it
	virtual void GetAttachOrientation(base::SQuaternion& out, int attachment) = 0;
	// The attachment point as a matrix, in class-wide storage: not
	// re-entrant, the next call overwrites it.
	virtual base::_SMatrix* GetTransformation(int attachment) const;
	virtual int32_t GetOwnerPropertyID() = 0;
	virtual ~CDefaultItemOwner();
	virtual IItemInterface* GetItemInterfacePtr(unsigned index) const { return m_List.GetItemInterfacePtr(index); }

	// Recomputes the limits from the items carried.
	void AdjustMaxAllowedWeight();
	void PrepareForGame();
	void DeleteItems(const int32_t* keep, unsigned n) { m_List.DeleteItems(keep, n); }
	// The attachment point's frame turned into the owner's local form:
	// position and orientation relative to the attachment.
	void ToAttachment(int attachment, const base::SVector3D& scenePosition, const base::SQuaternion& orientation,
	                  base::SVector3D& localPosition, base::SQuaternion& localOrientation);

private:
	void LogOwnerChange(const char* operation, int32_t item);

	EItemWeightCategory m_MaxAllowed = eWeightHeavy;
	EItemWeightCategory m_Heaviest = eWeightNone;
	CItemList m_List;
};

// The orientation of an item attached along a contact normal: the normal n
// is the third axis, a = n x up the first and b = n x a the second (a x n
// would give a mirrored frame, which no quaternion holds). A zero or
// non-finite normal gives no orientation (false).
bool OrientationAlongNormal(const base::SVector3D& normal, base::SQuaternion& out);

// The interfaces of a live game object: its item-owner part, item user and
// item engine object; null when the id names no live object or it does not
// answer.
CDefaultItemOwner* ItemOwnerOf(int32_t id);
IItemUser* ItemUserOf(int32_t id);
IItemInterface* ItemObjectOf(int32_t id);
