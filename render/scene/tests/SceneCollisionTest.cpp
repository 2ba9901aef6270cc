// Placed models in the collision grid: the driver's producer makes their
// collision objects through the collision factory, tagged by the record's
// collision type, answering through the model.
#include "render/scene/tests/SceneObjectTest.h"

#include "base/InstanceMill.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionInstanceMill.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/Contact.h"

#include <cmath>

namespace {

// Fixture that installs a collision instance mill and a collision grid after the base SetUp, then
// builds a fresh driver, so the driver's producer finds both when placed models are created.
class SceneCollision : public sceneobject::SceneObjects
{
protected:
	void SetUp() override
	{
		SceneObjects::SetUp();
		// The mill is registered and the grid becomes the ICollisionGrid singleton before the
		// driver is rebuilt, so both exist when the driver is constructed.
		m_pMill = new col::CCollisionInstanceMill();
		base::InstanceMill.RegisterObject(base::IID_COLLISIONINSTANCEMILL, m_pMill);
		m_pGrid = new CCollisionGrid();
		ICollisionGrid::m_pSingleton = m_pGrid;
		// The driver registers its producer when it is made.
		driver.reset();
		// The driver from the base SetUp is replaced, because that one was built before the mill
		// and grid existed.
		driver = std::make_unique<CSceneGraphParser>(services.get());
	}
	// Teardown runs in reverse order: the driver goes first, then the grid singleton is cleared
	// before the grid is deleted, and the mill is unregistered before its reference is released.
	void TearDown() override
	{
		driver.reset();
		ICollisionGrid::m_pSingleton = nullptr;
		delete m_pGrid;
		base::InstanceMill.RegisterObject(base::IID_COLLISIONINSTANCEMILL, nullptr);
		m_pMill->Release();
		SceneObjects::TearDown();
	}
	// Creates a "building" object record in sceneFolder at (20, 1, 20), with unit scale and the
	// identity quaternion (0, 0, 0, 1), so tests vary only the mesh, the flags and the collision
	// type.
	gdb::PropertyId PlaceTyped(gdb::PropertyId mesh, uint16_t flags, int32_t type)
	{
		const gdb::PropertyId id = db->CreateProperty(sceneFolder, "building", gdb::fccT_SGP3DOBJECT, 1);
		Change(id, [&](gdb::T_SGP3DOBJECT& r) {
			r.flags = flags;
			r.MeshID = mesh;
			r.Scale = {1, 1, 1};
			r.Rotation = {0, 0, 0, 1};
			r.Position = {20, 1, 20};
			r.CollisionType = type;
		});
		return id;
	}

private:
	// The fixture owns both: the mill is released in TearDown and the grid is deleted there.
	col::CCollisionInstanceMill* m_pMill = nullptr;
	CCollisionGrid* m_pGrid = nullptr;
};

base::CWorldCoordinate At(double x, double y, double z)
{
	base::CWorldCoordinate c;
	c.FromDoubles(x, y, z);
	return c;
}

TEST_F(SceneCollision, APlacedBuildingCollidesThroughItsModel)
{
	const gdb::PropertyId id = PlaceTyped(AddBox("house.x"), 0, 4);
	// FromHandle turns the record's ICollisionObjectPtr into the object; a null result means no
	// collision object was made for the placement.
	col::ICollisionObject* object = col::ICollisionObject::FromHandle(Object(id).ICollisionObjectPtr);
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(object->m_uTypeTag, col::MakeTag("buil"));

	col::CCollisionMesh mesh;
	mesh.AllocBuffer(400, 800);
	// Asks for the object's geometry around the building's own position at LOD 0.
	object->AddToCollisionMesh(&mesh, nullptr, At(20, 1, 20), 4.0f, base::SVector3D(0, 0, 0),
	                           col::COLLISION_MESH_LOD_0);
	// The box model's six triangles at the building's place: corners 1 m
	// either side of x and z = 20, from its foot at 0 to its roof at 2.
	ASSERT_EQ(mesh.GetVertexCount(), 8);
	// 18 indices are the six triangles' three corners each.
	EXPECT_EQ(mesh.GetIndexCnt(), 18u);
	for (int i = 0; i < mesh.GetVertexCount(); ++i) {
		const base::SVector3D& v = mesh.GetVertices()[i];
		// Each vertex must lie 1 m from 20 on both x and z (within 1e-4), with y at the foot (0)
		// or the roof (2); the streamed coordinates name any vertex that fails.
		EXPECT_TRUE(std::fabs(std::fabs(v.x - 20.0f) - 1.0f) < 1e-4f && std::fabs(std::fabs(v.z - 20.0f) - 1.0f) < 1e-4f &&
		            (std::fabs(v.y) < 1e-4f || std::fabs(v.y - 2.0f) < 1e-4f))
		    << v.x << ", " << v.y << ", " << v.z;
	}
	// Frees the buffers taken by AllocBuffer.
	mesh.ReleaseBuffer();

	// A line straight down meets the roof (the box's top at 1 + 1); beside
	// the building the same line finds nothing.
	const struct
	{
		double x, z;
		// The expected return of LineCollisionTest: 1 for a hit, 0 for a miss.
		int verdict;
	} lines[] = {{20.0, 20.0, 1}, {20.5, 19.6, 1}, {30.0, 30.0, 0}};
	for (const auto& line : lines) {
		col::IContact* contact = nullptr;
		// Each line runs from y = 10 down to y = -10, and the contact is filled only on a hit.
		EXPECT_EQ(object->LineCollisionTest(col::GRIDLINE_MODE_0, col::COLLISION_LOD_POLYGON, At(line.x, 10, line.z),
		                                    At(line.x, -10, line.z), &contact, nullptr),
		          line.verdict)
		    << line.x << ", " << line.z;
		if (line.verdict) {
			ASSERT_NE(contact, nullptr);
			EXPECT_NEAR(contact->m_Position.GetYDouble(), 2.0, 1e-3);
			EXPECT_NEAR(contact->m_Position.GetXDouble(), line.x, 1e-3);
			// 64 is the square of 10 - 2, the distance from the line's start at y = 10 down to the
			// roof at y = 2.
			EXPECT_NEAR(contact->m_fSquaredDistance, 64.0, 1e-2);
		} else {
			EXPECT_EQ(contact, nullptr);
		}
		// The caller owns the contact, and deleting it when it is null does nothing.
		delete contact;
	}
}

TEST_F(SceneCollision, TheTagFollowsTheCollisionTypeAndNoCollisionGetsNone)
{
	const gdb::PropertyId mesh = AddBox("thing.x");
	const struct
	{
		int32_t type;
		uint32_t tag;
	} cases[] = {{1, col::MakeTag("xfil")}, {2, col::MakeTag("tree")}, {3, col::MakeTag("bush")},
	               {5, col::MakeTag("sold")}, {6, col::MakeTag("fnce")}, {0, col::MakeTag("xfil")},
	               {9, col::MakeTag("xfil")}};
	for (const auto& c : cases) {
		const gdb::PropertyId id = PlaceTyped(mesh, 0, c.type);
		col::ICollisionObject* object = col::ICollisionObject::FromHandle(Object(id).ICollisionObjectPtr);
		ASSERT_NE(object, nullptr) << c.type;
		EXPECT_EQ(object->m_uTypeTag, c.tag) << c.type;
		// Types above 7 are stored as 7, so type 9 expects 7; type 0 stays 0.
		EXPECT_EQ(object->m_eCollisionType, c.type > 7 ? 7 : c.type);
		// Removing each record keeps placements from piling up at the same position.
		db->DeleteProperty(id, true);
	}
	// With kSGPNoCollision in the flags, no object is made, even for type 4, which gives "buil" in
	// the first test.
	const gdb::PropertyId none = PlaceTyped(mesh, kSGPNoCollision, 4);
	EXPECT_EQ(col::ICollisionObject::FromHandle(Object(none).ICollisionObjectPtr), nullptr);
}

}  // namespace
