/*
 * State and arithmetic that a device keeps apart from drawing. CBrell3DHalBase holds the id pool,
 * lights, transforms, format records and preferences, effect slots, and the current material and
 * buffers. It turns scene positions into screen coordinates with TT_SCREENPROJECTION and the
 * target size. Format records are built once per process from the mask table. BuildFormatTable
 * must run with what the device supports before ResolveFormat or IsFormatSupported give useful
 * answers. Bound objects hold one reference each, which is dropped at destruction.
 */
#include "render/device/DeviceCommon.h"

#include "base/Brell3DMath.h"
#include "base/Environment.h"
#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/Variant.h"
#include "base/Logging.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "render/device/ImageHelper.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// A float converted to an integer toward zero as the processor does it:
// NaN and values outside the 32-bit range give INT32_MIN (and so fail every
// bounds test), without an undefined conversion.
int32_t Truncate(float f)
{
	// Floats near 2^31 are 256 apart, so the lower bound admits exactly -2147483648 and the upper
	// bound excludes 2^31. Because the comparison is negated, NaN also goes to INT32_MIN.
	if (!(f > -2147483904.0f && f < 2147483648.0f))
		return INT32_MIN;
	return static_cast<int32_t>(f);
}

// p x m for the row vector (x, y, z, 1).
base::SVector4D Transform(const base::SVector3D& p, const base::_SMatrix& m)
{
	base::SVector4D v;
	// Row 3 adds the translation; w is kept for the callers' perspective divide.
	v.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
	v.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
	v.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
	v.w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
	return v;
}

// Text names of the well-known parameters, in the order of their WP_ numbers.
constexpr const char* kWellKnownNames[WP_COUNT] = {
    "World",         "View",         "Projection", "ViewProj",  "Transform", "LightDirection0", "LightDirection1",
    "LightDiff0",    "LightDiff1",   "EyePosition", "EyeDirection", "MatAmb0", "MatDiff0",        "MatAmb1",
    "MatDiff1",      "TexMatrix0",   "Time",       "Fog",       "GlobalAmbient", "NormalCube",
};

// Channel masks of the concrete formats: red, green, blue, alpha.
struct SMasks
{
	uint32_t red, green, blue, alpha;
	uint8_t bits, alphaBits;
	const char* name;
};
// Indexed by concrete format number. Compressed entries have no channel masks, and their bits are
// per pixel on average: 4 for DXT1, 8 for the others. A null name means the record stays all
// zeros.
constexpr SMasks kMasks[TF_CONCRETE_COUNT] = {
    {0, 0, 0, 0, 0, 0, nullptr},                                          // unknown
    {0xF800, 0x07E0, 0x001F, 0, 16, 0, "rgb565"},
    {0x0F00, 0x00F0, 0x000F, 0xF000, 16, 4, "argb4444"},
    {0xFF0000, 0xFF00, 0xFF, 0xFF000000, 32, 8, "argb8888"},
    {0x7C00, 0x03E0, 0x001F, 0x8000, 16, 1, "argb1555"},
    {0, 0, 0, 0, 4, 0, "dxt1"},
    {0, 0, 0, 0, 4, 1, "dxt1a"},
    {0, 0, 0, 0, 8, 0, "dxt2"},
    {0, 0, 0, 0, 8, 4, "dxt3"},
    {0, 0, 0, 0, 8, 0, "dxt4"},
    {0, 0, 0, 0, 8, 0, "dxt5"},
    {0xFF, 0xFF, 0xFF, 0xFF, 8, 8, "a8"},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 16, 16, "a16"},
    {0xFF0000, 0xFF00, 0xFF, 0, 32, 0, "xrgb8888"},
    {0, 0, 0, 0, 0, 0, nullptr},                                          // signed luminance-UV: no record
};

// shift is the lowest set bit of mask, and loss is 8 minus the length of the run of set bits from
// there. For example, green of rgb565, 0x07E0, gives shift 5 and a run of 6, so loss 2. An empty
// mask gives shift 0 and loss 8.
void ShiftAndLoss(uint32_t mask, uint8_t& shift, uint8_t& loss)
{
	if (mask == 0) {
		shift = 0;
		loss = 8;
		return;
	}
	uint32_t s = 0;
	while (!(mask & (1u << s)))
		++s;
	uint32_t n = 0;
	// s + n < 32 keeps the shift in range for a mask that reaches bit 31, such as 0xFF000000.
	while (s + n < 32 && (mask & (1u << (s + n))))
		++n;
	shift = static_cast<uint8_t>(s);
	loss = static_cast<uint8_t>(8 - n);  // wraps for masks wider than 8 bits, as stored
}

struct SFormatTable
{
	SFormatInfo records[TF_CONCRETE_COUNT] = {};
	SFormatTable()
	{
		// Starts at 1, and entries without a name are passed over, so those records stay
		// zero-initialised.
		for (uint32_t f = 1; f < TF_CONCRETE_COUNT; ++f) {
			const SMasks& m = kMasks[f];
			if (!m.name)
				continue;
			SFormatInfo& r = records[f];
			ShiftAndLoss(m.red, r.redShift, r.redLoss);
			ShiftAndLoss(m.green, r.greenShift, r.greenLoss);
			ShiftAndLoss(m.blue, r.blueShift, r.blueLoss);
			ShiftAndLoss(m.alpha, r.alphaShift, r.alphaLoss);
			r.blueMask = m.blue;
			r.alphaMask = m.alpha;
			r.greenMask = m.green;
			r.redMask = m.red;
			r.bitsPerPixel = m.bits;
			r.alphaBits = m.alphaBits;
			// The name is cut to the size of the record's buffer.
			snprintf(r.name, sizeof r.name, "%s", m.name);
		}
	}
};

// Lists end with 0; an entry above 100 is a concrete format that a
// configuration value may switch off (the value - 100).
constexpr uint8_t kPreferenceLists[TF_PREFERENCE_COUNT][6] = {
    /* 100 */ {0},
    /* 101 */ {1, 4, 2, 0},
    /* 102 */ {2, 4, 3, 0},
    /* 103 */ {3, 2, 4, 0},
    /* 104 */ {4, 2, 3, 0},
    /* 105 */ {105, 1, 4, 2, 0},
    /* 106 */ {106, 4, 2, 0},
    /* 107 */ {7, 2, 4, 3, 0},
    /* 108 */ {108, 2, 0},
    /* 109 */ {9, 2, 4, 3, 0},
    /* 110 */ {10, 2, 4, 3, 0},
    /* 111 */ {11, 3, 2, 4, 0},
    /* 112 */ {12, 3, 2, 4, 0},
    /* 113 */ {13, 3, 1, 0},
    /* 114 */ {1, 4, 2, 0},
    /* 115 */ {3, 1, 4, 2, 0},
    /* 116 */ {2, 4, 3, 0},
    /* 117 */ {3, 2, 4, 0},
    /* 118 */ {3, 4, 2, 0},
    /* 119 */ {3, 4, 2, 0},
};

// Without a configuration every format asked about is refused. With one, only DXT1, DXT1a and DXT3
// follow a switch, and any other format passes.
bool DxtEnabled(uint32_t format)
{
	const base::CFrameworkConfig* config = base::pFrameworkConfig;
	if (!config)
		return false;
	switch (format) {
	case TF_DXT1:
		return config->EnableDXT1 != 0;
	case TF_DXT1A:
		return config->EnableDXT1a != 0;
	case TF_DXT3:
		return config->EnableDXT3 != 0;
	default:
		return true;
	}
}

// One entry cache of the vertex size, for the process (one device exists).
uint32_t g_LastVertexFormat = 0;
uint32_t g_LastVertexSize = 0;

}  // namespace

// An out-of-range number gives the empty name, not null.
const char* WellKnownParameterName(uint32_t parameter) { return parameter < WP_COUNT ? kWellKnownNames[parameter] : ""; }

const char* MaterialParameterName(uint32_t parameter)
{
	// Indexed by MP_ number.
	static constexpr const char* kNames[MP_COUNT] = {
	    "TexFactor", "ZBufferMode", "trif", "AlphaTestValue", "AlphaTestConst", "cub0", "mat0", "tex0", "tex1",
	    "tex2",      "tex3",        "tex4", "tex5",           "mch0",           "mch1", "mch2", "mch3", "mch4", "mch5",
	};
	return parameter < MP_COUNT ? kNames[parameter] : "";
}

// Byte i of the code becomes character i, the order MakeFourCC packs them in; bytes outside
// printable ASCII show as '?'.
SFourCCText::SFourCCText(uint32_t code)
{
	for (int i = 0; i < 4; ++i) {
		const char c = static_cast<char>(code >> (8 * i));
		text[i] = c >= 0x20 && c < 0x7F ? c : '?';
	}
	text[4] = '\0';
}

// The table is built once, on the first call; a number beyond the concrete formats gets record 0,
// which is all zeros.
const SFormatInfo& FormatRecord(uint32_t format)
{
	static const SFormatTable table;
	return table.records[format < TF_CONCRETE_COUNT ? format : 0];
}

const uint8_t* PreferenceList(uint32_t id)
{
	static constexpr uint8_t kNone[1] = {0};
	// Only the 20 ids from TF_PREFERENCE_FIRST have a list; any other id gets the empty list, so a
	// loop over it ends at once.
	if (id < TF_PREFERENCE_FIRST || id >= TF_PREFERENCE_FIRST + 20)
		return kNone;
	return kPreferenceLists[id - TF_PREFERENCE_FIRST];
}

// --- Life ---

CBrell3DHalBase::CBrell3DHalBase(const S2DInit* init, const char* className) : m_pClassName(className)
{
	// Without init, m_Init keeps its defaults; the caption is terminated either way.
	if (init)
		m_Init = *init;
	m_Init.caption[kDeviceCaptionChars - 1] = '\0';
	// The pool is a stack: pushed 2000 .. 1, so pops give 1, 2, 3, ...
	for (uint32_t id = kIdPoolSize; id >= 1; --id) {
		m_IdStack[m_uIdCount++] = id;
		m_IdFree[id] = true;
	}
	// -1 marks a handle that has not been made.
	for (SEffectSlot& slot : m_Effects) {
		for (int& h : slot.handles)
			h = -1;
		for (int& h : slot.materialHandles)
			h = -1;
	}
	// Each device has its own copy of the records.
	for (uint32_t f = 0; f < TF_CONCRETE_COUNT; ++f)
		m_Formats[f] = FormatRecord(f);
}

CBrell3DHalBase::~CBrell3DHalBase() { ReleaseBindings(); }

bool CBrell3DHalBase::ProcessCreationRecord(const S2DInit* init)
{
	base::SosGlobal& os = base::osGlobal;
	snprintf(os.WindowTitle, sizeof os.WindowTitle, "%s", init->caption);
	os.WindowWidth = static_cast<int32_t>(init->width);
	os.WindowHeight = static_cast<int32_t>(init->height);
	// ScaleX2D is width / 640 and ScaleY2D is height / 480; for example, 1280 x 960 gives 2 and 2.
	os.ScaleX2D = static_cast<float>(init->width) * 0.0015625f;
	os.ScaleY2D = static_cast<float>(init->height) * 0.0020833334f;
	// On failure m_Init stays as it was; only a successful window creation adopts init.
	if (!app.AppInitWin()) {
		logging.Log(base::LOG_ERROR, "%s: the main window could not be created", m_pClassName);
		return false;
	}
	m_Init = *init;
	m_Init.caption[kDeviceCaptionChars - 1] = '\0';
	return true;
}

// --- Ids ---

uint32_t CBrell3DHalBase::AllocateID()
{
	// An empty pool gives 0, which is never a valid id.
	if (m_uIdCount == 0)
		return 0;
	const uint32_t id = m_IdStack[--m_uIdCount];
	m_IdFree[id] = false;
	return id;
}

void CBrell3DHalBase::FreeID(uint32_t id)
{
	// An id the pool never gave, or one given back twice, would hand the same
	// id to two owners.
	if (id == 0 || id > kIdPoolSize || m_IdFree[id]) {
		app.BrellAssert(1, "%s::FreeID: id %u is not an allocated id", m_pClassName, id);
		return;
	}
	// A freed id goes on top, so the id freed last is the next one that AllocateID gives.
	m_IdFree[id] = true;
	m_IdStack[m_uIdCount++] = id;
}

// --- Lights, transforms, formats ---

bool CBrell3DHalBase::CheckLightIndex(uint32_t index) const
{
	// Indexes 1..8 map to m_Lights[index - 1].
	if (index >= 1 && index <= kMaxLights)
		return true;
	app.BrellAssert(1, "Error setting Light %d", static_cast<int>(index));
	return false;
}

int CBrell3DHalBase::GetLight(uint32_t index, SLight* out)
{
	// A bad index or a null out still answers 1, with out untouched.
	if (!CheckLightIndex(index) || !out)
		return 1;
	*out = m_Lights[index - 1];
	return 1;
}

base::_SMatrix* CBrell3DHalBase::GetTransform(ETransformType type)
{
	// An out-of-range type falls back to the world transform instead of indexing past the array.
	return &m_Transforms[type < TT_COUNT ? type : TT_WORLD];
}

// Unknown and A16 are never marked supported, whatever the device reports. Each preference id then
// takes the first supported format of its list, or TF_UNKNOWN. Switchable entries are skipped when
// DxtEnabled refuses them. For example, list 105 is {105, 1, 4, 2}: with DXT1 switched off and
// rgb565 supported, it resolves to 1.
void CBrell3DHalBase::BuildFormatTable(const bool supported[TF_CONCRETE_COUNT])
{
	for (uint32_t f = 0; f < TF_CONCRETE_COUNT; ++f)
		m_Supported[f] = f != TF_UNKNOWN && f != TF_A16 && supported[f];
	for (uint32_t i = 0; i < TF_PREFERENCE_COUNT; ++i) {
		m_Preferences[i] = TF_UNKNOWN;
		for (const uint8_t* f = PreferenceList(TF_PREFERENCE_FIRST + i); *f; ++f) {
			uint32_t format = *f;
			if (format >= TF_PREFERENCE_FIRST) {
				// Any switchable entry other than 105 and 106 is taken as DXT3; in the lists that
				// is 108.
				format = *f == 105 ? TF_DXT1 : *f == 106 ? TF_DXT1A : TF_DXT3;
				if (!DxtEnabled(format))
					continue;
			}
			if (m_Supported[format]) {
				m_Preferences[i] = format;
				break;
			}
		}
	}
}

uint32_t CBrell3DHalBase::ResolveFormat(uint32_t format) const
{
	// Preference ids resolve through the table, concrete formats stand as they are, and anything
	// else becomes TF_UNKNOWN.
	if (format >= TF_PREFERENCE_FIRST && format <= TF_PREFERENCE_LAST)
		return m_Preferences[format - TF_PREFERENCE_FIRST];
	return format < TF_CONCRETE_COUNT ? format : TF_UNKNOWN;
}

bool CBrell3DHalBase::IsFormatSupported(uint32_t format) const
{
	const uint32_t f = ResolveFormat(format);
	// A preference that found nothing resolves to TF_UNKNOWN, which is never supported, so the
	// answer is false.
	return f < TF_CONCRETE_COUNT && m_Supported[f];
}

const SFormatInfo* CBrell3DHalBase::GetTextureFormatInfo(uint32_t format)
{
	// An unknown or unresolvable format gives the all-zero record.
	return &m_Formats[ResolveFormat(format)];
}

uint32_t CBrell3DHalBase::GetVertexSize(uint32_t vertexFormat)
{
	// Repeated queries for the same format skip VertexSizeOfFormat; a different format replaces
	// the cached entry.
	if (vertexFormat == g_LastVertexFormat)
		return g_LastVertexSize;
	g_LastVertexFormat = vertexFormat;
	g_LastVertexSize = VertexSizeOfFormat(vertexFormat);
	return g_LastVertexSize;
}

// --- Screen coordinates ---

bool CBrell3DHalBase::GetScreenCoordinateFromScene(int32_t out[2], const base::SVector3D& position, bool alsoBehind)
{
	const base::SVector4D v = Transform(position, m_Transforms[TT_SCREENPROJECTION]);
	// A negative z is behind the camera; with alsoBehind the point is still projected, but the
	// result is false.
	if (v.z < 0.0f && !alsoBehind)
		return false;
	const float w = static_cast<float>(m_uTargetWidth), h = static_cast<float>(m_uTargetHeight);
	// After the divide by w, x and y in -1..1 map to 0..width and height..0, with y flipped
	// because screen rows grow downward. For example, on an 800 x 600 target, x/w = 0 and y/w =
	// 0.5 give (400, 150).
	out[0] = Truncate((v.x / v.w + 1.0f) * (w * 0.5f));
	out[1] = Truncate((1.0f - v.y / v.w) * (h * 0.5f));
	// The far edges count as on screen: a result equal to the width or height is accepted.
	return out[0] >= 0 && out[0] <= static_cast<int32_t>(m_uTargetWidth) && out[1] >= 0 &&
	       out[1] <= static_cast<int32_t>(m_uTargetHeight) && v.z >= 0.0f;
}

bool CBrell3DHalBase::GetScreenCoordinateFromScene(float out[2], const base::SVector3D& position, bool alsoBehind)
{
	const base::SVector4D v = Transform(position, m_Transforms[TT_SCREENPROJECTION]);
	if (v.z < 0.0f && !alsoBehind)
		return false;
	const float w = static_cast<float>(m_uTargetWidth), h = static_cast<float>(m_uTargetHeight);
	out[0] = (v.x / v.w + 1.0f) * (w * 0.5f);
	out[1] = (1.0f - v.y / v.w) * (h * 0.5f);
	return out[0] >= 0.0f && out[0] <= w && out[1] >= 0.0f && out[1] <= h && v.z >= 0.0f;
}

bool CBrell3DHalBase::GetScreenCoordinateFromScene(int32_t out[2], const base::SVector3D& position)
{
	const base::SVector4D v = Transform(position, m_Transforms[TT_SCREENPROJECTION]);
	// This overload projects points behind the camera too and refuses only a zero w, with an
	// assertion; a point behind still answers false.
	if (v.w == 0.0f) {
		app.BrellAssert(1, "%s::GetScreenCoordinateFromScene() calculation failed", m_pClassName);
		return false;
	}
	const float w = static_cast<float>(m_uTargetWidth), h = static_cast<float>(m_uTargetHeight);
	out[0] = Truncate((v.x / v.w + 1.0f) * (w * 0.5f));
	out[1] = Truncate((1.0f - v.y / v.w) * (h * 0.5f));
	return out[0] >= 0 && out[0] <= static_cast<int32_t>(m_uTargetWidth) && out[1] >= 0 &&
	       out[1] <= static_cast<int32_t>(m_uTargetHeight) && v.z >= 0.0f;
}

bool CBrell3DHalBase::GetScreenCoordinateFromScene(int32_t out[2], const base::CWorldCoordinate& position,
                                                   const base::SVector3D& sceneOffset)
{
	// Components are scaled by 1/65536, and the offset is subtracted in double, so large world
	// positions keep their precision before the float conversion. For example, x = 655360 with
	// offset 9 gives 1.
	constexpr double kUnit = 1.0 / 65536.0;
	const base::SVector3D p(static_cast<float>(static_cast<double>(position.x) * kUnit - sceneOffset.x),
	                        static_cast<float>(static_cast<double>(position.y) * kUnit - sceneOffset.y),
	                        static_cast<float>(static_cast<double>(position.z) * kUnit - sceneOffset.z));
	const base::SVector4D v = Transform(p, m_Transforms[TT_SCREENPROJECTION]);
	// Here a point behind is refused silently, and a zero w is only logged, not asserted.
	if (v.z < 0.0f)
		return false;
	if (v.w == 0.0f) {
		logging.Log(base::LOG_WARN, "%s::GetScreenCoordinateFromScene() calculation failed", m_pClassName);
		return false;
	}
	out[0] = Truncate((v.x / v.w + 1.0f) * (static_cast<float>(m_uTargetWidth) * 0.5f));
	// x is tested before y is computed, so out[1] stays unwritten when x is off screen.
	if (out[0] < 0 || out[0] > static_cast<int32_t>(m_uTargetWidth))
		return false;
	out[1] = Truncate((1.0f - v.y / v.w) * (static_cast<float>(m_uTargetHeight) * 0.5f));
	return out[1] >= 0 && out[1] <= static_cast<int32_t>(m_uTargetHeight);
}

// Removes the projection's x and y scales from the normalised screen position, then turns (px, py,
// 1) by the camera matrix's first three rows into a world direction, not normalised. The origin is
// the camera's translation row, and the function returns origin, which may be null.
base::SVector3D* CBrell3DHalBase::ScreenToWorldRay(const int32_t screen[2], base::SVector3D* origin,
                                                  base::SVector3D* direction)
{
	const base::_SMatrix& p = m_Transforms[TT_PROJECTION];
	const base::_SMatrix& c = m_Transforms[TT_CAMERA];
	const float px = (2.0f * static_cast<float>(screen[0]) / static_cast<float>(m_uTargetWidth) - 1.0f) / p.m[0][0];
	// Negated because screen y grows downward.
	const float py = -((2.0f * static_cast<float>(screen[1]) / static_cast<float>(m_uTargetHeight) - 1.0f) / p.m[1][1]);
	if (direction)
		*direction = base::SVector3D(py * c.m[1][0] + px * c.m[0][0] + c.m[2][0], py * c.m[1][1] + px * c.m[0][1] + c.m[2][1],
		                             py * c.m[1][2] + px * c.m[0][2] + c.m[2][2]);
	if (origin)
		*origin = base::SVector3D(c.m[3][0], c.m[3][1], c.m[3][2]);
	return origin;
}

// The points are overwritten with their transformed x, y, z, and the bounds are taken from x / z
// and y / z, not from w.
void CBrell3DHalBase::ProjectPointsBounds(base::SVector3D* points, int32_t count, tagRECT* out)
{
	// Nothing to cover: an empty rectangle at the origin.
	if (!points || count <= 0) {
		if (out)
			*out = {0, 0, 0, 0};
		return;
	}
	base::_SMatrix vp;
	base::CBrell3DMath::MatrixMultiply(vp, m_Transforms[TT_PROJECTION], m_Transforms[TT_VIEW]);  // view, then projection
	float minX = 0, maxX = 0, minY = 0, maxY = 0;
	for (int32_t i = 0; i < count; ++i) {
		const base::SVector4D v = Transform(points[i], vp);
		points[i] = base::SVector3D(v.x, v.y, v.z);
		const float x = v.x / v.z, y = v.y / v.z;
		if (i == 0) {
			minX = maxX = x;
			minY = maxY = y;
		} else {
			minX = x < minX ? x : minX;
			maxX = x > maxX ? x : maxX;
			minY = y < minY ? y : minY;
			maxY = y > maxY ? y : maxY;
		}
	}
	if (!out)
		return;
	// Half the size from the halved integer, plus 0.5: an 801-wide target gives 400.5.
	const float hx = static_cast<float>(m_uTargetWidth >> 1) + 0.5f;
	const float hy = static_cast<float>(m_uTargetHeight >> 1) + 0.5f;
	out->left = Truncate((minX + 1.0f) * hx);
	out->right = Truncate((maxX + 1.0f) * hx);
	// The top comes from maxY because screen y runs the other way.
	out->top = Truncate(hy - hy * maxY);
	out->bottom = Truncate(hy - hy * minY);
}

void CBrell3DHalBase::GetRenderTargetSize(uint32_t* width, uint32_t* height)
{
	if (width)
		*width = m_uTargetWidth;
	if (height)
		*height = m_uTargetHeight;
}

void CBrell3DHalBase::GetScreenSize(uint32_t* width, uint32_t* height) { GetRenderTargetSize(width, height); }

void GetDrawTargetSize(IBrell3DHal& device, uint32_t* width, uint32_t* height)
{
	uint32_t w = 0, h = 0;
	device.GetRenderTargetSize(&w, &h);
	if (w == 0 && h == 0) {
		// Negative client sizes count as 0.
		w = static_cast<uint32_t>(std::max(base::osGlobal.ClientWidth, 0));
		h = static_cast<uint32_t>(std::max(base::osGlobal.ClientHeight, 0));
	}
	if (width)
		*width = w;
	if (height)
		*height = h;
}

// --- Displayed texture, debug text ---

void CBrell3DHalBase::SetDisplayedTexture(IBrellTexture* texture, float x, float y, float width, float height)
{
	// The whole texture, UV 0..1; unlike SetDisplayedTextureRect, this does not save it.
	m_Displayed = {x, y, x + width, y + height, 0.0f, 0.0f, 1.0f, 1.0f, texture};
}

void CBrell3DHalBase::SetDisplayedTextureRect(IBrellTexture* texture, float left, float top, float right, float bottom,
                                              float uLeft, float vTop, float uRight, float vBottom)
{
	m_Displayed = {left, top, right, bottom, uLeft, vTop, uRight, vBottom, texture};
	SaveDisplayedTexture();
}

// Saves the top level of the displayed texture to kSaveDisplayedTextureFile while the environment
// variable is non-zero, once per distinct texture, since m_pLastSavedTexture remembers the last
// one. Every interface fetched from the InstanceMill is released again.
void CBrell3DHalBase::SaveDisplayedTexture()
{
	void* object = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_ENVIRONMENT, &object, "CBrell3DHal");
	auto* environment = object ? dynamic_cast<CEnvironment*>(static_cast<base::IBComInterface*>(object)) : nullptr;
	base::CVariant value;
	IBrellTexture* texture = m_Displayed.texture;
	if (environment && environment->getenv(kSaveDisplayedTextureVariable, value) && static_cast<int>(value) != 0 &&
	    texture && texture != m_pLastSavedTexture) {
		void* helper = nullptr;
		base::InstanceMill.BComQueryInterface(base::IID_IMAGEHELPER, &helper, "CBrell3DHal");
		auto* images = helper ? dynamic_cast<ImageHelper*>(static_cast<base::IBComInterface*>(helper)) : nullptr;
		auto* file = new base::CStdFile(kSaveDisplayedTextureFile);
		if (IBrellSurface* surface = texture->GetSurfaceLevel(0)) {
			if (images)
				images->SaveTexture(file, surface);
			surface->Release();
		}
		// The texture counts as saved even when no surface or helper was found, so it is not tried
		// again.
		m_pLastSavedTexture = texture;
		file->Release();
		if (helper)
			static_cast<base::IBComInterface*>(helper)->Release();
	}
	if (object)
		static_cast<base::IBComInterface*>(object)->Release();
}

void CBrell3DHalBase::DebugTextOut(int32_t x, int32_t y, const char* format, ...)
{
	// Suppressed text is not formatted at all.
	if (base::osGlobal.bNoDebugText || !format)
		return;
	char text[kDebugTextChars + 1];
	va_list args;
	va_start(args, format);
	// Longer text is cut at kDebugTextChars characters.
	vsnprintf(text, sizeof text, format, args);
	va_end(args);
	DrawDebugText(x, y, text);
}

// --- Effects ---

SEffectSlot* CBrell3DHalBase::FindEffect(uint32_t code)
{
	const int32_t index = m_CodeMap.GetIndex(code);
	// The map's index counts only when it is in range and its slot still holds this code;
	// otherwise the lookup asserts and answers null.
	if (index < 0 || index >= static_cast<int32_t>(kMaxEffects) || m_Effects[index].code != code) {
		app.BrellAssert(1, "Effect %s not found", SFourCCText(code).c_str());
		return nullptr;
	}
	return &m_Effects[index];
}

// A known code gets its slot back with isNew false; a new code takes the lowest free slot with
// isNew true. With all 128 slots held, the call asserts and answers -1.
int CBrell3DHalBase::TakeEffectSlot(uint32_t code, bool* isNew)
{
	*isNew = false;
	const int32_t known = m_CodeMap.GetIndex(code);
	if (known >= 0 && known < static_cast<int32_t>(kMaxEffects) && m_Effects[known].code == code)
		return known;
	// A code keeps its slot even when its compile failed, so a code never
	// maps to a slot another code has taken; a slot is free when no code holds it.
	for (uint32_t i = 0; i < kMaxEffects; ++i)
		if (!m_Effects[i].assigned) {
			SEffectSlot& slot = m_Effects[i];
			slot.assigned = true;
			slot.code = code;
			slot.useCount = 0;
			m_CodeMap.Add(code, static_cast<int32_t>(i));
			*isNew = true;
			return static_cast<int>(i);
		}
	app.BrellAssert(1, "i(%d)==MAX_TECHNIQUE", static_cast<int>(kMaxEffects));
	return -1;
}

// --- Bindings ---

namespace {

// slot = value with one reference; the old value is released after, so that
// a value bound again is not destroyed on the way. The old value is returned
// (it may be gone).
template <class T>
T* Rebind(T*& slot, T* value)
{
	T* old = slot;
	slot = value;
	if (value)
		value->AddRef();
	if (old)
		old->Release();
	return old;
}

}  // namespace

void CBrell3DHalBase::MakeCurrentMaterial(IBrellMaterial* material)
{
	// Keeps the material that was current before, without a reference of its own.
	m_pPreviousMaterial = Rebind(m_pCurrentMaterial, material);
}

void CBrell3DHalBase::MakeCurrentIndexBuffer(IBrellIndexBuffer* buffer) { Rebind(m_pCurrentIndexBuffer, buffer); }

void CBrell3DHalBase::MakeCurrentVertexBuffer(IBrellVertexBuffer* buffer) { Rebind(m_pCurrentVertexBuffer, buffer); }

void CBrell3DHalBase::ReleaseBindings()
{
	MakeCurrentMaterial(nullptr);
	// Cleared as well, because after the release the previous material may no longer exist.
	m_pPreviousMaterial = nullptr;
	MakeCurrentIndexBuffer(nullptr);
	MakeCurrentVertexBuffer(nullptr);
}

bool CBrell3DHalBase::ServerSkipsDrawing()
{
	const base::SGlobal& bl = base::blGlobal;
	// True for a server process unless the debug overlay is on.
	return bl.bIsServer && !bl.bDebugOverlay;
}
