// The names of render and texture stage states and of their symbolic values,
// as effect files write them. No OpenGL here: the effect file reader uses it.
#include "platform/gfx/Gfx.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace gfx {

namespace {

// Pairs a word as effect files spell it with the number it stands for; each table below is an
// array of these, searched front to back.
struct SName
{
	// A terminated spelling that Find compares with strcasecmp.
	const char* name;
	// The state enumerator or symbolic number for the name; Find hands it back cast to int.
	uint32_t value;
};

constexpr SName kRenderStates[] = {
    {"ZEnable", RS_ZENABLE},
    {"FillMode", RS_FILLMODE},
    {"ZWriteEnable", RS_ZWRITEENABLE},
    {"AlphaTestEnable", RS_ALPHATESTENABLE},
    {"SrcBlend", RS_SRCBLEND},
    {"DestBlend", RS_DESTBLEND},
    {"CullMode", RS_CULLMODE},
    {"ZFunc", RS_ZFUNC},
    {"AlphaRef", RS_ALPHAREF},
    {"AlphaFunc", RS_ALPHAFUNC},
    {"AlphaBlendEnable", RS_ALPHABLENDENABLE},
    {"FogEnable", RS_FOGENABLE},
    {"FogColor", RS_FOGCOLOR},
    {"FogTableMode", RS_FOGTABLEMODE},
    {"FogStart", RS_FOGSTART},
    {"FogEnd", RS_FOGEND},
    {"FogDensity", RS_FOGDENSITY},
    {"RangeFogEnable", RS_RANGEFOGENABLE},
    {"StencilEnable", RS_STENCILENABLE},
    {"StencilFail", RS_STENCILFAIL},
    {"StencilZFail", RS_STENCILZFAIL},
    {"StencilPass", RS_STENCILPASS},
    {"StencilFunc", RS_STENCILFUNC},
    {"StencilRef", RS_STENCILREF},
    {"StencilMask", RS_STENCILMASK},
    {"StencilWriteMask", RS_STENCILWRITEMASK},
    {"TextureFactor", RS_TEXTUREFACTOR},
    {"Lighting", RS_LIGHTING},
    {"Ambient", RS_AMBIENT},
    {"FogVertexMode", RS_FOGVERTEXMODE},
    {"ColorVertex", RS_COLORVERTEX},
    {"ColorWriteEnable", RS_COLORWRITEENABLE},
    {"BlendOp", RS_BLENDOP},
    {"ShadeMode", RS_SHADEMODE},
    {"DitherEnable", RS_DITHERENABLE},
    {"SpecularEnable", RS_SPECULARENABLE},
    {"NormalizeNormals", RS_NORMALIZENORMALS},
    {"ZBias", RS_ZBIAS},
};
// Ties the table to RS_COUNT. It checks only the count, so a repeated entry with another one left
// out would still compile.
static_assert(sizeof kRenderStates / sizeof kRenderStates[0] == RS_COUNT);

constexpr SName kStageStates[] = {
    {"ColorOp", TSS_COLOROP},
    {"ColorArg1", TSS_COLORARG1},
    {"ColorArg2", TSS_COLORARG2},
    {"AlphaOp", TSS_ALPHAOP},
    {"AlphaArg1", TSS_ALPHAARG1},
    {"AlphaArg2", TSS_ALPHAARG2},
    {"TexCoordIndex", TSS_TEXCOORDINDEX},
    {"AddressU", TSS_ADDRESSU},
    {"AddressV", TSS_ADDRESSV},
    {"AddressW", TSS_ADDRESSW},
    {"BorderColor", TSS_BORDERCOLOR},
    {"MagFilter", TSS_MAGFILTER},
    {"MinFilter", TSS_MINFILTER},
    {"MipFilter", TSS_MIPFILTER},
    {"MipMapLodBias", TSS_MIPMAPLODBIAS},
    {"MaxMipLevel", TSS_MAXMIPLEVEL},
    {"MaxAnisotropy", TSS_MAXANISOTROPY},
};
// The same count check for the texture stage states, against TSS_COUNT.
static_assert(sizeof kStageStates / sizeof kStageStates[0] == TSS_COUNT);

// Symbolic values; where a word means different numbers for different
// states ("None" is a cull mode and a filter), the more common one wins and
// effect files can always write the number.
constexpr SName kValues[] = {
    {"False", 0},
    {"True", 1},
    // Comparisons.
    {"Never", 1},
    {"Less", 2},
    {"Equal", 3},
    {"LessEqual", 4},
    {"Greater", 5},
    {"NotEqual", 6},
    {"GreaterEqual", 7},
    {"Always", 8},
    // Blend factors.
    {"Zero", 1},
    {"One", 2},
    {"SrcColor", 3},
    {"InvSrcColor", 4},
    {"SrcAlpha", 5},
    {"InvSrcAlpha", 6},
    {"DestAlpha", 7},
    {"InvDestAlpha", 8},
    {"DestColor", 9},
    {"InvDestColor", 10},
    {"SrcAlphaSat", 11},
    {"BothSrcAlpha", 12},
    {"BothInvSrcAlpha", 13},
    // Blend operations.
    {"Add", 1},
    {"Subtract", 2},
    {"RevSubtract", 3},
    {"Min", 4},
    {"Max", 5},
    // Cull and fill modes.
    {"None", 1},
    {"CW", 2},
    {"CCW", 3},
    {"Point", 1},
    {"Wireframe", 2},
    {"Solid", 3},
    // Stencil operations.
    {"Keep", 1},
    {"Replace", 3},
    {"IncrSat", 4},
    {"DecrSat", 5},
    {"Invert", 6},
    {"Incr", 7},
    {"Decr", 8},
    // Filters and addressing.
    {"Linear", 2},
    {"Anisotropic", 3},
    {"Wrap", 1},
    {"Mirror", 2},
    {"Clamp", 3},
    {"Border", 4},
    // Stage operations and arguments.
    {"Disable", 1},
    {"SelectArg1", 2},
    {"SelectArg2", 3},
    {"Modulate", 4},
    {"Modulate2x", 5},
    {"Diffuse", 0},
    {"Current", 1},
    {"Texture", 2},
    {"TFactor", 3},
};

// Scans the table in order and compares without regard to case, so "cullmode" matches "CullMode".
// It returns the first matching entry's value cast to int. It returns -1 for a null name or no
// match, and callers read -1 as "not found".
template <size_t N>
int Find(const SName (&table)[N], const char* name)
{
	if (!name)
		return -1;
	for (const SName& entry : table)
		if (strcasecmp(entry.name, name) == 0)
			return static_cast<int>(entry.value);
	return -1;
}

}  // namespace

// An effect file's render state name to its RS_ number, or -1 when no entry matches.
int FindRenderState(const char* name) { return Find(kRenderStates, name); }
// An effect file's texture stage state name to its TSS_ number, or -1 when no entry matches.
int FindTextureStageState(const char* name) { return Find(kStageStates, name); }

// Tries three readings in order: a symbolic word from kValues, then a whole integer, then a float
// stored by its bits. out is written only on success, and false leaves it untouched.
bool ParseStateValue(const char* text, uint32_t& out)
{
	// Null and empty text fail here, before Find or either number parser sees it.
	if (!text || !*text)
		return false;
	// Words win over numbers, so "True" gives 1 and "SrcAlpha" gives 5 without reaching strtoll.
	const int symbol = Find(kValues, text);
	if (symbol >= 0) {
		out = static_cast<uint32_t>(symbol);
		return true;
	}
	// strtoll does not clear errno on success, so it is zeroed first; otherwise an earlier error
	// would reject a good number.
	errno = 0;
	char* end = nullptr;
	// Base 0 takes decimal, 0x hex and leading-zero octal, so a colour can be written
	// "0xFF102030".
	const long long number = strtoll(text, &end, 0);
	// The whole text must be consumed, so "1.5" fails here and goes on to strtof. Negatives down
	// to INT32_MIN wrap, so "-1" stores 0xFFFFFFFF.
	if (errno == 0 && end != text && *end == '\0' && number >= INT32_MIN && number <= UINT32_MAX) {
		out = static_cast<uint32_t>(number);
		return true;
	}
	// Floats (fog distances) go by their bits.
	errno = 0;
	// Any text strtof reads completely is accepted. For example, "1.0" stores the IEEE single bits
	// 0x3F800000, and strtof also reads "inf" and "nan".
	const float f = strtof(text, &end);
	if (errno == 0 && end != text && *end == '\0') {
		static_assert(sizeof f == sizeof out);
		// Copies the float's bytes into out rather than converting the value, so the device
		// receives the bit pattern.
		__builtin_memcpy(&out, &f, sizeof out);
		return true;
	}
	return false;
}

// Adds up bytes per vertex: the size chosen by the position field, a fixed size for each optional
// component bit, then each texture set's coordinates. For kScreenFvf (FVF_XYZRHW | FVF_DIFFUSE),
// that is 16 + 4 = 20.
uint32_t FvfVertexSize(uint32_t fvf)
{
	uint32_t size = 0;
	switch (fvf & FVF_POSITION_MASK) {
	case FVF_XYZ:
		size = 12;
		break;
	case FVF_XYZRHW:
		size = 16;
		break;
	case 0x6:
	case 0x8:
	case 0xA:
	case 0xC:
	case 0xE:  // position with 1 to 5 blend weights
		// Each step of 2 above 0x4 adds one 4-byte weight to the 12-byte position: 0x6 gives 12 +
		// 4*1 = 16, and 0xE gives 12 + 4*5 = 32.
		size = 12 + 4 * (((fvf & FVF_POSITION_MASK) - 0x4) / 2);
		break;
	// A position code not listed here contributes no bytes, though the other components are still
	// counted.
	default:
		break;
	}
	if (fvf & FVF_NORMAL)
		size += 12;
	if (fvf & FVF_PSIZE)
		size += 4;
	if (fvf & FVF_DIFFUSE)
		size += 4;
	if (fvf & FVF_SPECULAR)
		size += 4;
	// A set count read from the field is capped at 8 by the loop condition.
	const uint32_t sets = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
	for (uint32_t set = 0; set < sets && set < 8; ++set) {
		// Two bits per set, starting at bit 16, pick an entry here: code 0 adds 8, 1 adds 12, 2
		// adds 16 and 3 adds 4.
		static constexpr uint32_t kBytes[4] = {8, 12, 16, 4};
		size += kBytes[(fvf >> (16 + 2 * set)) & 3];
	}
	return size;
}

// Relies on the enum order: every enumerator from FMT_DXT1 through FMT_DXT5 counts as compressed.
// IsDepthFormat does the same from FMT_D16 through FMT_D24S8.
bool IsCompressed(EFormat format) { return format >= FMT_DXT1 && format <= FMT_DXT5; }
bool IsDepthFormat(EFormat format) { return format >= FMT_D16 && format <= FMT_D24S8; }

// Gives bytes per row of pixels, or for DXT formats bytes per row of 4x4 blocks, with widths
// rounded up to whole blocks. For DXT1 at width 5, (5 + 3) / 4 = 2 blocks of 8, so 16. Any format
// not listed gives 0.
uint32_t RowPitch(EFormat format, uint32_t width)
{
	switch (format) {
	case FMT_R5G6B5:
	case FMT_A4R4G4B4:
	case FMT_A1R5G5B5:
	case FMT_D16:
		return width * 2;
	case FMT_A8R8G8B8:
	case FMT_X8R8G8B8:
	case FMT_X8L8V8U8:
	case FMT_D32:
	case FMT_D24S8:
		return width * 4;
	case FMT_A8:
		return width;
	case FMT_DXT1:
		return (width + 3) / 4 * 8;
	case FMT_DXT2:
	case FMT_DXT3:
	case FMT_DXT4:
	case FMT_DXT5:
		return (width + 3) / 4 * 16;
	default:
		return 0;
	}
}

// Compressed heights round up to whole block rows, so an 8x8 DXT1 level is 2 rows of 16 bytes, 32
// in all. The product is formed in 64 bits; a result past 32 bits gives 0, as does any format
// RowPitch does not know.
uint32_t LevelBytes(EFormat format, uint32_t width, uint32_t height)
{
	const uint64_t rows = IsCompressed(format) ? (height + 3) / 4 : height;
	const uint64_t bytes = rows * RowPitch(format, width);
	return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

}  // namespace gfx
