// The scene's resources: "rsc " properties of the content folders turned into
// mesh, texture and effect records, fonts and templates; mesh records going
// with their resources and with ReleaseMeshes.
#include "render/scene/tests/SceneDriverTest.h"

#include "base/MemoryFile.h"
#include "engine/rsc/XMLFile.h"
#include "render/scene/Brell3DObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace scenedriver;

namespace {

class SceneResources : public SceneDriver
{
protected:
	void SetUp() override
	{
		SceneDriver::SetUp();
		textures = Folder("\\scenegraph\\data\\texture");
		meshes = Folder("\\scenegraph\\data\\mesh");
		effects = Folder("\\scenegraph\\data\\effect");
		driver->SetDataFolder(0, textures);
		driver->SetDataFolder(1, meshes);
		driver->SetDataFolder(2, effects);
		journal.clear();
	}

	// A resource of the folder with its file, announced as the resource
	// system announces it: changed.
	gdb::PropertyId Announce(const char* folder, const char* name, base::IBCom* file = nullptr)
	{
		const gdb::FolderId id = Folder((std::string("\\Resources\\") + folder).c_str());
		const gdb::PropertyId resource = db->CreateProperty(id, name, gdb::fccT_RSC, 1);
		base::IBCom* object = file ? file : new base::CMemFile();
		db->SetObject(resource, object);
		object->Release();
		db->FireEvent(gdb::gdbEventChanged, resource, 0);
		return resource;
	}
	int Count(gdb::FolderId folder) { return static_cast<int>(db->GetPropertyList(folder)->GetSize()); }
	gdb::PropertyId Only(gdb::FolderId folder)
	{
		base::TArray<gdb::PropertyId>* list = db->GetPropertyList(folder);
		return list->GetSize() == 1 ? (*list)[0] : 0;
	}

	gdb::FolderId textures = 0, meshes = 0, effects = 0;
};

TEST_F(SceneResources, AMeshResourceBecomesAMeshRecordWithItsObject)
{
	for (const char* folder : {"Meshes", "meshes", "MESHES"}) {
		SCOPED_TRACE(folder);
		const gdb::PropertyId resource = Announce(folder, "Tree01.x");
		const gdb::PropertyId mesh = Only(meshes);
		ASSERT_NE(mesh, 0);
		EXPECT_STREQ(db->GetPropertyName(mesh), "Tree01.x");
		EXPECT_EQ(db->GetPropertyFCC(mesh), gdb::fccT_SGPMESH);
		const auto* record = static_cast<const gdb::T_SGPMESH*>(db->GetPropertyData(mesh, nullptr));
		EXPECT_EQ(record->Resource, resource);
		EXPECT_EQ(record->UseCount, 0);
		EXPECT_EQ(record->Loaded, 0);
		// The model could not be loaded; its (empty) object is there all the same.
		EXPECT_NE(dynamic_cast<IBrell3DObject*>(db->GetObject(mesh)), nullptr);

		// The resource's deletion takes the record with it, once.
		int deletions = 0;
		const int handler = db->RegisterEventHandler(
		    gdb::fccT_SGPMESH, &deletions, [](gdb::EgdbEvent event, void* user, gdb::PropertyId, long) {
			    if (event == gdb::gdbEventDeleting)
				    ++*static_cast<int*>(user);
		    });
		db->DeleteProperty(resource, true);
		EXPECT_EQ(Count(meshes), 0);
		EXPECT_FALSE(db->PropertyExists(mesh));
		EXPECT_EQ(deletions, 1);
		db->UnregisterEventHandler(handler);
	}
}

TEST_F(SceneResources, TexturesAndEffectsGetTheirRecords)
{
	const gdb::PropertyId texture = Announce("Textures", "grass");
	const gdb::PropertyId effect = Announce("effects", "glow.fx");
	const auto* t = static_cast<const gdb::T_SGPTEXTURE*>(db->GetPropertyData(Only(textures), nullptr));
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(t->Resource, texture);
	EXPECT_EQ(t->PixelFormat, 0);
	const auto* e = static_cast<const gdb::T_SGPEFFECT*>(db->GetPropertyData(Only(effects), nullptr));
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(e->Resource, effect);
	EXPECT_EQ(e->ForceTechnique, -1);
	EXPECT_EQ(Count(meshes), 0);
}

TEST(SceneEffectCodes, TheFirstFourCharactersPaddedWithBlanks)
{
	const struct
	{
		const char* name;
		char code[5];
	} rows[] = {{"glow.fx", "glow"}, {"fx", "fx  "}, {"glowing.fx", "glow"}, {"", "    "}, {"d__m", "d__m"}};
	for (const auto& row : rows)
		EXPECT_EQ(SceneEffectCode(row.name), MakeFourCC(row.code)) << row.name;
}

TEST_F(SceneResources, ASecondEffectOfTheSameCodeIsReportedAndTheFirstStays)
{
	const uint32_t logged = base::osGlobal.LogCount;
	Announce("Effects", "glow.fx");
	Announce("Effects", "glow.fx");  // the same file changed again: no warning
	Announce("Effects", "glowing.fx");
	int warnings = 0;
	for (uint32_t i = logged; i != base::osGlobal.LogCount; ++i) {
		const std::string line = base::osGlobal.LogLines[i % base::kRecentLines].c_str();
		if (line.find("effect \"glowing.fx\" shares its code with \"glow.fx\"") != std::string::npos)
			++warnings;
	}
	EXPECT_EQ(warnings, 1);
	EXPECT_EQ(Count(effects), 3);
}

TEST_F(SceneResources, FontsNeedTheirFntSuffix)
{
	for (const char* name : {"big:FNT", "big.fnt", "big", ":fnt", "pal1:fnt"})
		Announce("Fonts", name);
	EXPECT_EQ(journal, (TJournal{"font:big:FNT", "font:pal1:fnt"}));
}

TEST_F(SceneResources, EmptyOrNonXMLTemplatesAreIgnored)
{
	Announce("XMLTemplates", "notxml.xml");                  // a memory file, no XML format
	Announce("XMLTemplates", "empty.xml", new rsc::CXMLFile());  // XML without text
	auto* broken = new rsc::CXMLFile();
	const char text[] = "<unclosed";
	broken->Write(text, static_cast<int>(strlen(text)));
	Announce("XMLTemplates", "broken.xml", broken);
	auto* good = new rsc::CXMLFile();
	const char tree[] = "<Layout><Window name=\"a\"/></Layout>";
	good->Write(tree, static_cast<int>(strlen(tree)));
	Announce("XMLTemplates", "good.xml", good);
	EXPECT_EQ(journal, (TJournal{"AddTemplateProperties"}));
	// Not a definition file: the tree is dropped again.
	EXPECT_EQ(good->GetRoot(), nullptr);
}

TEST_F(SceneResources, OtherFoldersAndOtherEventsDoNothing)
{
	const gdb::PropertyId resource = Announce("Sounds", "bang.wav");
	db->FireEvent(gdb::gdbEventInitialised, resource, 0);
	EXPECT_TRUE(journal.empty());
	EXPECT_EQ(Count(meshes) + Count(textures) + Count(effects), 0);
}

TEST_F(SceneResources, ReleaseMeshesDeletesEveryMeshRecord)
{
	const gdb::PropertyId a = Announce("Meshes", "a.x");
	Announce("Meshes", "b.x");
	ASSERT_EQ(Count(meshes), 2);
	driver->ReleaseMeshes();
	EXPECT_EQ(Count(meshes), 0);
	EXPECT_TRUE(db->PropertyExists(a));  // the resources stay
	driver->ReleaseMeshes();             // nothing left: nothing happens
}

// A model holds device buffers: closing or not, it goes with its mesh record
// when the driver goes or when its resource goes, before the device does.
TEST_F(SceneResources, TheModelsGoWithTheirRecordsWhileTheProgramCloses)
{
	class CModel final : public base::IBCom
	{
	public:
		explicit CModel(bool& gone) : m_bGone(gone) {}
		~CModel() override { m_bGone = true; }

	private:
		bool& m_bGone;
	};
	const bool saved = base::blGlobal.bClosing;
	const struct
	{
		bool closing, resourceGoes;
	} cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::string(c.closing ? "closing, " : "running, ") + (c.resourceGoes ? "resource" : "driver"));
		if (!driver)
			driver = std::make_unique<CSceneGraphParser>(services.get());
		driver->SetDataFolder(1, meshes);
		bool gone = false;
		const gdb::PropertyId resource = Announce("Meshes", "hut.x");
		const gdb::PropertyId mesh = Only(meshes);
		ASSERT_NE(mesh, 0u);
		auto* model = new CModel(gone);
		db->SetObject(mesh, model);  // in place of the loaded one
		model->Release();
		// While closing the database lets go of a deleted property's object
		// without releasing it; the test releases the resource's file itself.
		base::IBCom* file = db->GetObject(resource);
		base::blGlobal.bClosing = c.closing;
		if (c.resourceGoes)
			db->DeleteProperty(resource, true);
		else
			driver.reset();
		if (c.closing && c.resourceGoes && file)
			file->Release();
		base::blGlobal.bClosing = saved;
		EXPECT_TRUE(gone);
		EXPECT_FALSE(db->PropertyExists(mesh));
		if (db->PropertyExists(resource))
			db->DeleteProperty(resource, true);
	}
}

}  // namespace
