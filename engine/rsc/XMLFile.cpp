/*
 * Keeps an XML resource and its parsed tree together. ReadXML parses the content through a given
 * parser or the file's own parser into m_pRoot, then walks the tree into the file's dispatch
 * target. Write gathers the text of a virtual file in memory and marks it modified; WriteXML
 * serialises the tree back. Clear frees the tree and releases the parser, and both the destructor
 * and SetRoot rely on it.
 */
#include "engine/rsc/XMLFile.h"

#include "engine/App.h"

#include <cstring>

namespace rsc {

CXMLFile::CXMLFile() : CRsc(kVirtualName, RSCPOS_VIRTUAL) {}

CXMLFile::CXMLFile(const char* name, bool physical) : CRsc(name, physical ? RSCPOS_PHYSICAL : RSCPOS_VIRTUAL) {}

CXMLFile::~CXMLFile()
{
	Clear();
}

void CXMLFile::Clear()
{
	// Deleting null does nothing, so Clear may run any number of times.
	delete m_pRoot;
	m_pRoot = nullptr;
	if (m_pParser) {
		m_pParser->Release();
		m_pParser = nullptr;
	}
}

void CXMLFile::SetRoot(base::CStdXMLTreeNode* root)
{
	Clear();
	m_pRoot = root;
}

base::CStdXMLParser* CXMLFile::OwnParser()
{
	if (!m_pParser) {
		m_pParser = new base::CStdXMLParser();
		app.BrellAssert(m_pParser == nullptr, "Failed to create xml parser.");
	}
	// Made once and kept until Clear, or until WriteXML swaps in another parser.
	return m_pParser;
}

bool CXMLFile::ReadXML(base::CStdXMLParser* parser)
{
	base::CStdXMLParser* reader = parser ? parser : OwnParser();
	if (!reader)
		return false;
	// Rewinds the read position so the parser sees the whole content even after an earlier read.
	offset(0);
	// A virtual file keeps its tree until its memory changes.
	if (!IsVirtual() || modified() || !m_pRoot) {
		delete m_pRoot;
		m_pRoot = nullptr;
		reader->SetXML(*this);
		m_pRoot = reader->Parse();
		// The mark is cleared even when parsing fails. m_pRoot is then null, so the next call
		// parses again.
		unmodified();
		if (!m_pRoot)
			app.BrellAssert(1, "Error in File: %s\n%s", GetFileName(), reader->getErrorString().c_str());
	}
	// A tree kept from an earlier parse is dispatched again as well.
	if (m_pRoot && m_pDispatch)
		Dispatch(m_pRoot, reader, m_pDispatch);
	return m_pRoot != nullptr;
}

bool CXMLFile::WriteXML(base::CStdXMLParser* parser)
{
	// A caller's parser is referenced and replaces the held one; without one, the own parser is
	// made if absent.
	if (parser && parser != m_pParser) {
		parser->AddRef();
		if (m_pParser)
			m_pParser->Release();
		m_pParser = parser;
	} else if (!OwnParser()) {
		return false;
	}
	if (!m_pRoot)
		return false;
	return base::CStdXMLParser::CreateXMLFile(*this, m_pRoot);
}

int CXMLFile::Read(void* buffer, int count)
{
	if (m_uPosition == RSCPOS_VIRTUAL && GetDataFormat() == base::FILEFORMAT_XML)
		return bio::CMemExtension::Read(buffer, count);
	if (m_uPosition == RSCPOS_VIRTUAL || m_uPosition == RSCPOS_UNSUPPORTED)
		app.BrellAssert(1, "unsupported resource position %d", static_cast<int>(m_uPosition));
	return 0;
}

int CXMLFile::Write(const void* data, int count)
{
	if (!data || count < 1)
		return 0;
	const char* text = static_cast<const char*>(data);
	// Stops at the first zero byte: count 10 over "ab" followed by a zero byte appends 2 and
	// returns 2. Empty text leaves the modified mark as it was.
	const size_t n = strnlen(text, static_cast<size_t>(count));
	if (n == 0)
		return 0;
	m_Content.append(text, static_cast<uint32_t>(n));
	modify();
	return static_cast<int>(n);
}

void CXMLFile::Dispatch(base::IXMLDispatch* dispatch)
{
	Dispatch(m_pRoot, m_pParser, dispatch);
}

void CXMLFile::Dispatch(base::CStdXMLTreeNode* root, base::CStdXMLParser* parser, base::IXMLDispatch* dispatch)
{
	if (!root || !parser || !dispatch)
		return;
	// Restoring the previous target leaves a parser shared with other callers dispatching where it
	// did before.
	base::IXMLDispatch* previous = parser->GetIXMLDispatch();
	parser->SetIXMLDispatch(dispatch);
	parser->Dispatch(root);
	parser->SetIXMLDispatch(previous);
}

}  // namespace rsc
