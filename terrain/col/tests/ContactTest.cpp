// Contacts, their pool and the contact list.
#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"
#include "effects/vector/VectorSystem.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/Contact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>

namespace {

// A contact at (x, 0, 0) world units.
col::IContact* ContactAt(double x)
{
	col::IContact* contact = new col::IContact();
	if (contact)
		contact->m_Position.FromDoubles(x, 0.0, 0.0);
	return contact;
}

}  // namespace

TEST(Contact, MaterialTextsAndInvalidTypes)
{
	struct SRow
	{
		int type;
		const char* name;
		const char* key;
	};
	const SRow rows[] = {
	    {0, "None", "sHitMaterialTypeFX_None"},
	    {5, "Stone", "sHitMaterialTypeFX_Stone"},
	    {10, "Leafes", "sHitMaterialTypeFX_Leafs"},
	    {14, "Clay", "sHitMaterialTypeFX_Clay"},
	};
	for (const SRow& row : rows) {
		// Each valid type maps to a display name and to the key of its effect parameter.
		EXPECT_STREQ(col::IContact::GetMaterialTypeName(row.type), row.name);
		EXPECT_STREQ(col::IContact::GetMaterialTypeODBEffectParameterName(row.type), row.key);
	}
	// 15 lies past the last valid type 14, and -1 lies below 0; both return null, and each of the
	// two functions raises one assertion.
	for (int type : {15, -1}) {
		CAssertWatch watch;
		EXPECT_EQ(col::IContact::GetMaterialTypeName(type), nullptr);
		EXPECT_EQ(col::IContact::GetMaterialTypeODBEffectParameterName(type), nullptr);
		EXPECT_EQ(watch.Texts(), (std::vector<std::string>{
		                             "IContact::GetMaterialTypeName() InvalidType! Returning NULL!",
		                             "IContact::GetMaterialTypeODBEffectParameterName() InvalidType! Returning NULL!"}));
	}
}

TEST(Contact, FreshContactsAndThePool)
{
	col::IContact* plain = new col::IContact();
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(plain->m_uTag, 0u);
	// A fresh contact has no material (-1), no part (-1), no object and the largest distance,
	// FLT_MAX.
	EXPECT_EQ(plain->m_eMaterial, -1);
	EXPECT_EQ(plain->m_pCollisionObject, nullptr);
	EXPECT_EQ(plain->m_fSquaredDistance, FLT_MAX);
	EXPECT_EQ(plain->m_iPart, -1);
	col::CMCContact* physics = new col::CMCContact();
	ASSERT_NE(physics, nullptr);
	// The physics contact carries its own tag and starts at distance 0 instead of FLT_MAX.
	EXPECT_EQ(physics->m_uTag, col::MakeTag("phys"));
	EXPECT_EQ(physics->m_fSquaredDistance, 0.0f);
	delete plain;
	delete physics;

	// A block larger than an element is refused, not handed out too small.
	CAssertWatch watch;
	// Asking for one byte more than an element returns null, and the report gives the requested
	// size against the element size.
	EXPECT_EQ(col::CCollisionList::AllocContactMemory(col::kContactElementBytes + 1), nullptr);
	EXPECT_EQ(watch.Last(), "AllocContactMemory\nsize>MemoryPoolElementSize\n273>272");
	void* element = col::CCollisionList::AllocContactMemory(col::kContactElementBytes);
	ASSERT_NE(element, nullptr);
	memset(element, 0xAB, col::kContactElementBytes);  // the whole element is ours
	// The element goes back to the pool it came from.
	col::CCollisionList::FreeContactMemory(element);
}

TEST(CollisionList, NearestFirstTheEarliestOnATie)
{
	col::CCollisionList list;
	EXPECT_EQ(list.Collision(), 0);
	// With no line start set, distances are measured from the origin: x 2 gives 4, and x 1 and -1
	// both give 1.
	col::IContact* first = ContactAt(2.0);   // squared distance 4
	col::IContact* second = ContactAt(1.0);  // 1
	col::IContact* third = ContactAt(-1.0);  // 1
	list.Add(first);
	list.Add(second);
	list.Add(third);
	EXPECT_EQ(first->m_fSquaredDistance, 4.0f);
	EXPECT_EQ(list.GetNumOf(), 3);
	// The tie at 1 is broken by order of adding, so second comes before third, and first, at 4,
	// comes last.
	EXPECT_EQ(list.GetNext(), second);
	EXPECT_EQ(list.GetNext(), third);
	// Collision stays 1 while an untaken contact remains.
	EXPECT_EQ(list.Collision(), 1);
	EXPECT_EQ(list.GetNext(), first);
	EXPECT_EQ(list.Collision(), 0);
	EXPECT_EQ(list.GetNumOf(), 3);  // taken contacts stay with the list

	CAssertWatch watch;
	// Taking past the end returns null, raises an assertion and leaves the count unchanged.
	EXPECT_EQ(list.GetNext(), nullptr);
	EXPECT_EQ(watch.Last(), "CCollisionList::GetNext() No Element in list! Undefined situation!");
	EXPECT_EQ(list.GetNumOf(), 3);

	// Added after some were taken: only the new ones come out, nearest first.
	col::CCollisionList again;
	col::IContact* near = ContactAt(1.0);
	col::IContact* left = ContactAt(3.0);
	again.Add(near);
	again.Add(left);
	EXPECT_EQ(again.GetNext(), near);
	col::IContact* later = ContactAt(4.0);
	col::IContact* nearest = ContactAt(0.5);
	again.Add(later);
	again.Add(nearest);
	// Only untaken contacts compete: nearest (0.25) comes before left (9) and later (16), while
	// near, already taken, does not come out again.
	EXPECT_EQ(again.GetNext(), nearest);
	EXPECT_EQ(again.GetNext(), left);
	EXPECT_EQ(again.GetNext(), later);
	EXPECT_EQ(again.Collision(), 0);
	EXPECT_EQ(again.GetNumOf(), 4);

	// Contacts whose distance was never set: the first untaken one comes out.
	col::CCollisionList unmeasured;
	col::IContact* a = new col::IContact();
	col::IContact* b = new col::IContact();
	unmeasured.Add(a);
	unmeasured.Add(b);
	// These overwrite the distances Add computed, making both contacts equally far, so the earlier
	// one, a, wins the tie.
	a->m_fSquaredDistance = FLT_MAX;
	b->m_fSquaredDistance = FLT_MAX;
	EXPECT_EQ(unmeasured.GetNext(), a);
}

TEST(CollisionList, AddSetsObjectAndDistanceFromTheLineStart)
{
	class CObject : public col::CCollisionObject
	{
	public:
		CObject() : CCollisionObject(0, 0) {}
		void GetSplashDamageImpactPositions(const base::CWorldCoordinate&, base::CWorldCoordinate*, int& n) override
		{
			n = 0;
		}
		void AddToCollisionMesh(col::CCollisionMesh*, const col::IContact*, const base::CWorldCoordinate&, float,
		                        const base::SVector3D&, col::ECollisionMeshLOD) override
		{
		}
	};
	CObject object;
	col::CCollisionList list;
	base::CWorldCoordinate start{};
	start.FromDoubles(10.0, 20.0, 30.0);
	// Each contact added later takes the current object and its squared distance from this start:
	// an offset of (3, 4, 0) gives 9 + 16 = 25.
	list.SetLineStart(start);
	list.SetCurrentObject(&object);
	col::IContact* contact = new col::IContact();
	contact->m_Position.FromDoubles(13.0, 24.0, 30.0);
	list.Add(contact);
	EXPECT_EQ(contact->m_pCollisionObject, &object);
	EXPECT_FLOAT_EQ(contact->m_fSquaredDistance, 25.0f);

	CAssertWatch watch;
	// A null contact raises one assertion and is not counted.
	list.Add(nullptr);
	EXPECT_EQ(list.GetNumOf(), 1);
	EXPECT_EQ(watch.Raised(), 1u);
}

TEST(CollisionList, RenderContactsMarksEveryContactHeld)
{
	C2DVectorSystem vectors;
	// RenderContacts looks the vector system up through the registry, so it must be registered
	// first.
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, &vectors);
	col::CCollisionList list;
	list.Add(ContactAt(1.0));
	list.Add(ContactAt(2.0));
	// Taking one contact first shows that the rendering still marks taken contacts as well.
	list.GetNext();
	list.RenderContacts(0.5f, 0xFFFF0000u, 100);
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, nullptr);
	EXPECT_EQ(vectors.LinesInUse(), 2 * 3);  // a three-line marker for each
	EXPECT_EQ(vectors.GetRefCnt(), 1);  // the reference taken is given back
}
