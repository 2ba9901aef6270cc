// The generic commands: what a text compiles to, and what each verb does to
// the property files and the game database, including the paths and names
// from outside that are refused.
#include "base/InstanceMill.h"
#include "effects/particles/ParticleSystem.h"
#include "effects/testing/GameDataTest.h"
#include "script/Console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace gdb;
using namespace gendispatch;
using effectstest::CGameDataTest;

namespace {

using TPairs = std::vector<std::pair<std::string, std::string>>;

// Turns a compiled parameter list into name/value pairs in list order, so a whole list can be
// compared with one EXPECT_EQ and a mismatch prints both sides.
TPairs Pairs(const T_GENERIC_PARAM_LIST& list)
{
	TPairs out;
	for (size_t i = 0; i < list.GetCount(); ++i)
		out.emplace_back(list.Get(i).name, list.Get(i).value);
	return out;
}

// Each test gets a fresh dispatcher, an "Effects" folder in the test database and a game console
// registered with the instance mill. The console's "cpe" and "ceffect" commands record every line
// the dispatcher hands them in consoleLines.
class Commands : public CGameDataTest
{
protected:
	void SetUp() override
	{
		CGameDataTest::SetUp();
		dispatch = std::make_unique<CGENCmdDispatch>();
		console = new CGameConsole();
		console->InitInstance();
		// The dispatcher finds the console through the instance mill, so registering null later,
		// as the create test does, makes it run without one.
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, console);
		// Both tool commands go to one handler, so a test sees the lines of either in one list and
		// cannot tell which command got them.
		for (const char* name : {"cpe", "ceffect"})
			console->SetCommand(name, &Commands::OnConsole, this);
		folder = db->CreateFolder(0, "Effects");
	}
	void TearDown() override
	{
		// The console is unregistered before it is released, so the mill no longer hands it out.
		// The dispatcher goes before the base fixture's TearDown runs.
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
		console->Release();
		dispatch.reset();
		CGameDataTest::TearDown();
	}
	static void OnConsole(const char* arguments, void* self)
	{
		// A null argument string is recorded as an empty line, so a call without arguments still
		// counts as one entry.
		static_cast<Commands*>(self)->consoleLines.push_back(arguments ? arguments : "");
	}
	// Each call compiles into a fresh command, so flags and pairs never carry over from an earlier
	// Run. It returns the dispatch result, kResultOk or kResultFail.
	uint32_t Run(const std::string& text)
	{
		_T_GENERIC_CMD command;
		dispatch->CompileCmd(text.c_str(), &command);
		return dispatch->DispatchCmd(&command);
	}
	// Makes a T_EFFECTCONFIG property of one record in the Effects folder and writes value into
	// its first four bytes, the bytes Value reads back.
	PropertyId Config(const char* name, int32_t value)
	{
		const PropertyId id = db->CreateProperty(folder, name, fccT_EFFECTCONFIG, 1);
		memcpy(db->Lock(id, nullptr, nullptr, 0), &value, 4);
		db->Unlock(id);
		return id;
	}
	int32_t Value(PropertyId id)
	{
		int32_t v = 0;
		memcpy(&v, db->GetPropertyData(id, nullptr), 4);
		return v;
	}

	std::unique_ptr<CGENCmdDispatch> dispatch;
	CGameConsole* console = nullptr;
	std::vector<std::string> consoleLines;
	FolderId folder = 0;
};

}  // namespace

TEST_F(Commands, TextsCompileToVerbBitsAndPairs)
{
	// 4 + 252 = 256 characters. A key this long drops its pair while the pair after it still
	// compiles.
	const std::string longKey = "name" + std::string(252, 'k');  // 256 characters
	// Together with the 1023-character row below, this brackets the longest value kept: 1023
	// characters are kept, 1024 drop the pair.
	const std::string longValue(1024, 'v');
	struct SRow
	{
		const char* name;
		std::string text;
		uint32_t flags;
		TPairs pairs;
	};
	// "every-verb" has eleven words, one for each bit of 0x7FF. An empty or overlong value gets no
	// pair. The last two rows bracket the text length: "read " plus 2042 characters is 2047 in all
	// and compiles to nothing, while 2046 still sets the read bit.
	const SRow rows[] = {
	    {"verbs-in-any-case", "READ xml Property", GENCMD_READ | GENCMD_XML | GENCMD_PROPERTY, {}},
	    {"every-verb", "read write xml property create_template create delete emittertemplate set get next", 0x7FF, {}},
	    {"blank-in-a-value", "write name=\"a b\"  path=\"\\x\\y\"", GENCMD_WRITE, {{"name", "a b"}, {"path", "\\x\\y"}}},
	    {"empty-value", "name=\"\" id=\"3\"", 0, {{"id", "3"}}},
	    {"bare-word", "delete name", GENCMD_DELETE, {}},
	    // The value runs to the end of the text, with the blank added to it.
	    {"no-closing-quote", "id=\"12", 0, {{"id", "12 "}}},
	    {"quotes-and-breaks-skipped", "id=\"1\"\"\n\t\r type=\"T_X\"", 0, {{"id", "1"}, {"type", "T_X"}}},
	    // The key runs to the first =" after the word.
	    {"key-with-a-blank", "name x=\"v\"", 0, {{"name x", "v"}}},
	    {"other-words-skipped", "please id=\"4\" thanks", 0, {{"id", "4"}}},
	    {"key-of-256", longKey + "=\"v\" id=\"5\"", 0, {{"id", "5"}}},
	    {"value-of-1024", "name=\"" + longValue + "\" id=\"6\"", 0, {{"id", "6"}}},
	    {"value-of-1023", "name=\"" + longValue.substr(1) + "\"", 0, {{"name", longValue.substr(1)}}},
	    {"text-of-2047", std::string("read ") + std::string(2042, 'x'), 0, {}},
	    {"text-of-2046", std::string("read ") + std::string(2041, 'x'), GENCMD_READ, {}},
	};
	// Each row compiles into its own command, so rows never share flags or pairs.
	for (const SRow& row : rows) {
		_T_GENERIC_CMD command;
		dispatch->CompileCmd(row.text.c_str(), &command);
		EXPECT_EQ(command.flags, row.flags) << row.name;
		EXPECT_EQ(Pairs(command.params), row.pairs) << row.name;
	}
	// Compiling adds to what the command has.
	_T_GENERIC_CMD command;
	// The second compile keeps the xml bit from the first and adds its own. Find matches the key
	// "id" when asked for "ID".
	dispatch->CompileCmd("xml", &command);
	dispatch->CompileCmd("property id=\"1\"", &command);
	EXPECT_EQ(command.flags, GENCMD_XML | GENCMD_PROPERTY);
	EXPECT_EQ(command.params.Find("ID"), std::string("1"));
}

TEST_F(Commands, WriteReadAndTemplates)
{
	// The written file must show the 42 as EffectMgr='42', and writing must leave the property's
	// own value at 42.
	const PropertyId id = Config("fx", 42);
	// Only "write" is carried out when both verbs are there.
	EXPECT_EQ(Run("write read xml property path=\"\\Effects\\fx\""), kResultOk);
	EXPECT_NE(ReadXML("Effectconfig/fx.xml").find("EffectMgr='42'"), std::string::npos);
	EXPECT_EQ(Value(id), 42);
	// Addressing the property by id with a target writes a second file below the XML root. That
	// file later becomes the source of a template.
	EXPECT_EQ(Run("write xml property id=\"" + std::to_string(id) + "\" target=\"Effectconfig\\fx-copy.xml\""), kResultOk);
	EXPECT_TRUE(std::filesystem::exists(XMLRoot() / "Effectconfig" / "fx-copy.xml"));

	// "read" takes the file back into the property of the path.
	WriteXML("Effectconfig/fx.xml", "<PROPERTY Name='fx'><T_EFFECTCONFIG EffectMgr='9'/></PROPERTY>");
	// The path names the property, so reading replaces its value with the 9 of the file just
	// written.
	EXPECT_EQ(Run("read xml property path=\"\\Effects\\fx\""), kResultOk);
	EXPECT_EQ(Value(id), 9);
	// With a path that names no property the file makes a template.
	EXPECT_EQ(Run("read xml property source=\"Effectconfig\\fx-copy.xml\" path=\"\\Effects\\none\""), kResultOk);
	// The template goes into the XMLTemplates folder of the file's type. It is named fx, as in the
	// file's PROPERTY element, not fx-copy, and holds the copy's 42.
	const FolderId templates = db->GetFolderID("\\SceneGraph\\Data\\XMLTemplates\\Effectconfig");
	const PropertyId made = db->GetPropertyIDIfExists(templates, "fx", false);
	ASSERT_NE(made, 0);
	EXPECT_EQ(Value(made), 42);

	// create_template writes the new template's file into its type folder and logs a create line
	// with the type and the name.
	EXPECT_EQ(Run("create_template xml property type=\"T_EFFECTTEMPLATE\" name=\"smoke\""), kResultOk);
	EXPECT_TRUE(std::filesystem::exists(XMLRoot() / "Effecttemplate" / "smoke.xml"));
	EXPECT_TRUE(Logged("create type T_EFFECTTEMPLATE name smoke"));

	// Companions missing, or nothing to act on: failure and no file.
	struct SRow
	{
		const char* text;
	};
	// Each row lacks a needed verb or value, names nothing, targets a folder that does not exist,
	// or uses a verb with no action here.
	const SRow failures[] = {
	    {"write xml path=\"\\Effects\\fx\" target=\"lost.xml\""},
	    {"write property path=\"\\Effects\\fx\" target=\"lost.xml\""},
	    {"write xml property path=\"\\Effects\\nothing\" target=\"lost.xml\""},
	    {"write xml property id=\"0\" target=\"lost.xml\""},
	    // A file that cannot be opened is no success.
	    {"write xml property path=\"\\Effects\\fx\" target=\"nofolder\\lost.xml\""},
	    {"read xml property"},
	    {"read xml property source=\"absent.xml\""},
	    {"create_template xml property type=\"T_EFFECTTEMPLATE\""},
	    {"create_template xml property type=\"T_NOTYPE\" name=\"lost\""},
	    {"get xml property path=\"\\Effects\\fx\""},
	    {"xml property"},
	};
	for (const SRow& row : failures)
		EXPECT_EQ(Run(row.text), kResultFail) << row.text;
	// None of the failing writes may leave lost.xml at the XML root.
	EXPECT_FALSE(std::filesystem::exists(XMLRoot() / "lost.xml"));
}

TEST_F(Commands, PathsMustStayBelowTheXMLRoot)
{
	Config("fx", 1);
	// An absolute path into the fixture's outside directory, given as a target and as a source
	// like the relative rows.
	const std::string outside = (m_Root.outside / "evil.xml").string();
	struct SRow
	{
		std::string path;
	};
	// The rows are parent steps that climb out, absolute and drive paths, a name with a colon
	// stream and a 300-character name. Each must be refused both as a write target and as a read
	// source.
	const SRow rows[] = {
	    {"..\\..\\..\\outside\\evil.xml"}, {"a\\..\\..\\x.xml"}, {"\\etc\\evil.xml"}, {"/tmp/evil.xml"},
	    {"C:\\evil.xml"},                  {"file.xml:stream"},  {outside},            {"../x.xml"},
	    {std::string(300, 'p')},
	};
	for (const SRow& row : rows) {
		MarkLog();
		EXPECT_EQ(Run("write xml property path=\"\\Effects\\fx\" target=\"" + row.path + "\""), kResultFail) << row.path;
		EXPECT_EQ(Run("read xml property path=\"\\Effects\\fx\" source=\"" + row.path + "\""), kResultFail) << row.path;
		EXPECT_TRUE(Logged("refused")) << row.path;
	}
	// No row may have written anything into the outside directory.
	EXPECT_FALSE(std::filesystem::exists(outside));
	EXPECT_TRUE(std::filesystem::is_empty(m_Root.outside));
	// A name that only begins with dots stays inside.
	EXPECT_EQ(Run("write xml property path=\"\\Effects\\fx\" target=\"..b.xml\""), kResultOk);
	// "..b.xml" begins with dots but is no parent step, so it is written at the XML root itself.
	EXPECT_TRUE(std::filesystem::exists(XMLRoot() / "..b.xml"));
}

TEST_F(Commands, DeleteTakesAPathWithOrWithoutItsBackslash)
{
	const PropertyId a = Config("a", 1);
	const PropertyId b = Config("b", 2);
	const PropertyId c = Config("c", 3);
	// The folder path is accepted with and without a trailing backslash, and an id needs no path
	// at all.
	EXPECT_EQ(Run("delete property name=\"a\" path=\"\\Effects\""), kResultOk);
	EXPECT_EQ(Run("delete property name=\"b\" path=\"\\Effects\\\""), kResultOk);
	EXPECT_EQ(Run("delete property id=\"" + std::to_string(c) + "\""), kResultOk);
	for (PropertyId id : {a, b, c})
		EXPECT_FALSE(db->PropertyExists(id));
	// A second delete of a property already gone fails. Delete without the property verb fails,
	// and so does a name of 300 characters.
	EXPECT_EQ(Run("delete property name=\"a\" path=\"\\Effects\""), kResultFail);
	EXPECT_EQ(Run("delete name=\"b\" path=\"\\Effects\""), kResultFail);
	EXPECT_EQ(Run("delete property name=\"" + std::string(300, 'n') + "\" path=\"\\Effects\""), kResultFail);
}

TEST_F(Commands, CreateHandsTheToolsTheirConsoleLine)
{
	const PropertyId fire = Config("fire_1", 0);
	// The semicolon makes this name no plain word.
	const PropertyId odd = Config("odd;name", 0);
	struct SRow
	{
		std::string text;
		uint32_t result;
		std::vector<std::string> lines;
	};
	// A ParticleEdit_T_EFFECT_ or ParticleEdit_T_EMITTER_ name hands the console the source
	// property's own name, found by source path or by id. Any other name sends nothing. A command
	// missing its path, its property or the property verb fails.
	const SRow rows[] = {
	    {"create property name=\"ParticleEdit_T_EFFECT_dummy\" source=\"\\Effects\\fire_1\" path=\"p\"", kResultOk, {"fire_1"}},
	    {"create property name=\"ParticleEdit_T_EMITTER_dummy\" id=\"" + std::to_string(fire) + "\" path=\"p\"", kResultOk,
	     {"fire_1"}},
	    {"create property name=\"Other\" id=\"" + std::to_string(fire) + "\" path=\"p\"", kResultOk, {}},
	    // A name that is no plain word never reaches the console.
	    {"create property name=\"ParticleEdit_T_EFFECT_dummy\" id=\"" + std::to_string(odd) + "\" path=\"p\"", kResultOk, {}},
	    {"create property name=\"ParticleEdit_T_EFFECT_dummy\" id=\"" + std::to_string(fire) + "\"", kResultFail, {}},
	    {"create property name=\"ParticleEdit_T_EFFECT_dummy\" path=\"p\"", kResultFail, {}},
	    {"create name=\"ParticleEdit_T_EFFECT_dummy\" id=\"" + std::to_string(fire) + "\" path=\"p\"", kResultFail, {}},
	};
	for (const SRow& row : rows) {
		consoleLines.clear();
		EXPECT_EQ(Run(row.text), row.result) << row.text;
		EXPECT_EQ(consoleLines, row.lines) << row.text;
	}
	// Without a console nothing is executed, and that is no failure.
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
	EXPECT_EQ(Run(rows[0].text), kResultOk);
}

TEST_F(Commands, TheEmitterTemplateSelectionNamesTheParticleManagersEmitterAndAnswersFailure)
{
	// No particle manager exists yet, so the command fails.
	EXPECT_EQ(Run("set next emittertemplate name=\"sparks\""), kResultFail);
	ParticleSystem::CParticleMgr::createSingleton();
	ParticleSystem::CParticleMgr& particles = ParticleSystem::CParticleMgr::getSingleton();
	// With a manager, "set next" still answers failure, yet it renames the manager's emitter to
	// sparks.
	EXPECT_EQ(Run("set next emittertemplate name=\"sparks\""), kResultFail);
	EXPECT_STREQ(particles.GetName(), "sparks");
	// "set" or "next" on its own fails and leaves the name as it was.
	EXPECT_EQ(Run("set emittertemplate name=\"smoke\""), kResultFail);
	EXPECT_EQ(Run("next emittertemplate name=\"smoke\""), kResultFail);
	EXPECT_STREQ(particles.GetName(), "sparks");
	ParticleSystem::CParticleMgr::deleteSingleton();
	_T_GENERIC_CMD none;
	// Both a null command and a command that was never compiled fail.
	EXPECT_EQ(dispatch->DispatchCmd(nullptr), kResultFail);
	EXPECT_EQ(dispatch->DispatchCmd(&none), kResultFail);
}
