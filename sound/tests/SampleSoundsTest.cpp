// The sample content's sounds as the client loads them: the content's sound
// folder in an install folder, the real bootstrap script making the resource
// groups, and every sound the sample game plays (the votes' poll sounds, the
// supply crate's knock) playing from its description.
#include "sound/tests/SoundTestUtil.h"

#include "engine/gdb/MsgSys.h"
#include "script/ScriptSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using soundtest::SoundService;

TEST_F(SoundService, TheSampleContentsSoundsPlay)
{
	const char* source = getenv("KQ_SOURCE_DIR");
	ASSERT_NE(source, nullptr);
	fs::create_directories(root.root / "Content");
	fs::copy(fs::path(source) / "content" / "Sound", root.root / "Content" / "Sound", fs::copy_options::recursive);
	fs::create_directories(root.root / "Bin" / "python");
	fs::copy_file(fs::path(source) / "script" / "python" / "Bootstrap.py", root.root / "Bin" / "python" / "Bootstrap.py");
	resources->GetPackFileSystem()->AddSingleFilePath(base::CreatePathName("$0\\").c_str());

	CSoundSystem sound(backend);
	auto* messages = new CMsgSys();
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, messages);
	IScriptSystem::CreateSingleton();
	IScriptSystem::m_pSingleton->Init();
	sound.Init();
	for (const char* name :
	     {"PollNewOrdinary", "PollNewCommander", "PollSucceeded", "PollFailed", "PollAborted", "PollTimedOut", "CrateThud"}) {
		SCOPED_TRACE(name);
		const gdb::PropertyId key = sound.GetSoundKey(name);
		ASSERT_NE(key, 0);
		EXPECT_NE(Record<sound::T_SOUND>(key).sndfile, 0);
		const int32_t playing = sound.Play2DByName(name, 1.0f);
		EXPECT_NE(playing, sound::kInvalidSoundId);
		sound.Stop(playing);  // the next finds its channel free
	}
	IScriptSystem::m_pSingleton->Free();
	IScriptSystem::m_pSingleton->Finalize();
	IScriptSystem::DeleteSingleton();
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, nullptr);
	messages->Release();
}

}  // namespace
