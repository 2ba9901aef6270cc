// The one list of the object factory's creators, and the definitions of the
// factory's typed getters, which reach singletons of services above the base
// library.
#include "engine/startup/Creators.h"

#include "base/Environment.h"
#include "base/EventSystem.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "effects/hud/HealthBars.h"
#include "effects/vector/VectorSystem.h"
#include "engine/gdb/MsgSys.h"
#include "engine/rsc/RscSystem.h"
#include "engine/startup/VectorTextLayer.h"
#include "net/service/Chat.h"
#include "net/service/NetClient.h"
#include "game/logic/GameLogic.h"
#include "ui/App.h"
#include "input/BrellInput.h"
#include "net/service/NetworkService.h"
#include "OdeExtension/MCUniverse.h"
#include "render/device/Brell3DHal.h"
#include "render/device/ImageHelper.h"
#include "script/Console.h"
#include "script/ScriptSystem.h"
#include "sound/SoundSystem.h"
#include "terrain/col/CollisionInstanceMill.h"
#include "terrain/tem/TerrainModifierService.h"
#include "terrain/tmf/TerrainModificationFactory.h"
#include "terrain/tof/TerrainInstanceMill.h"
#include "ui/SurfaceManager.h"

namespace {

// A creator as the registry keeps it: whatever interface the subsystem's
// function hands out, the registry hands out its root interface.
template <auto Create>
base::IBComInterface* AsComponent()
{
	// The subsystem's return type must convert implicitly to base::IBComInterface*, otherwise that
	// row does not compile, so every creator is stored with one signature.
	return Create();
}

}  // namespace

// Each row pairs one registry id with one creator. The network client factory is set just before
// the network service, through its own setter instead of the registry.
void engine::RegisterCreators()
{
	using base::CInstanceMill;
	CInstanceMill::SetCreator(base::IID_MSGSYS, &AsComponent<&CreateMsgSys>);
	SetNetworkClientFactory(&CreateNetClient);
	CInstanceMill::SetCreator(base::IID_NETWORKSERVICE, &AsComponent<&CreateNetworkService>);
	CInstanceMill::SetCreator(base::IID_RSCSYSTEM, &AsComponent<&rsc::CreateRscSystem>);
	CInstanceMill::SetCreator(base::IID_IMAGEHELPER, &AsComponent<&CreateImageHelper>);
	CInstanceMill::SetCreator(base::IID_INPUT, &AsComponent<&input::CreateInputService>);
	// The vector system's id is made by the engine's own creator in engine/startup, not by one
	// from the effects library.
	CInstanceMill::SetCreator(base::IID_2DVECTORSYSTEM, &AsComponent<&engine::CreateVectorSystemWithTextLayer>);
	CInstanceMill::SetCreator(base::IID_GAMELOGICPARSER, &AsComponent<&CreateGameLogicParser>);
	CInstanceMill::SetCreator(base::IID_SOUNDSYSTEM, &AsComponent<&sound::CreateSoundSystem>);
	CInstanceMill::SetCreator(base::IID_GAMECONSOLE, &AsComponent<&script::CreateGameConsole>);
	CInstanceMill::SetCreator(base::IID_KILLMESSAGECONSOLE, &AsComponent<&script::CreateKillMessageConsole>);
	CInstanceMill::SetCreator(base::IID_XMLPARSER, &AsComponent<&script::CreateXMLParser>);
	CInstanceMill::SetCreator(base::IID_TERRAINMODIFIER, &AsComponent<&tem::CreateTerrainModifier>);
	CInstanceMill::SetCreator(base::IID_TERRAINMODIFICATIONFACTORY, &AsComponent<&tmf::CreateTerrainModificationFactory>);
	CInstanceMill::SetCreator(base::IID_TERRAININSTANCEMILL, &AsComponent<&tof::CreateTerrainInstanceMill>);
	CInstanceMill::SetCreator(base::IID_COLLISIONINSTANCEMILL, &AsComponent<&col::CreateCollisionInstanceMill>);
	CInstanceMill::SetCreator(base::IID_SURFACEMANAGER, &AsComponent<&CreateSurfaceManager>);
	CInstanceMill::SetCreator(base::IID_CHAT, &AsComponent<&CreateChat>);
	// Id 24: Create2DApp returns the user-interface application with its display already opened.
	CInstanceMill::SetCreator(base::IID_2DAPP, &AsComponent<&O2DS::Create2DApp>);
	CInstanceMill::SetCreator(base::IID_ENVIRONMENT, &AsComponent<&CreateEnvironment>);
	CInstanceMill::SetCreator(base::IID_EVENTSYSTEM, &AsComponent<&events::CreateEventSystem>);
}

namespace base {

// These getters return the singletons directly and take no reference; a service that does not
// exist yet gives null. getMCUniverse goes through GetMCUniverse instead of a static member.
gdb::IGameDataBase* CInstanceMill::getGameDatabase() const { return gdb::IGameDataBase::m_pSingleton; }
IScriptSystem* CInstanceMill::getScriptSystem() const { return IScriptSystem::m_pSingleton; }
IMCUniverse* CInstanceMill::getMCUniverse() const { return GetMCUniverse(); }
// The indicator renderer is the health-bar manager's singleton.
IIndicatorRenderer* CInstanceMill::getIndicatorRenderer() const { return HealthBarMgr::m_pSingleton; }
IBrell3DHal* CInstanceMill::getBrell3DHal() const { return IBrell3DHal::m_pSingleton; }

}  // namespace base
