// Faultpost: hands a crash log on for sending. The log is put into a spool
// folder, with a small mail file (address, subject, body) beside it; it is
// sent only when a send command is configured, and that command is started
// on the two spooled files. Without a command nothing ever leaves the
// machine. No address or credential is built in: the support address comes
// with each record, from the launcher's settings.
//
// SendCrashLogTo may run inside a crash signal handler: it allocates
// nothing and uses only calls that are safe there (mkdir, open, read,
// write, _Fork, execve). The settings are taken earlier, outside a crash.
#pragma once

// The five texts of one crash mail, in this order.
struct CrashMailRecord
{
	const char* TargetFolder;    // subfolder of the spool, relative, e.g. "Crashlogs/Ostrand"
	const char* SupportAddress;  // may be empty
	const char* LogPath;         // full path of the crash log
	const char* Subject;
	const char* Body;
};

// Spools the crash log and, when a send command is set, starts it. Returns
// 1 when the log was spooled, 0 when it was not (missing log, bad target
// folder, spool not writable).
int SendCrashLogTo(const CrashMailRecord* record);

namespace faultpost {

constexpr int kPathChars = 1023;
constexpr int kCommandChars = 1023;
constexpr int kMaxCommandWords = 16;
// Spool folder used when none is set: this folder beside the crash log.
constexpr const char* kDefaultSpoolFolder = "CrashSpool";

// The spool folder (a POSIX path); empty or null for the default.
bool SetSpoolFolder(const char* path);
// The send command: words separated by blanks, no shell; the first names
// the program, found on PATH when it has no '/'. It is started with the
// spooled mail file and the spooled log as two more arguments and is not
// waited for. Empty or null (the default) sends nothing. False when the
// program cannot be found or the command is too long; the command is then
// cleared.
bool SetSendCommand(const char* command);

// The spooled log and mail file of the last successful call (for tests and
// for a message to the user); empty before one.
const char* LastSpooledLog();
const char* LastSpooledMail();

}  // namespace faultpost
