// Property XML files: the file of a template byte for byte, records without
// a text form, names that are no file names, read-only files, round trips,
// reading twice, what a file that lies leaves, and the references resolved
// after a batch.
#include "base/File.h"
#include "base/XMLParser.h"
#include "effects/testing/GameDataTest.h"
#include "engine/rsc/XMLFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace gdb;
using effectstest::CGameDataTest;

namespace {

// Every saved file begins with this declaration line, followed by the PROPERTY element.
const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\n";

// Each test gets a fresh dispatcher. The XML resources that Resource makes are kept and released
// in TearDown, after the dispatcher is gone.
class PropertyFiles : public CGameDataTest
{
protected:
	void SetUp() override
	{
		CGameDataTest::SetUp();
		dispatch = std::make_unique<CGENCmdDispatch>();
	}
	void TearDown() override
	{
		dispatch.reset();
		for (rsc::CXMLFile* f : m_XMLFiles)
			f->Release();
		CGameDataTest::TearDown();
	}
	PropertyId Template(const char* type, const char* name)
	{
		// Makes or finds the template of a type name and a property name. The tests below get 0
		// for an unknown type and the earlier id when the template already exists.
		_T_PROPERTY_DISPATCH record;
		return dispatch->CreatePropertyTemplate(type, name, &record);
	}
	// Copies the first sizeof(T) bytes of a property's data, so T must be no larger than the
	// record.
	template <class T>
	T Data(PropertyId id)
	{
		T value;
		memcpy(&value, db->GetPropertyData(id, nullptr), sizeof value);
		return value;
	}
	// Overwrites the first sizeof(T) bytes of the record while it is locked, then unlocks it.
	template <class T>
	void Write(PropertyId id, const T& value)
	{
		memcpy(db->Lock(id, nullptr, nullptr, 0), &value, sizeof value);
		db->Unlock(id);
	}
	// A parsed XML resource of that text, as the resource system hands it out.
	rsc::CXMLFile* Resource(const std::string& text)
	{
		// The text is written into a fresh resource and parsed. A parse failure shows up as a
		// failed expectation, but the file is still returned and released at TearDown.
		auto* file = new rsc::CXMLFile();
		file->Write(text.data(), static_cast<int>(text.size()));
		EXPECT_TRUE(file->ReadXML());
		m_XMLFiles.push_back(file);
		return file;
	}
	base::IFile* DiskFile(const std::string& relative)
	{
		// A file below the XML root, with the relative path appended as given, backslashes
		// included.
		return new base::CStdFile((std::string(CGENCmdDispatch::GetXMLRoot()) + relative).c_str());
	}
	// The template folder of a type.
	FolderId Templates(const char* folder)
	{
		// Template folders sit under kTemplateFolderPath, one per type, such as "Effecttemplate"
		// for T_EFFECTTEMPLATE.
		return db->GetFolderID((std::string(gendispatch::kTemplateFolderPath) + "\\" + folder).c_str());
	}

	std::unique_ptr<CGENCmdDispatch> dispatch;
	std::vector<rsc::CXMLFile*> m_XMLFiles;
};

}  // namespace

TEST_F(PropertyFiles, TheDefaultEffectIsWrittenByteForByte)
{
	const PropertyId id = Template("T_EFFECTTEMPLATE", "defaultEffect");
	ASSERT_NE(id, 0);
	EXPECT_EQ(db->GetFolderID(id), Templates("Effecttemplate"));
	// With no file given, saving writes Effecttemplate/defaultEffect.xml below the XML root.
	EXPECT_EQ(dispatch->SavePropertyAsXML(id, nullptr), gendispatch::kResultOk);

	// Each of the twelve emitter entries shows its empty name as defaultEmitter, then four floats
	// and two integers, each followed by a blank. Each sound entry is defaultSound, one float and
	// two integers.
	const std::string empty = " 0.000000 0.000000 0.000000 0.000000 0 0 ";
	std::string effects, sounds;
	for (int i = 0; i < 12; ++i) {
		effects += "defaultEmitter" + empty;
		sounds += "defaultSound 0.000000 0 0 ";
	}
	// The entry count, 0, ends each container's text.
	effects += "0";
	sounds += "0";
	// The attributes come in the order of an attribute table of these names.
	base::TXMLAttributes order;
	const std::pair<const char*, std::string> members[] = {
	    {"m_iCylces", "0"}, {"m_iLOD", "0"}, {"m_iSpace", "0"}, {"m_sPECont", effects}, {"m_sSoundCont", sounds}};
	for (const auto& m : members)
		order.SetResult(base::CUniString(m.second.c_str()), m.first);
	std::string attributes;
	// Walks the table by index and appends each key with its value in single quotes, giving the
	// attribute text the writer must produce.
	for (unsigned i = 0; i < order.GetSize(); ++i) {
		const char* key = order.GetKeyForIndex(i);
		for (const auto& m : members)
			if (strcmp(m.first, key) == 0)
				attributes += std::string(" ") + key + "='" + m.second + "'";
	}
	// The whole file must match. That is the declaration, the PROPERTY line with its name, the
	// tab-indented self-closed type element and the closing PROPERTY line, each ending in a
	// newline.
	EXPECT_EQ(ReadXML("Effecttemplate/defaultEffect.xml"),
	          kDeclaration + "<PROPERTY Name='defaultEffect'>\n\t<T_EFFECTTEMPLATE" + attributes + "/>\n</PROPERTY>\n");
	EXPECT_TRUE(Logged("write property defaultEffect-"));
}

TEST_F(PropertyFiles, ARecordWithoutATextFormWritesNoFile)
{
	const FolderId scene = db->CreateFolderBranch("\\scenegraph\\scene");
	// T_SGP3DOBJECT serves as a record type that has no text form for the writer.
	const PropertyId id = db->CreateProperty(scene, "crate", fccT_SGP3DOBJECT, 1);
	CAssertWatch watch;
	// The failure asserts, logs FAILED and leaves no file in the type's folder.
	EXPECT_EQ(dispatch->SavePropertyAsXML(id, nullptr), gendispatch::kResultFail);
	EXPECT_TRUE(watch.Saw("Failed to dispatch Property Value."));
	EXPECT_TRUE(Logged("FAILED to write property crate-"));
	EXPECT_FALSE(std::filesystem::exists(XMLRoot() / "Sgp3dobject" / "crate.xml"));

	// Nothing at all for an id that names no property.
	EXPECT_EQ(dispatch->SavePropertyAsXML(0, nullptr), gendispatch::kResultFail);
	// An id one past the created one names no property, so not even a file handed in gets created.
	EXPECT_EQ(dispatch->SavePropertyAsXML(id + 1, DiskFile("x.xml")), gendispatch::kResultFail);
	EXPECT_FALSE(std::filesystem::exists(XMLRoot() / "x.xml"));
}

TEST_F(PropertyFiles, PropertyNamesThatAreNoFileNamesAreNotSaved)
{
	const FolderId folder = db->CreateFolder(0, "Test");
	struct SRow
	{
		const char* name;
		bool saved;
	};
	// Only the first name is a plain file name. A parent step, a leading dot, either slash and a
	// blank are all refused.
	const SRow rows[] = {
	    {"plain_name-1.v2", true}, {"..", false}, {".hidden", false}, {"a\\b", false}, {"a/b", false}, {"x y", false},
	};
	for (const SRow& row : rows) {
		const PropertyId id = db->CreateProperty(folder, row.name, fccT_VECTOR3D, 1);
		ASSERT_NE(id, 0) << row.name;
		EXPECT_EQ(dispatch->SavePropertyAsXML(id, nullptr) == gendispatch::kResultOk, row.saved) << row.name;
	}
	// Counts every regular file below the XML root. Only the one saved property may have made a
	// file, in the Vector3d folder of its type.
	size_t files = 0;
	for (const auto& entry : std::filesystem::recursive_directory_iterator(XMLRoot()))
		files += entry.is_regular_file();
	EXPECT_EQ(files, 1u);
	EXPECT_TRUE(std::filesystem::exists(XMLRoot() / "Vector3d" / "plain_name-1.v2.xml"));
}

TEST_F(PropertyFiles, AReadOnlyFileKeepsItsContent)
{
	const PropertyId id = Template("T_EFFECTCONFIG", "locked");
	const std::string path = WriteXML("Effectconfig/locked.xml", "old");
	// Mode 0444 makes the existing file read-only. The save must then fail, log that the file is
	// locked and leave "old" in place.
	chmod(path.c_str(), 0444);
	EXPECT_EQ(dispatch->SavePropertyAsXML(id, nullptr), gendispatch::kResultFail);
	EXPECT_EQ(ReadXML("Effectconfig/locked.xml"), "old");
	EXPECT_TRUE(Logged("Locked File: Can not write file"));
	chmod(path.c_str(), 0644);
	// Once the file is writable again, the same save succeeds and replaces the content.
	EXPECT_EQ(dispatch->SavePropertyAsXML(id, nullptr), gendispatch::kResultOk);
	EXPECT_NE(ReadXML("Effectconfig/locked.xml"), "old");
}

TEST_F(PropertyFiles, TemplatesRoundTripThroughTheirFiles)
{
	const PropertyId id = Template("T_EMITTERTEMPLATE", "sparks");
	// Starts from the template's own bytes, so every member not set below keeps a value the writer
	// produced.
	T_EMITTERTEMPLATE e = Data<T_EMITTERTEMPLATE>(id);
	e.m_iParticleType = 3;
	// 2.5, -9.75 and 0.5 are exact in six decimals, so their "%f" text reads back to the same
	// bits, as the byte comparison below requires.
	e.m_fStartForce = 2.5f;
	e.m_sGForce = {0, -9.75f, 0};
	// Sets key 3 of the size line and raises its count to 4, so both that key and the count must
	// survive the file.
	e.m_sPSize.values[3] = {0.5f, 4};
	e.m_sPSize.count = 4;
	// The colour has its top bit set, which puts it above the signed 32-bit range. It must still
	// come back as the same four bytes.
	e.m_sPColor.values[1] = {1, 0xFF8000FFu};
	e.m_sPColor.count = 2;
	e.m_iTexFrames = 16;
	strcpy(e.ParticleMesh, "spark.x");
	strcpy(e.Sound, "crackle");
	Write(id, e);
	ASSERT_EQ(dispatch->SavePropertyAsXML(id, nullptr), gendispatch::kResultOk);

	// Read into a fresh property of the same name elsewhere.
	const FolderId copies = db->CreateFolder(0, "Copies");
	_T_PROPERTY_DISPATCH record;
	// The copy takes its name from the file's PROPERTY element, not from the folder it is read
	// into.
	const PropertyId copy = dispatch->ReadPropertyFromXML(DiskFile("Emittertemplate\\sparks.xml"), copies, &record);
	ASSERT_NE(copy, 0);
	EXPECT_NE(copy, id);
	EXPECT_EQ(db->GetFolderID(copy), copies);
	EXPECT_STREQ(db->GetPropertyName(copy), "sparks");
	const T_EMITTERTEMPLATE back = Data<T_EMITTERTEMPLATE>(copy);
	// The comparison covers the whole record, so every byte must match the value written above.
	EXPECT_EQ(memcmp(&back, &e, sizeof e), 0);

	// A template that exists is found, not made again.
	EXPECT_EQ(Template("T_EMITTERTEMPLATE", "sparks"), id);
	// An unknown type name makes no template and returns 0.
	EXPECT_EQ(Template("T_NOSUCHTYPE", "sparks"), 0);
}

TEST_F(PropertyFiles, EachReadMakesAPropertyAndEachAttributeOneChange)
{
	const std::string text = "<PROPERTY Name='fx'><T_EFFECTCONFIG EffectMgr='7'/></PROPERTY>";
	std::vector<EgdbEvent> events;
	struct SSink
	{
		std::vector<EgdbEvent>* events;
		static void Callback(EgdbEvent event, void* user, PropertyId, long)
		{
			static_cast<SSink*>(user)->events->push_back(event);
		}
	} sink{&events};
	// The handler is registered for the type, so it sees the events of both properties the reads
	// make.
	db->RegisterEventHandler(fccT_EFFECTCONFIG, &sink, &SSink::Callback);
	// AddProperty is given no folder, so each read lands in the type's template folder. A second
	// read of the same name makes a second property rather than updating the first.
	EXPECT_TRUE(CGENCmdDispatch::AddProperty(Resource(text)));
	EXPECT_TRUE(CGENCmdDispatch::AddProperty(Resource(text)));
	const FolderId folder = Templates("Effectconfig");
	ASSERT_NE(folder, 0);
	const base::TArray<PropertyId>* list = db->GetPropertyList(folder);
	ASSERT_NE(list, nullptr);
	ASSERT_EQ(list->GetSize(), 2u);
	for (PropertyId id : *list) {
		EXPECT_STREQ(db->GetPropertyName(id), "fx");
		EXPECT_EQ(Data<T_EFFECTCONFIG>(id).EffectMgr, 7);
	}
	// The first unlock of each: created, then changed.
	EXPECT_EQ(events, (std::vector<EgdbEvent>{gdbEventInitialised, gdbEventChanged, gdbEventInitialised, gdbEventChanged}));
	EXPECT_EQ(CGENCmdDispatch::GetPostProcessCount(), 0u);  // nothing to resolve

	// Other roots and files without a tree are not read.
	EXPECT_FALSE(CGENCmdDispatch::AddProperty(Resource("<OTHER Name='x'><T_EFFECTCONFIG/></OTHER>")));
	EXPECT_FALSE(CGENCmdDispatch::AddProperty(nullptr));
	// A plain disk file carries no parsed tree, so AddProperty refuses it.
	base::CStdFile plain("x.xml");
	EXPECT_FALSE(CGENCmdDispatch::AddProperty(&plain));
}

TEST_F(PropertyFiles, FilesThatLieStopAtTheirFirstBadAttribute)
{
	struct SRow
	{
		const char* name;
		std::string text;
		const char* message;
		bool created;
		int32_t cycles;  // m_iCylces afterwards
	};
	const std::string longName(9000, 'n');
	// "x 1 2" reads the first entry's name and two floats, then runs out at its third float, so
	// the container fails. The 9000-character name cannot be read at all. A PROPERTY without a
	// child creates nothing.
	const SRow rows[] = {
	    {"no-type", "<PROPERTY Name='a'><T_NOSUCHTYPE m_iCylces='1'/></PROPERTY>", "Failed to create Property.", false, 0},
	    {"no-member", "<PROPERTY Name='b'><T_EFFECTTEMPLATE m_iCylces='3' m_iNothing='1'/></PROPERTY>",
	     "ReadPropertyFromXMLTreeNode(): invalid property member 'm_iNothing'", true, -1},
	    {"bad-value", "<PROPERTY Name='c'><T_EFFECTTEMPLATE m_sPECont='x 1 2'/></PROPERTY>", "Failed to dispatch Property Value.",
	     true, 0},
	    {"value-beyond-the-buffer", "<PROPERTY Name='d'><T_EFFECTTEMPLATE m_sPECont='" + longName + "'/></PROPERTY>",
	     "Failed to dispatch Property Value.", true, 0},
	    {"no-child", "<PROPERTY Name='e'/>", nullptr, false, 0},
	};
	for (const SRow& row : rows) {
		CAssertWatch watch;
		_T_PROPERTY_DISPATCH record;
		rsc::CXMLFile* file = Resource(row.text);
		const PropertyId id = dispatch->ReadPropertyFromXMLTreeNode(file->GetRoot(), 0, &record);
		EXPECT_EQ(id != 0, row.created) << row.name;
		if (row.message) {
			EXPECT_TRUE(watch.Saw(row.message)) << row.name << ": " << watch.Last();
		}
		// A cycles value of -1 skips this check, as for the no-member row.
		if (id && row.cycles >= 0) {
			EXPECT_EQ(Data<T_EFFECTTEMPLATE>(id).m_iCylces, row.cycles) << row.name;
		}
	}
	// Broken XML reads nothing and says so.
	EXPECT_EQ(dispatch->ReadPropertyFromXML(DiskFile("missing.xml"), 0, nullptr), 0);
	WriteXML("broken.xml", "<PROPERTY Name='x'><T_EFFECTCONFIG");
	_T_PROPERTY_DISPATCH record;
	// The unfinished tag fails to parse, and the log names the file as not read.
	EXPECT_EQ(dispatch->ReadPropertyFromXML(DiskFile("broken.xml"), 0, &record), 0);
	EXPECT_TRUE(Logged("broken.xml' is not read"));
}

TEST_F(PropertyFiles, ReferencesAreResolvedAfterTheBatch)
{
	const FolderId meshes = db->CreateFolder(0, "Meshes");
	const PropertyId tank = db->CreateProperty(meshes, "tank", fccT_EFFECTCONFIG, 1);
	const PropertyId group = db->CreateProperty(meshes, "group", fccT_EFFECTCONFIG, 1);
	// MeshID and m_idObjectGroup name existing properties, MasterObject is "0", and ItemID names a
	// property that does not exist.
	const std::string text = "<PROPERTY Name='obj'><T_SGP3DOBJECT MeshID='\\Meshes\\tank' m_idObjectGroup='\\Meshes\\group' "
	                         "MasterObject='0' ItemID='\\Meshes\\gone'/></PROPERTY>";
	ASSERT_TRUE(CGENCmdDispatch::AddProperty(Resource(text)));
	// The references are only queued, and one record waits for the batch to end.
	ASSERT_EQ(CGENCmdDispatch::GetPostProcessCount(), 1u);
	const PropertyId obj = db->GetPropertyIDIfExists(Templates("Sgp3dobject"), "obj", false);
	ASSERT_NE(obj, 0);
	// Until the batch ends the members keep what they had.
	T_SGP3DOBJECT o = Data<T_SGP3DOBJECT>(obj);
	EXPECT_EQ(o.MeshID, 0);
	// Values written between the read and the end of the batch show which members the resolution
	// overwrites.
	o.MasterObject = 5;
	o.ItemID = 7;
	Write(obj, o);
	// A record whose property went before the batch ends is skipped.
	ASSERT_TRUE(CGENCmdDispatch::AddProperty(Resource("<PROPERTY Name='doomed'><T_SGP3DOBJECT MeshID='\\Meshes\\tank'/></PROPERTY>")));
	const PropertyId doomed = db->GetPropertyIDIfExists(Templates("Sgp3dobject"), "doomed", false);
	// Deleting doomed leaves its queued entry in place, so the count still shows two.
	ASSERT_TRUE(db->DeleteProperty(doomed, true));
	ASSERT_EQ(CGENCmdDispatch::GetPostProcessCount(), 2u);

	CGENCmdDispatch::PostProcessProperties();
	// Processing empties the queue.
	EXPECT_EQ(CGENCmdDispatch::GetPostProcessCount(), 0u);
	o = Data<T_SGP3DOBJECT>(obj);
	EXPECT_EQ(o.MeshID, tank);
	EXPECT_EQ(o.m_idObjectGroup, group);
	EXPECT_EQ(o.MasterObject, 5);  // "0" changes nothing
	EXPECT_EQ(o.ItemID, 0);        // a path that names no property

	// Written back, references are paths again, and a reference to a
	// property that went is written as 0.
	ASSERT_TRUE(db->DeleteProperty(group, true));
	const FolderId debug = db->CreateFolder(0, "Debug");
	const PropertyId watcher = db->CreateProperty(debug, "watch", fccT_GDBDEBUG, 1);
	// The record holds the id of tank, and the writer turns that id into tank's path.
	Write(watcher, T_GDBDEBUG{tank});
	EXPECT_EQ(dispatch->SavePropertyAsXML(watcher, nullptr), gendispatch::kResultOk);
	EXPECT_NE(ReadXML("Gdbdebug/watch.xml").find("LogChanges='\\Meshes\\tank'"), std::string::npos);
	// group was deleted above, so the same member is now written as '0'.
	Write(watcher, T_GDBDEBUG{group});
	EXPECT_EQ(dispatch->SavePropertyAsXML(watcher, nullptr), gendispatch::kResultOk);
	EXPECT_NE(ReadXML("Gdbdebug/watch.xml").find("LogChanges='0'"), std::string::npos);
}
