/*
 * Turns the loaded framework configuration record into game-database properties and into the
 * shared pointers of base::blGlobal. ApplyFrameworkConfig creates the "\Config" folder and its
 * properties one after another. It fills T_CONFIG in place through FillConfig, and the server
 * record through CreateServerConfig and FillServerConfig, then points each id/pointer pair at its
 * property through CurrentData. Only after that does it register EventHandler_fccSERVERCONFIG,
 * which moves pServerConfig between the server's property and the client's own, whose id
 * s_ClientConfigId remembers. Components are reached through QueryComponent, and each reference
 * taken that way is released before the function that took it returns.
 */
#include "engine/startup/ApplyConfig.h"

#include "base/CpuFeatures.h"
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/NetworkService.h"
#include "render/device/Brell3DHal.h"
#include "render/device/TextureManager.h"

#include <cstring>

namespace {

using base::CFrameworkConfig;
using gdb::IGameDataBase;

// The folder and the T_CONFIG property use the same text; each name is also what the start-up log
// and the error messages print.
constexpr const char* kConfigFolder = "Config";
constexpr const char* kConfigName = "Config";
constexpr const char* kGDBDebugName = "GDBDebug";
constexpr const char* kServerConfigName = "ServerConfig";
constexpr const char* kClientConfigName = "ClientConfig";

// The client's own server-configuration property, which pServerConfig goes
// back to when the server's goes away; 0 on a server.
gdb::PropertyId s_ClientConfigId = 0;

// The render flag word's bits and the T_CONFIG members they set.
struct SRenderFlag
{
	// Bit index into CFrameworkConfig::RenderFlags. Bits 11, 17, 18 and any above 19 have no
	// entry, so FillConfig never reads them.
	int bit;
	// Pointer to the INT8 member this bit writes, so that one loop in FillConfig serves every flag
	// in the table.
	gdb::INT8 gdb::T_CONFIG::*member;
};

constexpr SRenderFlag kRenderFlags[] = {
    {0, &gdb::T_CONFIG::RenderAlphaMesh},
    {1, &gdb::T_CONFIG::RenderBillboards},
    {2, &gdb::T_CONFIG::RenderGrass},
    {3, &gdb::T_CONFIG::RenderOpaqueMesh},
    {4, &gdb::T_CONFIG::RenderWater},
    {5, &gdb::T_CONFIG::RenderBuilding},
    {6, &gdb::T_CONFIG::RenderGranny},
    {7, &gdb::T_CONFIG::RenderXFile},
    {8, &gdb::T_CONFIG::RenderTerrain},
    {9, &gdb::T_CONFIG::RenderTerrainTexture},
    {10, &gdb::T_CONFIG::RenderStencilShadows},
    {12, &gdb::T_CONFIG::DisableDrawIndexedPrimitive},
    {13, &gdb::T_CONFIG::DisableMenuSystem},
    {14, &gdb::T_CONFIG::RenderStreets},
    {15, &gdb::T_CONFIG::RenderFence},
    {16, &gdb::T_CONFIG::Render2DLines},
    {19, &gdb::T_CONFIG::RenderWeather},
};

// At most size - 1 characters of text and a terminator; the rest of the
// member is cleared, so nothing of an earlier value survives.
void CopyText(char* member, size_t size, const char* text)
{
	// Clearing first means a shorter new value leaves no tail of the old one, and a null text
	// leaves the member all zeros.
	memset(member, 0, size);
	if (!text || size == 0)
		return;
	// Example: size 8 and text "Hello world" give n = 7, so "Hello w" is copied and byte 7 keeps
	// the 0 from the memset.
	const size_t n = strnlen(text, size - 1);
	memcpy(member, text, n);
}

// Takes the length from the member's array type, so a caller cannot pass a size that does not
// match the member.
template <size_t N> void CopyText(char (&member)[N], const char* text) { CopyText(member, N, text); }

// The data of a property whose id is current, else null. A property's data
// block stays in place for the property's life, so a silent lock (no time
// stamp, no events) is enough to reach it. A property that someone holds
// locked cannot be reached that way and gives null.
void* CurrentData(IGameDataBase& database, gdb::PropertyId id)
{
	// Id 0 is this file's value for a property that was not made. The checks run in this order so
	// that Lock is reached only for a property that exists and is free.
	if (id == 0 || !database.PropertyExists(id) || database.IsPropertyLocked(id))
		return nullptr;
	// The pointer Lock returns is kept and returned after the unlock; a failed lock gives null and
	// needs no unlock.
	void* data = database.Lock(id, nullptr, nullptr, gdb::kLockSilent);
	if (data)
		database.UnlockWithoutEvents(id);
	return data;
}

// A registered component with one reference that the caller releases, or
// null when the id holds none of that type.
template <class T> T* QueryComponent(base::EINTERFACEID id)
{
	// Every query in this file goes through here under one caller label.
	return base::QueryRegistered<T>(id, "ApplyFrameworkConfig");
}

// Writes straight into the data block that CurrentData gave, so none of these values fires an
// event. The static_casts only narrow and do not clamp: 300 cast to an INT8 keeps its low byte and
// becomes 44.
void FillConfig(gdb::T_CONFIG& c, const CFrameworkConfig& f)
{
	for (const SRenderFlag& flag : kRenderFlags)
		c.*flag.member = static_cast<gdb::INT8>(f.RenderFlags >> flag.bit & 1u);

	c.bFlipMouseButton = static_cast<gdb::INT8>(f.bFlipMouseButton);
	c.LODDistanceOffset = f.LODDistanceOffset;
	c.DisableTM = static_cast<gdb::INT8>(f.disableTerrainMod);
	c.UseShotAOIRange = static_cast<gdb::INT8>(f.UseShotAOIRange);
	c.DebugHelper = static_cast<gdb::UINT32>(f.debugHelper);
	// Font names and mission texts longer than their member are cut to the member's size minus
	// one.
	CopyText(c.ConsoleFontName, f.Console_Font_Name);
	c.ConsoleFontSize = f.Console_Font_Size;
	c.pmap_shownames = static_cast<gdb::INT8>(f.playermap_shownames);
	c.pmap_zoom = f.playermap_zoom;
	c.pmap_transparent = static_cast<gdb::INT8>(f.playermap_transparent);
	c.DebugSensors = static_cast<gdb::INT8>(f.DebugSensors);
	c.MinimalFrameModulo = static_cast<gdb::INT8>(f.MinimalFrameModulo);
	c.SpawnInFirstPerson = static_cast<gdb::INT8>(f.SpawnInFirstPerson);
	c.UseQuadTree = static_cast<gdb::INT8>(f.UseQuadTree);
	c.ParticleLOD = static_cast<gdb::INT8>(f.ParticleLOD);
	c.BuildingRendererBuffered = static_cast<gdb::INT8>(f.BuildingRenderer_Buffered);
	c.BuildingRendererMaxBuffers = static_cast<gdb::INT8>(f.BuildingRenderer_MaxBuffers);
	c.BuildingRendererBufferSize = f.BuildingRenderer_BufferSize;
	c.OcclusionCulling = static_cast<gdb::INT8>(f.TerrainOcclusionCulling);
	c.ShadowMap = static_cast<gdb::INT8>(f.ShadowMap);
	c.ShadowMapRes = static_cast<gdb::INT8>(f.ShadowMapRes);
	c.SoldierNameFadeOut = f.SoldierNameFadeOut;
	c.ActivityRingsFadeOut = f.ActivityRingsFadeOut;
	c.MipMapLOD = f.MipMapLOD;
	c.TerrainTextureSize = static_cast<gdb::INT16>(f.terrainTextureSize);
	CopyText(c.mission, f.mission.c_str());
	c.netrate = static_cast<gdb::UINT16>(f.netrate);

	c.InstancedMeshes.Enable = static_cast<gdb::UINT8>(f.Render_InstancedMeshes);
	c.InstancedMeshes.Render = static_cast<gdb::UINT8>(f.Render_InstancedMeshes_Render);
	c.InstancedMeshes.MaxBytesPerPool = static_cast<gdb::UINT32>(f.Render_InstancedMeshes_MaxBytesPerPool);
	c.InstancedMeshes.MaxShaderConstants = f.Render_InstancedMeshes_MaxShaderConstants;
	c.InstancedMeshes.MinMeshesPerPool = f.Render_InstancedMeshes_MinMeshesPerPool;
	// Without a device nothing can draw them either.
	const IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	// Enable is first taken from the configuration and then forced to 0 when there is no device or
	// the device reports no instancing; the other instancing members keep their configured values.
	if (!device || device->instancingSupported == 0)
		c.InstancedMeshes.Enable = 0;

	c.TerrainShadows.Enable = static_cast<gdb::INT8>(f.Terrain_Shadows);
	c.TerrainShadows.EnableTrees = static_cast<gdb::INT8>(f.Terrain_Shadows_Trees);
	c.TerrainShadows.EnableObjects = static_cast<gdb::INT8>(f.Terrain_Shadows_Objects);
	c.TerrainShadows.Debug = static_cast<gdb::INT8>(f.Terrain_Shadows_Debug);
	c.TerrainShadows.DebugTrees = static_cast<gdb::INT8>(f.Terrain_Shadows_Debug_Trees);
	c.TerrainShadows.DebugObjects = static_cast<gdb::INT8>(f.Terrain_Shadows_Debug_Objects);
	gdb::T_TERRAINSHADOWS_OBJECT& objects = c.TerrainShadows.Objects;
	objects.EnableSoldiers = static_cast<gdb::INT8>(f.Terrain_Shadows_Objects_EnableSoldiers);
	objects.EnableBuildings = static_cast<gdb::INT8>(f.Terrain_Shadows_Objects_EnableBuildings);
	objects.EnableXFiles = static_cast<gdb::INT8>(f.Terrain_Shadows_Objects_EnableXFiles);
	objects.EnableVehicles = static_cast<gdb::INT8>(f.Terrain_Shadows_Objects_EnableVehicles);
	objects.UpdateLatency = f.Terrain_Shadows_Objects_Latency_Update;
	objects.Capacity = f.Terrain_Shadows_Objects_Max;
	objects.LOD0.TextureSize = f.Terrain_Shadows_Objects_LOD_0_TextureSize;
	objects.LOD0.CellSize = f.Terrain_Shadows_Objects_LOD_0_CellSize;
	objects.LOD0.Magnitude = f.Terrain_Shadows_Objects_LOD_0_Magnitude;
	objects.LOD1.TextureSize = f.Terrain_Shadows_Objects_LOD_1_TextureSize;
	objects.LOD1.CellSize = f.Terrain_Shadows_Objects_LOD_1_CellSize;
	objects.LOD1.Magnitude = f.Terrain_Shadows_Objects_LOD_1_Magnitude;
	objects.LOD2.TextureSize = f.Terrain_Shadows_Objects_LOD_2_TextureSize;
	objects.LOD2.CellSize = f.Terrain_Shadows_Objects_LOD_2_CellSize;
	objects.LOD2.Magnitude = f.Terrain_Shadows_Objects_LOD_2_Magnitude;

	c.ConstructionTileLOD.BuildingHighToMed = f.BuildingLodHighToMed;
	c.ConstructionTileLOD.BuildingMedToLow = f.BuildingLodMedToLow;
	c.ConstructionTileLOD.InteriorHighToMed = f.interiorLodHighToMed;
	c.ConstructionTileLOD.InteriorMedToLow = f.interiorLodMedToLow;
	c.ConstructionTileLOD.FenceHighToMed = f.fenceLodHighToMed;
	c.ConstructionTileLOD.FenceMedToLow = f.fenceLodMedToLow;

	c.MeshPool.enabled = static_cast<gdb::INT8>(f.MeshPool_Enabled);
	c.MeshPool.render = static_cast<gdb::INT8>(f.MeshPool_Render);
	c.MeshPool.showmem = static_cast<gdb::INT8>(f.MeshPool_ShowMem);
	c.MeshPool.checkobjects = static_cast<gdb::INT8>(f.MeshPool_CheckObjects);
	c.MeshPool.frame = static_cast<gdb::INT8>(f.MeshPool_Frame);
	c.MeshPool.minFrame = static_cast<gdb::INT8>(f.MeshPool_MinimalFrame);
	c.MeshPool.building = static_cast<gdb::INT8>(f.MeshPool_Building);
	c.MeshPool.fence = static_cast<gdb::INT8>(f.MeshPool_Fence);

	// The member has no room for a terminator after 256 characters: at most
	// 255 are kept.
	CopyText(c.SoundConfig.Provider, f.soundprovider.c_str());
	c.SoundConfig.MusicVolume = f.SoundConfig_MusicVolume;
	c.SoundConfig.EffectsVolume = f.SoundConfig_EffectsVolume;
	c.SoundConfig.VoiceVolume = f.SoundConfig_VoiceVolume;
	c.SoundConfig.EnableChatSounds = static_cast<gdb::INT8>(f.SoundConfig_EnableChatSounds);

	// These members have no field in the framework record. They get the same fixed values each
	// time the configuration is applied.
	c.RenderShotFX = 1;
	c.CreateAISoundTrigger = 1;
	c.WeaponCreateParticleEffect = 1;
	c.CreateEmitter = 1;
	c.RenderTree = 1;
	c.UseImpostor = 1;
	c.RenderFarDistanceDetailMap = 1;
	c.RenderStaticPool = 1;
	c.enableFog = 1;

	// Debug and dump switches start off. dumpGameUnits is later read by the frame function, which
	// dumps once and clears it again.
	c.ShowImpostorTexture = 0;
	c.CreateDIPLog = 0;
	c.ProfileCameraMode = 0;
	c.LocalSoldierGodMode = 0;
	c.fov = 0;
	c.RenderTracks = 0;
	c.AlphaMeshesAsOpaque = 0;
	c.ShowMaterialType = 0;
	c.ShowIK = 0;
	c.NoDrawEvent = 0;
	c.NoPreDrawEvent = 0;
	c.NoGameLogicEvent = 0;
	c.ForceDepthBufferMode = 0;
	c.MultiInstantShotDebug = 0;
	c.ShowOnImpact = 0;
	c.ShowSplashDamage = 0;
	c.ShowBuildingImpact = 0;
	c.DisableStaticPool = 0;
	c.ShowBuildingTileRange = 0.0f;
	c.dumpGameUnits = 0;
	c.dumpStates = 0;
	c.dumpModifications = 0;
	c.CollisionWatch = 0;
	c.ObjectInfoRange = 0.0f;
	c.EnableLightingMeshes = 0;
	c.ProjectileDebug = 0;
	c.OcclusionCullingDebug = 0;

	// The game clock's speed in percent (the frame scales its step by it).
	c.TimeModifier = 100;
	// These are defaults. SpeedX and RangeX are read back by ApplyFrameworkConfig to set the
	// global factors and their inverses.
	c.LODDistance = 1.0f;
	c.GRIndexCnt = 16;
	c.GRVertexCnt = 8;
	c.MinVertices = 32;
	c.DebugRenderDepth = 120;
	c.GameObjectRenderDepth = 120;
	c.TerrainObjectRenderDepth = 120;
	c.MaxDecalNumber = 300;
	c.GRLOD1 = 0.75f;
	c.GRLOD2 = 1.5f;
	c.GRSize = 0.0005f;
	c.GRBLOD = 0.01f;
	c.GRMaxBones = 4;
	c.GrRootLODDistance = 1.5f;
	c.GrAnimLODDistance = 3.5f;
	c.SpeedX = 1.5f;
	c.RangeX = 1.5f;
}

// Any nonzero value becomes 1. A plain cast to INT8 would keep only the low byte, so 256 would
// become 0.
gdb::INT8 Flag(int value) { return value != 0 ? 1 : 0; }

// Fills the server record from the framework record. adminpw and adminport come from the WWW
// password and port, and the three money-spirit times and amounts are spread into their arrays.
void FillServerConfig(gdb::T_SERVERCONFIG& s, const CFrameworkConfig& f)
{
	CopyText(s.servername, f.servername.c_str());
	CopyText(s.adminpw, f.WWWPassword);
	CopyText(s.ipaddress, f.serverip.c_str());
	CopyText(s.portalid, f.portalid.c_str());
	CopyText(s.portalpw, f.portalpw.c_str());
	CopyText(s.serverPassword, f.serverPassword.c_str());
	CopyText(s.roundstats, f.roundstats.c_str());
	CopyText(s.gamemode, f.gamemode.c_str());
	CopyText(s.gamemap, f.gamemap.c_str());
	CopyText(s.rconpw, f.rconpassword.c_str());

	s.maxclients = static_cast<gdb::UINT32>(f.maxclients);
	s.maxclientslocked = static_cast<gdb::UINT16>(f.max_clients_locked);
	s.clienttimeout = f.clienttimeout;
	s.roundStartDelay = static_cast<gdb::UINT8>(f.roundStartDelay);
	s.gameport = f.port;
	s.adminport = static_cast<gdb::UINT16>(f.WWWPort);
	s.portalReconnectTimeout = static_cast<gdb::UINT32>(f.portalReconnectTimeout);
	s.timelimit = static_cast<gdb::UINT32>(f.timelimit);
	s.fraglimit = static_cast<gdb::UINT32>(f.fraglimit);
	s.caplimit = static_cast<gdb::UINT32>(f.caplimit);
	s.roundlimit = static_cast<gdb::UINT32>(f.roundlimit);
	s.conquest_neutraltime = static_cast<gdb::UINT8>(f.conquest_neutraltime);
	s.conquest_conquertime = static_cast<gdb::UINT8>(f.conquest_conquertime);
	s.highpingkick = static_cast<gdb::UINT16>(f.highpingkick);
	s.highpingtime = static_cast<gdb::UINT16>(f.highpingtime);
	s.vehicle_respawn_time = static_cast<gdb::UINT32>(f.vehicle_respawn_time);
	s.player_respawn_time = static_cast<gdb::UINT32>(f.player_respawn_time);
	s.spawnonce_allow_time = static_cast<gdb::UINT32>(f.spawnonce_allow_time);
	s.autoteam = static_cast<gdb::INT8>(f.autoteam);
	s.force_autoteam_on_death_diff = static_cast<gdb::INT8>(f.force_autoteam_on_death_diff);
	s.killmessages = static_cast<gdb::INT8>(f.killmessages);
	s.respawntimer_start = static_cast<gdb::INT16>(f.respawntimer_start);
	s.respawntimer_increment = static_cast<gdb::INT16>(f.respawntimer_increment);
	s.hardborder = f.hardborder;
	s.bordertype = static_cast<gdb::INT8>(f.bordertype);
	s.aoi_min = f.aoi_min;
	s.aoi_max = f.aoi_max;
	s.teamkill_killsuntilkick = f.teamkill_killsuntilkick;
	s.teamkill_period = f.teamkill_period;
	s.mirrordamage_directhit = f.mirrordamage_directhit;
	s.mirrordamage_splash = f.mirrordamage_splash;
	s.vote_timeout = f.vote_timeout;
	s.teamchange_disable_time = f.teamchange_disable_time;
	s.pricing_rifles = f.pricing_rifles;
	s.pricing_vehicles = f.pricing_vehicles;
	s.pricing_flyer = f.pricing_flyer;
	s.buy_sell_ratio = f.buy_sell_ratio;
	s.vehicle_destruction_cash_percentage = f.vehicle_destruction_cash_percentage;
	s.start_amount = f.start_amount;
	s.start_team_amount = f.start_team_amount;
	s.round_time_change = f.round_time_change;
	s.moneyspirit1_enabled = static_cast<gdb::INT8>(f.moneyspirit1_enabled);
	s.moneyspirit1_time[0] = static_cast<gdb::INT16>(f.moneyspirit1_time1);
	s.moneyspirit1_time[1] = static_cast<gdb::INT16>(f.moneyspirit1_time2);
	s.moneyspirit1_time[2] = static_cast<gdb::INT16>(f.moneyspirit1_time3);
	s.moneyspirit1_amount[0] = f.moneyspirit1_amount1;
	s.moneyspirit1_amount[1] = f.moneyspirit1_amount2;
	s.moneyspirit1_amount[2] = f.moneyspirit1_amount3;
	s.showcompass = static_cast<gdb::INT8>(f.showcompass);
	s.hideplayernames = static_cast<gdb::INT8>(f.hideplayernames);
	s.spawn_safety_time = static_cast<gdb::UINT32>(f.spawn_safety_time);
	s.RecoilScale = f.RecoilScale;
	s.BreathScale = f.BreathScale;
	s.ReticleAccuracy = f.ReticleAccuracy;
	s.markC4 = f.displayC4Marker;
	s.globalDamageScale = f.globalDamageScale;
	s.globalAccuracyScale = f.globalAccuracyScale;
	s.reloadSpeedScale = f.reloadSpeedScale;
	s.whatToDoWithCheater = static_cast<gdb::UINT8>(f.whatToDoWithCheater);
	s.teamkill_suspend = Flag(f.teamkill_suspend);
	s.teamkill_ban = Flag(f.teamkill_ban);
	s.mirrordamage_enabled = Flag(f.mirrordamage_enabled);

	// The members from here on are not in the framework record and always get these fixed values.
	s.TQItemGodMode = 0;
	s.NoAmmo = 0;
	s.forcedCameraMode = 0;
	s.runningspeedmultiplier = 1.0f;
	s.threatInd = 3;
	s.sniperInvisible = 1;
	s.vehicleLock = 1;
	s.alwaysParachute = 1;
	s.lockAfterPurchasing = 20;
	s.lockAfterLeaving = 10;
	s.zoomedAccuracyScale = 0.15f;
	s.grenadeDeletionTimeout = 5;
}

// The server's or the client's configuration property in folder, filled
// and unlocked (which fires its events); its id, or 0.
gdb::PropertyId CreateServerConfig(IGameDataBase& database, gdb::FolderId folder, const CFrameworkConfig& f)
{
	gdb::PropertyId id = 0;
	// A server asks the message system for the property. A client makes its own property in the
	// database and remembers its id for the handler.
	if (base::blGlobal.bIsServer) {
		// The message system gives it a fixed id, which the clients take over.
		if (gdb::IMsgSys* msgsys = QueryComponent<gdb::IMsgSys>(base::IID_MSGSYS)) {
			id = msgsys->CreateProperty(folder, kServerConfigName, gdb::fccT_SERVERCONFIG, 1);
			msgsys->Release();
		} else {
			logging.Log(base::LOG_ERROR, "ApplyFrameworkConfig: no message system, \"%s\" not created",
			            kServerConfigName);
		}
	} else {
		id = database.CreateProperty(folder, kClientConfigName, gdb::fccT_SERVERCONFIG, 1);
		// Set even when creation gave 0, in which case the handler has no client record to fall
		// back to.
		s_ClientConfigId = id;
	}
	if (id == 0)
		return 0;
	// A normal lock with flags 0, unlike the silent one in CurrentData, so the Unlock after
	// filling fires the property's events. If the lock fails, the id is still returned but the
	// record stays unfilled.
	if (auto* record = static_cast<gdb::T_SERVERCONFIG*>(database.Lock(id, nullptr, nullptr, 0))) {
		FillServerConfig(*record, f);
		database.Unlock(id);
	}
	return id;
}

}  // namespace

void ApplyProcessorExtensions(bool sse, bool sse2, bool threeDNow)
{
	base::osGlobal.bSSE = sse;
	base::osGlobal.bSSE2 = sse && sse2;
	base::osGlobal.b3DNow = !sse && threeDNow;
	// BrellAssert is raised when its condition is true, so here it fires only when neither SSE nor
	// 3DNow! was found.
	app.BrellAssert(!sse && !threeDNow, "Neither SSE nor 3DNow! processor extension are found!.");
}

void EventHandler_fccSERVERCONFIG(gdb::EgdbEvent event, void*, gdb::PropertyId id, long)
{
	IGameDataBase* database = IGameDataBase::m_pSingleton;
	if (!database)
		return;
	base::SGlobal& g = base::blGlobal;
	// pServerConfig is null if the property is locked by someone at the moment it is initialised.
	if (event == gdb::gdbEventInitialised) {
		g.idServerConfig = static_cast<uint32_t>(id);
		g.pServerConfig = CurrentData(*database, id);
	} else if (event == gdb::gdbEventDeleting) {
		if (id != 0 && id == s_ClientConfigId) {
			// The client's own record is going: nothing is left to fall back
			// to, and a pointer to it would outlive its data.
			s_ClientConfigId = 0;
			// The test matches by id or by data pointer, so the pair is cleared whenever either
			// refers to the client's record. When the server's property is current, neither
			// matches and the pair is left as it is.
			if (g.idServerConfig == static_cast<uint32_t>(id) || g.pServerConfig == CurrentData(*database, id)) {
				g.idServerConfig = 0;
				g.pServerConfig = nullptr;
			}
			return;
		}
		// Any other "scfg" property being deleted, which means the server's, makes the client's
		// own record current again. On a server s_ClientConfigId is 0, so CurrentData gives null.
		g.idServerConfig = 0;
		g.pServerConfig = CurrentData(*database, s_ClientConfigId);
	}
}

void ApplyFrameworkConfig()
{
	const CFrameworkConfig* f = base::pFrameworkConfig;
	IGameDataBase* database = IGameDataBase::m_pSingleton;
	if (!f || !database) {
		// When both are missing, f is null and the message names the configuration record.
		logging.Log(base::LOG_ERROR, "ApplyFrameworkConfig: %s missing, configuration not applied",
		            f ? "game database" : "configuration record");
		return;
	}
	base::SGlobal& g = base::blGlobal;
	// Cleared so that a repeated call does not keep a client id from an earlier run.
	s_ClientConfigId = 0;

	// 1. "\Config\Config".
	const gdb::FolderId folder = database->CreateFolder(0, kConfigFolder);
	// If CreateFolder or CreateProperty fails, the id is 0, pConfig becomes null and steps 3 and 4
	// below are skipped.
	const gdb::PropertyId configId = database->CreateProperty(folder, kConfigName, gdb::fccT_CONFIG, 1);
	g.idConfig = static_cast<uint32_t>(configId);
	g.pConfig = CurrentData(*database, configId);
	g.bCheckMsgBox = f->bShowBCheck != 0;

	// 2. "\Config\GDBDebug": no property is traced.
	g.bDebugOverlay = false;
	const gdb::PropertyId debugId = database->CreateProperty(folder, kGDBDebugName, gdb::fccT_GDBDEBUG, 1);
	g.idGDBDebug = static_cast<uint32_t>(debugId);
	g.pGDBDebug = CurrentData(*database, debugId);
	if (auto* debug = static_cast<gdb::T_GDBDEBUG*>(g.pGDBDebug))
		debug->LogChanges = 0;

	// 3., 4. The client configuration record, written in place without
	// events, and the speed and range factors taken from it.
	if (auto* config = static_cast<gdb::T_CONFIG*>(g.pConfig)) {
		// Written through the pointer that CurrentData gave, so these values fire no events.
		FillConfig(*config, *f);
		g.SpeedX = config->SpeedX;
		g.RangeX = config->RangeX;
		// With the fixed 1.5 from FillConfig, both inverses come out at about 0.667.
		g.SpeedXInv = 1.0f / g.SpeedX;
		g.RangeXInv = 1.0f / g.RangeX;
	}

	// 5.
	ApplyProcessorExtensions(sse3dnow::is_SSE_available() != 0, sse3dnow::is_SSE2_available() != 0,
	                         sse3dnow::is_3DNow_available() != 0);

	// 6., 7. The server's or the client's configuration.
	const gdb::PropertyId serverId = CreateServerConfig(*database, folder, *f);
	// Set here directly because the handler is registered only in step 9, so it did not see the
	// events fired while the property was filled.
	g.idServerConfig = static_cast<uint32_t>(serverId);
	g.pServerConfig = CurrentData(*database, serverId);

	// 8. The server replicates its configuration.
	if (g.bIsServer) {
		if (auto* network = QueryComponent<INetworkService>(base::IID_NETWORKSERVICE)) {
			// Null: the service's own set-property handler.
			network->SetPropertyHandler(gdb::fccT_SERVERCONFIG, nullptr);
			// With id 0 the set-property handler is still installed, but nothing is added for
			// replication.
			if (serverId != 0)
				network->AddNetProperty(serverId, 0, 0, 0, 0);
			network->Release();
		} else {
			logging.Log(base::LOG_ERROR, "ApplyFrameworkConfig: no network service, \"%s\" not replicated",
			            kServerConfigName);
		}
	}

	// 9.
	database->RegisterEventHandler(gdb::fccT_SERVERCONFIG, nullptr, &EventHandler_fccSERVERCONFIG);

	// 10.
	if (auto* textures = QueryComponent<IBrellTextureManager>(base::IID_TEXTUREMANAGER)) {
		// Each outcome is followed by a release or a warning; no texture manager does not stop the
		// configuration from being applied.
		textures->RegisterConfigHandler();
		textures->Release();
	} else {
		logging.Log(base::LOG_WARN, "ApplyFrameworkConfig: no texture manager to watch the configuration");
	}

	// 11.
	g.StateFlags &= ~static_cast<uint32_t>(base::SGlobal::ResetAfterRestore);

	// %x prints both ids in hex; a 0 there shows a property that was not made.
	logging.Log(base::LOG_INFO, "Configuration applied: Config %x, %s %x", static_cast<unsigned>(configId),
	            g.bIsServer ? kServerConfigName : kClientConfigName, static_cast<unsigned>(serverId));
}
