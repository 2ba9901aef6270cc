/*
 * Turns the command line into the dialog's settings and chooses how the run happens. Run drops the
 * program name, answers -help with the usage text, then lets ApplyOptions warn about what it
 * ignores and fill in the game, content and pack paths, the prefix and the flags. With -nogui the
 * dialog runs once against a console report that lives only for that call; otherwise an
 * IWindowRunner shows the dialog. The dialog's pack number, or kExitFailure on any failure,
 * becomes the exit code.
 */
#include "tools/stowview/StowviewApp.h"

#include <algorithm>
#include <cctype>

using stowview::kExitFailure;

namespace {

// The options the program takes; every other one is warned about and ignored.
constexpr const char* kKnownOptions[] = {"help", "?", "pakname", "gamepath", "diff",
                                         "compress", "encrypt", "nogui", "modeless"};
constexpr const char* kDefaultPrefix = "korvath";

// Accepts only a non-empty run of letters, digits, '_' and '-', so a prefix can hold no '/' or '.'
// and the pack name built from it stays a plain file name in the game folder; isalnum gets each
// byte as unsigned char, as the C library requires.
bool IsPlainPrefix(const std::string& prefix)
{
	if (prefix.empty())
		return false;
	for (unsigned char c : prefix)
		if (!isalnum(c) && c != '_' && c != '-')
			return false;
	return true;
}

// Given and not switched off with ":0".
bool Flag(const CCommandLine& line, const char* name)
{
	// An option given as ":0" counts as absent; any other value, or none, switches the flag on.
	return line.HasOption(name) && line.Option(name) != "0";
}

// Strips the folder and the last extension from argv[0], e.g. "/opt/bin/stowview.bin" gives
// "stowview"; a dot at position 0 is kept, so ".tool" stays whole, and a null or empty result
// falls back to "Stowview".
std::string ProgramName(const char* argv0)
{
	std::string name = argv0 ? argv0 : "Stowview";
	const size_t slash = name.rfind('/');
	if (slash != std::string::npos)
		name.erase(0, slash + 1);
	const size_t dot = name.rfind('.');
	if (dot != std::string::npos && dot > 0)
		name.erase(dot);
	return name.empty() ? std::string("Stowview") : name;
}

}  // namespace

namespace stowview {

void CConsoleReport::Echo(const std::string& line, bool error)
{
	fprintf(error ? m_pErr : m_pOut, "%s\n", line.c_str());
}

void CConsoleReport::Warn(const std::string& title, const std::string& text)
{
	fprintf(m_pErr, "%s %s\n", title.c_str(), text.c_str());
}

}  // namespace stowview

std::string CStowviewApp::UsageText(const std::string& programName)
{
	return "Usage: " + programName +
	       " [-gamepath:<path>] [-pakname:<name>] [-diff] [-compress] [-encrypt] [-modeless] [-nogui] [-help|-?]\n"
	       "\n"
	       "-gamepath:<path>\t\tThe path to the game directory (i.e. 'C:\\Tamblin\\Game')\n"
	       "-pakname:<name>\t\tThe name prefix of the pak file (i.e. 'korvath')\n"
	       "-diff\t\t\tCreate differential pack file\n"
	       "-compress\t\tCompress content\n"
	       "-encrypt\t\t\tEncrypt and compress content\n"
	       "-modeless\t\tAutomatically starts the packing and verification operation\n"
	       "-nogui\t\t\tDoes not display the dialog\n"
	       "-help\t\t\tDisplays this information\n"
	       "-?\t\t\tDisplays this information";
}

void CStowviewApp::Error(const std::string& text) { fprintf(m_pErr, "Stowview: %s\n", text.c_str()); }

bool CStowviewApp::ApplyOptions(const CCommandLine& line)
{
	// These three passes only warn: rejected words, unknown options and plain arguments never make
	// ApplyOptions fail.
	for (const CCommandLine::SRejected& r : line.Rejected())
		fprintf(m_pErr, "Stowview: warning: '%s' ignored: %s\n", r.word.c_str(), r.reason.c_str());
	for (const auto& option : line.Options()) {
		const std::string& name = option.first;
		if (std::none_of(std::begin(kKnownOptions), std::end(kKnownOptions), [&](const char* k) { return name == k; }))
			fprintf(m_pErr, "Stowview: warning: unknown option '-%s' ignored\n", name.c_str());
	}
	for (const std::string& argument : line.Arguments())
		fprintf(m_pErr, "Stowview: warning: argument '%s' ignored\n", argument.c_str());

	bool ok = true;
	std::string prefix = kDefaultPrefix;
	std::string game = m_Dialog.m_sGamePath;
	// Both options are checked before either is applied, so an empty -pakname and an empty
	// -gamepath are both reported in one run.
	for (const char* name : {"pakname", "gamepath"}) {
		if (line.HasOption(name) && (!line.HasValue(name) || line.Option(name).empty())) {
			Error(std::string("-") + name + " needs a value (-" + name + ":<value>)");
			ok = false;
		}
	}
	if (ok && line.HasOption("pakname")) {
		prefix = line.Option("pakname");
		if (!IsPlainPrefix(prefix)) {
			Error("-pakname takes letters, digits, '_' and '-' only: '" + prefix + "'");
			ok = false;
		}
	}
	if (ok && line.HasOption("gamepath"))
		game = line.Option("gamepath");
	if (!ok)
		return false;

	// Settings change only after every check has passed. E.g. -gamepath:/g -pakname:p gives the
	// game folder "/g/", the content folder "/g/Content" (GameAndContent adds its separator later)
	// and the pack "/g/p1.pak".
	game = CStowviewDlg::EnsureTrailingSeparator(game);
	m_Dialog.m_sGamePath = game;
	m_Dialog.m_sPackPrefix = prefix;
	m_Dialog.m_sContentPath = game + "Content";
	m_Dialog.m_sPackPath = game + prefix + "1.pak";
	// Flags only switch settings on; a flag left out, or given as ":0", keeps what the dialog
	// already holds.
	if (Flag(line, "diff"))
		m_Dialog.m_bDifferential = true;
	if (Flag(line, "compress"))
		m_Dialog.m_bCompress = true;
	// Encryption forces compression on as well, as the dialog's Encrypt handler does.
	if (Flag(line, "encrypt"))
		m_Dialog.m_bEncrypt = m_Dialog.m_bCompress = true;
	return true;
}

int CStowviewApp::Run(int argc, const char* const* argv, stowview::IWindowRunner* windows)
{
	m_nExitCode = 0;
	CCommandLine line;
	line.CreateFromWords(argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv);
	// Help is answered before the options are checked, so -help with a bad -pakname still exits
	// with 0.
	if (line.HasOption("help") || line.HasOption("?")) {
		fprintf(m_pOut, "%s\n", UsageText(ProgramName(argc > 0 ? argv[0] : nullptr)).c_str());
		return m_nExitCode = 0;
	}
	if (!ApplyOptions(line))
		return m_nExitCode = kExitFailure;

	if (Flag(line, "nogui")) {
		m_Dialog.m_bNoGui = true;
		// The console report lives in this stack frame, so the dialog's pointer to it is cleared
		// on every return path below.
		stowview::CConsoleReport report(m_pOut, m_pErr);
		m_Dialog.SetReport(&report);
		if (m_Dialog.m_bDifferential) {
			// The differential number is fixed before the run so that it can be checked against
			// the exit code, which carries it; 255 or more would collide with kExitFailure.
			m_Dialog.m_sPackPath = m_Dialog.NextPackPath(m_Dialog.m_sGamePath, m_Dialog.m_sPackPrefix);
			if (m_Dialog.m_nPackNumber >= kExitFailure) {
				Error("differential pack " + std::to_string(m_Dialog.m_nPackNumber) +
				      " is not written: its number does not fit the exit code (at most 254)");
				m_Dialog.SetReport(nullptr);
				return m_nExitCode = kExitFailure;
			}
		}
		const bool ok = m_Dialog.RunOperation();
		m_Dialog.SetReport(nullptr);
		return m_nExitCode = ok ? m_Dialog.m_nPackNumber : kExitFailure;
	}

	const bool modeless = Flag(line, "modeless");
	const bool shown = windows && (modeless ? windows->RunModeless(m_Dialog) : windows->RunModal(m_Dialog));
	if (!shown) {
		Error("the window cannot be shown: there is no display (-nogui runs without a window)");
		return m_nExitCode = kExitFailure;
	}
	if (modeless && m_Dialog.Failed())
		return m_nExitCode = kExitFailure;
	// A pack number of 255 or more is reported as kExitFailure.
	return m_nExitCode = std::min(m_Dialog.m_nPackNumber, kExitFailure);
}
