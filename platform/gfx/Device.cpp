// The device: states kept and sent to OpenGL at the next draw, targets,
// draws, clears, presentation, loss and reset.
#include "platform/gfx/GfxPrivate.h"

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

namespace gfx {

namespace {

constexpr uint32_t kDefaultStates[RS_COUNT] = {
    /* ZENABLE */ 1,          /* FILLMODE */ 3,        /* ZWRITEENABLE */ 1,  /* ALPHATESTENABLE */ 0,
    /* SRCBLEND */ 2,         /* DESTBLEND */ 1,       /* CULLMODE */ 3,      /* ZFUNC */ 4,
    /* ALPHAREF */ 0,         /* ALPHAFUNC */ 8,       /* ALPHABLENDENABLE */ 0, /* FOGENABLE */ 0,
    /* FOGCOLOR */ 0,         /* FOGTABLEMODE */ 0,    /* FOGSTART */ 0,      /* FOGEND */ 0x3F800000,
    /* FOGDENSITY */ 0x3F800000, /* RANGEFOGENABLE */ 0, /* STENCILENABLE */ 0, /* STENCILFAIL */ 1,
    /* STENCILZFAIL */ 1,     /* STENCILPASS */ 1,     /* STENCILFUNC */ 8,   /* STENCILREF */ 0,
    /* STENCILMASK */ 0xFFFFFFFF, /* STENCILWRITEMASK */ 0xFFFFFFFF, /* TEXTUREFACTOR */ 0xFFFFFFFF,
    /* LIGHTING */ 1,         /* AMBIENT */ 0,         /* FOGVERTEXMODE */ 0, /* COLORVERTEX */ 1,
    /* COLORWRITEENABLE */ 0xF, /* BLENDOP */ 1,       /* SHADEMODE */ 2,     /* DITHERENABLE */ 0,
    /* SPECULARENABLE */ 0,   /* NORMALIZENORMALS */ 0, /* ZBIAS */ 0,
};

// State groups sent together.
enum EGroup : uint32_t
{
	G_DEPTH = 1 << 0,
	G_BLEND = 1 << 1,
	G_CULL = 1 << 2,
	G_FILL = 1 << 3,
	G_STENCIL = 1 << 4,
	G_COLORMASK = 1 << 5,
	G_SHARED = 1 << 6,  // alpha test and texture factor live in the shared block
	G_BIAS = 1 << 7,
	G_NONE = 0,
};

uint32_t GroupOf(uint32_t state)
{
	switch (state) {
	case RS_ZENABLE:
	case RS_ZWRITEENABLE:
	case RS_ZFUNC:
		return G_DEPTH;
	case RS_SRCBLEND:
	case RS_DESTBLEND:
	case RS_ALPHABLENDENABLE:
	case RS_BLENDOP:
		return G_BLEND;
	case RS_CULLMODE:
		return G_CULL;
	case RS_FILLMODE:
		return G_FILL;
	case RS_STENCILENABLE:
	case RS_STENCILFAIL:
	case RS_STENCILZFAIL:
	case RS_STENCILPASS:
	case RS_STENCILFUNC:
	case RS_STENCILREF:
	case RS_STENCILMASK:
	case RS_STENCILWRITEMASK:
		return G_STENCIL;
	case RS_COLORWRITEENABLE:
		return G_COLORMASK;
	case RS_ALPHATESTENABLE:
	case RS_ALPHAREF:
	case RS_ALPHAFUNC:
	case RS_TEXTUREFACTOR:
		return G_SHARED;
	case RS_ZBIAS:
		return G_BIAS;
	default:
		return G_NONE;
	}
}

GLenum Comparison(uint32_t value)
{
	static const GLenum kFunctions[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
	                                    GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
	// 0 (the value of no comparison) lets everything pass.
	return value < 9 ? kFunctions[value] : GL_ALWAYS;
}

GLenum StencilOp(uint32_t value)
{
	static const GLenum kOps[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR,
	                              GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
	return value < 9 ? kOps[value] : GL_KEEP;
}

GLenum BlendFactor(uint32_t value)
{
	static const GLenum kFactors[] = {GL_ONE,           GL_ZERO,          GL_ONE,
	                                  GL_SRC_COLOR,     GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
	                                  GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
	                                  GL_DST_COLOR,     GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE};
	return value < 12 ? kFactors[value] : GL_ONE;
}

GLenum BlendEquation(uint32_t value)
{
	static const GLenum kOps[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
	return value < 6 ? kOps[value] : GL_FUNC_ADD;
}

GLenum PrimitiveMode(EPrimitive type)
{
	switch (type) {
	case PT_POINTLIST:
		return GL_POINTS;
	case PT_LINELIST:
		return GL_LINES;
	case PT_LINESTRIP:
		return GL_LINE_STRIP;
	case PT_TRIANGLESTRIP:
		return GL_TRIANGLE_STRIP;
	case PT_TRIANGLEFAN:
		return GL_TRIANGLE_FAN;
	default:
		return GL_TRIANGLES;
	}
}

// Vertices of primitiveCount primitives; 0 for an unknown type.
uint64_t VertexCount(EPrimitive type, uint32_t primitiveCount)
{
	const uint64_t n = primitiveCount;
	switch (type) {
	case PT_POINTLIST:
		return n;
	case PT_LINELIST:
		return 2 * n;
	case PT_LINESTRIP:
		return n + 1;
	case PT_TRIANGLELIST:
		return 3 * n;
	case PT_TRIANGLESTRIP:
	case PT_TRIANGLEFAN:
		return n + 2;
	default:
		return 0;
	}
}

void Multiply(float out[16], const float a[16], const float b[16])
{
	float r[16];
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
			               a[i * 4 + 3] * b[3 * 4 + j];
	memcpy(out, r, sizeof r);
}

void SetIdentity(float m[16])
{
	memset(m, 0, 16 * sizeof(float));
	m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void DefaultStageStates(uint32_t (&tss)[kMaxTextureStages][TSS_COUNT])
{
	for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage) {
		uint32_t* s = tss[stage];
		s[TSS_COLOROP] = stage == 0 ? 4 : 1;
		s[TSS_COLORARG1] = 2;
		s[TSS_COLORARG2] = 1;
		s[TSS_ALPHAOP] = stage == 0 ? 2 : 1;
		s[TSS_ALPHAARG1] = 2;
		s[TSS_ALPHAARG2] = 1;
		s[TSS_TEXCOORDINDEX] = stage;
		s[TSS_ADDRESSU] = s[TSS_ADDRESSV] = s[TSS_ADDRESSW] = 1;
		s[TSS_BORDERCOLOR] = 0;
		s[TSS_MAGFILTER] = s[TSS_MINFILTER] = 1;
		s[TSS_MIPFILTER] = 0;
		s[TSS_MIPMAPLODBIAS] = 0;
		s[TSS_MAXMIPLEVEL] = 0;
		s[TSS_MAXANISOTROPY] = 1;
	}
}

}  // namespace

// --- Life ---

CDevice::CDevice(CAdapter* adapter, const SPresentParams& params) : m_pAdapter(adapter), m_Params(params), m_p(new SImpl())
{
	m_pAdapter->AddRef();
	if (m_Params.backBufferWidth == 0)
		m_Params.backBufferWidth = adapter->m_uWidth;
	if (m_Params.backBufferHeight == 0)
		m_Params.backBufferHeight = adapter->m_uHeight;
	memcpy(m_RS, kDefaultStates, sizeof m_RS);
	DefaultStageStates(m_TSS);
	for (auto& t : m_p->transforms)
		SetIdentity(t);

	GL(GenVertexArrays)(1, &m_p->vao);
	GL(BindVertexArray)(m_p->vao);
	GL(GenBuffers)(1, &m_p->sharedUbo);
	GL(BindBuffer)(GL_UNIFORM_BUFFER, m_p->sharedUbo);
	GL(BufferData)(GL_UNIFORM_BUFFER, sizeof(SSharedBlock), nullptr, GL_DYNAMIC_DRAW);
	GL(BindBufferBase)(GL_UNIFORM_BUFFER, kSharedBlockBinding, m_p->sharedUbo);
	GL(GenSamplers)(kMaxTextureStages, m_p->samplers);
	for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage)
		GL(BindSampler)(stage, m_p->samplers[stage]);
	GL(GenBuffers)(1, &m_p->userStream);
	GL(BindBuffer)(GL_ARRAY_BUFFER, m_p->userStream);
	GL(BufferData)(GL_ARRAY_BUFFER, kUserStreamBytes, nullptr, GL_STREAM_DRAW);
	m_p->boundArrayBuffer = m_p->userStream;
	GL(PixelStorei)(GL_UNPACK_ALIGNMENT, 1);
	GL(PixelStorei)(GL_PACK_ALIGNMENT, 1);
	GL(FrontFace)(GL_CCW);  // the engine's clockwise, once y is flipped
	for (GLuint a = 0; a < ATTR_COUNT; ++a)
		GL(VertexAttrib4f)(a, a == ATTR_DIFFUSE ? 1.0f : 0.0f, a == ATTR_DIFFUSE ? 1.0f : 0.0f,
		                   a == ATTR_DIFFUSE ? 1.0f : 0.0f, a == ATTR_DIFFUSE || a == ATTR_POSITION ? 1.0f : 0.0f);
	m_p->texts.reserve(kMaxQueuedTexts);
}

CDevice::~CDevice()
{
	for (CBaseTexture*& t : m_Textures)
		if (t) {
			t->Release();
			t = nullptr;
		}
	if (m_p->stream)
		m_p->stream->Release();
	if (m_p->indices)
		m_p->indices->Release();
	DestroyBackBuffer();
	for (GLuint& program : m_p->fixedPrograms)
		if (program)
			GL(DeleteProgram)(program);
	if (m_p->textProgram)
		GL(DeleteProgram)(m_p->textProgram);
	GL(DeleteSamplers)(kMaxTextureStages, m_p->samplers);
	GL(DeleteBuffers)(1, &m_p->sharedUbo);
	GL(DeleteBuffers)(1, &m_p->userStream);
	if (m_p->textIndices)
		GL(DeleteBuffers)(1, &m_p->textIndices);
	if (m_p->targetFbo)
		GL(DeleteFramebuffers)(1, &m_p->targetFbo);
	GL(DeleteVertexArrays)(1, &m_p->vao);
	delete m_p;
	if (m_pAdapter->m_pDevice == this)
		m_pAdapter->m_pDevice = nullptr;
	m_pAdapter->Release();
}

uint32_t CDevice::CreateBackBuffer()
{
	const uint32_t w = m_Params.backBufferWidth, h = m_Params.backBufferHeight;
	if (w == 0 || h == 0 || w > m_pAdapter->GetCaps().maxTextureSize || h > m_pAdapter->GetCaps().maxTextureSize)
		return Refuse("GL_INVALID_VALUE: back buffer size");
	GL(GenTextures)(1, &m_p->backBufferTexture);
	GL(ActiveTexture)(kScratchUnit);
	GL(BindTexture)(GL_TEXTURE_2D, m_p->backBufferTexture);
	GL(TexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_BGRA,
	               GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
	GL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
	GL(GenFramebuffers)(1, &m_p->backBufferFbo);
	GL(BindFramebuffer)(GL_FRAMEBUFFER, m_p->backBufferFbo);
	GL(FramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_p->backBufferTexture, 0);
	if (m_Params.enableAutoDepthStencil && IsDepthFormat(m_Params.autoDepthStencilFormat)) {
		const EFormat depth = m_Params.autoDepthStencilFormat;
		GL(GenRenderbuffers)(1, &m_p->autoDepth);
		GL(BindRenderbuffer)(GL_RENDERBUFFER, m_p->autoDepth);
		GL(RenderbufferStorage)(GL_RENDERBUFFER, GLFormat(depth).internalFormat, static_cast<GLsizei>(w),
		                        static_cast<GLsizei>(h));
		GL(FramebufferRenderbuffer)(GL_FRAMEBUFFER, depth == FMT_D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
		                            GL_RENDERBUFFER, m_p->autoDepth);
		m_p->autoDepthSurface = new CSurface(this, CSurface::KIND_DEPTH_STENCIL);
		m_p->autoDepthSurface->m_eFormat = depth;
		m_p->autoDepthSurface->m_uWidth = w;
		m_p->autoDepthSurface->m_uHeight = h;
		m_p->autoDepthSurface->m_uRenderbuffer = m_p->autoDepth;
	}
	const GLenum status = GL(CheckFramebufferStatus)(GL_FRAMEBUFFER);
	const uint32_t error = CheckGLError();
	if (status != GL_FRAMEBUFFER_COMPLETE || Failed(error)) {
		DestroyBackBuffer();
		return Failed(error) ? error : Refuse("GL_INVALID_FRAMEBUFFER_OPERATION: back buffer incomplete");
	}
	m_p->backBuffer = new CSurface(this, CSurface::KIND_BACK_BUFFER);
	m_p->backBuffer->m_eFormat = FMT_X8R8G8B8;
	m_p->backBuffer->m_uWidth = w;
	m_p->backBuffer->m_uHeight = h;
	m_p->colourTarget = m_p->backBuffer;
	m_p->colourTarget->AddRef();
	m_p->depthTarget = m_p->autoDepthSurface;
	if (m_p->depthTarget)
		m_p->depthTarget->AddRef();
	m_p->targetDirty = true;
	m_RS[RS_ZENABLE] = m_p->autoDepth ? 1 : 0;
	m_Viewport = {0, 0, w, h, 0.0f, 1.0f};
	m_p->viewportDirty = true;
	m_p->appliedValid = false;
	return OK;
}

void CDevice::DestroyBackBuffer()
{
	if (m_p->colourTarget)
		m_p->colourTarget->Release();
	if (m_p->depthTarget)
		m_p->depthTarget->Release();
	m_p->colourTarget = m_p->depthTarget = nullptr;
	// Surface objects handed out for the back buffer stay valid objects; they
	// no longer name an image.
	if (m_p->backBuffer)
		m_p->backBuffer->Release();
	if (m_p->autoDepthSurface) {
		m_p->autoDepthSurface->m_uRenderbuffer = 0;
		m_p->autoDepthSurface->Release();
	}
	m_p->backBuffer = m_p->autoDepthSurface = nullptr;
	if (m_p->backBufferFbo)
		GL(DeleteFramebuffers)(1, &m_p->backBufferFbo);
	if (m_p->backBufferTexture)
		GL(DeleteTextures)(1, &m_p->backBufferTexture);
	if (m_p->autoDepth)
		GL(DeleteRenderbuffers)(1, &m_p->autoDepth);
	m_p->backBufferFbo = m_p->backBufferTexture = m_p->autoDepth = 0;
}

// --- Loss ---

void CDevice::SimulateLoss(bool ready, uint32_t resetResult)
{
	m_bLost = true;
	m_bLossReady = ready;
	m_uResetResult = resetResult;
}

uint32_t CDevice::TestCooperativeLevel() const
{
	if (!m_bLost)
		return OK;
	return m_bLossReady ? ERR_DEVICENOTRESET : ERR_DEVICELOST;
}

uint32_t CDevice::Reset(const SPresentParams& params)
{
	if (m_bLost && !m_bLossReady)
		return ERR_DEVICELOST;
	// A reset device starts with nothing bound; what only the bindings held
	// goes now.
	for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage)
		SetTexture(stage, nullptr);
	SetStreamSource(0, nullptr, 0);
	SetIndices(nullptr, 0);
	m_uEffectProgram = 0;
	if (m_p->backBuffer)
		SetRenderTarget(m_p->backBuffer, m_p->autoDepthSurface);
	if (m_uDefaultPoolObjects != 0)
		return Refuse("GL_INVALID_OPERATION: default-pool resources still exist");
	if (m_bLost && m_uResetResult != OK) {
		const uint32_t result = m_uResetResult;
		m_uResetResult = OK;  // the next attempt succeeds
		return result;
	}
	SPresentParams next = params;
	if (next.backBufferWidth == 0)
		next.backBufferWidth = m_Params.backBufferWidth;
	if (next.backBufferHeight == 0)
		next.backBufferHeight = m_Params.backBufferHeight;
	DestroyBackBuffer();
	m_Params = next;
	// And from the default states.
	memcpy(m_RS, kDefaultStates, sizeof m_RS);
	DefaultStageStates(m_TSS);
	m_p->samplerDirty = 0xFF;
	m_p->rsDirty = ~0ull;
	m_p->appliedValid = false;
	const uint32_t result = CreateBackBuffer();
	if (Failed(result))
		return result;
	m_bLost = false;
	m_bLossReady = false;
	return OK;
}

// --- States ---

uint32_t CDevice::SetRenderState(ERenderState state, uint32_t value)
{
	if (state >= RS_COUNT)
		return Refuse("GL_INVALID_ENUM: render state");
	if (m_RS[state] != value) {
		m_RS[state] = value;
		m_p->rsDirty |= 1ull << state;
	}
	return OK;
}

uint32_t CDevice::GetTextureStageState(uint32_t stage, ETextureStageState type) const
{
	return stage < kMaxTextureStages && type < TSS_COUNT ? m_TSS[stage][type] : 0;
}

uint32_t CDevice::SetTextureStageState(uint32_t stage, ETextureStageState type, uint32_t value)
{
	if (stage >= kMaxTextureStages || type >= TSS_COUNT)
		return Refuse("GL_INVALID_ENUM: texture stage state");
	if (m_TSS[stage][type] != value) {
		m_TSS[stage][type] = value;
		m_p->samplerDirty |= 1u << stage;
	}
	return OK;
}

uint32_t CDevice::SetTexture(uint32_t stage, CBaseTexture* texture)
{
	if (stage >= kMaxTextureStages)
		return Refuse("GL_INVALID_VALUE: texture stage");
	if (m_Textures[stage] == texture)
		return OK;
	if (texture)
		texture->AddRef();
	if (m_Textures[stage])
		m_Textures[stage]->Release();
	m_Textures[stage] = texture;
	m_p->textureDirty |= 1u << stage;
	return OK;
}

CBaseTexture* CDevice::GetTexture(uint32_t stage) const { return stage < kMaxTextureStages ? m_Textures[stage] : nullptr; }

uint32_t CDevice::SetTransform(ETransform type, const float matrix[16])
{
	if (type >= TS_COUNT || !matrix)
		return Refuse("GL_INVALID_ENUM: transform");
	memcpy(m_p->transforms[type], matrix, sizeof m_p->transforms[type]);
	if (type != TS_TEXTURE0)
		m_p->fixedMatrixDirty = true;
	return OK;
}

uint32_t CDevice::SetViewport(const SViewport& viewport)
{
	if (viewport.width == 0 || viewport.height == 0 || !(viewport.minZ >= 0.0f && viewport.maxZ <= 1.0f))
		return Refuse("GL_INVALID_VALUE: viewport");
	m_Viewport = viewport;
	m_p->viewportDirty = true;
	return OK;
}

uint32_t CDevice::SetLight(uint32_t index, const SLight& light)
{
	if (index >= kMaxLights)
		return Refuse("GL_INVALID_VALUE: light index");
	m_p->lights[index] = light;
	return OK;
}

uint32_t CDevice::LightEnable(uint32_t index, bool enable)
{
	if (index >= kMaxLights)
		return Refuse("GL_INVALID_VALUE: light index");
	m_p->lightEnabled[index] = enable;
	return OK;
}

uint32_t CDevice::SetMaterial(const SMaterial& material)
{
	m_p->material = material;
	return OK;
}

uint32_t CDevice::SetVertexShader(uint32_t handle)
{
	m_uVertexShader = handle;
	if (!(handle & kShaderHandleBit))
		m_p->fvf = handle;
	return OK;
}

uint32_t CDevice::SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count)
{
	if (!data || reg >= kVertexShaderConstants || count > kVertexShaderConstants - reg)
		return Refuse("GL_INVALID_VALUE: vertex shader constant range");
	if (count == 0)
		return OK;
	memcpy(m_p->shared.vc[reg], data, count * 16);
	const uint32_t low = m_p->constantsDirtyHigh == 0 ? reg : std::min(m_p->constantsDirtyLow, reg);
	m_p->constantsDirtyLow = low;
	m_p->constantsDirtyHigh = std::max(m_p->constantsDirtyHigh, reg + count);
	return OK;
}

uint32_t CDevice::SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count)
{
	if (!data || reg >= kPixelShaderConstants || count > kPixelShaderConstants - reg)
		return Refuse("GL_INVALID_VALUE: pixel shader constant range");
	memcpy(m_p->shared.pc[reg], data, count * 16);
	// The pixel constants follow the vertex constants in the block.
	m_p->constantsDirtyLow = m_p->constantsDirtyHigh == 0 ? kVertexShaderConstants
	                                                      : std::min(m_p->constantsDirtyLow, kVertexShaderConstants);
	m_p->constantsDirtyHigh = kVertexShaderConstants + kPixelShaderConstants;
	return OK;
}

void CDevice::UseProgram(uint32_t program)
{
	m_uEffectProgram = program;
	if (program && m_p->boundProgram != program) {
		GL(UseProgram)(program);
		m_p->boundProgram = program;
		++g_Counters.programBinds;
	}
}

// --- State blocks ---

CStateBlock::CStateBlock(CDevice* device) : m_pDevice(device)
{
	m_pDevice->AddRef();
	memcpy(m_RS, device->m_RS, sizeof m_RS);
	memcpy(m_TSS, device->m_TSS, sizeof m_TSS);
	for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage) {
		m_Textures[stage] = device->m_Textures[stage];
		if (m_Textures[stage])
			m_Textures[stage]->AddRef();
	}
	m_uVertexShader = device->m_uVertexShader;
	m_uFvf = device->m_p->fvf;
	m_uProgram = device->m_uEffectProgram;
	memcpy(m_Transforms, device->m_p->transforms, sizeof m_Transforms);
	m_Viewport = device->m_Viewport;
	m_Material = device->m_p->material;
}

CStateBlock::~CStateBlock()
{
	for (CBaseTexture* t : m_Textures)
		if (t)
			t->Release();
	m_pDevice->Release();
}

uint32_t CStateBlock::Apply()
{
	CDevice& d = *m_pDevice;
	for (uint32_t s = 0; s < RS_COUNT; ++s)
		d.SetRenderState(static_cast<ERenderState>(s), m_RS[s]);
	for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage) {
		for (uint32_t t = 0; t < TSS_COUNT; ++t)
			d.SetTextureStageState(stage, static_cast<ETextureStageState>(t), m_TSS[stage][t]);
		d.SetTexture(stage, m_Textures[stage]);
	}
	d.SetVertexShader(m_uVertexShader);
	d.m_p->fvf = m_uFvf;
	d.UseProgram(m_uProgram);
	for (uint32_t t = 0; t < TS_COUNT; ++t)
		d.SetTransform(static_cast<ETransform>(t), m_Transforms[t]);
	if (m_Viewport.width && m_Viewport.height)
		d.SetViewport(m_Viewport);
	d.SetMaterial(m_Material);
	return OK;
}

uint32_t CDevice::CreateStateBlock(CStateBlock** out)
{
	if (!out)
		return Refuse("GL_INVALID_VALUE: no result pointer");
	*out = new CStateBlock(this);
	return OK;
}

// --- Sending states ---

void CDevice::FlushStates()
{
	SImpl& p = *m_p;
	uint32_t groups = 0;
	if (!p.appliedValid) {
		groups = ~0u;
		p.appliedValid = true;
		p.samplerDirty = 0xFF;
		p.textureDirty = 0xFF;
		for (uint32_t s = 0; s < kMaxTextureStages; ++s)
			for (uint32_t t = 0; t < TSS_COUNT; ++t)
				p.samplerApplied[s][t] = ~0u;
		memset(p.boundTexture, 0xFF, sizeof p.boundTexture);
	} else if (p.rsDirty) {
		for (uint64_t dirty = p.rsDirty; dirty; dirty &= dirty - 1) {
			const uint32_t s = static_cast<uint32_t>(__builtin_ctzll(dirty));
			if (m_RS[s] != p.applied[s])
				groups |= GroupOf(s);
		}
	}
	p.rsDirty = 0;
	if (groups) {
		const uint32_t* rs = m_RS;
		if (groups & G_DEPTH) {
			if (rs[RS_ZENABLE])
				GL(Enable)(GL_DEPTH_TEST);
			else
				GL(Disable)(GL_DEPTH_TEST);
			GL(DepthFunc)(Comparison(rs[RS_ZFUNC]));
			GL(DepthMask)(rs[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
			g_Counters.stateSends += 3;
		}
		if (groups & G_BLEND) {
			if (rs[RS_ALPHABLENDENABLE])
				GL(Enable)(GL_BLEND);
			else
				GL(Disable)(GL_BLEND);
			GLenum src = BlendFactor(rs[RS_SRCBLEND]), dst = BlendFactor(rs[RS_DESTBLEND]);
			if (rs[RS_SRCBLEND] == 12) {  // both source alpha: the pair in one word
				src = GL_SRC_ALPHA;
				dst = GL_ONE_MINUS_SRC_ALPHA;
			} else if (rs[RS_SRCBLEND] == 13) {
				src = GL_ONE_MINUS_SRC_ALPHA;
				dst = GL_SRC_ALPHA;
			}
			GL(BlendFunc)(src, dst);
			GL(BlendEquation)(BlendEquation(rs[RS_BLENDOP]));
			g_Counters.stateSends += 3;
		}
		if (groups & G_CULL) {
			if (rs[RS_CULLMODE] == 2 || rs[RS_CULLMODE] == 3) {
				GL(Enable)(GL_CULL_FACE);
				GL(CullFace)(rs[RS_CULLMODE] == 2 ? GL_FRONT : GL_BACK);
			} else {
				GL(Disable)(GL_CULL_FACE);
			}
			++g_Counters.stateSends;
		}
		if (groups & G_FILL) {
			GL(PolygonMode)(GL_FRONT_AND_BACK, rs[RS_FILLMODE] == 1 ? GL_POINT : rs[RS_FILLMODE] == 2 ? GL_LINE : GL_FILL);
			++g_Counters.stateSends;
		}
		if (groups & G_STENCIL) {
			if (rs[RS_STENCILENABLE])
				GL(Enable)(GL_STENCIL_TEST);
			else
				GL(Disable)(GL_STENCIL_TEST);
			GL(StencilFunc)(Comparison(rs[RS_STENCILFUNC]), static_cast<GLint>(rs[RS_STENCILREF]), rs[RS_STENCILMASK]);
			GL(StencilOp)(StencilOp(rs[RS_STENCILFAIL]), StencilOp(rs[RS_STENCILZFAIL]), StencilOp(rs[RS_STENCILPASS]));
			GL(StencilMask)(rs[RS_STENCILWRITEMASK]);
			g_Counters.stateSends += 4;
		}
		if (groups & G_COLORMASK) {
			const uint32_t m = rs[RS_COLORWRITEENABLE];
			GL(ColorMask)(m & 1 ? GL_TRUE : GL_FALSE, m & 2 ? GL_TRUE : GL_FALSE, m & 4 ? GL_TRUE : GL_FALSE,
			              m & 8 ? GL_TRUE : GL_FALSE);
			++g_Counters.stateSends;
		}
		if (groups & G_BIAS) {
			if (rs[RS_ZBIAS]) {
				GL(Enable)(GL_POLYGON_OFFSET_FILL);
				GL(PolygonOffset)(0.0f, -static_cast<float>(rs[RS_ZBIAS]));
			} else {
				GL(Disable)(GL_POLYGON_OFFSET_FILL);
			}
			++g_Counters.stateSends;
		}
		if (groups & G_SHARED) {
			p.shared.alphaTest[0] = rs[RS_ALPHATESTENABLE] ? static_cast<float>(rs[RS_ALPHAFUNC] ? rs[RS_ALPHAFUNC] : 8) : 0.0f;
			p.shared.alphaTest[1] = static_cast<float>(rs[RS_ALPHAREF] & 0xFF);
			const uint32_t f = rs[RS_TEXTUREFACTOR];
			p.shared.textureFactor[0] = static_cast<float>(f >> 16 & 0xFF) / 255.0f;
			p.shared.textureFactor[1] = static_cast<float>(f >> 8 & 0xFF) / 255.0f;
			p.shared.textureFactor[2] = static_cast<float>(f & 0xFF) / 255.0f;
			p.shared.textureFactor[3] = static_cast<float>(f >> 24) / 255.0f;
			p.sharedHeaderDirty = true;
		}
		memcpy(p.applied, m_RS, sizeof p.applied);
	}

	for (uint32_t dirty = p.samplerDirty; dirty; dirty &= dirty - 1) {
		const uint32_t stage = static_cast<uint32_t>(__builtin_ctz(dirty));
		const uint32_t* s = m_TSS[stage];
		uint32_t* a = p.samplerApplied[stage];
		const GLuint sampler = p.samplers[stage];
		if (s[TSS_MINFILTER] != a[TSS_MINFILTER] || s[TSS_MIPFILTER] != a[TSS_MIPFILTER]) {
			const bool linear = s[TSS_MINFILTER] >= 2;
			GLenum min = linear ? GL_LINEAR : GL_NEAREST;
			if (s[TSS_MIPFILTER] == 1)
				min = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
			else if (s[TSS_MIPFILTER] >= 2)
				min = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
			GL(SamplerParameteri)(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
			++g_Counters.stateSends;
		}
		if (s[TSS_MAGFILTER] != a[TSS_MAGFILTER]) {
			GL(SamplerParameteri)(sampler, GL_TEXTURE_MAG_FILTER, s[TSS_MAGFILTER] >= 2 ? GL_LINEAR : GL_NEAREST);
			++g_Counters.stateSends;
		}
		static const GLenum kAddressNames[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
		static const ETextureStageState kAddress[3] = {TSS_ADDRESSU, TSS_ADDRESSV, TSS_ADDRESSW};
		for (int i = 0; i < 3; ++i) {
			const uint32_t v = s[kAddress[i]];
			if (v == a[kAddress[i]])
				continue;
			const GLenum mode = v == 2 ? GL_MIRRORED_REPEAT : v == 3 ? GL_CLAMP_TO_EDGE : v == 4 ? GL_CLAMP_TO_BORDER : GL_REPEAT;
			GL(SamplerParameteri)(sampler, kAddressNames[i], static_cast<GLint>(mode));
			++g_Counters.stateSends;
		}
		if (s[TSS_BORDERCOLOR] != a[TSS_BORDERCOLOR]) {
			const uint32_t c = s[TSS_BORDERCOLOR];
			const float colour[4] = {static_cast<float>(c >> 16 & 0xFF) / 255.0f, static_cast<float>(c >> 8 & 0xFF) / 255.0f,
			                         static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
			GL(SamplerParameterfv)(sampler, GL_TEXTURE_BORDER_COLOR, colour);
			++g_Counters.stateSends;
		}
		if (s[TSS_MIPMAPLODBIAS] != a[TSS_MIPMAPLODBIAS]) {
			float bias = 0.0f;
			memcpy(&bias, &s[TSS_MIPMAPLODBIAS], sizeof bias);
			GL(SamplerParameterf)(sampler, GL_TEXTURE_LOD_BIAS, bias);
			++g_Counters.stateSends;
		}
		if (s[TSS_MAXMIPLEVEL] != a[TSS_MAXMIPLEVEL]) {
			GL(SamplerParameterf)(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(s[TSS_MAXMIPLEVEL]));
			++g_Counters.stateSends;
		}
		memcpy(a, s, sizeof(uint32_t) * TSS_COUNT);
	}
	p.samplerDirty = 0;

	for (uint32_t dirty = p.textureDirty; dirty; dirty &= dirty - 1) {
		const uint32_t stage = static_cast<uint32_t>(__builtin_ctz(dirty));
		const CBaseTexture* t = m_Textures[stage];
		const GLuint name = t ? t->m_uName : 0;
		const GLenum target = t && t->IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
		if (p.boundTexture[stage] == name && p.boundTarget[stage] == target)
			continue;
		GL(ActiveTexture)(GL_TEXTURE0 + stage);
		if (!name && p.boundTarget[stage] && p.boundTarget[stage] != target)
			GL(BindTexture)(p.boundTarget[stage], 0);
		GL(BindTexture)(target, name);
		p.boundTexture[stage] = name;
		p.boundTarget[stage] = target;
		++g_Counters.textureBinds;
	}
	p.textureDirty = 0;
}

void CDevice::FlushShared()
{
	SImpl& p = *m_p;
	if (p.viewportDirty) {
		const SViewport& v = m_Viewport;
		GL(Viewport)(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
		             static_cast<GLsizei>(v.height));
		GL(DepthRange)(v.minZ, v.maxZ);
		const float w = static_cast<float>(v.width), h = static_cast<float>(v.height);
		p.shared.viewport[0] = 2.0f / w;
		p.shared.viewport[1] = 2.0f / h;
		p.shared.viewport[2] = 1.0f / w;
		p.shared.viewport[3] = 1.0f / h;
		p.shared.viewportOrigin[0] = static_cast<float>(v.x);
		p.shared.viewportOrigin[1] = static_cast<float>(v.y);
		p.shared.viewportOrigin[2] = w;
		p.shared.viewportOrigin[3] = h;
		p.sharedHeaderDirty = true;
		p.viewportDirty = false;
	}
	const bool header = p.sharedHeaderDirty;
	const bool constants = p.constantsDirtyHigh > p.constantsDirtyLow;
	if (!header && !constants)
		return;
	GL(BindBuffer)(GL_UNIFORM_BUFFER, p.sharedUbo);
	if (header)
		GL(BufferSubData)(GL_UNIFORM_BUFFER, 0, offsetof(SSharedBlock, vc), &p.shared);
	if (constants) {
		const size_t from = offsetof(SSharedBlock, vc) + p.constantsDirtyLow * 16;
		const size_t bytes = (p.constantsDirtyHigh - p.constantsDirtyLow) * 16;
		GL(BufferSubData)(GL_UNIFORM_BUFFER, static_cast<GLintptr>(from), static_cast<GLsizeiptr>(bytes),
		                  reinterpret_cast<const unsigned char*>(&p.shared) + from);
	}
	p.sharedHeaderDirty = false;
	p.constantsDirtyLow = p.constantsDirtyHigh = 0;
	++g_Counters.uniformUploads;
}

uint32_t CDevice::FixedFunctionProgram()
{
	SImpl& p = *m_p;
	const uint32_t fvf = p.fvf;
	uint32_t variant = 0;
	if ((fvf & FVF_POSITION_MASK) == FVF_XYZRHW)
		variant |= FIXED_RHW;
	if (fvf & FVF_DIFFUSE)
		variant |= FIXED_DIFFUSE;
	if ((fvf & FVF_TEXCOUNT_MASK) && m_Textures[0] && !m_Textures[0]->IsCube())
		variant |= FIXED_TEX0;
	GLuint& program = p.fixedPrograms[variant];
	if (!program) {
		std::string defines = "#define FIXED_RHW " + std::to_string(variant & FIXED_RHW ? 1 : 0) +
		                      "\n#define FIXED_DIFFUSE " + std::to_string(variant & FIXED_DIFFUSE ? 1 : 0) +
		                      "\n#define FIXED_TEX0 " + std::to_string(variant & FIXED_TEX0 ? 1 : 0) + "\n";
		std::string log;
		const GLuint vs = CompileShader(GL_VERTEX_SHADER, kVertexPrelude, defines + kFixedVertex, 1, nullptr, &log);
		const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, kFragmentPrelude, defines + kFixedFragment, 1,
		                                kFragmentEpilogue, &log);
		if (vs && fs)
			program = LinkProgram(vs, fs, &log);
		if (vs)
			GL(DeleteShader)(vs);
		if (fs)
			GL(DeleteShader)(fs);
		if (!program) {
			fprintf(stderr, "gfx: the built-in program %u does not build: %s\n", variant, log.c_str());
			return 0;
		}
		GL(UseProgram)(program);
		p.boundProgram = program;
		const GLint sampler = GL(GetUniformLocation)(program, "kqTex0");
		GL(Uniform1i)(sampler, 0);
		p.fixedMatrixLoc[variant] = GL(GetUniformLocation)(program, "kqFixedMatrix");
		p.fixedStageLoc[variant] = GL(GetUniformLocation)(program, "kqFixedStage");
		p.fixedStageAlphaLoc[variant] = GL(GetUniformLocation)(program, "kqFixedStageAlpha");
	}
	if (p.boundProgram != program) {
		GL(UseProgram)(program);
		p.boundProgram = program;
		++g_Counters.programBinds;
	}
	// The few uniforms are sent at every draw without an effect; such draws
	// are the debug and 2D ones.
	if (p.fixedMatrixDirty) {
		float wv[16];
		Multiply(wv, p.transforms[TS_WORLD], p.transforms[TS_VIEW]);
		Multiply(p.fixedMatrix, wv, p.transforms[TS_PROJECTION]);
		p.fixedMatrixDirty = false;
	}
	if (!(variant & FIXED_RHW))
		GL(UniformMatrix4fv)(p.fixedMatrixLoc[variant], 1, GL_FALSE, p.fixedMatrix);
	const uint32_t* s = m_TSS[0];
	GL(Uniform4i)(p.fixedStageLoc[variant], static_cast<GLint>(s[TSS_COLOROP]), static_cast<GLint>(s[TSS_COLORARG1]),
	              static_cast<GLint>(s[TSS_COLORARG2]), static_cast<GLint>(s[TSS_ALPHAOP]));
	GL(Uniform2i)(p.fixedStageAlphaLoc[variant], static_cast<GLint>(s[TSS_ALPHAARG1]), static_cast<GLint>(s[TSS_ALPHAARG2]));
	g_Counters.uniformUploads += 3;
	return program;
}

bool CDevice::BindVertexLayout(uint32_t buffer, uint32_t fvf, uint32_t stride, uint32_t offset)
{
	SImpl& p = *m_p;
	if (p.layoutBuffer == buffer && p.layoutFvf == fvf && p.layoutStride == stride && p.layoutOffset == offset)
		return true;
	if (p.boundArrayBuffer != buffer) {
		GL(BindBuffer)(GL_ARRAY_BUFFER, buffer);
		p.boundArrayBuffer = buffer;
	}
	uint32_t enabled = 0;
	auto attribute = [&](GLuint location, GLint size, GLenum type, GLboolean normalised, uint32_t at) {
		GL(VertexAttribPointer)(location, size, type, normalised, static_cast<GLsizei>(stride),
		                        reinterpret_cast<const void*>(static_cast<uintptr_t>(offset + at)));
		enabled |= 1u << location;
	};
	uint32_t at = 0;
	const uint32_t position = fvf & FVF_POSITION_MASK;
	if (position == FVF_XYZ) {
		attribute(ATTR_POSITION, 3, GL_FLOAT, GL_FALSE, at);
		at += 12;
	} else if (position == FVF_XYZRHW) {
		attribute(ATTR_POSITION, 4, GL_FLOAT, GL_FALSE, at);
		at += 16;
	} else if (position) {
		const uint32_t betas = (position - 0x4) / 2;
		const bool indices = (fvf & FVF_LASTBETA_UBYTE4) != 0;
		const uint32_t weights = indices ? betas - 1 : betas;
		attribute(ATTR_POSITION, 3, GL_FLOAT, GL_FALSE, at);
		if (weights)
			attribute(ATTR_BLENDWEIGHT, static_cast<GLint>(weights > 4 ? 4 : weights), GL_FLOAT, GL_FALSE, at + 12);
		if (indices)
			attribute(ATTR_BLENDINDICES, 4, GL_UNSIGNED_BYTE, GL_FALSE, at + 12 + 4 * weights);
		at += 12 + 4 * betas;
	}
	if (fvf & FVF_NORMAL) {
		attribute(ATTR_NORMAL, 3, GL_FLOAT, GL_FALSE, at);
		at += 12;
	}
	if (fvf & FVF_PSIZE)
		at += 4;
	if (fvf & FVF_DIFFUSE) {
		attribute(ATTR_DIFFUSE, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, at);
		at += 4;
	}
	if (fvf & FVF_SPECULAR) {
		attribute(ATTR_SPECULAR, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, at);
		at += 4;
	}
	const uint32_t sets = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
	for (uint32_t set = 0; set < sets && set < kMaxTexCoordSets; ++set) {
		static constexpr GLint kSizes[4] = {2, 3, 4, 1};
		const GLint size = kSizes[(fvf >> (16 + 2 * set)) & 3];
		attribute(ATTR_TEXCOORD0 + set, size, GL_FLOAT, GL_FALSE, at);
		at += static_cast<uint32_t>(size) * 4;
	}
	for (uint32_t changed = enabled ^ p.attribEnabled; changed; changed &= changed - 1) {
		const GLuint location = static_cast<GLuint>(__builtin_ctz(changed));
		if (enabled & (1u << location))
			GL(EnableVertexAttribArray)(location);
		else
			GL(DisableVertexAttribArray)(location);
	}
	p.attribEnabled = enabled;
	p.layoutBuffer = buffer;
	p.layoutFvf = fvf;
	p.layoutStride = stride;
	p.layoutOffset = offset;
	return true;
}

void CDevice::ApplyRenderTarget()
{
	SImpl& p = *m_p;
	if (!p.targetDirty)
		return;
	p.targetDirty = false;
	CSurface* colour = p.colourTarget;
	CSurface* depth = p.depthTarget;
	if (colour == p.backBuffer && (depth == p.autoDepthSurface || !depth) && (depth || !p.autoDepth)) {
		GL(BindFramebuffer)(GL_FRAMEBUFFER, p.backBufferFbo);
		return;
	}
	if (!p.targetFbo)
		GL(GenFramebuffers)(1, &p.targetFbo);
	GL(BindFramebuffer)(GL_FRAMEBUFFER, p.targetFbo);
	GLenum target = GL_TEXTURE_2D;
	GLuint name = 0;
	GLint level = 0;
	if (colour) {
		switch (colour->m_eKind) {
		case CSurface::KIND_BACK_BUFFER:
			name = p.backBufferTexture;
			break;
		case CSurface::KIND_TEXTURE_LEVEL:
			name = colour->m_pTexture->m_uName;
			level = static_cast<GLint>(colour->m_uLevel);
			break;
		case CSurface::KIND_CUBE_FACE:
			name = colour->m_pTexture->m_uName;
			level = static_cast<GLint>(colour->m_uLevel);
			target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + colour->m_uFace;
			break;
		default:
			break;
		}
	}
	GL(FramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, name, level);
	GLuint renderbuffer = depth ? depth->m_uRenderbuffer : 0;
	const bool stencil = depth && depth->m_eFormat == FMT_D24S8;
	GL(FramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
	GL(FramebufferRenderbuffer)(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
	                            GL_RENDERBUFFER, renderbuffer);
}

uint32_t CDevice::Prepare(uint32_t)
{
	FlushStates();
	GLuint program = m_uEffectProgram;
	if (program) {
		if (m_p->boundProgram != program) {
			GL(UseProgram)(program);
			m_p->boundProgram = program;
			++g_Counters.programBinds;
		}
	} else {
		program = FixedFunctionProgram();
		if (!program)
			return Refuse("GL_INVALID_OPERATION: no program for the draw");
	}
	ApplyRenderTarget();
	FlushShared();
	return OK;
}

// --- Resources bound for drawing ---

uint32_t CDevice::SetStreamSource(uint32_t stream, CBuffer* buffer, uint32_t stride)
{
	if (stream != 0)
		return Refuse("GL_INVALID_VALUE: only stream 0 exists");
	if (buffer && buffer->m_bIndex)
		return Refuse("GL_INVALID_OPERATION: an index buffer as a stream");
	if (buffer)
		buffer->AddRef();
	if (m_p->stream)
		m_p->stream->Release();
	m_p->stream = buffer;
	m_p->streamStride = stride;
	return OK;
}

uint32_t CDevice::SetIndices(CBuffer* buffer, uint32_t baseVertexIndex)
{
	if (buffer && !buffer->m_bIndex)
		return Refuse("GL_INVALID_OPERATION: a vertex buffer as indices");
	if (buffer)
		buffer->AddRef();
	if (m_p->indices)
		m_p->indices->Release();
	m_p->indices = buffer;
	m_p->baseVertex = baseVertexIndex;
	return OK;
}

uint32_t CDevice::BeginScene()
{
	if (m_bInScene)
		return Refuse("GL_INVALID_OPERATION: BeginScene inside a scene");
	m_bInScene = true;
	return OK;
}

uint32_t CDevice::EndScene()
{
	if (!m_bInScene)
		return Refuse("GL_INVALID_OPERATION: EndScene outside a scene");
	m_bInScene = false;
	return OK;
}

uint32_t CDevice::Clear(uint32_t count, const SRect* rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil)
{
	if (count && !rects)
		return Refuse("GL_INVALID_VALUE: no rectangles");
	ApplyRenderTarget();
	GLbitfield bits = 0;
	if (flags & CLEAR_TARGET) {
		GL(ColorMask)(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
		GL(ClearColor)(static_cast<float>(colour >> 16 & 0xFF) / 255.0f, static_cast<float>(colour >> 8 & 0xFF) / 255.0f,
		               static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>(colour >> 24) / 255.0f);
		bits |= GL_COLOR_BUFFER_BIT;
	}
	if (flags & CLEAR_ZBUFFER) {
		GL(DepthMask)(GL_TRUE);
		GL(ClearDepth)(z);
		bits |= GL_DEPTH_BUFFER_BIT;
	}
	if (flags & CLEAR_STENCIL) {
		GL(StencilMask)(0xFFFFFFFFu);
		GL(ClearStencil)(static_cast<GLint>(stencil));
		bits |= GL_STENCIL_BUFFER_BIT;
	}
	if (bits) {
		if (count == 0) {
			GL(Clear)(bits);
		} else {
			GL(Enable)(GL_SCISSOR_TEST);
			for (uint32_t i = 0; i < count; ++i) {
				const SRect& r = rects[i];
				if (r.right <= r.left || r.bottom <= r.top)
					continue;
				GL(Scissor)(r.left, r.top, r.right - r.left, r.bottom - r.top);
				GL(Clear)(bits);
			}
			GL(Disable)(GL_SCISSOR_TEST);
		}
	}
	// The masks changed for the clear go back at the next draw.
	m_p->applied[RS_COLORWRITEENABLE] = ~0u;
	m_p->applied[RS_ZWRITEENABLE] = ~0u;
	m_p->applied[RS_STENCILWRITEMASK] = ~0u;
	m_p->rsDirty |= 1ull << RS_COLORWRITEENABLE | 1ull << RS_ZWRITEENABLE | 1ull << RS_STENCILWRITEMASK;
	return CheckGLError();
}

uint32_t CDevice::DrawPrimitive(EPrimitive type, uint32_t startVertex, uint32_t primitiveCount)
{
	CBuffer* stream = m_p->stream;
	if (!stream)
		return Refuse("GL_INVALID_OPERATION: no vertex stream");
	if (stream->m_bMapped)
		return Refuse("GL_INVALID_OPERATION: the vertex buffer is locked");
	const uint64_t vertices = VertexCount(type, primitiveCount);
	const uint32_t stride = m_p->streamStride;
	if (vertices == 0 || stride == 0)
		return Refuse("GL_INVALID_VALUE: nothing to draw");
	if ((static_cast<uint64_t>(startVertex) + vertices) * stride > stream->m_Desc.size)
		return Refuse("GL_INVALID_OPERATION: the draw reads past the vertex buffer");
	const uint32_t result = Prepare(0);
	if (Failed(result))
		return result;
	BindVertexLayout(stream->m_uName, m_p->fvf, stride, 0);
	GL(DrawArrays)(PrimitiveMode(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertices));
	++g_Counters.draws;
	return OK;
}

uint32_t CDevice::DrawIndexedPrimitive(EPrimitive type, uint32_t minIndex, uint32_t numVertices, uint32_t startIndex,
                                       uint32_t primitiveCount)
{
	CBuffer* stream = m_p->stream;
	CBuffer* indices = m_p->indices;
	if (!stream || !indices)
		return Refuse("GL_INVALID_OPERATION: no vertex stream or no index buffer");
	if (stream->m_bMapped || indices->m_bMapped)
		return Refuse("GL_INVALID_OPERATION: a buffer of the draw is locked");
	const uint64_t count = VertexCount(type, primitiveCount);
	const uint32_t stride = m_p->streamStride;
	if (count == 0 || stride == 0)
		return Refuse("GL_INVALID_VALUE: nothing to draw");
	if ((static_cast<uint64_t>(startIndex) + count) * 2 > indices->m_Desc.size)
		return Refuse("GL_INVALID_OPERATION: the draw reads past the index buffer");
	if ((static_cast<uint64_t>(m_p->baseVertex) + minIndex + numVertices) * stride > stream->m_Desc.size)
		return Refuse("GL_INVALID_OPERATION: the draw reads past the vertex buffer");
	const uint32_t result = Prepare(m_p->baseVertex);
	if (Failed(result))
		return result;
	BindVertexLayout(stream->m_uName, m_p->fvf, stride, 0);
	if (m_p->boundElementBuffer != indices->m_uName) {
		GL(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, indices->m_uName);
		m_p->boundElementBuffer = indices->m_uName;
	}
	GL(DrawElementsBaseVertex)(PrimitiveMode(type), static_cast<GLsizei>(count), GL_UNSIGNED_SHORT,
	                           reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * 2),
	                           static_cast<GLint>(m_p->baseVertex));
	++g_Counters.draws;
	return OK;
}

uint32_t CDevice::DrawPrimitiveUP(EPrimitive type, uint32_t primitiveCount, const void* vertices, uint32_t stride)
{
	const uint64_t count = VertexCount(type, primitiveCount);
	const uint64_t bytes = count * stride;
	if (!vertices || count == 0 || stride == 0 || bytes > kUserStreamBytes)
		return Refuse("GL_INVALID_VALUE: user vertices");
	const uint32_t result = Prepare(0);
	if (Failed(result))
		return result;
	SImpl& p = *m_p;
	if (p.userStreamOffset + bytes > kUserStreamBytes)
		p.userStreamOffset = 0;
	if (p.boundArrayBuffer != p.userStream) {
		GL(BindBuffer)(GL_ARRAY_BUFFER, p.userStream);
		p.boundArrayBuffer = p.userStream;
	}
	if (p.userStreamOffset == 0)
		GL(BufferData)(GL_ARRAY_BUFFER, kUserStreamBytes, nullptr, GL_STREAM_DRAW);  // a fresh block
	GL(BufferSubData)(GL_ARRAY_BUFFER, p.userStreamOffset, static_cast<GLsizeiptr>(bytes), vertices);
	BindVertexLayout(p.userStream, p.fvf, stride, p.userStreamOffset);
	GL(DrawArrays)(PrimitiveMode(type), 0, static_cast<GLsizei>(count));
	p.userStreamOffset += static_cast<uint32_t>((bytes + 15) & ~15ull);
	++g_Counters.draws;
	return OK;
}

// --- Targets ---

uint32_t CDevice::HandOut(CSurface* surface, CSurface** out, uint32_t missing)
{
	if (!out)
		return Refuse("GL_INVALID_VALUE: no result pointer");
	*out = surface;
	if (!surface)
		return missing;
	surface->AddRef();
	return OK;
}

uint32_t CDevice::GetBackBuffer(CSurface** out)
{
	return HandOut(m_p->backBuffer, out, m_p->backBuffer ? OK : Refuse("GL_INVALID_OPERATION: no back buffer"));
}

uint32_t CDevice::GetRenderTarget(CSurface** out)
{
	return HandOut(m_p->colourTarget, out, m_p->colourTarget ? OK : Refuse("GL_INVALID_OPERATION: no render target"));
}

uint32_t CDevice::GetDepthStencilSurface(CSurface** out) { return HandOut(m_p->depthTarget, out, ERR_NOTFOUND); }

uint32_t CDevice::SetRenderTarget(CSurface* colour, CSurface* depth)
{
	SImpl& p = *m_p;
	if (!colour)
		colour = p.colourTarget;  // only the depth surface changes
	if (!colour)
		return Refuse("GL_INVALID_OPERATION: no render target");
	const bool renderable = colour->m_eKind == CSurface::KIND_BACK_BUFFER ||
	                        ((colour->m_eKind == CSurface::KIND_TEXTURE_LEVEL || colour->m_eKind == CSurface::KIND_CUBE_FACE) &&
	                         (colour->m_pTexture->m_uUsage & USAGE_RENDERTARGET));
	if (!renderable)
		return Refuse("GL_INVALID_OPERATION: the surface is not a render target");
	if (depth && depth->m_eKind != CSurface::KIND_DEPTH_STENCIL)
		return Refuse("GL_INVALID_OPERATION: the depth surface is not a depth buffer");
	colour->AddRef();
	if (depth)
		depth->AddRef();
	if (p.colourTarget)
		p.colourTarget->Release();
	if (p.depthTarget)
		p.depthTarget->Release();
	p.colourTarget = colour;
	p.depthTarget = depth;
	p.targetDirty = true;
	// As on the engine's platform, the viewport becomes the whole target.
	m_Viewport = {0, 0, colour->m_uWidth, colour->m_uHeight, 0.0f, 1.0f};
	p.viewportDirty = true;
	return OK;
}

// --- Text and presentation ---

void CDevice::QueueText(int32_t x, int32_t y, const char* text, uint32_t colour)
{
	if (!text || !*text || m_p->texts.size() >= kMaxQueuedTexts)
		return;
	SImpl::SText t;
	t.x = x;
	t.y = y;
	t.colour = colour;
	t.text.assign(text, strnlen(text, kMaxTextChars));
	// The built-in font has glyphs for printable ASCII only; any other byte
	// (a degree sign, a control code) would index outside its table.
	for (char& c : t.text)
		if (c != '\n' && (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126))
			c = '?';
	m_p->texts.push_back(std::move(t));
}

void CDevice::DrawQueuedText()
{
	SImpl& p = *m_p;
	if (p.texts.empty())
		return;
	constexpr uint32_t kMaxQuads = kUserStreamBytes / 64;
	if (!p.textProgram) {
		std::string log;
		const GLuint vs = CompileShader(GL_VERTEX_SHADER, kVertexPrelude, kTextVertex, 1, nullptr, &log);
		const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, kFragmentPrelude, kTextFragment, 1, kFragmentEpilogue, &log);
		if (vs && fs)
			p.textProgram = LinkProgram(vs, fs, &log);
		if (vs)
			GL(DeleteShader)(vs);
		if (fs)
			GL(DeleteShader)(fs);
		std::vector<uint32_t> quadIndices(kMaxQuads * 6);
		for (uint32_t q = 0; q < kMaxQuads; ++q) {
			const uint32_t v = q * 4;
			const uint32_t tri[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
			memcpy(&quadIndices[q * 6], tri, sizeof tri);
		}
		GL(GenBuffers)(1, &p.textIndices);
		GL(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, p.textIndices);
		GL(BufferData)(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(quadIndices.size() * 4), quadIndices.data(),
		               GL_STATIC_DRAW);
		p.boundElementBuffer = p.textIndices;
		p.textVertices.resize(kUserStreamBytes);
	}
	if (!p.textProgram) {
		p.texts.clear();
		return;
	}
	// Into the back buffer, over everything, with states of its own that the
	// next draw sends again.
	GL(BindFramebuffer)(GL_FRAMEBUFFER, p.backBufferFbo);
	p.targetDirty = true;
	const SViewport saved = m_Viewport;
	m_Viewport = {0, 0, m_Params.backBufferWidth, m_Params.backBufferHeight, 0.0f, 1.0f};
	p.viewportDirty = true;
	FlushShared();
	GL(Disable)(GL_DEPTH_TEST);
	GL(Disable)(GL_STENCIL_TEST);
	GL(Disable)(GL_CULL_FACE);
	GL(Disable)(GL_BLEND);
	GL(PolygonMode)(GL_FRONT_AND_BACK, GL_FILL);
	GL(ColorMask)(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
	GL(UseProgram)(p.textProgram);
	p.boundProgram = p.textProgram;
	uint32_t bytes = 0;
	for (const SImpl::SText& t : p.texts) {
		unsigned char colour[4] = {static_cast<unsigned char>(t.colour >> 16), static_cast<unsigned char>(t.colour >> 8),
		                           static_cast<unsigned char>(t.colour), static_cast<unsigned char>(t.colour >> 24)};
		const uint32_t room = kUserStreamBytes - bytes;
		const int quads = stb_easy_font_print(static_cast<float>(t.x), static_cast<float>(t.y), const_cast<char*>(t.text.c_str()),
		                                      colour, p.textVertices.data() + bytes, static_cast<int>(room));
		bytes += static_cast<uint32_t>(quads) * 64;
	}
	p.texts.clear();
	if (bytes) {
		GL(BindBuffer)(GL_ARRAY_BUFFER, p.userStream);
		GL(BufferData)(GL_ARRAY_BUFFER, kUserStreamBytes, nullptr, GL_STREAM_DRAW);
		GL(BufferSubData)(GL_ARRAY_BUFFER, 0, bytes, p.textVertices.data());
		p.boundArrayBuffer = p.userStream;
		p.userStreamOffset = 0;
		GL(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, p.textIndices);
		p.boundElementBuffer = p.textIndices;
		GL(VertexAttribPointer)(ATTR_POSITION, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
		GL(VertexAttribPointer)(ATTR_DIFFUSE, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<const void*>(12));
		for (GLuint a = 0; a < ATTR_COUNT; ++a) {
			if (a == ATTR_POSITION || a == ATTR_DIFFUSE)
				GL(EnableVertexAttribArray)(a);
			else if (p.attribEnabled & (1u << a))
				GL(DisableVertexAttribArray)(a);
		}
		p.attribEnabled = 1u << ATTR_POSITION | 1u << ATTR_DIFFUSE;
		p.layoutBuffer = 0;
		p.layoutFvf = ~0u;
		GL(DrawElements)(GL_TRIANGLES, static_cast<GLsizei>(bytes / 64 * 6), GL_UNSIGNED_INT, nullptr);
		++g_Counters.draws;
	}
	p.appliedValid = false;
	m_Viewport = saved;
	p.viewportDirty = true;
}

uint32_t CDevice::Present(const SRect*, const SRect*)
{
	if (m_bLost)
		return ERR_DEVICELOST;
	DrawQueuedText();
	if (m_pAdapter->m_pWindow) {
		int width = 0, height = 0;
		SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(m_pAdapter->m_pWindow), &width, &height);
		GL(BindFramebuffer)(GL_READ_FRAMEBUFFER, m_p->backBufferFbo);
		GL(BindFramebuffer)(GL_DRAW_FRAMEBUFFER, 0);
		// Row 0 of the back buffer is the top of the window.
		GL(BlitFramebuffer)(0, 0, static_cast<GLint>(m_Params.backBufferWidth), static_cast<GLint>(m_Params.backBufferHeight),
		                    0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
		SDL_GL_SwapWindow(static_cast<SDL_Window*>(m_pAdapter->m_pWindow));
		m_p->targetDirty = true;
	} else {
		GL(Flush)();
	}
	return CheckGLError();
}

}  // namespace gfx
