// Compiles the input as a command and carries it out in a temporary install
// folder that holds a few properties (made again when a command deleted
// them) and a game console. Every pair must fit its fields, nothing may be
// written outside the XML root, and the console may only see plain names.
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "effects/gendispatch/GENCmdDispatch.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "fuzz/shared/QuietDatabase.h"
#include "script/Console.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

void Require(bool condition)
{
	if (!condition)
		abort();
}

void OnTool(const char* arguments, void*)
{
	for (const char* p = arguments ? arguments : ""; *p; ++p)
		Require(isalnum(static_cast<unsigned char>(*p)) || *p == '_');
}

struct SWorld
{
	SWorld()
	{
		char pattern[] = "/tmp/generic_command_fuzz_XXXXXX";
		root = mkdtemp(pattern);
		fs::create_directories(root / "install");
		fs::create_directories(root / "outside");
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s",
		         (root / "install").c_str());
		db = fuzzstart::QuietDatabase(config);
		dispatch = new CGENCmdDispatch();
		console = new CGameConsole();
		console->InitInstance();
		console->SetCommand("cpe", &OnTool, nullptr);
		console->SetCommand("ceffect", &OnTool, nullptr);
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, console);
		folder = db->CreateFolder(0, "Effects");
	}
	~SWorld()
	{
		std::error_code ignored;
		fs::remove_all(root, ignored);
	}
	void Populate()
	{
		for (const char* name : {"fx", "odd;name", "fire_1"})
			if (!db->GetPropertyIDIfExists(folder, name, false))
				db->CreateProperty(folder, name, gdb::fccT_EFFECTCONFIG, 1);
		if (!db->GetPropertyIDIfExists(folder, "smoke", false))
			db->CreateProperty(folder, "smoke", gdb::fccT_EFFECTTEMPLATE, 1);
	}
	fs::path root;
	base::CFrameworkConfig config;
	gdb::IGameDataBase* db = nullptr;
	CGENCmdDispatch* dispatch = nullptr;
	CGameConsole* console = nullptr;
	gdb::FolderId folder = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld world;
	world.Populate();
	const std::string text(reinterpret_cast<const char*>(data), size);
	_T_GENERIC_CMD command;
	world.dispatch->CompileCmd(text.c_str(), &command);
	for (size_t i = 0; i < command.params.GetCount(); ++i) {
		const T_GENERIC_PARAM& pair = command.params.Get(i);
		Require(pair.name[0] && pair.value[0]);
		Require(strnlen(pair.name, sizeof pair.name) < sizeof pair.name);
		Require(strnlen(pair.value, sizeof pair.value) < sizeof pair.value);
	}
	world.dispatch->DispatchCmd(&command);
	Require(fs::is_empty(world.root / "outside"));
	return 0;
}
