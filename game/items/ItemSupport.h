// Small classes that game code uses around items: CItemWrapper owns one
// item it created through the item manager; CXItemInterface is a handle to
// an item by property id; CItemControllerInfo ties an input controller to an
// item; CItemSoundCreator plays an item's sound effects; CDefaultParameter
// is a table of named, typed parameters (names case-insensitive, at most
// kMaxParameterName characters). Main thread only.
#pragma once

#include "base/HashMap.h"
#include "base/Quaternion.h"
#include "base/String.h"
#include "base/Variant.h"
#include "base/Vector3D.h"
#include "engine/gdb/XGDBIBCom.h"
#include "game/items/ItemInterface.h"

#include <cstdint>

class IBrellController;
class INetworkService;

class CItemWrapper
{
public:
	CItemWrapper() = default;
	CItemWrapper(const CItemWrapper&) = delete;
	CItemWrapper& operator=(const CItemWrapper&) = delete;
	// Deletes the item when its property still exists.
	virtual ~CItemWrapper();

	// Authority only: creates the item (a wrapper that holds one deletes the
	// old one first, reported).
	void CreateItem(const char* type, const char* objectName, const base::SVector3D& scenePosition,
	                base::SQuaternion orientation, int32_t owner, int itemType);
	// On the authority the item held is deleted first.
	void SetItemID(int32_t id);
	int32_t getItemId() const { return m_ItemId; }
	IItemInterface* GetItemInterface() const;
	void SetPosition(float x, float y, float z) { SetPosition(base::SVector3D(x, y, z)); }
	void SetPosition(const base::SVector3D& scenePosition);

private:
	void DeleteHeldItem();

	int32_t m_ItemId = 0;
};

class CXItemInterface
{
public:
	explicit CXItemInterface(int32_t id) { m_Handle.Init(id); }
	IItemInterface* Access() const;
	// True only for a live item property whose bound item is dead.
	bool IsDestroyed() const;

private:
	CXGDBIBCom m_Handle;
};

class CItemControllerInfo
{
public:
	// What the controller type means belongs to the input service; it is
	// kept as given.
	enum EControllerType : int
	{
		eControllerDefault = 0,
	};
	// The controller namespaces.
	enum EController : int
	{
		eCamera = 0,
		eAircrafts = 1,
		eVehicles = 2,
		eSoldiers = 3,
	};
	static constexpr int kControllerNamespaces = 4;
	// The namespace's name; null outside 0..3.
	static const char* NamespaceName(EController controller);

	CItemControllerInfo() = default;
	CItemControllerInfo(const CItemControllerInfo&) = delete;
	CItemControllerInfo& operator=(const CItemControllerInfo&) = delete;
	virtual ~CItemControllerInfo();

	// Replaces the controller by one of the input service (none without it).
	void CreateController(EControllerType type, const char* nameSpace);
	void CreateController(EControllerType type, EController controller);
	void DeleteController();
	// A LoadMapping of the input service releases every controller it lists;
	// the one held here stays a valid object that reads 0 (the record keeps
	// a reference of its own) until this makes a new one of the same
	// namespace and type. True when it did: listeners and mode are the
	// caller's to set again.
	bool RenewController();
	IBrellController* GetController() const { return m_pController; }
	EControllerType GetControllerType() const { return m_Type; }

private:
	IBrellController* m_pController = nullptr;  // one reference of the record's own
	EControllerType m_Type = eControllerDefault;
	base::CString m_NameSpace;
};

// Plays through the sound service of the moment (none in the server
// process: -1). Channels are the sound service's ids, -1 for none.
class CItemSoundCreator
{
public:
	// The network service decides which players are controlled here; null
	// takes the item manager's.
	explicit CItemSoundCreator(INetworkService* network = nullptr) : m_pNetwork(network) {}
	virtual ~CItemSoundCreator();

	// Plays the sound at the item; a new channel every call.
	int PlayFX(int32_t sound, IItemInterface* item);
	// Like PlayFX, but -1 while the same sound still plays.
	int PlaySoundFX(int32_t sound, IItemInterface* item);
	int PlaySoundFX(int32_t sound, const base::SVector3D& scenePosition);
	// A 2D sound for a player controlled on this machine only.
	int PlaySoundFXLocal(int32_t sound, int32_t player);
	void SetSoundPosition(const IItemInterface* item);
	const base::SVector3D& GetSoundPosition() const { return m_Position; }
	bool IsPlaying(int32_t sound) const;
	void StopSoundFX(int channel);
	void StopSoundFX();

private:
	int Play3D(int32_t sound, const base::SVector3D& scenePosition);
	bool ChannelPlaying(int channel) const;

	int32_t m_LastSound = 0;
	int m_Channel = -1;
	base::SVector3D m_Position{0.0f, 0.0f, 0.0f};
	INetworkService* m_pNetwork;
};

class CDefaultParameter
{
public:
	static constexpr unsigned kMaxParameterName = 255;  // longer names are refused

	struct SParameter
	{
		base::CString text;
		base::CVariant value;
	};

	CDefaultParameter() = default;
	// Stores the variant and its text under the name.
	virtual void SetParameter(const char* name, const base::CVariant* value);
	// Stores the text and its value by the name's type letter (b, f, i, q,
	// s, v); a name of no type keeps the text with an empty value.
	virtual void SetParameter(const char* name, const char* text);
	// The stored text; the empty text for an unknown name.
	virtual void* GetParameter(const char* name) const;
	// The stored value; an empty value for an unknown name.
	virtual const base::CVariant* GetVariant(const char* name) const;
	virtual ~CDefaultParameter();

private:
	bool AcceptName(const char* name) const;

	ff_stl::THashMap<base::CKeyString, SParameter, base::CStringHashFunctionObject> m_Parameters;
};
