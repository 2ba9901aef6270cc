// The graphics layer: the rendering device the 3D device layer drives, over
// OpenGL 3.3 core (entry points through libepoxy).
//
// The calls keep the semantics the engine's device expects of its platform:
// an adapter object that answers display modes, format and depth checks and
// creates one device; a device with render states, texture stage states,
// transforms, a vertex format code (FVF) or a vertex shader handle, vertex
// shader constants, textures, surfaces, vertex and index buffers in memory
// pools, render targets, clears, draws, presentation, loss and reset; and
// effects read from our own effect files (EffectFile.h): XML with GLSL 3.30
// passes and a render-state block per pass.
//
// Conventions the device relies on:
// - Images are top row first everywhere: texture uploads, locks, render
//   targets and the back buffer. The GLSL prelude gives kqToGL (a clip-space
//   position of the engine's convention, z 0..1, turned into OpenGL's, y
//   flipped, pixel centres on integer coordinates) and kqScreen (a
//   pre-transformed XYZRHW position in pixels). Cull modes cull what the
//   engine's convention culls (clockwise is front).
// - Matrices are row-vector matrices and are uploaded as stored, so GLSL
//   writes M * v.
// - The back buffer is a framebuffer object of the size asked for, reported
//   as X8R8G8B8; Present copies it to the window when there is one.
// - Resources in the default pool are "lost" with the device: Reset fails
//   with ERR_INVALIDCALL while any of them is still alive, as the engine's
//   loss protocol expects, and the owners create them again after a reset.
//   Real OpenGL contexts are never lost; SimulateLoss drives the cycle.
//
// Every object and call belongs to the thread that created the adapter (the
// main thread). Nothing of OpenGL appears in this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gfx {

// --- Results ---

enum EResult : uint32_t
{
	OK = 0,
	ERR_FAIL = 0x80004005u,
	ERR_OUTOFMEMORY = 0x8007000Eu,
	ERR_OUTOFVIDEOMEMORY = 0x8876017Cu,
	ERR_WRONGTEXTUREFORMAT = 0x88760818u,
	ERR_DRIVERINTERNALERROR = 0x88760827u,
	ERR_NOTFOUND = 0x88760866u,
	ERR_DEVICELOST = 0x88760868u,
	ERR_DEVICENOTRESET = 0x88760869u,
	ERR_NOTAVAILABLE = 0x8876086Au,
	ERR_INVALIDCALL = 0x8876086Cu,
};
inline bool Failed(uint32_t result) { return result != OK; }
// The name of a result: the OpenGL error that caused it when there was one
// ("GL_INVALID_OPERATION"), else a name of this layer ("GL_CONTEXT_LOST").
const char* ResultText(uint32_t result);

// --- Formats, pools, usage, locks ---

enum EFormat : uint32_t
{
	FMT_UNKNOWN = 0,
	FMT_R5G6B5,
	FMT_A4R4G4B4,
	FMT_A8R8G8B8,
	FMT_A1R5G5B5,
	FMT_DXT1,
	FMT_DXT2,
	FMT_DXT3,
	FMT_DXT4,
	FMT_DXT5,
	FMT_A8,
	FMT_X8R8G8B8,
	FMT_X8L8V8U8,
	FMT_D16,
	FMT_D32,
	FMT_D24S8,
	FMT_COUNT,
};
bool IsCompressed(EFormat format);
bool IsDepthFormat(EFormat format);
// Bytes of one row of a level (of block rows for compressed formats) and of
// the whole level; 0 for formats without an image.
uint32_t RowPitch(EFormat format, uint32_t width);
uint32_t LevelBytes(EFormat format, uint32_t width, uint32_t height);

// --- DDS images ---

// Images from files (DDS here, TGA in the device layer) are 1..kMaxImageEdge
// pixels on each side; the file must hold every byte of its levels.
constexpr uint32_t kMaxImageEdge = 4096;
constexpr uint32_t kMaxImageLevels = 13;  // 4096 down to 1
constexpr uint32_t kDdsHeaderBytes = 128;  // "DDS " and the 124-byte header

enum EDdsResult : uint32_t
{
	DDS_OK,
	DDS_NOT_DDS,       // no "DDS " magic or a header of the wrong size
	DDS_TRUNCATED,     // shorter than its header or its levels
	DDS_BAD_SIZE,      // an edge of 0 or above kMaxImageEdge
	DDS_BAD_LEVELS,    // more levels than the image's chain has
	DDS_VOLUME,
	DDS_CUBE,
	DDS_DX10,          // the extended header is not read
	DDS_UNSUPPORTED,   // a pixel format without an EFormat
};
const char* DdsResultText(EDdsResult result);

// A DDS file read in place: its format, size and the bytes of each level
// (pointers into the caller's memory, tightly packed rows or blocks).
struct SDdsImage
{
	EFormat format;
	uint32_t width, height;
	uint32_t levels;  // 1 when the file has no mip chain
	const unsigned char* levelData[kMaxImageLevels];
	uint32_t levelBytes[kMaxImageLevels];
};
// Checks the header, the format and that the file holds all levels before
// anything else looks at the data. DXT1-5 by their codes; A8R8G8B8,
// X8R8G8B8, R5G6B5, A1R5G5B5, A4R4G4B4 and A8 by their masks.
EDdsResult ReadDds(const void* data, size_t size, SDdsImage& out);
// The levels of a chain that starts at width x height.
uint32_t FullChainLevels(uint32_t width, uint32_t height);
// Decodes a DXT level into A8R8G8B8 pixels (B, G, R, A bytes) of the pitch;
// false for a format that is not DXT.
bool DecodeDxt(EFormat format, uint32_t width, uint32_t height, const void* blocks, void* out, uint32_t pitch);

enum EPool : uint32_t
{
	POOL_DEFAULT = 0,
	POOL_MANAGED = 1,
	POOL_SYSTEMMEM = 2,
};

enum EUsage : uint32_t
{
	USAGE_RENDERTARGET = 0x1,
	USAGE_DEPTHSTENCIL = 0x2,
	USAGE_WRITEONLY = 0x8,
	USAGE_DYNAMIC = 0x200,
};

enum ELock : uint32_t
{
	LOCK_READONLY = 0x10,
	LOCK_NOSYSLOCK = 0x800,
	LOCK_NOOVERWRITE = 0x1000,
	LOCK_DISCARD = 0x2000,
};

// --- Render and texture stage states ---

enum ERenderState : uint32_t
{
	RS_ZENABLE,           // 0 off, 1 z-buffer, 2 w-buffer (drawn as z)
	RS_FILLMODE,          // 1 point, 2 wireframe, 3 solid
	RS_ZWRITEENABLE,
	RS_ALPHATESTENABLE,
	RS_SRCBLEND,          // blend factors 1 zero .. 13 both-inverse-source-alpha
	RS_DESTBLEND,
	RS_CULLMODE,          // 1 none, 2 clockwise, 3 counter-clockwise
	RS_ZFUNC,             // comparisons 1 never .. 8 always
	RS_ALPHAREF,
	RS_ALPHAFUNC,
	RS_ALPHABLENDENABLE,
	RS_FOGENABLE,
	RS_FOGCOLOR,
	RS_FOGTABLEMODE,
	RS_FOGSTART,          // floats as their bits
	RS_FOGEND,
	RS_FOGDENSITY,
	RS_RANGEFOGENABLE,
	RS_STENCILENABLE,
	RS_STENCILFAIL,       // operations 1 keep .. 8 decrement; 0 is taken as keep
	RS_STENCILZFAIL,
	RS_STENCILPASS,
	RS_STENCILFUNC,       // 0 is taken as always
	RS_STENCILREF,
	RS_STENCILMASK,
	RS_STENCILWRITEMASK,
	RS_TEXTUREFACTOR,
	RS_LIGHTING,
	RS_AMBIENT,
	RS_FOGVERTEXMODE,
	RS_COLORVERTEX,
	RS_COLORWRITEENABLE,  // bits 1 red, 2 green, 4 blue, 8 alpha
	RS_BLENDOP,           // 1 add, 2 subtract, 3 reverse subtract, 4 min, 5 max
	RS_SHADEMODE,
	RS_DITHERENABLE,
	RS_SPECULARENABLE,
	RS_NORMALIZENORMALS,
	RS_ZBIAS,
	RS_COUNT,
};

enum ETextureStageState : uint32_t
{
	TSS_COLOROP,      // 1 disable, 2 select arg 1, 3 select arg 2, 4 modulate, 5 modulate 2x, 7 add
	TSS_COLORARG1,    // 0 diffuse, 1 current, 2 texture, 3 texture factor
	TSS_COLORARG2,
	TSS_ALPHAOP,
	TSS_ALPHAARG1,
	TSS_ALPHAARG2,
	TSS_TEXCOORDINDEX,
	TSS_ADDRESSU,     // 1 wrap, 2 mirror, 3 clamp, 4 border
	TSS_ADDRESSV,
	TSS_ADDRESSW,
	TSS_BORDERCOLOR,
	TSS_MAGFILTER,    // 0 none, 1 point, 2 linear, 3 anisotropic
	TSS_MINFILTER,
	TSS_MIPFILTER,
	TSS_MIPMAPLODBIAS,
	TSS_MAXMIPLEVEL,
	TSS_MAXANISOTROPY,
	TSS_COUNT,
};

constexpr uint32_t kMaxTextureStages = 8;
constexpr uint32_t kVertexShaderConstants = 256;  // vec4 kqVC[256]
constexpr uint32_t kPixelShaderConstants = 8;     // vec4 kqPC[8]
constexpr uint32_t kMaxLights = 8;

// State names as effect files write them ("ZEnable", "MinFilter", ...),
// without regard to case; -1 when unknown. Symbolic values ("True",
// "SrcAlpha", "LessEqual", "CCW", "Linear", ...) and numbers both read.
int FindRenderState(const char* name);
int FindTextureStageState(const char* name);
bool ParseStateValue(const char* text, uint32_t& out);

// --- Vertex formats (FVF codes) ---

constexpr uint32_t FVF_XYZ = 0x002;
constexpr uint32_t FVF_XYZRHW = 0x004;
constexpr uint32_t FVF_POSITION_MASK = 0x00E;
constexpr uint32_t FVF_NORMAL = 0x010;
constexpr uint32_t FVF_PSIZE = 0x020;
constexpr uint32_t FVF_DIFFUSE = 0x040;
constexpr uint32_t FVF_SPECULAR = 0x080;
// With a position of 1 to 5 blend weights (0x6 .. 0xE): the last weight
// holds four bone indices, unsigned bytes (kqBlendIndices, 0 .. 255).
constexpr uint32_t FVF_LASTBETA_UBYTE4 = 0x1000;
constexpr uint32_t FVF_TEXCOUNT_SHIFT = 8;
constexpr uint32_t FVF_TEXCOUNT_MASK = 0xF00;
// Coordinate count of set i: bits 16 + 2i, 0 two, 1 three, 2 four, 3 one.
constexpr uint32_t FvfTexCoordSize3(uint32_t set) { return 1u << (16 + 2 * set); }
// Bytes of one vertex of the code.
uint32_t FvfVertexSize(uint32_t fvf);
// Vertex shader handles of effects carry this bit; any other value is an FVF.
constexpr uint32_t kShaderHandleBit = 0x80000000u;

// --- Records ---

struct SRect
{
	int32_t left, top, right, bottom;
};
struct SPoint
{
	int32_t x, y;
};
struct SViewport
{
	uint32_t x, y, width, height;
	float minZ, maxZ;
};
struct SColor
{
	float r, g, b, a;
};
struct SVector
{
	float x, y, z;
};
struct SLight
{
	uint32_t type;  // 1 point, 2 spot, 3 directional
	SColor diffuse, specular, ambient;
	SVector position, direction;
	float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};
struct SMaterial
{
	SColor diffuse, ambient, specular, emissive;
	float power;
};
struct SDisplayMode
{
	uint32_t width, height, refreshRate;
	EFormat format;
};
struct SLockedRect
{
	int32_t pitch;
	void* bits;
};
struct SSurfaceDesc
{
	EFormat format;
	uint32_t usage;
	EPool pool;
	uint32_t width, height;
};
struct SBufferDesc
{
	uint32_t usage;
	EPool pool;
	uint32_t size;
	uint32_t fvf;  // vertex buffers; 0 for raw and index buffers
};

// What the device reports of itself, read once after creation.
struct SCaps
{
	bool hardwareRasterization;
	bool hardwareTransformAndLight;
	bool pureDevice;
	bool cubeMaps;
	bool dynamicTextures;
	uint32_t vertexShaderVersion;  // major << 8 | minor
	uint32_t pixelShaderVersion;
	uint32_t maxVertexShaderConstants;
	uint32_t maxTextureStages;
	uint32_t maxTextureSize;
};

enum ETransform : uint32_t
{
	TS_WORLD,
	TS_VIEW,
	TS_PROJECTION,
	TS_TEXTURE0,
	TS_COUNT,
};

enum EPrimitive : uint32_t
{
	PT_POINTLIST = 1,
	PT_LINELIST = 2,
	PT_LINESTRIP = 3,
	PT_TRIANGLELIST = 4,
	PT_TRIANGLESTRIP = 5,
	PT_TRIANGLEFAN = 6,
};

enum EClear : uint32_t
{
	CLEAR_TARGET = 1,
	CLEAR_ZBUFFER = 2,
	CLEAR_STENCIL = 4,
};

struct SPresentParams
{
	uint32_t backBufferWidth;   // 0: the size the adapter was opened with
	uint32_t backBufferHeight;
	EFormat backBufferFormat;
	bool windowed;
	bool enableAutoDepthStencil;
	EFormat autoDepthStencilFormat;
	uint32_t refreshRate;       // full screen only; 0 the mode's own
	bool presentImmediately;
	bool lockableBackBuffer;
};

// Counters of this layer, for tests and statistics: every OpenGL call made,
// and the calls of the interface that reached OpenGL.
struct SCounters
{
	uint64_t glCalls;
	uint64_t draws;
	uint64_t stateSends;      // render and sampler states sent to OpenGL
	uint64_t uniformUploads;
	uint64_t programBinds;
	uint64_t textureBinds;
};
SCounters& Counters();

class CDevice;
class CSurface;
class CTexture;
class CCubeTexture;

// --- Objects ---

// Reference-counted like the objects of the platform the engine was written
// for: the count starts at 1; Release returns the count left and deletes the
// object at 0.
class CObject
{
public:
	uint32_t AddRef() { return ++m_uRefs; }
	uint32_t Release();
	uint32_t RefCount() const { return m_uRefs; }

	CObject(const CObject&) = delete;
	CObject& operator=(const CObject&) = delete;

protected:
	CObject() = default;
	virtual ~CObject();

private:
	uint32_t m_uRefs = 1;
};

// Textures and cube textures: what a stage or a sampler parameter takes.
class CBaseTexture : public CObject
{
public:
	virtual bool IsCube() const = 0;
	uint32_t GetLevelCount() const { return m_uLevels; }
	EFormat GetFormat() const { return m_eFormat; }
	EPool GetPool() const { return m_ePool; }
	uint32_t GetUsage() const { return m_uUsage; }
	// The finest level sampled (managed textures); returns the previous one.
	uint32_t SetLOD(uint32_t lod);
	uint32_t GetLOD() const { return m_uLod; }
	uint32_t Name() const { return m_uName; }  // the OpenGL texture

protected:
	CBaseTexture(CDevice* device, EFormat format, EPool pool, uint32_t usage, uint32_t levels);
	~CBaseTexture() override;

	CDevice* m_pDevice;
	EFormat m_eFormat;
	EPool m_ePool;
	uint32_t m_uUsage;
	uint32_t m_uLevels;
	uint32_t m_uLod = 0;
	uint32_t m_uName = 0;
	uint32_t m_uFaces = 1;
	uint64_t m_uBytes = 0;
	struct SLevelLock;
	SLevelLock* m_pLocks = nullptr;  // faces x levels
	uint32_t Create(uint32_t width, uint32_t height);
	void LevelSize(uint32_t level, uint32_t& width, uint32_t& height) const;
	uint32_t LockLevel(uint32_t face, uint32_t level, SLockedRect& out, const SRect* rect, uint32_t flags);
	uint32_t UnlockLevel(uint32_t face, uint32_t level);
	friend class CDevice;
	friend class CSurface;
};

class CTexture : public CBaseTexture
{
public:
	bool IsCube() const override { return false; }
	uint32_t GetWidth() const { return m_uWidth; }
	uint32_t GetHeight() const { return m_uHeight; }
	// A new surface object of a level (one reference for the caller; it holds
	// one on the texture).
	uint32_t GetSurfaceLevel(uint32_t level, CSurface** out);
	uint32_t GetLevelDesc(uint32_t level, SSurfaceDesc& out) const;
	// Locks a staging copy of the level; UnlockRect uploads it unless the
	// lock was read-only. Default-pool textures lock only with USAGE_DYNAMIC.
	uint32_t LockRect(uint32_t level, SLockedRect& out, const SRect* rect, uint32_t flags);
	uint32_t UnlockRect(uint32_t level);
	// Every level below 0 from level 0, point-sampled (uncompressed formats).
	uint32_t FilterFromTopLevel();

private:
	CTexture(CDevice* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, EFormat format,
	         EPool pool);
	~CTexture() override;

	uint32_t m_uWidth, m_uHeight;
	friend class CDevice;
	friend class CSurface;
};

class CCubeTexture : public CBaseTexture
{
public:
	bool IsCube() const override { return true; }
	uint32_t GetEdge() const { return m_uEdge; }
	// Faces 0..5: +x, -x, +y, -y, +z, -z.
	uint32_t GetCubeMapSurface(uint32_t face, uint32_t level, CSurface** out);

private:
	CCubeTexture(CDevice* device, uint32_t edge, uint32_t levels, uint32_t usage, EFormat format, EPool pool);
	~CCubeTexture() override;

	uint32_t m_uEdge;
	friend class CDevice;
	friend class CSurface;
};

// An image: a level of a texture or of a cube face, the back buffer, a
// depth-stencil buffer or an image in system memory.
class CSurface : public CObject
{
public:
	enum EKind
	{
		KIND_TEXTURE_LEVEL,
		KIND_CUBE_FACE,
		KIND_BACK_BUFFER,
		KIND_DEPTH_STENCIL,
		KIND_IMAGE,
	};

	EKind GetKind() const { return m_eKind; }
	uint32_t GetDesc(SSurfaceDesc& out) const;
	// Whole surface when rect is null. Depth-stencil buffers do not lock.
	uint32_t LockRect(SLockedRect& out, const SRect* rect, uint32_t flags);
	uint32_t UnlockRect();
	CBaseTexture* GetContainer() const { return m_pTexture; }
	uint32_t GetLevel() const { return m_uLevel; }
	uint32_t GetFace() const { return m_uFace; }

private:
	CSurface(CDevice* device, EKind kind);
	~CSurface() override;

	CDevice* m_pDevice;
	EKind m_eKind;
	CBaseTexture* m_pTexture = nullptr;  // one reference, for level and face surfaces
	uint32_t m_uLevel = 0;
	uint32_t m_uFace = 0;
	EFormat m_eFormat = FMT_UNKNOWN;
	EPool m_ePool = POOL_DEFAULT;
	uint32_t m_uWidth = 0, m_uHeight = 0;
	uint32_t m_uRenderbuffer = 0;       // depth-stencil buffers
	bool m_bOwnsRenderbuffer = false;
	unsigned char* m_pImage = nullptr;  // images in system memory
	unsigned char* m_pStaging = nullptr;
	SRect m_Locked = {};
	uint32_t m_uLockFlags = 0;
	bool m_bLocked = false;
	friend class CDevice;
	friend class CTexture;
	friend class CCubeTexture;
};

class CBuffer : public CObject
{
public:
	// size 0 maps the whole buffer; a range past the end is refused.
	uint32_t Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
	uint32_t Unlock();
	const SBufferDesc& GetDesc() const { return m_Desc; }
	bool IsLocked() const { return m_bMapped; }
	bool IsIndexBuffer() const { return m_bIndex; }

private:
	CBuffer(CDevice* device, const SBufferDesc& desc, bool index);
	~CBuffer() override;

	CDevice* m_pDevice;
	SBufferDesc m_Desc;
	bool m_bIndex;
	bool m_bMapped = false;
	uint32_t m_uName = 0;
	friend class CDevice;
};

class CEffect;
class CStateBlock;

// --- The adapter ---

// Opens the OpenGL context: on the SDL window when one is given (a window
// made with win::UseOpenGL), else EGL surfaceless (Mesa). One adapter and at
// most one device per process.
class CAdapter : public CObject
{
public:
	// Null when no OpenGL 3.3 core context can be made; why goes to error.
	// width and height are the display size reported without a window.
	static CAdapter* Open(void* sdlWindow, uint32_t width, uint32_t height, std::string* error);

	const char* Description() const;
	uint32_t GetAdapterDisplayMode(SDisplayMode& out) const;
	uint32_t GetModeCount() const;
	uint32_t EnumModes(uint32_t index, SDisplayMode& out) const;
	// Whether a texture (or a render target / depth buffer, by usage) of the
	// format can be made.
	bool CheckFormat(uint32_t usage, EFormat format) const;
	bool CheckDepthStencilMatch(EFormat renderTarget, EFormat depth) const;
	const SCaps& GetCaps() const { return m_Caps; }
	// Creates the one device; ERR_INVALIDCALL when one exists.
	uint32_t CreateDevice(const SPresentParams& params, CDevice** out);
	bool HasWindow() const { return m_pWindow != nullptr; }

	struct SContext;

private:
	CAdapter() = default;
	~CAdapter() override;

	SContext* m_pContext = nullptr;
	void* m_pWindow = nullptr;
	uint32_t m_uWidth = 0, m_uHeight = 0;
	SCaps m_Caps = {};
	CDevice* m_pDevice = nullptr;
	friend class CDevice;
};

// --- The device ---

class CDevice : public CObject
{
public:
	// Loss simulation for tests: from Lose() on the device reports itself
	// lost; with ready, TestCooperativeLevel answers ERR_DEVICENOTRESET and
	// the next Reset returns resetResult (OK ends the loss).
	void SimulateLoss(bool ready, uint32_t resetResult = OK);
	uint32_t TestCooperativeLevel() const;
	// Unbinds everything first (textures, streams, indices, render targets,
	// which then are the back buffer again), then needs no default-pool
	// object alive; states go back to their defaults.
	uint32_t Reset(const SPresentParams& params);
	const SPresentParams& GetPresentParams() const { return m_Params; }

	// States. Values are kept; OpenGL gets the changes at the next draw.
	uint32_t SetRenderState(ERenderState state, uint32_t value);
	uint32_t GetRenderState(ERenderState state) const { return m_RS[state]; }
	uint32_t SetTextureStageState(uint32_t stage, ETextureStageState type, uint32_t value);
	uint32_t GetTextureStageState(uint32_t stage, ETextureStageState type) const;
	uint32_t SetTexture(uint32_t stage, CBaseTexture* texture);
	CBaseTexture* GetTexture(uint32_t stage) const;
	uint32_t SetTransform(ETransform type, const float matrix[16]);
	uint32_t SetViewport(const SViewport& viewport);
	const SViewport& GetViewport() const { return m_Viewport; }
	uint32_t SetLight(uint32_t index, const SLight& light);
	uint32_t LightEnable(uint32_t index, bool enable);
	uint32_t SetMaterial(const SMaterial& material);
	// An FVF code, or a vertex shader handle of an effect (kShaderHandleBit).
	uint32_t SetVertexShader(uint32_t handle);
	uint32_t GetVertexShader() const { return m_uVertexShader; }
	uint32_t SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count);
	uint32_t SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count);

	// Resources.
	uint32_t CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, EFormat format,
	                       EPool pool, CTexture** out);
	uint32_t CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, EFormat format, EPool pool,
	                           CCubeTexture** out);
	uint32_t CreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, EPool pool, CBuffer** out);
	uint32_t CreateIndexBuffer(uint32_t size, uint32_t usage, EPool pool, CBuffer** out);
	uint32_t CreateDepthStencilSurface(uint32_t width, uint32_t height, EFormat format, CSurface** out);
	uint32_t CreateImageSurface(uint32_t width, uint32_t height, EFormat format, CSurface** out);
	// Default-pool managed resources are nothing to discard here; kept for
	// the retry path of the callers.
	uint32_t ResourceManagerDiscardBytes(uint32_t bytes);
	uint32_t GetAvailableTextureMem() const;
	// Live default-pool objects (Reset needs 0).
	uint32_t DefaultPoolObjects() const { return m_uDefaultPoolObjects; }

	// Binding and drawing.
	uint32_t SetStreamSource(uint32_t stream, CBuffer* buffer, uint32_t stride);
	uint32_t SetIndices(CBuffer* buffer, uint32_t baseVertexIndex);
	uint32_t BeginScene();
	uint32_t EndScene();
	// count 0: the whole target.
	uint32_t Clear(uint32_t count, const SRect* rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil);
	uint32_t DrawPrimitive(EPrimitive type, uint32_t startVertex, uint32_t primitiveCount);
	uint32_t DrawIndexedPrimitive(EPrimitive type, uint32_t minIndex, uint32_t numVertices, uint32_t startIndex,
	                              uint32_t primitiveCount);
	uint32_t DrawPrimitiveUP(EPrimitive type, uint32_t primitiveCount, const void* vertices, uint32_t stride);

	// Targets.
	uint32_t GetBackBuffer(CSurface** out);
	uint32_t GetRenderTarget(CSurface** out);
	uint32_t GetDepthStencilSurface(CSurface** out);
	uint32_t SetRenderTarget(CSurface* colour, CSurface* depth);
	// Same formats; a null rect copies the whole source to (0, 0).
	uint32_t CopyRects(CSurface* source, const SRect* sourceRect, CSurface* dest, const SPoint* destPoint);

	// Text drawn into the back buffer at the next Present (one line per call,
	// 0xAARRGGBB colour).
	void QueueText(int32_t x, int32_t y, const char* text, uint32_t colour);
	uint32_t Present(const SRect* source, const SRect* dest);

	// The program in use for the next draws: an effect pass's, or null for
	// the built-in fixed-function programs. Effects set it.
	void UseProgram(uint32_t program);
	uint32_t CurrentProgram() const { return m_uEffectProgram; }

	// A snapshot of every state a draw without an effect can change.
	uint32_t CreateStateBlock(CStateBlock** out);

	struct SImpl;

private:
	CDevice(CAdapter* adapter, const SPresentParams& params);
	~CDevice() override;
	uint32_t Prepare(uint32_t vertexBase);
	uint32_t CreateBuffer(const SBufferDesc& desc, bool index, CBuffer** out);
	uint32_t HandOut(CSurface* surface, CSurface** out, uint32_t missing);
	uint32_t CreateBackBuffer();
	void DestroyBackBuffer();
	void ApplyRenderTarget();
	void FlushStates();
	void FlushShared();
	uint32_t FixedFunctionProgram();
	bool BindVertexLayout(uint32_t buffer, uint32_t fvf, uint32_t stride, uint32_t offset);
	void DrawQueuedText();
	void CountDefault(EPool pool, int delta) { if (pool == POOL_DEFAULT) m_uDefaultPoolObjects += delta; }

	CAdapter* m_pAdapter;
	SPresentParams m_Params;
	SImpl* m_p;
	uint32_t m_RS[RS_COUNT];
	uint32_t m_TSS[kMaxTextureStages][TSS_COUNT];
	CBaseTexture* m_Textures[kMaxTextureStages] = {};
	SViewport m_Viewport = {};
	uint32_t m_uVertexShader = 0;
	uint32_t m_uEffectProgram = 0;
	uint32_t m_uDefaultPoolObjects = 0;
	uint64_t m_uVideoBytes = 0;
	bool m_bInScene = false;
	bool m_bLost = false;
	bool m_bLossReady = false;
	uint32_t m_uResetResult = OK;
	friend class CAdapter;
	friend class CBaseTexture;
	friend class CTexture;
	friend class CCubeTexture;
	friend class CSurface;
	friend class CBuffer;
	friend class CEffect;
	friend class CStateBlock;
};

// The render and stage states, stage textures (one reference each), vertex
// shader, program, transforms, viewport and material of the device when the
// block was made. Apply sets them all again; the block can be applied more
// than once and is deleted by its last Release.
class CStateBlock : public CObject
{
public:
	uint32_t Apply();

private:
	explicit CStateBlock(CDevice* device);
	~CStateBlock() override;

	CDevice* m_pDevice;
	uint32_t m_RS[RS_COUNT];
	uint32_t m_TSS[kMaxTextureStages][TSS_COUNT];
	CBaseTexture* m_Textures[kMaxTextureStages] = {};
	uint32_t m_uVertexShader = 0;
	uint32_t m_uFvf = 0;  // the layout of draws under a shader handle
	uint32_t m_uProgram = 0;
	float m_Transforms[TS_COUNT][16] = {};
	SViewport m_Viewport = {};
	SMaterial m_Material = {};
	friend class CDevice;
};

// --- Effects ---

struct SEffectDesc;

// A compiled effect file: parameters, named vertex shaders, techniques of
// passes. Parameters are uniforms of the same names; a pass's state block
// is applied at Pass, and End restores every state the passes changed.
class CEffect : public CObject
{
public:
	// The effect text (EffectFile.h) compiled on the device; ERR_FAIL with
	// the error text ("line N: ..." or the GLSL info log) in errors.
	static uint32_t Create(CDevice* device, const char* text, size_t size, CEffect** out, std::string* errors);

	uint32_t GetTechniqueCount() const;
	const char* GetTechniqueName(uint32_t index) const;
	// The first technique at or after the named one (from the first when the
	// name is null) whose passes all link; ERR_NOTFOUND when none is.
	uint32_t FindNextValidTechnique(const char* start, const char** found) const;
	uint32_t SetTechnique(const char* name);
	const char* GetCurrentTechnique() const;
	// Whether the current technique uses the parameter: an active uniform of
	// one of its passes, or a state that takes its value.
	bool IsParameterUsed(const char* name) const;
	bool IsParameterUsed(int parameter) const;

	// -1 when the effect has no such parameter.
	int FindParameter(const char* name) const;
	// The EParamType of a parameter (EffectFile.h); PARAM_FLOAT for none.
	uint32_t GetParameterType(int parameter) const;
	uint32_t SetMatrix(int parameter, const float matrix[16]);
	uint32_t SetVector(int parameter, const float vector[4]);
	uint32_t SetFloat(int parameter, float value);
	uint32_t SetInt(int parameter, int32_t value);
	uint32_t SetTexture(int parameter, CBaseTexture* texture);
	uint32_t GetFloat(int parameter, float& out) const;
	uint32_t GetInt(int parameter, int32_t& out) const;
	// A named vertex shader of the effect, 0 when there is none.
	uint32_t GetVertexShader(const char* name) const;

	uint32_t Begin(uint32_t* passes);
	uint32_t Pass(uint32_t pass);
	uint32_t End();
	// Drops the textures of texture parameters, so that default-pool
	// textures can go before a reset.
	uint32_t OnLostDevice();
	uint32_t OnResetDevice();
	uint32_t LostNotices() const { return m_uLost; }
	uint32_t ResetNotices() const { return m_uReset; }

	struct SImpl;

private:
	CEffect(CDevice* device);
	~CEffect() override;

	CDevice* m_pDevice;
	SImpl* m_p = nullptr;
	uint32_t m_uLost = 0;
	uint32_t m_uReset = 0;
};

}  // namespace gfx
