#include "base/InstanceMill.h"

#include "base/Environment.h"
#include "base/EventSystem.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "engine/rsc/RscSystem.h"
#include "engine/standins/Effects.h"
#include "engine/standins/GameLogic.h"
#include "input/BrellInput.h"
#include "engine/standins/Network.h"
#include "script/Console.h"
#include "script/ScriptSystem.h"
#include "engine/standins/Terrain.h"
#include "engine/standins/UserInterface.h"
#include "OdeExtension/MCUniverse.h"
#include "sound/SoundSystem.h"
#include "terrain/col/CollisionInstanceMill.h"
#include "render/device/Brell3DHal.h"

#include <new>

namespace base {

CInstanceMill InstanceMill;

namespace {

// Every created component is handed out as its IBComInterface.
template <class T>
IBComInterface* Make()
{
	return new (std::nothrow) T();
}

}  // namespace

void CInstanceMill::RegisterObject(EINTERFACEID id, IBComInterface* object)
{
	if (id >= kInterfaceSlots) {
		app.BrellAssert(1, "Invalid interface id.");
		return;
	}
	m_pObjects[id] = object;
}

int CInstanceMill::CreateInstance(EINTERFACEID id, void** out, void*)
{
	IBComInterface* created = nullptr;
	switch (id) {
	case IID_MSGSYS:
		created = Make<CMsgSys>();
		break;
	case IID_NETWORKSERVICE:
		created = CreateNetworkService();
		break;
	case IID_RSCSYSTEM:
		created = Make<rsc::CCbsRscSystem>();
		break;
	case IID_IMAGEHELPER:
		created = Make<ImageHelper>();
		break;
	case IID_INPUT:
		created = input::CreateInputService();
		break;
	case IID_2DVECTORSYSTEM:
		created = Make<C2DVectorSystem>();
		break;
	case IID_GAMELOGICPARSER:
		created = Make<CGameLogicParser>();
		break;
	case IID_SOUNDSYSTEM:
		created = sound::CreateSoundSystem();
		break;
	case IID_GAMECONSOLE:
		created = script::CreateGameConsole();
		break;
	case IID_KILLMESSAGECONSOLE:
		created = script::CreateKillMessageConsole();
		break;
	case IID_XMLPARSER:
		created = script::CreateXMLParser();
		break;
	case IID_TERRAINMODIFIER:
		created = Make<tem::CTerrainModifier>();
		break;
	case IID_TERRAINMODIFICATIONFACTORY:
		created = Make<tmf::CTerrainModificationFactory>();
		break;
	case IID_TERRAININSTANCEMILL:
		created = Make<tof::CTerrainInstanceMill>();
		break;
	case IID_COLLISIONINSTANCEMILL:
		created = col::CreateCollisionInstanceMill();
		break;
	case IID_SURFACEMANAGER:
		// The one surface manager, without a reference of its own.
		created = CSurfaceManager::GetSurfaceManager();
		break;
	case IID_CHAT:
		created = blGlobal.bIsServer ? Make<CChatServer>() : Make<CChatClient>();
		break;
	case IID_2DAPP:
		if (auto* application = new (std::nothrow) O2DS::C2DApp()) {
			application->OpenDisplay(nullptr);
			created = static_cast<IBCom*>(application);
		}
		break;
	case IID_ENVIRONMENT:
		created = Make<CEnvironment>();
		break;
	case IID_EVENTSYSTEM:
		created = Make<events::CEventSystem>();
		break;
	default:
		// The resource system (2) is not in the library yet; the other ids
		// have no creation.
		break;
	}
	if (out)
		*out = created;
	app.BrellAssert(created == nullptr, "Unknown ID");
	return 0;
}

int CInstanceMill::BComQueryInterface(EINTERFACEID id, void** out, const char*)
{
	if (id >= kInterfaceSlots) {
		app.BrellAssert(1, "Invalid interface id.");
		if (out)
			*out = nullptr;
		return 0;
	}
	IBComInterface* object = m_pObjects[id];
	if (!object) {
		if (out)
			*out = nullptr;
		app.BrellAssert(1, "BComQueryInterface %d failed (pObject=NULL)", static_cast<int>(id));
		return 0;
	}
	// Without an out pointer the reference would be lost: none is taken.
	if (!out)
		return 0;
	*out = object;
	object->AddRef();
	return 1;
}

bool CInstanceMill::BComInterfaceExists(EINTERFACEID id)
{
	return id < kInterfaceSlots && m_pObjects[id] != nullptr;
}

gdb::IGameDataBase* CInstanceMill::getGameDatabase() const { return gdb::IGameDataBase::m_pSingleton; }
IScriptSystem* CInstanceMill::getScriptSystem() const { return IScriptSystem::m_pSingleton; }
IMCUniverse* CInstanceMill::getMCUniverse() const { return GetMCUniverse(); }
IIndicatorRenderer* CInstanceMill::getIndicatorRenderer() const { return HealthBarMgr::m_pSingleton; }
IBrell3DHal* CInstanceMill::getBrell3DHal() const { return IBrell3DHal::m_pSingleton; }

}  // namespace base
