// The one list of the object factory's creators, and the definitions of the
// factory's typed getters, which reach singletons of services above the base
// library.
#include "engine/Creators.h"

#include "base/Environment.h"
#include "base/EventSystem.h"
#include "base/InstanceMill.h"
#include "engine/PhysicsBridge.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "engine/rsc/RscSystem.h"
#include "engine/standins/Device.h"
#include "engine/standins/Effects.h"
#include "engine/standins/GameLogic.h"
#include "engine/standins/Input.h"
#include "engine/standins/Network.h"
#include "engine/standins/Script.h"
#include "engine/standins/Sound.h"
#include "engine/standins/Terrain.h"
#include "engine/standins/UserInterface.h"

// Binds twenty interface ids, one creator each, to the functions that build their services.
void engine::RegisterCreators()
{
	using base::CInstanceMill;
	CInstanceMill::SetCreator(base::IID_MSGSYS, &CreateMsgSys);
	CInstanceMill::SetCreator(base::IID_NETWORKSERVICE, &CreateNetworkService);
	CInstanceMill::SetCreator(base::IID_RSCSYSTEM, &rsc::CreateRscSystem);
	CInstanceMill::SetCreator(base::IID_IMAGEHELPER, &CreateImageHelper);
	CInstanceMill::SetCreator(base::IID_INPUT, &CreateBrellInput);
	CInstanceMill::SetCreator(base::IID_2DVECTORSYSTEM, &Create2DVectorSystem);
	CInstanceMill::SetCreator(base::IID_GAMELOGICPARSER, &CreateGameLogicParser);
	CInstanceMill::SetCreator(base::IID_SOUNDSYSTEM, &CreateSoundSystem);
	CInstanceMill::SetCreator(base::IID_GAMECONSOLE, &CreateGameConsole);
	CInstanceMill::SetCreator(base::IID_KILLMESSAGECONSOLE, &CreateKillMessageConsole);
	CInstanceMill::SetCreator(base::IID_XMLPARSER, &CreateXMLParser);
	CInstanceMill::SetCreator(base::IID_TERRAINMODIFIER, &tem::CreateTerrainModifier);
	CInstanceMill::SetCreator(base::IID_TERRAINMODIFICATIONFACTORY, &tmf::CreateTerrainModificationFactory);
	CInstanceMill::SetCreator(base::IID_TERRAININSTANCEMILL, &tof::CreateTerrainInstanceMill);
	CInstanceMill::SetCreator(base::IID_COLLISIONINSTANCEMILL, &col::CreateCollisionInstanceMill);
	CInstanceMill::SetCreator(base::IID_SURFACEMANAGER, &CreateSurfaceManager);
	CInstanceMill::SetCreator(base::IID_CHAT, &CreateChat);
	CInstanceMill::SetCreator(base::IID_2DAPP, &O2DS::Create2DApp);
	CInstanceMill::SetCreator(base::IID_ENVIRONMENT, &CreateEnvironment);
	CInstanceMill::SetCreator(base::IID_EVENTSYSTEM, &events::CreateEventSystem);
}

namespace base {

// Each getter returns the service's singleton pointer as it stands; no creator is run here.
gdb::IGameDataBase* CInstanceMill::getGameDatabase() const { return gdb::IGameDataBase::m_pSingleton; }
IScriptSystem* CInstanceMill::getScriptSystem() const { return IScriptSystem::m_pSingleton; }
// Comes from the physics bridge and is null before the start-up has obtained the universe.
IMCUniverse* CInstanceMill::getMCUniverse() const { return physics::GetMCUniverseInternal(); }
// The indicator renderer is the singleton of HealthBarMgr.
IIndicatorRenderer* CInstanceMill::getIndicatorRenderer() const { return HealthBarMgr::m_pSingleton; }
IBrell3DHal* CInstanceMill::getBrell3DHal() const { return IBrell3DHal::m_pSingleton; }

}  // namespace base
