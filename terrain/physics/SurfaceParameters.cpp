// Contact surfaces and world settings of the local worlds, from the object
// database.
#include "terrain/physics/LocalPhysics.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "engine/odb/ObjectDataBase.h"
#include "terrain/physics/PhysicsAccess.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

constexpr float kFrequency = 32.0f;
constexpr float kErp = 0.9f;
constexpr float kCfm = 0.01f;
constexpr int kEarthGravity = 2;     // the universe's table entry
// Scales the universe's constant: with a constant of 9.81 the world's gravity is (0, -0.981, 0).
constexpr float kGravityFactor = 0.1f;
constexpr int kDefaultMode = dContactSoftERP;
constexpr float kDefaultMu = 10000.0f;
constexpr float kDefaultSoftErp = 0.05f;
constexpr int kFallbackMode = dContactMu2 | dContactSoftERP | dContactSlip1 | dContactSlip2;
// The longest contact flag name a token may have; FlagOf's buffer holds this many characters plus
// the terminator.
constexpr size_t kMaxModeName = 31;

struct SContactFlag
{
	const char* name;
	int value;
};

// The Open Dynamics Engine's contact flags by their names.
constexpr SContactFlag kContactFlags[] = {
    {"dContactMu2", dContactMu2},           {"dContactFDir1", dContactFDir1},
    {"dContactBounce", dContactBounce},     {"dContactSoftERP", dContactSoftERP},
    {"dContactSoftCFM", dContactSoftCFM},   {"dContactMotion1", dContactMotion1},
    {"dContactMotion2", dContactMotion2},   {"dContactSlip1", dContactSlip1},
    {"dContactSlip2", dContactSlip2},       {"dContactApprox0", dContactApprox0},
    {"dContactApprox1_1", dContactApprox1_1}, {"dContactApprox1_2", dContactApprox1_2},
    {"dContactApprox1", dContactApprox1},
};

// Maps one token of a mode string to its flag, compared without regard to case. An empty,
// over-long or unknown token gives 0, so it adds nothing to the mode.
int FlagOf(const char* token, size_t length)
{
	if (length == 0 || length > kMaxModeName)
		return 0;
	char name[kMaxModeName + 1];
	memcpy(name, token, length);
	name[length] = '\0';
	for (const SContactFlag& flag : kContactFlags)
		if (strcasecmp(flag.name, name) == 0)
			return flag.value;
	return 0;
}

// A surface value of a key: a number, and not below 0 where that makes no
// sense; anything else is reported and the field keeps its value.
class CSurfaceReader
{
public:
	CSurfaceReader(IObjectDataBase* odb, long key) : m_pODB(odb), m_Key(key) {}

	void Read(const char* name, dReal& field, bool nonNegative)
	{
		bool found = false;
		const float value = m_pODB->QueryFloatValue(m_Key, name, &found);
		if (!found)
			return;
		// isfinite rejects NaN and the infinities; the sign check applies only to the fields that
		// ask for it.
		if (!std::isfinite(value) || (nonNegative && value < 0.0f)) {
			const char* key = m_pODB->GetKeyName(m_Key);
			logging.Log(base::LOG_WARN, "CMCLocalWorld::SetupSurfaceParameters(): %s of '%s' is %g, kept %g", name,
			            key ? key : "", static_cast<double>(value), static_cast<double>(field));
			return;
		}
		field = value;
	}

private:
	IObjectDataBase* m_pODB;
	long m_Key;
};

}  // namespace

// ORs the flags of the '|'-separated tokens: "dContactMu2|dContactSoftERP" gives dContactMu2 |
// dContactSoftERP. Tokens are not trimmed, so " dContactMu2" counts for nothing, and a text with
// no known name still succeeds with mode 0. Only a null mode or an empty text fails.
bool CMCLocalWorld::ParseSurfaceMode(const base::CString& text, int* mode)
{
	if (!mode || text.empty())
		return false;
	int result = 0;
	const char* token = text.c_str();
	for (;;) {
		const char* end = strchr(token, '|');
		const size_t length = end ? static_cast<size_t>(end - token) : strlen(token);
		result |= FlagOf(token, length);
		if (!end)
			break;
		token = end + 1;
	}
	*mode = result;
	return true;
}

void CMCLocalWorld::SetupSurfaceParameters(long key, dSurfaceParameters* surface)
{
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	if (!key || !surface || !odb)
		return;
	base::CString text;
	// A missing sMode is reported and leaves the text empty, which makes ParseSurfaceMode fail and
	// selects the fallback surface below.
	if (!odb->QueryStringValue(key, "sMode", text)) {
		base::BrellAssert(1, "CMCLocalWorld::SetupSurfaceParameters(): setting up the surface parameters failed, "
		                     "\"sMode\" not found");
		text = "";
	}
	int mode = 0;
	if (!ParseSurfaceMode(text, &mode)) {
		// Fallback: friction in both directions, slip in both and a soft ERP, with the other
		// fields untouched.
		surface->mode = kFallbackMode;
		surface->mu = surface->mu2 = kFallbackMu;
		surface->slip1 = surface->slip2 = kFallbackSlip;
		surface->soft_erp = kFallbackSoftErp;
		return;
	}
	surface->mode = mode;
	bool found = false;
	// fMu is probed first: without it only the mode is taken, and every other field keeps what the
	// caller put there.
	odb->QueryFloatValue(key, "fMu", &found);
	if (!found)
		return;
	CSurfaceReader reader(odb, key);
	// mu, mu2, bounce and soft_erp must not be negative; the bounce velocity, soft CFM, motions
	// and slips may be.
	reader.Read("fMu", surface->mu, true);
	reader.Read("fMu2", surface->mu2, true);
	reader.Read("fBounce", surface->bounce, true);
	reader.Read("fBounce_vel", surface->bounce_vel, false);
	reader.Read("fSoft_erp", surface->soft_erp, true);
	reader.Read("fSoft_cfm", surface->soft_cfm, false);
	reader.Read("fMotion1", surface->motion1, false);
	reader.Read("fMotion2", surface->motion2, false);
	reader.Read("fSlip1", surface->slip1, false);
	reader.Read("fSlip2", surface->slip2, false);
}

void CMCLocalWorld::SetupDefaultWorldCreateInfo(_SWorldCreateInfo* info)
{
	// The universe is checked before info, so a missing universe is reported even when info is
	// null, and info is left as it was.
	IMCUniverse* universe = localphysics::Universe();
	if (!universe) {
		base::BrellAssert(1, "CMCLocalWorld::SetupWorldCreateInfo() pUniverse == NULL");
		return;
	}
	if (!info)
		return;
	info->frequency = kFrequency;
	info->erp = kErp;
	info->cfm = kCfm;
	info->unused = 0;
	// Zeroed so that any surface field the database leaves unset reads 0.
	info->surface = {};
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	// Key 0, when there is no database or OpenKey finds nothing, selects the built-in soft-ERP
	// surface with mu 10000 and soft ERP 0.05.
	if (const long key = odb ? odb->OpenKey(kDefaultSurfaceKey) : 0) {
		SetupSurfaceParameters(key, &info->surface);
	} else {
		info->surface.mode = kDefaultMode;
		info->surface.mu = kDefaultMu;
		info->surface.soft_erp = kDefaultSoftErp;
	}
	info->gravity[0] = 0.0f;
	info->gravity[1] = -kGravityFactor * universe->GetGravityConstant(kEarthGravity);
	info->gravity[2] = 0.0f;
}
