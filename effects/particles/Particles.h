// The particles of an emitter's pool (ParticleEmitter.h): the camera-facing
// billboard, the mesh placed as a scene object (optionally a rigid body of
// the emitter's physics world) and the flat horizontal billboard.
//
// A particle ages, moves under the emitter's acceleration, takes size, colour
// and opacity from the emitter's curves over its normalised age, and dies when
// its life is over or it leaves the emitter's kill radius. A particle with a
// rigid body may split on contact into at most its split count of smaller
// children, each allowed one split fewer. Dead particle objects stay in the
// pool and are started again by later emissions.
#pragma once

#include "base/Matrix.h"
#include "base/Vector3D.h"
#include "engine/gdb/GdbTypes.h"

#include "OdeExtension/MCRigidBody.h"

#include <ode/contact.h>

#include <cstdint>

class CMCLocalWorld;
class IBrellBillboardRenderer;

namespace ParticleSystem {

class CParticleEmitter;
struct SParticleEnv;
struct SParticleSpawn;

constexpr float kParticleBodyMass = 100.0f;
constexpr float kFrameAgeBias = 0.01f;         // added to the age fraction before picking a frame
constexpr float kNoFrameMeshExtent = 0.01f;    // the extent of a mesh without a frame box
constexpr const char* kParticleObjectName = "3DParticle";
constexpr const char* kSceneFolderPath = "\\scenegraph\\scene";
constexpr const char* kMeshFolderPath = "\\scenegraph\\Data\\Mesh";
constexpr uint16_t kParticleObjectFlag = 2;    // flags bit of particle scene objects

class IParticle : public IMCContactObjectListener
{
public:
	IParticle() = default;
	IParticle(const IParticle&) = delete;
	IParticle& operator=(const IParticle&) = delete;
	virtual ~IParticle();

	// The physics layer's contacts of the particle's rigid body: a sound on a
	// new contact (previousCount 0), children queued on the emitter.
	void OnContact(CMCRigidBody* other, int previousCount, int contactCount, dContact* contacts) override;
	virtual void getPosition(base::SVector3D& out) const { out = position; }
	// Copies the start values; true.
	virtual bool init(const SParticleSpawn& spawn, CParticleEmitter* emitter);
	// A step of dt seconds; false when the particle dies. distanceSq gets the
	// squared distance from the emitter.
	virtual bool update(float dt, const SParticleEnv& env, float& distanceSq);
	virtual void render(const base::_SMatrix* view, const base::SVector3D* cameraPosition, float maxDepth,
	                    float frameTime, IBrellBillboardRenderer* renderer) = 0;
	// Releases the object.
	virtual void destroy() = 0;

	// Gives the particle a rigid body of the world at its position.
	bool create(CMCLocalWorld* world, gdb::PropertyId sceneObjectId, const SParticleSpawn& spawn);

	base::SVector3D position{0.0f, 0.0f, 0.0f};
	base::SVector3D velocity{0.0f, 0.0f, 0.0f};
	base::SVector3D spin{0.0f, 0.0f, 0.0f};
	float life = 0.0f;
	float totalLife = 0.0f;
	float baseSize = 0.0f;
	float size = 0.0f;
	float distanceSq = 0.0f;
	int8_t sizeCursor = 0;
	int8_t alphaCursor = 0;
	int8_t colourCursor = 0;
	uint32_t colour = 0xFFFFFFFFu;
	CMCRigidBody* body = nullptr;
	uint16_t splitCount = 0;
	CParticleEmitter* emitter = nullptr;
};

// The texture frame and rectangle of a billboard kind.
class CTexturedParticle : public IParticle
{
public:
	bool init(const SParticleSpawn& spawn, CParticleEmitter* emitter) override;

	int32_t material = -1;
	uint32_t frames = 0;
	float texRect[4] = {};  // x, y, width, height
	float rotation = 0.0f;
};

class CBillBoardParticle final : public CTexturedParticle
{
public:
	bool update(float dt, const SParticleEnv& env, float& distanceSq) override;
	void render(const base::_SMatrix* view, const base::SVector3D* cameraPosition, float maxDepth, float frameTime,
	            IBrellBillboardRenderer* renderer) override;
	void destroy() override { delete this; }

	// The first count particles of a pool of billboards drawn as render()
	// draws each, the depth row read once and the quads handed to the
	// renderer in runs.
	static void RenderPool(IParticle* const* pool, int count, const base::_SMatrix* view, float maxDepth,
	                       float frameTime, IBrellBillboardRenderer* renderer);
};

class CFlatBillBoardParticle : public CTexturedParticle
{
public:
	bool update(float dt, const SParticleEnv& env, float& distanceSq) override;
	void render(const base::_SMatrix* view, const base::SVector3D* cameraPosition, float maxDepth, float frameTime,
	            IBrellBillboardRenderer* renderer) override;
	void destroy() override { delete this; }
};

// One update of the first live particles of a pool whose objects are all of
// the kind (EParticleKind), each as its update(): one that dies swaps places
// with the last live one, which is next updated in the following frame. The
// live count after; farthestSq grows to the largest squared distance from
// the emitter of those alive.
int UpdatePool(IParticle** pool, int live, uint8_t kind, float dt, const SParticleEnv& env, float& farthestSq);

class C3DParticle : public IParticle
{
public:
	// Starts a mesh particle: its scene object (made once per object) shows
	// the mesh; with a physics world it gets a rigid body.
	bool create(const SParticleSpawn& spawn, const char* meshName, CMCLocalWorld* world, CParticleEmitter* emitter);
	bool update(float dt, const SParticleEnv& env, float& distanceSq) override;
	void render(const base::_SMatrix*, const base::SVector3D*, float, float, IBrellBillboardRenderer*) override {}
	// Deletes the scene object, then the particle.
	void destroy() override;

	gdb::PropertyId GetSceneObject() const { return m_idSceneObject; }
	float GetMeshExtent() const { return m_fMeshExtent; }

private:
	void DeleteSceneObject();
	// Copies the body's orientation and position into the particle and the
	// locked record.
	void TakeBodyPose(void* record);

	float m_fMeshExtent = kNoFrameMeshExtent;
	gdb::PropertyId m_idSceneObject = 0;
};

}  // namespace ParticleSystem
