// The administration server of a running dedicated server, driven with curl
// as an administrator's browser drives it: the login and its key, each page,
// console commands and macros, the editor's one save, the logout, requests
// without a key, other methods and the login throttle; neither the log nor
// any page shows the password, nor the log a key.
#include "net/admin/tests/live/LiveAdmin.h"

#include <set>

using namespace liveadmin;

namespace {

class AdminCurl : public LiveAdmin
{
protected:
	// A page with the key: answered 200 and never showing the password.
	std::string Page(const std::string& key, const std::string& rest)
	{
		const std::string page = Get(key + rest);
		EXPECT_NE(page.find("HTTP/1.0 200 OK"), std::string::npos) << rest << "\n" << page;
		EXPECT_EQ(page.find(kPassword), std::string::npos) << rest;
		keys.insert(key.substr(4));
		return page;
	}
	std::set<std::string> keys;  // the eight hex digits of each key seen
};

TEST_F(AdminCurl, AnAdministratorsSession)
{
	// The login page; a wrong password gives it again.
	EXPECT_NE(Get("/").find("Enter password"), std::string::npos);
	const std::string wrong = Get("/login?code=not-the-password");
	EXPECT_NE(wrong.find("Enter password"), std::string::npos) << wrong;
	EXPECT_EQ(wrong.find("/key"), std::string::npos) << wrong;

	// The right one refreshes to the key's path.
	const std::string key = Login();
	ASSERT_FALSE(key.empty()) << server->Log();
	// The scripted page first, then the built-in pages.
	EXPECT_NE(Page(key, "/").find("Built-in pages"), std::string::npos);
	EXPECT_NE(Page(key, "/oldgui").find("Uptime:"), std::string::npos);

	struct { const char* rest; const char* shows; } pages[] = {
	    {"/", "Currently online:"},
	    {"/console", "Enter text:"},
	    {"/macsel", "Talk"},
	    {"/gr=001", "tells team 1"},
	    {"/banned", "Banned Players"},
	    {"/gdbfolder/pid=0", "GameDataBase root folder"},
	    {"/file/nothing.html", "NOT FOUND!"},
	    {"/file/../Config/Server.ini", "NOT FOUND!"},
	    {"/cgi/NoSuchFunction", "Calling CGI that does not exist"},
	    {"/cgi/_hidden", "Error in CGI call"},
	};
	for (const auto& p : pages)
		EXPECT_NE(Page(key, p.rest).find(p.shows), std::string::npos) << p.rest;
	// The configuration folder, its server record and the record's editor;
	// the secret members show stars, and their editor an empty field.
	const std::string config = Find(Page(key, "/gdbfolder/pid=0"), "pid=([0-9a-f]{8})\">Config/");
	ASSERT_FALSE(config.empty());
	const std::string record = Find(Page(key, "/gdbfolder/pid=" + config), "property/id=([0-9a-f]{8})\">ServerConfig<");
	ASSERT_FALSE(record.empty());
	const std::string properties = Page(key, "/property/id=" + record);
	EXPECT_NE(properties.find("servername"), std::string::npos);
	EXPECT_NE(properties.find("********"), std::string::npos);
	EXPECT_NE(Page(key, "/proped/id=" + record + ";adminpw").find("type=\"password\" name=\"data\" size=\"80\" value=\"\""),
	          std::string::npos);

	// A console command, its text decoded.
	EXPECT_NE(Page(key, "/console?cmd=teammsg+1+hold%20the+bridge").find("(Team 1) hold the bridge"), std::string::npos);
	// A macro's value goes into the command as it was typed, "+" and all.
	EXPECT_NE(Page(key, "/macroexec/id=000?p1=a%2Bb+c").find("(Team 1) a+b c"), std::string::npos);
	// The player macro after selecting player 5 kicks client 5.
	EXPECT_NE(Page(key, "/macsel/id=5").find("Selected player ID:5"), std::string::npos);
	EXPECT_NE(Page(key, "/macroexec/id=001").find("No client 5"), std::string::npos);

	// The editor's form saves once; the same save again is refused.
	const std::string editor = Page(key, "/proped/id=" + record + ";servername");
	const std::string sequence = Find(editor, "propsave/seq([0-9a-f]{8})\"");
	ASSERT_FALSE(sequence.empty()) << editor;
	const std::string save = "/propsave/seq" + sequence + "?data=Live+Test+Server";
	EXPECT_NE(Page(key, save).find("Modification saved."), std::string::npos);
	EXPECT_NE(Page(key, save).find("Wrong sequence no."), std::string::npos);
	EXPECT_NE(Page(key, "/").find("Korvath Server: Live Test Server"), std::string::npos);

	// Images need no key, and only safe names open.
	// The macro file and the layouts are no images: a 404, their text unshown.
	for (const char* image : {"/images/nothing.png", "/images/../korvath1.pak", "/images//etc/passwd",
	                          "/images/webmacros", "/images/Sample.xml"}) {
		const std::string page = Get(image);
		EXPECT_EQ(page.rfind("HTTP/1.0 404 Not Found", 0), 0u) << image << "\n" << page;
		EXPECT_NE(page.find("NOT FOUND!"), std::string::npos) << image;
		EXPECT_EQ(page.find("Enter password"), std::string::npos) << image;
		EXPECT_EQ(page.find("<macro"), std::string::npos) << image;
		EXPECT_EQ(page.find("<WND"), std::string::npos) << image;
	}
	// Only GET is served.
	EXPECT_NE(Get(key + "/", "-X POST -d x=1").find("501 Not implemented"), std::string::npos);

	// The logout ends the key: the old one gives the login page.
	EXPECT_NE(Page(key, "/logout").find("Enter password"), std::string::npos);
	EXPECT_NE(Get(key + "/console").find("Enter password"), std::string::npos);

	// Five failures within a minute refuse the address's logins, even the
	// right one, while the current key keeps working.
	const std::string current = Login();
	ASSERT_FALSE(current.empty());
	for (int i = 0; i < 5; ++i) {
		// Two comparisons a second in all: a failure a second counts each.
		std::this_thread::sleep_for(std::chrono::milliseconds(1100));
		EXPECT_EQ(Get("/login?code=wrong-" + std::to_string(i)).find("Too many failed logins"), std::string::npos) << i;
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(1100));
	const std::string refused = Get(std::string("/login?code=") + kPassword);
	EXPECT_NE(refused.find("Too many failed logins"), std::string::npos) << refused;
	EXPECT_EQ(refused.find("/key"), std::string::npos);
	EXPECT_NE(Page(current, "/console").find("Enter text:"), std::string::npos);

	EXPECT_EQ(server->Stop(), 0);
	const std::string log = server->Log();
	EXPECT_NE(log.find("webserver: logins from 127.0.0.1 refused for"), std::string::npos) << log;
	EXPECT_NE(log.find("Webserver HTTP request: *GET /key********/console*"), std::string::npos) << log;
	EXPECT_NE(log.find("Webserver HTTP request: *GET /login?code=*"), std::string::npos) << log;
	EXPECT_EQ(log.find(kPassword), std::string::npos);
	for (const std::string& digits : keys)
		EXPECT_EQ(log.find(digits), std::string::npos) << digits;
}

}  // namespace
