/*
 * Tests loading object definitions from real XML files on disk, the way the scene graph parser
 * hands them to the object database. The fixture creates an ObjectDataBase folder under the test
 * folder and names it as the definition folder. It then writes files, opens them as rsc::CXMLFile
 * with their trees read, and passes them on. The root key's name comes from the file's path. Each
 * test checks the keys, listener calls and checksums that result, and which files are refused.
 */
#include "engine/odb/tests/OdbTestUtil.h"
#include "engine/rsc/XMLFile.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

// Definition files as the scene graph parser hands them over: an XML
// resource file whose tree has been read, named by its path.
class DefinitionFile : public odbtest::SObjectDataBase
{
protected:
	DefinitionFile()
	{
		// SetDefinitionFolder makes GetKeyNameFromPath accept only paths that contain this folder
		// name.
		mkdir((m_Folder + "/ObjectDataBase").c_str(), 0777);
		odb->SetDefinitionFolder("ObjectDataBase");
	}
	~DefinitionFile() override
	{
		// The XML files are released before the files are removed and the folder deleted, so
		// nothing still refers to them.
		for (rsc::CXMLFile* file : m_Xml)
			file->Release();
		for (const std::string& path : m_Files)
			remove(path.c_str());
		rmdir((m_Folder + "/ObjectDataBase").c_str());
	}

	// A physical file on disk, named by an engine path, its tree read.
	rsc::CXMLFile* File(const char* name, const std::string& bytes)
	{
		Write(name, bytes);
		std::string path = m_Folder + "/" + name;
		// Engine paths use backslashes, and the definition folder is searched for in that form.
		for (char& c : path)
			c = c == '/' ? '\\' : c;
		rsc::CXMLFile* file = new rsc::CXMLFile(path.c_str(), true);
		m_Xml.push_back(file);
		// Reading the tree here gives GetRoot a non-null root before the database sees the file.
		file->ReadXML(nullptr);
		return file;
	}
	bool Hand(rsc::CXMLFile* file)
	{
		base::CString root;
		// Fails without loading when the path lies outside the definition folder; otherwise the
		// file name without its extension becomes the root key.
		return odb->GetKeyNameFromPath(file->GetFileName(), root) && odb->LoadDefinitionFile(root.c_str(), file);
	}

	std::vector<rsc::CXMLFile*> m_Xml;
};

const char* const kFixture = "<Object sModel=\"tank.x\" fMass=\"41.5\">\n\t<Engine fPower=\"250\"/>\n</Object>\n";

TEST_F(DefinitionFile, LoadsKeysFreesTheTreeAndRecordsTheChecksum)
{
	odbtest::SDefinitionCalls definitions;
	odb->AddDefinitionListener(&definitions);
	rsc::CXMLFile* file = File("ObjectDataBase/Tank.xml", kFixture);
	ASSERT_NE(file->GetRoot(), nullptr);
	ASSERT_TRUE(Hand(file));
	// A successful load frees the file's parsed tree.
	EXPECT_EQ(file->GetRoot(), nullptr);
	EXPECT_EQ(definitions.roots, std::vector<std::string>{"Tank"});

	const long tank = odb->OpenKey("Tank");
	EXPECT_STREQ(odb->QueryStringValue(tank, "sModel", ""), "tank.x");
	EXPECT_FLOAT_EQ(odb->QueryFloatValue(odb->OpenSubKey(tank, "Engine"), "fPower", nullptr), 250.0f);
	// The checksum of the fixture's 72 bytes.
	EXPECT_EQ(static_cast<uint32_t>(odb->GetFileChecksum(tank)), 2691469079u);

	// A file outside the definition folder is not a definition file.
	rsc::CXMLFile* menu = File("Menu.xml", "<Menu/>");
	EXPECT_FALSE(Hand(menu));
	EXPECT_EQ(odb->OpenKey("Menu"), 0);
}

TEST_F(DefinitionFile, MalformedFilesGiveNoKeys)
{
	odbtest::SDefinitionCalls definitions;
	odb->AddDefinitionListener(&definitions);
	// Each text fails to parse, so the file arrives without a tree and LoadDefinitionFile reports
	// it exactly once.
	for (const char* bytes : {"<Object sModel=\"tank.x\">", "", "<a b=\"1></a>", "\xff\xfe<\x00"}) {
		rsc::CXMLFile* file = File("ObjectDataBase/Broken.xml", bytes);
		EXPECT_EQ(file->GetRoot(), nullptr);
		CAssertWatch checks;
		EXPECT_FALSE(odb->LoadDefinitionFile("Broken", file)) << bytes;
		EXPECT_EQ(checks.Raised(), 1u);
	}
	CAssertWatch checks;
	EXPECT_FALSE(odb->LoadDefinitionFile("Broken", nullptr));
	EXPECT_EQ(checks.Last(), "CObjectDataBase::LoadDefinitionFile() no file for \"Broken\"");
	EXPECT_EQ(odb->OpenKey("Broken"), 0);
	EXPECT_TRUE(definitions.roots.empty());
}

TEST_F(DefinitionFile, ChangedFileIsReadAgain)
{
	rsc::CXMLFile* file = File("ObjectDataBase/Tank.xml", kFixture);
	ASSERT_TRUE(Hand(file));
	const long tank = odb->OpenKey("Tank");
	const long engine = odb->OpenKey("Tank\\Engine");
	odbtest::SKeyCalls calls;
	odb->AddKeyListener(engine, &calls);
	odbtest::SDefinitionCalls definitions;
	odb->AddDefinitionListener(&definitions);

	Write("ObjectDataBase/Tank.xml", "<Object sModel=\"tank2.x\"><Engine fPower=\"300\"/><Gun/></Object>");
	// A changed definition file is read again in place. Values missing from the new text (fMass)
	// disappear, new elements (Gun) get keys, and the Engine key's listener hears of it.
	// Definition listeners are not called, because the root is not new.
	odb->OnFileChanged(file, 0);
	EXPECT_EQ(file->GetRoot(), nullptr);
	EXPECT_STREQ(odb->QueryStringValue(tank, "sModel", ""), "tank2.x");
	bool found = true;
	odb->QueryFloatValue(tank, "fMass", &found);
	EXPECT_FALSE(found);
	EXPECT_FLOAT_EQ(odb->QueryFloatValue(engine, "fPower", nullptr), 300.0f);
	EXPECT_NE(odb->OpenKey("Tank\\Gun"), 0);
	EXPECT_EQ(calls.handles, std::vector<long>{engine});
	EXPECT_TRUE(definitions.roots.empty());
	EXPECT_EQ(static_cast<uint32_t>(odb->GetFileChecksum(tank)), 2272244605u);

	// A file that no longer parses leaves the keys as they were.
	Write("ObjectDataBase/Tank.xml", "<Object sModel=");
	odb->OnFileChanged(file, 0);
	EXPECT_STREQ(odb->QueryStringValue(tank, "sModel", ""), "tank2.x");

	// Other files are not definition files.
	base::CStdFile* plain = new base::CStdFile(Write("ObjectDataBase/Other.xml", "<a/>").c_str());
	// A plain CStdFile is not an XML resource, so the change is ignored.
	odb->OnFileChanged(plain, 0);
	plain->Release();
	EXPECT_EQ(odb->OpenKey("Other"), 0);
}

}  // namespace
