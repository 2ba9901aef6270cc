/*
 * Reads an effect XML text with expat into an SEffectDesc, checking every element, attribute, name
 * and count against the header's limits as it goes. ParseEffectFile creates the parser and passes
 * it one SReader, which OnStart, OnEnd and OnText share: an element stack, the open shader source
 * and the first error. OnStart validates an element and pushes it, OnEnd pops it and checks that a
 * pass or technique is complete, and OnText appends shader text to the open source. Once parsing
 * ends, ParseEffectFile checks the references that need the whole file: vertex shaders for passes,
 * and the parameters that states name.
 */
#include "platform/gfx/EffectFile.h"

#include "platform/gfx/Gfx.h"

#include <expat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace gfx {

namespace {

// Element kinds kept on the reader's stack; EL_NONE as a parent means the top level.
enum EElement
{
	EL_NONE,
	EL_EFFECT,
	EL_PARAM,
	EL_VERTEXSHADER,
	EL_TECHNIQUE,
	EL_PASS,
	EL_STATE,
	EL_VERTEX,
	EL_FRAGMENT,
};

// The deepest legal chain, effect > technique > pass > state, fills four levels, so anything
// opened inside a state, vertex or fragment is refused as too deep.
constexpr uint32_t kMaxDepth = 4;

struct SReader
{
	XML_Parser parser = nullptr;
	SEffectDesc* desc = nullptr;
	std::string error;
	EElement stack[kMaxDepth + 1] = {};
	uint32_t depth = 0;
	// Points into desc's vectors. It stays valid while set because no element may open inside
	// vertexshader, vertex or fragment, so those vectors cannot grow until OnEnd clears it.
	SEffectSource* source = nullptr;  // the text being collected
	// Set by the first <effect>; ParseEffectFile reports a missing root when it is still false.
	bool sawRoot = false;

	// Returns 0 once ParseEffectFile has freed the parser.
	int Line() const { return parser ? static_cast<int>(XML_GetCurrentLineNumber(parser)) : 0; }

	// Only the first error is kept, and later calls return at once. The message is cut at 255
	// characters and prefixed with the line. Stopping the parser makes XML_Parse return a failure
	// status, and each callback also checks error to drop events that are already queued.
	void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
	{
		if (!error.empty())
			return;
		char text[256];
		va_list args;
		va_start(args, format);
		vsnprintf(text, sizeof text, format, args);
		va_end(args);
		char line[300];
		snprintf(line, sizeof line, "line %d: %s", Line(), text);
		error = line;
		XML_StopParser(parser, XML_FALSE);
	}
};

// expat passes attributes as alternating name and value pointers, ending with a null. Returns the
// value of the first match, or null.
const char* Attribute(const char** attributes, const char* name)
{
	for (int i = 0; attributes[i]; i += 2)
		if (strcmp(attributes[i], name) == 0)
			return attributes[i + 1];
	return nullptr;
}

// Only the listed attributes may appear.
bool OnlyAttributes(SReader& r, const char* element, const char** attributes, const char* const* allowed)
{
	// The first attribute not in the null-terminated allowed list fails the whole element.
	for (int i = 0; attributes[i]; i += 2) {
		bool known = false;
		for (const char* const* a = allowed; *a; ++a)
			known = known || strcmp(*a, attributes[i]) == 0;
		if (!known) {
			r.Fail("unknown attribute '%.63s' of <%s>", attributes[i], element);
			return false;
		}
	}
	return true;
}

// Names become GLSL identifiers: letters, digits and '_', not starting with
// a digit, not in the prelude's "kq" or OpenGL's "gl_" space.
bool ValidName(SReader& r, const char* what, const char* name)
{
	if (!name || !*name) {
		r.Fail("%s without a name", what);
		return false;
	}
	const size_t length = strlen(name);
	// At most 63 characters. For example, "_a1" passes, while "2d" fails on its leading digit.
	bool ok = length <= kMaxEffectNameChars && !(name[0] >= '0' && name[0] <= '9');
	for (size_t i = 0; ok && i < length; ++i) {
		const char c = name[i];
		ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
	}
	// The prefix checks are case-sensitive: "kqTex" and "gl_Pos" fail, but "KQTex" passes.
	if (ok && (strncmp(name, "kq", 2) == 0 || strncmp(name, "gl_", 3) == 0))
		ok = false;
	if (!ok)
		r.Fail("%s name '%.63s' is not a valid name", what, name);
	return ok;
}

bool ReadParam(SReader& r, const char** attributes)
{
	static const char* const kAllowed[] = {"name", "type", "value", nullptr};
	if (!OnlyAttributes(r, "param", attributes, kAllowed))
		return false;
	SEffectDesc& d = *r.desc;
	// The count limit is checked before the name, so the 129th param fails even if its name is
	// bad.
	if (d.params.size() >= kMaxEffectParams) {
		r.Fail("more than %u parameters", kMaxEffectParams);
		return false;
	}
	const char* name = Attribute(attributes, "name");
	if (!ValidName(r, "parameter", name))
		return false;
	if (FindEffectParam(d, name)) {
		r.Fail("parameter '%s' declared twice", name);
		return false;
	}
	SEffectParam p;
	p.name = name;
	p.line = r.Line();
	// Each type lists the fewest and most values it allows; texture's 0..0 means no value at all.
	// No type exceeds 16, which is the size of SEffectParam::value.
	static const struct { const char* name; EParamType type; uint32_t minValues, maxValues; } kTypes[] = {
	    {"float", PARAM_FLOAT, 1, 4}, {"int", PARAM_INT, 1, 1},     {"bool", PARAM_BOOL, 1, 1},
	    {"vector", PARAM_VECTOR, 1, 4}, {"matrix", PARAM_MATRIX, 16, 16}, {"texture", PARAM_TEXTURE, 0, 0},
	};
	const char* type = Attribute(attributes, "type");
	int found = -1;
	// Matching ignores case, so "Float" works. A missing type leaves found at -1 and is reported
	// with an empty type name.
	for (int i = 0; type && i < static_cast<int>(sizeof kTypes / sizeof kTypes[0]); ++i)
		if (strcasecmp(type, kTypes[i].name) == 0)
			found = i;
	if (found < 0) {
		r.Fail("parameter '%s' has an unknown type '%.31s'", name, type ? type : "");
		return false;
	}
	p.type = kTypes[found].type;
	const char* value = Attribute(attributes, "value");
	// Without a value attribute, p.value keeps its zero default.
	if (value) {
		if (kTypes[found].maxValues == 0) {
			r.Fail("parameter '%s' of type %s takes no value", name, kTypes[found].name);
			return false;
		}
		uint32_t count = 0;
		const char* at = value;
		for (;;) {
			// Runs of spaces, tabs, newlines and commas all separate values. For a vector, "1, 0
			// ,0,1" gives four values, and a fifth would fail.
			while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r' || *at == ',')
				++at;
			if (!*at)
				break;
			// The limit is checked before storing, so p.value is never written past maxValues.
			if (count == kTypes[found].maxValues) {
				r.Fail("parameter '%s' has more than %u values", name, kTypes[found].maxValues);
				return false;
			}
			// Only bool takes the words true and false, in any case, stored as 1 and 0. For other
			// types these words reach strtof and fail as non-numbers.
			if (p.type == PARAM_BOOL && (strncasecmp(at, "true", 4) == 0 || strncasecmp(at, "false", 5) == 0)) {
				p.value[count++] = (at[0] == 't' || at[0] == 'T') ? 1.0f : 0.0f;
				at += (at[0] == 't' || at[0] == 'T') ? 4 : 5;
				continue;
			}
			// errno is cleared so that an out-of-range number such as "1e99" is caught through
			// ERANGE.
			errno = 0;
			char* end = nullptr;
			const float f = strtof(at, &end);
			if (end == at || errno != 0) {
				r.Fail("parameter '%s' has a value that is not a number", name);
				return false;
			}
			p.value[count++] = f;
			at = end;
		}
		// For example, a matrix with 15 values fails here, since it needs 16.
		if (count < kTypes[found].minValues) {
			r.Fail("parameter '%s' needs %u values", name, kTypes[found].minValues);
			return false;
		}
	}
	d.params.push_back(p);
	return true;
}

bool ReadState(SReader& r, const char** attributes)
{
	static const char* const kAllowed[] = {"name", "stage", "value", "param", nullptr};
	if (!OnlyAttributes(r, "state", attributes, kAllowed))
		return false;
	// OnStart calls this only under a pass, so the last technique and its last pass exist.
	SEffectPass& pass = r.desc->techniques.back().passes.back();
	if (pass.states.size() >= kMaxPassStates) {
		r.Fail("more than %u states in one pass", kMaxPassStates);
		return false;
	}
	SEffectState s;
	s.line = r.Line();
	const char* name = Attribute(attributes, "name");
	const char* stage = Attribute(attributes, "stage");
	const char* value = Attribute(attributes, "value");
	const char* param = Attribute(attributes, "param");
	if (!name) {
		r.Fail("state without a name");
		return false;
	}
	int index = -1;
	// "Texture" is tried first, ignoring case, then the render state names, then the texture stage
	// state names.
	if (strcasecmp(name, "Texture") == 0) {
		s.kind = SEffectState::TEXTURE;
	} else if ((index = FindRenderState(name)) >= 0) {
		s.kind = SEffectState::RENDER;
		s.state = static_cast<uint32_t>(index);
	} else if ((index = FindTextureStageState(name)) >= 0) {
		s.kind = SEffectState::STAGE;
		s.state = static_cast<uint32_t>(index);
	} else {
		r.Fail("unknown state '%.63s'", name);
		return false;
	}
	// Texture and stage states need a whole decimal stage below kMaxTextureStages. A stage such as
	// "1a" fails because end stops at the 'a'.
	if (s.kind != SEffectState::RENDER) {
		char* end = nullptr;
		const long n = stage ? strtol(stage, &end, 10) : -1;
		if (!stage || *end || n < 0 || n >= static_cast<long>(kMaxTextureStages)) {
			r.Fail("state '%s' needs a stage 0 to %u", name, kMaxTextureStages - 1);
			return false;
		}
		s.stage = static_cast<uint32_t>(n);
	} else if (stage) {
		r.Fail("render state '%s' takes no stage", name);
		return false;
	}
	// Exactly one of value and param must be given.
	if ((value != nullptr) == (param != nullptr)) {
		r.Fail("state '%s' needs either a value or a param", name);
		return false;
	}
	if (param) {
		// Only the name's form is checked here. Whether it is declared, and its type, are checked
		// after parsing, because a <param> may come later in the file.
		if (!ValidName(r, "state parameter", param))
			return false;
		s.param = param;
	} else if (s.kind == SEffectState::TEXTURE) {
		r.Fail("the texture of stage %u comes from a param", s.stage);
		return false;
	} else if (!ParseStateValue(value, s.value)) {
		r.Fail("state '%s' has an unknown value '%.63s'", name, value);
		return false;
	}
	pass.states.push_back(s);
	return true;
}

// Each branch accepts an element only under its required parent. After a failure it returns
// without pushing, which is harmless because the parser has been stopped.
void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes)
{
	SReader& r = *static_cast<SReader*>(user);
	if (!r.error.empty())
		return;
	// The parent is read before the depth check so that the stack is never read below index 0.
	const EElement parent = r.depth ? r.stack[r.depth - 1] : EL_NONE;
	if (r.depth >= kMaxDepth) {
		r.Fail("<%.63s> is nested too deep", name);
		return;
	}
	SEffectDesc& d = *r.desc;
	EElement element = EL_NONE;
	static const char* const kNameOnly[] = {"name", nullptr};
	static const char* const kNothing[] = {nullptr};
	if (parent == EL_NONE && strcmp(name, "effect") == 0 && !r.sawRoot) {
		element = EL_EFFECT;
		r.sawRoot = true;
		if (!OnlyAttributes(r, "effect", attributes, kNameOnly))
			return;
	} else if (parent == EL_EFFECT && strcmp(name, "param") == 0) {
		element = EL_PARAM;
		if (!ReadParam(r, attributes))
			return;
	} else if (parent == EL_EFFECT && strcmp(name, "vertexshader") == 0) {
		element = EL_VERTEXSHADER;
		if (!OnlyAttributes(r, "vertexshader", attributes, kNameOnly))
			return;
		if (d.vertexShaders.size() >= kMaxVertexShaders) {
			r.Fail("more than %u vertex shaders", kMaxVertexShaders);
			return;
		}
		const char* shader = Attribute(attributes, "name");
		if (!ValidName(r, "vertex shader", shader))
			return;
		for (const SEffectVertexShader& v : d.vertexShaders)
			if (strcasecmp(v.name.c_str(), shader) == 0) {
				r.Fail("vertex shader '%s' declared twice", shader);
				return;
			}
		d.vertexShaders.push_back({shader, {}});
		r.source = &d.vertexShaders.back().source;
	} else if (parent == EL_EFFECT && strcmp(name, "technique") == 0) {
		element = EL_TECHNIQUE;
		if (!OnlyAttributes(r, "technique", attributes, kNameOnly))
			return;
		if (d.techniques.size() >= kMaxTechniques) {
			r.Fail("more than %u techniques", kMaxTechniques);
			return;
		}
		const char* technique = Attribute(attributes, "name");
		if (!ValidName(r, "technique", technique))
			return;
		for (const SEffectTechnique& t : d.techniques)
			if (strcmp(t.name.c_str(), technique) == 0) {
				r.Fail("technique '%s' declared twice", technique);
				return;
			}
		// Passes are added only to the last technique, which is the one still open.
		d.techniques.push_back({technique, {}, r.Line()});
	} else if (parent == EL_TECHNIQUE && strcmp(name, "pass") == 0) {
		element = EL_PASS;
		if (!OnlyAttributes(r, "pass", attributes, kNameOnly))
			return;
		SEffectTechnique& t = d.techniques.back();
		if (t.passes.size() >= kMaxPasses) {
			r.Fail("technique '%s' has more than %u passes", t.name.c_str(), kMaxPasses);
			return;
		}
		t.passes.emplace_back();
		t.passes.back().line = r.Line();
	} else if (parent == EL_PASS && strcmp(name, "state") == 0) {
		element = EL_STATE;
		if (!ReadState(r, attributes))
			return;
	} else if (parent == EL_PASS && (strcmp(name, "vertex") == 0 || strcmp(name, "fragment") == 0)) {
		// The first letter is enough, because only "vertex" and "fragment" reach this branch.
		const bool vertex = name[0] == 'v';
		element = vertex ? EL_VERTEX : EL_FRAGMENT;
		if (!OnlyAttributes(r, name, attributes, kNothing))
			return;
		SEffectPass& pass = d.techniques.back().passes.back();
		SEffectSource& source = vertex ? pass.vertex : pass.fragment;
		// A nonzero line marks a shader already opened in this pass. OnText may later move the
		// line to where the first text appears.
		if (source.line != 0) {
			r.Fail("a pass with two <%s> shaders", name);
			return;
		}
		source.line = r.Line();
		r.source = &source;
	} else {
		r.Fail("unknown element <%.63s>", name);
		return;
	}
	// Pushed only when the element is accepted; OnEnd pops it.
	r.stack[r.depth++] = element;
}

void XMLCALL OnEnd(void* user, const XML_Char*)
{
	SReader& r = *static_cast<SReader*>(user);
	// The depth check keeps an end tag after a failure, or with nothing pushed, from popping past
	// the bottom of the stack.
	if (!r.error.empty() || r.depth == 0)
		return;
	const EElement element = r.stack[--r.depth];
	if (element == EL_VERTEX || element == EL_FRAGMENT || element == EL_VERTEXSHADER)
		r.source = nullptr;
	// A fragment counts as present once opened, even with empty text.
	if (element == EL_PASS && r.desc->techniques.back().passes.back().fragment.line == 0)
		r.Fail("a pass without a <fragment> shader");
	if (element == EL_TECHNIQUE && r.desc->techniques.back().passes.empty())
		r.Fail("technique '%s' has no pass", r.desc->techniques.back().name.c_str());
}

// expat may deliver one text node in several calls, so text is appended to the open source.
void XMLCALL OnText(void* user, const XML_Char* text, int length)
{
	SReader& r = *static_cast<SReader*>(user);
	if (!r.error.empty())
		return;
	if (r.source) {
		// The text's first line is where its first character is; a shader
		// opened on one line and written from the next starts there.
		if (r.source->text.empty())
			r.source->line = r.Line();
		// The limit applies to the whole shader across all chunks.
		if (r.source->text.size() + static_cast<size_t>(length) > kMaxShaderChars) {
			r.Fail("a shader of more than %u characters", kMaxShaderChars);
			return;
		}
		r.source->text.append(text, static_cast<size_t>(length));
		return;
	}
	// Outside a source only whitespace is allowed, including between elements and inside <param>
	// or <state>.
	for (int i = 0; i < length; ++i)
		if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r') {
			r.Fail("text outside a shader");
			return;
		}
}

}  // namespace

// Linear search with exact-case comparison; returns the first match.
const SEffectParam* FindEffectParam(const SEffectDesc& desc, const char* name)
{
	for (const SEffectParam& p : desc.params)
		if (p.name == name)
			return &p;
	return nullptr;
}

bool ParseEffectFile(const char* text, size_t size, SEffectDesc& out, std::string& error)
{
	// Both outputs are reset first, so a failure leaves an empty description.
	out = SEffectDesc();
	error.clear();
	if (!text || size == 0) {
		error = "line 0: the effect file is empty";
		return false;
	}
	// This limit also keeps the cast of size to int in XML_Parse in range.
	if (size > kMaxEffectFileBytes) {
		error = "line 0: the effect file is larger than " + std::to_string(kMaxEffectFileBytes) + " bytes";
		return false;
	}
	SReader r;
	r.desc = &out;
	r.parser = XML_ParserCreate(nullptr);
	if (!r.parser) {
		error = "line 0: out of memory";
		return false;
	}
	XML_SetUserData(r.parser, &r);
	XML_SetElementHandler(r.parser, OnStart, OnEnd);
	XML_SetCharacterDataHandler(r.parser, OnText);
	// The whole text is parsed in one call marked as final.
	const XML_Status status = XML_Parse(r.parser, text, static_cast<int>(size), XML_TRUE);
	// A message from Fail takes priority over expat's own error for the stopped parse.
	if (status != XML_STATUS_OK && r.error.empty()) {
		char line[200];
		snprintf(line, sizeof line, "line %d: %s", static_cast<int>(XML_GetCurrentLineNumber(r.parser)),
		         XML_ErrorString(XML_GetErrorCode(r.parser)));
		r.error = line;
	}
	XML_ParserFree(r.parser);
	r.parser = nullptr;
	if (r.error.empty() && !r.sawRoot)
		r.error = "line 1: no <effect> element";
	if (r.error.empty() && out.techniques.empty())
		r.error = "line 1: the effect has no technique";
	// A pass without a vertex shader of its own needs one of the effect's.
	for (const SEffectTechnique& t : out.techniques)
		for (const SEffectPass& p : t.passes)
			if (r.error.empty() && p.vertex.line == 0 && out.vertexShaders.empty()) {
				r.error = "line " + std::to_string(p.line) + ": a pass without <vertex> in an effect without <vertexshader>";
			}
	// A state's parameter must be declared, and a texture state must name a
	// texture.
	for (const SEffectTechnique& t : out.techniques)
		for (const SEffectPass& p : t.passes)
			for (const SEffectState& s : p.states) {
				// Only the first error is recorded; later states are skipped.
				if (!r.error.empty() || s.param.empty())
					continue;
				const SEffectParam* param = FindEffectParam(out, s.param.c_str());
				if (!param)
					r.error = "line " + std::to_string(s.line) + ": state parameter '" + s.param + "' is not declared";
				else if ((s.kind == SEffectState::TEXTURE) != (param->type == PARAM_TEXTURE))
					r.error = "line " + std::to_string(s.line) + ": parameter '" + s.param + "' has the wrong type";
			}
	// The partly filled description is discarded, so callers never see half an effect.
	if (!r.error.empty()) {
		error = r.error;
		out = SEffectDesc();
		return false;
	}
	return true;
}

}  // namespace gfx
