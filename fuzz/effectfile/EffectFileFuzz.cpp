// Reads the input as an effect file; a file that is read must keep every
// limit and name only declared parameters, and reading it again gives the
// same description.
#include "platform/gfx/EffectFile.h"
#include "platform/gfx/Gfx.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition)
{
	if (!condition)
		abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const char* text = reinterpret_cast<const char*>(data);
	gfx::SEffectDesc desc;
	std::string error;
	// The length is passed along with the text because the input has no terminating NUL.
	if (!gfx::ParseEffectFile(text, size, desc, error)) {
		// A failed parse must give an error that starts with "line " and must leave the
		// description empty.
		Require(error.rfind("line ", 0) == 0);
		Require(desc.techniques.empty() && desc.params.empty());
		return 0;
	}
	Require(error.empty());
	Require(!desc.techniques.empty() && desc.techniques.size() <= gfx::kMaxTechniques);
	Require(desc.params.size() <= gfx::kMaxEffectParams);
	Require(desc.vertexShaders.size() <= gfx::kMaxVertexShaders);
	for (const gfx::SEffectTechnique& t : desc.techniques) {
		Require(!t.passes.empty() && t.passes.size() <= gfx::kMaxPasses);
		Require(!t.name.empty() && t.name.size() <= gfx::kMaxEffectNameChars);
		for (const gfx::SEffectPass& p : t.passes) {
			Require(p.states.size() <= gfx::kMaxPassStates);
			Require(p.fragment.text.size() <= gfx::kMaxShaderChars && p.vertex.text.size() <= gfx::kMaxShaderChars);
			// A pass with a vertex line of 0 is accepted only when the file declares vertex
			// shaders.
			Require(p.vertex.line != 0 || !desc.vertexShaders.empty());
			for (const gfx::SEffectState& s : p.states) {
				Require(s.stage < gfx::kMaxTextureStages);
				Require(s.kind != gfx::SEffectState::RENDER || s.state < gfx::RS_COUNT);
				Require(s.kind != gfx::SEffectState::STAGE || s.state < gfx::TSS_COUNT);
				// Any parameter a state names must be found among the declared parameters.
				Require(s.param.empty() || gfx::FindEffectParam(desc, s.param.c_str()) != nullptr);
				Require(s.kind != gfx::SEffectState::TEXTURE || !s.param.empty());
			}
		}
	}
	gfx::SEffectDesc again;
	std::string error2;
	// Parsing the same bytes again must succeed and give the same numbers of techniques and
	// parameters.
	Require(gfx::ParseEffectFile(text, size, again, error2));
	Require(again.techniques.size() == desc.techniques.size() && again.params.size() == desc.params.size());
	return 0;
}
