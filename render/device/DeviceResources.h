// The device resources: reference-counted objects in graphics memory made by
// the device (Brell3DHal.h). Each has a fixed priority; on device loss the
// device tells every registered resource in priority order (surfaces 1,
// textures 2, cube textures 3, materials 5, index buffers 6, vertex buffers
// 7) and after a reset in the reverse order. Default-pool resources release
// their graphics objects when lost and make them again, empty, when reset;
// their owners refill them.
#pragma once

#include "base/Com.h"
#include "base/String.h"
#include "render/device/DeviceTypes.h"

#include <cstdint>

struct SVertexLayout;

class IBrellDeviceResource : public base::IBCom
{
public:
	~IBrellDeviceResource() override = default;
	virtual int GetResourcePriority() = 0;
	virtual void OnDeviceLost() = 0;
	virtual void OnDeviceReset() = 0;
};

enum EResourcePriority : int
{
	RP_SURFACE = 1,
	RP_TEXTURE = 2,
	RP_CUBETEXTURE = 3,
	RP_MATERIAL = 5,
	RP_INDEXBUFFER = 6,
	RP_VERTEXBUFFER = 7,
};

class IBrellSurface : public IBrellDeviceResource
{
public:
	// Whole surface when rect is null; 1.
	virtual int LockRect(SGfxRect* out, const tagRECT* rect, uint32_t flags) = 0;
	virtual int UnlockRect() = 0;
	virtual int GetDesc(SSurfaceInfo* out) = 0;
	// Fills the surface with a 32-bit ARGB colour (16- and 32-bit formats).
	virtual int Clear(uint32_t colour) = 0;
	virtual int CopyFrom(IBrellSurface* source) = 0;
};

class IBrellTexture : public IBrellDeviceResource
{
public:
	// A new surface of the level (the caller owns it); null while lost.
	virtual IBrellSurface* GetSurfaceLevel(int level) = 0;
	virtual int GetAlphaBits() = 0;
	virtual const char* GetName() = 0;
	virtual int SetLOD(int level) = 0;
	virtual int SetMaxLOD(int level) = 0;
	virtual void GenerateMipSubLevels() = 0;
};

class IBrellCubeTexture : public IBrellDeviceResource
{
public:
	// A new surface of a face (0..5) level; null while lost or out of range.
	virtual IBrellSurface* GetCubeMapSurface(int face, int level) = 0;
};

class IBrellVertexBuffer : public IBrellDeviceResource
{
public:
	virtual void GetLayout(SVertexLayout* out) = 0;
	virtual int GetStride() = 0;
	// 1, or kResultDeviceLost with *data null while lost.
	virtual uint32_t Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
	virtual uint32_t Unlock() = 0;
	virtual uint32_t SetStreamSource(uint32_t stream, uint32_t stride) = 0;
};

class IBrellIndexBuffer : public IBrellDeviceResource
{
public:
	virtual uint32_t Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
	virtual uint32_t Unlock() = 0;
	virtual uint32_t SetIndices(uint32_t baseVertexIndex) = 0;
};

// --- Materials ---

constexpr uint32_t kMaterialEntries = 4;
constexpr uint32_t kMaterialStages = 8;
constexpr uint32_t kMaterialChannels = 8;
constexpr uint32_t kBoundTextureStages = 6;  // "tex0".."tex5", "mch0".."mch5"

// One entry of a material: an effect by its four-character code with the
// textures, channel values and matrix bound to its parameters.
struct SMaterialEntry
{
	uint32_t channels[kMaterialChannels];
	IBrellTexture* textures[kMaterialStages];
	IBrellCubeTexture* cubeTexture;    // "cub0"
	IBrellDeviceResource* resource;    // kept with a reference, not bound
	uint32_t unused18[2];
	base::_SMatrix matrix;             // "mat0"
	uint32_t unused36[16];
	uint32_t matrixPresent;            // lowest byte
	uint32_t effectCode;
	uint32_t unused54[2];
};

// The description a material is made from. It lives in memory only (it holds
// pointers) and is compared member by member.
struct SMaterialDesc
{
	uint32_t diffuse;   // 8-bit A, R, G, B, A in the top byte
	uint32_t ambient;
	uint32_t specular;
	uint32_t emissive;
	float power;
	uint32_t entryCount;  // 0..4
	uint32_t alphaMode;   // 0 opaque, 1 transparent; kept, not acted on
	uint32_t unused7;
	SMaterialEntry entries[kMaterialEntries];
	uint32_t textureFactor;  // "TexFactor"
	uint32_t unused233[3];
};
bool operator==(const SMaterialEntry& a, const SMaterialEntry& b);
bool operator==(const SMaterialDesc& a, const SMaterialDesc& b);

class IBrellMaterial : public IBrellDeviceResource
{
public:
	virtual int SetDesc(const SMaterialDesc* desc) = 0;
	virtual const SMaterialDesc* GetDescPtr() = 0;
	virtual int GetDesc(SMaterialDesc* out) = 0;
	// Makes the material the device's current one; alpha 0..255.
	virtual int Apply(uint32_t alpha) = 0;
	virtual void SetTexture(uint32_t entry, uint32_t stage, IBrellTexture* texture) = 0;
	virtual bool UsesTexture(IBrellTexture* texture) = 0;
	virtual bool IsDirty() = 0;
	virtual IBrellTexture* GetTexture(uint32_t entry, uint32_t stage) = 0;
	virtual void GetEffectName(base::CString& out, uint32_t entry) = 0;
	virtual SMaterialDesc* AccessDesc() = 0;
	virtual void SetTechnique(uint32_t entry, const char* technique) = 0;
	// 1 for "dmtr", 3 for "dmtt" as the first effect, else 0.
	virtual int GetBlendKind() = 0;
	virtual bool ClearTextures() = 0;
	virtual bool HasAllTextures() = 0;
};
