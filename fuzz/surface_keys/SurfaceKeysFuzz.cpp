// Takes the input as "RB_Surfaces.xml": the object database reads it, and
// each surface it defines is set up as a contact surface from a valid one.
// The mode holds only the contact flags the names stand for, and every field
// stays a number (friction, bounce and ERP not below 0).
#include "base/FrameworkConfig.h"
#include "effects/testing/DefinitionInput.h"
#include "fuzz/shared/QuietDatabase.h"
#include "terrain/physics/LocalPhysics.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr int kKnownFlags = dContactMu2 | dContactFDir1 | dContactBounce | dContactSoftERP | dContactSoftCFM |
                            dContactMotion1 | dContactMotion2 | dContactSlip1 | dContactSlip2 | dContactApprox1;

void Require(bool condition)
{
	if (!condition)
		abort();
}

bool Number(dReal value, bool nonNegative) { return std::isfinite(value) && (!nonNegative || value >= 0); }

struct SWorld
{
	SWorld() { fuzzstart::QuietDatabase(config); }
	base::CFrameworkConfig config;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld world;
	const effectstest::CDefinitionInput input("RB_Surfaces", data, size);
	for (const std::string& name : input.Names()) {
		const std::string path = "RB_Surfaces\\" + name;
		const long key = CObjectDataBase::m_pSingleton->OpenKey(path.c_str());
		dSurfaceParameters surface = {};
		surface.mode = dContactSoftERP;
		surface.mu = 10000.0;
		surface.soft_erp = 0.05;
		CMCLocalWorld::SetupSurfaceParameters(key, &surface);
		Require((surface.mode & ~kKnownFlags) == 0);
		Require(Number(surface.mu, true) && Number(surface.mu2, true) && Number(surface.bounce, true) &&
		        Number(surface.soft_erp, true));
		Require(Number(surface.bounce_vel, false) && Number(surface.soft_cfm, false) &&
		        Number(surface.motion1, false) && Number(surface.motion2, false) && Number(surface.slip1, false) &&
		        Number(surface.slip2, false));
	}
	return 0;
}
