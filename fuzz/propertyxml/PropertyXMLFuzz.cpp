// Reads the input as a parsed XML resource through AddProperty (into a new
// template) and through ReadPropertyFromXMLTreeNode into an existing
// property, resolves the queued references with PostProcessProperties and
// writes each property back into a temporary install folder. Nothing may be
// written outside the XML root, and the queue must be empty afterwards.
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "effects/gendispatch/GENCmdDispatch.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/rsc/XMLFile.h"
#include "fuzz/shared/QuietDatabase.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void Require(bool condition)
{
	if (!condition)
		abort();
}

struct SWorld
{
	SWorld()
	{
		char pattern[] = "/tmp/property_xml_fuzz_XXXXXX";
		base = mkdtemp(pattern);
		fs::create_directories(base / "install");
		fs::create_directories(base / "outside");
		snprintf(::base::blGlobal.InstallDirectory0, sizeof ::base::blGlobal.InstallDirectory0, "%s",
		         (base / "install").c_str());
		db = fuzzstart::QuietDatabase(config);
		dispatch = new CGENCmdDispatch();
		const gdb::FolderId meshes = db->CreateFolder(0, "Meshes");
		db->CreateProperty(meshes, "tank", gdb::fccT_EFFECTCONFIG, 1);
		target = db->CreateProperty(meshes, "target", gdb::fccT_EMITTERTEMPLATE, 1);
	}
	~SWorld()
	{
		std::error_code ignored;
		fs::remove_all(base, ignored);
	}
	fs::path base;
	::base::CFrameworkConfig config;
	gdb::IGameDataBase* db = nullptr;
	CGENCmdDispatch* dispatch = nullptr;
	gdb::PropertyId target = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld world;
	auto* file = new rsc::CXMLFile();
	file->Write(data, static_cast<int>(size));
	if (file->ReadXML()) {
		const bool added = CGENCmdDispatch::AddProperty(file);
		_T_PROPERTY_DISPATCH record;
		record.property = world.target;
		world.dispatch->ReadPropertyFromXMLTreeNode(file->GetRoot(), 0, &record);
		CGENCmdDispatch::PostProcessProperties();
		Require(CGENCmdDispatch::GetPostProcessCount() == 0);
		world.dispatch->SavePropertyAsXML(world.target, nullptr);
		// The templates the input made are written and taken away again.
		if (added) {
			const gdb::FolderId templates = world.db->GetFolderID("\\SceneGraph\\Data\\XMLTemplates");
			base::TArray<gdb::FolderId> folders;
			world.db->GetSubFoldersRecursive(folders, templates);
			for (gdb::FolderId folder : folders) {
				base::TArray<gdb::PropertyId> ids;
				world.db->GetPropertyListCopy(folder, ids);
				for (gdb::PropertyId id : ids) {
					world.dispatch->SavePropertyAsXML(id, nullptr);
					world.db->DeleteProperty(id, true);
				}
			}
		}
	}
	file->Release();
	Require(fs::is_empty(world.base / "outside"));
	return 0;
}
