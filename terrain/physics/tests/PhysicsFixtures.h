// What the local physics tests build: frame trees of mesh frames, a model
// with the sub-interfaces the local physics asks for (collision box, frames,
// vertex channels) attached to placed scene objects, object definitions read
// from text, and a scene with the physics and the local system over a flat
// test map.
#pragma once

#include "base/Brell3DMath.h"
#include "base/Com.h"
#include "base/OrientedBox.h"
#include "effects/testing/DefinitionInput.h"
#include "engine/gdb/GameDataBase.h"
#include "render/device/DeviceTypes.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/Frame.h"
#include "terrain/physics/LocalPhysics.h"
#include "terrain/tests/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace physicstest {

struct SReleaseFrame
{
	void operator()(CFrame* frame) const { frame->Release(); }
};
using TModel = std::unique_ptr<CFrame, SReleaseFrame>;

inline TModel MakeRoot(const char* name = "root")
{
	SFrameDesc desc = {};
	base::CBrell3DMath::SetIdentityMatrix(desc.pivot);
	std::strncpy(desc.name, name, kFrameNameChars);
	return TModel(new CFrame(&desc, nullptr, nullptr));
}

// A mesh frame under parent, placed at `at` (relative to the parent), its
// box a cube of half edge `half` around its origin; a frame of the other
// primitive kind when asked.
inline CFrame* AddPart(CFrame* parent, const char* name, const base::SVector3D& at, float half,
                       uint32_t primitive = PRIM_TRIANGLELIST)
{
	SFrameDesc desc = {};
	base::CBrell3DMath::SetTranslateMatrix(desc.pivot, at);
	std::strncpy(desc.name, name, kFrameNameChars);
	CFrame* part = parent->AddChildFrame(&desc);
	part->SetMeshObjectType(kMeshObjectRender);
	SMeshDesc mesh = {};
	mesh.meshObjectType = kMeshObjectRender;
	mesh.primitiveType = primitive;
	part->AddMesh(&mesh);
	auto* box = new COrientedBoundingBox3D();
	box->Center = Mgc::Vector3(0.0f, 0.0f, 0.0f);
	box->Axis[0] = Mgc::Vector3(1.0f, 0.0f, 0.0f);
	box->Axis[1] = Mgc::Vector3(0.0f, 1.0f, 0.0f);
	box->Axis[2] = Mgc::Vector3(0.0f, 0.0f, 1.0f);
	box->Extent[0] = box->Extent[1] = box->Extent[2] = half;
	part->SetOBBox(box);
	return part;
}

// Transforms the tree for instance -1, makes instance 0 and transforms it.
inline void FinishModel(CFrame* root)
{
	root->SelectInstance(-1);
	root->TransformFrame(nullptr);
	EXPECT_EQ(root->CreateInstance(), 0);
	root->SelectInstance(0);
	root->TransformFrame(nullptr);
}

// A model of `parts` frames "exp_part" of edge 0.4 under the root, placed.
inline TModel MakeModel(int parts, const std::function<base::SVector3D(int)>& place)
{
	TModel root = MakeRoot();
	for (int i = 0; i < parts; ++i)
		AddPart(root.get(), "exp_part", place(i), 0.2f);
	FinishModel(root.get());
	return root;
}

// A sphere of mass 1 in a local world with physics on (its physics world
// made when it has none).
inline CMCRigidBody* AddSphere(CMCLocalWorld& world, const base::SVector3D& at, float radius)
{
	if (!world.GetMCWorld())
		world.CreateMCWorld(nullptr);
	world.SetEnablePhysics(true);
	_SGeometryParameter sphere = {};
	sphere.kind = MCGEOM_SPHERE;
	sphere.radius = radius;
	sphere.mass = 1.0f;
	return world.CreateRigidBody(sphere, at, nullptr);
}

// A loaded model for scene objects: its box is the scene object's Position
// with half extents `half` on the world axes; frames, vertex channels and
// the collision interface are offered while their switches are on.
class CTestModel : public base::IBCom
{
public:
	class CCollision : public IObjectInterfaceCollision
	{
	public:
		bool GetBoundingSphere(const TRecord* record, Mgc::Sphere& sphere, const base::SVector3D& origin) override
		{
			if (!record)
				return false;
			sphere.Center = Centre(record, origin);
			sphere.Radius = half.Length();
			return true;
		}
		bool GetOrientedBox(const TRecord* record, COrientedBoundingBox3D& box, const base::SVector3D& origin) override
		{
			if (!record)
				return false;
			box.Center = Centre(record, origin);
			box.Axis[0] = Mgc::Vector3(1.0f, 0.0f, 0.0f);
			box.Axis[1] = Mgc::Vector3(0.0f, 1.0f, 0.0f);
			box.Axis[2] = Mgc::Vector3(0.0f, 0.0f, 1.0f);
			box.Extent[0] = half.x, box.Extent[1] = half.y, box.Extent[2] = half.z;
			return true;
		}
		void Reserved() override {}
		void GetSplashDamageImpactPositions(const TRecord*, const base::CWorldCoordinate&, base::CWorldCoordinate*,
		                                    int* count) override
		{
			if (count)
				*count = 0;
		}
		int LineSphereTest(col::EGridLineMode, const TRecord*, const base::CWorldCoordinate&,
		                   const base::CWorldCoordinate&, col::IContact*, col::CCollisionList*) override
		{
			return -1;
		}
		int LineBoundingBoxTest(col::EGridLineMode, const TRecord*, const base::CWorldCoordinate&,
		                        const base::CWorldCoordinate&, col::IContact*, col::CCollisionList*) override
		{
			return -1;
		}
		int LinePolygonTest(col::EGridLineMode, const TRecord*, const base::CWorldCoordinate&,
		                    const base::CWorldCoordinate&, col::IContact*, col::CCollisionList*) override
		{
			return -1;
		}
		int LineTextureTest(col::EGridLineMode, const TRecord*, const base::CWorldCoordinate&,
		                    const base::CWorldCoordinate&, col::IContact*, col::CCollisionList*) override
		{
			return -1;
		}
		void AddToCollisionMesh(const TRecord*, col::CCollisionMesh*, col::IContact*, const base::CWorldCoordinate&,
		                        float, const base::SVector3D&, col::ECollisionMeshLOD) override
		{
		}
		void RenderDebug(const TRecord*, int, const base::CString&) override {}
		float GetResistance() override { return 0.0f; }
		int GetMaxDamageLevel() override { return 0; }
		bool ReservedQuery() override { return false; }
		bool GetAxisBox(const TRecord*, CAABBox&) override { return false; }

		static Mgc::Vector3 Centre(const TRecord* record, const base::SVector3D& origin)
		{
			return Mgc::Vector3(float(record->Position.x - origin.x), float(record->Position.y - origin.y),
			                    float(record->Position.z - origin.z));
		}

		base::SVector3D half{0.5f, 0.5f, 0.5f};
	};

	class CFrames : public IObjectInterfaceFrame
	{
	public:
		base::_SMatrix* GetMatrixPtr(const char* frame, int instance, base::EMatrixAccess access) override
		{
			return root ? root->GetMatrixPtr(frame, instance, access) : nullptr;
		}
		base::_SMatrix* GetCombinedMatrix(const char* frame, int instance) override
		{
			return root ? root->GetCombinedMatrix(frame, instance) : nullptr;
		}
		CFrame* GetFrame(const char* name) override
		{
			return !root || !name || !*name ? root : root->GetFrame(name);
		}
		CFrame* GetRootFrame() override { return root; }
		CMinimalFrame* GetMinimalFrame() override { return nullptr; }
		void SetVisible(const char*, int, bool) override {}
		bool SetupFrameTransformer(const char*, int, CFrameTransformer*) override { return false; }
		IFrameAnimator* GetFrameAnimator(int) override { return nullptr; }
		const char* GetObjectName() override { return "test model"; }
		bool IsMinimalFrame() override { return minimal; }

		CFrame* root = nullptr;
		bool minimal = false;
	};

	class CVertexData : public IObjectInterfaceVertexData
	{
	public:
		base::SVector3D* GetChannelVertex(int channel, int, int*) override
		{
			return channel < 0 ? nullptr : channels.GetVector(uint32_t(channel));
		}
		void SetChannelVertex(int channel, int, const base::SVector3D& position, int* index) override
		{
			if (channel >= 0)
				channels.Set(uint32_t(channel), &position, index);
		}
		int GetChannelVertexIndex(int channel, int) override
		{
			return channel < 0 ? -1 : channels.GetVertexBufferIndex(uint32_t(channel));
		}
		_C_VERTEX_CHANNEL_DATA* GetCustomVertexData(int, CFrame*) override { return &channels; }
		_C_VERTEX_CHANNEL_DATA* GetInstanceChannels(int) override { return &channels; }

		// A point in a channel (a record with a vector and a value).
		void SetPoint(int channel, const base::SVector3D& point)
		{
			const int32_t value = channel;
			channels.Set(uint32_t(channel), &point, &value);
		}

		_C_VERTEX_CHANNEL_DATA channels;
	};

	void QueryInterface(unsigned int id, void** out) const override
	{
		if (!out)
			return;
		auto* self = const_cast<CTestModel*>(this);
		*out = nullptr;
		if (id == OBJECTINTERFACE_COLLISION && hasCollision)
			*out = static_cast<IObjectInterfaceCollision*>(&self->collision);
		else if (id == OBJECTINTERFACE_FRAME && frames.root)
			*out = static_cast<IObjectInterfaceFrame*>(&self->frames);
		else if (id == OBJECTINTERFACE_VERTEXDATA && hasVertexData)
			*out = static_cast<IObjectInterfaceVertexData*>(&self->vertexData);
	}

	CCollision collision;
	CFrames frames;
	CVertexData vertexData;
	bool hasCollision = true;
	bool hasVertexData = false;
};

// A mesh record of the name in "\scenegraph\Data\Mesh" holding a new test
// model (the database keeps the reference), given through model.
inline gdb::PropertyId AddTestModel(const char* name, CTestModel** model = nullptr)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	auto* made = new CTestModel();
	const gdb::PropertyId mesh =
	    db->CreateProperty(db->CreateFolderBranch("\\scenegraph\\Data\\Mesh"), name, gdb::fccT_EFFECTCONFIG, 1);
	db->SetObject(mesh, made);
	made->Release();
	if (model)
		*model = made;
	return mesh;
}

// Object definitions read from the text of one definition file; the file's
// root key is its first element's tag.
class CDefinitions
{
public:
	CDefinitions(const char* rootKey, const std::string& xml)
	    : m_Input(rootKey, reinterpret_cast<const uint8_t*>(xml.data()), xml.size())
	{
	}
	static long Key(const char* path)
	{
		return CObjectDataBase::m_pSingleton ? CObjectDataBase::m_pSingleton->OpenKey(path) : 0;
	}

private:
	effectstest::CDefinitionInput m_Input;
};

// The physics over a scene (a flat map of height kGround), the local system
// made, and helpers that place scene objects with test models.
template <class TScene>
class TLocalPhysicsScene : public TPhysicsWorld<TScene>
{
protected:
	static constexpr float kGround = 10.0f;
	static constexpr float kStep = 1.0f / 32.0f;

	void SetUp() override
	{
		TPhysicsWorld<TScene>::SetUp();
		CMCLocalSystem::CreateSingleton();
		ASSERT_NE(CMCLocalSystem::m_pSingleton, nullptr);
	}
	void TearDown() override
	{
		while (CMCLocalSystem::m_pSingleton)
			CMCLocalSystem::DeleteSingleton();
		TPhysicsWorld<TScene>::TearDown();
	}

	void OpenFlat(uint32_t side = 64)
	{
		SMapLayout layout;
		layout.width = layout.height = side;
		ASSERT_TRUE(this->OpenMap(layout));
	}

	// A scene object at the world position, Scale 1, instance 0, holding a
	// new test model (the database keeps the reference).
	gdb::PropertyId Place(const char* name, double x, double y, double z, CTestModel** model = nullptr)
	{
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		CTestModel* made = nullptr;
		const gdb::PropertyId mesh = AddTestModel(name, &made);
		const gdb::PropertyId object =
		    db->CreateProperty(db->CreateFolderBranch("\\scenegraph\\scene"), name, gdb::fccT_SGP3DOBJECT, 1);
		Change(object, [&](gdb::T_SGP3DOBJECT& r) {
			r.MeshID = mesh;
			r.Position = {x, y, z};
			r.Scale = {1.0f, 1.0f, 1.0f};
			r.Rotation = {0.0f, 0.0f, 0.0f, 1.0f};
			r.InstanceID = 0;
			r.opacity = 1.0f;
		});
		if (model)
			*model = made;
		return object;
	}

	template <class F>
	static void Change(gdb::PropertyId id, F change)
	{
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, gdb::kLockSilent));
		ASSERT_NE(record, nullptr);
		change(*record);
		db->Unlock(id);
	}

	static gdb::T_SGP3DOBJECT Read(gdb::PropertyId id)
	{
		gdb::T_SGP3DOBJECT copy{};
		if (const void* data = gdb::IGameDataBase::m_pSingleton->GetPropertyData(id, nullptr))
			std::memcpy(&copy, data, sizeof copy);
		return copy;
	}

};

}  // namespace physicstest
