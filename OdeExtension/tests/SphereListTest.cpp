// Collision sphere lists: containment, recycling, releases by area and by
// age, both lookups, and a list used before its largest radius is set.
#include "OdeExtension/CMCCollisionSphereList.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <cfloat>

namespace {

class SphereListTest : public UniverseTest
{
protected:
	void SetUp() override
	{
		UniverseTest::SetUp();
		m_List.SetCreateMaxRadius(7.0f);
		m_List.SetCreateMinRadius(0.1f);
		m_List.SetCreateRadiusFactor(1.5f);
	}

	void TearDown() override
	{
		CMCCollisionSphereList::SphereQueryMode() = false;
		m_pUniverse->ClearFlagBitsA(MCFLAGA_RENDER_RELEASED_SPHERES);
		UniverseTest::TearDown();
	}

	CMCCollisionSphereList m_List;
};

}  // namespace

TEST_F(SphereListTest, RequestsInsideACachedSphereGetIt)
{
	for (bool ode : {false, true}) {
		CMCCollisionSphereList::SphereQueryMode() = ode;
		CMCCollisionSphereList list;
		list.SetCreateMaxRadius(7.0f);
		list.SetCreateRadiusFactor(1.5f);
		CMCCollisionSphere* a = list.Require(0, 0, 0, 2);
		ASSERT_NE(a, nullptr);
		EXPECT_EQ(a->GetRadius(), 3);
		EXPECT_TRUE(a->IsValid());
		// Inside: the same sphere; touching the inside: not contained.
		EXPECT_EQ(list.Require(0.5f, 0, 0, 2), a) << ode;
		EXPECT_NE(list.Require(1, 0, 0, 2), a) << ode;
		EXPECT_EQ(list.Count(), 2);
		// Equal counts as contained.
		CMCCollisionSphere* big = list.Require(0, 50, 0, 7);
		EXPECT_EQ(big->GetRadius(), 7);
		EXPECT_EQ(list.Require(0, 50, 0, 7), big) << ode;
		// Past the largest radius the request is cut.
		EXPECT_EQ(list.Require(0, 50, 0, 30), big) << ode;

		// A released sphere is recycled with empty buffers.
		a->GetMeshBufferList()->GetBuffer(0, true)->Reserve(3, 3);
		a->GetMeshBufferList()->GetBuffer(0, false)->SetVertexCount(3);
		EXPECT_TRUE(a->Release());
		EXPECT_FALSE(a->Release());
		EXPECT_EQ(a->GetUserValue(), -FLT_MAX);
		EXPECT_EQ(a->GetMeshBufferList()->GetVertexTotal(), 0);
		EXPECT_EQ(list.Require(100, 0, 0, 1), a) << ode;
		EXPECT_EQ(a->GetCentre()[0], 100);
		EXPECT_EQ(list.Count(), 3);
	}
}

TEST_F(SphereListTest, ReleaseAllOnceAndReleaseAreaIgnoresHeights)
{
	m_List.Require(0, 0, 0, 1);
	m_List.Require(0, 100, 0.5f, 1);
	CMCCollisionSphere* far = m_List.Require(50, 0, 0, 1);
	int count, valid, vertices, indices;
	m_List.GetStats(&count, &valid, &vertices, &indices);
	EXPECT_EQ(count, 3);
	EXPECT_EQ(valid, 3);

	CRecordingRenderer renderer;
	for (int i = 0; i < m_List.Count(); ++i)
		m_List.Sphere(i)->SetUserData(static_cast<IMCRenderer*>(&renderer));
	m_pUniverse->SetFlagBitsA(MCFLAGA_RENDER_RELEASED_SPHERES);
	const float pos[3] = {0.2f, -40, 0};
	EXPECT_EQ(m_List.ReleaseArea(pos, 0.1f), 2);
	EXPECT_EQ(renderer.spheres, 2);
	EXPECT_TRUE(far->IsValid());

	EXPECT_EQ(m_List.ReleaseAll(), 1);
	EXPECT_EQ(m_List.ReleaseAll(), 3);  // nothing required since: nothing released
	m_List.GetStats(&count, &valid, &vertices, &indices);
	EXPECT_EQ(valid, 0);
}

TEST_F(SphereListTest, StaleSpheresAreReleasedEveryTwoSeconds)
{
	m_List.Update(1000);
	CMCCollisionSphere* old = m_List.Require(0, 0, 0, 1);
	m_List.Update(2000);  // a purge: nothing two seconds old yet
	CMCCollisionSphere* young = m_List.Require(10, 0, 0, 1);
	EXPECT_TRUE(old->IsValid());
	m_List.Update(3000);
	EXPECT_EQ(m_List.Require(10, 0, 0, 1), young);
	m_List.Update(4000);  // the next purge: old is 3000 ms unused
	EXPECT_FALSE(old->IsValid());
	EXPECT_TRUE(young->IsValid());
	// Time going back purges at once and releases what was used later.
	m_List.Update(100);
	EXPECT_FALSE(young->IsValid());
	EXPECT_EQ(m_List.GetTime(), 100u);
}

TEST_F(SphereListTest, WithoutALargestRadiusSpheresAreBornReleased)
{
	CMCCollisionSphereList list;
	EXPECT_EQ(list.GetCreateMaxRadius(), FLT_MAX);
	CMCCollisionSphere* s = list.Require(0, 0, 0, 1);
	ASSERT_NE(s, nullptr);
	EXPECT_FALSE(s->IsValid());
	EXPECT_EQ(s->GetRadius(), -1.0f);
	EXPECT_TRUE(m_Output.Saw("used before SetCreateMaxRadius"));
	m_Output.lines.clear();
	MCReportResetLimits();
	EXPECT_EQ(list.Require(0, 0, 0, 1), s);  // recycled, still released
	EXPECT_FALSE(m_Output.Saw("used before SetCreateMaxRadius"));
	EXPECT_EQ(list.Count(), 1);
}

TEST_F(UniverseTest, TheUniverseForwardsToItsSphereLists)
{
	IMCCollisionSphereList* list = m_pUniverse->GetCollisionSphereList(0);
	const float saved = list->GetCreateMaxRadius();
	list->SetCreateMaxRadius(5);
	CMCCollisionSphere* a = list->Require(0, 0, 0, 1);
	CMCCollisionSphere* b = list->Require(40, 0, 0, 1);
	const float pos[3] = {40, 0, 0};
	m_pUniverse->Invalidate(pos, 1);
	EXPECT_TRUE(a->IsValid());
	EXPECT_FALSE(b->IsValid());
	m_pUniverse->InvalidateAll();
	EXPECT_FALSE(a->IsValid());
	CRecordingRenderer renderer;
	a = list->Require(0, 0, 0, 1);
	a->SetUserData(static_cast<IMCRenderer*>(&renderer));
	m_pUniverse->RenderCollisionSpheres();
	EXPECT_EQ(renderer.spheres, 1);
	EXPECT_EQ(renderer.points, 1);
	m_pUniverse->InvalidateAll();
	list->SetCreateMaxRadius(saved > 1e30f ? -1.0f : saved);
}
