// The engine's one configuration record, reached through base::pFrameworkConfig.
//
// The constructor sets every built-in default. LoadIni then reads a fixed
// chain of INI files below a base path (see LoadIni) and the command line;
// each section read uses the values already held as its defaults, so a later
// file or section changes only the keys it holds. A missing file, section or
// key changes nothing; a malformed file is reported in the log and its good
// lines are still read. The start-up then copies the record into the game
// database, and the record is not written again except by Reload.
//
// Fields named like their keys hold the key's value ("Render.InstancedMeshes.
// MaxBytesPerPool" becomes Render_InstancedMeshes_MaxBytesPerPool); fields the
// built-in table gives no value start at 0. Password fields are registered
// with the log's secrets whenever they are set, so no line ever shows them;
// never log the record as a whole.
//
// Main thread only: the record has no lock, GetComputerNameString answers in
// a static buffer.
#pragma once

#include "base/Array.h"
#include "base/String.h"

#include <cstdint>

namespace os {
class CIniFile;
}

namespace base {

constexpr int kBasePathChars = 499;
constexpr int kUserNameChars = 31;
constexpr int kMainScriptChars = 63;
constexpr int kWWWPasswordChars = 255;
constexpr int kConsoleFontNameChars = 4;
constexpr int kConsoleSwitchChars = 255;
constexpr int kComputerNameChars = 255;
constexpr int kLogFilterChars = 252;
constexpr uint32_t kRenderFlagsDefault = 0x98FFB;
constexpr uint32_t kRenderGrassBit = 0x4;
constexpr uint32_t kLogFilterDefault = 8;
// The 3D sound provider the configuration names when it names none.
constexpr const char* kDefaultSoundProvider = "Miles Fast 2D Positional Audio";
// The vendor id of LoadIni when the adapter was not asked: no first-run setup.
constexpr uint32_t kNoDisplayAdapter = 0xFFFFFFFFu;

class CFrameworkConfig
{
public:
	CFrameworkConfig();
	virtual ~CFrameworkConfig();
	CFrameworkConfig(const CFrameworkConfig&) = delete;
	CFrameworkConfig& operator=(const CFrameworkConfig&) = delete;

	// Reads, with "%s" the base path:
	//  1. the user name: "Name" of [User] in "%sUser.ini";
	//  2. "%sConfig.ini" [default]; then "-user:NAME" arguments (the last one
	//     wins) name the user; "%sConfig.ini" [user];
	//  3. for the user "server" (any case) "%sServer.ini" [server];
	//  4. "-safemode" sets the safe-mode flag;
	//  5. "%sDevConfig.ini" [default] and [user]; "%sUser.ini" [default] and
	//     [user]; "%sAutorun.ini" [KorvathQuarrow];
	//  6. unless vendor is kNoDisplayAdapter, the first-run setup: while
	//     "AutoConfig" of [Default] in "%sLanchedFirstTime.ini" is not 0 (or
	//     "%soptions.ini" is missing) it is set to 0 and the profile named
	//     for the adapter in "%sAutoConfig.ini" is copied from
	//     "%sAutoConfig\NAME.ini" over "%soptions.ini";
	//  7. "%soptions.ini" [video], [audio], [network], [misc], or in safe mode
	//     "%ssafemode.ini" [video], [audio], [network] (and the log is then
	//     written to a file with the start-up category);
	//  8. "-script:NAME", "-lang:CODE" (any case) and "-lanonly" (any case);
	//     without a script name, the user name or "ZozoZadav" names it.
	// A base path longer than kBasePathChars is refused (false, logged).
	bool LoadIni(const char* basePath, int argc, char** argv, uint32_t vendor, uint32_t device, uint32_t textures);
	// LoadIni again with the stored base path and command line. The first-run
	// setup is not repeated: start-up did it with the adapter's real values.
	bool Reload();

	// The computer name (at most kComputerNameChars characters), in a static buffer.
	static const char* GetComputerNameString();

	// The stored command line.
	int ArgumentCount() const { return m_Argc; }
	const char* Argument(int i) const { return i >= 0 && i < m_Argc ? m_ppArgv[i] : nullptr; }
	const char* BasePath() const { return m_szBasePath; }

	// --- State of the chain ---
	char szUserName[kUserNameChars + 1] = {};
	bool bSafeMode = false;
	uint32_t ip = 0;                      // key "ip": a.b.c.d, most significant byte first
	TObjectArray<CString> itemfilter;     // keys "itemfilter1", "itemfilter2", ...
	uint32_t RenderFlags = kRenderFlagsDefault;  // bit 2 is key "RenderGrass"
	uint32_t LogFilter = kLogFilterDefault;      // key "logfilter"

	// --- Rendering, terrain shadows and mesh pools ---
	int Render_InstancedMeshes = 0;         // the switch; key "Render.InstancedMeshes" sets both
	int Render_InstancedMeshes_Render = 1;  // the render switch
	int Render_InstancedMeshes_MaxBytesPerPool = 2097152;
	uint16_t Render_InstancedMeshes_MaxShaderConstants = 96;
	uint8_t Render_InstancedMeshes_MinMeshesPerPool = 20;
	uint8_t Terrain_Shadows = 1;
	uint8_t Terrain_Shadows_Debug = 0;
	uint8_t Terrain_Shadows_Trees = 1;
	uint8_t Terrain_Shadows_Debug_Trees = 0;
	uint8_t Terrain_Shadows_Objects = 0;
	uint8_t Terrain_Shadows_Debug_Objects = 0;
	int Terrain_Shadows_Objects_LOD_0_TextureSize = 128;
	int Terrain_Shadows_Objects_LOD_1_TextureSize = 256;
	int Terrain_Shadows_Objects_LOD_2_TextureSize = 512;
	int Terrain_Shadows_Objects_LOD_0_CellSize = 32;
	int Terrain_Shadows_Objects_LOD_1_CellSize = 128;
	int Terrain_Shadows_Objects_LOD_2_CellSize = 256;
	float Terrain_Shadows_Objects_LOD_0_Magnitude = 0.0005f;
	float Terrain_Shadows_Objects_LOD_1_Magnitude = 0.005f;
	float Terrain_Shadows_Objects_LOD_2_Magnitude = 0.1f;
	uint8_t Terrain_Shadows_Objects_EnableSoldiers = 1;
	uint8_t Terrain_Shadows_Objects_EnableBuildings = 1;
	uint8_t Terrain_Shadows_Objects_EnableXFiles = 1;
	uint8_t Terrain_Shadows_Objects_EnableVehicles = 1;
	int Terrain_Shadows_Objects_Max = 256;
	int Terrain_Shadows_Objects_Latency_Update = 500;
	uint8_t MeshPool_Enabled = 0;
	uint8_t MeshPool_Render = 0;
	uint8_t MeshPool_ShowMem = 0;
	uint8_t MeshPool_Frame = 0;
	uint8_t MeshPool_MinimalFrame = 0;
	uint8_t MeshPool_Building = 0;
	uint8_t MeshPool_Fence = 0;
	uint8_t MeshPool_CheckObjects = 0;
	int BuildingRenderer_Buffered = 1;
	uint8_t BuildingRenderer_MaxBuffers = 6;
	uint16_t BuildingRenderer_BufferSize = 16383;

	// --- Console, user interface and display ---
	char Console_Font_Name[kConsoleFontNameChars + 1] = {'c', 'o', 'n', 's', 0};
	uint8_t Console_Font_Size = 0;
	uint8_t TerrainOcclusionCulling = 1;
	// The shadow map of the objects' projected shadows: on or off, and its
	// level (1 off, 2..6 give 64..1024 pixels).
	uint8_t ShadowMap = 0;
	uint8_t ShadowMapRes = 5;
	float SoldierNameFadeOut = 20.0f;
	float ActivityRingsFadeOut = 20.0f;
	uint8_t DebugSensors = 0;
	int playermap_transparent = 1;
	int playermap_shownames = 0;
	float playermap_zoom = 1.0f;
	int ShowMenu = 0;
	uint16_t MipMapLOD = 0;
	int bLoadXFilesOnDemand = 1;
	int ShadowLimitAngle = 10;
	int ShadowDarknessLimit = 64;
	int EnableTriLinearFiltering = 1;
	int AlphaRefValue = 30;
	int showEndScreenTimeMS = 0;
	int memoryLogRateMS = 0;
	int bShowBCheck = 0;
	float treeSplashDamageResistanceScaleFactor = 1.4f;
	int debugHelper = 0;
	int bFlipMouseButton = 0;
	float LODDistanceOffset = -1.0f;
	int bPlayIntro = 1;
	int MinimalFrameModulo = 1;
	int SpawnInFirstPerson = 0;
	int UseQuadTree = 0;
	int EnableDXT1 = 0;
	int EnableDXT1a = 0;
	int EnableDXT3 = 0;
	int WWWPort = 0;
	int WWWBytesPerSecond = 1024;
	char WWWPassword[kWWWPasswordChars + 1] = "mandolinfig";  // a setting; change it
	CString WWWBindAddress;  // the administration server's address; "" any
	int bTest2D = 0;
	char szMainScript[kMainScriptChars + 1] = {};
	float BuildingLodHighToMed = 0.0f;
	float BuildingLodMedToLow = 0.0f;
	float fenceLodHighToMed = 4.0f;
	float fenceLodMedToLow = 8.0f;
	float interiorLodHighToMed = 0.0f;
	float interiorLodMedToLow = 0.0f;
	int stencilBufferShadowColor = 128;
	int TextureShadowColor = 0;
	float shadowDirectionX = 0.0f;
	float shadowDirectionY = 0.0f;
	float shadowDirectionZ = 0.0f;
	int terrainTextureSize = 0;
	int weatherState = 0;
	int weatherTime = 12;
	int screenWidth = 800;
	int screenHeight = 600;
	int screenBPP = 0;
	int FullScreenRefreshRate = 0;
	int windowMode = 1;

	// --- Network and server administration ---
	int clienttimeout = 10;
	int synchtimeout = 10;
	uint16_t port = 20000;
	CString servername;
	int maxclients = 16;
	int max_clients_locked = 0;
	int roundStartDelay = 0;
	int netrate = 4000;
	int minrate = 3000;
	int maxrate = 25000;
	int keepalivetimeout = 4000;
	int keepalivechecks = 5;
	int lanrate = 25000;
	int netrateModem = 4000;
	int netrateISDN = 4500;
	int netrateDSL = 10000;
	int netrateLAN = 25000;
	int timelimit = 0;
	int fraglimit = 0;
	int caplimit = 0;
	int roundlimit = 0;
	int conquest_neutraltime = 5;
	int conquest_conquertime = 15;
	CString gamemode;
	CString mission;
	CString gamemap;
	float hardborder = 10.0f;
	int bordertype = 0;
	int aoi_min = 15;
	int aoi_max = 100;
	int killmessages = 1;
	int showcompass = 2;
	int hideplayernames = 0;
	int teamkill_killsuntilkick = 3;
	int teamkill_period = 1;
	int teamkill_ban = 0;
	int teamkill_suspend = 0;
	int vote_timeout = 120;
	int highpingkick = 0;
	int highpingtime = 0;
	int teamchange_disable_time = 120;
	int vehicle_respawn_time = 0;
	int player_respawn_time = 10;
	int spawnonce_allow_time = 90;
	int spawn_safety_time = 5;
	int autoteam = 0;
	int force_autoteam_on_death_diff = 0;
	int round_time_change = 0;
	int respawntimer_start = 10;
	int respawntimer_increment = 2;
	CString rconpassword;
	CString rconClientPassword;
	// The password a client's "-init:connect:" join logs in with.
	CString joinpassword;
	CString serverip;
	int serverlanonly = 1;
	CString portalid;
	CString portalpw;
	int portalReconnectTimeout = 10000;
	int portalUpdateDelta = 300000;

	// --- Game rules ---
	CString serverPassword;
	CString roundstats;
	int moneyspirit1_enabled = 0;
	int moneyspirit1_time1 = 5;
	int moneyspirit1_time2 = 8;
	int moneyspirit1_time3 = 15;
	int moneyspirit1_amount1 = 2500;
	int moneyspirit1_amount2 = 2500;
	int moneyspirit1_amount3 = 20000;
	int weaponremoval_0_1000 = 30;
	int weaponremoval_1000_3000 = 60;
	int weaponremoval_3000_5000 = 120;
	int weaponremoval_5000 = 180;
	float waypointsize_distance1 = 10.0f;
	float waypointsize_distance2 = 50.0f;

	// --- Items, sound, input and water ---
	CString soundprovider;
	float SoundConfig_MusicVolume = 1.0f;
	float SoundConfig_EffectsVolume = 1.0f;
	float SoundConfig_VoiceVolume = 1.0f;
	int SoundConfig_EnableChatSounds = 1;
	float m_pitch = 0.022f;
	float m_yaw = 0.022f;
	float sensitivity = 10.0f;
	int waterColor1r = 0;
	int waterColor1g = 0;
	int waterColor1b = 0;
	int waterColor2r = 0;
	int waterColor2g = 0;
	int waterColor2b = 0;
	int MinWaterDelay = 100;
	int bFileChangeListener = 0;
	int waterLeft = 11000;
	int waterTop = 11000;
	int waterRight = 11400;
	int waterBottom = 11400;
	uint16_t waterLevel = 130;
	int maxMods = 16;
	int useSplashDamage = 1;
	int mirrordamage_enabled = 0;

	// --- Damage, economy and logging ---
	float mirrordamage_directhit = 1.0f;
	float mirrordamage_splash = 1.0f;
	float globalDamageScale = 1.0f;
	float pricing_rifles = 1.0f;
	float pricing_vehicles = 1.0f;
	float pricing_flyer = 1.0f;
	float buy_sell_ratio = 3.0f;
	float vehicle_destruction_cash_percentage = 0.3f;
	int start_amount = 1200;
	int start_team_amount = 0;
	int quitUsingStrC = 0;
	int AddLogInfosToCrashLog = 1;
	int lognofile = 0;
	int lognoconsole = 0;
	int maxlogs = 10;

	// --- Miscellaneous ---
	int disableTerrainMod = 0;
	int ParticleLOD = 0;
	CString language;
	uint8_t displayC4Marker = 1;
	uint8_t UseShotAOIRange = 1;
	CString ConsoleDefaultFont;
	CString ConsoleDefaultPrompt;
	CString ConsoleTeamPrompt;
	// The console's hidden switch of the developer commands: a secret phrase,
	// compared whole and never logged; empty turns the switch off.
	CString ConsoleDeveloperSwitch;
	float globalAccuracyScale = 1.0f;
	float reloadSpeedScale = 0.5f;
	int allowedWeapons = 0;
	int whatToDoWithCheater = 32;
	float RecoilScale = 1.0f;
	float BreathScale = 1.0f;
	float ReticleAccuracy = 1.0f;
	int trafficLogEnabled = 0;
	int trafficLogUpdatesPerSecond = 10;

	// --- External programs, skipped when absent ---
	CString IntroVideoPlayer;   // run with each intro video, below the install folder
	CString CompanionProgram;   // started at close on a client

private:
	// Reads every key from one section of a loaded file.
	void LoadSection(const os::CIniFile& ini, const char* section);
	void RunFirstTimeSetup(uint32_t vendor, uint32_t device, uint32_t textures);
	bool StoreCommandLine(int argc, char** argv);
	void FreeCommandLine();
	void RegisterSecrets() const;

	char m_szBasePath[kBasePathChars + 1] = {};
	bool m_bLoaded = false;
	int m_Argc = 0;
	char** m_ppArgv = nullptr;
};

extern CFrameworkConfig* pFrameworkConfig;

}  // namespace base
