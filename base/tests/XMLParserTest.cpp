/*
 * Tests for the XML reader and writer: parsing text or files into a tree of CStdXMLTreeNode,
 * dispatching that tree to an IXMLDispatch visitor, decoding attribute values, the error strings
 * the parser reports, the typed attribute getters, and the byte layout the writer produces.
 * ParseText and Written are the two bridges most tests use: text goes in through SetXML and Parse,
 * and a tree comes out through WriteNodeToFile into a memory file. CAssertWatch captures the
 * message of a reported failed check, so that calls expected to refuse can be checked without
 * aborting. One parser object is reused across cases within a test, so several tests also check
 * that a parse leaves nothing behind for the next.
 */
#include "base/XMLParser.h"

#include "base/Global.h"
#include "base/MemoryFile.h"
#include "base/tests/AssertWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using base::CStdXMLParser;
using base::CStdXMLTreeNode;

// The caller owns the returned tree; a null pointer means the parse failed and the reason is in
// getErrorString. text outlives Parse here, whether or not SetXML keeps the pointer.
std::unique_ptr<CStdXMLTreeNode> ParseText(CStdXMLParser& parser, const std::string& text)
{
	parser.SetXML(text.c_str());
	return std::unique_ptr<CStdXMLTreeNode>(parser.Parse());
}

// Narrows through the CString conversion, so that attribute values can be compared as std::string.
std::string Utf8(const base::CUniString& s)
{
	return static_cast<base::CString>(s).c_str();
}

// Records each callback as one string, so that a whole dispatch can be compared with one expected
// list. The " (no table)" suffix marks a null attribute table; none of the expected lists contain
// it, so every dispatched node is expected to pass a table.
class CRecordingVisitor : public base::IXMLDispatch
{
public:
	void OnOpen(const char* name, base::TXMLAttributes* attributes) override
	{
		calls.push_back(std::string("open ") + name + (attributes ? "" : " (no table)"));
	}
	void OnCDATA(const char* text) override { calls.push_back(std::string("cdata '") + text + "'"); }
	void OnClose(const char* name) override { calls.push_back(std::string("close ") + name); }
	void OnFinishedXML() override { calls.push_back("finished"); }
	void OnBeginXML() override { calls.push_back("begin"); }
	std::vector<std::string> calls;
};

// A writer into a memory file, and what it wrote.
std::string Written(const CStdXMLTreeNode* node)
{
	// The bytes are copied out of the accessor into the returned string before Release is called.
	base::CMemFile file;
	auto* accessor = static_cast<base::CMemFileAccessor*>(file.GetFileAccessor());
	accessor->Open(base::FILEMODE_WRITE);
	CStdXMLParser::WriteNodeToFile(accessor, node, 0);
	std::string out(reinterpret_cast<const char*>(accessor->getDataPtr()), static_cast<size_t>(accessor->GetSize()));
	accessor->Release();
	return out;
}

}  // namespace

// Root's text "after" follows its child in the source, yet OnCDATA for it comes before "open
// child": a node's CDATA is delivered before its children. An empty CDATA is still delivered, as
// "cdata ''" for child shows.
TEST(XMLReader, BuildsTheTreeAndDispatchesInOrder)
{
	CStdXMLParser parser;
	auto root = ParseText(parser, "<Root Name='r1'><child/>after</Root>");
	ASSERT_TRUE(root) << parser.getErrorString().c_str();
	EXPECT_STREQ(root->Name().c_str(), "Root");
	EXPECT_EQ(Utf8((*root)["name"]), "r1");  // attribute names in any case
	EXPECT_EQ(Utf8((*root)["NAME"]), "r1");
	EXPECT_EQ(Utf8((*root)["missing"]), "");
	EXPECT_STREQ(root->CDATA().c_str(), "after");
	ASSERT_EQ(root->GetChildNodeList().GetSize(), 1u);
	const CStdXMLTreeNode* child = root->GetChildNodeList()[0];
	EXPECT_STREQ(child->Name().c_str(), "child");
	EXPECT_EQ(child->GetAttributes()->GetSize(), 0u);
	EXPECT_TRUE(child->CDATA().empty());
	EXPECT_EQ(child->GetParent(), root.get());
	EXPECT_EQ(root->GetParent(), nullptr);

	CRecordingVisitor visitor;
	parser.SetIXMLDispatch(&visitor);
	parser.Dispatch(root.get());
	const std::vector<std::string> expected = {
		"begin", "open Root", "cdata 'after'", "open child", "cdata ''", "close child", "close Root", "finished",
	};
	EXPECT_EQ(visitor.calls, expected);

	// Without a visitor or a node the call is reported and does nothing.
	CAssertWatch watch;
	CStdXMLTreeNode::Dispatch(nullptr, root.get(), 0);
	EXPECT_EQ(watch.Last(), "No XML Dispatch Interface set");
	CStdXMLTreeNode::Dispatch(&visitor, nullptr, 0);
	EXPECT_EQ(watch.Last(), "No XML node set");
	EXPECT_EQ(visitor.calls.size(), expected.size());

	// A node made by hand has no table: its attributes read as empty.
	CStdXMLTreeNode bare;
	// operator[] on a node without a table returns the shared static empty string itself, not a
	// copy.
	EXPECT_EQ(&bare["x"], &CStdXMLTreeNode::empty);
}

// Only "%" followed by two hex digits decodes, and "%%" gives one "%". Any other "%" stays as it
// is, so "%zz", "%4" and a trailing "%" pass through. "%%41" gives "%41" because the pair is
// consumed before the digits are seen.
TEST(XMLReader, PercentSequencesInAttributeValues)
{
	struct { const char* value; std::vector<unsigned short> units; } rows[] = {
		{"%25", {'%'}},
		{"%%", {'%'}},
		{"100%%x", {'1', '0', '0', '%', 'x'}},
		{"%zz", {'%', 'z', 'z'}},
		{"%4", {'%', '4'}},
		{"a%", {'a', '%'}},
		{"%41%62", {'A', 'b'}},
		{"%e9", {0xE9}},
		{"\xC3\xA9", {0xE9}},  // UTF-8 otherwise
		{"%%41", {'%', '4', '1'}},
	};
	for (const auto& r : rows) {
		base::CUniString out;
		CStdXMLParser::DecodeAttribute(r.value, out);
		ASSERT_EQ(out.getSize(), r.units.size()) << r.value;
		for (size_t i = 0; i < r.units.size(); ++i)
			EXPECT_EQ(out.at(static_cast<uint32_t>(i)), r.units[i]) << r.value << " " << i;
	}
	CStdXMLParser parser;
	// Through the parser the XML entity is resolved first and the percent sequences after it:
	// "50%25 &amp; %%" becomes "50% & %".
	auto root = ParseText(parser, "<a v='50%25 &amp; %%'/>");
	ASSERT_TRUE(root);
	EXPECT_EQ(Utf8((*root)["v"]), "50% & %");
}

TEST(XMLReader, TagNamesAreExactChildLookupIsExactNodeSearchIsNot)
{
	CStdXMLParser parser;
	auto root = ParseText(parser, "<Doc><Item id='1'/><item id='2'><Item id='3'/></item><Item id='4'/></Doc>");
	ASSERT_TRUE(root);
	// The child lookup compares case exactly, so it skips "Item" (id 1) and finds "item" (id 2),
	// and "ITEM" finds nothing.
	const CStdXMLTreeNode* first = root->GetFirstChildNode(base::CString("item"));
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(Utf8((*first)["id"]), "2");
	EXPECT_EQ(root->GetFirstChildNode(base::CString("ITEM")), nullptr);

	// GetNode matches the tag in any case and checks the node itself first, then its descendants
	// depth first. For "ITEM" with id 3 that reaches the Item nested inside item id 2 before Item
	// id 4. An empty attribute name or value matches any node of the tag, so those rows return the
	// first Item (id 1). Without recursion only the root is tried, so id 1 is not found.
	struct { const char* tag; const char* attribute; const char* value; bool recurse; const char* id; } rows[] = {
		{"doc", nullptr, nullptr, false, ""},     // the node itself
		{"ITEM", "id", "3", true, "3"},           // depth-first, any case
		{"item", "id", "4", true, "4"},
		{"item", "", "4", true, "1"},             // no attribute name: any of the tag
		{"item", "id", "", true, "1"},
		{"item", "id", "9", true, nullptr},
		{"item", "id", "1", false, nullptr},      // not the root, no recursion
	};
	for (const auto& r : rows) {
		CStdXMLTreeNode* found = root->GetNode(r.tag, r.attribute, r.value, r.recurse);
		if (!r.id) {
			EXPECT_EQ(found, nullptr) << r.tag << " " << (r.value ? r.value : "");
			continue;
		}
		ASSERT_NE(found, nullptr) << r.tag << " " << (r.value ? r.value : "");
		EXPECT_EQ(Utf8((*found)["id"]), r.id);
	}
	// The writer keeps the tag names as read.
	EXPECT_NE(Written(root.get()).find("<item id='2'>"), std::string::npos);
}

TEST(XMLReader, ErrorsForSourcesUnnestedAndTruncatedInput)
{
	// Parse with no source set fails with its own message and leaves the source type as none. An
	// empty string is refused before Expat is involved.
	CStdXMLParser parser;
	EXPECT_EQ(parser.Parse(), nullptr);
	EXPECT_STREQ(parser.getErrorString().c_str(), "Neither source string nor source file specified!");
	EXPECT_EQ(parser.getSourceType(), CStdXMLParser::XMLSOURCE_NONE);
	parser.SetXML("");
	EXPECT_EQ(parser.Parse(), nullptr);
	EXPECT_STREQ(parser.getErrorString().c_str(), "Zero length string specified!");

	// Each message carries Expat's description and code, the excerpt around the error position,
	// and the line number. The excerpt is empty when the error lies at the end of the input.
	struct { const char* text; const char* error; } rows[] = {
		{"<a><b></a></b>",
		 "XML Parse error near:\n'<a><b></a></b>'\nDescription: 'mismatched tag' (7)\nLine number: 1"},
		// The end of the input is an error inside an element...
		{"<root>\n<open>", "XML Parse error near:\n''\nDescription: 'no element found' (3)\nLine number: 2"},
		// ...inside a tag, and with no element at all.
		{"<root attr='x", "XML Parse error near:\n'<root attr='x'\nDescription: 'unclosed token' (5)\nLine number: 1"},
		{"   ", "XML Parse error near:\n''\nDescription: 'no element found' (3)\nLine number: 1"},
		{"<a/><b/>", "XML Parse error near:\n'<a/><b/>'\nDescription: 'junk after document element' (9)\nLine number: 1"},
	};
	for (const auto& r : rows) {
		EXPECT_EQ(ParseText(parser, r.text), nullptr) << r.text;
		EXPECT_STREQ(parser.getErrorString().c_str(), r.error) << r.text;
	}

	// The excerpt: 64 characters from 32 before the error (Expat places a
	// mismatched end tag at its name).
	std::string longText = "<r>" + std::string(100, 'x') + "</q>";
	EXPECT_EQ(ParseText(parser, longText), nullptr);
	// "<r>" is 3 bytes and the x's fill 3..102, so "</q>" starts at 103 and its name "q" sits at
	// 105. The excerpt therefore starts at 105 - 32 = 73 and runs 64 characters.
	const std::string excerpt = longText.substr(105 - 32, 64);
	EXPECT_EQ(parser.getErrorString().c_str(),
	          "XML Parse error near:\n'" + excerpt + "'\nDescription: 'mismatched tag' (7)\nLine number: 1");

	// A parse after an error starts afresh.
	auto good = ParseText(parser, "<ok/>");
	// The error string is cleared on success, not only replaced on the next failure.
	ASSERT_TRUE(good);
	EXPECT_STREQ(parser.getErrorString().c_str(), "");
}

TEST(XMLReader, HostileInputIsRefused)
{
	CStdXMLParser parser;
	// Entity expansion beyond Expat's amplification limit.
	std::string laughs = "<?xml version='1.0'?><!DOCTYPE l [<!ENTITY a0 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'>";
	// Each level expands to ten of the one before it, so &a9; would be 40 × 10^9 characters. The
	// parse must fail, with an Expat error message rather than a source error.
	for (int i = 1; i <= 9; ++i) {
		laughs += "<!ENTITY a" + std::to_string(i) + " '";
		for (int k = 0; k < 10; ++k)
			laughs += "&a" + std::to_string(i - 1) + ";";
		laughs += "'>";
	}
	laughs += "]><l>&a9;</l>";
	EXPECT_EQ(ParseText(parser, laughs), nullptr);
	EXPECT_EQ(std::string(parser.getErrorString().c_str()).rfind("XML Parse error near:", 0), 0u);

	// External entities are not loaded.
	char pattern[] = "/tmp/kq_xmlentity_XXXXXX";
	// A private temporary folder holds the file that the entity names, and it is removed at the
	// end of the test.
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::string secret = std::string(pattern) + "/secret.txt";
	std::ofstream(secret) << "SECRET";
	auto root = ParseText(parser, "<!DOCTYPE d [<!ENTITY e SYSTEM 'file://" + secret + "'>]><d>&e;</d>");
	// Either outcome is accepted here, a refused parse or a tree; if there is a tree, the file's
	// text must not appear in it.
	if (root) {
		EXPECT_EQ(std::string(root->CDATA().c_str()).find("SECRET"), std::string::npos);
	}
	// An external DTD is skipped rather than refused: the document still parses and its text is
	// intact.
	root = ParseText(parser, "<!DOCTYPE d SYSTEM 'file://" + secret + "'><d>x</d>");
	ASSERT_TRUE(root) << parser.getErrorString().c_str();
	EXPECT_STREQ(root->CDATA().c_str(), "x");
	std::filesystem::remove_all(pattern);

	// Nesting deeper than the limit: refused before the tree walks recurse.
	std::string deep;
	// The depth is checked during parsing, so a tree too deep for the recursive walks is never
	// built.
	for (unsigned i = 0; i < base::kMaxXMLDepth + 10; ++i)
		deep += "<n>";
	EXPECT_EQ(ParseText(parser, deep), nullptr);
	EXPECT_NE(std::string(parser.getErrorString().c_str()).find("Description: 'elements nested deeper than 1024'"),
	          std::string::npos)
		<< parser.getErrorString().c_str();
	std::string allowed;
	// kMaxXMLDepth - 1 nested levels, closed properly, must still parse.
	for (unsigned i = 0; i + 1 < base::kMaxXMLDepth; ++i)
		allowed += "<n>";
	for (unsigned i = 0; i + 1 < base::kMaxXMLDepth; ++i)
		allowed += "</n>";
	EXPECT_TRUE(ParseText(parser, allowed));
}

TEST(XMLReader, TypedGettersAndTheirDefaults)
{
	CStdXMLParser parser;
	auto root = ParseText(parser,
	                      "<v s='text' i='42' ia='42abc' ineg=' -7' f='2.5x' fbad='x2' b1='1' bt='TRUE' bf='False'"
	                      " b0='0' bx='yes' v3='1 2.5 -3' v2='1 2' q='1 2 3 4' q3='1 2 3' t='5 -6' w=' one  two,three '/>");
	ASSERT_TRUE(root);
	const base::TXMLAttributes& a = *root->GetAttributes();

	base::CString s;
	CStdXMLParser::GetStringParam(a, "s", s, "def");
	EXPECT_STREQ(s.c_str(), "text");
	CStdXMLParser::GetStringParam(a, "none", s, "def");
	EXPECT_STREQ(s.c_str(), "def");
	EXPECT_TRUE(CStdXMLParser::GetStringParam2(a, "S", s));
	EXPECT_FALSE(CStdXMLParser::GetStringParam2(a, "none", s));

	// The Param2 form writes the parsed prefix even when it reports failure: "42abc" gives 42 with
	// false. A missing or non-numeric value writes 0, and a leading space before "-7" is accepted.
	struct { const char* name; int def; int value; bool ok2; int out2; } ints[] = {
		{"i", -1, 42, true, 42}, {"ia", -1, -1, false, 42}, {"ineg", 0, -7, true, -7}, {"none", 9, 9, false, 0},
		{"s", 3, 3, false, 0},
	};
	for (const auto& r : ints) {
		EXPECT_EQ(CStdXMLParser::GetIntParam(a, r.name, r.def), r.value) << r.name;
		int out = 1234;
		EXPECT_EQ(CStdXMLParser::GetIntParam2(a, r.name, out), r.ok2) << r.name;
		EXPECT_EQ(out, r.out2) << r.name;
	}

	struct { const char* name; float def; float value; bool ok2; float out2; } floats[] = {
		{"f", 0, 2.5f, true, 2.5f}, {"fbad", 7, 7, false, 0}, {"i", 0, 42, true, 42}, {"none", 1.5f, 1.5f, false, 0},
	};
	for (const auto& r : floats) {
		EXPECT_EQ(CStdXMLParser::GetFloatParam(a, r.name, r.def), r.value) << r.name;
		float out = 99;
		EXPECT_EQ(CStdXMLParser::GetFloatParam2(a, r.name, out), r.ok2) << r.name;
		EXPECT_EQ(out, r.out2) << r.name;
	}

	// GetBoolParam takes only "true" and "false", in any case, and returns the default for "1",
	// "0" and "yes". GetBoolParam2 also accepts "1" and "0", and leaves out untouched for "yes"
	// and for a missing name.
	struct { const char* name; bool def; bool value; bool ok2; bool out2; } bools[] = {
		{"bt", false, true, true, true}, {"bf", true, false, true, false}, {"b1", false, false, true, true},
		{"b0", true, true, true, false}, {"bx", true, true, false, true}, {"none", false, false, false, true},
	};
	for (const auto& r : bools) {
		EXPECT_EQ(CStdXMLParser::GetBoolParam(a, r.name, r.def), r.value) << r.name;
		bool out = true;  // left alone when not accepted
		EXPECT_EQ(CStdXMLParser::GetBoolParam2(a, r.name, out), r.ok2) << r.name;
		EXPECT_EQ(out, r.out2) << r.name;
	}

	struct SVec { float x, y, z; };
	SVec v{}, def{9, 9, 9};
	CStdXMLParser::GetVectParam(a, "v3", v, def);
	EXPECT_EQ(v.x, 1.0f);
	EXPECT_EQ(v.y, 2.5f);
	EXPECT_EQ(v.z, -3.0f);
	// With only two numbers given, z keeps the default's 9.
	CStdXMLParser::GetVectParam(a, "v2", v, def);
	EXPECT_EQ(v.z, 9.0f);

	float q[4], qdef[4] = {-1, -2, -3, -4};
	EXPECT_TRUE(CStdXMLParser::GetQuad(a, "q", q, qdef));
	EXPECT_EQ(q[3], 4.0f);
	// Three numbers are not a quad: the call fails and all four outputs take the defaults.
	EXPECT_FALSE(CStdXMLParser::GetQuad(a, "q3", q, qdef));
	EXPECT_EQ(q[0], -1.0f);
	EXPECT_EQ(q[3], -4.0f);
	long lq[4], lqdef[4] = {7, 7, 7, 7};
	EXPECT_TRUE(CStdXMLParser::GetQuad(a, "q", lq, lqdef));
	EXPECT_EQ(lq[2], 3);
	EXPECT_FALSE(CStdXMLParser::GetQuad(a, "v2", lq, lqdef));
	EXPECT_EQ(lq[0], 7);
	long t[2], tdef[2] = {0, 0};
	EXPECT_TRUE(CStdXMLParser::GetTuple(a, "t", t, tdef));
	EXPECT_EQ(t[0], 5);
	EXPECT_EQ(t[1], -6);
	EXPECT_FALSE(CStdXMLParser::GetTuple(a, "s", t, tdef));

	base::TArray<base::CUniString*> words;
	// The separator set " ," splits "one  two,three" into three words and drops the empty pieces
	// between runs of separators. The caller owns the returned strings and deletes them.
	EXPECT_TRUE(CStdXMLParser::GetWordList(a, "w", " ,", words));
	ASSERT_EQ(words.GetSize(), 3u);
	EXPECT_EQ(Utf8(*words[0]), "one");
	EXPECT_EQ(Utf8(*words[1]), "two");
	EXPECT_EQ(Utf8(*words[2]), "three");
	for (base::CUniString* w : words)
		delete w;
	base::TArray<base::CUniString*> none;
	EXPECT_FALSE(CStdXMLParser::GetWordList(a, "none", " ", none));
	// When every character is a separator no word remains; the call reports false and adds
	// nothing.
	EXPECT_FALSE(CStdXMLParser::GetWordList(a, "w", " ,onetwhr", none));
	EXPECT_EQ(none.GetSize(), 0u);
}

TEST(XMLWriter, ByteExactOutputWithEscapes)
{
	base::CString out;
	CStdXMLParser::EscapeString("a\"b&c'd<e>f", out);
	EXPECT_STREQ(out.c_str(), "a&quot;b&amp;c&apos;d&lt;e&gt;f");

	CStdXMLParser parser;
	auto root = ParseText(parser, "<Root v=\"it's\"><a><b x='1'/></a><t>a &lt; b</t><empty/></Root>");
	ASSERT_TRUE(root);
	// Attribute values are written in single quotes, so the apostrophe is escaped. Each depth adds
	// one tab, a childless node without text is written as "<tag/>", and a text node's closing tag
	// follows its text after one tab.
	EXPECT_EQ(Written(root.get()),
	          "<Root v='it&apos;s'>\n"
	          "\t<a>\n"
	          "\t\t<b x='1'/>\n"
	          "\t</a>\n"
	          "\t<t>a &lt; b\t</t>\n"
	          "\t<empty/>\n"
	          "</Root>\n");
	const CStdXMLTreeNode* empty = root->GetFirstChildNode(base::CString("empty"));
	EXPECT_EQ(Written(empty), "<empty/>\n");

	// Every attribute is written, in the table's index order.
	auto many = ParseText(parser, "<m alpha='1' beta='2' gamma='3'/>");
	const base::TXMLAttributes& table = *many->GetAttributes();
	std::string expected = "<m";
	// The expected text is built from the table rather than written out, so the test holds for
	// whatever order the table keeps.
	for (unsigned i = 0; i < table.GetSize(); ++i) {
		expected += std::string(" ") + table.GetKeyForIndex(i) + "='" + Utf8(table[table.GetKeyForIndex(i)]) + "'";
	}
	expected += "/>\n";
	EXPECT_EQ(Written(many.get()), expected);
}

TEST(XMLWriter, FilesWrittenAndReadBackInChunks)
{
	char pattern[] = "/tmp/kq_xmlfile_XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::string dir = pattern;
	// The file is read back below through dir + "/out.xml", so the backslash given to CStdFile is
	// expected to end up as a path separator.
	base::CStdFile file((dir + "\\out.xml").c_str());

	CStdXMLParser parser;
	auto root = ParseText(parser, "<cfg name='a&amp;b'><item/></cfg>");
	ASSERT_TRUE(root);
	// CreateXMLFile adds the XML declaration before the tree, which Written does not.
	EXPECT_TRUE(CStdXMLParser::CreateXMLFile(file, root.get()));
	std::ifstream in(dir + "/out.xml", std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	EXPECT_EQ(text.str(), "<?xml version='1.0' encoding='utf-8'?>\n<cfg name='a&amp;b'>\n\t<item/>\n</cfg>\n");

	parser.SetXML(file);
	EXPECT_EQ(parser.getSourceType(), CStdXMLParser::XMLSOURCE_FILE);
	auto back = std::unique_ptr<CStdXMLTreeNode>(parser.Parse());
	ASSERT_TRUE(back) << parser.getErrorString().c_str();
	EXPECT_EQ(Utf8((*back)["name"]), "a&b");

	// A file larger than one chunk, with its error in the second chunk and
	// CR LF line ends.
	std::string big = "<big>\r\n";
	while (big.size() < 70000)
		big += "<line>some text</line>\r\n";
	// 70000 bytes put the error past the first read of the file; errorAt is the offset of "<bad>".
	const size_t errorAt = big.size();
	big += "<bad></wrong></big>\r\n";
	std::ofstream(dir + "/big.xml", std::ios::binary) << big;
	base::CStdFile bigFile((dir + "\\big.xml").c_str());
	parser.SetXML(bigFile);
	EXPECT_EQ(parser.Parse(), nullptr);
	const std::string error = parser.getErrorString().c_str();
	EXPECT_EQ(error.rfind("XML Parse error near:\n'", 0), 0u) << error;
	EXPECT_NE(error.find("Description: 'mismatched tag' (7)"), std::string::npos) << error;
	// The line number is one more than the LF count before the error: each CR LF counts as one
	// line end.
	const int lines = static_cast<int>(std::count(big.begin(), big.begin() + static_cast<long>(errorAt), '\n')) + 1;
	EXPECT_NE(error.find("Line number: " + std::to_string(lines)), std::string::npos) << error;
	EXPECT_NE(error.find("<bad></wrong>"), std::string::npos) << error;

	// The same text without the error reads whole.
	big.replace(errorAt, std::string::npos, "</big>\r\n");
	// The parser still holds bigFile as its source, so the next Parse reads the rewritten file
	// without another SetXML.
	std::ofstream(dir + "/big.xml", std::ios::binary) << big;
	auto whole = std::unique_ptr<CStdXMLTreeNode>(parser.Parse());
	ASSERT_TRUE(whole) << parser.getErrorString().c_str();
	EXPECT_GT(whole->GetChildNodeList().GetSize(), 2000u);

	// A file that cannot be opened reports through the assert hook, which the watch captures, and
	// fails with a source error.
	base::CStdFile missing((dir + "\\missing.xml").c_str());
	parser.SetXML(missing);
	CAssertWatch watch;
	EXPECT_EQ(parser.Parse(), nullptr);
	EXPECT_STREQ(parser.getErrorString().c_str(), "Unable to open specified source file.");
	std::filesystem::remove_all(dir);
}

namespace {

class CCustomNode : public CStdXMLTreeNode
{
public:
	using CStdXMLTreeNode::CStdXMLTreeNode;
	// Has the factory signature RegisterTagNodeClass takes; the inherited constructors let it
	// build the node from the attribute table and the name.
	static CStdXMLTreeNode* Make(base::TXMLAttributes* a, base::CString& name) { return new CCustomNode(a, name); }
};

}  // namespace

TEST(XMLReader, RegisteredNodeClassesChildrenAndParents)
{
	CStdXMLParser parser;
	// The tag is registered as "Custom" and matched by "CUSTOM": registered tags match in any
	// case. The tag "test" is expected to produce base::CXMLTestNode without a registration here.
	parser.RegisterTagNodeClass("Custom", CCustomNode::Make);
	auto root = ParseText(parser, "<r><CUSTOM/><test/><other/></r>");
	ASSERT_TRUE(root);
	const auto& children = root->GetChildNodeList();
	ASSERT_EQ(children.GetSize(), 3u);
	EXPECT_NE(dynamic_cast<CCustomNode*>(children[0]), nullptr);
	EXPECT_NE(dynamic_cast<base::CXMLTestNode*>(children[1]), nullptr);
	EXPECT_EQ(dynamic_cast<CCustomNode*>(children[2]), nullptr);

	// Removing the first child moves the last one into its place.
	root->DeleteChildNode(0);
	// The removal swaps the last child into the freed slot, so the order becomes other, test
	// rather than test, other.
	ASSERT_EQ(children.GetSize(), 2u);
	EXPECT_STREQ(children[0]->Name().c_str(), "other");
	EXPECT_STREQ(children[1]->Name().c_str(), "test");
	CAssertWatch watch;
	// Index 2 is past the end of the two remaining children: it is reported and nothing changes.
	root->DeleteChildNode(2);
	EXPECT_EQ(watch.Last(), "Index out of bounds.");
	EXPECT_EQ(children.GetSize(), 2u);
	root->DeleteChildNodes();
	EXPECT_EQ(children.GetSize(), 0u);

	CRecordingVisitor visitor;
	CStdXMLParser top, middle, leaf;
	top.SetIXMLDispatch(&visitor);
	// GetRootParser walks the parent links to the top, and GetIXMLDispatch on a child parser
	// returns the visitor set on that top parser.
	middle.SetParentParser(&top);
	leaf.SetParentParser(&middle);
	EXPECT_EQ(leaf.GetRootParser(), &top);
	EXPECT_EQ(middle.GetRootParser(), &top);
	EXPECT_EQ(leaf.GetIXMLDispatch(), &visitor);

	EXPECT_TRUE(CStdXMLParser::CmpUCase("Abc", "aBC"));
	EXPECT_FALSE(CStdXMLParser::CmpExact("Abc", "aBC"));
	EXPECT_TRUE(CStdXMLParser::CmpExact("Abc", "Abc"));
}
