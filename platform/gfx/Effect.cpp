// Effects: an effect file compiled into OpenGL programs, one per pass (one
// per named vertex shader for passes without a vertex shader of their own),
// with parameters kept here and uploaded at Pass when they changed.
#include "platform/gfx/EffectFile.h"
#include "platform/gfx/GfxPrivate.h"

#include <cstdio>
#include <cstring>

namespace gfx {

namespace {

// Next id given to a created effect. It cycles through 1..kMaxEffectIds, so an effect id is never
// 0.
uint32_t g_NextEffectId = 1;
// Upper bound for effect ids. GetVertexShader packs the id as id << 8 into a handle, and Pass
// recovers it by masking off kShaderHandleBit and shifting right by 8.
constexpr uint32_t kMaxEffectIds = 0x7FFFFF;
// Buffer size for uniform names read back from GL. GetActiveUniform counts the terminator in it,
// so longer names come back cut to 127 characters.
constexpr GLsizei kMaxUniformNameChars = 128;

// True for the states whose value is a float: fog start, fog end, fog density and the mip LOD
// bias. For these, Pass copies the parameter's float bits into the 32-bit state value instead of
// using its integer.
bool IsFloatState(const SEffectState& s)
{
	if (s.kind == SEffectState::RENDER)
		return s.state == RS_FOGSTART || s.state == RS_FOGEND || s.state == RS_FOGDENSITY;
	return s.kind == SEffectState::STAGE && s.state == TSS_MIPMAPLODBIAS;
}

// Whether a uniform of a GL type may be fed from a parameter already declared with the given type.
// Vector parameters also accept a scalar float. Int and bool accept each other, since Upload sends
// both through Uniform1i. Any other declared type fits nothing.
bool TypeFits(EParamType declared, GLenum type)
{
	switch (declared) {
	case PARAM_FLOAT:
		return type == GL_FLOAT;
	case PARAM_VECTOR:
		return type == GL_FLOAT_VEC2 || type == GL_FLOAT_VEC3 || type == GL_FLOAT_VEC4 || type == GL_FLOAT;
	case PARAM_MATRIX:
		return type == GL_FLOAT_MAT4;
	case PARAM_INT:
		return type == GL_INT || type == GL_BOOL;
	case PARAM_BOOL:
		return type == GL_BOOL || type == GL_INT;
	case PARAM_TEXTURE:
		return type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE;
	}
	return false;
}

// Gives the type for a parameter created for a uniform the file did not declare. It returns false
// for GL types no parameter holds, such as GL_FLOAT_MAT3, and that makes Introspect fail.
bool TypeOf(GLenum type, EParamType& out)
{
	switch (type) {
	case GL_FLOAT:
		out = PARAM_FLOAT;
		return true;
	case GL_FLOAT_VEC2:
	case GL_FLOAT_VEC3:
	case GL_FLOAT_VEC4:
		out = PARAM_VECTOR;
		return true;
	case GL_FLOAT_MAT4:
		out = PARAM_MATRIX;
		return true;
	case GL_INT:
		out = PARAM_INT;
		return true;
	case GL_BOOL:
		out = PARAM_BOOL;
		return true;
	case GL_SAMPLER_2D:
	case GL_SAMPLER_CUBE:
		out = PARAM_TEXTURE;
		return true;
	default:
		return false;
	}
}

}  // namespace

struct CEffect::SImpl
{
	// A parameter's index in params is the handle that callers pass to the setters and getters.
	struct SParam
	{
		std::string name;
		EParamType type = PARAM_FLOAT;
		// Float, vector and matrix values live here. ivalue holds int and bool, and the float
		// setters also keep it as value[0] truncated.
		float value[kMaxParamValues] = {};
		int32_t ivalue = 0;
		CBaseTexture* texture = nullptr;  // one reference
		// Bumped on each real change. It starts at 1 against a uniform's uploaded of 0, so the
		// first Pass always uploads.
		uint32_t version = 1;
	};
	// A non-sampler uniform of one program, tied to its parameter by index.
	struct SUniform
	{
		int param;
		GLint location;
		GLenum type;
		GLint size;
		// The parameter version last sent to this program. It is kept per program, so each vertex
		// shader variant uploads on its own.
		uint32_t uploaded;
	};
	// The unit is written into the sampler once, at Create. Pass only binds the parameter's
	// texture to that unit.
	struct SSampler
	{
		int param;
		uint32_t unit;
		bool fromState;  // a Texture state of the pass binds it
	};
	// A name of 0 marks a variant that failed to link. It stays in the list so that variant
	// indices keep matching vertex shader indices.
	struct SProgram
	{
		GLuint name = 0;
		std::vector<SUniform> uniforms;
		std::vector<SSampler> samplers;
	};
	struct SState
	{
		SEffectState state;
		// States that name an unknown parameter also get -1 from Find, so they use their literal
		// value.
		int param;  // -1: the value of the state
	};
	// A pass holds one program if it has its own vertex shader, otherwise one per named vertex
	// shader in vertexShaderNames order. Program i then matches the handle whose low byte is i +
	// 1.
	struct SPass
	{
		std::vector<SState> states;
		std::vector<SProgram> programs;
	};
	struct STechnique
	{
		std::string name;
		std::vector<SPass> passes;
		// Set to false when any program of the technique fails to link. FindNextValidTechnique
		// skips such techniques, but SetTechnique still accepts them.
		bool valid = true;
		// One byte per parameter, filled at the end of Create after introspection has added
		// parameters, and read by IsParameterUsed.
		std::vector<uint8_t> uses;
	};

	uint32_t id = 0;
	std::vector<SParam> params;
	std::vector<std::string> vertexShaderNames;
	std::vector<STechnique> techniques;
	// Index of the technique used by Begin, Pass and IsParameterUsed. It is 0 after Create.
	int current = 0;
	bool inBegin = false;

	// What the passes changed since Begin, with the values before.
	uint64_t savedRS = 0;
	// Indexed by render state, and valid only where savedRS has that bit set. The 64-bit mask
	// limits render states to below 64.
	uint32_t savedRSValue[RS_COUNT] = {};
	// Per stage, a bitmask of texture stage states saved by Pass. Their earlier values are kept in
	// savedTSSValue.
	uint32_t savedTSS[kMaxTextureStages] = {};
	uint32_t savedTSSValue[kMaxTextureStages][TSS_COUNT] = {};
	// One bit per unit whose earlier texture is held in savedTexture until End.
	uint32_t savedTextures = 0;
	CBaseTexture* savedTexture[kMaxTextureStages] = {};  // one reference each

	// The parameter of a handle, or null.
	SParam* At(int parameter)
	{
		// Handles are plain indices. A negative or past-the-end handle gives null, which every
		// setter and getter turns into a refusal.
		return parameter >= 0 && static_cast<size_t>(parameter) < params.size() ? &params[static_cast<size_t>(parameter)] : nullptr;
	}
	// Linear search by exact name. A null name gives -1, the same as not found.
	int Find(const char* name) const
	{
		if (!name)
			return -1;
		for (size_t i = 0; i < params.size(); ++i)
			if (params[i].name == name)
				return static_cast<int>(i);
		return -1;
	}
	int FindTechnique(const char* name) const
	{
		if (!name)
			return -1;
		for (size_t i = 0; i < techniques.size(); ++i)
			if (techniques[i].name == name)
				return static_cast<int>(i);
		return -1;
	}
};

namespace {

using SImplT = CEffect::SImpl;

// Reads the active uniforms of a linked program into its parameter table;
// false with the reason in error for a uniform that no parameter can hold.
bool Introspect(SImplT& e, SImplT::SProgram& program, const SEffectPass& pass, GLuint& bound, std::string& error)
{
	GLint count = 0;
	GL(GetProgramiv)(program.name, GL_ACTIVE_UNIFORMS, &count);
	// Units already taken by Texture states of this pass, so that automatically assigned samplers
	// avoid them. States on stages 0 and 2 give 0b101, so free samplers get units 1, then 3.
	uint32_t stateUnits = 0;
	for (const SEffectState& s : pass.states)
		if (s.kind == SEffectState::TEXTURE)
			stateUnits |= 1u << s.stage;
	uint32_t nextUnit = 0;
	for (GLint i = 0; i < count; ++i) {
		char name[kMaxUniformNameChars] = {};
		GLsizei length = 0;
		GLint size = 0;
		GLenum type = 0;
		// GL reports an array uniform as "name[0]", with size holding its element count.
		GL(GetActiveUniform)(program.name, static_cast<GLuint>(i), kMaxUniformNameChars, &length, &size, &type, name);
		const GLuint index = static_cast<GLuint>(i);
		GLint block = -1;
		GL(GetActiveUniformsiv)(program.name, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
		// Block members (index other than -1) are not set through glUniform. They are skipped, as
		// are built-in gl_ names and the other prefix, so none of them become parameters.
		if (block != -1 || strncmp(name, "kq", 2) == 0 || strncmp(name, "gl_", 3) == 0)
			continue;
		// Cuts the array suffix, so "weights[0]" matches the parameter "weights". The count stays
		// in size.
		if (char* bracket = strchr(name, '['))
			*bracket = '\0';
		int param = e.Find(name);
		// A uniform the file did not declare becomes a new parameter, zero-valued and typed from
		// GL.
		if (param < 0) {
			EParamType t = PARAM_FLOAT;
			if (!TypeOf(type, t)) {
				error = std::string("uniform '") + name + "' has a type that effect parameters do not hold";
				return false;
			}
			if (e.params.size() >= kMaxEffectParams * 2) {
				error = "too many parameters";
				return false;
			}
			SImplT::SParam p;
			p.name = name;
			p.type = t;
			e.params.push_back(p);
			param = static_cast<int>(e.params.size() - 1);
		} else if (!TypeFits(e.params[static_cast<size_t>(param)].type, type)) {
			error = std::string("parameter '") + name + "' does not fit the type of its uniform";
			return false;
		}
		// For an array, the location of the base name is that of element 0.
		const GLint location = GL(GetUniformLocation)(program.name, name);
		if (e.params[static_cast<size_t>(param)].type == PARAM_TEXTURE) {
			// A Texture state naming this parameter fixes its unit, and the last such state wins.
			// Otherwise the sampler takes the lowest unit not yet used by states or earlier
			// samplers.
			SImplT::SSampler sampler = {param, 0, false};
			for (const SEffectState& s : pass.states)
				if (s.kind == SEffectState::TEXTURE && s.param == name) {
					sampler.unit = s.stage;
					sampler.fromState = true;
				}
			if (!sampler.fromState) {
				while (nextUnit < kMaxTextureStages && (stateUnits & (1u << nextUnit)))
					++nextUnit;
				if (nextUnit >= kMaxTextureStages) {
					error = "a pass samples more than 8 textures";
					return false;
				}
				sampler.unit = nextUnit;
				stateUnits |= 1u << nextUnit;
			}
			// Uniform1i writes to the program in use, so the program is bound first. bound avoids
			// redundant UseProgram calls and is written back to the device at the end of Create.
			if (bound != program.name) {
				GL(UseProgram)(program.name);
				bound = program.name;
			}
			GL(Uniform1i)(location, static_cast<GLint>(sampler.unit));
			program.samplers.push_back(sampler);
			continue;
		}
		// uploaded starts at 0, below any parameter version, so the first Pass sends the value.
		program.uniforms.push_back({param, location, type, size, 0});
	}
	return true;
}

// Array uploads read consecutive floats from value, capped at 16 floats: a vec3[10] sends 5
// elements, 15 floats. A matrix array sends only its first matrix. Int, bool and any other type go
// through Uniform1i with ivalue.
void Upload(const SImplT::SParam& p, SImplT::SUniform& u)
{
	switch (u.type) {
	case GL_FLOAT:
		GL(Uniform1fv)(u.location, u.size < 16 ? u.size : 16, p.value);
		break;
	case GL_FLOAT_VEC2:
		GL(Uniform2fv)(u.location, u.size < 8 ? u.size : 8, p.value);
		break;
	case GL_FLOAT_VEC3:
		GL(Uniform3fv)(u.location, u.size < 5 ? u.size : 5, p.value);
		break;
	case GL_FLOAT_VEC4:
		GL(Uniform4fv)(u.location, u.size < 4 ? u.size : 4, p.value);
		break;
	case GL_FLOAT_MAT4:
		GL(UniformMatrix4fv)(u.location, 1, GL_FALSE, p.value);
		break;
	default:
		GL(Uniform1i)(u.location, p.ivalue);
		break;
	}
	u.uploaded = p.version;
	++g_Counters.uniformUploads;
}

}  // namespace

// The effect holds a device reference for its whole life. The destructor releases it last.
CEffect::CEffect(CDevice* device) : m_pDevice(device), m_p(new SImpl())
{
	m_pDevice->AddRef();
}

CEffect::~CEffect()
{
	// End restores the saved states and drops the references to saved textures before teardown.
	if (m_p->inBegin)
		End();
	CDevice::SImpl& d = *m_pDevice->m_p;
	for (SImpl::STechnique& t : m_p->techniques)
		for (SImpl::SPass& pass : t.passes)
			for (SImpl::SProgram& program : pass.programs)
				if (program.name) {
					// The device's cached program names are cleared before deletion, so the device
					// does not treat a deleted name as still bound.
					if (d.boundProgram == program.name)
						d.boundProgram = 0;
					if (m_pDevice->m_uEffectProgram == program.name)
						m_pDevice->m_uEffectProgram = 0;
					GL(DeleteProgram)(program.name);
				}
	for (SImpl::SParam& p : m_p->params)
		if (p.texture)
			p.texture->Release();
	delete m_p;
	m_pDevice->Release();
}

// Parses the text and builds parameters from the declarations. Named vertex shaders are compiled
// once. Each pass's fragment shader is then linked with its own vertex shader or with each named
// one, and every linked program is introspected. Compile and introspection errors fail the whole
// call: errors gets the message, the effect is released and *out stays null. A link failure only
// marks its technique invalid.
uint32_t CEffect::Create(CDevice* device, const char* text, size_t size, CEffect** out, std::string* errors)
{
	if (!out)
		return Refuse("GL_INVALID_VALUE: no result pointer");
	*out = nullptr;
	SEffectDesc desc;
	std::string error;
	if (!ParseEffectFile(text, size, desc, error)) {
		if (errors)
			*errors = error;
		return ERR_FAIL;
	}
	auto* effect = new CEffect(device);
	SImpl& e = *effect->m_p;
	e.id = g_NextEffectId;
	// Wraps to 1 after the bound: with g_NextEffectId at kMaxEffectIds, kMaxEffectIds %
	// kMaxEffectIds + 1 gives 1.
	g_NextEffectId = g_NextEffectId % kMaxEffectIds + 1;
	for (const SEffectParam& p : desc.params) {
		SImpl::SParam param;
		param.name = p.name;
		param.type = p.type;
		memcpy(param.value, p.value, sizeof param.value);
		// ivalue starts as value[0] truncated, so an int declared as 3 reads back as 3.
		param.ivalue = static_cast<int32_t>(p.value[0]);
		e.params.push_back(param);
	}
	// Starts from the device's cached program so Introspect's bind tracking matches GL.
	GLuint bound = device->m_p->boundProgram;
	std::string failure;
	// Named vertex shaders first, each compiled once.
	std::vector<GLuint> namedShaders;
	for (const SEffectVertexShader& v : desc.vertexShaders) {
		std::string log;
		const GLuint shader = CompileShader(GL_VERTEX_SHADER, kVertexPrelude, v.source.text, v.source.line, nullptr, &log);
		if (!shader) {
			failure = "vertex shader '" + v.name + "':\n" + log;
			break;
		}
		namedShaders.push_back(shader);
		e.vertexShaderNames.push_back(v.name);
	}
	// The failure.empty() tests stop both loops after the first error.
	for (size_t ti = 0; failure.empty() && ti < desc.techniques.size(); ++ti) {
		const SEffectTechnique& td = desc.techniques[ti];
		SImpl::STechnique t;
		t.name = td.name;
		for (size_t pi = 0; failure.empty() && pi < td.passes.size(); ++pi) {
			const SEffectPass& pd = td.passes[pi];
			SImpl::SPass pass;
			for (const SEffectState& s : pd.states)
				pass.states.push_back({s, s.param.empty() ? -1 : e.Find(s.param.c_str())});
			std::string log;
			const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, kFragmentPrelude, pd.fragment.text, pd.fragment.line,
			                                      kFragmentEpilogue, &log);
			if (!fragment) {
				failure = "technique '" + td.name + "' pass " + std::to_string(pi) + " fragment:\n" + log;
				break;
			}
			std::vector<GLuint> vertices;
			GLuint own = 0;
			// A nonzero line marks a pass that has its own vertex shader.
			if (pd.vertex.line != 0) {
				own = CompileShader(GL_VERTEX_SHADER, kVertexPrelude, pd.vertex.text, pd.vertex.line, nullptr, &log);
				if (!own) {
					GL(DeleteShader)(fragment);
					failure = "technique '" + td.name + "' pass " + std::to_string(pi) + " vertex:\n" + log;
					break;
				}
				vertices.push_back(own);
			} else {
				// The named shaders are shared, so they are deleted only after all passes have
				// linked. A pass with neither kind of vertex shader gets no programs, and Pass
				// refuses it.
				vertices = namedShaders;
			}
			for (GLuint vs : vertices) {
				SImpl::SProgram program;
				std::string linkLog;
				program.name = LinkProgram(vs, fragment, &linkLog);
				if (!program.name) {
					// A pass that does not link makes its technique invalid,
					// not the file.
					t.valid = false;
					fprintf(stderr, "gfx: technique '%s' pass %zu does not link: %s\n", td.name.c_str(), pi, linkLog.c_str());
				} else if (!Introspect(e, program, pd, bound, failure)) {
					failure = "technique '" + td.name + "' pass " + std::to_string(pi) + ": " + failure;
					GL(DeleteProgram)(program.name);
					break;
				}
				pass.programs.push_back(std::move(program));
			}
			// The shaders can go once linking is done, since the programs keep what they need.
			if (own)
				GL(DeleteShader)(own);
			GL(DeleteShader)(fragment);
			t.passes.push_back(std::move(pass));
		}
		e.techniques.push_back(std::move(t));
	}
	for (GLuint shader : namedShaders)
		GL(DeleteShader)(shader);
	device->m_p->boundProgram = bound;
	if (!failure.empty()) {
		if (errors)
			*errors = failure;
		effect->Release();
		return ERR_FAIL;
	}
	// What each technique uses: its uniforms and the parameters of its states.
	for (SImpl::STechnique& t : e.techniques) {
		// Sized here because introspection may have added parameters after the declared ones.
		t.uses.assign(e.params.size(), 0);
		for (const SImpl::SPass& pass : t.passes) {
			for (const SImpl::SState& s : pass.states)
				if (s.param >= 0)
					t.uses[static_cast<size_t>(s.param)] = 1;
			for (const SImpl::SProgram& program : pass.programs) {
				for (const SImpl::SUniform& u : program.uniforms)
					t.uses[static_cast<size_t>(u.param)] = 1;
				for (const SImpl::SSampler& s : program.samplers)
					t.uses[static_cast<size_t>(s.param)] = 1;
			}
		}
	}
	e.current = 0;
	*out = effect;
	return OK;
}

uint32_t CEffect::GetTechniqueCount() const { return static_cast<uint32_t>(m_p->techniques.size()); }

const char* CEffect::GetTechniqueName(uint32_t index) const
{
	return index < m_p->techniques.size() ? m_p->techniques[index].name.c_str() : nullptr;
}

// The search includes the start technique itself. With A invalid and B valid, starting at "A"
// finds B, and starting at "B" also finds B. A null start searches from the first technique; an
// unknown one gives ERR_NOTFOUND.
uint32_t CEffect::FindNextValidTechnique(const char* start, const char** found) const
{
	if (found)
		*found = nullptr;
	int from = 0;
	if (start) {
		from = m_p->FindTechnique(start);
		if (from < 0)
			return ERR_NOTFOUND;
	}
	for (size_t i = static_cast<size_t>(from); i < m_p->techniques.size(); ++i)
		if (m_p->techniques[i].valid) {
			if (found)
				*found = m_p->techniques[i].name.c_str();
			return OK;
		}
	return ERR_NOTFOUND;
}

uint32_t CEffect::SetTechnique(const char* name)
{
	const int index = m_p->FindTechnique(name);
	if (index < 0)
		return Refuse("GL_INVALID_VALUE: no such technique");
	if (m_p->inBegin)
		return Refuse("GL_INVALID_OPERATION: technique change between Begin and End");
	m_p->current = index;
	return OK;
}

const char* CEffect::GetCurrentTechnique() const { return m_p->techniques[static_cast<size_t>(m_p->current)].name.c_str(); }

bool CEffect::IsParameterUsed(int parameter) const
{
	const SImpl::STechnique& t = m_p->techniques[static_cast<size_t>(m_p->current)];
	// Unknown handles, including -1 from a failed Find, give false.
	return parameter >= 0 && static_cast<size_t>(parameter) < t.uses.size() && t.uses[static_cast<size_t>(parameter)];
}

bool CEffect::IsParameterUsed(const char* name) const { return IsParameterUsed(m_p->Find(name)); }

int CEffect::FindParameter(const char* name) const { return m_p->Find(name); }

uint32_t CEffect::GetParameterType(int parameter) const
{
	const SImpl::SParam* at = m_p->At(parameter);
	return at ? at->type : PARAM_FLOAT;
}

uint32_t CEffect::SetMatrix(int parameter, const float matrix[16])
{
	SImpl::SParam* at = m_p->At(parameter);
	if (!at || !matrix)
		return Refuse("GL_INVALID_VALUE: no such parameter");
	SImpl::SParam& p = *at;
	// Only a real change bumps the version, so setting the same matrix again causes no upload. The
	// type is not checked and ivalue is left unchanged.
	if (memcmp(p.value, matrix, 16 * sizeof(float)) != 0) {
		memcpy(p.value, matrix, 16 * sizeof(float));
		++p.version;
	}
	return OK;
}

uint32_t CEffect::SetVector(int parameter, const float vector[4])
{
	SImpl::SParam* at = m_p->At(parameter);
	if (!at || !vector)
		return Refuse("GL_INVALID_VALUE: no such parameter");
	SImpl::SParam& p = *at;
	if (memcmp(p.value, vector, 4 * sizeof(float)) != 0) {
		memcpy(p.value, vector, 4 * sizeof(float));
		// ivalue truncates x, so 2.7 gives 2. Slots 4 and up keep earlier values, such as the rest
		// of a matrix.
		p.ivalue = static_cast<int32_t>(vector[0]);
		++p.version;
	}
	return OK;
}

uint32_t CEffect::SetFloat(int parameter, float value)
{
	// Zeros y, z and w, so a vector parameter set through this reads (value, 0, 0, 0).
	const float v[4] = {value, 0.0f, 0.0f, 0.0f};
	return SetVector(parameter, v);
}

uint32_t CEffect::SetInt(int parameter, int32_t value)
{
	SImpl::SParam* at = m_p->At(parameter);
	if (!at)
		return Refuse("GL_INVALID_VALUE: no such parameter");
	SImpl::SParam& p = *at;
	// Both fields are checked, because a float setter can leave them apart. After SetFloat(2.5),
	// ivalue is 2, and SetInt(2) still changes value[0] from 2.5 to 2.0.
	if (p.ivalue != value || p.value[0] != static_cast<float>(value)) {
		p.ivalue = value;
		p.value[0] = static_cast<float>(value);
		++p.version;
	}
	return OK;
}

uint32_t CEffect::SetTexture(int parameter, CBaseTexture* texture)
{
	SImpl::SParam* at = m_p->At(parameter);
	if (!at)
		return Refuse("GL_INVALID_VALUE: no such parameter");
	SImpl::SParam& p = *at;
	if (p.type != PARAM_TEXTURE)
		return Refuse("GL_INVALID_OPERATION: the parameter is not a texture");
	if (p.texture == texture)
		return OK;
	// The new texture is referenced before the old one is released. Null clears the parameter, and
	// setting the same pointer again bumps nothing.
	if (texture)
		texture->AddRef();
	if (p.texture)
		p.texture->Release();
	p.texture = texture;
	++p.version;
	return OK;
}

uint32_t CEffect::GetFloat(int parameter, float& out) const
{
	const SImpl::SParam* at = m_p->At(parameter);
	if (!at)
		return Refuse("GL_INVALID_VALUE: no such parameter");
	const SImpl::SParam& p = *at;
	// Int and bool read back from ivalue, and every other type from value[0].
	out = p.type == PARAM_INT || p.type == PARAM_BOOL ? static_cast<float>(p.ivalue) : p.value[0];
	return OK;
}

uint32_t CEffect::GetInt(int parameter, int32_t& out) const
{
	const SImpl::SParam* at = m_p->At(parameter);
	if (!at)
		return Refuse("GL_INVALID_VALUE: no such parameter");
	// Returns ivalue whatever the type. For a matrix, that is the value set at Create.
	out = at->ivalue;
	return OK;
}

uint32_t CEffect::GetVertexShader(const char* name) const
{
	if (!name)
		return 0;
	for (size_t i = 0; i < m_p->vertexShaderNames.size(); ++i)
		if (m_p->vertexShaderNames[i] == name)
			return kShaderHandleBit | m_p->id << 8 | static_cast<uint32_t>(i + 1);
	return 0;
}

uint32_t CEffect::Begin(uint32_t* passes)
{
	if (m_p->inBegin)
		return Refuse("GL_INVALID_OPERATION: Begin inside Begin");
	// Begin only marks the start. Earlier device values are saved lazily, the first time Pass
	// changes each one.
	m_p->inBegin = true;
	if (passes)
		*passes = static_cast<uint32_t>(m_p->techniques[static_cast<size_t>(m_p->current)].passes.size());
	return OK;
}

uint32_t CEffect::Pass(uint32_t index)
{
	SImpl& e = *m_p;
	if (!e.inBegin)
		return Refuse("GL_INVALID_OPERATION: Pass outside Begin");
	SImpl::STechnique& t = e.techniques[static_cast<size_t>(e.current)];
	if (index >= t.passes.size())
		return Refuse("GL_INVALID_VALUE: no such pass");
	SImpl::SPass& pass = t.passes[index];
	size_t variant = 0;
	const uint32_t vs = m_pDevice->GetVertexShader();
	// Uses the variant only if the device's vertex shader is a handle from this effect. A handle
	// with low byte 2 picks program 1; anything else, or an out-of-range index, uses program 0.
	if (pass.programs.size() > 1 && (vs & kShaderHandleBit) && ((vs & ~kShaderHandleBit) >> 8) == e.id) {
		const size_t named = (vs & 0xFF) - 1;
		if (named < pass.programs.size())
			variant = named;
	}
	if (pass.programs.empty() || !pass.programs[variant].name) {
		// The program is unbound so that later draws do not use a stale program from an earlier
		// pass.
		m_pDevice->UseProgram(0);
		return Refuse("GL_INVALID_OPERATION: the pass did not link");
	}
	SImpl::SProgram& program = pass.programs[variant];
	m_pDevice->UseProgram(program.name);

	for (const SImpl::SState& s : pass.states) {
		const SEffectState& st = s.state;
		uint32_t value = st.value;
		const SImpl::SParam* param = s.param >= 0 ? &e.params[static_cast<size_t>(s.param)] : nullptr;
		// A state tied to a parameter takes that parameter's current value in place of its
		// literal: the raw float bits for float states, ivalue for the others.
		if (param && st.kind != SEffectState::TEXTURE) {
			if (IsFloatState(st))
				memcpy(&value, &param->value[0], sizeof value);
			else
				value = static_cast<uint32_t>(param->ivalue);
		}
		switch (st.kind) {
		case SEffectState::RENDER:
			// Saved only the first time in each Begin, so End restores the value from before Begin
			// and not one set by an earlier pass.
			if (!(e.savedRS & (1ull << st.state))) {
				e.savedRS |= 1ull << st.state;
				e.savedRSValue[st.state] = m_pDevice->GetRenderState(static_cast<ERenderState>(st.state));
			}
			m_pDevice->SetRenderState(static_cast<ERenderState>(st.state), value);
			break;
		case SEffectState::STAGE:
			if (!(e.savedTSS[st.stage] & (1u << st.state))) {
				e.savedTSS[st.stage] |= 1u << st.state;
				e.savedTSSValue[st.stage][st.state] =
				    m_pDevice->GetTextureStageState(st.stage, static_cast<ETextureStageState>(st.state));
			}
			m_pDevice->SetTextureStageState(st.stage, static_cast<ETextureStageState>(st.state), value);
			break;
		case SEffectState::TEXTURE:
			break;  // with the samplers below, which know the parameter's texture
		}
	}
	for (const SImpl::SSampler& sampler : program.samplers) {
		const uint32_t unit = sampler.unit;
		if (!(e.savedTextures & (1u << unit))) {
			e.savedTextures |= 1u << unit;
			// The earlier texture gets an extra reference so it outlives its rebinding until End
			// restores it.
			e.savedTexture[unit] = m_pDevice->GetTexture(unit);
			if (e.savedTexture[unit])
				e.savedTexture[unit]->AddRef();
		}
		m_pDevice->SetTexture(unit, e.params[static_cast<size_t>(sampler.param)].texture);
	}
	for (SImpl::SUniform& u : program.uniforms) {
		const SImpl::SParam& p = e.params[static_cast<size_t>(u.param)];
		// Only parameters whose version moved since this program's last upload are sent.
		if (u.uploaded != p.version)
			Upload(p, u);
	}
	return OK;
}

uint32_t CEffect::End()
{
	SImpl& e = *m_p;
	if (!e.inBegin)
		return Refuse("GL_INVALID_OPERATION: End without Begin");
	e.inBegin = false;
	// Walks the set bits from lowest to highest: ctz finds the lowest, and saved &= saved - 1
	// clears it. savedRS = 0b1010 restores states 1, then 3.
	for (uint64_t saved = e.savedRS; saved; saved &= saved - 1) {
		const uint32_t s = static_cast<uint32_t>(__builtin_ctzll(saved));
		m_pDevice->SetRenderState(static_cast<ERenderState>(s), e.savedRSValue[s]);
	}
	e.savedRS = 0;
	for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage) {
		for (uint32_t saved = e.savedTSS[stage]; saved; saved &= saved - 1) {
			const uint32_t s = static_cast<uint32_t>(__builtin_ctz(saved));
			m_pDevice->SetTextureStageState(stage, static_cast<ETextureStageState>(s), e.savedTSSValue[stage][s]);
		}
		e.savedTSS[stage] = 0;
		// Rebinds the earlier texture, then drops the reference taken in Pass.
		if (e.savedTextures & (1u << stage)) {
			m_pDevice->SetTexture(stage, e.savedTexture[stage]);
			if (e.savedTexture[stage])
				e.savedTexture[stage]->Release();
			e.savedTexture[stage] = nullptr;
		}
	}
	e.savedTextures = 0;
	// The program is unbound because the states it ran under have just been undone.
	m_pDevice->UseProgram(0);
	return OK;
}

uint32_t CEffect::OnLostDevice()
{
	// Texture references are dropped and versions bumped. Until textures are set again, Pass binds
	// null to those samplers. Programs and other values stay as they are.
	for (SImpl::SParam& p : m_p->params)
		if (p.texture) {
			p.texture->Release();
			p.texture = nullptr;
			++p.version;
		}
	++m_uLost;
	return OK;
}

uint32_t CEffect::OnResetDevice()
{
	// Only counts the reset. Textures dropped at OnLostDevice are not restored here.
	++m_uReset;
	return OK;
}

}  // namespace gfx
