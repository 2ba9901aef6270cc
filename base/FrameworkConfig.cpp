/*
 * Fills the framework configuration record from a chain of INI files and the command line. LoadIni
 * fixes the base path and a copy of the arguments. It then calls LoadSection on sections of
 * User.ini, Config.ini, Server.ini (for the server user only), DevConfig.ini, Autorun.ini, and
 * options.ini or safemode.ini, in a fixed order, so a key in a later section generally overrides
 * an earlier one; command-line options come last. LoadSection walks the kKeys table, and each
 * row's kind and rule decide how text becomes a field value and when the old value is kept. Bad
 * network texts are remembered per record in a global list that IsInvalidNetworkKey queries.
 */
#include "base/FrameworkConfig.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "base/NetworkSettings.h"
#include "platform/heapwarden/Heapwarden.h"
#include "platform/net/Net.h"
#include "platform/os/Ini.h"
#include "platform/os/Os.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace base {

CFrameworkConfig* pFrameworkConfig = nullptr;

namespace {

using C = CFrameworkConfig;

// LoadSection's shared text buffer holds this many characters plus the terminator; every Text
// row's limit, and each 255-character read, fits within it.
constexpr int kMaxTextChars = 255;      // the longest text key
constexpr int kProfileNameChars = 255;  // first-run profile names
// OR-ed into LogFilter in safe mode, after all sections are read.
constexpr uint32_t kSafeModeLogBits = LOG_APPSTARTUP;
// OR-ed into whatToDoWithCheater when showCheater reads exactly 1.
constexpr int kCheaterBit = 0x20;
constexpr const char* kConsoleFontDefault = "cons";
// The script name used when neither the INI chain, the command line nor a user name gave one.
constexpr const char* kDefaultScriptName = "ZozoZadav";
constexpr const char* kConsoleSwitchDefault = "Kalte_Winde_Wehen_Im_Norden";  // a setting; change it

// --- The key table: every key LoadSection reads, in the order it reads them ---

enum class EKind : uint8_t
{
	Int,          // 32-bit integer
	Int8,         // integer, low 8 bits kept
	Int16,        // integer, low 16 bits kept
	Flag,         // integer stored as 0 or 1
	Real,         // decimal text
	Tenths,       // integer × 0.1; -1 keeps
	FromInt,      // integer as a real; -1 keeps
	Thousandths,  // integer / 1000
	Text,         // text, kept when the entry is empty
	Special,      // a rule of its own
};

enum class ERule : uint8_t
{
	None,          // the current value is the default of the read
	ZeroDefault,   // 0 is the default of every read
	KeepMinus1,    // -1 is the default, and a result of -1 keeps the value
	AtLeast,       // at least A
	Clamp,         // A..B
	BelowGives,    // below A gives B
	AtLeastField,  // at least the value of Other (read earlier)
	PositiveOnly,  // only values above 0 are taken
	PositiveFlag,  // 1 or more gives 1, else 0
	MaxClients,    // 0 or less gives 8, above 99 gives 99
	GamePort,      // below A gives B, but the text "0" itself stays 0 (the system chooses)
};

enum class ESpecial : uint8_t
{
	InstancedMeshes,
	ConsoleFontName,
	ShowMenu,
	WWWPassword,
	MainScript,
	Address,
	HardBorder,
	ItemFilter,
	SoundProvider,
	LogFilter,
	RenderGrass,
	ShowCheater,
	ConsoleSwitch,
};

// One row of the key table: the key, how its text is read (Kind), how the value is limited (Rule,
// with bounds A and B), and a member pointer to the field. Only the pointer that Kind uses is set;
// the others stay null, and Special rows set none.
struct SKeyRow
{
	const char* Key;
	EKind Kind;
	ERule Rule = ERule::None;
	int A = 0;
	int B = 0;
	int C::*Int = nullptr;
	uint8_t C::*U8 = nullptr;
	uint16_t C::*U16 = nullptr;
	float C::*Real = nullptr;
	CString C::*Text = nullptr;
	int C::*Other = nullptr;
	// Read only for Special rows; for the others the default is never looked at.
	ESpecial Special = ESpecial::InstancedMeshes;
	// A Secret text is handed to logging.AddSecret as soon as it is read.
	bool Secret = false;
};

// Row builders with designated initializers; every member a builder does not name keeps its
// default above.
constexpr SKeyRow Int(const char* key, int C::*f, ERule rule = ERule::None, int a = 0, int b = 0)
{
	return {.Key = key, .Kind = EKind::Int, .Rule = rule, .A = a, .B = b, .Int = f};
}
constexpr SKeyRow AtLeastOf(const char* key, int C::*f, int C::*other)
{
	return {.Key = key, .Kind = EKind::Int, .Rule = ERule::AtLeastField, .Int = f, .Other = other};
}
constexpr SKeyRow Int8(const char* key, uint8_t C::*f, ERule rule = ERule::None)
{
	return {.Key = key, .Kind = EKind::Int8, .Rule = rule, .U8 = f};
}
constexpr SKeyRow Int16(const char* key, uint16_t C::*f, ERule rule = ERule::None, int a = 0, int b = 0)
{
	return {.Key = key, .Kind = EKind::Int16, .Rule = rule, .A = a, .B = b, .U16 = f};
}
constexpr SKeyRow Flag(const char* key, int C::*f, ERule rule = ERule::None)
{
	return {.Key = key, .Kind = EKind::Flag, .Rule = rule, .Int = f};
}
constexpr SKeyRow Real(const char* key, float C::*f)
{
	return {.Key = key, .Kind = EKind::Real, .Real = f};
}
constexpr SKeyRow Tenths(const char* key, float C::*f)
{
	return {.Key = key, .Kind = EKind::Tenths, .Real = f};
}
constexpr SKeyRow FromInt(const char* key, float C::*f)
{
	return {.Key = key, .Kind = EKind::FromInt, .Real = f};
}
constexpr SKeyRow Thousandths(const char* key, float C::*f)
{
	return {.Key = key, .Kind = EKind::Thousandths, .Real = f};
}
constexpr SKeyRow Text(const char* key, CString C::*f, int chars, bool secret = false)
{
	return {.Key = key, .Kind = EKind::Text, .A = chars, .Text = f, .Secret = secret};
}
constexpr SKeyRow Special(const char* key, ESpecial special)
{
	return {.Key = key, .Kind = EKind::Special, .Special = special};
}

// One-letter shorthands that keep the table rows short: K keeps the value on -1, Z makes 0 the
// read default, and L is a lower bound given in A.
constexpr ERule K = ERule::KeepMinus1;
constexpr ERule Z = ERule::ZeroDefault;
constexpr ERule L = ERule::AtLeast;

// Order matters within one pass: an AtLeastOf row reads the field of the row it names, so that row
// must come earlier to contribute this section's value; e.g. maxrate follows minrate.
const SKeyRow kKeys[] = {
	// Rendering, terrain shadows and mesh pools
	Special("Render.InstancedMeshes", ESpecial::InstancedMeshes),
	Int("Render.InstancedMeshes.MaxBytesPerPool", &C::Render_InstancedMeshes_MaxBytesPerPool),
	Int16("Render.InstancedMeshes.MaxShaderConstants", &C::Render_InstancedMeshes_MaxShaderConstants),
	Int8("Render.InstancedMeshes.MinMeshesPerPool", &C::Render_InstancedMeshes_MinMeshesPerPool),
	Int8("Terrain.Shadows", &C::Terrain_Shadows),
	Int8("Terrain.Shadows.Debug", &C::Terrain_Shadows_Debug),
	Int8("Terrain.Shadows.Trees", &C::Terrain_Shadows_Trees),
	Int8("Terrain.Shadows.Debug.Trees", &C::Terrain_Shadows_Debug_Trees),
	Int8("Terrain.Shadows.Objects", &C::Terrain_Shadows_Objects),
	Int8("Terrain.Shadows.Debug.Objects", &C::Terrain_Shadows_Debug_Objects),
	Int("Terrain.Shadows.Objects.LOD.0.TextureSize", &C::Terrain_Shadows_Objects_LOD_0_TextureSize),
	Int("Terrain.Shadows.Objects.LOD.1.TextureSize", &C::Terrain_Shadows_Objects_LOD_1_TextureSize),
	Int("Terrain.Shadows.Objects.LOD.2.TextureSize", &C::Terrain_Shadows_Objects_LOD_2_TextureSize),
	Int("Terrain.Shadows.Objects.LOD.0.CellSize", &C::Terrain_Shadows_Objects_LOD_0_CellSize),
	Int("Terrain.Shadows.Objects.LOD.1.CellSize", &C::Terrain_Shadows_Objects_LOD_1_CellSize),
	Int("Terrain.Shadows.Objects.LOD.2.CellSize", &C::Terrain_Shadows_Objects_LOD_2_CellSize),
	Real("Terrain.Shadows.Objects.LOD.0.Magnitude", &C::Terrain_Shadows_Objects_LOD_0_Magnitude),
	Real("Terrain.Shadows.Objects.LOD.1.Magnitude", &C::Terrain_Shadows_Objects_LOD_1_Magnitude),
	Real("Terrain.Shadows.Objects.LOD.2.Magnitude", &C::Terrain_Shadows_Objects_LOD_2_Magnitude),
	Int8("Terrain.Shadows.Objects.EnableSoldiers", &C::Terrain_Shadows_Objects_EnableSoldiers),
	Int8("Terrain.Shadows.Objects.EnableBuildings", &C::Terrain_Shadows_Objects_EnableBuildings),
	Int8("Terrain.Shadows.Objects.EnableXFiles", &C::Terrain_Shadows_Objects_EnableXFiles),
	Int8("Terrain.Shadows.Objects.EnableVehicles", &C::Terrain_Shadows_Objects_EnableVehicles),
	Int("Terrain.Shadows.Objects.Max", &C::Terrain_Shadows_Objects_Max),
	Int("Terrain.Shadows.Objects.Latency.Update", &C::Terrain_Shadows_Objects_Latency_Update),
	Int8("MeshPool.Enabled", &C::MeshPool_Enabled, Z),
	Int8("MeshPool.Render", &C::MeshPool_Render, Z),
	Int8("MeshPool.ShowMem", &C::MeshPool_ShowMem, Z),
	Int8("MeshPool.Frame", &C::MeshPool_Frame, Z),
	Int8("MeshPool.MinimalFrame", &C::MeshPool_MinimalFrame, Z),
	Int8("MeshPool.Building", &C::MeshPool_Building, Z),
	Int8("MeshPool.Fence", &C::MeshPool_Fence, Z),
	Int8("MeshPool.CheckObjects", &C::MeshPool_CheckObjects, Z),
	Flag("BuildingRenderer.Buffered", &C::BuildingRenderer_Buffered),
	Int8("BuildingRenderer.MaxBuffers", &C::BuildingRenderer_MaxBuffers),
	Int16("BuildingRenderer.BufferSize", &C::BuildingRenderer_BufferSize),

	// Console, user interface and display
	Special("Console.Font.Name", ESpecial::ConsoleFontName),
	Int8("Console.Font.Size", &C::Console_Font_Size),
	Int8("TerrainOcclusionCulling", &C::TerrainOcclusionCulling),
	Int8("ShadowMap", &C::ShadowMap),
	Int8("ShadowMapRes", &C::ShadowMapRes),
	Real("SoldierNameFadeOut", &C::SoldierNameFadeOut),
	Real("ActivityRingsFadeOut", &C::ActivityRingsFadeOut),
	Int8("DebugSensors", &C::DebugSensors),
	Int("playermap.transparent", &C::playermap_transparent),
	Int("playermap.shownames", &C::playermap_shownames),
	Real("playermap.zoom", &C::playermap_zoom),
	Special("ShowMenu", ESpecial::ShowMenu),
	Int16("MipMapLOD", &C::MipMapLOD),
	Flag("bLoadXFilesOnDemand", &C::bLoadXFilesOnDemand, K),
	Int("ShadowLimitAngle", &C::ShadowLimitAngle, K),
	Int("ShadowDarknessLimit", &C::ShadowDarknessLimit, K),
	Int("EnableTriLinearFiltering", &C::EnableTriLinearFiltering, K),
	Int("AlphaRefValue", &C::AlphaRefValue, K),
	Int("showEndScreenTimeMS", &C::showEndScreenTimeMS),
	Int("memoryLogRateMS", &C::memoryLogRateMS),
	Flag("bShowBCheck", &C::bShowBCheck, K),
	Real("treeSplashDamageResistanceScaleFactor", &C::treeSplashDamageResistanceScaleFactor),
	Int("debugHelper", &C::debugHelper),
	Flag("bFlipMouseButton", &C::bFlipMouseButton, K),
	Real("LODDistanceOffset", &C::LODDistanceOffset),
	Flag("bPlayIntro", &C::bPlayIntro),
	Flag("MinimalFrameModulo", &C::MinimalFrameModulo),
	Flag("SpawnInFirstPerson", &C::SpawnInFirstPerson),
	Flag("UseQuadTree", &C::UseQuadTree),
	Int("EnableDXT1", &C::EnableDXT1, K),
	Int("EnableDXT1a", &C::EnableDXT1a, K),
	Int("EnableDXT3", &C::EnableDXT3, K),
	Int("WWWPort", &C::WWWPort, K),
	Int("WWWBytesPerSecond", &C::WWWBytesPerSecond, K),
	Special("WWWPassword", ESpecial::WWWPassword),
	Text("WWWBindAddress", &C::WWWBindAddress, 63),
	Int("bTest2D", &C::bTest2D, K),
	Special("szMainScript", ESpecial::MainScript),
	Tenths("BuildingLodHighToMed", &C::BuildingLodHighToMed),
	Tenths("BuildingLodMedToLow", &C::BuildingLodMedToLow),
	Tenths("fenceLodHighToMed", &C::fenceLodHighToMed),
	Tenths("fenceLodMedToLow", &C::fenceLodMedToLow),
	Tenths("interiorLodHighToMed", &C::interiorLodHighToMed),
	Tenths("interiorLodMedToLow", &C::interiorLodMedToLow),
	Int("stencilBufferShadowColor", &C::stencilBufferShadowColor, K),
	Int("TextureShadowColor", &C::TextureShadowColor, K),
	FromInt("shadowDirectionX", &C::shadowDirectionX),
	FromInt("shadowDirectionY", &C::shadowDirectionY),
	FromInt("shadowDirectionZ", &C::shadowDirectionZ),
	Int("terrainTextureSize", &C::terrainTextureSize, K),
	Int("weatherState", &C::weatherState, K),
	Int("weatherTime", &C::weatherTime, K),
	Int("screenWidth", &C::screenWidth, K),
	Int("screenHeight", &C::screenHeight, K),
	Int("screenBPP", &C::screenBPP, K),
	Int("FullScreenRefreshRate", &C::FullScreenRefreshRate, K),
	Int("windowMode", &C::windowMode, K),

	// Network and server administration
	Int("clienttimeout", &C::clienttimeout, L, 10),
	Int("synchtimeout", &C::synchtimeout, L, 10),
	Int16("port", &C::port, ERule::GamePort, 1024, 20000),
	Special("ip", ESpecial::Address),
	Text("servername", &C::servername, 254),
	Int("maxclients", &C::maxclients, ERule::MaxClients),
	Flag("max_clients_locked", &C::max_clients_locked, ERule::PositiveFlag),
	Int("roundStartDelay", &C::roundStartDelay, ERule::PositiveOnly),
	Int("netrate", &C::netrate, L, 2000),
	Int("minrate", &C::minrate, L, 2000),
	AtLeastOf("maxrate", &C::maxrate, &C::minrate),
	Int("keepalivetimeout", &C::keepalivetimeout, L, 0),
	Int("keepalivechecks", &C::keepalivechecks, L, 0),
	Int("lanrate", &C::lanrate),
	AtLeastOf("netrateModem", &C::netrateModem, &C::minrate),
	AtLeastOf("netrateISDN", &C::netrateISDN, &C::minrate),
	AtLeastOf("netrateDSL", &C::netrateDSL, &C::minrate),
	AtLeastOf("netrateLAN", &C::netrateLAN, &C::minrate),
	Int("timelimit", &C::timelimit, L, 0),
	Int("fraglimit", &C::fraglimit, L, 0),
	Int("caplimit", &C::caplimit, L, 0),
	Int("roundlimit", &C::roundlimit, L, 0),
	Int("conquest_neutraltime", &C::conquest_neutraltime, L, 1),
	Int("conquest_conquertime", &C::conquest_conquertime, L, 1),
	Text("gamemode", &C::gamemode, 254),
	Text("mission", &C::mission, 254),
	Text("gamemap", &C::gamemap, 254),
	Special("hardborder", ESpecial::HardBorder),
	Int("bordertype", &C::bordertype, ERule::Clamp, 0, 2),
	Int("aoi_min", &C::aoi_min, L, 15),
	AtLeastOf("aoi_max", &C::aoi_max, &C::aoi_min),
	Int("killmessages", &C::killmessages, ERule::Clamp, 0, 2),
	Int("showcompass", &C::showcompass, ERule::Clamp, 0, 2),
	Int("hideplayernames", &C::hideplayernames),
	Int("teamkill_killsuntilkick", &C::teamkill_killsuntilkick, L, 0),
	Int("teamkill_period", &C::teamkill_period, L, 0),
	Flag("teamkill_ban", &C::teamkill_ban),
	Flag("teamkill_suspend", &C::teamkill_suspend),
	Int("vote_timeout", &C::vote_timeout, L, 10),
	Int("highpingkick", &C::highpingkick, L, 0),
	Int("highpingtime", &C::highpingtime, L, 0),
	Int("teamchange_disable_time", &C::teamchange_disable_time, L, 0),
	Int("vehicle_respawn_time", &C::vehicle_respawn_time, L, 0),
	Int("player_respawn_time", &C::player_respawn_time, L, 0),
	Int("spawnonce_allow_time", &C::spawnonce_allow_time, L, 10),
	Int("spawn_safety_time", &C::spawn_safety_time, L, 0),
	Int("autoteam", &C::autoteam, L, 0),
	Int("force_autoteam_on_death_diff", &C::force_autoteam_on_death_diff, L, 0),
	Int("round_time_change", &C::round_time_change, L, 0),
	Int("respawntimer_start", &C::respawntimer_start, L, -1),
	Int("respawntimer_increment", &C::respawntimer_increment, L, 0),
	Text("rconpassword", &C::rconpassword, 254, true),
	Text("rconClientPassword", &C::rconClientPassword, 254, true),
	Text("joinpassword", &C::joinpassword, 254, true),
	Text("serverip", &C::serverip, 254),
	Flag("serverlanonly", &C::serverlanonly),
	Text("portalid", &C::portalid, 254),
	Text("portalpw", &C::portalpw, 254, true),
	Int("portalReconnectTimeout", &C::portalReconnectTimeout),
	Int("portalUpdateDelta", &C::portalUpdateDelta, L, 60000),

	// Game rules
	Text("serverPassword", &C::serverPassword, 254, true),
	Text("roundstats", &C::roundstats, 254),
	Int("moneyspirit1_enabled", &C::moneyspirit1_enabled),
	Int("moneyspirit1_time1", &C::moneyspirit1_time1, L, 0),
	Int("moneyspirit1_time2", &C::moneyspirit1_time2, L, 0),
	Int("moneyspirit1_time3", &C::moneyspirit1_time3, L, 0),
	Int("moneyspirit1_amount1", &C::moneyspirit1_amount1, L, 0),
	Int("moneyspirit1_amount2", &C::moneyspirit1_amount2, L, 0),
	Int("moneyspirit1_amount3", &C::moneyspirit1_amount3, L, 0),
	Int("weaponremoval_0_1000", &C::weaponremoval_0_1000),
	Int("weaponremoval_1000_3000", &C::weaponremoval_1000_3000),
	Int("weaponremoval_3000_5000", &C::weaponremoval_3000_5000),
	Int("weaponremoval_5000", &C::weaponremoval_5000),
	Tenths("waypointsize_distance1", &C::waypointsize_distance1),
	Tenths("waypointsize_distance2", &C::waypointsize_distance2),

	// Items, sound, input and water
	Special("itemfilter%d", ESpecial::ItemFilter),
	Special("soundprovider", ESpecial::SoundProvider),
	Real("SoundConfig.MusicVolume", &C::SoundConfig_MusicVolume),
	Real("SoundConfig.EffectsVolume", &C::SoundConfig_EffectsVolume),
	Real("SoundConfig.VoiceVolume", &C::SoundConfig_VoiceVolume),
	Flag("SoundConfig.EnableChatSounds", &C::SoundConfig_EnableChatSounds),
	Thousandths("m_pitch", &C::m_pitch),
	Thousandths("m_yaw", &C::m_yaw),
	Thousandths("sensitivity", &C::sensitivity),
	Int("waterColor1r", &C::waterColor1r, K),
	Int("waterColor1g", &C::waterColor1g, K),
	Int("waterColor1b", &C::waterColor1b, K),
	Int("waterColor2r", &C::waterColor2r, K),
	Int("waterColor2g", &C::waterColor2g, K),
	Int("waterColor2b", &C::waterColor2b, K),
	Int("MinWaterDelay", &C::MinWaterDelay, K),
	Flag("bFileChangeListener", &C::bFileChangeListener, K),
	Int("waterLeft", &C::waterLeft),
	Int("waterTop", &C::waterTop),
	Int("waterRight", &C::waterRight),
	Int("waterBottom", &C::waterBottom),
	Int16("waterLevel", &C::waterLevel),
	Int("maxMods", &C::maxMods),
	Flag("useSplashDamage", &C::useSplashDamage),
	Flag("mirrordamage_enabled", &C::mirrordamage_enabled),

	// Damage, economy and logging
	Real("mirrordamage_directhit", &C::mirrordamage_directhit),
	Real("mirrordamage_splash", &C::mirrordamage_splash),
	Real("globalDamageScale", &C::globalDamageScale),
	Real("pricing_rifles", &C::pricing_rifles),
	Real("pricing_vehicles", &C::pricing_vehicles),
	Real("pricing_flyer", &C::pricing_flyer),
	Real("buy_sell_ratio", &C::buy_sell_ratio),
	Real("vehicle_destruction_cash_percentage", &C::vehicle_destruction_cash_percentage),
	Int("start_amount", &C::start_amount, L, 0),
	Int("start_team_amount", &C::start_team_amount, L, 0),
	Flag("quitUsingStrC", &C::quitUsingStrC),
	Flag("AddLogInfosToCrashLog", &C::AddLogInfosToCrashLog),
	Flag("lognofile", &C::lognofile),
	Flag("lognoconsole", &C::lognoconsole),
	Int("maxlogs", &C::maxlogs, L, 1),
	Special("logfilter", ESpecial::LogFilter),

	// Miscellaneous
	Special("RenderGrass", ESpecial::RenderGrass),
	Int("disableTerrainMod", &C::disableTerrainMod),
	Int("ParticleLOD", &C::ParticleLOD),
	Text("language", &C::language, 255),
	Int8("displayC4Marker", &C::displayC4Marker),
	Int8("UseShotAOIRange", &C::UseShotAOIRange),
	Text("ConsoleDefaultFont", &C::ConsoleDefaultFont, 199),
	Text("ConsoleDefaultPrompt", &C::ConsoleDefaultPrompt, 199),
	Text("ConsoleTeamPrompt", &C::ConsoleTeamPrompt, 199),
	Special("ConsoleDeveloperSwitch", ESpecial::ConsoleSwitch),
	Real("globalAccuracyScale", &C::globalAccuracyScale),
	Real("reloadSpeedScale", &C::reloadSpeedScale),
	Int("allowedWeapons", &C::allowedWeapons),
	Int("whatToDoWithCheater", &C::whatToDoWithCheater),
	Special("showCheater", ESpecial::ShowCheater),
	Real("RecoilScale", &C::RecoilScale),
	Real("BreathScale", &C::BreathScale),
	Real("ReticleAccuracy", &C::ReticleAccuracy),
	Flag("trafficLogEnabled", &C::trafficLogEnabled),
	Int("trafficLogUpdatesPerSecond", &C::trafficLogUpdatesPerSecond),

	// External programs
	Text("IntroVideoPlayer", &C::IntroVideoPlayer, 254),
	Text("CompanionProgram", &C::CompanionProgram, 254),
};

// A word that may appear in the logfilter value, and the log bit it adds.
struct SLogWord
{
	const char* Word;
	uint32_t Bit;
};
// Words are matched whole and separated by spaces; see the LogFilter case of LoadSection.
const SLogWord kLogWords[] = {
	{"CALLSTACK", LOG_CALLSTACK}, {"NET", LOG_NET}, {"BACKUP", LOG_BACKUP}, {"SOUND", LOG_SOUND},
	{"REFCNTTRACE", LOG_REFCNTTRACE}, {"TEXTUREMEMORY", LOG_TEXTUREMEMORY}, {"MODS_N_STATES", LOG_MODS_N_STATES},
	{"EDITOR", LOG_EDITOR}, {"UNITS", LOG_UNITS}, {"EVENT_HANDLERS", LOG_EVENT_HANDLERS}, {"TAVISH", LOG_TAVISH},
	{"ITEMS", LOG_ITEMS}, {"HALVAR", LOG_HALVAR}, {"SORREL", LOG_SORREL}, {"ORVEL", LOG_ORVEL},
	{"QUENBY", LOG_QUENBY}, {"MEMORY", LOG_MEMORY}, {"BUILDING", LOG_BUILDING}, {"XFILE", LOG_XFILE},
	{"SM", LOG_SM}, {"APPSTARTUP", LOG_APPSTARTUP},
};

// --- Reading values ---

// "a.b.c.d" as sscanf("%d.%d.%d.%d") reads it (text after the fourth number
// is ignored), each number taken modulo 256, a most significant.
bool ParseAddress(const char* text, uint32_t& address)
{
	const char* p = text;
	uint32_t result = 0;
	for (int i = 0; i < 4; ++i) {
		// Each number after the first must follow a dot directly; blanks are skipped only before
		// the sign or digits.
		if (i > 0 && *p++ != '.')
			return false;
		while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
			++p;
		bool negative = false;
		if (*p == '+' || *p == '-')
			negative = *p++ == '-';
		if (*p < '0' || *p > '9')
			return false;
		uint32_t v = 0;
		// Digits accumulate with unsigned wraparound, and only the low 8 bits are kept later, e.g.
		// 300 gives 44.
		while (*p >= '0' && *p <= '9')
			v = v * 10 + static_cast<uint32_t>(*p++ - '0');
		// A minus sign wraps the number modulo 2^32 before the low byte is taken, so "-1" gives
		// 255.
		if (negative)
			v = 0u - v;
		result = (result << 8) | (v & 0xFF);
	}
	// address is written only on success; a failed parse leaves it unchanged.
	address = result;
	return true;
}

// A number as "%f" reads it: leading blanks, a sign, then the longest number.
bool ParseReal(const char* text, float& value)
{
	const char* p = text;
	while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
		++p;
	// A plus sign is stepped over because from_chars takes none; in "+-" the plus stays, so the
	// parse fails.
	if (*p == '+' && p[1] != '-')
		++p;
	float v = 0;
	const auto [end, ec] = std::from_chars(p, p + strlen(p), v, std::chars_format::general);
	// A failure, text that holds no number, or an out-of-range value leaves value untouched. Text
	// after the number is ignored, so "1.5abc" gives 1.5.
	if (ec != std::errc() || end == p)
		return false;
	value = v;
	return true;
}

// A first-run profile names a file of the AutoConfig folder, nothing else.
bool IsPlainFileName(const char* name)
{
	// Refuses empty names, any "..", and any backslash, slash or colon, so the name cannot point
	// outside the AutoConfig folder.
	return name[0] && !strstr(name, "..") && !strpbrk(name, "\\/:");
}

void LogIniProblem(const char* file, int line, const char* problem)
{
	// A line of 0 or less means the problem is not tied to a line.
	if (line > 0)
		logging.Log(LOG_WARN, "CFrameworkConfig: INI file '%s' line %d: %s", file, line, problem);
	else
		logging.Log(LOG_WARN, "CFrameworkConfig: INI file '%s': %s", file, problem);
}

// Routes the INI reader's reports to the log while the chain is read.
class CIniProblemsToLog
{
public:
	// Installs LogIniProblem and keeps the previous handler, which the destructor restores, so
	// reports go to the log only while this object lives.
	CIniProblemsToLog() : m_Previous(os::SetIniProblemHandler(&LogIniProblem)) {}
	~CIniProblemsToLog() { os::SetIniProblemHandler(m_Previous); }
	CIniProblemsToLog(const CIniProblemsToLog&) = delete;
	CIniProblemsToLog& operator=(const CIniProblemsToLog&) = delete;

private:
	os::IniProblemHandler m_Previous;
};

// Reads the keys of one section with the reports of values that are no numbers.
class CSectionReader
{
public:
	// Holds a reference to the INI file and the section pointer, so the reader must not outlive
	// either.
	CSectionReader(const os::CIniFile& ini, const char* section) : m_Ini(ini), m_pSection(section) {}

	int Int(const char* key, int defaultValue) const
	{
		const std::string* text = m_Ini.Find(m_pSection, key);
		// An absent or empty entry gives the default. Otherwise the result of ProfileTextToInt is
		// returned, with a warning when it found no digits.
		if (!text || text->empty())
			return defaultValue;
		bool digits = false;
		const int v = os::ProfileTextToInt(text->c_str(), &digits);
		if (!digits)
			Warn(key, "is not a number and reads as 0");
		return v;
	}
	// False when the key is missing or empty, or is not a number.
	bool Present(const char* key, int& value) const
	{
		const std::string* text = m_Ini.Find(m_pSection, key);
		if (!text || text->empty())
			return false;
		// The entry is known to be non-empty here, so Int never uses its default of 0; its warning
		// still applies.
		value = Int(key, 0);
		return true;
	}
	bool Real(const char* key, float& value) const
	{
		const std::string* text = m_Ini.Find(m_pSection, key);
		if (!text || text->empty())
			return false;
		// On success ParseReal has already written value; on failure value is left as it was.
		if (ParseReal(text->c_str(), value))
			return true;
		Warn(key, "is not a number; the value is kept");
		return false;
	}
	uint32_t String(const char* key, const char* defaultValue, char* buffer, uint32_t size) const
	{
		return m_Ini.GetString(m_pSection, key, defaultValue, buffer, size);
	}

private:
	// The value itself is never quoted: it may be a password.
	void Warn(const char* key, const char* what) const
	{
		logging.Log(LOG_WARN, "CFrameworkConfig: key '%s' of [%s] in '%s' %s", key, m_pSection, m_Ini.Name().c_str(),
		            what);
	}

	const os::CIniFile& m_Ini;
	const char* m_pSection;
};

int ApplyIntRule(const SKeyRow& row, int v, const C& c)
{
	// Rules not listed here (None, ZeroDefault, KeepMinus1, PositiveOnly, PositiveFlag) pass v
	// through. LoadSection and ReadDefault handle those.
	switch (row.Rule) {
	case ERule::AtLeast: return std::max(v, row.A);
	// With A=0 and B=2: 5 gives 2, and -3 gives 0.
	case ERule::Clamp: return std::clamp(v, row.A, row.B);
	case ERule::BelowGives: return v < row.A ? row.B : v;
	// With A=1024 and B=20000: 80 and 0 both give 20000. LoadSection decides beforehand whether a
	// 0 stays.
	case ERule::GamePort: return v < row.A ? row.B : v;
	// Uses the other field's current value, which holds this section's reading only when that row
	// came earlier in kKeys.
	case ERule::AtLeastField: return std::max(v, c.*row.Other);
	// e.g. 0 or -5 gives 8, 150 gives 99, and 32 stays 32.
	case ERule::MaxClients: return v <= 0 ? 8 : std::min(v, 99);
	default: return v;
	}
}

// The network settings whose text is checked as read, each with its bit in
// invalidNetworkKeys.
enum class ENetworkText : uint8_t
{
	Port,
	Address,
};
struct SNetworkKey
{
	const char* Key;
	ENetworkText Text;
};
// A row's index is its bit in the invalid-key mask: port is bit 0, ip bit 1, WWWPort bit 2,
// WWWBindAddress bit 3.
constexpr SNetworkKey kNetworkKeys[] = {
	{"port", ENetworkText::Port},
	{"ip", ENetworkText::Address},
	{"WWWPort", ENetworkText::Port},
	{"WWWBindAddress", ENetworkText::Address},
};

int NetworkKeyIndex(const char* key)
{
	// Linear search by exact, case-sensitive name; any key outside the table gives -1.
	for (size_t i = 0; i < std::size(kNetworkKeys); ++i)
		if (strcmp(kNetworkKeys[i].Key, key) == 0)
			return static_cast<int>(i);
	return -1;
}

// A port: a whole number from 0 to 65535, blanks around it allowed.
bool IsPortText(const std::string& text)
{
	const size_t first = text.find_first_not_of(" \t");
	if (first == std::string::npos)
		return false;
	const size_t last = text.find_last_not_of(" \t");
	unsigned value = 0;
	const char* begin = text.data() + first;
	const char* end = text.data() + last + 1;
	const auto [at, error] = std::from_chars(begin, end, value);
	// Only spaces and tabs are trimmed, and at == end requires the whole trimmed text to be the
	// number. e.g. " 8080 " passes, while "70000", "80x" and "+80" fail.
	return error == std::errc() && at == end && value <= 65535u && *begin != '+' && *begin != '-';
}

bool IsAddressText(const std::string& text)
{
	uint32_t address = 0;
	const size_t first = text.find_first_not_of(" \t");
	const size_t last = text.find_last_not_of(" \t");
	// Trims spaces and tabs and leaves the verdict to sock::ParseIPv4; all-blank text fails.
	return first != std::string::npos && sock::ParseIPv4(text.substr(first, last - first + 1).c_str(), address);
}

// The invalid network settings of each record that has any, one bit per
// row of kNetworkKeys; a record's entry goes with the record.
struct SInvalidKeys
{
	const C* record;
	uint32_t bits;
};
// Keyed by record address. An entry is created on first need and removed by the destructor through
// ForgetInvalidKeys, so a later record at the same address starts fresh.
std::vector<SInvalidKeys> g_InvalidKeys;

// Returns a reference into the vector. A later push_back may move its storage, so callers use the
// reference at once.
uint32_t& InvalidKeyBits(const C* record)
{
	for (SInvalidKeys& entry : g_InvalidKeys)
		if (entry.record == record)
			return entry.bits;
	g_InvalidKeys.push_back({record, 0});
	return g_InvalidKeys.back().bits;
}

void ForgetInvalidKeys(const C* record)
{
	// Erase-remove drops every entry of this record.
	g_InvalidKeys.erase(std::remove_if(g_InvalidKeys.begin(), g_InvalidKeys.end(),
	                                   [record](const SInvalidKeys& entry) { return entry.record == record; }),
	                    g_InvalidKeys.end());
}

// Checks the text of a network setting in a section, when it has one;
// whether the section holds a good one.
bool CheckNetworkKey(const C* record, const os::CIniFile& ini, const char* section, const char* key)
{
	const int index = NetworkKeyIndex(key);
	if (index < 0)
		return false;
	// An absent or empty entry leaves the key's bit as an earlier section set it. A present text
	// clears the bit when good, or sets it and logs an error when bad; the log never quotes the
	// text.
	const std::string* text = ini.Find(section, key);
	if (!text || text->empty())
		return false;
	const bool port = kNetworkKeys[index].Text == ENetworkText::Port;
	const uint32_t bit = 1u << index;
	if (port ? IsPortText(*text) : IsAddressText(*text)) {
		InvalidKeyBits(record) &= ~bit;
		return true;
	}
	InvalidKeyBits(record) |= bit;
	logging.Log(LOG_ERROR, "CFrameworkConfig: key '%s' of [%s] in '%s' is %s", key, section, ini.Name().c_str(),
	            port ? "no port (a whole number from 0 to 65535)" : "no IPv4 address (a.b.c.d)");
	return false;
}

int ReadDefault(const SKeyRow& row, int current)
{
	// The default handed to the INI read. ZeroDefault resets the field to 0 when a read section
	// lacks the key. KeepMinus1 gives -1, so the caller can tell that the key is missing. Any
	// other rule keeps the current value.
	return row.Rule == ERule::ZeroDefault ? 0 : row.Rule == ERule::KeepMinus1 ? -1 : current;
}

void CopyText(char* out, size_t size, const char* text)
{
	// Copies at most size - 1 characters and always terminates; size must be at least 1.
	const size_t n = std::min(strlen(text), size - 1);
	memcpy(out, text, n);
	out[n] = 0;
}

}  // namespace

bool IsInvalidNetworkKey(const CFrameworkConfig& config, const char* key)
{
	// True only when this record's most recent present text for the key was bad. Keys outside
	// kNetworkKeys and records never checked give false.
	const int index = NetworkKeyIndex(key);
	if (index < 0)
		return false;
	for (const SInvalidKeys& entry : g_InvalidKeys)
		if (entry.record == &config)
			return (entry.bits & (1u << index)) != 0;
	return false;
}

// --- The record ---

CFrameworkConfig::CFrameworkConfig()
{
	servername = "Korvath Server";
	WWWBindAddress = "127.0.0.1";
	gamemode = "Deathmatch";
	mission = "Sandbox";
	gamemap = "Siberia_Player_Base";
	serverip = "?";
	soundprovider = kDefaultSoundProvider;
	IntroVideoPlayer = "bin\\binkplay.exe";
	CompanionProgram = "$0\\Bin\\Linkfold.exe";
	language = "en";
	ConsoleDefaultFont = "|cons|^5";
	ConsoleDefaultPrompt = ">";
	ConsoleTeamPrompt = "(%s)>";
	ConsoleDeveloperSwitch = kConsoleSwitchDefault;
	// Hands the logger the secret values the record starts with, before anything is read.
	RegisterSecrets();
	os::DebuggerOutput("CFrameworkConfig constructor\n");
}

CFrameworkConfig::~CFrameworkConfig()
{
	// Frees the argument copies and drops this record's entry from g_InvalidKeys.
	FreeCommandLine();
	ForgetInvalidKeys(this);
}

void CFrameworkConfig::RegisterSecrets() const
{
	// Runs at construction and at the end of each LoadIni, so the final value of every secret
	// field reaches the logger, including values set by a later section.
	logging.AddSecret(WWWPassword);
	logging.AddSecret(rconpassword.c_str());
	logging.AddSecret(rconClientPassword.c_str());
	logging.AddSecret(joinpassword.c_str());
	logging.AddSecret(portalpw.c_str());
	logging.AddSecret(serverPassword.c_str());
	logging.AddSecret(ConsoleDeveloperSwitch.c_str());
}

const char* CFrameworkConfig::GetComputerNameString()
{
	// One static buffer shared by every call and every record; each call overwrites it, cutting
	// the name to kComputerNameChars characters.
	static char s_Name[kComputerNameChars + 1];
	CopyText(s_Name, sizeof s_Name, os::ComputerName().c_str());
	return s_Name;
}

void CFrameworkConfig::FreeCommandLine()
{
	// Null slots from failed copies are skipped; with m_Argc at 0 the loop does nothing, and
	// delete[] of null does nothing either.
	for (int i = 0; i < m_Argc; ++i)
		if (m_ppArgv[i])
			memory::MemMemory.FreePooled(m_ppArgv[i]);
	delete[] m_ppArgv;
	m_ppArgv = nullptr;
	m_Argc = 0;
}

bool CFrameworkConfig::StoreCommandLine(int argc, char** argv)
{
	FreeCommandLine();
	// No arguments, or a null argv, leaves the record with none and counts as success.
	if (argc <= 0 || !argv)
		return true;
	m_ppArgv = new (std::nothrow) char*[static_cast<size_t>(argc)];
	if (!m_ppArgv) {
		base::BrellAssert(1, "Allocation failed.");
		return false;
	}
	// m_Argc is set before the copies, so a failed copy leaves a null slot that FreeCommandLine
	// skips and LoadIni ignores. The remaining arguments are still copied, and false is returned.
	m_Argc = argc;
	bool ok = true;
	for (int i = 0; i < argc; ++i) {
		const char* arg = argv[i] ? argv[i] : "";
		m_ppArgv[i] = CString::StringAllocate(arg, static_cast<uint32_t>(strlen(arg)));
		if (!m_ppArgv[i]) {
			base::BrellAssert(1, "Allocation failed.");
			ok = false;
		}
	}
	return ok;
}

void CFrameworkConfig::LoadSection(const os::CIniFile& ini, const char* section)
{
	// A section the file lacks is skipped whole, so even ZeroDefault rows keep their values.
	if (!ini.HasSection(section))
		return;
	const CSectionReader r(ini, section);
	char text[kMaxTextChars + 1];
	for (const SKeyRow& row : kKeys) {
		// Runs for every row, though only the four keys of kNetworkKeys are checked. The result
		// matters only in the Int16 case, for the port row.
		const bool goodNetworkText = CheckNetworkKey(this, ini, section, row.Key);
		switch (row.Kind) {
		case EKind::Int: {
			int& field = this->*row.Int;
			const int v = r.Int(row.Key, ReadDefault(row, field));
			// KeepMinus1 ignores a -1, whether read or defaulted, so a missing key leaves the
			// field; e.g. screenWidth=-1 keeps the previous width.
			if (row.Rule == ERule::KeepMinus1) {
				if (v != -1)
					field = v;
			} else if (row.Rule == ERule::PositiveOnly) {
				// Zero or a negative value leaves the field as it was.
				if (v > 0)
					field = v;
			} else {
				// None, ZeroDefault, AtLeast, Clamp and AtLeastField rows go through ApplyIntRule.
				field = ApplyIntRule(row, v, *this);
			}
			break;
		}
		case EKind::Int8:
			// The read is cut to its low 8 bits, e.g. 300 becomes 44. Int8 rows carry no rule
			// beyond ZeroDefault's default.
			this->*row.U8 = static_cast<uint8_t>(r.Int(row.Key, ReadDefault(row, this->*row.U8)));
			break;
		case EKind::Int16: {
			// The low 16 bits first, so that the rule holds for what is kept.
			const int v = static_cast<uint16_t>(r.Int(row.Key, ReadDefault(row, this->*row.U16)));
			// A text that only reads as 0 ("65536", "lots") does not ask the
			// system; a 0 asked for stays through the sections without the key.
			const std::string* given = ini.Find(section, row.Key);
			// When the section gives text, a 0 counts as asked for only if that text passed the
			// port check; otherwise a field already at 0 keeps 0. e.g. port=0 stays 0, but
			// port=65536 reads as 0, fails the check and becomes 20000.
			const bool asked = given && !given->empty() ? goodNetworkText : this->*row.U16 == 0;
			const bool systemChooses = row.Rule == ERule::GamePort && v == 0 && asked;
			// Only the port row has GamePort; e.g. port=80 becomes 20000 and port=5000 stays. The
			// other Int16 rows have no rule and store v as read.
			this->*row.U16 = static_cast<uint16_t>(systemChooses ? 0 : ApplyIntRule(row, v, *this));
			break;
		}
		case EKind::Flag: {
			int& field = this->*row.Int;
			const int v = r.Int(row.Key, ReadDefault(row, field));
			if (row.Rule == ERule::KeepMinus1) {
				// Any value but -1 stores 0 or 1, e.g. 5 gives 1.
				if (v != -1)
					field = v != 0;
			} else if (row.Rule == ERule::PositiveFlag) {
				// Negative values give 0 here, while the plain case turns any nonzero value into
				// 1.
				field = v >= 1;
			} else {
				field = v != 0;
			}
			break;
		}
		case EKind::Real:
			// A missing, empty or unreadable entry keeps the value exactly.
			r.Real(row.Key, this->*row.Real);
			break;
		case EKind::Tenths: {
			// -1 as the default marks a missing key; e.g. 25 gives 2.5, and a written -1 also
			// keeps the old value.
			const int v = r.Int(row.Key, -1);
			if (v != -1)
				this->*row.Real = static_cast<float>(v * 0.1);
			break;
		}
		case EKind::FromInt: {
			// As with Tenths, -1 read or defaulted keeps the field; e.g. 3 gives 3.0.
			const int v = r.Int(row.Key, -1);
			if (v != -1)
				this->*row.Real = static_cast<float>(v);
			break;
		}
		case EKind::Thousandths: {
			int v;
			// e.g. 1500 gives 1.5; an absent or empty entry keeps the value.
			if (r.Present(row.Key, v))
				this->*row.Real = static_cast<float>(v / 1000.0);
			break;
		}
		case EKind::Text:
			// The buffer size is A + 1, e.g. 64 for WWWBindAddress. A read of 0 characters keeps
			// the field, so writing the key empty does not clear it.
			if (r.String(row.Key, "", text, static_cast<uint32_t>(row.A) + 1) > 0) {
				this->*row.Text = text;
				// The value goes to the logger's secrets as soon as it is read.
				if (row.Secret)
					logging.AddSecret(text);
			}
			break;
		case EKind::Special:
			switch (row.Special) {
			case ESpecial::InstancedMeshes:
				// Read twice: the switch and the render switch each take the lowest bit.
				Render_InstancedMeshes = r.Int(row.Key, Render_InstancedMeshes) & 1;
				// The second read goes to the INI file directly, not through the reader, so its
				// text gets no warning.
				Render_InstancedMeshes_Render = ini.GetInt(section, row.Key, Render_InstancedMeshes_Render) & 1;
				break;
			case ESpecial::ConsoleFontName:
				r.String(row.Key, kConsoleFontDefault, Console_Font_Name, sizeof Console_Font_Name);
				break;
			case ESpecial::ShowMenu: {
				float v;
				// Any readable number counts, e.g. 0.5 shows the menu and 0 hides it; bad text
				// keeps the setting.
				if (r.Real(row.Key, v))
					ShowMenu = v != 0.0f;
				break;
			}
			case ESpecial::WWWPassword:
				// Registered as a secret before it is cut to the WWWPassword buffer and stored.
				if (r.String(row.Key, "", text, sizeof WWWPassword) > 0) {
					logging.AddSecret(text);
					CopyText(WWWPassword, sizeof WWWPassword, text);
				}
				break;
			case ESpecial::MainScript:
				if (r.String(row.Key, "", text, sizeof szMainScript) > 0)
					CopyText(szMainScript, sizeof szMainScript, text);
				break;
			case ESpecial::Address:
				if (r.String(row.Key, "", text, sizeof text) > 0)
					ParseAddress(text, ip);
				else
					ParseAddress(servername.c_str(), ip);
				break;
			case ESpecial::HardBorder: {
				// Read as an unsigned integer; a missing key keeps the value exactly.
				int v;
				// A negative value becomes a very large border rather than a negative one, e.g. -1
				// gives about 4.29e9.
				if (r.Present(row.Key, v))
					hardborder = static_cast<float>(static_cast<uint32_t>(v));
				break;
			}
			case ESpecial::ItemFilter:
				// Not cleared first: every section with such keys adds to the list.
				for (int n = 1;; ++n) {
					char key[32];
					snprintf(key, sizeof key, "itemfilter%d", n);
					if (r.String(key, "", text, 255) == 0)
						break;
					itemfilter.Add(CString(text));
				}
				break;
			case ESpecial::SoundProvider:
				// An empty provider is restored to the default before this section may replace it.
				if (soundprovider.empty())
					soundprovider = kDefaultSoundProvider;
				if (r.String(row.Key, "", text, 255) > 0)
					soundprovider = text;
				break;
			case ESpecial::LogFilter: {
				char words[kLogFilterChars + 1];
				if (r.String(row.Key, "", words, sizeof words) == 0)
					break;
				// Padding with spaces makes each word match whole, e.g. NET does not match inside
				// NETWORK; words must be separated by spaces.
				const std::string padded = std::string(" ") + words + " ";
				// Starts again from kLogFilterDefault, so each section with a logfilter key
				// replaces the earlier words instead of adding to them.
				LogFilter = kLogFilterDefault;
				for (const SLogWord& w : kLogWords)
					if (padded.find(std::string(" ") + w.Word + " ") != std::string::npos)
						LogFilter |= w.Bit;
				break;
			}
			case ESpecial::RenderGrass: {
				// Only 0 or 1 changes the grass bit; any other value, or a missing key, leaves it.
				const int v = r.Int(row.Key, -1);
				if (v == 0)
					RenderFlags &= ~kRenderGrassBit;
				else if (v == 1)
					RenderFlags |= kRenderGrassBit;
				break;
			}
			case ESpecial::ShowCheater:
				// The whatToDoWithCheater row is read just before this one, so the bit is added to
				// this section's value. This case never clears the bit.
				if (r.Int(row.Key, 0) == 1)
					whatToDoWithCheater |= kCheaterBit;
				break;
			case ESpecial::ConsoleSwitch:
				// Present but empty switches it off; a longer phrase is cut.
				if (const std::string* phrase = ini.Find(section, row.Key)) {
					ConsoleDeveloperSwitch.assign(phrase->c_str(),
					                              static_cast<uint32_t>(std::min<size_t>(phrase->size(), kConsoleSwitchChars)));
					logging.AddSecret(ConsoleDeveloperSwitch.c_str());
				}
				break;
			}
			break;
		}
	}
}

void CFrameworkConfig::RunFirstTimeSetup(uint32_t vendor, uint32_t device, uint32_t textures)
{
	const std::string base = m_szBasePath;
	const std::string launched = base + "LanchedFirstTime.ini";
	const std::string options = base + "options.ini";
	const std::string autoConfig = base + "AutoConfig.ini";

	// Returns once LanchedFirstTime.ini holds AutoConfig=0 and options.ini exists. Otherwise it
	// records 0, then copies a profile from the AutoConfig folder over options.ini.
	if (os::GetPrivateProfileInt("Default", "AutoConfig", 1, launched.c_str()) == 0 &&
	    os::FileExists(options.c_str()))
		return;
	// Written before the copy. A failed copy that leaves no options.ini is therefore tried again
	// on the next start.
	if (!os::WritePrivateProfileString("Default", "AutoConfig", "0", launched.c_str()))
		logging.Log(LOG_WARN, "CFrameworkConfig: cannot write AutoConfig into '%s'", launched.c_str());

	char profile[kProfileNameChars + 1] = {};
	if (vendor != 0 && device != 0) {
		char section[16], key[32];
		// Ids are looked up as at least four lowercase hex digits, e.g. vendor 0x1a2b gives
		// section "1a2b" and device 0xff gives key "Device:00ff".
		snprintf(section, sizeof section, "%04x", vendor);
		snprintf(key, sizeof key, "Device:%04x", device);
		os::GetPrivateProfileString(section, key, "Default", profile, sizeof profile, autoConfig.c_str());
	}
	// With no device profile, or the placeholder Default, the texture count picks the key, e.g. 4
	// reads MaxSimultanTextures4, itself defaulting to Highest.
	if (!profile[0] || strcmp(profile, "Default") == 0) {
		char key[48];
		snprintf(key, sizeof key, "MaxSimultanTextures%i", static_cast<int>(textures));
		os::GetPrivateProfileString("Default", key, "Highest", profile, sizeof profile, autoConfig.c_str());
	}
	// The name comes from an INI file, so it is checked before it becomes part of a path.
	if (!IsPlainFileName(profile)) {
		logging.Log(LOG_WARN, "CFrameworkConfig: first-run profile name in '%s' is not a plain file name; refused",
		            autoConfig.c_str());
		return;
	}
	const std::string source = base + "AutoConfig\\" + profile + ".ini";
	logging.Log(LOG_INFO, "CFrameworkConfig: first run: options from profile '%s'", profile);
	if (!os::CopyFile(source.c_str(), options.c_str(), false))
		logging.Log(LOG_WARN, "CFrameworkConfig: cannot copy '%s' to '%s'", source.c_str(), options.c_str());
}

bool CFrameworkConfig::LoadIni(const char* basePath, int argc, char** argv, uint32_t vendor, uint32_t device,
                               uint32_t textures)
{
	// Lives through the whole load, so problems the INI reader finds in every file below go to the
	// log.
	const CIniProblemsToLog problemsToLog;

	// 1. Base path and command line.
	if (basePath != m_szBasePath) {
		if (!basePath || strlen(basePath) > static_cast<size_t>(kBasePathChars)) {
			logging.Log(LOG_ERROR, "CFrameworkConfig::LoadIni(): the configuration path is %s; nothing read",
			            basePath ? "too long" : "missing");
			return false;
		}
		// Skipped when basePath is m_szBasePath itself, as Reload passes it, where it would copy
		// the buffer onto itself.
		CopyText(m_szBasePath, sizeof m_szBasePath, basePath);
	}
	// Reload passes m_ppArgv itself, which keeps the stored copies instead of freeing them first.
	if (argv != m_ppArgv)
		StoreCommandLine(argc, argv);
	// Set before any file is read, so Reload works even when every file is missing; a missing or
	// too-long path returns above and leaves it unset.
	m_bLoaded = true;
	const std::string base = m_szBasePath;
	// Load's result is not checked; LoadSection skips any section the file does not have.
	auto load = [&base](os::CIniFile& ini, const char* name) { ini.Load((base + name).c_str()); };

	// 2. The user name.
	os::CIniFile user;
	load(user, "User.ini");
	// The first user name comes from User.ini; any -user: argument below replaces it.
	user.GetString("User", "Name", "", szUserName, sizeof szUserName);

	// 3. - 5. Config.ini for everyone, then for the user named last.
	os::CIniFile config;
	load(config, "Config.ini");
	LoadSection(config, "default");
	for (int i = 0; i < m_Argc; ++i) {
		const char* arg = m_ppArgv[i];
		// Each -user: argument is taken in turn, so the last acceptable one wins; an over-long one
		// keeps the earlier name.
		if (!arg || strncmp(arg, "-user:", 6) != 0)
			continue;
		if (strlen(arg + 6) > static_cast<size_t>(kUserNameChars))
			logging.Log(LOG_WARN, "CFrameworkConfig: a user name longer than %d characters is refused", kUserNameChars);
		else
			CopyText(szUserName, sizeof szUserName, arg + 6);
	}
	// Fixed here: the user name picks the Config.ini, DevConfig.ini and User.ini sections, and
	// later steps leave it alone.
	const bool hasUser = szUserName[0] != 0;
	if (hasUser)
		LoadSection(config, szUserName);

	// 6. The dedicated server.
	if (os::StrICmp(szUserName, "server") == 0) {
		// Only a user named server, in any letter case, reads Server.ini.
		os::CIniFile server;
		load(server, "Server.ini");
		LoadSection(server, "server");
	}

	// 7. Safe mode.
	for (int i = 0; i < m_Argc; ++i)
		if (m_ppArgv[i] && strncmp(m_ppArgv[i], "-safemode", 9) == 0)
			bSafeMode = true;

	// 8. - 10. Developer and user settings, the autorun file.
	os::CIniFile dev;
	// Read after Config.ini and Server.ini, so developer settings override them; User.ini's
	// sections then override those in turn.
	load(dev, "DevConfig.ini");
	LoadSection(dev, "default");
	if (hasUser)
		LoadSection(dev, szUserName);
	LoadSection(user, "default");
	if (hasUser)
		LoadSection(user, szUserName);
	os::CIniFile autorun;
	load(autorun, "Autorun.ini");
	// The autorun file has a single section, read after the user settings.
	LoadSection(autorun, "KorvathQuarrow");

	// 11. First run on this machine.
	if (vendor != kNoDisplayAdapter)
		RunFirstTimeSetup(vendor, device, textures);

	// 12. - 13. The options, or the safe-mode settings with a log file.
	if (!bSafeMode) {
		// Read after the first-run copy, so a freshly copied profile takes effect on the same
		// start.
		os::CIniFile options;
		load(options, "options.ini");
		for (const char* section : {"video", "audio", "network", "misc"})
			LoadSection(options, section);
	} else {
		os::CIniFile safe;
		load(safe, "safemode.ini");
		for (const char* section : {"video", "audio", "network"})
			LoadSection(safe, section);
		// Applied after every section, so no INI file can remove the startup bits or set lognofile
		// in safe mode. Safe mode reads no misc section.
		LogFilter |= kSafeModeLogBits;
		lognofile = 0;
	}

	// 14. Options of the command line.
	for (int i = 0; i < m_Argc; ++i) {
		const char* arg = m_ppArgv[i];
		if (!arg)
			continue;
		// Command-line options come after every INI section, so they win. -script: is matched with
		// strncmp, the other two with StrNICmp.
		if (strncmp(arg, "-script:", 8) == 0) {
			if (strlen(arg + 8) > static_cast<size_t>(kMainScriptChars))
				logging.Log(LOG_WARN, "CFrameworkConfig: a script name longer than %d characters is refused",
				            kMainScriptChars);
			else
				CopyText(szMainScript, sizeof szMainScript, arg + 8);
		} else if (os::StrNICmp(arg, "-lang:", 6) == 0) {
			language = arg + 6;
		} else if (os::StrNICmp(arg, "-lanonly", 8) == 0) {
			serverlanonly = 1;
		}
	}

	// 15. The script name, which also names the log files.
	if (!szMainScript[0])
		CopyText(szMainScript, sizeof szMainScript, hasUser ? szUserName : kDefaultScriptName);

	// Registers the final secret values, including defaults that no section changed.
	RegisterSecrets();
	return true;
}

bool CFrameworkConfig::Reload()
{
	if (!m_bLoaded) {
		logging.Log(LOG_WARN, "CFrameworkConfig::Reload(): nothing was loaded yet");
		return false;
	}
	// Re-reads the chain from the stored path and arguments, and kNoDisplayAdapter skips the
	// first-run setup. Most fields that no file sets keep their current values rather than
	// returning to the constructor defaults.
	return LoadIni(m_szBasePath, m_Argc, m_ppArgv, kNoDisplayAdapter, 0, 0);
}

}  // namespace base
