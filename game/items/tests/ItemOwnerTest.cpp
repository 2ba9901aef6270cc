/*
 * Tests item ownership: weight categories checked against what an owner already carries, items
 * that follow their owner's pose, refused owner cycles and owner ids that name nothing, the rule
 * that only the authority sets owners, attaching at a contact or a given pose, and the frame built
 * from a normal. Each test acts through COwnerTest's helpers and then reads the item's record
 * back, checking Owner, PreviousOwner, attachedObjectID and EventTrigger. An unchanged
 * EventTrigger shows that nothing was written. In the second namespace, Replicate writes a record
 * directly, as a client's database would receive it, and the last test checks that the client's
 * manager follows those writes. Tests that clear the global authority or server flags set them
 * back at the end.
 */
#include "game/items/tests/ItemOwnerTestUtil.h"
#include "terrain/col/Contact.h"

#include <cmath>

namespace {

using itemtest::COwnerTest;
using itemtest::CTestSoldier;
using itemtest::Journal;

bool Near(const base::SVector3D& a, const base::SVector3D& b, float eps = 1e-3f)
{
	// Compares each component separately, not the distance; the default tolerance is 1e-3.
	return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

// The rows follow this rule: the offered item is taken only if its weight is at most the smallest
// constraint of the items already held, and the heaviest held item is at most its own constraint.
// Passing a position skips both checks. Row 1, for example: the held light item has constraint
// medium, the offered item is heavy, heavy > medium, so it is refused.
TEST_F(COwnerTest, WeightCategoriesAgainstConstraints)
{
	// held: the item the soldier carries already; next: the one offered.
	struct SRow
	{
		EItemWeightCategory heldWeight, heldConstraint, nextWeight, nextConstraint;
		bool withPosition;
		bool taken;
	} rows[] = {
	    {eWeightLight, eWeightMedium, eWeightHeavy, eWeightHeavy, false, false},   // over the maximum allowed
	    {eWeightLight, eWeightMedium, eWeightMedium, eWeightHeavy, false, true},   // at the maximum
	    {eWeightLight, eWeightMedium, eWeightLight, eWeightLight, false, true},    // heaviest light = constraint
	    {eWeightMedium, eWeightHeavy, eWeightLight, eWeightLight, false, false},   // blocked by the medium one
	    {eWeightHeavy, eWeightHeavy, eWeightLight, eWeightMedium, false, false},   // a heavy item blocks
	    {eWeightHeavy, eWeightHeavy, eWeightNone, eWeightHeavy, false, true},
	    {eWeightHeavy, eWeightHeavy, eWeightLight, eWeightMedium, true, true},     // a position skips the checks
	    {eWeightLight, eWeightLight, eWeightHeavy, eWeightHeavy, true, true},
	    {eWeightNone, eWeightNone, eWeightLight, eWeightHeavy, false, false},
	    {eWeightNone, eWeightNone, eWeightNone, eWeightHeavy, false, true},
	};
	for (const SRow& row : rows) {
		const int32_t soldier = NewSoldier();
		const int32_t held = NewWeighted(row.heldWeight, row.heldConstraint);
		const int32_t next = NewWeighted(row.nextWeight, row.nextConstraint);
		// The held item is given first and asserted, so the later result depends only on the
		// offered item.
		Item(held)->SetOwner(soldier, 0, nullptr, nullptr);
		ASSERT_EQ(+Record(held).Owner, soldier);
		// The trigger is saved so a refusal can be shown to have written nothing.
		const uint8_t trigger = Record(next).EventTrigger;
		const base::SVector3D at(0.0f, 1.0f, 0.0f);
		Item(next)->SetOwner(soldier, 0, row.withPosition ? &at : nullptr, nullptr);
		// The row's index labels each failure message.
		const int line = static_cast<int>(&row - rows);
		EXPECT_EQ(+Record(next).Owner == soldier, row.taken) << line;
		EXPECT_EQ(Soldier(soldier)->Contains(next), row.taken) << line;
		if (!row.taken) {
			EXPECT_EQ(+Record(next).EventTrigger, trigger) << line;  // nothing written
		}
	}
}

TEST_F(COwnerTest, LimitsFollowTheItemsCarried)
{
	const int32_t soldier = NewSoldier();
	const int32_t light = NewWeighted(eWeightLight, eWeightMedium);
	const int32_t medium = NewWeighted(eWeightMedium, eWeightHeavy);
	CTestSoldier* owner = Soldier(soldier);
	// A soldier carrying nothing allows heavy and has no heaviest item.
	EXPECT_EQ(owner->GetMaxAllowedWeight(), eWeightHeavy);
	EXPECT_EQ(owner->GetHeaviestItem(), eWeightNone);
	Item(light)->SetOwner(soldier, 0, nullptr, nullptr);
	Item(medium)->SetOwner(soldier, 0, nullptr, nullptr);
	// The allowed maximum is the smallest constraint carried: light's medium beats medium's heavy.
	// The heaviest item is medium.
	EXPECT_EQ(owner->GetMaxAllowedWeight(), eWeightMedium);
	EXPECT_EQ(owner->GetHeaviestItem(), eWeightMedium);
	Item(light)->SetOwner(0, -1, nullptr, nullptr);
	// With the light item gone, only the medium item's constraint, heavy, is left.
	EXPECT_EQ(owner->GetMaxAllowedWeight(), eWeightHeavy);
	EXPECT_EQ(owner->GetHeaviestItem(), eWeightMedium);
	m_pMgr->deleteItem(medium);  // deletion resigns as well
	EXPECT_FALSE(owner->Contains(medium));
	EXPECT_EQ(owner->GetMaxAllowedWeight(), eWeightHeavy);
	EXPECT_EQ(owner->GetHeaviestItem(), eWeightNone);
	EXPECT_EQ(m_Asserts.Raised(), 0u);
}

TEST_F(COwnerTest, PickUpCarriesAndDropLeavesInWorldForm)
{
	const int32_t soldier = NewSoldier(10.0, 0.0, 20.0);
	const int32_t item = Create("Plain", 12.0, 0.0, 20.0);
	Journal().clear();
	// Attachment 2 is stored as attachedObjectID, and the journal records "become <soldier>
	// <item>".
	Item(item)->SetOwner(soldier, 2, nullptr, nullptr);
	EXPECT_EQ(+Record(item).Owner, soldier);
	EXPECT_EQ(+Record(item).attachedObjectID, 2);
	EXPECT_EQ(+Record(item).Event, IItemEvent::eOnOwnerChanged);
	EXPECT_TRUE(Soldier(soldier)->Contains(item));
	EXPECT_EQ(Journal(), (std::vector<std::string>{"become " + std::to_string(soldier) + " " + std::to_string(item)}));
	// The offset keeps the item where it lay, relative to attachment 2.
	base::SVector3D p;
	ASSERT_TRUE(Item(item)->GetPosition(p, IMovingObject::ePositionScene));
	EXPECT_TRUE(Near(p, base::SVector3D(12.0f, 0.0f, 20.0f))) << p.sprint();
	// The soldier moves: the item moves with it.
	Soldier(soldier)->SetPosition(base::SVector3D(30.0f, 0.0f, 40.0f), IItemInterface::ePositionAbsolute,
	                              IMovingObject::ePositionScene);
	ASSERT_TRUE(Item(item)->GetPosition(p, IMovingObject::ePositionScene));
	// The soldier moves from (10, 0, 20) to (30, 0, 40). The kept offset (2, 0, 0) puts the item
	// at (32, 0, 40).
	EXPECT_TRUE(Near(p, base::SVector3D(32.0f, 0.0f, 40.0f))) << p.sprint();
	// Setting the same owner again writes nothing.
	const uint8_t trigger = Record(item).EventTrigger;
	Item(item)->SetOwner(soldier, 2, nullptr, nullptr);
	EXPECT_EQ(+Record(item).EventTrigger, trigger);
	Journal().clear();
	Item(item)->SetOwner(0, -1, nullptr, nullptr);
	EXPECT_EQ(+Record(item).Owner, 0);
	EXPECT_EQ(+Record(item).PreviousOwner, soldier);
	EXPECT_FALSE(Soldier(soldier)->Contains(item));
	EXPECT_EQ(Journal(), (std::vector<std::string>{"resign " + std::to_string(soldier) + " " + std::to_string(item)}));
	double world[3];
	// true reads the position in world form, which a drop writes because the item now has no
	// owner.
	game::ReadNetPosition(Record(item).NetPosition, true, world);
	EXPECT_NEAR(world[0], 32.0, 0.01);
	EXPECT_NEAR(world[2], 40.0, 0.01);
	EXPECT_EQ(m_Asserts.Raised(), 0u);
}

// a owns b and b owns c. Every row would make an item its own owner or an owner of its own owner,
// so each row must leave Owner and EventTrigger unchanged.
TEST_F(COwnerTest, NoOwnerCycleCanBeMade)
{
	const int32_t a = NewSoldier(), b = NewSoldier(), c = NewSoldier();
	Item(b)->SetOwner(a, 0, nullptr, nullptr);
	Item(c)->SetOwner(b, 0, nullptr, nullptr);
	ASSERT_EQ(+Record(c).Owner, b);
	struct SRow
	{
		int32_t item, owner;
	} rows[] = {{a, a}, {a, b}, {a, c}, {b, c}};
	for (const SRow& row : rows) {
		const uint8_t trigger = Record(row.item).EventTrigger;
		const int32_t before = Record(row.item).Owner;
		Item(row.item)->SetOwner(row.owner, 0, nullptr, nullptr);
		EXPECT_EQ(+Record(row.item).Owner, before);
		EXPECT_EQ(+Record(row.item).EventTrigger, trigger);
	}
	// The chain c to b to a still resolves after the refusals, and so does c's position.
	EXPECT_EQ(GetRootItemOwnerID(Item(c)), a);
	base::SVector3D p;
	EXPECT_TRUE(Item(c)->GetPosition(p, IMovingObject::ePositionScene));
	// An owner that does not exist is refused as well.
	Item(a)->SetOwner(0x7ffff0, 0, nullptr, nullptr);
	// 0x7ffff0 names no object, so a's owner stays 0.
	EXPECT_EQ(+Record(a).Owner, 0);
}

TEST_F(COwnerTest, OnlyTheAuthoritySetsOwners)
{
	const int32_t soldier = NewSoldier();
	const int32_t item = Create("Plain");
	// Asserts are reset after the flag is cleared, so the count covers only the refused SetOwner.
	base::blGlobal.bIsAuthority = false;
	m_Asserts.Reset();
	Item(item)->SetOwner(soldier, 0, nullptr, nullptr);
	EXPECT_EQ(+Record(item).Owner, 0);
	EXPECT_EQ(m_Asserts.Raised(), 1u);
	base::blGlobal.bIsAuthority = true;
}

TEST_F(COwnerTest, OwnerIdsOfARecordAreCheckedBeforeUse)
{
	// A record from a peer may name anything as owner: the item, a property
	// of no object, or none at all.
	const int32_t item = Create("Plain");
	const int32_t plain = Create("Plain");
	const gdb::PropertyId bare = m_pDb->CreateProperty(m_pDb->GetFolderID(kItemsFolderPath), "bare", fccT_ITEM, 1);
	// The owner ids are the item itself, a Plain item, a bare property with no object, and an id
	// that names nothing.
	for (int32_t owner : {item, plain, static_cast<int32_t>(bare), 0x7ffff0}) {
		// The record is written directly, bypassing SetOwner's checks, and OnOwnerChanged is then
		// called by hand.
		auto* r = static_cast<gdb::T_ITEM*>(m_pDb->Lock(item, nullptr, nullptr, 0));
		r->Owner = owner;
		r->PreviousOwner = owner;
		m_pDb->Unlock(item);
		Item(item)->OnOwnerChanged();
		base::SVector3D p;
		base::SQuaternion q;
		// GetPosition must report failure for each of these owners, while the orientation stays
		// finite.
		EXPECT_FALSE(Item(item)->GetPosition(p, IMovingObject::ePositionScene)) << owner;
		Item(item)->GetOrientation(q);
		EXPECT_TRUE(std::isfinite(q.w));
	}
	// A soldier that names itself as owner: its pose is cut, not followed
	// for ever.
	const int32_t soldier = NewSoldier();
	auto* r = static_cast<gdb::T_ITEM*>(m_pDb->Lock(soldier, nullptr, nullptr, 0));
	r->Owner = soldier;
	m_pDb->Unlock(soldier);
	Item(soldier)->OnOwnerChanged();
	base::SVector3D p;
	// A soldier that is its own owner still gives a finite position, and its root owner is itself.
	Item(soldier)->GetPosition(p, IMovingObject::ePositionScene);
	EXPECT_TRUE(std::isfinite(p.x));
	EXPECT_EQ(GetRootItemOwnerID(Item(soldier)), soldier);
}

TEST_F(COwnerTest, AttachAtAContactNormal)
{
	const int32_t soldier = NewSoldier(10.0, 0.0, 20.0);
	struct SRow
	{
		base::SVector3D normal;
		bool along;  // the item's third axis follows the normal
	} rows[] = {
	    {{0.0f, 1.0f, 0.0f}, true},  {{0.0f, -1.0f, 0.0f}, true}, {{0.0f, -4.0f, 0.0f}, true},
	    {{1.0f, 0.0f, 0.0f}, true},  {{0.0f, 0.999f, 0.04f}, true}, {{0.0f, 0.0f, 0.0f}, false},
	    {{NAN, 0.0f, 1.0f}, false},
	};
	for (const SRow& row : rows) {
		const int32_t item = Create("Plain", 11.0, 0.0, 20.0);
		col::CMCContact contact;
		contact.m_Position.FromDoubles(10.5, 1.0, 20.0);
		contact.m_vNormal = row.normal;
		contact.m_iPart = 1;
		Soldier(soldier)->AttachAt(item, &contact);
		ASSERT_EQ(+Record(item).Owner, soldier);
		// attachedObjectID comes from the contact's m_iPart.
		EXPECT_EQ(+Record(item).attachedObjectID, 1);
		base::SQuaternion q;
		ASSERT_TRUE(Item(item)->GetOrientation(q));
		const base::SQuaternion replicated = game::ReadNetOrientation(Record(item).NetOrientation);
		for (float v : {q.x, q.y, q.z, q.w, replicated.x, replicated.y, replicated.z, replicated.w})
			EXPECT_TRUE(std::isfinite(v)) << row.normal.sprint();
		EXPECT_NEAR(q.SquareMagnitude(), 1.0f, 1e-2f);  // the replicated form is coarse
		base::SVector3D axis = base::SVector3D::UNIT_Z;
		q.Rotate(axis);
		base::SVector3D n = row.along ? row.normal : base::SVector3D::UNIT_Z;
		n.Normalize();
		// Rotating unit Z by the item's orientation must give the normalized normal, or Z itself
		// when the row is not along.
		EXPECT_TRUE(Near(axis, n, 2e-2f)) << row.normal.sprint() << " gives " << axis.sprint();
		base::SVector3D p;
		ASSERT_TRUE(Item(item)->GetPosition(p, IMovingObject::ePositionScene));
		// The item lands at the contact point (10.5, 1, 20).
		EXPECT_TRUE(Near(p, base::SVector3D(10.5f, 1.0f, 20.0f), 1e-2f)) << p.sprint();
		// The item is detached so the soldier carries nothing into the next row.
		Item(item)->SetOwner(0, -1, nullptr, nullptr);
	}
}

TEST_F(COwnerTest, AttachAtAPoseKeepsTheGivenPoseAndAttachment)
{
	// A turned soldier: its attachment 3 stands 3 units above it, turned
	// with it. The item keeps the given attachment (not -1), so its world
	// pose is exactly the pose asked for.
	const int32_t soldier = NewSoldier(10.0, 0.0, 20.0);
	// The soldier is turned 0.7 radians about Y.
	Item(soldier)->SetOrientation(base::SQuaternion(base::SVector3D::UNIT_Y, 0.7f), IItemInterface::ePositionAbsolute);
	const int32_t item = Create("Plain", 11.0, 0.0, 20.0);
	m_Asserts.Reset();
	const base::SQuaternion turned(base::SVector3D::UNIT_X, 0.5f);
	Soldier(soldier)->AttachAt(item, base::SVector3D(10.0f, 3.0f, 21.0f), turned, 3);
	EXPECT_EQ(m_Asserts.Raised(), 1u);  // reported as a call nobody expects
	ASSERT_EQ(+Record(item).Owner, soldier);
	EXPECT_EQ(+Record(item).attachedObjectID, 3);
	base::SVector3D p;
	ASSERT_TRUE(Item(item)->GetPosition(p, IMovingObject::ePositionScene));
	EXPECT_TRUE(Near(p, base::SVector3D(10.0f, 3.0f, 21.0f))) << p.sprint();
	base::SQuaternion q;
	ASSERT_TRUE(Item(item)->GetOrientation(q));
	// q and -q are the same rotation, so only the absolute value of the dot product must be near
	// 1.
	const float dot = q.x * turned.x + q.y * turned.y + q.z * turned.z + q.w * turned.w;
	EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f) << q.x << " " << q.y << " " << q.z << " " << q.w;
	// Attachment 3's matrix holds the translation (10, 3, 20), 3 units above the soldier, and
	// m[0][0] = cos(0.7) from the turn about Y.
	base::_SMatrix* m = Soldier(soldier)->GetTransformation(3);
	EXPECT_FLOAT_EQ(m->m[3][0], 10.0f);
	EXPECT_FLOAT_EQ(m->m[3][1], 3.0f);
	EXPECT_FLOAT_EQ(m->m[3][2], 20.0f);
	EXPECT_NEAR(m->m[0][0], std::cos(0.7f), 1e-4f);
}

TEST(OrientationAlongNormal, TheFrameIsARotationWithTheNormalThird)
{
	// b = n x a: (a, b, n) is right-handed, so the matrix is a rotation and
	// the quaternion turns x, y, z onto a, b, n.
	for (const base::SVector3D& normal : {base::SVector3D(0.0f, 1.0f, 0.0f), base::SVector3D(1.0f, 0.0f, 0.0f),
	                                      base::SVector3D(0.3f, -0.2f, 0.9f), base::SVector3D(0.0f, 0.0f, -1.0f)}) {
		base::SQuaternion q;
		// The normals include an axis, a skewed vector of length about 0.97, and -Z.
		ASSERT_TRUE(OrientationAlongNormal(normal, q));
		base::SVector3D a = base::SVector3D::UNIT_X, b = base::SVector3D::UNIT_Y, n = base::SVector3D::UNIT_Z;
		q.Rotate(a);
		q.Rotate(b);
		q.Rotate(n);
		base::SVector3D unit;
		normal.Normalize(unit);
		EXPECT_TRUE(Near(n, unit, 1e-4f)) << normal.sprint();
		// The cross product a × b equals n only for a right-handed frame. A mirrored frame would
		// give -n.
		EXPECT_TRUE(Near(a.Cross(b), n, 1e-4f)) << normal.sprint();
		EXPECT_NEAR(a.Dot(n), 0.0f, 1e-4f) << normal.sprint();
	}
}

}  // namespace

namespace {

// What a client's game database gets from the server: the owner change as
// a replicated write of the record, handled by the client's manager.
void Replicate(gdb::IGameDataBase* db, int32_t item, int32_t owner, int32_t previous, const double p[3],
               const base::SQuaternion& q)
{
	auto* r = static_cast<gdb::T_ITEM*>(db->Lock(item, nullptr, nullptr, 0));
	// The last argument asks for world form only when there is no owner; otherwise p is an offset
	// from the owner.
	game::WriteNetPosition(r->NetPosition, p[0], p[1], p[2], owner == 0);
	game::WriteNetOrientation(r->NetOrientation, q);
	r->Owner = owner;
	r->PreviousOwner = previous;
	r->attachedObjectID = 0;
	r->Event = IItemEvent::eOnOwnerChanged;
	// The trigger is raised by one and wraps at 255 to 0 in the uint8_t, so each write differs
	// from the one before.
	r->EventTrigger = static_cast<uint8_t>(r->EventTrigger + 1);
	db->Unlock(item);
}

TEST_F(COwnerTest, AClientFollowsReplicatedOwnerChanges)
{
	const int32_t soldier = NewSoldier(10.0, 0.0, 20.0);
	const int32_t item = Create("Plain", 50.0, 0.0, 60.0);
	base::blGlobal.bIsAuthority = false;
	base::blGlobal.bIsServer = false;
	const double offset[3] = {0.0, 1.5, 0.25};
	Replicate(m_pDb, item, soldier, 0, offset, base::SQuaternion());
	EXPECT_TRUE(Soldier(soldier)->Contains(item));
	base::SVector3D p;
	ASSERT_TRUE(Item(item)->GetPosition(p, IMovingObject::ePositionScene));
	// The offset (0, 1.5, 0.25) added to the soldier at (10, 0, 20) gives (10, 1.5, 20.25).
	EXPECT_TRUE(Near(p, base::SVector3D(10.0f, 1.5f, 20.25f), 1e-2f)) << p.sprint();
	Soldier(soldier)->SetPosition(base::SVector3D(11.0f, 0.0f, 20.0f), IItemInterface::ePositionAbsolute,
	                              IMovingObject::ePositionScene);
	ASSERT_TRUE(Item(item)->GetPosition(p, IMovingObject::ePositionScene));
	// After the soldier moves to x = 11, the item follows to (11, 1.5, 20.25).
	EXPECT_TRUE(Near(p, base::SVector3D(11.0f, 1.5f, 20.25f), 1e-2f)) << p.sprint();
	const double world[3] = {70.0, 2.0, 80.0};
	Replicate(m_pDb, item, 0, soldier, world, base::SQuaternion());
	EXPECT_FALSE(Soldier(soldier)->Contains(item));
	ASSERT_TRUE(Item(item)->GetPosition(p, IMovingObject::ePositionScene));
	// The drop carries a world position, so the item stands at (70, 2, 80).
	EXPECT_TRUE(Near(p, base::SVector3D(70.0f, 2.0f, 80.0f), 1e-2f)) << p.sprint();
	base::blGlobal.bIsAuthority = true;
	base::blGlobal.bIsServer = true;
}

}  // namespace
