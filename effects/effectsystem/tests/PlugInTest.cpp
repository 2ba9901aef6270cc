// A game plug-in drives the effect system through the managers' exported
// statics and virtual operations: loaded with its property, it makes the
// managers and an effect that then runs in the frames; unloaded, the
// managers go.
#include "effects/testing/EffectsTest.h"
#include "engine/gdb/PlugIn.h"
#include "platform/os/Library.h"
#include "platform/os/Os.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

using namespace effectstest;

namespace {

// The plug-in's library name is also the name of the property that loads it.
constexpr const char* kPlugIn = "EffectsTest";

// The fixture copies the built plug-in into the test root's bin/plugin folder and defines the two
// templates that the plug-in's Init starts.
class PlugIn : public CEffectsTest
{
protected:
	void SetUp() override
	{
		CEffectsTest::SetUp();
		// The plug-in in the install folder's plug-in folder.
		const std::filesystem::path built = os::ParentFolder(os::ExecutablePath()) + "/../plugin-root/bin/plugin/" +
		                                    std::string(kPlugIn) + os::kPlugInSuffix;
		const std::filesystem::path folder = m_Root.root / "bin" / "plugin";
		std::filesystem::create_directories(folder);
		std::filesystem::copy_file(built, folder / built.filename());
		m_Library = (folder / built.filename()).string();
		EmitterTemplate("plugin_spray", [](gdb::T_EMITTERTEMPLATE& t) { Billboards(t, 10.0f); });
		EffectTemplate("plugin_fountain", [](gdb::T_EFFECTTEMPLATE& t) { EmitterEntry(t, "plugin_spray", 0.0f, 0, true); });
	}
	// RTLD_NOLOAD finds the library only if it is already loaded. The result is -1 when the
	// library is not loaded or has no counter. The dlclose balances the reference that dlopen
	// added.
	int Events()
	{
		void* library = dlopen(m_Library.c_str(), RTLD_NOW | RTLD_NOLOAD);
		auto events = library ? reinterpret_cast<int (*)()>(dlsym(library, "EffectsTestEvents")) : nullptr;
		const int n = events ? events() : -1;
		if (library)
			dlclose(library);
		return n;
	}

	std::string m_Library;
};

}  // namespace

TEST_F(PlugIn, DrivesBothManagersThroughTheExportedInterface)
{
	const gdb::FolderId folder = db->CreateFolder(0, "PlugIns");
	// Setting Filename and unlocking the property loads the plug-in, which runs its Init.
	const gdb::PropertyId id = db->CreateProperty(folder, kPlugIn, gdb::fccT_PLUGIN, 1);
	ASSERT_NE(folder, 0);
	ASSERT_NE(id, 0);
	auto* record = static_cast<gdb::T_PLUGIN*>(db->Lock(id, nullptr, nullptr, 0));
	ASSERT_NE(record, nullptr);
	snprintf(record->Filename, sizeof record->Filename, "%s", kPlugIn);
	db->Unlock(id);
	const auto* loaded = static_cast<const gdb::T_PLUGIN*>(db->GetPropertyData(id, nullptr));
	ASSERT_GE(loaded->ID, 0);
	// The plug-in writes "fx <setup> <handle>": setup succeeded and the effect got handle 0.
	EXPECT_STREQ(loaded->VersionID, "fx 1 0");

	EffectSystem::CEffectMgr* effects = EffectSystem::CEffectMgr::getSingletonPtr();
	ASSERT_NE(effects, nullptr);
	ParticleSystem::CParticleMgr* particles = ParticleSystem::CParticleMgr::getSingletonPtr();
	ASSERT_NE(particles, nullptr);
	// The plug-in's Init set this light color.
	EXPECT_EQ(particles->GetLightColor(), 0xFF808080u);
	Frame(3);
	// The effect's emitter follows the transform the plug-in moved.
	const ParticleSystem::CParticleEmitter* emitter = particles->GetEmitter(0);
	ASSERT_NE(emitter, nullptr);
	EXPECT_EQ(emitter->GetLiveCount(), 3);
	// The plug-in raised the effect's transform by 2 on y.
	EXPECT_FLOAT_EQ(emitter->GetTransform()->position.y, 2.0f);
	EXPECT_EQ(Events(), 0);
	effects->removeEffect(0);
	// The handler the plug-in registered counts the removal's end event.
	EXPECT_EQ(Events(), 1);

	// Deleting the property unloads the plug-in, and its Free deletes both managers.
	db->DeleteProperty(id, true);
	EXPECT_EQ(EffectSystem::CEffectMgr::getSingletonPtr(), nullptr);
	EXPECT_EQ(ParticleSystem::CParticleMgr::getSingletonPtr(), nullptr);
}
