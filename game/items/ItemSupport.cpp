/*
 * Small helpers that item classes hold. CItemWrapper owns one item id and deletes that item
 * through the item manager, and CXItemInterface resolves a handle to its item interface.
 * CItemControllerInfo keeps its own reference to an input controller and rebuilds it once the
 * input service stops listing it. CItemSoundCreator tracks one channel and the last sound played
 * on it, and CDefaultParameter stores each named parameter both as a variant and as text. Every
 * sound call does nothing in the server process, and each QueryInput reference is released in the
 * call that took it.
 */
#include "game/items/ItemSupport.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/odb/XMLSectionData.h"
#include "game/items/ItemHelpers.h"
#include "game/items/ItemMgr.h"
#include "input/BrellInput.h"
#include "sound/SoundSystem.h"

#include <cstring>

namespace {

using items::IsAuthority;

bool PropertyExists(int32_t id)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	// A zero id or a missing database counts as absent, so the database is never asked about id 0.
	return id && db && db->PropertyExists(id);
}

// The sound service of the moment; none in the server process.
ISoundSystem* Sound() { return base::blGlobal.bIsServer ? nullptr : ISoundSystem::m_pSingleton; }

}  // namespace

// --- CItemWrapper ---

CItemWrapper::~CItemWrapper() { DeleteHeldItem(); }

// The item is deleted only when its property still exists; m_ItemId itself is left unchanged.
void CItemWrapper::DeleteHeldItem()
{
	if (PropertyExists(m_ItemId) && CItemMgr::m_pSingleton)
		CItemMgr::m_pSingleton->deleteItem(m_ItemId);
}

void CItemWrapper::CreateItem(const char* type, const char* objectName, const base::SVector3D& scenePosition,
                              base::SQuaternion orientation, int32_t owner, int itemType)
{
	// Outside the authority nothing is created, and the held id is kept.
	if (!IsAuthority()) {
		base::BrellAssert(1, "void CItemWrapper::CreateItem(...) tried to create an item with no authority!!!");
		return;
	}
	// A held item is reported and deleted before the new one replaces it.
	if (m_ItemId) {
		base::BrellAssert(1, "void CItemWrapper::CreateItem(...) item allready exists!!!");
		DeleteHeldItem();
	}
	// Without an item manager the wrapper ends up holding 0.
	m_ItemId = CItemMgr::m_pSingleton ? CItemMgr::m_pSingleton->createItemAt(type, objectName, scenePosition,
	                                                                          orientation, owner, itemType, true)
	                                  : 0;
}

void CItemWrapper::SetItemID(int32_t id)
{
	// Only the authority deletes the item it held; elsewhere the id is just replaced.
	if (IsAuthority())
		DeleteHeldItem();
	m_ItemId = id;
}

IItemInterface* CItemWrapper::GetItemInterface() const
{
	return CItemMgr::m_pSingleton ? CItemMgr::m_pSingleton->GetItemObject(m_ItemId) : nullptr;
}

void CItemWrapper::SetPosition(const base::SVector3D& scenePosition)
{
	// A zero id, or an id without an item object, does nothing.
	if (IItemInterface* item = m_ItemId ? GetItemInterface() : nullptr)
		item->SetPosition(scenePosition, IItemInterface::ePositionAbsolute, IMovingObject::ePositionScene);
}

// --- CXItemInterface ---

IItemInterface* CXItemInterface::Access() const
{
	base::IBCom* object = m_Handle.AccessIBCom();
	void* out = nullptr;
	// A missing object, or one without the item interface, gives null.
	if (object)
		object->QueryInterface(kItemInterfaceId, &out);
	return static_cast<IItemInterface*>(out);
}

bool CXItemInterface::IsDestroyed() const
{
	// A handle whose property no longer exists reports false; true needs an existing item that
	// says it is dead.
	if (!PropertyExists(m_Handle.GetID()))
		return false;
	IItemInterface* item = Access();
	return item && item->IsDead();
}

// --- CItemControllerInfo ---

const char* CItemControllerInfo::NamespaceName(EController controller)
{
	static const char* const kNames[kControllerNamespaces] = {"Camera", "Aircrafts", "Vehicles", "Soldiers"};
	const int i = static_cast<int>(controller);
	// Out-of-range values give null, which CreateController reports.
	return i >= 0 && i < kControllerNamespaces ? kNames[i] : nullptr;
}

CItemControllerInfo::~CItemControllerInfo() { DeleteController(); }

namespace {

IBrellInput* QueryInput() { return base::QueryRegistered<IBrellInput>(base::IID_INPUT, "CItemControllerInfo"); }

// Whether the input service still lists the controller; only the pointer is
// compared.
bool Listed(IBrellInput* input, const IBrellController* controller)
{
	for (int i = 0; i < input->GetControllerCount(); ++i)
		if (input->GetController(i) == controller)
			return true;
	return false;
}

}  // namespace

void CItemControllerInfo::CreateController(EControllerType type, const char* nameSpace)
{
	// Any controller already held is given back first, so at most one is held.
	DeleteController();
	IBrellInput* input = QueryInput();
	if (!input) {
		// With no input service the type falls back to the default, and no controller is held.
		m_Type = eControllerDefault;
		return;
	}
	if (!nameSpace) {
		// A null name leaves the type, the name space and the controller unchanged.
		base::BrellAssert(1, "CItemControllerInfo::CreateController -> No name spaecified: cannot create controller!");
	} else {
		m_pController = input->CreateController(nameSpace);
		// This second reference keeps the controller alive after the service lets go of its own,
		// which DeleteController relies on.
		if (m_pController)
			m_pController->AddRef();
		// Kept so that RenewController can rebuild the same controller.
		m_NameSpace = nameSpace;
		m_Type = type;
	}
	input->Release();
}

void CItemControllerInfo::CreateController(EControllerType type, EController controller)
{
	CreateController(type, NamespaceName(controller));
}

void CItemControllerInfo::DeleteController()
{
	IBrellController* controller = m_pController;
	if (!controller)
		return;
	// Cleared before any release, so m_pController never points at a released controller.
	m_pController = nullptr;
	// The service's reference is given back only while it still holds one:
	// a new mapping, or a service of a later start, does not list it.
	if (IBrellInput* input = QueryInput()) {
		if (Listed(input, controller))
			input->ReleaseController(controller);
		input->Release();
	}
	// Drops the reference taken in CreateController.
	controller->Release();
}

bool CItemControllerInfo::RenewController()
{
	if (!m_pController)
		return false;
	IBrellInput* input = QueryInput();
	// A controller still listed is current, so nothing is rebuilt and false is returned.
	const bool listed = input && Listed(input, m_pController);
	if (input)
		input->Release();
	if (listed)
		return false;
	// Copied because CreateController assigns m_NameSpace from the pointer it receives.
	const base::CString nameSpace = m_NameSpace;
	CreateController(m_Type, nameSpace.c_str());
	// True only when a replacement was created.
	return m_pController != nullptr;
}

// --- CItemSoundCreator ---

CItemSoundCreator::~CItemSoundCreator() = default;

bool CItemSoundCreator::ChannelPlaying(int channel) const
{
	ISoundSystem* sound = Sound();
	// Negative channels, such as the -1 used for none, never count as playing.
	return channel >= 0 && sound && sound->IsPlaying(channel);
}

int CItemSoundCreator::Play3D(int32_t sound, const base::SVector3D& scenePosition)
{
	ISoundSystem* system = Sound();
	// A sound id of 0 or no sound service returns -1 and leaves the position, channel and last
	// sound unchanged.
	if (!sound || !system)
		return -1;
	m_Position = scenePosition;
	m_Channel = system->Play3D(sound, scenePosition, 1.0f);
	m_LastSound = sound;
	return m_Channel;
}

int CItemSoundCreator::PlayFX(int32_t sound, IItemInterface* item)
{
	// Starts from the last position, so a null item plays where the previous sound was.
	base::SVector3D at = m_Position;
	if (item)
		item->GetPosition(at, IMovingObject::ePositionScene);
	return Play3D(sound, at);
}

int CItemSoundCreator::PlaySoundFX(int32_t sound, IItemInterface* item)
{
	// The same sound still playing on the held channel is not started again; -1 is returned
	// instead.
	if (IsPlaying(sound))
		return -1;
	return PlayFX(sound, item);
}

int CItemSoundCreator::PlaySoundFX(int32_t sound, const base::SVector3D& scenePosition)
{
	if (IsPlaying(sound))
		return -1;
	return Play3D(sound, scenePosition);
}

int CItemSoundCreator::PlaySoundFXLocal(int32_t sound, int32_t player)
{
	ISoundSystem* system = Sound();
	if (!sound || !system)
		return -1;
	// This object's own network service is preferred, falling back to the item manager's.
	INetworkService* net = m_pNetwork ? m_pNetwork
	                                  : (CItemMgr::m_pSingleton ? CItemMgr::m_pSingleton->GetNetworkService() : nullptr);
	// Without any network service the sound plays whichever player is passed.
	if (net && !net->IsLocallyControlled(player))
		return -1;
	if (IsPlaying(sound))
		return -1;
	// Played without a position, unlike the 3D calls.
	m_Channel = system->Play2D(sound, 1.0f);
	m_LastSound = sound;
	return m_Channel;
}

void CItemSoundCreator::SetSoundPosition(const IItemInterface* item)
{
	// A playing channel also proves that Sound() is non-null for the call below.
	if (!item || !ChannelPlaying(m_Channel))
		return;
	base::SVector3D at;
	if (!item->GetPosition(at, IMovingObject::ePositionScene))
		return;
	m_Position = at;
	Sound()->SetPosition(m_Channel, at);
}

bool CItemSoundCreator::IsPlaying(int32_t sound) const
{
	return sound && sound == m_LastSound && ChannelPlaying(m_Channel);
}

void CItemSoundCreator::StopSoundFX(int channel)
{
	if (ChannelPlaying(channel))
		Sound()->Stop(channel);
}

void CItemSoundCreator::StopSoundFX()
{
	StopSoundFX(m_Channel);
	// Reset so that IsPlaying is false for every sound afterwards.
	m_Channel = -1;
}

// --- CDefaultParameter ---

CDefaultParameter::~CDefaultParameter() = default;

bool CDefaultParameter::AcceptName(const char* name) const
{
	// strnlen stops one character past the limit, so an overlong name is rejected without scanning
	// all of it.
	if (name && *name && strnlen(name, kMaxParameterName + 1) <= kMaxParameterName)
		return true;
	// The warning prints at most 32 characters of the name.
	logging.Log(base::LOG_WARN, "CDefaultParameter: parameter name '%.32s' refused (empty or over %u characters)",
	            name ? name : "", kMaxParameterName);
	return false;
}

void CDefaultParameter::SetParameter(const char* name, const base::CVariant* value)
{
	if (!AcceptName(name))
		return;
	SParameter& entry = m_Parameters[base::CKeyString(name)];
	// A null value stores an empty variant and empty text; otherwise the text is the variant
	// converted to a string.
	entry.value = value ? *value : base::CVariant();
	entry.text = value ? static_cast<base::CString>(*value) : base::CString();
}

void CDefaultParameter::SetParameter(const char* name, const char* text)
{
	if (!AcceptName(name))
		return;
	// The text is converted by ReadKeyValue with the name as key; the variant is copied into the
	// entry and then freed.
	base::CVariant* converted = CXMLSectionData::ReadKeyValue(name, text ? text : "", new base::CVariant());
	SParameter& entry = m_Parameters[base::CKeyString(name)];
	entry.text = text ? text : "";
	entry.value = converted ? *converted : base::CVariant();
	delete converted;
}

void* CDefaultParameter::GetParameter(const char* name) const
{
	static const char kEmpty[] = "";
	const SParameter* entry = AcceptName(name) ? m_Parameters.GetValuePtr(base::CKeyString(name), nullptr) : nullptr;
	// The pointer lies in the entry's text and holds only until that parameter is set again; an
	// unknown or refused name gives a static empty string.
	return const_cast<char*>(entry ? entry->text.c_str() : kEmpty);
}

const base::CVariant* CDefaultParameter::GetVariant(const char* name) const
{
	// Unlike GetParameter, the name is not checked; a null name is looked up as an empty one.
	const SParameter& entry = m_Parameters.GetValue(base::CKeyString(name ? name : ""), nullptr);
	return &entry.value;
}
