// Takes the input as the definition file "Tracer" (its "Tracer\Settings"
// record): the object database reads it again, the tracer manager, its
// listener, reads its settings, and ten tracers fly for 20 frames of 50 ms
// into the scene's recording billboard renderer. The settings must stay
// finite and every tracer must be gone once its time is up.
#include "base/Random.h"
#include "effects/testing/EffectsWorld.h"
#include "effects/tracers/TracerMgr.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/rsc/XMLFile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFrames = 20;
constexpr int kTracers = 10;

void Require(bool condition)
{
	if (!condition)
		abort();
}

struct SWorld : effectstest::SEffectsWorld
{
	SWorld() : SEffectsWorld(effectstest::EWorldDevice::Recording, true, 50)
	{
		char pattern[] = "/tmp/kq_tracerfuzz_XXXXXX";
		Require(mkdtemp(pattern) != nullptr);
		folder = pattern;
		path = folder + "/ObjectDataBase";
		Require(mkdir(path.c_str(), 0700) == 0);
		path += "/Tracer.xml";
		gameConfig.GameObjectRenderDepth = 1000;
		CObjectDataBase::CreateSingleton();
		Load("<Tracer><Settings fWidth=\"0.1\"/></Tracer>", true);
		CTracerMgr::createSingleton();
		tracers = CTracerMgr::getSingletonPtr();
		tracers->setup();
	}
	// Writes the file and lets the object database read it (again).
	void Load(const std::string& text, bool first)
	{
		FILE* file = fopen(path.c_str(), "wb");
		Require(file != nullptr);
		fwrite(text.data(), 1, text.size(), file);
		fclose(file);
		std::string enginePath = path;
		for (char& c : enginePath)
			c = c == '/' ? '\\' : c;
		auto* xml = new rsc::CXMLFile(enginePath.c_str(), true);
		if (first) {
			xml->ReadXML(nullptr);
			CObjectDataBase::m_pSingleton->LoadDefinitionFile("Tracer", xml);
		} else {
			CObjectDataBase::m_pSingleton->OnFileChanged(xml, 0);
		}
		xml->Release();
	}
	std::string folder, path;
	CTracerMgr* tracers = nullptr;
};

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld world;
	world.Load(std::string(reinterpret_cast<const char*>(data), size), false);
	const CTracerMgr::SSettings& s = world.tracers->GetSettings();
	Require(Finite(s.startDistance) && Finite(s.velocityVariation) && Finite(s.width) && Finite(s.length));
	base::SeedEngineRand(1);
	for (int i = 0; i < kTracers; ++i) {
		CTracerMgr::STracerDesc desc{base::SVector3D(float(i), 0, 0), base::SVector3D(0, float(i % 3) - 1.0f, 1), 5.0f,
		                             100.0f};
		world.tracers->addTracer(desc);
	}
	for (int frame = 0; frame < kFrames; ++frame) {
		world.db->FireEvent(static_cast<gdb::EgdbEvent>(3), world.tracers->GetSwitchProperty(), 0);
		world.scene->DrawTransparent();
		world.device->ClearCalls();
		world.scene->Billboards().ClearCalls();
	}
	// The slowest (1 unit a second) are done within 5 s.
	world.tracers->update(5000.0f);
	Require(world.tracers->GetTracers().empty());
	return 0;
}
