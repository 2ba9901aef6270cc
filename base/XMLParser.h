// The XML reader and writer.
//
// base::CStdXMLParser reads a text or a file into a tree of
// base::CStdXMLTreeNode objects, visits trees through base::IXMLDispatch,
// reads typed values from attribute tables and writes trees back to files.
// Expat does the tokenising behind XML::CExpatXMLParser, which turns its
// callbacks into the five events of XML::IXMLEvents.
//
// Attribute values are base::CUniString in a 16-bucket table per element, so
// attribute names are found in any letter case; tag names keep their case.
// In attribute values "%%" reads as '%' and "%" with two hexadecimal digits as
// the character of that code.
//
// XML comes from outside (mods ship it): the reader loads no external
// entities, keeps Expat's protection against entity expansion on, signals
// the end of the input (a truncated document is an error), and refuses
// elements nested deeper than kMaxXMLDepth. Errors come back as a null tree
// and an error text; nothing is thrown or logged by the reader itself.
//
// A returned tree belongs to the caller (deleting the root deletes it all).
// Readers, trees and the getters have no locks: main thread only.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "base/File.h"
#include "base/HashMap.h"
#include "base/String.h"
#include "base/UniString.h"

#include <cstdint>

namespace XML {

// The events a document raises, in document order.
class IXMLEvents
{
public:
	// An element other than the root opens; attributes is Expat's
	// zero-terminated list of name/value pairs (UTF-8).
	virtual void OnStartTag(const char* name, const char** attributes) = 0;
	virtual void OnEndTag(const char* name) = 0;
	// Character data, not zero-terminated.
	virtual void OnCDATA(const char* text, int length) = 0;
	virtual void OnStartDocument(const char* name, const char** attributes) = 0;
	virtual void OnEndDocument() = 0;

protected:
	~IXMLEvents() = default;
};

class CExpatXMLParser
{
public:
	static constexpr int kNotReady = 23;  // the result of parsing without a parser

	CExpatXMLParser();
	virtual ~CExpatXMLParser();
	// A new Expat parser: depth, chunk length and document flags cleared.
	virtual void Reset();

	virtual void OnStartTag(const char* name, const char** attributes) = 0;
	virtual void OnEndTag(const char* name) = 0;
	virtual void OnCDATA(const char* text, int length) = 0;
	virtual void OnStartDocument(const char* name, const char** attributes) = 0;
	virtual void OnEndDocument() = 0;

	// One chunk of the input: 0, or Expat's error code.
	int Parse(const char* text, int length);
	// Tells Expat that the input ended: 0, or the error code (an element
	// left open, no element at all).
	int Finish();
	// Stops the parse from inside an event; the parse reports kAborted.
	void Abort();

	int GetCurrentByteIndex() const;
	int GetCurrentLineNumber() const;
	static const char* ErrorString(int code);
	static int AbortedCode();

	unsigned GetDepth() const { return m_uDepth; }
	bool DocumentStarted() const { return m_bDocumentStarted; }
	bool DocumentEnded() const { return m_bDocumentEnded; }

	CExpatXMLParser(const CExpatXMLParser&) = delete;
	CExpatXMLParser& operator=(const CExpatXMLParser&) = delete;

private:
	static void StartElement(void* self, const char* name, const char** attributes);
	static void EndElement(void* self, const char* name);
	static void CharacterData(void* self, const char* text, int length);
	int Feed(const char* text, int length, bool final);

	unsigned m_uDepth = 0;
	int m_iChunkLength = 0;
	bool m_bDocumentStarted = false;
	bool m_bDocumentEnded = false;
	bool m_bReady = false;
	void* m_pParser = nullptr;  // the Expat parser
};

// Forwards the events to a receiver.
class CXMLEventParser : public CExpatXMLParser
{
public:
	explicit CXMLEventParser(IXMLEvents* receiver) : m_pReceiver(receiver) {}
	~CXMLEventParser() override;

	void OnStartTag(const char* name, const char** attributes) override;
	void OnEndTag(const char* name) override;
	void OnCDATA(const char* text, int length) override;
	void OnStartDocument(const char* name, const char** attributes) override;
	void OnEndDocument() override;

private:
	IXMLEvents* m_pReceiver;
};

}  // namespace XML

namespace base {

constexpr unsigned kMaxXMLDepth = 1024;     // element nesting the reader accepts
constexpr int kXMLFileChunk = 65536;        // bytes fed to Expat at a time
constexpr int kXMLErrorExcerpt = 64;        // characters of input in an error text
constexpr int kXMLErrorExcerptBefore = 32;  // of them before the error

using TXMLAttributes = GenericHashTable<CUniString, 16>;

class CStdXMLTreeNode;

// A visitor of a tree.
class IXMLDispatch
{
public:
	virtual void OnOpen(const char* name, TXMLAttributes* attributes) = 0;
	virtual void OnCDATA(const char* text) = 0;
	virtual void OnClose(const char* name) = 0;
	virtual void OnFinishedXML() = 0;
	virtual void OnBeginXML() = 0;

protected:
	~IXMLDispatch() = default;
};

// The children of a node; it owns them. Removal moves the last child into
// the gap.
class CStdXMLTreeNodeList : public TArray<CStdXMLTreeNode*>
{
public:
	static constexpr uint32_t kCapacity = 16;

	CStdXMLTreeNodeList() : TArray<CStdXMLTreeNode*>(kCapacity) {}
	~CStdXMLTreeNodeList() override;

	// Deletes the node and clears the slot; a null slot is accepted.
	bool OnDelete(CStdXMLTreeNode*& node) override;
	// Deletes every node from the last to the first and releases the storage.
	void DeleteNodes();

	CStdXMLTreeNodeList(const CStdXMLTreeNodeList&) = delete;
	CStdXMLTreeNodeList& operator=(const CStdXMLTreeNodeList&) = delete;
};

// Makes the node of one element from its attribute table (taken over) and
// its tag name.
using TXMLNodeFactory = CStdXMLTreeNode* (*)(TXMLAttributes* attributes, CString& name);

class CStdXMLTreeNode
{
public:
	static const CUniString empty;

	CStdXMLTreeNode();
	// Takes over the attribute table.
	CStdXMLTreeNode(TXMLAttributes* attributes, const CString& name);
	virtual ~CStdXMLTreeNode();
	// Not called by the reader; node classes may use it.
	virtual void ThisIsParsedCompletely();

	static CStdXMLTreeNode* FactoryHelper(TXMLAttributes* attributes, CString& name);

	const CString& Name() const { return m_Name; }
	const CString& CDATA() const { return m_Text; }
	void GetName(CString& out) const { out = m_Name; }
	CStdXMLTreeNodeList& GetChildNodeList() { return m_Children; }
	const CStdXMLTreeNodeList& GetChildNodeList() const { return m_Children; }
	TXMLAttributes* GetAttributes() const { return m_pAttributes; }
	CStdXMLTreeNode* GetParent() const { return m_pParent; }
	void SetParent(CStdXMLTreeNode* parent) { m_pParent = parent; }

	// The attribute's value; the empty text when it or the table is missing.
	const CUniString& operator[](const char* name) const;
	// The first child whose tag name equals name byte for byte.
	CStdXMLTreeNode* GetFirstChildNode(const CString& name) const;
	// This node or (recursing) the first descendant, depth-first, whose tag
	// name equals tag in any case and whose attribute equals value (any node
	// of the tag when attribute or value is empty).
	CStdXMLTreeNode* GetNode(const char* tag, const char* attribute, const char* value, bool recurse);

	void AppendCDATA(const char* text, int length);
	// Appends a child (taken over) and makes this node its parent.
	void AddChildNode(CStdXMLTreeNode* child);
	void DeleteChildNode(unsigned int index);
	void DeleteChildNodes();

	void Dispatch(IXMLDispatch* visitor) const;
	static void Dispatch(IXMLDispatch* visitor, const CStdXMLTreeNode* node, unsigned int depth);

	CStdXMLTreeNode(const CStdXMLTreeNode&) = delete;
	CStdXMLTreeNode& operator=(const CStdXMLTreeNode&) = delete;

protected:
	TXMLAttributes* m_pAttributes = nullptr;
	CStdXMLTreeNode* m_pParent = nullptr;
	CString m_Name;
	CStdXMLTreeNodeList m_Children;
	CString m_Text;
};

// The node class of the tag "test" in every reader made with the default
// constructor.
class CXMLTestNode : public CStdXMLTreeNode
{
public:
	using CStdXMLTreeNode::CStdXMLTreeNode;
	void ThisIsParsedCompletely() override;
	static CStdXMLTreeNode* Factory(TXMLAttributes* attributes, CString& name);
};

// A 32-bit type mask.
class _T_DWORD_TYPED
{
public:
	void AddType(unsigned long bits) { m_uType |= static_cast<uint32_t>(bits); }
	bool IsType(unsigned long bits) const { return (m_uType & bits) == bits; }
	unsigned long GetType() const { return m_uType; }

private:
	uint32_t m_uType = 0;
};

class CStdXMLParser : public IBCom, public XML::IXMLEvents
{
public:
	enum EXMLSource : int
	{
		XMLSOURCE_NONE = 0,
		XMLSOURCE_TEXT = 1,
		XMLSOURCE_FILE = 2,
	};

	CStdXMLParser();
	~CStdXMLParser() override;
	// Logs the text when the debug mode is on.
	virtual void TextOutA(const char* text);

	// --- Sources ---
	void SetXML(const char* text);
	void SetXML(const CUniString& text);
	// The file must outlive the parse; it is not owned.
	void SetXML(IFile& file);
	EXMLSource getSourceType() const { return m_eSourceType; }

	// The tree of the source (owned by the caller), or null with the error text.
	CStdXMLTreeNode* Parse();
	const CString& getErrorString() const { return m_ErrorText; }

	// Elements of this tag (any case) are made by the factory from now on.
	void RegisterTagNodeClass(const char* tag, TXMLNodeFactory factory);

	void SetIXMLDispatch(IXMLDispatch* visitor) { m_pDispatch = visitor; }
	IXMLDispatch* GetIXMLDispatch() const { return m_pDispatch; }
	void Dispatch(CStdXMLTreeNode* node);
	// Takes the parent's visitor and the topmost ancestor as root parser.
	void SetParentParser(CStdXMLParser* parent);
	CStdXMLParser* GetParentParser() const { return m_pParentParser; }
	CStdXMLParser* GetRootParser() const { return m_pRootParser; }
	void PrintText(const char* text);
	static void SetDebug(bool on) { XML_Debug_Mode = on; }
	static bool GetDebug() { return XML_Debug_Mode; }

	// Settings that travel with the reader; reading and writing ignore them.
	void SetWriteMask(unsigned char c, bool set) { m_WriteMask[c] = set; }
	bool GetWriteMask(unsigned char c) const { return m_WriteMask[c]; }
	void CopyWriteMask(const CStdXMLParser& from);
	void EnableReadASCIIMasking(bool on) { m_bReadASCIIMasking = on; }
	bool GetReadASCIIMasking() const { return m_bReadASCIIMasking; }

	static bool CmpUCase(const char* a, const char* b);
	static bool CmpExact(const char* a, const char* b);
	static CStdXMLTreeNode* CreateXMLTag(const char* name, const char** attributes, TXMLNodeFactory factory);
	// Decodes an attribute value ("%%" and "%XX"; UTF-8 otherwise).
	static void DecodeAttribute(const char* value, CUniString& out);

	// --- Attribute getters (a missing attribute reads as the empty text) ---
	static void GetStringParam(const TXMLAttributes& table, const char* name, CString& out, const char* def);
	static bool GetStringParam2(const TXMLAttributes& table, const char* name, CString& out);
	static bool GetBoolParam(const TXMLAttributes& table, const char* name, bool def);
	static bool GetBoolParam2(const TXMLAttributes& table, const char* name, bool& out);
	static int GetIntParam(const TXMLAttributes& table, const char* name, int def);
	static bool GetIntParam2(const TXMLAttributes& table, const char* name, int& out);
	static float GetFloatParam(const TXMLAttributes& table, const char* name, float def);
	static bool GetFloatParam2(const TXMLAttributes& table, const char* name, float& out);
	// Three numbers ("%f %f %f") into any vector with x, y and z.
	template <class TVector>
	static void GetVectParam(const TXMLAttributes& table, const char* name, TVector& out, const TVector& def)
	{
		float v[3];
		if (ReadFloats(table, name, v, 3)) {
			out.x = v[0];
			out.y = v[1];
			out.z = v[2];
		} else {
			out = def;
		}
	}
	static bool GetQuad(const TXMLAttributes& table, const char* name, float out[4], const float def[4]);
	static bool GetQuad(const TXMLAttributes& table, const char* name, long out[4], const long def[4]);
	static bool GetTuple(const TXMLAttributes& table, const char* name, long out[2], const long def[2]);
	// Words of the value between delimiter bytes, as new strings the caller owns.
	static bool GetWordList(const TXMLAttributes& table, const char* name, const char* delimiters,
	                        TArray<CUniString*>& out);

	// --- Writer ---
	// The entity of the five markup characters ("&quot;" for '"', ...), or null.
	static const char* MarkupEntity(char c);
	static void EscapeString(const char* text, CString& out);
	static void WriteNodeToFile(IFileAccessor* accessor, const CStdXMLTreeNode* node, unsigned int depth);
	// The declaration line and the tree; false when the file cannot be opened.
	static bool CreateXMLFile(IFile& file, CStdXMLTreeNode* root);

	// --- Events of the tree being built ---
	void OnStartTag(const char* name, const char** attributes) override;
	void OnEndTag(const char* name) override;
	void OnCDATA(const char* text, int length) override;
	void OnStartDocument(const char* name, const char** attributes) override;
	void OnEndDocument() override;

	static constexpr int kWriteMaskSize = 256;

protected:
	// The reader of a subclass that registers no "test" class.
	explicit CStdXMLParser(bool debug);

private:
	void setSourceType(EXMLSource type);
	TXMLNodeFactory FactoryFor(const char* name) const;
	static bool ReadFloats(const TXMLAttributes& table, const char* name, float* out, int n);
	static bool ReadLongs(const TXMLAttributes& table, const char* name, long* out, int n);
	void SetError(const char* excerpt, int code, const char* description);
	void DeleteTree();

	static bool XML_Debug_Mode;

	bool m_WriteMask[kWriteMaskSize];
	bool m_bReadASCIIMasking = false;
	CStdXMLParser* m_pRootParser = nullptr;
	CStdXMLParser* m_pParentParser = nullptr;
	CString m_ErrorText;
	GenericHashTable<TXMLNodeFactory, 16> m_TagRegistry;
	XML::CXMLEventParser m_EventParser;
	IXMLDispatch* m_pDispatch = nullptr;
	CStdXMLTreeNode* m_pCurrentNode = nullptr;
	CStdXMLTreeNode* m_pRootNode = nullptr;
	int m_iDepth = 0;
	bool m_bTooDeep = false;
	CString m_SourceText;
	IFile* m_pSourceFile = nullptr;
	EXMLSource m_eSourceType = XMLSOURCE_NONE;
};

}  // namespace base
