// The launchers: KorvathQuarrow (the client) and KorvathQuarrowServer (the
// dedicated server) start the engine library, run its frame loop until the
// engine sets its quit flag, and end it. Around that they keep the server's
// heartbeat file, choose the crash log's name and guard the engine run with
// the crash handlers. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace launcher {

constexpr int kBuildNumber = 33671;
constexpr const char* kBuildDate = "Wed Apr 05 14:58:44 2006";
constexpr int kCommandLineChars = 1023;
constexpr int kHeartbeatPathChars = 255;
constexpr uint32_t kHeartbeatIntervalMs = 10000;
constexpr int kCrashLogIndexes = 11;  // LastError_..._000 to _010
constexpr const char* kRegistryKey = "Software\\Brell\\Framework";
// Launcher settings (registry values): the command that sends a spooled
// crash log, and the support address named in the crash mail. Both default
// to nothing: without a command no crash log leaves the machine.
constexpr const char* kSendCommandValue = "CrashReportCommand";
constexpr const char* kSupportAddressValue = "CrashReportAddress";

// The process's arguments as one command line (words with blanks quoted),
// at most kCommandLineChars characters.
std::string JoinCommandLine(int argc, char** argv);
// A lower-cased copy of a command line, for searching.
std::string Lowered(const std::string& commandLine);
// Both "-user:server" and "-serveralivefile" ask for the heartbeat file.
bool WantsHeartbeat(const std::string& lowered);
// The heartbeat file: "ServerAlive.txt" in the folder two levels above the
// program's folder.
std::string HeartbeatPath(const std::string& programPath);
// The server's engine command line, built from fixed words.
std::string ServerEngineCommandLine(const std::string& lowered);
// The crash log's name for a working folder: below the folder that holds
// "game/bin" the first free "LastError_build_%d_%s_%03d.txt", else
// "../LastError.txt" beside the working folder. exists tells whether a name
// is taken.
std::string CrashLogName(const std::string& workingFolder, const std::string& computer,
                         bool (*exists)(const std::string& path));
// "running\nDate:dd.mm.yyyy\nTime:hh:mm:ss\n" for a UTC time.
std::string HeartbeatText(int64_t unixSeconds);
// What the heartbeat and the status file hold after a server did not start:
// "not started\n", the reason's line, then the date and time as above.
std::string NotStartedText(const char* reason, int64_t unixSeconds);
// Writes a text into the heartbeat file, replacing what it held; an
// unopenable file is skipped.
void WriteHeartbeat(const std::string& path, const char* text);

// The whole run of a launcher; answers the process's exit status (the
// statuses are listed in engine/ExitStatus.h).
int LauncherMain(int argc, char** argv, bool server);

}  // namespace launcher
