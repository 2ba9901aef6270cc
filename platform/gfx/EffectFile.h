// The effect file: one XML file per effect, read into a description that
// CEffect compiles. Effect files come from mods, so every count and size is
// a named limit and anything unknown is an error with its line:
//
//   <effect>
//     <param name="ZBufferMode" type="int" value="1"/>
//     <param name="World" type="matrix"/>
//     <vertexshader name="SkinDeform4"> GLSL </vertexshader>
//     <technique name="t0">
//       <pass>
//         <state name="ZEnable" param="ZBufferMode"/>
//         <state name="AlphaBlendEnable" value="True"/>
//         <state name="Texture" stage="0" param="tex0"/>
//         <state name="MinFilter" stage="0" value="Linear"/>
//         <vertex> GLSL 3.30 </vertex>
//         <fragment> GLSL 3.30 </fragment>
//       </pass>
//     </technique>
//   </effect>
//
// Parameter types: float, int, bool, vector (four floats), matrix (sixteen,
// rows first), texture. A pass without <vertex> takes one of the effect's
// named vertex shaders. No OpenGL is needed to read a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

constexpr size_t kMaxEffectFileBytes = 1u << 20;
constexpr uint32_t kMaxEffectParams = 128;
constexpr uint32_t kMaxTechniques = 64;
constexpr uint32_t kMaxPasses = 16;
constexpr uint32_t kMaxPassStates = 64;
constexpr uint32_t kMaxVertexShaders = 16;
constexpr uint32_t kMaxEffectNameChars = 63;
constexpr uint32_t kMaxShaderChars = 65536;
constexpr uint32_t kMaxParamValues = 16;

enum EParamType : uint32_t
{
	PARAM_FLOAT,
	PARAM_INT,
	PARAM_BOOL,
	PARAM_VECTOR,
	PARAM_MATRIX,
	PARAM_TEXTURE,
};

struct SEffectParam
{
	std::string name;
	EParamType type = PARAM_FLOAT;
	float value[kMaxParamValues] = {};
	int line = 0;
};

struct SEffectState
{
	enum EKind : uint32_t
	{
		RENDER,   // a render state
		STAGE,    // a texture stage (sampler) state of a stage
		TEXTURE,  // the texture of a stage, always from a parameter
	};
	EKind kind = RENDER;
	uint32_t state = 0;  // ERenderState or ETextureStageState
	uint32_t stage = 0;
	uint32_t value = 0;
	std::string param;   // the value comes from this parameter when set
	int line = 0;
};

struct SEffectSource
{
	std::string text;
	int line = 0;  // file line of the text's first line
};

struct SEffectPass
{
	std::vector<SEffectState> states;
	SEffectSource vertex;  // empty: a named vertex shader of the effect
	SEffectSource fragment;
	int line = 0;
};

struct SEffectTechnique
{
	std::string name;
	std::vector<SEffectPass> passes;
	int line = 0;
};

struct SEffectVertexShader
{
	std::string name;
	SEffectSource source;
};

struct SEffectDesc
{
	std::vector<SEffectParam> params;
	std::vector<SEffectVertexShader> vertexShaders;
	std::vector<SEffectTechnique> techniques;
};

// False with "line N: ..." in error when the text is not a valid effect file.
bool ParseEffectFile(const char* text, size_t size, SEffectDesc& out, std::string& error);

// The parameter of that name, or null.
const SEffectParam* FindEffectParam(const SEffectDesc& desc, const char* name);

}  // namespace gfx
