// The XML resource file: a rsc::CRsc that keeps the parsed tree of its
// content and, when virtual, the content itself in memory.
//
// A physical file (resource position 1) is read through the pack context and
// parsed anew by every ReadXML. A virtual file (position 3) holds its text in
// its memory extension; ReadXML parses it only when it has no tree yet or its
// memory is marked modified (Write marks it). The file owns its tree and holds
// its parser with a reference; the dispatch target is not owned.
// Main thread only.
#pragma once

#include "base/MemoryFile.h"
#include "base/XMLParser.h"
#include "engine/rsc/Rsc.h"

namespace rsc {

class CXMLFile : public CRsc, public bio::CMemExtension
{
public:
	static constexpr const char* kVirtualName = "virtual.xml";

	// A virtual file named "virtual.xml".
	CXMLFile();
	// Physical (position 1) when the flag is set, else virtual (position 3).
	CXMLFile(const char* name, bool physical);
	~CXMLFile() override;

	bio::CMemExtension* GetMemExtension() override { return this; }

	void SetVirtual() { m_uPosition = RSCPOS_VIRTUAL; }
	void SetPhysical() { m_uPosition = RSCPOS_PHYSICAL; }
	bool IsVirtual() const { return m_uPosition == RSCPOS_VIRTUAL; }

	// Deletes the tree and releases the parser.
	void Clear();
	// Parses the file (see above) with parser, or with the file's own one,
	// made on first use; dispatches the tree to the file's dispatch target.
	// False when there is no tree afterwards.
	bool ReadXML(base::CStdXMLParser* parser = nullptr);
	// Writes the tree into the file; a given parser becomes the file's own.
	// False without a tree or when the file cannot be opened for writing.
	bool WriteXML(base::CStdXMLParser* parser = nullptr);

	// Reads the memory of a virtual XML file from its read position.
	int Read(void* buffer, int count);
	// Appends the bytes to the memory, up to count or the first zero byte,
	// and marks the memory modified; the number appended.
	int Write(const void* data, int count);

	int GetReadPosition() const { return m_iPosition; }

	base::CStdXMLTreeNode* GetRoot() const { return m_pRoot; }
	// Clear, then takes the root.
	void SetRoot(base::CStdXMLTreeNode* root);
	base::CStdXMLParser* GetXMLParser() const { return m_pParser; }
	base::IXMLDispatch* GetIXMLDispatch() const { return m_pDispatch; }
	void SetIXMLDispatch(base::IXMLDispatch* dispatch) { m_pDispatch = dispatch; }

	void Dispatch(base::IXMLDispatch* dispatch);
	// Walks root into dispatch through parser, whose own dispatch target is
	// restored afterwards; nothing unless all three are given.
	static void Dispatch(base::CStdXMLTreeNode* root, base::CStdXMLParser* parser, base::IXMLDispatch* dispatch);

	CXMLFile(const CXMLFile&) = delete;
	CXMLFile& operator=(const CXMLFile&) = delete;

private:
	base::CStdXMLParser* OwnParser();

	base::CStdXMLTreeNode* m_pRoot = nullptr;
	base::IXMLDispatch* m_pDispatch = nullptr;
	base::CStdXMLParser* m_pParser = nullptr;
};

}  // namespace rsc
