// The interface of an item's engine object (IItemInterface), the events an
// item goes through (IItemEvent::EItemEvent) and their information records.
// Plug-in libraries call the operations by their place in the table, so the
// order of the virtual operations below is part of the interface: do not
// reorder, insert or remove any. `long` arguments are 32-bit (int32_t), times
// unsigned 32-bit.
#pragma once

#include "base/Com.h"
#include "base/Matrix.h"
#include "base/Quaternion.h"
#include "base/String.h"
#include "base/Variant.h"
#include "base/Vector3D.h"
#include "engine/odb/ObjectDataBase.h"
#include "terrain/col/Impact.h"

#include <cstdint>

class CMCRigidBody;
struct T_ITEM_INTERACT;
namespace gdb {
struct T_ITEM;
}

// Query ids an item answers: the item itself.
constexpr unsigned kItemInterfaceId = 6;
// A second query id; the manager only asks for kItemInterfaceId.
constexpr unsigned kItemInterfaceIdAlt = 7;

// Events are stored by number in an item's database record and replayed by
// CItemMgr::CallOnOperation. eOnCreate and eOnRemove come instead from the manager's initialise
// and deleting handling.
class IItemEvent
{
public:
	enum EItemEvent : int
	{
		eOnIdle = 0,
		eOnCreate = 1,
		eOnRemove = 2,
		eOnAnimate = 3,
		eOnUseRequest = 4,
		eOnUse = 5,
		eOnReload = 6,
		eOnActionStart = 7,
		eOnActionAltStart = 8,
		eOnActionEnd = 9,
		eOnActionAltEnd = 10,
		eOnMax = 11,
		eOnOwnerChanged = 12,
		eOnSetUserVector = 13,
		eOnSetUserValue = 14,
		eOnPhysicsEnable = 15,
		eOnShow = 16,
		eOnHide = 17,
		eOnSetUserVectorN = 18,
	};
	// Must equal the number of enumerators and the length of the name table in ItemMgr.cpp,
	// because Name indexes that table directly.
	static constexpr int kEventCount = 19;
	// The event's name; "eOnUnknown" outside 0..18.
	static const char* Name(int event);
};

// An event's information: which fields an event uses is listed with the
// events (ItemMgr.h).
struct SItemEventInfo
{
	base::SQuaternion orientation;
	base::SVector3D vector[4];
	int32_t value;
	uint8_t index;
};

struct SItemActionInfo
{
	base::SVector3D vector1;
	base::SVector3D vector2;
};

// For physics events the manager fills position in scene coordinates for an unowned item and as
// stored for an owned one. The velocities are zero when physics is off.
struct SItemPhysicsInfo
{
	base::SQuaternion orientation;
	base::SVector3D position;
	base::SVector3D linearVelocity;
	base::SVector3D angularVelocity;
};

// The controller record an item embeds (ItemSupport.h).
class CItemControllerInfo;

enum EItemWeightCategory : int
{
	eWeightNone = 0,
	eWeightLight = 1,
	eWeightMedium = 2,
	eWeightHeavy = 3,
};
using TItemType = int;

// The protected non-virtual destructor means no object may be deleted through this interface.
class IMovingObject
{
public:
	enum EPositionMode : int
	{
		ePositionWorld = 0,  // world coordinates (doubles)
		ePositionScene = 1,  // world minus the renderer's scene offset (floats)
	};
	virtual bool GetOrientation(base::SQuaternion& out) const = 0;
	virtual bool GetPosition(base::SVector3D& out, EPositionMode mode) const = 0;
	virtual void GetVelocity(base::SVector3D& out) const = 0;

protected:
	~IMovingObject() = default;
};

// An item's engine object. The manager's registry ends it with Destroy, never delete, and keeps it
// alive during event handling with AddRef and Release.
class IItemInterface : public base::IBCom, public IODBKeyListener, public IMovingObject, public col::IDestructable
{
public:
	enum EItemPositionType : int
	{
		ePositionAbsolute = 0,
		ePositionRelative = 1,
	};
	// The manager maps the action start and end events to eActionStart and eActionEnd. No stored
	// event maps to eActionHold.
	enum EFireActionState : int
	{
		eActionStart = 0,
		eActionEnd = 1,
		eActionHold = 2,
	};

	// The manager calls this only for an item without an owner, and answers 7 itself otherwise.
	virtual int ComputeLod(int32_t client) const = 0;
	// The manager lowercases this type to find the item's list, so two types that differ only in
	// case share one list.
	virtual const base::CString& GetType() const = 0;
	virtual const base::CString& GetSubType() const = 0;
	virtual EItemWeightCategory GetWeightCategory() = 0;
	virtual EItemWeightCategory GetWeightConstraint() = 0;
	virtual const char* GetScriptName() const = 0;
	virtual void QueryScriptName() = 0;
	virtual void Destroy() = 0;
	virtual float GetSphere() const = 0;
	virtual void SetSphere(float radius) = 0;
	virtual bool QuerySphereOrigin(base::SVector3D& out, IMovingObject::EPositionMode mode) = 0;
	virtual bool GetSphereOrigin(base::SVector3D& out, IMovingObject::EPositionMode mode) const = 0;
	virtual bool GetWorldPosition(base::SDVector3D& out) const = 0;
	virtual void SetPosition(const base::SVector3D& p, EItemPositionType type, IMovingObject::EPositionMode mode) = 0;
	virtual void SetOrientation(const base::SQuaternion& q, EItemPositionType type) = 0;
	virtual void SetPositionAndOrientation(const base::SVector3D& p, const base::SQuaternion& q,
	                                       EItemPositionType type, IMovingObject::EPositionMode mode) = 0;
	virtual void SetOwner(int32_t owner, int attachment, const base::SVector3D* p, const base::SQuaternion* q) = 0;
	virtual bool CanHaveOwner(int32_t owner) const = 0;
	// When GetOwnerID is non-zero but this returns null, CItemManager::GetItemObject treats the
	// item as unavailable.
	virtual base::IBCom* GetOwner() const = 0;
	virtual base::IBCom* GetUser() const = 0;
	virtual base::IBCom* GetPreviousUser() const = 0;
	// The manager's root-owner walk follows these ids upward until an owner is not an item, points
	// to itself or the depth limit is reached.
	virtual int32_t GetOwnerID() const = 0;
	virtual int32_t GetPreviousOwnerID() const = 0;
	virtual int32_t GetUserID() const = 0;
	virtual int32_t GetPreviousUserID() const = 0;
	virtual void SetItem(int32_t id) = 0;
	virtual int32_t GetItemID() const = 0;
	virtual TItemType GetItemType() = 0;
	virtual int32_t GetODBKeyHandle() const = 0;
	virtual const char* GetOwnerName() const = 0;
	virtual void Transform(const base::_SMatrix& m) = 0;
	virtual void Move(const base::SVector3D& d) = 0;
	virtual void SetNetworkPosition(const base::SVector3D& p, const base::SQuaternion& q) = 0;
	virtual void GetUserVector(base::SVector3D& out, int n) const = 0;
	virtual int32_t GetUserValue(int n) const = 0;
	virtual void GetUserValues(int n, unsigned char* const out) const = 0;
	virtual bool IsAffectedByTerrainModifications() const = 0;
	virtual bool IsDead() const = 0;
	virtual bool IsUseable() const = 0;
	virtual bool IsOwned() const = 0;
	virtual bool IsResting() const = 0;
	virtual bool IsPlaceable() const = 0;
	virtual bool IsVisible() const = 0;
	virtual bool IsShowable() const = 0;
	virtual bool IsInside(const IItemInterface* other) const = 0;
	virtual bool IsInside(const base::SVector3D& p, float* distance, bool* squared) const = 0;
	virtual bool IsInteractive() const = 0;
	virtual bool IsOwnerResignAllowedOnPhysicsEnableEvent() const = 0;
	virtual bool NeedsPhysics() const = 0;
	// Checked on every logic tick before LogicTick. When it is true, the authority deletes the
	// item and no tick runs.
	virtual bool DeletionTimeoutReached(uint32_t now) const = 0;
	virtual void FireIdle() = 0;
	virtual void FireAnimate() = 0;
	virtual void FireUseRequest(int32_t user) = 0;
	virtual void FireUse(int32_t user) = 0;
	// The manager's terrain-change handler calls this with true for each affected item inside the
	// changed area.
	virtual void FireTerrainInvalidationDrop(bool force) = 0;
	virtual void FireDrop(const SItemPhysicsInfo& info) = 0;
	virtual void FireReload() = 0;
	virtual void FireAction(EFireActionState state, const SItemActionInfo* info) = 0;
	virtual void FireActionAlt(EFireActionState state, const SItemActionInfo* info) = 0;
	virtual void FireMax() = 0;
	virtual void FireSetUserVector(int n, const base::SVector3D& v) = 0;
	virtual void FireSetUserValue(int n, int32_t value) = 0;
	virtual void FireSetUserValues(int n, unsigned char* const bytes) = 0;
	virtual void FireSetUserVectorN(const base::SVector3D* v0, const base::SVector3D* v1, const base::SVector3D* v2,
	                                const base::SVector3D* v3) = 0;
	virtual void FireShow() = 0;
	virtual void FireHide() = 0;
	virtual void OnIdle() = 0;
	virtual void OnCreate() = 0;
	virtual void OnRemove() = 0;
	virtual void OnAnimate() = 0;
	virtual void OnUseRequest(int32_t user) = 0;
	// Called once at creation with the current and previous user, and again for each stored eOnUse
	// event.
	virtual void OnUse(int32_t user, int32_t previousUser) = 0;
	// The manager calls OnDrop when the record's physics flag is set and OnPhysicsDisable when it
	// is clear, both for eOnPhysicsEnable.
	virtual void OnDrop(const SItemPhysicsInfo& info) = 0;
	virtual void OnPhysicsDisable(const SItemPhysicsInfo& info) = 0;
	virtual void OnReload() = 0;
	virtual void OnAction(EFireActionState state) = 0;
	virtual void OnActionAlt(EFireActionState state) = 0;
	virtual void OnMax() = 0;
	virtual void OnOwnerChanged() = 0;
	virtual void OnSetUserVector() = 0;
	virtual void OnSetUserValue() = 0;
	virtual void OnShow() = 0;
	virtual void OnHide() = 0;
	virtual void OnPreTransmitServerEvent(IItemEvent::EItemEvent event, gdb::T_ITEM* data) = 0;
	virtual void OnPreTransmitClientEvent(IItemEvent::EItemEvent event, T_ITEM_INTERACT* data) = 0;
	virtual void ReadLocalODBValues() = 0;
	virtual void PrepareForGame() = 0;
	virtual void Show() = 0;
	virtual void Hide() = 0;
	virtual void SetSceneRenderPass(int pass) const = 0;
	virtual int32_t GetSGPid() const = 0;
	virtual const char* GetObjectName() const = 0;
	virtual const char* GetItemName() const = 0;
	virtual const char* GetModelName() const = 0;
	virtual const char* GetGameName() const = 0;
	// Called on the frame event with the global logic game time.
	virtual void PreDrawItem(uint32_t time) = 0;
	virtual void PhysicsTick(uint32_t time) = 0;
	// Not called once DeletionTimeoutReached has returned true for that time.
	virtual void LogicTick(uint32_t time) = 0;
	virtual void EnablePhysics(bool enable) = 0;
	virtual CMCRigidBody* GetRigidBody() const = 0;
	virtual void OnCreateMCWorld() = 0;
	virtual void OnDestroyMCWorld() = 0;
	virtual CItemControllerInfo* GetCtrlInfo() = 0;
	virtual unsigned GetPropertyCount() const = 0;
	virtual int GetPropertyValue(const char* name, base::CVariant& out) const = 0;
	virtual base::CVariant GetPropertyValue(unsigned index, const char** name) = 0;
	virtual bool SetPropertyValue(unsigned index, const base::CVariant& value) = 0;
	// The manager calls this last, after the item's owner record and its user have been told, with
	// the client's replication level.
	virtual void EnterAOI(int32_t client, int level) = 0;
	virtual void LeaveAOI(int32_t client) = 0;
};

// A creator of an item class: the engine object of the item property.
using TItemCreator = IItemInterface* (*)(int32_t itemId);
