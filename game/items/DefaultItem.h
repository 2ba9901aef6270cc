// CDefaultItem: the item engine object every item class derives from. It
// keeps no authoritative state: owner, user, pose, visibility and the last
// event live in the item's gdb::T_ITEM record; the object caches the decoded
// pose and the values of its object definition, and keeps the item's scene
// object (a "sgp3" property of "\scenegraph\scene") in step with the pose.
// Its Fire operations become item events through the item manager; the On
// operations are what every peer's manager calls for an event.
//
// Item physics is not built yet: its operations answer as an item that
// never drops. A carried item's pose is an offset from its owner's
// attachment point (ItemOwner.h).
#pragma once

#include "game/items/ItemInterface.h"
#include "game/items/ItemRecords.h"
#include "game/items/ItemSupport.h"

class CDefaultItem : public IItemInterface
{
public:
	enum EItemLockMode : int
	{
		eLockDatabase = 0,    // the game database directly
		eLockMessages = 1,    // the message system: the network service sees it
	};
	static constexpr uint32_t kDefaultExpireMs = 120000;
	static constexpr int kTypeNameChars = 63;  // longer "sType" names are refused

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
	void Destroy() override { Release(); }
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
	bool NeedsPhysics() const override { return false; }
	bool DeletionTimeoutReached(uint32_t) const override { return false; }
	void FireIdle() override { SendMessage(IItemEvent::eOnIdle, nullptr); }
	void FireAnimate() override { SendMessage(IItemEvent::eOnAnimate, nullptr); }
	void FireUseRequest(int32_t user) override;
	void FireUse(int32_t user) override;
	void FireTerrainInvalidationDrop(bool) override {}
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
	void OnDrop(const SItemPhysicsInfo&) override {}
	void OnPhysicsDisable(const SItemPhysicsInfo&) override {}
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
	void PreDrawItem(uint32_t) override {}
	void PhysicsTick(uint32_t) override {}
	void LogicTick(uint32_t time) override { m_uLastLogicTick = time; }
	void EnablePhysics(bool) override {}
	CMCRigidBody* GetRigidBody() const override { return nullptr; }
	void OnCreateMCWorld() override {}
	void OnDestroyMCWorld() override {}
	CItemControllerInfo* GetCtrlInfo() override { return &m_CtrlInfo; }
	unsigned GetPropertyCount() const override { return 0; }
	int GetPropertyValue(const char*, base::CVariant&) const override { return -1; }
	base::CVariant GetPropertyValue(unsigned index, const char** name) override;
	bool SetPropertyValue(unsigned, const base::CVariant&) override { return false; }
	void EnterAOI(int32_t, int) override {}
	void LeaveAOI(int32_t) override {}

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
	const char* GetSurfaceName() const { return m_SurfaceName.c_str(); }
	const char* GetContactSoundName() const { return m_ContactSoundName.c_str(); }
	CItemSoundCreator& GetSoundCreator() { return m_SoundCreator; }

	// UserVector_n (n 0 to 3) and UserValue_n (n 0 to 2) of a record, by
	// value (members of a packed record take no references). Another n reads
	// a shared dummy and writes nothing; the vector's also asserts.
	static gdb::T_VECTOR3D GetUserVector(const gdb::T_ITEM* item, int n);
	static void SetUserVector(gdb::T_ITEM* item, int n, const gdb::T_VECTOR3D& v);
	static int32_t GetUserValue(const gdb::T_ITEM* item, int n);
	static void SetUserValue(gdb::T_ITEM* item, int n, int32_t v);

	static int g_CreateCount;
	static int g_DestroyCount;

protected:
	// The bound record, read only; null when unbound or gone.
	const gdb::T_ITEM* Record() const;

private:
	// The scene object's record when it exists.
	gdb::PropertyId LiveSceneObject() const;
	void Construct(int32_t itemId);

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

	static gdb::FolderId s_SceneFolder;
	static gdb::FolderId s_MeshFolder;
};

// The creator of the type "DefaultItem".
IItemInterface* CreateDefaultItem(int32_t itemId);
