// The body's ray probes and its search for free positions.
#include "OdeExtension/CMCBody.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <cmath>

namespace {

// The ground provider's sphere filled with a wall at x = wallX instead: two
// quads, one facing each way, from -5 to 5 in y and z.
class CWallProvider : public CGroundProvider
{
public:
	void Fill(IMCMeshBuffer* buffer) override
	{
		buffer->Reserve(4, 12);
		const float v[4][3] = {{wallX, -5, -5}, {wallX, 5, -5}, {wallX, 5, 5}, {wallX, -5, 5}};
		for (const auto& p : v)
			buffer->AddVertex(p);
		const uint32_t tris[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
		for (int i = 0; i < 12; ++i)
			buffer->GetIndices()[i] = tris[i];
		for (int t = 0; t < 4; ++t)
			buffer->GetTriangleInfo()[t] = {this, 1, 1, nullptr, 0, 0, 1};
		buffer->SetIndexCount(12);
	}

	float wallX = 2;
};

// Refuses every other point and lifts the ones it takes.
class CAlternateFilter : public IMCProbeFilter
{
public:
	bool AcceptPoint(const float*, float* point) override
	{
		if (calls++ % 2 != 0)
			return false;
		point[1] += 1;
		return true;
	}

	int calls = 0;
};

float Distance(const float* a, const float* b)
{
	const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
	return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

}  // namespace

TEST_F(WorldTest, FreePositionsLieOnTheCircleWhereNothingIsInTheWay)
{
	IMCWorld* world = MakeWorld(false, 0);
	IMCBody* body = SimpleBody(world);
	float out[4 * 12];
	const float centre[3] = {0, 0, 0};
	EXPECT_EQ(body->FindFreePositions(centre, 3, out, 12, false), 0u);  // no rigid body

	Add(body, Sphere(0.5f, 1), 0, 0, 0);
	ASSERT_EQ(body->FindFreePositions(centre, 3, out, 12, false), 12u);
	for (int i = 0; i < 12; ++i) {
		EXPECT_NEAR(Distance(out + 4 * i, centre), 3, 1e-5) << i;
		EXPECT_EQ(out[4 * i + 1], 0) << i;
	}
	// The centre lies at the root, not in front of it: the circle is mirrored.
	EXPECT_NEAR(out[0], -3, 1e-5);
	EXPECT_NEAR(out[4 * 3 + 2], 3, 1e-5);  // a quarter on

	// In front of the root the first point is along +x; fewer are asked.
	const float ahead[3] = {1, 0, 0};
	ASSERT_EQ(body->FindFreePositions(ahead, 3, out, 5, false), 5u);
	EXPECT_NEAR(out[0], 4, 1e-5);

	// A filter that refuses every other point and moves the others.
	CAlternateFilter filter;
	body->SetProbeFilter(&filter);
	ASSERT_EQ(body->FindFreePositions(centre, 3, out, 12, false), 6u);
	EXPECT_EQ(filter.calls, 12);
	EXPECT_EQ(out[1], 1);
	EXPECT_NEAR(out[4 + 2], 3 * 0.8660254f, 1e-5);  // the third point of the circle
	body->SetProbeFilter(nullptr);

	// Debug drawing visits every point and marks the circle.
	CRecordingRenderer renderer;
	body->GetObject()->SetUserData(&renderer);
	EXPECT_EQ(body->FindFreePositions(centre, 3, out, 2, true), 2u);
	EXPECT_EQ(renderer.lines, 12);
	EXPECT_EQ(renderer.spheres, 1);
	body->GetObject()->SetUserData(nullptr);

	EXPECT_EQ(body->FindFreePositions(centre, -1, out, 12, false), 0u);
}

TEST_F(WorldTest, AWallKeepsFreePositionsOnItsSide)
{
	CWallProvider wall;
	IMCWorld* world = MakeWorld(false, 0);
	world->SetMeshProvider(&wall);
	IMCBody* body = SimpleBody(world);
	Add(body, Sphere(0.5f, 1), 0, 0, 0);
	world->UpdateBounds(0);
	const float centre[3] = {0, 0, 0};
	float out[4 * 12];
	// Three of the twelve rays reach the wall at x = 2.
	ASSERT_EQ(body->FindFreePositions(centre, 3, out, 12, false), 9u);
	for (int i = 0; i < 9; ++i)
		EXPECT_LT(out[4 * i], 2) << i;
	// The probes never went to the provider as contacts.
	EXPECT_EQ(wall.asked, 0);
	EXPECT_NE(world->GetTrimeshBinding()->GetContactCallback(), nullptr);  // put back
}

TEST_F(WorldTest, AGhostedObstacleOfTheOwnWorldStopsAFreePosition)
{
	IMCWorld* world = MakeWorld(false, 0);
	IMCBody* body = SimpleBody(world);
	Add(body, Sphere(0.5f, 1), 0, 0, 0);
	IMCGeometry* box = world->CreateBoxGeometry(1, 1, 1, false, nullptr);
	box->SetPosition(-2.5f, 0, 0);
	const float centre[3] = {0, 0, 0};
	float out[4];
	ASSERT_EQ(body->FindFreePositions(centre, 3, out, 1, false), 1u);
	EXPECT_NEAR(out[0], -3, 1e-5);  // not ghosted: not an obstacle here

	box->SetGhosted(true);
	ASSERT_EQ(body->FindFreePositions(centre, 3, out, 1, false), 1u);
	// The first contact at -2, then a quarter further out.
	EXPECT_NEAR(out[0], -2.25f, 1e-5);
}

TEST_F(WorldTest, RayProbesMeetTheMeshBuffersAndGhostedGeometries)
{
	IMCWorld* world = MakeWorld(true, 0);
	CMCBody* body = static_cast<CMCBody*>(SimpleBody(world)->GetObject());
	Add(body, Sphere(0.5f, 1), 1.3f, 2, 1.6f);
	world->UpdateBounds(0);
	world->GetTrimeshBinding()->Refresh();
	const float start[3] = {1.3f, 5, 1.6f};
	const float down[3] = {0, -1, 0};

	// The ground below, through the current sphere's buffers.
	EXPECT_EQ(body->RayCountContacts(start, down, 10), 1);
	EXPECT_EQ(body->RayCountContacts(start, down, 1), 0);
	const float none[3] = {0, 0, 0};
	EXPECT_EQ(body->RayCountContacts(start, none, 10), 0);

	// The rigid body's sphere is not ghosted: the ground is the first hit.
	TMCRayHitList hits(false);
	EXPECT_EQ(body->RayCollectContacts(start, down, 10, nullptr), 0);
	ASSERT_EQ(body->RayCollectContacts(start, down, 10, &hits), 1);
	EXPECT_NEAR(hits[0]->contact->pos[1], 0, 1e-5);
	EXPECT_EQ(hits[0]->word, 0u);
	body->FreeRayHits(&hits);
	EXPECT_EQ(hits.Count(), 0);

	// A ghosted box above the ground ends the search there.
	IMCGeometry* box = world->CreateBoxGeometry(1, 1, 1, false, nullptr);
	box->SetPosition(1.3f, 3.5f, 1.6f);
	box->SetGhosted(true);
	ASSERT_EQ(body->RayCollectContacts(start, down, 10, &hits), 1);
	EXPECT_NEAR(hits[0]->contact->pos[1], 4, 1e-5);
	body->FreeRayHits(&hits);

	// Ray tests are drawn while the universe asks for them.
	CRecordingRenderer renderer;
	world->GetObject()->SetUserData(&renderer);
	m_pUniverse->SetFlagBitsA(MCFLAGA_RENDER_RAYTESTS);
	body->RayCountContacts(start, down, 10);
	m_pUniverse->ClearFlagBitsA(MCFLAGA_RENDER_RAYTESTS);
	world->GetObject()->SetUserData(nullptr);
	EXPECT_GT(renderer.lines, 0);
}
