// The built-in pages: status and players, console, macros, ban list, the
// "\Config" folder with its property pages, editor and saves, files and
// script calls; every dynamic text escaped, no password shown.
#include "engine/gdb/GameRecords.h"
#include "engine/rsc/RscSystem.h"
#include "engine/rsc/tests/RscTestUtil.h"
#include "net/admin/tests/WebserverFixture.h"
#include "net/service/tests/AdminRoot.h"
#include "net/service/Players.h"
#include "script/Console.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {


// A player name that would become an image tag with a script handler if printed raw; the status
// test requires that no "<img" appears in the page at all.
constexpr const char* kEvilName = "<img src=x onerror=alert(1)>";
// A ban entry that would close a table cell and open a script block if unescaped; BeforeServer
// writes it to bans.txt.
constexpr const char* kEvilBan = "</td><script>alert(2)</script>";

// Each test starts with a server already built and a valid session key in key. SetUp sets the
// server's names and passwords, starts the console, builds the server and logs in.
class AdminPages : public webtest::Webserver
{
protected:
	// Runs before the server exists. The base call sets the web password, then the admin root is
	// opened and its ban file written, so the ban list has content to read.
	void BeforeServer() override
	{
		webtest::Webserver::BeforeServer();
		m_Admin.Open("adminpages");
		m_pConsole = m_Admin.Console();
		// Two lines give two ban entries, which the status page reports as "2 banned players"; the
		// markup entry is written first.
		std::ofstream(m_Admin.Config() / "bans.txt") << kEvilBan << "\nOldName\n";
	}
	void SetUp() override
	{
		webtest::Webserver::SetUp();
		// With two players created by Player, the status page shows "2 / 32".
		Server().maxclients = 32;
		// The ampersand and angle brackets test escaping in the page title and the property pages;
		// the expected form is "Hill &amp; &lt;Dale&gt;".
		snprintf(Server().servername, sizeof Server().servername, "%s", "Hill & <Dale>");
		snprintf(Server().adminpw, sizeof Server().adminpw, "%s", "admin-secret");
		snprintf(Server().rconpw, sizeof Server().rconpw, "%s", "rcon-secret");
		logging.AddSecret("admin-secret");
		logging.AddSecret("rcon-secret");
		m_pConsole->InitInstance();
		// Make comes after the configuration is filled in, and Login needs the server it builds.
		Make();
		key = Login();
		// Twelve characters: "/key" plus the eight hex digits matched by the fixture's Login
		// regex.
		ASSERT_EQ(key.size(), 12u);
		Get(key + "/oldgui");
	}
	// The secrets are removed first, then the base TearDown resets web, and the admin root closes
	// last, after the server is gone.
	void TearDown() override
	{
		logging.RemoveSecret("admin-secret");
		logging.RemoveSecret("rcon-secret");
		webtest::Webserver::TearDown();
		m_Admin.Close();
	}
	// Prefixes the session key, so the request reaches pages that need a login.
	std::string Page(const std::string& rest) { return Get(key + rest); }
	// Creates the player property for client, copies the name into its record and sets netstate;
	// the returned id is unused by the tests.
	gdb::PropertyId Player(int32_t client, const char* name, int netstate = 0)
	{
		const gdb::PropertyId id = server->CreatePlayerProperty(client, name);
		auto& player = Data<T_PLAYER>(id);
		snprintf(player.name, sizeof player.name, "%s", name);
		player.netstate = static_cast<decltype(player.netstate)>(netstate);
		return id;
	}
	// The sequence number of the editor form in a page ("" when none).
	static std::string Sequence(const std::string& page)
	{
		std::smatch match;
		// Captures the eight hex digits after "propsave/seq". An empty result means the page has
		// no editor form; the locked property relies on that.
		return std::regex_search(page, match, std::regex("propsave/seq([0-9a-f]{8})")) ? match[1].str() : "";
	}
	static void ExpectNoSecret(const std::string& page)
	{
		// The two server passwords from SetUp and the base fixture's web password; none may appear
		// anywhere in a page.
		for (const char* secret : {"admin-secret", "rcon-secret", "velvet-anchor"})
			EXPECT_EQ(page.find(secret), std::string::npos) << secret;
	}

	servicetest::CAdminRoot m_Admin;
	// Taken from m_Admin in BeforeServer; SetUp calls InitInstance on it before the server is
	// built.
	CGameConsole* m_pConsole = nullptr;
	std::string key;
};

TEST_F(AdminPages, StatusPageEscapesNamesAndCountsPlayers)
{
	Player(5, kEvilName);
	// Client 6 with netstate 1 is listed as a plain row, without the macro link that client 5
	// gets.
	Player(6, "Busy", 1);
	const std::string page = Page("/");
	EXPECT_NE(page.find("<title>Korvath Server: Hill &amp; &lt;Dale&gt;</title>"), std::string::npos);
	EXPECT_NE(page.find("<meta name=\"referrer\" content=\"no-referrer\">"), std::string::npos);
	EXPECT_NE(page.find("<td>Players:</td><td>2 / 32</td>"), std::string::npos);
	EXPECT_EQ(page.find("<img"), std::string::npos);
	// The player's link goes to "macsel/id=5", and its text is the escaped name.
	EXPECT_NE(page.find(key + "/macsel/id=5\">&lt;img src=x onerror=alert(1)&gt;</a>"), std::string::npos);
	EXPECT_NE(page.find("<tr><td>Busy</td><td>6</td>"), std::string::npos);
	EXPECT_NE(page.find("There are currently 2 banned players."), std::string::npos);
	EXPECT_NE(page.find("<b>Portal Status:</b>"), std::string::npos);
	const std::string bans = Page("/banned");
	EXPECT_EQ(bans.find("<script>"), std::string::npos);
	EXPECT_NE(bans.find("&lt;/td&gt;&lt;script&gt;"), std::string::npos);
	// The entry written first to bans.txt must come before OldName in the page.
	EXPECT_LT(bans.find("&lt;/td&gt;"), bans.find("OldName"));  // the newest first
	ExpectNoSecret(page);
}

TEST_F(AdminPages, ConsoleRunsCommandsAndEscapesItsLines)
{
	nettest::CLogWatch log;
	// "say+%3Cb%3Ehi" decodes to "say <b>hi". The log shows the command with a "!" prefix, while
	// the page shows it only escaped.
	const std::string page = Page("/console?cmd=say+%3Cb%3Ehi");
	EXPECT_TRUE(log.Saw("ExecCommand (!say <b>hi)"));
	EXPECT_EQ(page.find("<b>hi"), std::string::npos);
	EXPECT_NE(page.find("name=\"cmd\" size=\"80\""), std::string::npos);
	size_t lines = 0;
	// Counting starts at the console's output table after the "Execute" form, so no "<br>" earlier
	// in the page is counted.
	const size_t table = page.find("<table width=\"100%\"><tr><td>", page.find("Execute"));
	for (size_t at = page.find("<br>\n", table); at != std::string::npos; at = page.find("<br>\n", at + 1))
		++lines;
	EXPECT_EQ(lines, static_cast<size_t>(webadmin::kConsolePageLines));
}

TEST_F(AdminPages, MacrosExpandTheSelectedPlayerAndTheirParameter)
{
	// Kick is a player macro; Say takes parameter p1; Restart follows the group element "Maps", so
	// it lands in group 1.
	const std::string xml =
	    "<macros><playermacro name=\"Kick\" desc=\"Kick the player\" com=\"kick $0\"/>"
	    "<macro name=\"Say\" desc=\"say\" com=\"say+$1$0$\" p1=\"Text\"/>"
	    "<group name=\"Maps\"/><macro name=\"Restart\" com=\"restart\"/></macros>";
	web->LoadMacros(xml.data(), xml.size());
	ASSERT_EQ(web->GetMacros().size(), 3u);
	// Restart is the third macro; the group element adds no macro of its own.
	EXPECT_EQ(web->GetMacros()[2].group, 1);
	const std::string general = Page("/macsel");
	EXPECT_NE(general.find("Default group"), std::string::npos);
	EXPECT_NE(general.find("value=\"Say\""), std::string::npos);
	// The plain macro page lists the default group only, so Restart shows up only under "/gr=001".
	EXPECT_EQ(general.find("value=\"Restart\""), std::string::npos);
	EXPECT_NE(Page("/gr=001").find("value=\"Restart\""), std::string::npos);

	nettest::CLogWatch log;
	EXPECT_NE(Page("/macsel/id=5").find("<h2>Selected player ID:5</h2>"), std::string::npos);
	// Macro 000 is Kick; its "$0" becomes the player selected by the macsel request before it,
	// giving "kick 5".
	Page("/macroexec/id=000");
	EXPECT_TRUE(log.Saw("ExecCommand (!kick 5)"));
	// "+" of the macro is a blank; the value is decoded once only.
	log.Reset();
	// The query "a%2Bb%2525" decodes to "a+b%25". In "say+$1$0$", the "+" becomes a blank, $1
	// gives "a+b%25", $0 gives player 5, and the trailing "$" leaves nothing, which yields "say
	// a+b%255".
	Page("/macroexec/id=001?p1=a%2Bb%2525");
	EXPECT_TRUE(log.Saw("ExecCommand (!say a+b%255)"));
	// Out of range: not handled, the status page follows.
	EXPECT_NE(Page("/macroexec/id=fff").find("Currently online:"), std::string::npos);
}

TEST_F(AdminPages, TheDatabaseBrowserKeepsToTheConfigFolder)
{
	// Folder id 0 is the database root; of its folders only Config is listed, and Test is not.
	const std::string root = Page("/gdbfolder/pid=0");
	EXPECT_NE(root.find("GameDataBase root folder"), std::string::npos);
	EXPECT_NE(root.find(">Config/</a>"), std::string::npos);
	EXPECT_EQ(root.find(">Test/</a>"), std::string::npos);
	char other[32];
	// The fixture's other folder is written as eight hex digits. The page must refuse it before
	// showing any folder details.
	snprintf(other, sizeof other, "/gdbfolder/pid=%.8x", static_cast<unsigned>(m_Folder));
	const std::string refused = Page(other);
	EXPECT_NE(refused.find("Only the config folder"), std::string::npos);
	EXPECT_EQ(refused.find("FolderID:"), std::string::npos);
	char property[32];
	snprintf(property, sizeof property, "/property/id=%.8x", static_cast<unsigned>(m_Logic.state));
	// A property outside the Config folder gives no property page, so no "Path:".
	EXPECT_EQ(Page(property).find("Path:"), std::string::npos);

	snprintf(property, sizeof property, "/property/id=%.8x", static_cast<unsigned>(m_Config));
	std::string page = Page(property);
	EXPECT_NE(page.find(";servername\">servername</a></td><td>Hill &amp; &lt;Dale&gt;"), std::string::npos);
	// The admin password is shown as asterisks; the rconpw editor later in this file shows it only
	// as a password field.
	EXPECT_NE(page.find(";adminpw\">adminpw</a></td><td>********"), std::string::npos);
	EXPECT_NE(page.find(";maxclients\">"), std::string::npos);
	// The lock flag gets no link of its own; once it is set, maxclients loses its link as well.
	EXPECT_EQ(page.find(";maxclientslocked\""), std::string::npos);
	ExpectNoSecret(page);
	Server().maxclientslocked = 1;
	page = Page(property);
	EXPECT_EQ(page.find(";maxclients\""), std::string::npos);
	char editor[48];
	snprintf(editor, sizeof editor, "/proped/id=%.8x;maxclients", static_cast<unsigned>(m_Config));
	// The editor for a locked property has no save form, so Sequence finds nothing.
	EXPECT_TRUE(Sequence(Page(editor)).empty());
}

TEST_F(AdminPages, ASaveServesOnceAndSecretsAreWriteOnly)
{
	char editor[64];
	snprintf(editor, sizeof editor, "/proped/id=%.8x;servername", static_cast<unsigned>(m_Config));
	std::string form = Page(editor);
	EXPECT_NE(form.find("value=\"Hill &amp; &lt;Dale&gt;\""), std::string::npos);
	// Each editor form carries a fresh eight-digit sequence number, which the save request must
	// echo.
	std::string seq = Sequence(form);
	ASSERT_EQ(seq.size(), 8u);
	nettest::CLogWatch log;
	// "New+%22Name%22" decodes to New "Name", and the log reports the change.
	EXPECT_NE(Page("/propsave/seq" + seq + "?data=New+%22Name%22").find("Modification saved."), std::string::npos);
	EXPECT_STREQ(Server().servername, "New \"Name\"");
	EXPECT_TRUE(log.Saw("has been changed"));
	// The same form again, or a made-up number: nothing is saved.
	for (const std::string& stale : {seq, std::string("00000000")}) {
		// A number that has already been used, or one never handed out, is answered with "Wrong
		// sequence no." and changes nothing.
		EXPECT_NE(Page("/propsave/seq" + stale + "?data=Replayed").find("Wrong sequence no."), std::string::npos);
		EXPECT_STREQ(Server().servername, "New \"Name\"");
	}
	// A password is never shown; an empty save keeps it, another replaces it.
	snprintf(editor, sizeof editor, "/proped/id=%.8x;rconpw", static_cast<unsigned>(m_Config));
	form = Page(editor);
	ExpectNoSecret(form);
	EXPECT_NE(form.find("type=\"password\""), std::string::npos);
	// An empty value leaves the password as it was; each save needs a new form, so a new sequence
	// is fetched before the second save.
	Page("/propsave/seq" + Sequence(form) + "?data=");
	EXPECT_STREQ(Server().rconpw, "rcon-secret");
	form = Page(editor);
	Page("/propsave/seq" + Sequence(form) + "?data=fresh-rcon");
	EXPECT_STREQ(Server().rconpw, "fresh-rcon");
}

TEST_F(AdminPages, FilesScriptCallsAndUnknownPaths)
{
	// Without a resource system nothing is found; unsafe names never open.
	for (const char* path : {"/file/extension.html", "/file/../../etc/passwd", "/file//etc/passwd"}) {
		const std::string page = Page(path);
		EXPECT_NE(page.find("NOT FOUND!"), std::string::npos) << path;
		// Even the not-found answer is a complete HTML page.
		EXPECT_NE(page.find("</html>"), std::string::npos) << path;
	}
	// Images need no key; one that is not there is a 404 as text.
	const std::string image = Get("/images/logo.jpg");
	// rfind with position 0 matches only at the start, so this checks that the answer begins with
	// the 404 status line.
	EXPECT_EQ(image.rfind("HTTP/1.0 404 Not Found\n", 0), 0u) << image;
	EXPECT_NE(image.find("Content-Type: text/html"), std::string::npos);
	EXPECT_NE(image.find("NOT FOUND!"), std::string::npos);
	// "os.system" is not a valid script function name, so it is refused as an error; "Stats" is a
	// valid name but no function by that name exists.
	EXPECT_NE(Page("/cgi/os.system?x").find("<h1>Error in CGI call</h1>"), std::string::npos);
	EXPECT_NE(Page("/cgi/Stats").find("<h1>Calling CGI that does not exist</h1>"), std::string::npos);
	// An unknown path under a valid key falls back to the status page.
	EXPECT_NE(Page("/nothing").find("Currently online:"), std::string::npos);
}

// The files of the resource groups: "/images/" without a key serves the
// image files of "Webimages" and nothing else; "/file/" with a key reads
// "XMLTemplates", then "Webimages".
class AdminFiles : public webtest::Webserver
{
protected:
	// Writes templates, images and a text file into a temporary root. It points the command line
	// at a fixed executable name, then creates the resource singleton and imports both folders
	// into their groups.
	void BeforeServer() override
	{
		webtest::Webserver::BeforeServer();
		m_Root.Write("Templates/webmacros", "<group name=\"secret macros\"/>");
		m_Root.Write("Templates/page.html", "<p>template page</p>");
		m_Root.Write("Images/logo.jpg", "JPEG bytes");
		m_Root.Write("Images/Icon.PNG", "PNG bytes");
		m_Root.Write("Images/notes.txt", "private notes");
		// Kept so that TearDown can restore the global command line after the singleton is
		// deleted.
		m_pSavedCommandLine = base::osGlobal.pCommandLine;
		base::osGlobal.pCommandLine = m_CommandLine;
		rsc::CCbsRscSystem::CreateSingleton();
		rsc::CCbsRscSystem& files = *rsc::CCbsRscSystem::m_pSingleton;
		files.CreateGroup("XMLTemplates", -1);
		files.CreateGroup("Webimages", -1);
		ASSERT_TRUE(files.ImportDirectory("XMLTemplates", "$0\\Templates", rsc::ENABLE_EXTENSIONS));
		ASSERT_TRUE(files.ImportDirectory("Webimages", "$0\\Images", rsc::ENABLE_EXTENSIONS));
	}
	void SetUp() override
	{
		webtest::Webserver::SetUp();
		Make();
	}
	void TearDown() override
	{
		// The server is destroyed before the resource system it reads from, and the command line
		// is restored only after that.
		web.reset();
		rsc::CCbsRscSystem::DeleteSingleton();
		base::osGlobal.pCommandLine = m_pSavedCommandLine;
		webtest::Webserver::TearDown();
	}

	rsctest::CTempRoot m_Root;
	// Sized by the literal itself, terminator included, so the name fits exactly.
	char m_CommandLine[sizeof "KorvathQuarrowServer.exe"] = "KorvathQuarrowServer.exe";
	char* m_pSavedCommandLine = nullptr;
};

TEST_F(AdminFiles, ImagesServeOnlyImageFilesWithoutAKey)
{
	struct
	{
		const char* path;
		const char* status;  // the response's start
		const char* type;
		const char* body;    // what the body holds
	} rows[] = {
	    {"/images/logo.jpg", "HTTP/1.0 200 OK\n", "image/jpeg", "JPEG bytes"},
	    {"/images/Icon.PNG", "HTTP/1.0 200 OK\n", "image/png", "PNG bytes"},
	    // Templates and macros are no images, nor is any other file type.
	    {"/images/webmacros", "HTTP/1.0 404 Not Found\n", "text/html", "webmacros NOT FOUND!"},
	    {"/images/page.html", "HTTP/1.0 404 Not Found\n", "text/html", "page.html NOT FOUND!"},
	    {"/images/notes.txt", "HTTP/1.0 404 Not Found\n", "text/html", "notes.txt NOT FOUND!"},
	    {"/images/nothing.jpg", "HTTP/1.0 404 Not Found\n", "text/html", "nothing.jpg NOT FOUND!"},
	    {"/images/../Images/logo.jpg", "HTTP/1.0 404 Not Found\n", "text/html", "NOT FOUND!"},
	    {"/images/", "HTTP/1.0 404 Not Found\n", "text/html", "NOT FOUND!"},
	};
	// Every row is checked for its status line and for a Content-Type header followed by a blank
	// line. None of the three hidden contents may leak into any answer.
	for (const auto& row : rows) {
		const std::string answer = Get(row.path);
		EXPECT_EQ(answer.rfind(row.status, 0), 0u) << row.path << "\n" << answer;
		EXPECT_NE(answer.find(std::string("Content-Type: ") + row.type + "\n\n"), std::string::npos) << row.path;
		EXPECT_NE(answer.find(row.body), std::string::npos) << row.path << "\n" << answer;
		for (const char* hidden : {"secret macros", "template page", "private notes"})
			EXPECT_EQ(answer.find(hidden), std::string::npos) << row.path;
	}

	// With the key, the file page reads the templates first, then the images.
	const std::string key = Login();
	ASSERT_FALSE(key.empty());
	Get(key + "/oldgui");
	EXPECT_NE(Get(key + "/file/page.html").find("<p>template page</p>"), std::string::npos);
	EXPECT_NE(Get(key + "/file/logo.jpg").find("JPEG bytes"), std::string::npos);
	const std::string missing = Get(key + "/file/nothing.html");
	// Under "/file/" a missing file is a 200 page saying NOT FOUND, unlike the 404 under
	// "/images/".
	EXPECT_EQ(missing.rfind("HTTP/1.0 200 OK\n", 0), 0u);
	EXPECT_NE(missing.find("nothing.html NOT FOUND!"), std::string::npos);
}

}  // namespace
