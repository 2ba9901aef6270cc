// The reader of effect files ("*.ffe"): XML of this layer, read with expat
// into a small tree first, so that a text that is not well formed gives no
// effect at all while a bad effect only ends the file. Every number is range
// checked; README.md describes the elements and their attributes.
#include "platform/input/Effect.h"

#include "platform/os/Os.h"

#include <expat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace dinput::detail {

namespace {

// This is the digit limit. Eleven decimal digits, up to 99999999999, still fit easily in the int64
// accumulator.
constexpr int kMaxNumberChars = 11;
// Effect files give times in milliseconds, while DIEFFECT uses microseconds (DI_SECONDS per
// second).
constexpr uint32_t kMsToUs = DI_SECONDS / 1000;
// This is the largest angle accepted in a file, in DI_DEGREES units (35999 for 100 units per
// degree).
constexpr int32_t kMaxAngle = 360 * DI_DEGREES - 1;
// A file value of -1 means no trigger and maps to DIEB_NOTRIGGER.
constexpr int32_t kNoTrigger = -1;

// Only elements and their attributes are kept, in document order. Character data is dropped
// because no text handler is set.
struct SNode
{
	std::string Name;
	std::vector<std::pair<std::string, std::string>> Attributes;
	std::vector<std::unique_ptr<SNode>> Children;
};

// Shared with the expat callbacks through the user data. Open is the stack of currently open
// elements; its raw pointers refer into the tree owned by Root.
struct SParse
{
	XML_Parser Parser = nullptr;
	std::unique_ptr<SNode> Root;
	std::vector<SNode*> Open;
	std::string Error;
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
	auto& p = *static_cast<SParse*>(data);
	// The depth is checked before a node is added, so at most kMaxElementDepth levels are built.
	// The error set here takes precedence over expat's own message.
	if (static_cast<int>(p.Open.size()) >= kMaxElementDepth) {
		p.Error = "elements are nested too deeply";
		XML_StopParser(p.Parser, XML_FALSE);
		return;
	}
	auto node = std::make_unique<SNode>();
	node->Name = name;
	// expat passes a null-terminated array of alternating names and values.
	for (const XML_Char** a = attributes; a[0] && a[1]; a += 2)
		node->Attributes.emplace_back(a[0], a[1]);
	SNode* raw = node.get();
	// The first element becomes the root. Well-formed XML allows only one top-level element, so
	// Root is never replaced.
	if (p.Open.empty())
		p.Root = std::move(node);
	else
		p.Open.back()->Children.push_back(std::move(node));
	p.Open.push_back(raw);
}

void XMLCALL OnEnd(void* data, const XML_Char*)
{
	auto& p = *static_cast<SParse*>(data);
	// The guard keeps a closing tag whose opening was refused at the depth limit from popping the
	// stack.
	if (!p.Open.empty())
		p.Open.pop_back();
}

// Accepts an optional '-' followed by decimal digits only: no '+', spaces or trailing text. "007"
// gives 7, "-0" gives 0, and "12a" is refused.
bool ParseNumber(const char* name, const char* text, int32_t low, int32_t high, int32_t& out, std::string& error)
{
	const char* p = text;
	const bool negative = *p == '-';
	if (negative)
		++p;
	int64_t value = 0;
	int digits = 0;
	// The loop can read one digit past the limit, which is enough to detect a 12-digit number
	// without the accumulator overflowing.
	for (; *p >= '0' && *p <= '9' && digits <= kMaxNumberChars; ++p, ++digits)
		value = value * 10 + (*p - '0');
	if (digits == 0 || digits > kMaxNumberChars || *p != '\0') {
		error = std::string(name) + " \"" + text + "\" is not a whole number";
		return false;
	}
	value = negative ? -value : value;
	// The range check runs on the 64-bit value, so "99999999999" is reported as out of range
	// rather than wrapping.
	if (value < low || value > high) {
		error = std::string(name) + " " + text + " lies outside " + std::to_string(low) + ".." + std::to_string(high);
		return false;
	}
	out = static_cast<int32_t>(value);
	return true;
}

// One element's attributes, each taken at most once; what is left over was
// not expected.
class CAttributes
{
public:
	explicit CAttributes(const SNode& node) : m_Node(node), m_Taken(node.Attributes.size(), false) {}

	// Marks the first attribute with this name as used. Duplicate names cannot occur, because
	// expat rejects them as not well formed.
	const char* Find(const char* name)
	{
		for (size_t i = 0; i < m_Node.Attributes.size(); ++i)
			if (m_Node.Attributes[i].first == name) {
				m_Taken[i] = true;
				return m_Node.Attributes[i].second.c_str();
			}
		return nullptr;
	}

	// A decimal integer in [low, high], or the default when absent.
	bool Number(const char* name, int32_t low, int32_t high, int32_t fallback, int32_t& out, std::string& error)
	{
		const char* text = Find(name);
		// The fallback applies only when the attribute is absent; an empty value is an error.
		if (!text) {
			out = fallback;
			return true;
		}
		return ParseNumber(name, text, low, high, out, error);
	}

	// Milliseconds as microseconds.
	bool Time(const char* name, uint32_t& out, std::string& error)
	{
		int32_t ms = 0;
		// The limit keeps the product within 32 bits: 4294967 ms times 1000 is 4294967000, just
		// below 2^32.
		if (!Number(name, 0, static_cast<int32_t>(kMaxEffectMs), 0, ms, error))
			return false;
		out = static_cast<uint32_t>(ms) * kMsToUs;
		return true;
	}

	bool Level(const char* name, bool signedLevel, int32_t fallback, int32_t& out, std::string& error)
	{
		// Unsigned levels run from 0 to kMaxLevel; signed levels are symmetric around 0.
		return Number(name, signedLevel ? -kMaxLevel : 0, kMaxLevel, fallback, out, error);
	}

	// The first attribute nobody asked for.
	bool Unexpected(std::string& error) const
	{
		// Reports the first leftover attribute in document order, so a misspelled attribute is
		// caught rather than silently ignored.
		for (size_t i = 0; i < m_Taken.size(); ++i)
			if (!m_Taken[i]) {
				error = "<" + m_Node.Name + "> has no attribute " + m_Node.Attributes[i].first;
				return true;
			}
		return false;
	}

private:
	const SNode& m_Node;
	std::vector<bool> m_Taken;
};

bool ReadEnvelope(const SNode& node, SEffectParams& p, std::string& error)
{
	CAttributes a(node);
	int32_t attack = 0, fade = 0;
	// Every attribute is optional and defaults to 0. Checks run in order, so the first bad
	// attribute names the error. The times are written into p before later checks; on failure the
	// whole effect is discarded.
	if (!a.Level("AttackLevel", false, 0, attack, error) || !a.Time("AttackTime", p.Envelope.dwAttackTime, error) ||
	    !a.Level("FadeLevel", false, 0, fade, error) || !a.Time("FadeTime", p.Envelope.dwFadeTime, error) ||
	    a.Unexpected(error))
		return false;
	p.Envelope.dwSize = sizeof(DIENVELOPE);
	p.Envelope.dwAttackLevel = static_cast<uint32_t>(attack);
	p.Envelope.dwFadeLevel = static_cast<uint32_t>(fade);
	p.HasEnvelope = true;
	return true;
}

// The element that holds the type's own parameters.
const char* TypeElement(EEffectType type)
{
	// This element name must match the names that ReadEffect compares child elements against.
	if (type == EEffectType::Constant)
		return "Constant";
	if (type == EEffectType::Ramp)
		return "Ramp";
	return IsPeriodic(type) ? "Periodic" : "Condition";
}

bool ReadTypeParams(const SNode& node, SEffectParams& p, std::string& error)
{
	CAttributes a(node);
	bool ok = true;
	if (p.Type == EEffectType::Constant) {
		ok = a.Level("Magnitude", true, 0, p.Constant.lMagnitude, error);
	} else if (p.Type == EEffectType::Ramp) {
		ok = a.Level("Start", true, 0, p.Ramp.lStart, error) && a.Level("End", true, 0, p.Ramp.lEnd, error);
	} else if (IsPeriodic(p.Type)) {
		// These are read as int32 within their ranges and then cast. The casts also run after a
		// failure, but ok then discards the result.
		int32_t magnitude = 0, phase = 0;
		ok = a.Level("Magnitude", false, 0, magnitude, error) && a.Level("Offset", true, 0, p.Periodic.lOffset, error) &&
		     a.Number("Phase", 0, kMaxAngle, 0, phase, error) && a.Time("Period", p.Periodic.dwPeriod, error);
		p.Periodic.dwMagnitude = static_cast<uint32_t>(magnitude);
		p.Periodic.dwPhase = static_cast<uint32_t>(phase);
	} else {
		DICONDITION& c = p.Condition;
		// Saturations default to full range when absent; all other condition values default to 0.
		int32_t positive = kMaxLevel, negative = kMaxLevel;
		ok = a.Level("Offset", true, 0, c.lOffset, error) &&
		     a.Level("PositiveCoefficient", true, 0, c.lPositiveCoefficient, error) &&
		     a.Level("NegativeCoefficient", true, 0, c.lNegativeCoefficient, error) &&
		     a.Level("PositiveSaturation", false, kMaxLevel, positive, error) &&
		     a.Level("NegativeSaturation", false, kMaxLevel, negative, error) &&
		     a.Level("DeadBand", false, 0, c.lDeadBand, error);
		c.dwPositiveSaturation = static_cast<uint32_t>(positive);
		c.dwNegativeSaturation = static_cast<uint32_t>(negative);
	}
	return ok && !a.Unexpected(error);
}

bool ReadEffect(const SNode& node, SFileEffect& out, std::string& error)
{
	if (node.Name != "Effect") {
		error = "<" + node.Name + "> is not an <Effect>";
		return false;
	}
	CAttributes a(node);
	SEffectParams& p = out.Params;
	// Type is required and read first, because it decides which child element may hold the
	// parameters.
	const char* type = a.Find("Type");
	if (!type || !EffectTypeFromName(type, p.Type)) {
		error = type ? std::string("Type \"") + type + "\" is not an effect type" : "Type is missing";
		return false;
	}
	if (const char* name = a.Find("Name")) {
		if (std::strlen(name) > static_cast<size_t>(kMaxEffectNameChars)) {
			error = "Name is longer than " + std::to_string(kMaxEffectNameChars) + " characters";
			return false;
		}
		out.Name = name;
	}
	const char* duration = a.Find("Duration");
	// An absent Duration or the text "infinite" leaves the duration that SEffectParams starts
	// with.
	if (duration && std::strcmp(duration, "infinite") != 0) {
		int32_t ms = 0;
		if (!ParseNumber("Duration", duration, 0, static_cast<int32_t>(kMaxEffectMs), ms, error))
			return false;
		p.Duration = static_cast<uint32_t>(ms) * kMsToUs;
	}
	int32_t gain = 0, direction = 0, trigger = 0;
	if (!a.Level("Gain", false, kMaxLevel, gain, error) || !a.Time("StartDelay", p.StartDelay, error) ||
	    !a.Number("Direction", 0, kMaxAngle, 0, direction, error) ||
	    !a.Number("TriggerButton", kNoTrigger, kJoystickButtons - 1, kNoTrigger, trigger, error) ||
	    a.Unexpected(error))
		return false;
	p.Gain = static_cast<uint32_t>(gain);
	p.Direction = direction;
	// A file button number n from 0 to kJoystickButtons-1 becomes the offset DIJOFS_BUTTON(n).
	p.TriggerButton = trigger == kNoTrigger ? DIEB_NOTRIGGER : DIJOFS_BUTTON(trigger);

	// Children may come in any order. At most one Envelope and exactly one type element are
	// allowed; any other element, or a repeat, is an error.
	bool hasParams = false;
	for (const auto& child : node.Children) {
		// ReadEnvelope sets HasEnvelope, so a second Envelope falls through to the error branch.
		if (child->Name == "Envelope" && !p.HasEnvelope) {
			if (!ReadEnvelope(*child, p, error))
				return false;
		} else if (child->Name == TypeElement(p.Type) && !hasParams) {
			if (!ReadTypeParams(*child, p, error))
				return false;
			hasParams = true;
		} else {
			// type here is the text as written in the file, for example "Sine".
			error = "<" + child->Name + "> does not belong in a " + type + " effect here";
			return false;
		}
	}
	if (!hasParams) {
		error = std::string("a ") + type + " effect needs its <" + TypeElement(p.Type) + ">";
		return false;
	}
	return true;
}

}  // namespace

void ParseEffectFile(const char* data, size_t size, std::vector<SFileEffect>& out, std::string& warning)
{
	// Clearing comes first, so every early return leaves no effects and a warning that says why.
	out.clear();
	warning.clear();
	if (size > kMaxEffectFileBytes) {
		warning = "the file is larger than " + std::to_string(kMaxEffectFileBytes) + " bytes";
		return;
	}
	SParse parse;
	parse.Parser = XML_ParserCreate(nullptr);
	if (!parse.Parser) {
		warning = "out of memory";
		return;
	}
	XML_SetUserData(parse.Parser, &parse);
	XML_SetElementHandler(parse.Parser, &OnStart, &OnEnd);
	// The whole buffer is parsed in one final call. The int cast cannot overflow, because the size
	// was limited to 64 KiB above.
	const bool parsed = XML_Parse(parse.Parser, data, static_cast<int>(size), XML_TRUE) == XML_STATUS_OK;
	// The depth-limit message set by OnStart wins; otherwise expat's own message is used, with the
	// line number.
	if (!parsed && parse.Error.empty())
		parse.Error = std::string(XML_ErrorString(XML_GetErrorCode(parse.Parser))) + " at line " +
		              std::to_string(XML_GetCurrentLineNumber(parse.Parser));
	XML_ParserFree(parse.Parser);
	// A missing root also counts as not well formed, so a malformed text yields no effects at all.
	if (!parse.Error.empty() || !parse.Root) {
		warning = "not well-formed XML: " + (parse.Error.empty() ? std::string("no element") : parse.Error);
		return;
	}
	// The root must be <Effects> with no attributes; any other root is refused as a whole.
	if (parse.Root->Name != "Effects" || !parse.Root->Attributes.empty()) {
		warning = "the root element is <" + parse.Root->Name + ">, not a plain <Effects>";
		return;
	}
	const auto& effects = parse.Root->Children;
	for (size_t i = 0; i < effects.size(); ++i) {
		// A 17th effect stops reading. The first 16 stay in out, and the warning says the rest
		// were dropped.
		if (static_cast<int>(i) == kMaxFileEffects) {
			warning = "more than " + std::to_string(kMaxFileEffects) + " effects; the rest are left out";
			return;
		}
		SFileEffect effect;
		std::string error;
		// Effects already read stay in out; this one and every later one are dropped.
		if (!ReadEffect(*effects[i], effect, error)) {
			warning = "effect " + std::to_string(i + 1) + ": " + error + "; it and those after it are left out";
			return;
		}
		out.push_back(std::move(effect));
	}
}

// Returns false only when the file cannot be opened. Size and parse problems still return true and
// are reported through warning, with the path in front.
bool ReadEffectFile(const char* enginePath, std::vector<SFileEffect>& out, std::string& warning)
{
	out.clear();
	warning.clear();
	FILE* f = os::FOpen(enginePath, "rb");
	if (!f) {
		warning = std::string("Effect file \"") + enginePath + "\" cannot be read";
		return false;
	}
	// One byte more than allowed tells a file that is too large.
	std::string data(kMaxEffectFileBytes + 1, '\0');
	// A file larger than the limit fills all 65537 bytes, and ParseEffectFile then refuses it by
	// size. A short read is not told apart from a read error.
	const size_t size = fread(data.data(), 1, data.size(), f);
	fclose(f);
	ParseEffectFile(data.data(), size, out, warning);
	if (!warning.empty())
		warning = std::string("Effect file \"") + enginePath + "\": " + warning;
	return true;
}

}  // namespace dinput::detail
