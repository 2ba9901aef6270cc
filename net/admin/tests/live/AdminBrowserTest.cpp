// The administration pages in a headless browser, with a player whose name
// is markup, a banned name that would close a table cell and open a script,
// and a server name saved through the editor that is markup too: the
// browser's document shows each as text and holds no element of theirs.
// The pages are kept as pictures under the build tree (admin_pages/).
#include "net/admin/tests/live/LiveAdmin.h"

#include <filesystem>
#include <fstream>

using namespace liveadmin;

namespace {

constexpr const char* kHostile = "<img src=x onerror=alert(1)>";
constexpr const char* kBanned = "</td><script>";
// The same, as an HTML serialiser writes it in text.
constexpr const char* kHostileText = "&lt;img src=x onerror=alert(1)&gt;";
constexpr const char* kBannedText = "&lt;/td&gt;&lt;script&gt;";

class AdminBrowser : public LiveAdmin
{
protected:
	void BeforeStart() override { server->Write("bin/Config/bans.txt", std::string(kBanned) + "\n"); }

	// The browser on a page: its document as the browser serialises it, and
	// a picture of it at admin_pages/<picture>.png.
	std::string Browse(const std::string& path, const std::string& picture)
	{
		// Beside the test programs' folder (build/tests/bin), whatever folder
		// the program runs from.
		const std::filesystem::path shots =
		    std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "admin_pages";
		std::filesystem::create_directories(shots);
		const std::string url = "http://127.0.0.1:" + std::to_string(m_uWeb) + path;
		const std::string profile = (server->Root() / "browser").string();
		const std::string common = "chromium --headless --no-sandbox --disable-gpu --no-first-run "
		                           "--disable-background-networking --user-data-dir=" +
		                           Quoted(profile) + " --window-size=1000,700 ";
		const std::string dom = RunCommand(common + "--dump-dom " + Quoted(url) + " 2>/dev/null");
		RunCommand(common + "--screenshot=" + Quoted((shots / (picture + ".png")).string()) + " " + Quoted(url) +
		    " >/dev/null 2>&1");
		EXPECT_TRUE(std::filesystem::exists(shots / (picture + ".png"))) << picture;
		return dom;
	}
};

TEST_F(AdminBrowser, MarkupInNamesShowsAsText)
{
	ASSERT_TRUE(HaveProgram("chromium"))
	    << "chromium is not installed: the browser tests need the Debian package chromium (make.sh installs it)";
	ASSERT_TRUE(JoinPlayer(kHostile, "hello from the other side")) << server->Log();
	ASSERT_TRUE(server->WaitFor("hello from the other side")) << server->Log();
	const std::string key = Login();
	ASSERT_FALSE(key.empty()) << server->Log();
	ASSERT_NE(Get(key + "/oldgui").find("Uptime:"), std::string::npos);
	// The server's name, saved through the editor, is markup too.
	const std::string config = Find(Get(key + "/gdbfolder/pid=0"), "pid=([0-9a-f]{8})\">Config/");
	const std::string record = Find(Get(key + "/gdbfolder/pid=" + config), "property/id=([0-9a-f]{8})\">ServerConfig<");
	ASSERT_FALSE(record.empty());
	const std::string sequence = Find(Get(key + "/proped/id=" + record + ";servername"), "propsave/seq([0-9a-f]{8})\"");
	ASSERT_NE(Get(key + "/propsave/seq" + sequence + "?data=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E")
	              .find("Modification saved."),
	          std::string::npos);

	struct { const char* rest; const char* picture; std::vector<const char*> shows; } pages[] = {
	    {"/", "status", {kHostileText, "There is currently 1 banned player."}},
	    {"/console", "console", {kHostileText, "hello from the other side"}},
	    {"/property/id=", "property", {kHostileText, "servername"}},
	    {"/banned", "banned", {kBannedText}},
	};
	for (const auto& p : pages) {
		SCOPED_TRACE(p.picture);
		const std::string rest = std::string(p.rest) + (std::string(p.picture) == "property" ? record : "");
		const std::string dom = Browse(key + rest, p.picture);
		ASSERT_NE(dom.find("</html>"), std::string::npos) << dom;
		for (const char* text : p.shows)
			EXPECT_NE(dom.find(text), std::string::npos) << text << "\n" << dom;
		// No element came of the names: the pages have no picture or script.
		EXPECT_EQ(dom.find("<img"), std::string::npos) << dom;
		EXPECT_EQ(dom.find("<script"), std::string::npos) << dom;
		EXPECT_EQ(dom.find(kPassword), std::string::npos);
	}
}

}  // namespace
