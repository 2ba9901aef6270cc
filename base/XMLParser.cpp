/*
 * Wraps Expat so that its element callbacks become document-start, tag, text and document-end
 * events, and builds a tree of CStdXMLTreeNode from them in CStdXMLParser. Parse resets the Expat
 * handle, feeds the text or the file in chunks, then an empty final chunk; the handlers create
 * nodes through per-tag factories, hang them under the current node and abort when nesting would
 * reach kMaxXMLDepth. On success the caller gets the root and owns it; on failure the partial tree
 * is deleted and m_ErrorText holds an excerpt, the code and the line. Attribute getters read
 * values in the C locale, and the writer turns a tree back into a file.
 */
#include "base/XMLParser.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "platform/heapwarden/Heapwarden.h"
#include "platform/os/HexDigit.h"
#include "platform/os/Os.h"

// The system's Expat is built with DTD support; its header declares the
// entity-expansion limits only when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

// ===========================================================================
// Expat binding
// ===========================================================================

namespace XML {

namespace {

XML_Parser Handle(void* p)
{
	return static_cast<XML_Parser>(p);
}

// External entities are never loaded: the reference is skipped.
int XMLCALL SkipExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
{
	return XML_STATUS_OK;
}

}  // namespace

CExpatXMLParser::CExpatXMLParser()
{
	// Reset is virtual, but a subclass is not built yet: this one runs.
	CExpatXMLParser::Reset();
}

CExpatXMLParser::~CExpatXMLParser()
{
	if (m_pParser)
		XML_ParserFree(Handle(m_pParser));
}

void CExpatXMLParser::Reset()
{
	// Each parse needs a fresh handle, so the old one is freed first.
	if (m_pParser)
		XML_ParserFree(Handle(m_pParser));
	m_pParser = nullptr;
	m_bReady = false;
	m_uDepth = 0;
	m_iChunkLength = 0;
	m_bDocumentStarted = false;
	m_bDocumentEnded = false;

	XML_Parser parser = XML_ParserCreate(nullptr);
	// On failure m_bReady stays false: Feed then returns kNotReady, Abort does nothing and the
	// position queries return 0.
	if (!parser)
		return;
	// The handlers are static and find this object through the user data.
	XML_SetUserData(parser, this);
	XML_SetElementHandler(parser, StartElement, EndElement);
	XML_SetCharacterDataHandler(parser, CharacterData);
	// Parameter entities are never parsed and external references reach a handler that loads
	// nothing, so only the fed bytes are parsed.
	XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
	XML_SetExternalEntityRefHandler(parser, SkipExternalEntity);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4)
	// Expat's defaults, set here so that they stay on: an entity may expand
	// to at most 100 times its input once 8 MiB were produced.
	XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 100.0f);
	XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 8 * 1024 * 1024);
#endif
	m_pParser = parser;
	m_bReady = true;
}

int CExpatXMLParser::Feed(const char* text, int length, bool final)
{
	if (!m_bReady)
		return kNotReady;
	m_iChunkLength = length;
	// Expat keeps partial tokens between calls, so chunk borders may fall anywhere.
	if (XML_Parse(Handle(m_pParser), text, length, final ? XML_TRUE : XML_FALSE) == XML_STATUS_OK)
		return 0;
	const int code = static_cast<int>(XML_GetErrorCode(Handle(m_pParser)));
	// A failed call whose error code is 0 is reported as aborted, so a failure never reads as
	// success.
	return code != 0 ? code : static_cast<int>(XML_ERROR_ABORTED);
}

int CExpatXMLParser::Parse(const char* text, int length)
{
	return Feed(text, length, false);
}

int CExpatXMLParser::Finish()
{
	// An empty final chunk tells Expat the input has ended; an unclosed root fails here.
	return Feed("", 0, true);
}

void CExpatXMLParser::Abort()
{
	// A non-resumable stop: the XML_Parse call in progress returns an error with
	// XML_ERROR_ABORTED, which Feed passes on.
	if (m_bReady)
		XML_StopParser(Handle(m_pParser), XML_FALSE);
}

int CExpatXMLParser::GetCurrentByteIndex() const
{
	return m_bReady ? static_cast<int>(XML_GetCurrentByteIndex(Handle(m_pParser))) : 0;
}

int CExpatXMLParser::GetCurrentLineNumber() const
{
	return m_bReady ? static_cast<int>(XML_GetCurrentLineNumber(Handle(m_pParser))) : 0;
}

const char* CExpatXMLParser::ErrorString(int code)
{
	const char* text = XML_ErrorString(static_cast<XML_Error>(code));
	// Unknown codes give an empty string, not null, so the text can go straight into a format.
	return text ? text : "";
}

int CExpatXMLParser::AbortedCode()
{
	return static_cast<int>(XML_ERROR_ABORTED);
}

void CExpatXMLParser::StartElement(void* self, const char* name, const char** attributes)
{
	auto* parser = static_cast<CExpatXMLParser*>(self);
	// The first element is the root and is not counted in depth. For <a><b/></a>: a starts the
	// document, b is depth 1, b's end returns to 0, and a's end, at depth 0, ends the document.
	if (!parser->m_bDocumentStarted) {
		parser->m_bDocumentStarted = true;
		parser->OnStartDocument(name, attributes);
	} else {
		++parser->m_uDepth;
		parser->OnStartTag(name, attributes);
	}
}

void CExpatXMLParser::EndElement(void* self, const char* name)
{
	auto* parser = static_cast<CExpatXMLParser*>(self);
	if (parser->m_uDepth == 0) {
		parser->m_bDocumentEnded = true;
		parser->OnEndDocument();
	} else {
		--parser->m_uDepth;
		parser->OnEndTag(name);
	}
}

void CExpatXMLParser::CharacterData(void* self, const char* text, int length)
{
	// Expat may split one run of text into several calls; each piece is passed on as it comes.
	static_cast<CExpatXMLParser*>(self)->OnCDATA(text, length);
}

CXMLEventParser::~CXMLEventParser() = default;

void CXMLEventParser::OnStartTag(const char* name, const char** attributes)
{
	// Without a receiver the events are dropped.
	if (m_pReceiver)
		m_pReceiver->OnStartTag(name, attributes);
}

void CXMLEventParser::OnEndTag(const char* name)
{
	if (m_pReceiver)
		m_pReceiver->OnEndTag(name);
}

void CXMLEventParser::OnCDATA(const char* text, int length)
{
	if (m_pReceiver)
		m_pReceiver->OnCDATA(text, length);
}

void CXMLEventParser::OnStartDocument(const char* name, const char** attributes)
{
	if (m_pReceiver)
		m_pReceiver->OnStartDocument(name, attributes);
}

void CXMLEventParser::OnEndDocument()
{
	if (m_pReceiver)
		m_pReceiver->OnEndDocument();
}

}  // namespace XML

// ===========================================================================
// Tree
// ===========================================================================

namespace base {

// Returned by operator[] for a node with no attribute table.
const CUniString CStdXMLTreeNode::empty;

CStdXMLTreeNodeList::~CStdXMLTreeNodeList()
{
	DeleteNodes();
}

// Deletes the owned node and clears its slot.
bool CStdXMLTreeNodeList::OnDelete(CStdXMLTreeNode*& node)
{
	delete node;
	node = nullptr;
	return true;
}

void CStdXMLTreeNodeList::DeleteNodes()
{
	// Removes entries from the last one down, then releases the array's storage.
	while (GetSize() > 0)
		Delete(GetSize() - 1);
	SetCapacity(0);
}

CStdXMLTreeNode::CStdXMLTreeNode() = default;

CStdXMLTreeNode::CStdXMLTreeNode(TXMLAttributes* attributes, const CString& name)
	: m_pAttributes(attributes), m_Name(name)
{
}

CStdXMLTreeNode::~CStdXMLTreeNode()
{
	// A node owns its attribute table, its text and every child, and children are deleted
	// recursively through the list.
	delete m_pAttributes;
	m_pAttributes = nullptr;
	m_Text.free();
	m_Children.DeleteNodes();
	m_Name.free();
}

void CStdXMLTreeNode::ThisIsParsedCompletely() {}

CStdXMLTreeNode* CStdXMLTreeNode::FactoryHelper(TXMLAttributes* attributes, CString& name)
{
	return new CStdXMLTreeNode(attributes, name);
}

const CUniString& CStdXMLTreeNode::operator[](const char* name) const
{
	if (!m_pAttributes)
		return empty;
	return (*m_pAttributes)[name];
}

CStdXMLTreeNode* CStdXMLTreeNode::GetFirstChildNode(const CString& name) const
{
	// First direct child whose name matches exactly; deeper nodes are not searched.
	for (CStdXMLTreeNode* child : m_Children)
		if (child && child->m_Name == name)
			return child;
	return nullptr;
}

CStdXMLTreeNode* CStdXMLTreeNode::GetNode(const char* tag, const char* attribute, const char* value, bool recurse)
{
	bool match;
	// A nameless node matches only a null tag; named nodes compare without regard to case.
	if (m_Name.empty())
		match = tag == nullptr;
	else
		match = tag != nullptr && os::StrICmp(m_Name.c_str(), tag) == 0;
	// The attribute filter applies only when both attribute and value are non-empty; otherwise the
	// tag alone decides.
	if (match && attribute && attribute[0] && value && value[0])
		match = (*this)[attribute] == value;
	if (match)
		return this;
	if (!recurse)
		return nullptr;
	// Depth-first with the parent before its children, so the first match in document order wins.
	for (CStdXMLTreeNode* child : m_Children) {
		if (!child)
			continue;
		if (CStdXMLTreeNode* found = child->GetNode(tag, attribute, value, true))
			return found;
	}
	return nullptr;
}

void CStdXMLTreeNode::AppendCDATA(const char* text, int length)
{
	// Split character data is joined here; null or empty pieces are ignored.
	if (text && length > 0)
		m_Text.append(text, static_cast<uint32_t>(length));
}

void CStdXMLTreeNode::AddChildNode(CStdXMLTreeNode* child)
{
	if (!child)
		return;
	// OnEndTag follows this parent link to climb back out of the element.
	child->m_pParent = this;
	m_Children.Add(child);
}

void CStdXMLTreeNode::DeleteChildNode(unsigned int index)
{
	if (index >= m_Children.GetSize()) {
		base::BrellAssert(1, "Index out of bounds.");
		return;
	}
	m_Children.Delete(index);
}

void CStdXMLTreeNode::DeleteChildNodes()
{
	m_Children.DeleteNodes();
}

void CStdXMLTreeNode::Dispatch(IXMLDispatch* visitor) const
{
	Dispatch(visitor, this, 0);
}

void CStdXMLTreeNode::Dispatch(IXMLDispatch* visitor, const CStdXMLTreeNode* node, unsigned int depth)
{
	if (!visitor) {
		base::BrellAssert(1, "No XML Dispatch Interface set");
		return;
	}
	if (!node) {
		base::BrellAssert(1, "No XML node set");
		return;
	}
	// Begin and finish surround only the outermost node; each node gets open, its text, its
	// children in order, then close.
	if (depth == 0)
		visitor->OnBeginXML();
	visitor->OnOpen(node->m_Name.c_str(), node->m_pAttributes);
	visitor->OnCDATA(node->m_Text.c_str());
	for (const CStdXMLTreeNode* child : node->m_Children)
		if (child)
			Dispatch(visitor, child, depth + 1);
	visitor->OnClose(node->m_Name.c_str());
	if (depth == 0)
		visitor->OnFinishedXML();
}

void CXMLTestNode::ThisIsParsedCompletely() {}

CStdXMLTreeNode* CXMLTestNode::Factory(TXMLAttributes* attributes, CString& name)
{
	return new CXMLTestNode(attributes, name);
}

// ===========================================================================
// Reader
// ===========================================================================

bool CStdXMLParser::XML_Debug_Mode = false;

CStdXMLParser::CStdXMLParser() : CStdXMLParser(false)
{
	// Only this constructor registers the test tag.
	RegisterTagNodeClass("test", CXMLTestNode::Factory);
}

CStdXMLParser::CStdXMLParser(bool debug) : m_EventParser(this)
{
	memset(m_WriteMask, 0, sizeof m_WriteMask);
	m_WriteMask[static_cast<unsigned char>('"')] = true;
	m_WriteMask[static_cast<unsigned char>('<')] = true;
	m_WriteMask[static_cast<unsigned char>('>')] = true;
	// Tags without a registered factory get a plain CStdXMLTreeNode.
	m_TagRegistry.SetUnknownResult(CStdXMLTreeNode::FactoryHelper);
	// The flag is static, so the parser constructed last sets debug output for all parsers.
	XML_Debug_Mode = debug;
}

CStdXMLParser::~CStdXMLParser()
{
	DeleteTree();
}

void CStdXMLParser::TextOutA(const char* text)
{
	if (XML_Debug_Mode)
		logging.Log(LOG_INFO, "%s", text ? text : "");
}

void CStdXMLParser::PrintText(const char* text)
{
	// Nested parsers send their text to the topmost one.
	if (m_pRootParser)
		m_pRootParser->TextOutA(text);
	else
		TextOutA(text);
}

void CStdXMLParser::setSourceType(EXMLSource type)
{
	// Choosing a source clears the other kind, so Parse uses only the last one set.
	m_eSourceType = type;
	m_SourceText = "";
	m_pSourceFile = nullptr;
}

void CStdXMLParser::SetXML(const char* text)
{
	setSourceType(XMLSOURCE_TEXT);
	m_SourceText = text ? text : "";
}

void CStdXMLParser::SetXML(const CUniString& text)
{
	setSourceType(XMLSOURCE_TEXT);
	m_SourceText = static_cast<CString>(text);
}

void CStdXMLParser::SetXML(IFile& file)
{
	setSourceType(XMLSOURCE_FILE);
	// Only the pointer is kept; the file must live until Parse has run.
	m_pSourceFile = &file;
}

void CStdXMLParser::RegisterTagNodeClass(const char* tag, TXMLNodeFactory factory)
{
	m_TagRegistry.SetResult(factory, tag);
}

TXMLNodeFactory CStdXMLParser::FactoryFor(const char* name) const
{
	return m_TagRegistry[name];
}

void CStdXMLParser::Dispatch(CStdXMLTreeNode* node)
{
	if (node)
		CStdXMLTreeNode::Dispatch(m_pDispatch, node, 0);
}

void CStdXMLParser::SetParentParser(CStdXMLParser* parent)
{
	m_pParentParser = parent;
	// A child parser shares its parent's dispatch target.
	m_pDispatch = parent ? parent->m_pDispatch : nullptr;
	CStdXMLParser* root = parent;
	// The chain is short; a loop in it must not hang the walk.
	for (int step = 0; root && root->m_pParentParser && root->m_pParentParser != this && step < 256; ++step)
		root = root->m_pParentParser;
	// With no parent the root stays null and PrintText writes through this parser; otherwise it is
	// the farthest ancestor reached.
	m_pRootParser = root;
}

void CStdXMLParser::CopyWriteMask(const CStdXMLParser& from)
{
	memcpy(m_WriteMask, from.m_WriteMask, sizeof m_WriteMask);
}

bool CStdXMLParser::CmpUCase(const char* a, const char* b)
{
	return os::StrICmp(a ? a : "", b ? b : "") == 0;
}

bool CStdXMLParser::CmpExact(const char* a, const char* b)
{
	return strcmp(a ? a : "", b ? b : "") == 0;
}

void CStdXMLParser::DeleteTree()
{
	delete m_pRootNode;
	m_pRootNode = nullptr;
	m_pCurrentNode = nullptr;
}

void CStdXMLParser::SetError(const char* excerpt, int code, const char* description)
{
	// The line number comes from the current Expat handle, so this runs before the next Reset.
	m_ErrorText.format("XML Parse error near:\n'%s'\nDescription: '%s' (%d)\nLine number: %d", excerpt,
	                   description, code, m_EventParser.GetCurrentLineNumber());
}

namespace {

// The input around an error: up to 64 characters from 32 before it.
CString Excerpt(const char* text, int length, int index)
{
	// An index at or past the end, such as an error at end of input, gives an empty excerpt.
	if (index >= length || length <= 0)
		return CString("");
	int start = index - kXMLErrorExcerptBefore;
	if (start <= 0)
		start = 0;
	// With the 32/64 window, index 100 of 500 gives bytes 68-131 and index 10 gives bytes 0-63.
	const int end = start + kXMLErrorExcerpt < length ? start + kXMLErrorExcerpt : length;
	CString out("");
	out.append(text + start, static_cast<uint32_t>(end - start));
	return out;
}

}  // namespace

CStdXMLTreeNode* CStdXMLParser::Parse()
{
	// Each call starts from scratch: tree, depth, too-deep flag, Expat handle and error text are
	// all reset.
	DeleteTree();
	m_iDepth = 0;
	m_bTooDeep = false;
	m_EventParser.Reset();
	m_ErrorText = "";

	switch (m_eSourceType) {
	case XMLSOURCE_NONE:
		m_ErrorText = "Neither source string nor source file specified!";
		return nullptr;
	case XMLSOURCE_FILE:
		if (!m_pSourceFile) {
			m_ErrorText = "NULL file specified";
			return nullptr;
		}
		break;
	case XMLSOURCE_TEXT:
		if (m_SourceText.empty()) {
			m_ErrorText = "Zero length string specified!";
			return nullptr;
		}
		break;
	}

	int code = 0;
	CString excerpt("");
	if (m_eSourceType == XMLSOURCE_TEXT) {
		const int length = static_cast<int>(m_SourceText.length());
		// The text is fed in one piece, then closed by the final empty chunk; the byte index is
		// then an offset into the whole text.
		code = m_EventParser.Parse(m_SourceText.c_str(), length);
		if (code == 0)
			code = m_EventParser.Finish();
		if (code != 0)
			excerpt = Excerpt(m_SourceText.c_str(), length, m_EventParser.GetCurrentByteIndex());
	} else {
		IFileAccessor* accessor = m_pSourceFile->GetFileAccessor();
		if (!accessor || !accessor->Open(FILEMODE_READ)) {
			m_ErrorText = "Unable to open specified source file.";
			if (accessor)
				accessor->Release();
			return nullptr;
		}
		accessor->Seek(SEEKPOS_BEGIN, 0);
		const int size = accessor->GetSize();
		// An allocation failure is reported as kNotReady and skips reading.
		char* buffer = static_cast<char*>(memory::MemMemory.Alloc(kXMLFileChunk));
		int before = 0;  // bytes passed to Expat before the current chunk
		int total = 0;
		int chunk = 0;
		if (!buffer)
			code = XML::CExpatXMLParser::kNotReady;
		// Reading stops on an error, after size bytes, at end of file or when a read returns
		// nothing.
		while (buffer && code == 0 && total < size && !accessor->Eof()) {
			memset(buffer, 0, kXMLFileChunk);
			chunk = accessor->Read(buffer, kXMLFileChunk);
			if (chunk <= 0)
				break;  // a failing read must not spin here
			// before counts the bytes fed ahead of this chunk, so Expat's byte index minus before
			// points into buffer.
			before = total;
			total += chunk;
			code = m_EventParser.Parse(buffer, chunk);
		}
		if (code == 0) {
			// Errors from Finish are placed against the last chunk, which is still in buffer; an
			// empty file leaves chunk 0 and an empty excerpt.
			before = total - chunk;
			code = m_EventParser.Finish();
		}
		if (code != 0 && buffer)
			excerpt = Excerpt(buffer, chunk, m_EventParser.GetCurrentByteIndex() - before);
		memory::MemMemory.Free(buffer);
		accessor->Close();
		accessor->Release();
	}

	if (code != 0) {
		// A depth abort shows up as the aborted code; its description is replaced by the depth
		// limit.
		if (m_bTooDeep) {
			char description[64];
			snprintf(description, sizeof description, "elements nested deeper than %u", kMaxXMLDepth);
			SetError(excerpt.c_str(), code, description);
		} else {
			SetError(excerpt.c_str(), code, XML::CExpatXMLParser::ErrorString(code));
		}
		// A failed parse never hands out a partial tree.
		DeleteTree();
		return nullptr;
	}
	CStdXMLTreeNode* root = m_pRootNode;
	// Detaching the root gives it to the caller; neither DeleteTree nor the destructor will free
	// it.
	m_pRootNode = nullptr;
	m_pCurrentNode = nullptr;
	return root;
}

void CStdXMLParser::DecodeAttribute(const char* value, CUniString& out)
{
	out = "";
	if (!value)
		return;
	for (const char* p = value; *p;) {
		// '%%' is a percent sign, '%' with two hex digits one code unit of that value, any other
		// '%' is kept: "a%20b" gives "a b", "100%%" gives "100%", "5%z" stays as it is.
		if (p[0] == '%' && p[1] == '%') {
			out += static_cast<unsigned short>('%');
			p += 2;
		} else if (p[0] == '%' && os::HexDigit(p[1]) >= 0 && os::HexDigit(p[2]) >= 0) {
			out += static_cast<unsigned short>(os::HexDigit(p[1]) * 16 + os::HexDigit(p[2]));
			p += 3;
		} else if (p[0] == '%') {
			out += static_cast<unsigned short>('%');
			++p;
		} else {
			out += *p;  // one byte for the UTF-8 decoder
			++p;
		}
	}
}

CStdXMLTreeNode* CStdXMLParser::CreateXMLTag(const char* name, const char** attributes, TXMLNodeFactory factory)
{
	auto* table = new TXMLAttributes();
	// Lookups of absent attributes return an empty string, which the getters treat as missing.
	table->SetUnknownResult(CUniString());
	// Expat passes name/value pairs ending at a null name; each value is decoded before storing.
	for (const char** a = attributes; a && a[0] && a[1]; a += 2) {
		CUniString value;
		DecodeAttribute(a[1], value);
		table->SetResult(value, a[0]);
	}
	CString tag(name ? name : "");
	// The node, from either path, takes ownership of the table.
	if (!factory)
		return new CStdXMLTreeNode(table, tag);
	return factory(table, tag);
}

void CStdXMLParser::OnStartDocument(const char* name, const char** attributes)
{
	// Any earlier tree is deleted; the root becomes the current node at depth 0.
	CStdXMLTreeNode* node = CreateXMLTag(name, attributes, FactoryFor(name));
	DeleteTree();
	m_pRootNode = node;
	m_pCurrentNode = node;
	m_iDepth = 0;
}

void CStdXMLParser::OnStartTag(const char* name, const char** attributes)
{
	if (!m_pCurrentNode) {
		base::BrellAssert(1, "CStdXMLParser::OnStartTag()");
		return;
	}
	// After a depth abort every later event is ignored.
	if (m_bTooDeep)
		return;
	// m_iDepth counts levels below the root; the check comes before the node is made, so no node
	// is built past the limit.
	if (static_cast<unsigned>(m_iDepth) + 1 >= kMaxXMLDepth) {
		// Deeper trees would exhaust the stack of the recursive tree walks.
		m_bTooDeep = true;
		m_EventParser.Abort();
		return;
	}
	CStdXMLTreeNode* node = CreateXMLTag(name, attributes, FactoryFor(name));
	if (!node)
		return;
	m_pCurrentNode->AddChildNode(node);
	++m_iDepth;
	m_pCurrentNode = node;
}

void CStdXMLParser::OnEndTag(const char*)
{
	if (!m_pCurrentNode || m_bTooDeep)
		return;
	// The root has no parent, so the current node stays on it.
	if (m_pCurrentNode->GetParent())
		m_pCurrentNode = m_pCurrentNode->GetParent();
	--m_iDepth;
}

void CStdXMLParser::OnCDATA(const char* text, int length)
{
	// Text goes to the innermost open element.
	if (m_pCurrentNode && !m_bTooDeep)
		m_pCurrentNode->AppendCDATA(text, length);
}

void CStdXMLParser::OnEndDocument()
{
	--m_iDepth;
	base::BrellAssert(m_iDepth == 0, "CStdXMLParser::OnEndDocumet()");
}

// ===========================================================================
// Attribute getters
// ===========================================================================

namespace {

// Numbers are read in the "C" locale whatever the process's locale is.
locale_t CLocale()
{
	// Created once on first use and kept for the life of the process.
	static locale_t s_Locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
	return s_Locale;
}

CString Value(const TXMLAttributes& table, const char* name)
{
	return static_cast<CString>(table[name]);
}

// long may be wider than int, so values are clamped to the int range instead of being cut.
int ClampToInt(long v)
{
	if (v > INT_MAX)
		return INT_MAX;
	if (v < INT_MIN)
		return INT_MIN;
	return static_cast<int>(v);
}

}  // namespace

void CStdXMLParser::GetStringParam(const TXMLAttributes& table, const char* name, CString& out, const char* def)
{
	// A missing and an empty attribute both give def.
	out = Value(table, name);
	if (out.empty())
		out = def ? def : "";
}

bool CStdXMLParser::GetStringParam2(const TXMLAttributes& table, const char* name, CString& out)
{
	out = Value(table, name);
	return !out.empty();
}

bool CStdXMLParser::GetBoolParam(const TXMLAttributes& table, const char* name, bool def)
{
	const CString v = Value(table, name);
	// Only "true" and "false", in any case; unlike GetBoolParam2, "1" and "0" give def.
	if (os::StrICmp(v.c_str(), "true") == 0)
		return true;
	if (os::StrICmp(v.c_str(), "false") == 0)
		return false;
	return def;
}

bool CStdXMLParser::GetBoolParam2(const TXMLAttributes& table, const char* name, bool& out)
{
	const CString v = Value(table, name);
	if (os::StrICmp(v.c_str(), "true") == 0 || strcmp(v.c_str(), "1") == 0) {
		out = true;
		return true;
	}
	if (os::StrICmp(v.c_str(), "false") == 0 || strcmp(v.c_str(), "0") == 0) {
		out = false;
		return true;
	}
	return false;
}

int CStdXMLParser::GetIntParam(const TXMLAttributes& table, const char* name, int def)
{
	const CString v = Value(table, name);
	// An empty value (a missing attribute) gives the default, not 0.
	if (v.empty())
		return def;
	char* end = nullptr;
	// Leading white space is skipped but the rest must all be digits: " 12" gives 12, while "12 "
	// and "12abc" give def.
	const long n = strtol(v.c_str(), &end, 10);
	return *end == 0 ? ClampToInt(n) : def;
}

bool CStdXMLParser::GetIntParam2(const TXMLAttributes& table, const char* name, int& out)
{
	const CString v = Value(table, name);
	if (v.empty()) {
		out = 0;
		return false;
	}
	char* end = nullptr;
	// out keeps the parsed prefix even when false is returned: "12abc" sets 12.
	out = ClampToInt(strtol(v.c_str(), &end, 10));
	return *end == 0;
}

float CStdXMLParser::GetFloatParam(const TXMLAttributes& table, const char* name, float def)
{
	const CString v = Value(table, name);
	char* end = nullptr;
	// Any numeric prefix is accepted: "1.5abc" gives 1.5, and in the C locale "1,5" gives 1; no
	// number at all gives def.
	const double d = strtod_l(v.c_str(), &end, CLocale());
	return end != v.c_str() ? static_cast<float>(d) : def;
}

bool CStdXMLParser::GetFloatParam2(const TXMLAttributes& table, const char* name, float& out)
{
	const CString v = Value(table, name);
	if (v.empty()) {
		out = 0.0f;
		return false;
	}
	char* end = nullptr;
	out = static_cast<float>(strtod_l(v.c_str(), &end, CLocale()));
	return end != v.c_str();
}

bool CStdXMLParser::ReadFloats(const TXMLAttributes& table, const char* name, float* out, int n)
{
	// As "%f %f ...": each number may be preceded by white space.
	const CString v = Value(table, name);
	const char* p = v.c_str();
	// Each number starts where the last ended, with strtod skipping the white space between; a
	// failure returns false after the earlier slots were written.
	for (int i = 0; i < n; ++i) {
		char* end = nullptr;
		const double d = strtod_l(p, &end, CLocale());
		if (end == p)
			return false;
		out[i] = static_cast<float>(d);
		p = end;
	}
	return true;
}

bool CStdXMLParser::ReadLongs(const TXMLAttributes& table, const char* name, long* out, int n)
{
	const CString v = Value(table, name);
	const char* p = v.c_str();
	for (int i = 0; i < n; ++i) {
		char* end = nullptr;
		const long value = strtol(p, &end, 10);
		if (end == p)
			return false;
		out[i] = ClampToInt(value);  // "%d" reads a 32-bit number
		p = end;
	}
	return true;
}

bool CStdXMLParser::GetQuad(const TXMLAttributes& table, const char* name, float out[4], const float def[4])
{
	float v[4];
	// Reading into a local array leaves out untouched unless all four parse: "1 2 3" fails and
	// copies def.
	if (ReadFloats(table, name, v, 4)) {
		memcpy(out, v, sizeof v);
		return true;
	}
	memcpy(out, def, sizeof v);
	return false;
}

bool CStdXMLParser::GetQuad(const TXMLAttributes& table, const char* name, long out[4], const long def[4])
{
	long v[4];
	if (ReadLongs(table, name, v, 4)) {
		memcpy(out, v, sizeof v);
		return true;
	}
	memcpy(out, def, sizeof v);
	return false;
}

bool CStdXMLParser::GetTuple(const TXMLAttributes& table, const char* name, long out[2], const long def[2])
{
	long v[2];
	if (ReadLongs(table, name, v, 2)) {
		memcpy(out, v, sizeof v);
		return true;
	}
	memcpy(out, def, sizeof v);
	return false;
}

bool CStdXMLParser::GetWordList(const TXMLAttributes& table, const char* name, const char* delimiters,
                                TArray<CUniString*>& out)
{
	const CString v = Value(table, name);
	if (v.empty())
		return false;
	// With no delimiters the whole value is one word.
	const char* delimit = delimiters ? delimiters : "";
	bool found = false;
	CUniString* word = nullptr;
	// Runs of delimiters yield no empty words: "a,,b" with "," gives "a" and "b". Each word is
	// allocated here and handed to out.
	for (const char* p = v.c_str(); *p; ++p) {
		if (strchr(delimit, *p)) {
			if (word) {
				out.Add(word);
				found = true;
				word = nullptr;
			}
			continue;
		}
		if (!word)
			word = new CUniString();
		*word += *p;
	}
	if (word) {
		out.Add(word);
		found = true;
	}
	return found;
}

// ===========================================================================
// Writer
// ===========================================================================

const char* CStdXMLParser::MarkupEntity(char c)
{
	// The five predefined XML entities; every other character is written as it is.
	switch (c) {
	case '"': return "&quot;";
	case '&': return "&amp;";
	case '\'': return "&apos;";
	case '<': return "&lt;";
	case '>': return "&gt;";
	default: return nullptr;
	}
}

void CStdXMLParser::EscapeString(const char* text, CString& out)
{
	out = "";
	if (!text)
		return;
	for (const char* p = text; *p; ++p) {
		if (const char* entity = MarkupEntity(*p))
			out += entity;
		else
			out += *p;
	}
}

void CStdXMLParser::WriteNodeToFile(IFileAccessor* accessor, const CStdXMLTreeNode* node, unsigned int depth)
{
	if (!accessor || !node)
		return;
	CString indent("");
	// One tab per level.
	for (unsigned int i = 0; i < depth; ++i)
		indent += '\t';
	CString line(indent);
	line += "<";
	line += node->Name();
	accessor->PutString(line.c_str());

	CString escaped;
	if (const TXMLAttributes* table = node->GetAttributes()) {
		const unsigned int n = table->GetSize();
		for (unsigned int i = 0; i < n; ++i) {
			const char* key = table->GetKeyForIndex(i);
			EscapeString(static_cast<CString>((*table)[key]).c_str(), escaped);
			CString attribute(" ");
			attribute += key;
			// Values are quoted with apostrophes, which EscapeString turns into &apos; inside a
			// value.
			attribute += "='";
			attribute += escaped;
			attribute += "'";
			accessor->PutString(attribute.c_str());
		}
	}

	const bool hasText = !node->CDATA().empty();
	const bool hasChildren = node->GetChildNodeList().GetSize() > 0;
	// A node without text or children is written self-closing.
	if (!hasText && !hasChildren) {
		accessor->PutString("/>\n");
		return;
	}
	accessor->PutString(">");
	// Text follows the opening tag directly; children start on new lines one level deeper.
	if (hasText) {
		EscapeString(node->CDATA().c_str(), escaped);
		accessor->PutString(escaped.c_str());
	}
	if (hasChildren) {
		accessor->PutString("\n");
		for (const CStdXMLTreeNode* child : node->GetChildNodeList())
			WriteNodeToFile(accessor, child, depth + 1);
	}
	line = indent;
	line += "</";
	line += node->Name();
	line += ">\n";
	accessor->PutString(line.c_str());
}

bool CStdXMLParser::CreateXMLFile(IFile& file, CStdXMLTreeNode* root)
{
	IFileAccessor* accessor = file.GetFileAccessor();
	if (!accessor)
		return false;
	const bool opened = accessor->Open(FILEMODE_WRITE);
	if (opened) {
		// The declaration comes first, then the tree from depth 0.
		accessor->PutString("<?xml version='1.0' encoding='utf-8'?>\n");
		WriteNodeToFile(accessor, root, 0);
		accessor->Close();
	}
	// The accessor is released whether or not it opened; the result tells whether anything was
	// written.
	accessor->Release();
	return opened;
}

}  // namespace base
