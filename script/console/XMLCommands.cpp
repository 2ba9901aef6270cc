// The console's XML command object: "xml-file", "xml-exec" and "xml-debug".
#include "script/console/ConsoleCommands.h"

#include "base/File.h"
#include "base/InstanceMill.h"
#include "engine/rsc/RscSystem.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// Parses what the parser was given; false (after its error text and
// "* No result.") when there is no tree.
bool ParseAndDrop(CXMLParser& parser, CGameConsole& console)
{
	// The tree is freed on return; only whether one was built matters here.
	std::unique_ptr<base::CStdXMLTreeNode> root(parser.Parse());
	if (root)
		return true;
	if (!parser.getErrorString().empty())
		parser.PrintText((std::string(parser.getErrorString().c_str()) + "\n").c_str());
	console.Print("* No result.\n", 1);
	return false;
}

void XMLFile(const char* arguments, void* context)
{
	auto& console = *static_cast<CGameConsole*>(context);
	// Arguments shorter than two characters are ignored without a message.
	if (!arguments || strlen(arguments) < 2)
		return;
	// An empty path means XMLCommandFilePath refused it.
	const std::string path = script::XMLCommandFilePath(arguments);
	if (path.empty()) {
		console.Print("* xml-file: path refused.\n", 1);
		return;
	}
	CXMLParser* parser = script::QueryComponent<CXMLParser>(base::IID_XMLPARSER, "xml command");
	if (!parser)
		return;
	// The parser is reset to an empty text before the file and the parser are released.
	base::CStdFile* file = new base::CStdFile(path.c_str());
	parser->SetXML(*file);
	ParseAndDrop(*parser, console);
	parser->SetXML("");
	file->Release();
	parser->Release();
}

void XMLExec(const char* arguments, void* context)
{
	auto& console = *static_cast<CGameConsole*>(context);
	CXMLParser* parser = script::QueryComponent<CXMLParser>(base::IID_XMLPARSER, "xml command");
	if (!parser)
		return;
	parser->SetXML(base::CUniString(arguments ? arguments : ""));
	if (ParseAndDrop(*parser, console))
		console.Print("* Parsing complete.\n", 1);
	parser->Release();
}

void XMLDebug(const char* arguments, void* context)
{
	auto& console = *static_cast<CGameConsole*>(context);
	// Only the exact arguments "1" and "0" switch the mode; any other argument does nothing.
	if (arguments && strcmp(arguments, "1") == 0) {
		base::CStdXMLParser::SetDebug(true);
		console.Print("* XML-Parser: Debug mode enabled.\n", 1);
	} else if (arguments && strcmp(arguments, "0") == 0) {
		base::CStdXMLParser::SetDebug(false);
		console.Print("* XML-Parser: Debug mode disabled.\n", 1);
	}
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

namespace script {

std::string XMLCommandFilePath(const char* path)
{
	// Refused: a null or empty path, one that starts at a separator, and any path with a ':'.
	if (!path || !path[0] || IsSeparator(path[0]) || strchr(path, ':'))
		return std::string();
	std::string relative = path;
	// A leading "$0" must be followed by a separator and is dropped, because it is added back
	// below: "$0\a.xml" becomes "a.xml", while "$0x" is refused.
	if (relative.rfind("$0", 0) == 0) {
		if (relative.size() < 3 || !IsSeparator(relative[2]))
			return std::string();
		relative = relative.substr(3);
	}
	// No part may climb: ".." between separators or at either end.
	for (size_t begin = 0; begin <= relative.size();) {
		// Each pass checks one part; the test begin <= size also checks the last part, so "a/.."
		// checks "a" and then "..".
		size_t end = begin;
		while (end < relative.size() && !IsSeparator(relative[end]))
			++end;
		// Only a part that is exactly ".." is refused; "..." and "..a" pass.
		if (relative.compare(begin, end - begin, "..") == 0 && end - begin == 2)
			return std::string();
		begin = end + 1;
	}
	// The path is joined back under "$0" and expanded, and the result must still lie inside the
	// install root.
	const base::CString expanded = base::CreatePathName(("$0\\" + relative).c_str());
	if (!rsc::CCbsRscSystem::IsInsideInstallRoot(expanded.c_str()))
		return std::string();
	return expanded.c_str();
}

}  // namespace script

CXMLParser::CXMLParser()
{
	EnableReadASCIIMasking(true);
	m_pConsole = script::QueryConsole(base::IID_GAMECONSOLE);
	// Each command gets this console as its context; the console reference is released in the
	// destructor.
	if (m_pConsole) {
		m_pConsole->Print("* XML-Parser:Registered Commands.\n", 1);
		m_pConsole->SetCommand("xml-debug", XMLDebug, m_pConsole);
		m_pConsole->SetCommand("xml-exec", XMLExec, m_pConsole);
		m_pConsole->SetCommand("xml-file", XMLFile, m_pConsole);
	}
	RegisterTagNodeClass("test", base::CStdXMLTreeNode::FactoryHelper);
}

CXMLParser::~CXMLParser()
{
	if (m_pConsole)
		m_pConsole->Release();
	m_pConsole = nullptr;
}

// The parser's text output goes to the console.
void CXMLParser::TextOutA(const char* text)
{
	if (m_pConsole && text)
		m_pConsole->Print(text, 1);
}
