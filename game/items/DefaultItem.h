// CDefaultItem: the item engine object every item class derives from. It
// keeps no authoritative state: owner, user, pose, visibility and the last
// event live in the item's gdb::T_ITEM record; the object caches the decoded
// pose and the values of its object definition, and keeps the item's scene
// object (a "sgp3" property of "\scenegraph\scene") in step with the pose.
// Its Fire operations become item events through the item manager; the On
// operations are what every peer's manager calls for an event.
//
// A dropped item falls under physics in a local physics world of its own
// (ItemPhysics.cpp), on every peer; the authority decides when it has come
// to rest and broadcasts the resting pose, which every peer takes. A resting
// item is deleted by the authority once its expire time has passed since it
// came to rest, unless an owner takes it first. Drops whose position is not
// finite are refused; velocities above kMaxDropSpeed (or not finite) are
// zeroed. A carried item's pose is an offset from its owner's attachment
// point (ItemOwner.h).
#pragma once

#include "game/items/ItemInterface.h"
#include "game/items/ItemRecords.h"
#include "game/items/ItemSupport.h"
#include "OdeExtension/MCRigidBody.h"
#include "sound/SoundObject.h"

class CFrame;
class CFrameInstanceData;
class CMCLocalWorld;
class IObjectInterfaceBase;
class IObjectInterfaceFrame;
struct dContactGeom;
namespace base {
enum EMatrixAccess : int32_t;
}

class CDefaultItem : public IItemInterface, public IMCContactObjectListener
{
public:
	enum EItemLockMode : int
	{
		eLockDatabase = 0,    // the game database directly
		eLockMessages = 1,    // the message system: the network service sees it
	};
	static constexpr uint32_t kDefaultExpireMs = 120000;
	static constexpr int kTypeNameChars = 63;  // longer "sType" names are refused
	// Item physics.
	static constexpr float kMaxDropSpeed = 150.0f;        // a faster drop component zeroes both velocities
	static constexpr float kDropClearance = 0.05f;        // a drop below the ground starts this far above it
	static constexpr float kGroundTolerance = 0.05f;      // a resting item's ground may move this much
	static constexpr float kMaxPhysicsStep = 2.0f;        // seconds; a longer frame skips the tick
	static constexpr float kRestTimerSeconds = 1.0f;      // after the first bounce
	static constexpr float kRestLinearSpeed = 0.02f;      // a body slower than both is at rest
	static constexpr float kRestAngularSpeed = 0.05f;
	static constexpr float kItemBodyMass = 100.0f;
	static constexpr float kWorldErp = 0.9f;
	static constexpr float kWorldCfm = 0.01f;
	static constexpr uint32_t kWorldFlagBits = 4;
	static constexpr float kInvalidationRise = 0.15f;     // the upward speed of a terrain invalidation drop
	static constexpr const char* kDefaultSurfaceName = "Item";

	CDefaultItem();
	explicit CDefaultItem(int32_t itemId);
	~CDefaultItem() override;

	// --- base::IBCom ---
	void QueryInterface(unsigned int id, void** out) const override;
	// --- IODBKeyListener: the definition was read again ---
	void OnKeyReloaded(long key) override;
	// --- IMovingObject ---
	bool GetOrientation(base::SQuaternion& out) const override;
	bool GetPosition(base::SVector3D& out, IMovingObject::EPositionMode mode) const override;
	void GetVelocity(base::SVector3D& out) const override { out = base::SVector3D::ZERO; }
	// --- col::IDestructable ---
	void ApplyDamage(col::SImpact&) override {}
	float GetImpactEnergy(col::SImpact::EImpactType) const override { return 0.0f; }
	float GetResistance(const col::SImpact*) const override { return 0.0f; }

	// --- IItemInterface ---
	int ComputeLod(int32_t client) const override;
	const base::CString& GetType() const override;
	const base::CString& GetSubType() const override;
	EItemWeightCategory GetWeightCategory() override { return m_Weight; }
	EItemWeightCategory GetWeightConstraint() override { return m_WeightConstraint; }
	const char* GetScriptName() const override { return m_ScriptName.c_str(); }
	void QueryScriptName() override;
	// Ends the manager's reference and the game database's: while the
	// application closes the database releases no attached objects, so an
	// item deleted then would otherwise never be destroyed.
	void Destroy() override;
	float GetSphere() const override;
	void SetSphere(float radius) override;
	bool QuerySphereOrigin(base::SVector3D& out, IMovingObject::EPositionMode mode) override
	{
		return GetPosition(out, mode);
	}
	bool GetSphereOrigin(base::SVector3D& out, IMovingObject::EPositionMode mode) const override
	{
		return GetPosition(out, mode);
	}
	bool GetWorldPosition(base::SDVector3D& out) const override;
	void SetPosition(const base::SVector3D& p, EItemPositionType type, IMovingObject::EPositionMode mode) override;
	void SetOrientation(const base::SQuaternion& q, EItemPositionType type) override;
	void SetPositionAndOrientation(const base::SVector3D& p, const base::SQuaternion& q, EItemPositionType type,
	                               IMovingObject::EPositionMode mode) override;
	void SetOwner(int32_t owner, int attachment, const base::SVector3D* p, const base::SQuaternion* q) override;
	bool CanHaveOwner(int32_t) const override { return true; }
	base::IBCom* GetOwner() const override;
	base::IBCom* GetUser() const override;
	base::IBCom* GetPreviousUser() const override;
	int32_t GetOwnerID() const override;
	int32_t GetPreviousOwnerID() const override;
	int32_t GetUserID() const override;
	int32_t GetPreviousUserID() const override;
	void SetItem(int32_t id) override;
	int32_t GetItemID() const override { return m_ItemId; }
	TItemType GetItemType() override { return 2; }
	int32_t GetODBKeyHandle() const override;
	const char* GetOwnerName() const override;
	void Transform(const base::_SMatrix& m) override;
	void Move(const base::SVector3D& d) override;
	void SetNetworkPosition(const base::SVector3D& p, const base::SQuaternion& q) override;
	void GetUserVector(base::SVector3D& out, int n) const override;
	int32_t GetUserValue(int n) const override;
	void GetUserValues(int n, unsigned char* const out) const override;
	bool IsAffectedByTerrainModifications() const override { return !IsOwned(); }
	bool IsDead() const override { return false; }
	bool IsUseable() const override { return false; }
	bool IsOwned() const override { return GetOwnerID() != 0; }
	bool IsResting() const override;
	bool IsPlaceable() const override { return false; }
	bool IsVisible() const override;
	bool IsShowable() const override { return false; }
	bool IsInside(const IItemInterface* other) const override;
	bool IsInside(const base::SVector3D& p, float* distance, bool* squared) const override;
	bool IsInteractive() const override { return true; }
	bool IsOwnerResignAllowedOnPhysicsEnableEvent() const override { return true; }
	bool NeedsPhysics() const override;
	bool DeletionTimeoutReached(uint32_t now) const override;
	void FireIdle() override { SendMessage(IItemEvent::eOnIdle, nullptr); }
	void FireAnimate() override { SendMessage(IItemEvent::eOnAnimate, nullptr); }
	void FireUseRequest(int32_t user) override;
	void FireUse(int32_t user) override;
	void FireTerrainInvalidationDrop(bool force) override;
	void FireDrop(const SItemPhysicsInfo& info) override;
	void FireReload() override { SendMessage(IItemEvent::eOnReload, nullptr); }
	void FireAction(EFireActionState state, const SItemActionInfo* info) override;
	void FireActionAlt(EFireActionState state, const SItemActionInfo* info) override;
	void FireMax() override { SendMessage(IItemEvent::eOnMax, nullptr); }
	void FireSetUserVector(int n, const base::SVector3D& v) override;
	void FireSetUserValue(int n, int32_t value) override;
	void FireSetUserValues(int n, unsigned char* const bytes) override;
	void FireSetUserVectorN(const base::SVector3D* v0, const base::SVector3D* v1, const base::SVector3D* v2,
	                        const base::SVector3D* v3) override;
	void FireShow() override { SendMessage(IItemEvent::eOnShow, nullptr); }
	void FireHide() override { SendMessage(IItemEvent::eOnHide, nullptr); }
	void OnIdle() override {}
	void OnCreate() override {}
	void OnRemove() override;
	void OnAnimate() override {}
	void OnUseRequest(int32_t user) override;
	void OnUse(int32_t user, int32_t previousUser) override;
	void OnDrop(const SItemPhysicsInfo& info) override;
	void OnPhysicsDisable(const SItemPhysicsInfo& info) override;
	void OnReload() override {}
	void OnAction(EFireActionState) override {}
	void OnActionAlt(EFireActionState) override {}
	void OnMax() override {}
	void OnOwnerChanged() override;
	void OnSetUserVector() override {}
	void OnSetUserValue() override {}
	void OnShow() override { Show(); }
	void OnHide() override { Hide(); }
	void OnPreTransmitServerEvent(IItemEvent::EItemEvent, gdb::T_ITEM*) override {}
	void OnPreTransmitClientEvent(IItemEvent::EItemEvent, T_ITEM_INTERACT*) override {}
	void ReadLocalODBValues() override;
	void PrepareForGame() override {}
	void Show() override;
	void Hide() override;
	void SetSceneRenderPass(int pass) const override;
	int32_t GetSGPid() const override;
	const char* GetObjectName() const override;
	const char* GetItemName() const override;
	const char* GetModelName() const override { return m_ModelName.c_str(); }
	const char* GetGameName() const override { return m_GameName.c_str(); }
	void PreDrawItem(uint32_t time) override;
	void PhysicsTick(uint32_t time) override;
	void LogicTick(uint32_t time) override { m_uLastLogicTick = time; }
	void EnablePhysics(bool on) override;
	CMCRigidBody* GetRigidBody() const override { return LiveWorld() ? m_pRigidBody : nullptr; }
	void OnCreateMCWorld() override;
	void OnDestroyMCWorld() override {}
	CItemControllerInfo* GetCtrlInfo() override { return &m_CtrlInfo; }
	unsigned GetPropertyCount() const override { return 0; }
	int GetPropertyValue(const char*, base::CVariant&) const override { return -1; }
	base::CVariant GetPropertyValue(unsigned index, const char** name) override;
	bool SetPropertyValue(unsigned, const base::CVariant&) override { return false; }
	void EnterAOI(int32_t, int) override {}
	void LeaveAOI(int32_t) override {}
	// Behind the interface's table: the item's local physics world.
	virtual void CreateMCWorld();
	virtual void DestroyMCWorld();

	// --- IMCContactObjectListener: the body touched something ---
	void OnContact(CMCRigidBody* body, int previousCount, int count, dContact* contacts) override;

	// --- The default item's own ---
	// The record, locked in the mode (nested locks in one mode only deepen),
	// and its unlock; null when the item is unbound or the lock fails.
	gdb::T_ITEM* Lock(EItemLockMode mode);
	void Unlock();
	// Hands an event to the item manager for this item (nothing unbound).
	void SendMessage(IItemEvent::EItemEvent event, const SItemEventInfo* info);
	// Whether the owner's chain of owners reaches this item (a cycle).
	bool OwnerChainHolds(int32_t owner) const;
	// Writes the scene object when the pose differs from it.
	void UpdateSGPObject();
	void DeleteCurrentSGP3DObject();
	uint32_t GetExpireTime() const { return m_uExpireTime; }
	void SetExpireTime(uint32_t ms) { m_uExpireTime = ms; }
	// On the authority: the physics stop at the current pose, for every peer.
	void FirePhysicsDisable();
	// Off the server process: the contact sound at the item.
	void PlayContactSound();
	// The ground under the body (or the item): its height, the contact and
	// whether any was found; 2^-126 and nothing found without a location
	// analyser.
	float GetEnvironmentHeightAtScenePosition(dContactGeom& contact, bool& found) const;
	// The body takes the scene object's frame matrix (or the item's position).
	void UpdateRigidbodyFromSGPId();
	// The scene object takes the body's pose.
	void UpdateSGPFromRigidbody(const CMCRigidBody* body);
	// Rotation from GetOrientation, translation from GetPosition(mode).
	void GetMatrix(base::_SMatrix& out, IMovingObject::EPositionMode mode) const;
	// The item's local world; null when there is none (or its local system
	// went, which took it along).
	CMCLocalWorld* GetLocalWorld() const { return LiveWorld(); }
	float GetPhysicsStep() const { return m_fPhysicsStep; }
	float GetRestingGroundHeight() const { return m_fRestingGroundHeight; }
	bool IsDeletionTimerArmed() const { return m_bDeletionArmed; }
	const char* GetSurfaceName() const { return m_SurfaceName.c_str(); }
	const char* GetContactSoundName() const { return m_ContactSoundName.c_str(); }
	CItemSoundCreator& GetSoundCreator() { return m_SoundCreator; }

	// --- Geometry: a scene object of its own (a weapon's, a vehicle's) whose
	// model gives the item's frames and matrices. Every operation answers
	// null while that object, its instance (-1) or the interface is missing;
	// the frame operations with an assertion report a missing frame access.
	struct SGeometry
	{
		IObjectInterfaceFrame* pFrameInterface = nullptr;
		IObjectInterfaceBase* pBaseInterface = nullptr;
		gdb::PropertyId sgpId = 0;
	};
	// Takes the frame and base interfaces of the object's model (0 clears).
	void SetGeometrySGPPropertyID(gdb::PropertyId id);
	IObjectInterfaceFrame* GetFrameInterface() const { return m_Geometry.pFrameInterface; }
	IObjectInterfaceBase* GetBaseInterface() const { return m_Geometry.pBaseInterface; }
	// The named frame (the root for null), null without a frame access.
	CFrame* GetFrame(const char* name) const;
	// The geometry object's instance, -1 when there is none.
	int GetMeshInstanceID() const;
	// The object's transform matrix, through the base interface.
	base::_SMatrix* GetMatrixPtr(base::EMatrixAccess access) const;
	// The named frame's world matrix for the instance.
	base::_SMatrix* GetCombinedMatrix(const char* frame) const;
	// The named frame's data of the instance; the frame goes to *frameOut.
	CFrameInstanceData* GetFrameInstanceData(const char* frame, CFrame** frameOut) const;
	// The same for the first frame with a mesh at or below the named one.
	CFrameInstanceData* GetMeshedFrameInstanceData(const char* frame, CFrame** frameOut) const;
	// The named frame's own (parent-relative) matrix for the instance.
	base::_SMatrix* GetCurrentTransformMatrixPtr(const char* frame) const;

	// UserVector_n (n 0 to 3) and UserValue_n (n 0 to 2) of a record, by
	// value (members of a packed record take no references). Another n reads
	// a shared dummy and writes nothing; the vector's also asserts.
	static gdb::T_VECTOR3D GetUserVector(const gdb::T_ITEM* item, int n);
	static void SetUserVector(gdb::T_ITEM* item, int n, const gdb::T_VECTOR3D& v);
	static int32_t GetUserValue(const gdb::T_ITEM* item, int n);
	static void SetUserValue(gdb::T_ITEM* item, int n, int32_t v);

	// An event record with the identity orientation and zero vectors.
	static SItemEventInfo BlankEventInfo();

	static int g_CreateCount;
	static int g_DestroyCount;

protected:
	// The bound record, read only; null when unbound or gone.
	const gdb::T_ITEM* Record() const;

private:
	// The scene object's record when it exists.
	gdb::PropertyId LiveSceneObject() const;
	void Construct(int32_t itemId);
	// The local world while the local system that made it lives.
	CMCLocalWorld* LiveWorld() const;
	// The location analyser's ground under a scene position (see
	// GetEnvironmentHeightAtScenePosition).
	float QueryGround(const base::SVector3D& position, dContactGeom& contact, bool& found, bool withBody) const;
	// Whether the object behind the ground contact stops the lift onto the
	// ground (a collision description of kind 4).
	bool GroundCorrectionStopped(const dContactGeom& contact) const;
	// The geometry object's instance when the object lives and has one.
	bool GeometryInstance(int& instance) const;
	// The frame access, or the assertion "CDefaultItem::<op>()
	// m_Geometry.pFrameInterface == NULL".
	IObjectInterfaceFrame* FrameAccess(const char* operation) const;

	EItemLockMode m_LockMode = eLockMessages;
	int m_iLockDepth = 0;
	EItemLockMode m_HeldMode = eLockMessages;
	double m_Position[3] = {0.0, 0.0, 0.0};
	base::SQuaternion m_Orientation;
	EItemPositionType m_PositionType = ePositionAbsolute;
	int32_t m_ItemId = 0;
	CItemControllerInfo m_CtrlInfo;
	CItemSoundCreator m_SoundCreator;
	uint32_t m_uExpireTime = kDefaultExpireMs;
	uint32_t m_uLastLogicTick = 0;
	mutable CMCLocalWorld* m_pLocalWorld = nullptr;  // of the local system, deleted with the item
	mutable CMCRigidBody* m_pRigidBody = nullptr;    // the world's
	uint32_t m_uWorldSerial = 0;                     // of the local system that made the world
	uint32_t m_uLastPhysicsTick = 0;         // application time, 0: none yet
	float m_fPhysicsStep = 0.0f;
	float m_fRestingGroundHeight = 0.0f;
	uint32_t m_uDeletionStart = 0;           // game-logic time it came to rest
	bool m_bDeletionArmed = false;
	CSoundObject m_DropSound;
	CSoundObject m_FallSound;
	base::CString m_Type;
	base::CString m_SubType;
	EItemWeightCategory m_Weight = eWeightMedium;
	EItemWeightCategory m_WeightConstraint = eWeightHeavy;
	base::CString m_ScriptName;
	base::CString m_GameName;
	base::CString m_ModelName;
	base::CString m_SurfaceName;
	base::CString m_ContactSoundName;
	bool m_bListening = false;
	SGeometry m_Geometry;

	static gdb::SCachedFolder s_SceneFolder;
	static gdb::SCachedFolder s_MeshFolder;
};

// The creator of the type "DefaultItem".
IItemInterface* CreateDefaultItem(int32_t itemId);
