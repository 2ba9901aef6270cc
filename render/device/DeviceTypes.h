// Records and enumerations of the 3D device interface (Brell3DHal.h): the
// creation record, viewports, lights, display modes, texture formats, render
// states, transforms, primitives, clear flags, pools, usage and lock flags,
// and the creation records of the device resources.
#pragma once

#include "base/Matrix.h"

#include <cstdint>

// Rectangles and points of the Windows kind.
struct tagRECT
{
	int32_t left, top, right, bottom;
};
struct tagPOINT
{
	int32_t x, y;
};

// The device's creation record, filled by the start-up from the configuration.
constexpr int kDeviceCaptionChars = 128;

struct S2DInit
{
	uint32_t width;            // back-buffer width in pixels ("screenWidth")
	uint32_t height;           // back-buffer height ("screenHeight")
	uint32_t bits;             // colour depth ("screenBPP"); not read by the device
	uint32_t windowed;         // 1 windowed, 0 full screen
	uint32_t reserved;         // 0
	uint32_t deviceSelection;  // EDeviceSelection; the start-up passes 0
	char caption[kDeviceCaptionChars];
};

// How the device type is chosen; values above 3 leave the choice unchanged.
enum EDeviceSelection : uint32_t
{
	b3daAuto = 0,         // 2, then 1, then 3
	b3daHardware = 1,     // hardware rasterisation, software vertex processing
	b3daHardwareTnL = 2,  // hardware transform and lighting
	b3daRefSoftware = 3,  // the reference rasteriser
};

struct SViewport
{
	uint32_t X, Y, Width, Height;
	float MinZ, MaxZ;
};

struct SColorValue
{
	float r, g, b, a;
};

struct SLight
{
	uint32_t Type;  // 1 point, 2 spot, 3 directional
	SColorValue Diffuse, Specular, Ambient;
	float Position[3];
	float Direction[3];
	float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

struct SDisplayMode
{
	uint32_t Width, Height, BitsPerPixel, RefreshRate;
};

constexpr int kFormatNameChars = 8;

// One texture format: per channel (red, green, blue, alpha) the left shift
// of the channel and the bits dropped from an 8-bit value; the masks in the
// order blue, alpha, green, red; bits per pixel; alpha bits; the name.
struct SFormatInfo
{
	uint8_t redShift, redLoss;
	uint8_t greenShift, greenLoss;
	uint8_t blueShift, blueLoss;
	uint8_t alphaShift, alphaLoss;
	uint32_t blueMask, alphaMask, greenMask, redMask;
	uint8_t bitsPerPixel;
	uint8_t alphaBits;
	char name[kFormatNameChars + 1];
};

// Concrete formats 0..14; 100..131 are preference ids the device resolves to
// the best supported concrete format (0 when none is).
enum ETextureFormat : uint32_t
{
	TF_UNKNOWN = 0,
	TF_RGB565 = 1,
	TF_ARGB4444 = 2,
	TF_ARGB8888 = 3,
	TF_ARGB1555 = 4,
	TF_DXT1 = 5,
	TF_DXT1A = 6,
	TF_DXT2 = 7,
	TF_DXT3 = 8,
	TF_DXT4 = 9,
	TF_DXT5 = 10,
	TF_A8 = 11,
	TF_A16 = 12,
	TF_XRGB8888 = 13,
	TF_LUV888 = 14,
	TF_CONCRETE_COUNT = 15,
	TF_PREFERENCE_FIRST = 100,
	TF_PREFERENCE_LAST = 131,
	TF_PREFERENCE_COUNT = TF_PREFERENCE_LAST - TF_PREFERENCE_FIRST + 1,
};

// The 18 cached render states; values are those of the engine's platform
// (floats by their bits).
enum ERenderState : uint32_t
{
	RS_AMBIENT = 0,
	RS_ZWRITEENABLE = 1,
	RS_FOGENABLE = 2,
	RS_FOGCOLOR = 3,
	RS_RANGEFOGENABLE = 4,
	RS_FOGVERTEXMODE = 5,
	RS_FOGTABLEMODE = 6,
	RS_FOGDENSITY = 7,
	RS_FOGSTART = 8,
	RS_FOGEND = 9,
	RS_FILLMODE = 10,
	RS_CULLMODE = 11,
	RS_COLORWRITEENABLE = 12,
	RS_STENCILENABLE = 13,
	RS_STENCILFUNC = 14,
	RS_STENCILFAIL = 15,
	RS_STENCILPASS = 16,
	RS_STENCILREF = 17,
	RS_COUNT = 18,
};

enum EFillMode : uint32_t
{
	FILL_POINT = 1,
	FILL_WIREFRAME = 2,
	FILL_SOLID = 3,
};

enum ETransformType : uint32_t
{
	TT_WORLD = 0,
	TT_VIEW = 1,
	TT_PROJECTION = 2,
	TT_TEXTURE0 = 3,
	TT_SCREENPROJECTION = 4,  // view x projection, for the screen-coordinate operations
	TT_CAMERA = 5,            // the inverse of the view; row 3 is the eye
	TT_COUNT = 6,
};

enum EPrimitiveType : uint32_t
{
	PRIM_POINTLIST = 0,
	PRIM_LINELIST = 1,
	PRIM_LINESTRIP = 2,
	PRIM_TRIANGLELIST = 3,
	PRIM_TRIANGLESTRIP = 4,
	PRIM_TRIANGLEFAN = 5,
};

// Note the order: bit 1 is the stencil, not the colour target.
enum EClearFlags : uint32_t
{
	CLEAR_STENCIL = 1,
	CLEAR_TARGET = 2,
	CLEAR_ZBUFFER = 4,
};

enum ETestCooperativeLevel : uint32_t
{
	TCL_LOST = 0,
	TCL_READY = 1,
	TCL_NOTRESET = 2,  // lost and ready to be reset
	TCL_FAILED = 3,
};

enum ETexturePool : uint32_t
{
	TP_DEFAULT = 0,  // lost with the device
	TP_MANAGED = 1,
	TP_SYSTEMMEM = 2,
};

enum EResourceUsage : uint32_t
{
	RU_DYNAMIC = 1,
	RU_WRITEONLY = 2,
	RU_RENDERTARGET = 4,
};

enum ELockFlags : uint32_t
{
	LF_NOOVERWRITE = 1,
	LF_DISCARD = 2,
	LF_READONLY = 4,
	LF_DISCARD_NOSYSLOCK = 8,
	LF_NOOVERWRITE_NOSYSLOCK = 16,
};

// Results the resources answer besides 1.
constexpr uint32_t kResultDeviceLost = 0x88760868u;
constexpr uint32_t kResultDeviceFail = 0x80004005u;

// Creation records, kept by the resources for re-creation.
constexpr int kTextureNameChars = 32;

struct STextureDesc
{
	uint32_t format;  // ETextureFormat or a preference id
	uint32_t pool;    // ETexturePool
	uint32_t width;
	uint32_t height;
	uint32_t levels;  // 0: the whole chain
	uint32_t usage;   // EResourceUsage bits
	char name[kTextureNameChars];
};

struct SCubeTextureDesc
{
	uint32_t edge;
	uint32_t levels;
	uint32_t format;
	uint32_t pool;
	uint32_t usage;
};

struct SVertexBufferDesc
{
	uint32_t format;       // EVertexFormat flags
	uint32_t vertexCount;
	uint32_t usage;
	uint32_t pool;
	uint32_t byteSize;     // used only when format or vertexCount is 0: a raw buffer
};

// Indices are always 16 bit.
struct SIndexBufferDesc
{
	uint32_t usage;
	uint32_t pool;
	uint32_t byteSize;
};

// The surface always takes the device's depth-stencil format.
struct SDepthSurfaceDesc
{
	uint32_t width;
	uint32_t height;
	uint32_t format;
};

struct SSurfaceInfo
{
	uint32_t width;
	uint32_t height;
	uint32_t format;  // ETextureFormat
	const SFormatInfo* info;
};

// A locked image rectangle.
struct SGfxRect
{
	void* bits;
	int32_t pitch;  // bytes
	uint32_t width;
	uint32_t height;
	const SFormatInfo* format;

	// The pixel at column x, row y of an 8-, 16- or 32-bit format as 32-bit
	// ARGB (each channel widened by its loss); 0 for another depth or a pixel
	// outside. Rows are (pitch / bytes per pixel) pixels apart.
	uint32_t GetARGB(int x, int y) const;
	// Stores the ARGB value there in the rectangle's format.
	void SetARGB(int x, int y, uint32_t argb);
};
