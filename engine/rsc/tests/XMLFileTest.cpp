/*
 * Tests CXMLFile, which holds XML text in memory or reads it from a path through the pack context,
 * parses it into a tree and can dispatch that tree tag by tag to an IXMLDispatch target. A
 * default-constructed file is virtual: its memory is parsed again only after it is marked
 * modified. A file made from a path with true as the second argument is parsed again on every
 * ReadXML. The tests also cover how Write counts bytes, how parse errors are reported, writing a
 * tree back into memory, and a one-off dispatch that keeps the parser's own target.
 */
#include "engine/rsc/XMLFile.h"

#include "engine/rsc/tests/RscTestUtil.h"

#include <string>
#include <vector>

namespace {

using rsc::CXMLFile;
using rsctest::CTagRecorder;

class XMLFileTest : public rsctest::CRscTest
{
};

TEST_F(XMLFileTest, VirtualFileIsParsedOnlyWhenItsMemoryChanged)
{
	CXMLFile* file = new CXMLFile();
	EXPECT_STREQ(file->GetFileName(), "virtual.xml");
	EXPECT_EQ(file->GetMemPosition(), rsc::RSCPOS_VIRTUAL);
	// Write returns the bytes appended, 11 here rather than the 64 allowed, because it stops at
	// the string's terminating zero byte.
	EXPECT_EQ(file->Write("<a><b/></a>", 64), 11);
	EXPECT_EQ(file->GetSize(), 11);
	ASSERT_TRUE(file->ReadXML());
	base::CStdXMLTreeNode* first = file->GetRoot();
	EXPECT_STREQ(first->Name().c_str(), "a");

	// New content that is not marked modified does not reach the tree.
	file->SetContent("<c/>");
	EXPECT_TRUE(file->ReadXML());
	EXPECT_EQ(file->GetRoot(), first);
	EXPECT_STREQ(file->GetRoot()->Name().c_str(), "a");

	// modify marks the memory changed, so the next ReadXML parses the new text and then clears the
	// mark.
	file->modify();
	EXPECT_TRUE(file->ReadXML());
	EXPECT_STREQ(file->GetRoot()->Name().c_str(), "c");
	EXPECT_FALSE(file->modified());
	file->Release();
}

TEST_F(XMLFileTest, WriteStopsAtCountOrZeroByte)
{
	// Each row gives the input, the count, the bytes appended and the resulting data: the count
	// caps the copy, an embedded zero byte ends it early, and a zero or negative count appends
	// nothing.
	struct { const char* data; int count; int appended; const char* content; } rows[] = {
		{"abc", 2, 2, "ab"},
		{"ab\0cd", 5, 2, "ab"},
		{"abc", 0, 0, ""},
		{"abc", -1, 0, ""},
	};
	for (const auto& r : rows) {
		CXMLFile* file = new CXMLFile();
		EXPECT_EQ(file->Write(r.data, r.count), r.appended) << r.data << " " << r.count;
		EXPECT_STREQ(file->GetData(), r.content);
		file->Release();
	}
}

TEST_F(XMLFileTest, ParseErrorIsReportedAndLeavesNoTree)
{
	// The error text carries the file name given here, and the failed ReadXML leaves no root.
	CXMLFile* file = new CXMLFile("broken.xml", false);
	file->Write("<a><b></a>", 100);
	CAssertWatch checks;
	EXPECT_FALSE(file->ReadXML());
	EXPECT_EQ(file->GetRoot(), nullptr);
	EXPECT_TRUE(checks.Contains("Error in File: broken.xml\nXML Parse error")) << checks.Texts().size();
	file->Release();
}

TEST_F(XMLFileTest, PhysicalFileReadsThroughThePackContextAndDispatches)
{
	m_Root.Write("Defs/Tank.xml", "<Tank sModel='tank.x'><Engine fPower='250'/></Tank>");
	Start();
	CXMLFile* file = new CXMLFile("$0\\Defs\\Tank.xml", true);
	CTagRecorder recorder;
	file->SetIXMLDispatch(&recorder);
	ASSERT_TRUE(file->ReadXML());
	EXPECT_EQ(recorder.tags, (std::vector<std::string>{"Tank", "Engine"}));
	// A physical file is parsed again by every read.
	m_Root.Write("Defs/Tank.xml", "<Other/>");
	// ReadAll sees the new text, and the ReadXML below builds a new tree from it.
	EXPECT_EQ(ReadAll(file), "<Other/>");
	// With no dispatch target, ReadXML still parses and keeps the root.
	file->SetIXMLDispatch(nullptr);
	ASSERT_TRUE(file->ReadXML());
	EXPECT_STREQ(file->GetRoot()->Name().c_str(), "Other");

	// Clear drops both the tree and the parser.
	file->Clear();
	EXPECT_EQ(file->GetRoot(), nullptr);
	EXPECT_EQ(file->GetXMLParser(), nullptr);
	file->Release();
}

TEST_F(XMLFileTest, WriteXMLOfAVirtualFileReplacesItsMemory)
{
	CXMLFile* file = new CXMLFile();
	file->Write("<old/>", 6);
	ASSERT_TRUE(file->ReadXML());
	base::CStdXMLTreeNode* root = new base::CStdXMLTreeNode(nullptr, "fresh");
	file->SetRoot(root);
	// WriteXML serialises the root after an XML declaration into the file's memory and marks that
	// memory modified.
	ASSERT_TRUE(file->WriteXML());
	EXPECT_STREQ(file->GetData(), "<?xml version='1.0' encoding='utf-8'?>\n<fresh/>\n");
	EXPECT_TRUE(file->modified());
	file->Release();
}

TEST_F(XMLFileTest, StaticDispatchRestoresTheParsersTarget)
{
	CXMLFile* file = new CXMLFile();
	file->Write("<r><s/></r>", 64);
	ASSERT_TRUE(file->ReadXML());
	CTagRecorder own, other;
	file->GetXMLParser()->SetIXMLDispatch(&own);
	// The target passed here is used for this call only: own receives nothing and is the parser's
	// target again afterwards.
	file->Dispatch(&other);
	EXPECT_EQ(other.tags, (std::vector<std::string>{"r", "s"}));
	EXPECT_TRUE(own.tags.empty());
	EXPECT_EQ(file->GetXMLParser()->GetIXMLDispatch(), &own);
	// Nothing happens without a tree, parser or target.
	CXMLFile::Dispatch(nullptr, file->GetXMLParser(), &other);
	CXMLFile::Dispatch(file->GetRoot(), nullptr, &other);
	EXPECT_EQ(other.tags.size(), 2u);
	file->Release();
}

}  // namespace
