// Parses the input as an XML text and, for inputs whose first byte is odd,
// also as an XML file; every tree is visited, searched, read through every
// attribute getter and written back, and the written text is parsed again.
#include "base/MemoryFile.h"
#include "base/XMLParser.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using base::CStdXMLParser;
using base::CStdXMLTreeNode;

class CCountingVisitor : public base::IXMLDispatch
{
public:
	void OnOpen(const char*, base::TXMLAttributes*) override { ++events; }
	void OnCDATA(const char*) override { ++events; }
	void OnClose(const char*) override { ++events; }
	void OnFinishedXML() override { ++events; }
	void OnBeginXML() override { ++events; }
	unsigned events = 0;
};

void ReadAttributes(CStdXMLTreeNode* node)
{
	const base::TXMLAttributes* table = node->GetAttributes();
	if (!table)
		return;
	for (unsigned i = 0; i < table->GetSize(); ++i) {
		const char* name = table->GetKeyForIndex(i);
		base::CString s;
		CStdXMLParser::GetStringParam(*table, name, s, "d");
		CStdXMLParser::GetStringParam2(*table, name, s);
		bool b = false;
		CStdXMLParser::GetBoolParam(*table, name, true);
		CStdXMLParser::GetBoolParam2(*table, name, b);
		int n = 0;
		CStdXMLParser::GetIntParam(*table, name, 1);
		CStdXMLParser::GetIntParam2(*table, name, n);
		float f = 0;
		CStdXMLParser::GetFloatParam(*table, name, 1.0f);
		CStdXMLParser::GetFloatParam2(*table, name, f);
		struct { float x, y, z; } v{}, def{1, 2, 3};
		CStdXMLParser::GetVectParam(*table, name, v, def);
		float q[4];
		const float qdef[4] = {0, 0, 0, 0};
		CStdXMLParser::GetQuad(*table, name, q, qdef);
		long lq[4];
		const long lqdef[4] = {0, 0, 0, 0};
		CStdXMLParser::GetQuad(*table, name, lq, lqdef);
		long t[2];
		const long tdef[2] = {0, 0};
		CStdXMLParser::GetTuple(*table, name, t, tdef);
		base::TArray<base::CUniString*> words;
		CStdXMLParser::GetWordList(*table, name, " ,;", words);
		for (base::CUniString* w : words)
			delete w;
		node->GetNode(node->Name().c_str(), name, s.c_str(), true);
	}
	for (CStdXMLTreeNode* child : node->GetChildNodeList())
		ReadAttributes(child);
}

void Exercise(CStdXMLTreeNode* root)
{
	CCountingVisitor visitor;
	root->Dispatch(&visitor);
	ReadAttributes(root);
	root->GetFirstChildNode(root->Name());
	root->GetNode("a", nullptr, nullptr, true);

	base::CMemFile file;
	auto* accessor = static_cast<base::CMemFileAccessor*>(file.GetFileAccessor());
	accessor->Open(base::FILEMODE_WRITE);
	CStdXMLParser::WriteNodeToFile(accessor, root, 0);
	const std::string written(reinterpret_cast<const char*>(accessor->getDataPtr()),
	                          static_cast<size_t>(accessor->GetSize()));
	accessor->Release();

	CStdXMLParser again;
	again.SetXML(written.c_str());
	delete again.Parse();
}

const std::string& FilePath()
{
	static const std::string path = "/tmp/xml_reader_fuzz_" + std::to_string(getpid()) + ".xml";
	return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string text(reinterpret_cast<const char*>(data), size);
	CStdXMLParser parser;
	parser.SetXML(text.c_str());
	if (std::unique_ptr<CStdXMLTreeNode> root{parser.Parse()})
		Exercise(root.get());

	if (size > 0 && (data[0] & 1)) {
		if (FILE* f = fopen(FilePath().c_str(), "wb")) {
			fwrite(data, 1, size, f);
			fclose(f);
			base::CStdFile file(FilePath().c_str());
			parser.SetXML(file);
			if (std::unique_ptr<CStdXMLTreeNode> root{parser.Parse()})
				Exercise(root.get());
			remove(FilePath().c_str());
		}
	}
	return 0;
}
