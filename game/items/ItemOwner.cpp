/*
 * Finds item interfaces on live game objects through the game database and QueryInterface, and
 * implements the default owner of carried items. Gaining or losing an item logs the change,
 * updates the item list and recomputes the heaviest item and the tightest weight constraint.
 * Area-of-interest entry and exit go to the registered network service for each distinct user of
 * the carried items and for each item id. Attaching converts a scene pose into a pose local to an
 * attachment, taken either as given or from a collision contact, whose normal sets the
 * orientation.
 */
#include "game/items/ItemOwner.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "game/items/ItemMgr.h"
#include "game/items/ItemScene.h"
#include "terrain/col/Contact.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using gdb::Database;

// The answer of a live game object to a query id.
void* Answer(int32_t id, unsigned query)
{
	gdb::IGameDataBase* db = Database();
	// Null for an id of 0, for no database, or for an id the database does not hold. The query
	// answer itself may still be null.
	base::IBCom* object = id && db && db->PropertyExists(id) ? db->GetObject(id) : nullptr;
	void* out = nullptr;
	if (object)
		object->QueryInterface(query, &out);
	return out;
}

const char* ExistingNameOf(int32_t id)
{
	const char* name = id && Database() && Database()->PropertyExists(id) ? Database()->GetPropertyName(id) : nullptr;
	// Never null, so the result can go straight into a %s log argument.
	return name ? name : "";
}

// The network service registered now, with a reference the holder drops.
class CNetworkRef
{
public:
	// Holds the reference the query returns. Copying is deleted so it is released exactly once,
	// when the holder is destroyed.
	CNetworkRef() : m_pNet(base::QueryRegistered<INetworkService>(base::IID_NETWORKSERVICE, "CDefaultItemOwner")) {}
	~CNetworkRef()
	{
		if (m_pNet)
			m_pNet->Release();
	}
	CNetworkRef(const CNetworkRef&) = delete;
	CNetworkRef& operator=(const CNetworkRef&) = delete;
	INetworkService* operator->() const { return m_pNet; }
	explicit operator bool() const { return m_pNet != nullptr; }

private:
	INetworkService* m_pNet;
};

using base::Finite;

// The users of the items carried, once each, in list order.
std::vector<int32_t> UsersOf(CDefaultItemOwner& owner)
{
	std::vector<int32_t> users;
	for (unsigned i = 0; i < owner.GetItemCount(); ++i)
		if (IItemInterface* item = owner.GetItemInterface(i))
			if (const int32_t user = item->GetUserID(); user && std::find(users.begin(), users.end(), user) == users.end())
				users.push_back(user);
	return users;
}

}  // namespace

CDefaultItemOwner* ItemOwnerOf(int32_t id) { return static_cast<CDefaultItemOwner*>(Answer(id, kItemOwnerInterfaceId)); }
IItemUser* ItemUserOf(int32_t id) { return static_cast<IItemUser*>(Answer(id, kItemUserInterfaceId)); }
IItemInterface* ItemObjectOf(int32_t id) { return static_cast<IItemInterface*>(Answer(id, kItemInterfaceId)); }

CDefaultItemOwner::~CDefaultItemOwner() = default;

void CDefaultItemOwner::LogOwnerChange(const char* operation, int32_t item)
{
	IItemInterface* self = nullptr;
	if (base::IBCom* com = GetIBCom()) {
		void* out = nullptr;
		com->QueryInterface(kItemInterfaceId, &out);
		self = static_cast<IItemInterface*>(out);
	}
	if (self)
		logging.Log(base::LOG_INFO, "CDefaultItemOwner::%s(ItemID(%X '%s') pItemInterface(%X '%s')", operation,
		            static_cast<unsigned>(item), ExistingNameOf(item), static_cast<unsigned>(self->GetItemID()),
		            ExistingNameOf(self->GetItemID()));
	else
		logging.Log(base::LOG_INFO, "CDefaultItemOwner::%s(ItemID(%X '%s')", operation, static_cast<unsigned>(item),
		            ExistingNameOf(item));
}

void CDefaultItemOwner::OnBecomeOwner(int32_t item)
{
	LogOwnerChange("OnBecomeOwner", item);
	AddItem(item);
	AdjustMaxAllowedWeight();
}

void CDefaultItemOwner::OnResignOwner(int32_t item)
{
	LogOwnerChange("OnResignOwner", item);
	RemoveItem(item);
	AdjustMaxAllowedWeight();
}

void CDefaultItemOwner::AdjustMaxAllowedWeight()
{
	// Starts from the loosest constraint and the lightest category, so an owner with no items ends
	// at eWeightHeavy and eWeightNone. Each item then tightens the limit with min and raises the
	// heaviest with max, in the enum's order.
	m_MaxAllowed = eWeightHeavy;
	m_Heaviest = eWeightNone;
	for (unsigned i = 0; i < GetItemCount(); ++i) {
		IItemInterface* item = GetItemInterface(i);
		if (!item)
			continue;
		m_MaxAllowed = std::min(m_MaxAllowed, item->GetWeightConstraint());
		m_Heaviest = std::max(m_Heaviest, item->GetWeightCategory());
	}
	base::BrellAssert(m_MaxAllowed < m_Heaviest,
	                  "CDefaultItemOwner::AdjustMaxAllowedWeight(): heaviest item should not be heavier than the "
	                  "constraint !");
	logging.Log(base::LOG_INFO, "CDefaultItemOwner::AdjustMaxAllowedWeight(): heaviest Item = %d, constrained to %d",
	            static_cast<int>(m_Heaviest), static_cast<int>(m_MaxAllowed));
}

void CDefaultItemOwner::OnEnterAOI(int32_t client, int level)
{
	const CNetworkRef net;
	if (!net)
		return;
	// Users enter first, then the items. OnLeaveAOI undoes this in reverse order.
	for (int32_t user : UsersOf(*this))
		net->EnterAOI(user, client, level);
	// Works on a copy of the id range, not on the live range, while the network service is called.
	const std::vector<int32_t> ids(i_begin(), i_end());
	for (int32_t id : ids)
		if (id)
			net->EnterAOI(id, client, level);
}

void CDefaultItemOwner::OnLeaveAOI(int32_t client)
{
	const CNetworkRef net;
	if (!net)
		return;
	// The users are collected before any leave call goes out, then they leave after their items.
	const std::vector<int32_t> users = UsersOf(*this);
	const std::vector<int32_t> ids(i_begin(), i_end());
	for (int32_t id : ids)
		if (id)
			net->LeaveAOI(id, client);
	for (int32_t user : users)
		net->LeaveAOI(user, client);
}

void CDefaultItemOwner::PrepareForGame()
{
	for (unsigned i = 0; i < GetItemCount(); ++i)
		if (IItemInterface* item = GetItemInterface(i))
			item->PrepareForGame();
}

base::_SMatrix* CDefaultItemOwner::GetTransformation(int attachment) const
{
	// One matrix shared by every owner and call. The returned pointer's contents are overwritten
	// by the next call.
	static base::_SMatrix s_Matrix;
	// The attachment getters are not const, hence the cast.
	auto* self = const_cast<CDefaultItemOwner*>(this);
	base::SQuaternion q;
	base::SVector3D p;
	self->GetAttachOrientation(q, attachment);
	self->GetAttachPosition(p, attachment);
	q.ToMatrix(s_Matrix);
	// The translation goes into the fourth row, with m[3][3] = 1 for the homogeneous row.
	s_Matrix.m[3][0] = p.x;
	s_Matrix.m[3][1] = p.y;
	s_Matrix.m[3][2] = p.z;
	s_Matrix.m[3][3] = 1.0f;
	return &s_Matrix;
}

void CDefaultItemOwner::ToAttachment(int attachment, const base::SVector3D& scenePosition,
                                     const base::SQuaternion& orientation, base::SVector3D& localPosition,
                                     base::SQuaternion& localOrientation)
{
	base::SVector3D at;
	base::SQuaternion q;
	GetAttachPosition(at, attachment);
	GetAttachOrientation(q, attachment);
	base::SQuaternion inverse;
	// The conjugate acts as the inverse of the attachment's rotation. The position is made
	// relative to the attachment and then rotated back into its frame.
	inverse.Conjugate(q);
	localPosition = base::SVector3D(scenePosition.x - at.x, scenePosition.y - at.y, scenePosition.z - at.z);
	inverse.Rotate(localPosition);
	// The orientation is made relative: inverse times world orientation.
	localOrientation = inverse * orientation;
}

void CDefaultItemOwner::AttachAt(int32_t item, const base::SVector3D& position, const base::SQuaternion& orientation,
                                 int attachment)
{
	base::BrellAssert(1, "CDefaultItemOwner::AttachAt is called????");
	IItemInterface* object = ItemObjectOf(item);
	if (!object)
		return;
	base::SVector3D local;
	base::SQuaternion localOrientation;
	ToAttachment(attachment, position, orientation, local, localOrientation);
	// The pose is relative to the attachment it was computed for, so the
	// item is attached there (not at no attachment).
	const int32_t owner = GetOwnerPropertyID();
	object->SetOwner(owner, attachment, nullptr, nullptr);
	// The pose is applied only if the ownership actually took hold.
	if (object->GetOwnerID() == owner)
		object->SetPositionAndOrientation(local, localOrientation, IItemInterface::ePositionRelative,
		                                  IMovingObject::ePositionScene);
}

bool OrientationAlongNormal(const base::SVector3D& normal, base::SQuaternion& out)
{
	// Rejects non-finite normals and those with squared length at most 1e-12, which have no
	// direction.
	if (!Finite(normal) || normal.SquaredLength() <= 1e-12f)
		return false;
	base::SVector3D n;
	normal.Normalize(n);
	// Near the vertical the y axis is no usable up: z takes its place.
	const base::SVector3D up = std::fabs(n.Dot(base::SVector3D::UNIT_Y)) >= 0.995f ? base::SVector3D::UNIT_Z
	                                                                                : base::SVector3D::UNIT_Y;
	// b = n x a keeps the frame (a, b, n) a rotation; a x n would mirror it.
	base::SVector3D a = n.Cross(up);
	a.Normalize();
	base::SVector3D b = n.Cross(a);
	b.Normalize();
	base::_SMatrix m;
	base::CBrell3DMath::BuildMatrix(m, a, b, n, nullptr);
	out.FromMatrix(m);
	out.Normalize();
	return true;
}

void CDefaultItemOwner::AttachAt(int32_t item, const col::IContact* contact)
{
	IItemInterface* object = ItemObjectOf(item);
	if (!object || !contact)
		return;
	const base::SVector3D offset = game::SceneOffset();
	// The contact's world position loses the scene offset in double precision before the cast to
	// float, which keeps precision far from the origin.
	const base::SVector3D point(static_cast<float>(contact->m_Position.GetXDouble() - offset.x),
	                            static_cast<float>(contact->m_Position.GetYDouble() - offset.y),
	                            static_cast<float>(contact->m_Position.GetZDouble() - offset.z));
	// The contact's part number serves as the owner's attachment index.
	const int attachment = contact->m_iPart;
	base::SQuaternion orientation;
	if (!OrientationAlongNormal(contact->m_vNormal, orientation)) {
		// No direction to attach along: the item takes the attachment's own.
		GetAttachOrientation(orientation, attachment);
		logging.Log(base::LOG_WARN,
		            "CDefaultItemOwner::AttachAt(IContact*): item %X has a contact without a normal (%s); it takes the "
		            "owner's orientation",
		            static_cast<unsigned>(item), contact->m_vNormal.sprint());
	}
	logging.Log(base::LOG_INFO, "**** CDefaultItemOwnder::AttachAt(IContact*) ****");
	base::SVector3D local;
	base::SQuaternion localOrientation;
	ToAttachment(attachment, point, orientation, local, localOrientation);
	// Here the local pose goes in with the ownership change, rather than being set after it as in
	// the pose overload.
	object->SetOwner(GetOwnerPropertyID(), attachment, &local, &localOrientation);
	logging.Log(base::LOG_INFO, " - attaching item at (%f|%f|%f) (relative)", local.x, local.y, local.z);
}
