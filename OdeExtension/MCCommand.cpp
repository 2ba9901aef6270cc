/*
 * Parses and applies the console's "mc" switch commands. MCSplitCommand cuts a text into tokens,
 * MCParseCommandValue reads the value token as a whole int, and MCHandleDebugToken looks the
 * category and switch up in a fixed table to set or clear universe flag bits, mesh render flags or
 * the sphere query mode. The "VF" category instead writes the universe's contact limits. The only
 * shared state is the once-only note of the tree switch, which MCResetCommandNotes forgets.
 */
#include "OdeExtension/MCCommand.h"

#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCUniverse.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <strings.h>

namespace {

bool IsSeparator(char c)
{
	return c == ' ' || c == '.';
}

enum class ETarget
{
	FlagsA,
	FlagsB,
	MeshRender,
	SphereQuery,
};

// How a switch name is matched: whole name without regard to case, or a
// case-sensitive part of the name.
enum class EMatch
{
	Name,
	Contains,
};

struct SSwitch
{
	const char* category;
	const char* token;
	EMatch match;
	ETarget target;
	uint32_t bits;
};

// Searched in order and the first match wins, so a Contains entry also takes longer names such as
// "complexwheels". Several names share the same bits, and switching "render bodies" off clears the
// geometries bit too.
constexpr SSwitch kSwitches[] = {
    {"render", "bodies", EMatch::Name, ETarget::FlagsA, MCFLAGA_RENDER_BODIES | MCFLAGA_RENDER_GEOMETRIES},
    {"render", "geometries", EMatch::Name, ETarget::FlagsA, MCFLAGA_RENDER_GEOMETRIES},
    {"render", "sweepcontact", EMatch::Name, ETarget::FlagsA, MCFLAGA_RENDER_SWEEPCONTACT},
    {"render", "contacts", EMatch::Name, ETarget::FlagsA, MCFLAGA_RENDER_CONTACTS},
    {"render", "frames", EMatch::Name, ETarget::FlagsA, MCFLAGA_RENDER_FRAMES},
    {"render", "clones", EMatch::Name, ETarget::FlagsA, MCFLAGA_RENDER_CLONES},
    {"render", "raytests", EMatch::Name, ETarget::FlagsA, MCFLAGA_RENDER_RAYTESTS},
    {"render", "interpolation", EMatch::Name, ETarget::FlagsA, MCFLAGA_RENDER_INTERPOLATION},
    {"render", "coll_tris", EMatch::Name, ETarget::MeshRender, MCMESH_RENDER_TRIANGLES},
    {"render", "coll_aabb", EMatch::Name, ETarget::MeshRender, MCMESH_RENDER_AABB},
    {"render", "coll_aabbtree", EMatch::Name, ETarget::MeshRender, MCMESH_RENDER_AABBTREE},
    {"debug", "trees", EMatch::Name, ETarget::FlagsA, MCFLAGA_DEBUG_TREES},
    {"debug", "extrapolation", EMatch::Name, ETarget::FlagsA, MCFLAGA_DEBUG_EXTRAPOLATION},
    {"debug", "rope", EMatch::Name, ETarget::FlagsA, MCFLAGA_DEBUG_ROPE},
    {"debug", "heliautoaltitude", EMatch::Name, ETarget::FlagsA, MCFLAGA_DEBUG_HELIAUTOALTITUDE},
    {"debug", "nodamage", EMatch::Name, ETarget::FlagsA, MCFLAGA_DEBUG_NODAMAGE},
    {"debug", "NoTerrainheightCheck", EMatch::Name, ETarget::FlagsA, MCFLAGA_DEBUG_NOTERRAINHEIGHTCHECK},
    {"debug", "RenderNetPosition", EMatch::Name, ETarget::FlagsA, MCFLAGA_DEBUG_NETPOSITION},
    {"debug", "net", EMatch::Name, ETarget::FlagsA, MCFLAGA_DEBUG_NETPOSITION},
    {"debug", "CollisionResolve", EMatch::Name, ETarget::FlagsA, MCFLAGA_DEBUG_COLLISIONRESOLVE},
    {"debug", "Coll_Resolve", EMatch::Name, ETarget::FlagsA, MCFLAGA_DEBUG_COLLISIONRESOLVE},
    {"debug", "ctrl_steer", EMatch::Name, ETarget::FlagsA, MCFLAGA_DEBUG_CTRL_STEER},
    {"debug", "ctrl_steering", EMatch::Name, ETarget::FlagsA, MCFLAGA_DEBUG_CTRL_STEER},
    {"config", "complexwh", EMatch::Contains, ETarget::FlagsB, MCFLAGB_COMPLEXWHEELS},
    {"config", "physicsstep", EMatch::Contains, ETarget::FlagsB, MCFLAGB_PHYSICSSTEP},
    {"config", "CollisionValidator", EMatch::Name, ETarget::FlagsB, MCFLAGB_COLLISIONVALIDATOR},
    {"config", "getcolsphere2", EMatch::Name, ETarget::SphereQuery, 0},
};

// Process-wide. NoteTreeSwitch sets it and MCResetCommandNotes clears it.
bool s_bTreeNoted = false;

// The tree switch is kept but draws nothing: ODE 0.16 gives no access to a
// trimesh's triangle tree. Said once, when it is first switched on.
void NoteTreeSwitch()
{
	if (s_bTreeNoted)
		return;
	s_bTreeNoted = true;
	MCWrite("mc render coll_aabbtree: the triangle tree is not drawn (ODE 0.16 gives no access to it)\n");
}

// Name compares the whole token and ignores case. Contains is a case-sensitive substring test, so
// "physicsstep2" matches "physicsstep" but "PhysicsStep" does not.
bool Matches(const SSwitch& s, const std::string& token)
{
	return s.match == EMatch::Name ? strcasecmp(token.c_str(), s.token) == 0
	                               : token.find(s.token) != std::string::npos;
}

void Apply(IMCUniverse& universe, const SSwitch& s, bool on)
{
	switch (s.target) {
	case ETarget::FlagsA:
		on ? universe.SetFlagBitsA(s.bits) : universe.ClearFlagBitsA(s.bits);
		break;
	case ETarget::FlagsB:
		on ? universe.SetFlagBitsB(s.bits) : universe.ClearFlagBitsB(s.bits);
		break;
	case ETarget::MeshRender:
		// Without a mesh buffer list the render bits change nothing, yet switching the tree on
		// still writes the note.
		if (IMCMeshBufferList* list = universe.GetMeshBufferList())
			on ? list->SetRenderFlags(s.bits) : list->ClearRenderFlags(s.bits);
		if (on && (s.bits & MCMESH_RENDER_AABBTREE))
			NoteTreeSwitch();
		break;
	case ETarget::SphereQuery:
		universe.SetSphereQueryMode(on);
		break;
	}
}

}  // namespace

void MCSplitCommand(const char* text, std::vector<std::string>& tokens)
{
	tokens.clear();
	if (!text)
		return;
	const size_t length = strlen(text);
	size_t start = 0;
	size_t at = 0;
	while (at < length) {
		// Worked example for "a..b" (length 4). At 1 the token "a" is added, start becomes 2 and
		// at jumps to 3, so the '.' at 2 is never tested. The loop ends and ".b" is added as the
		// last token.
		if (IsSeparator(text[at])) {
			tokens.emplace_back(text + start, at - start);
			start = at + 1;
			// The character after a separator is the next token's first,
			// whatever it is.
			at += 2;
		} else {
			++at;
		}
	}
	// For "ab." start ends at 3, equal to the length, so no empty token follows "ab".
	if (start < length)
		tokens.emplace_back(text + start, length - start);
}

bool MCParseCommandValue(const std::string& text, int& value)
{
	size_t at = 0;
	bool negative = false;
	if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
		negative = text[0] == '-';
		at = 1;
	}
	if (at >= text.size())
		return false;
	// The limit is INT_MAX + 1 so that "-2147483648" parses. Its positive twin is refused at the
	// INT_MAX check below. Checking inside the loop keeps a long digit string from overflowing the
	// long long.
	constexpr long long kLargestMagnitude = static_cast<long long>(INT_MAX) + 1;
	long long magnitude = 0;
	for (; at < text.size(); ++at) {
		if (!isdigit(static_cast<unsigned char>(text[at])))
			return false;
		magnitude = magnitude * 10 + (text[at] - '0');
		if (magnitude > kLargestMagnitude)
			return false;
	}
	const long long signedValue = negative ? -magnitude : magnitude;
	if (signedValue > INT_MAX)
		return false;
	value = static_cast<int>(signedValue);
	return true;
}

int MCHandleDebugToken(IMCUniverse& universe, const std::string& category, const std::string& token, int value)
{
	// A negative value returns 1 before any write. An unknown VF token returns 0 and leaves both
	// limits as they are; limits[0] is the minimum and limits[1] the maximum.
	if (strcasecmp(category.c_str(), "VF") == 0) {
		if (value < 0)
			return 1;
		int32_t* limits = universe.GetContactLimits();
		if (strcasecmp(token.c_str(), "minContacts") == 0)
			limits[0] = value;
		else if (strcasecmp(token.c_str(), "maxContacts") == 0)
			limits[1] = value;
		return 0;
	}
	// Category names are compared without regard to case, both here and in the table search.
	const bool known = strcasecmp(category.c_str(), "render") == 0 || strcasecmp(category.c_str(), "debug") == 0 ||
	                   strcasecmp(category.c_str(), "config") == 0;
	if (!known)
		return 1;
	for (const SSwitch& s : kSwitches) {
		if (strcasecmp(category.c_str(), s.category) != 0 || !Matches(s, token))
			continue;
		// Only 0 and 1 change anything; any other value still stops the search and counts as
		// handled.
		if (value == 0 || value == 1)
			Apply(universe, s, value == 1);
		return 0;
	}
	// An unknown "config" switch counts as handled.
	return strcasecmp(category.c_str(), "config") == 0 ? 0 : 1;
}

void MCResetCommandNotes()
{
	s_bTreeNoted = false;
}
