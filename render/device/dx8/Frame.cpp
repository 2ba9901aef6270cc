// The OpenGL device per frame: scene brackets, clears, the two draw calls
// with their per-pass effect loop, render targets and copies, presentation
// and the loss cycle.
#include "render/device/dx8/Brell3DDirectX8.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "engine/Global.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/VBIBBufferManager.h"

namespace {

// Runs the per-frame device work: scene brackets, clears, draws, render targets, copies and
// presentation. A draw goes straight to the device without a material; with one, it loops over
// each entry's effect and that effect's passes. Loss is tracked in m_bLost. CheckDeviceLost,
// ResetDevice and a failed present release device resources, and ResetAndRestore resets the
// device, restores resources and state, and clears the flag; Present tries this first while lost.
// Drawing and clearing do nothing while lost. Engine primitive types map to gfx primitives shifted
// by one, so type 0 becomes 1.
gfx::EPrimitive ToGfxPrimitive(EPrimitiveType type) { return static_cast<gfx::EPrimitive>(static_cast<uint32_t>(type) + 1); }

// Null stays null, so callers can pass an absent surface straight on.
gfx::CSurface* GfxSurface(IBrellSurface* surface)
{
	return surface ? static_cast<CBrellSurface*>(surface)->Surface() : nullptr;
}

// Maps the known reset results to fixed messages; any other result gives null, and the callers
// then fall back to ResultText.
const char* ResetFailure(uint32_t result)
{
	switch (result) {
	case gfx::ERR_OUTOFMEMORY:
		return "CBrell3DDirectX8::Present Device reset failed! Direct3D could not allocate sufficient memory to complete "
		       "the call.";
	case gfx::ERR_OUTOFVIDEOMEMORY:
		return "CBrell3DDirectX8::Present Device reset failed! Direct3D does not have enough display memory to perform "
		       "the operation.";
	case gfx::ERR_DRIVERINTERNALERROR:
		return "CBrell3DDirectX8::Present Device reset failed! Internal driver error. ";
	case gfx::ERR_DEVICELOST:
		return "CBrell3DDirectX8::Present Device reset failed! The device has been lost but cannot be reset at this "
		       "time. Therefore, rendering is not possible! ";
	case gfx::ERR_INVALIDCALL:
		return "CBrell3DDirectX8::Present Device reset failed! The method call is invalid. For example, a method's "
		       "parameter may have an invalid value.";
	default:
		return nullptr;
	}
}

// True only when the config's CreateDIPLog byte is 255; with no config nothing is logged.
bool DrawCallLogWanted()
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	return config && static_cast<uint8_t>(config->CreateDIPLog) == 255;
}

}  // namespace

// --- Scene ---

int CBrell3DDirectX8::BeginScene()
{
	// BrellAssert reports when its first argument is true, as the calls with 1 show, so this fires
	// on a second BeginScene.
	base::BrellAssert(m_bInScene, "CBrell3DDirectX8::BeginScene already called. No matching EndScene()");
	m_bInScene = true;
	if (m_pDevice && !m_bLost)
		m_pDevice->BeginScene();  // a second begin is refused there and already asserted here
	ReleaseBindings();
	return 1;
}

int CBrell3DDirectX8::EndScene()
{
	base::BrellAssert(!m_bInScene, "CBrell3DDirectX8::EndScene already called. No matching BeginScene()");
	m_bInScene = false;
	// Unlike BeginScene, this reaches the device even while lost.
	if (m_pDevice)
		m_pDevice->EndScene();
	return 1;
}

int CBrell3DDirectX8::Clear(uint32_t rectCount, const tagRECT* rects, uint32_t flags, uint32_t colour, float z,
                            uint32_t stencil)
{
	if (!m_pDevice || m_bLost)
		return 1;
	// Engine clear flags are translated one by one, and any other bits are dropped.
	uint32_t gflags = 0;
	if (flags & CLEAR_STENCIL)
		gflags |= gfx::CLEAR_STENCIL;
	if (flags & CLEAR_TARGET)
		gflags |= gfx::CLEAR_TARGET;
	if (flags & CLEAR_ZBUFFER)
		gflags |= gfx::CLEAR_ZBUFFER;
	static_assert(sizeof(tagRECT) == sizeof(gfx::SRect));
	// When rects is null the count is sent as 0, whatever rectCount says.
	Check(m_pDevice->Clear(rects ? rectCount : 0, reinterpret_cast<const gfx::SRect*>(rects), gflags, colour, z, stencil));
	return 1;
}

// --- Draws ---

void CBrell3DDirectX8::LogDrawCall(uint32_t numVertices, uint32_t primitiveCount)
{
	// The material pointer's low 32 bits are printed as its id.
	logging.Log(base::LOG_INFO, "CBrell3DDirectX8::DrawIndexedPrimitive mat %08x, %d vertices, %d primitives",
	            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_pCurrentMaterial)), static_cast<int>(numVertices),
	            static_cast<int>(primitiveCount));
	const auto* material = static_cast<CMaterialBase*>(m_pCurrentMaterial);
	for (uint32_t entry = 0; entry < material->EntryCount(); ++entry)
		for (uint32_t stage = 0; stage < 4; ++stage)
			if (IBrellTexture* t = m_pCurrentMaterial->GetTexture(entry, stage))
				logging.Log(base::LOG_INFO, "    submaterial %d [tex:%d]: %s", static_cast<int>(entry), static_cast<int>(stage),
				            t->GetName());
}

// Draws once per pass of each material entry's effect, skipping entries without one. Indexed draws
// begin the effect before binding parameters, while plain draws bind first; both bind before the
// first pass. Only successful indexed draws add to the member primitiveCount and indexedDrawCalls,
// and plain ones to drawCalls.
bool CBrell3DDirectX8::DrawWithMaterial(bool indexed, EPrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                        uint32_t baseVertexIndex, uint32_t startIndex, uint32_t primitives)
{
	auto* material = static_cast<CMaterialBase*>(m_pCurrentMaterial);
	const gfx::EPrimitive primitive = ToGfxPrimitive(type);
	for (uint32_t entry = 0; entry < material->EntryCount(); ++entry) {
		const SEffectSlot* slot = material->EntryEffect(entry);
		if (!slot || !slot->effect)
			continue;
		gfx::CEffect* effect = slot->effect;
		uint32_t passes = 0;
		if (indexed) {
			Check(effect->Begin(&passes));
			BindEffectParameters(*slot);
		} else {
			BindEffectParameters(*slot);
			Check(effect->Begin(&passes));
		}
		for (uint32_t pass = 0; pass < passes; ++pass) {
			if (!Check(effect->Pass(pass)))
				continue;  // a pass that cannot run draws nothing
			if (indexed) {
				// The base vertex goes to the index buffer before each draw, since the device's
				// indexed draw takes no base vertex argument.
				m_pCurrentIndexBuffer->SetIndices(baseVertexIndex);
				if (Check(m_pDevice->DrawIndexedPrimitive(primitive, minIndex, numVertices, startIndex, primitives))) {
					primitiveCount += primitives;
					++indexedDrawCalls;
				}
			} else if (Check(m_pDevice->DrawPrimitive(primitive, startIndex, primitives))) {
				++drawCalls;
			}
		}
		effect->End();
	}
	return true;
}

int CBrell3DDirectX8::DrawIndexedPrimitive(EPrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                           uint32_t baseVertexIndex, uint32_t startIndex, uint32_t primitiveCount)
{
	// Logging runs before the skip checks, so draws that are then skipped are logged too.
	if (m_pCurrentMaterial && DrawCallLogWanted())
		LogDrawCall(numVertices, primitiveCount);
	if (ServerSkipsDrawing() || base::blGlobal.bNoDrawIndexedPrimitive)
		return 1;
	base::BrellAssert(!m_bInScene, "CBrell3DDirectX8::DrawIndexedPrimitive\nbInScene==FALSE");
	if (numVertices == 0 || primitiveCount == 0 || !m_pDevice || m_bLost)
		return 1;
	// Without a material the draw goes straight to the device, without the index buffer check and
	// without being counted.
	if (!m_pCurrentMaterial) {
		Check(m_pDevice->DrawIndexedPrimitive(ToGfxPrimitive(type), minIndex, numVertices, startIndex, primitiveCount));
		return 1;
	}
	// A material draws through its effects from the bound indices.
	if (!m_pCurrentIndexBuffer) {
		base::BrellAssert(1, "CBrell3DDirectX8::DrawIndexedPrimitive: a material draw without an index buffer");
		return 1;
	}
	DrawWithMaterial(true, type, minIndex, numVertices, baseVertexIndex, startIndex, primitiveCount);
	return 1;
}

int CBrell3DDirectX8::DrawPrimitive(EPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
	base::BrellAssert(!m_bInScene, "CBrell3DDirectX8::DrawIndexedPrimitive\nbInScene==FALSE");
	if (ServerSkipsDrawing() || primitiveCount == 0 || !m_pDevice || m_bLost)
		return 1;
	if (!m_pCurrentMaterial) {
		Check(m_pDevice->DrawPrimitive(ToGfxPrimitive(type), startVertex, primitiveCount));
		return 1;
	}
	// A plain draw passes startVertex as the start; minIndex, numVertices and the base vertex are
	// unused on this path.
	DrawWithMaterial(false, type, 0, 0, 0, startVertex, primitiveCount);
	return 1;
}

// --- Targets ---

int CBrell3DDirectX8::SetRenderTarget(IBrellSurface* colour, IBrellSurface* depth)
{
	// The z-buffer follows whether a depth surface is given, even when there is no device.
	EnableZBuffer(depth != nullptr);
	if (!m_pDevice)
		return 1;
	Check(m_pDevice->SetRenderTarget(GfxSurface(colour), GfxSurface(depth)));
	// The target size updates only for a colour surface; a null colour leaves the previous size.
	if (colour) {
		SSurfaceInfo info = {};
		colour->GetDesc(&info);
		m_uTargetWidth = info.width;
		m_uTargetHeight = info.height;
	}
	return 1;
}

IBrellSurface* CBrell3DDirectX8::GetBackBuffer()
{
	gfx::CSurface* surface = nullptr;
	if (!m_pDevice || !Check(m_pDevice->GetBackBuffer(&surface)))
		return nullptr;
	// Each call allocates a new wrapper around the device's surface.
	return new CBrellSurface(this, surface, CBrellSurface::WRAPPER);
}

IBrellSurface* CBrell3DDirectX8::GetRenderTarget()
{
	gfx::CSurface* surface = nullptr;
	if (!m_pDevice || !Check(m_pDevice->GetRenderTarget(&surface)))
		return nullptr;
	return new CBrellSurface(this, surface, CBrellSurface::WRAPPER);
}

IBrellSurface* CBrell3DDirectX8::GetDepthStencilSurface()
{
	gfx::CSurface* surface = nullptr;
	if (!m_pDevice)
		return nullptr;
	const uint32_t result = m_pDevice->GetDepthStencilSurface(&surface);
	// A missing depth surface returns null without being reported through Check.
	if (result == gfx::ERR_NOTFOUND || !Check(result))
		return nullptr;
	return new CBrellSurface(this, surface, CBrellSurface::WRAPPER);
}

int CBrell3DDirectX8::CopyRects(IBrellSurface* dest, const tagPOINT* destPoint, IBrellSurface* source,
                                const tagRECT* sourceRect)
{
	if (!m_pDevice || !dest || !source)
		return 1;
	Check(m_pDevice->CopyRects(GfxSurface(source), reinterpret_cast<const gfx::SRect*>(sourceRect), GfxSurface(dest),
	                           reinterpret_cast<const gfx::SPoint*>(destPoint)));
	return 1;
}

// --- Debug text ---

void CBrell3DDirectX8::DrawDebugText(int32_t x, int32_t y, const char* text)
{
	// The text is queued on the device in white.
	if (m_pDevice)
		m_pDevice->QueueText(x, y, text, 0xFFFFFFFFu);
}

// --- Presentation and loss ---

void CBrell3DDirectX8::SimulateDeviceLoss(bool ready, uint32_t resetResult)
{
	if (m_pDevice)
		m_pDevice->SimulateLoss(ready, resetResult);
}

uint32_t CBrell3DDirectX8::TestCooperativeLevel()
{
	if (!m_pDevice)
		return TCL_FAILED;
	switch (m_pDevice->TestCooperativeLevel()) {
	case gfx::OK:
		return TCL_READY;
	case gfx::ERR_DEVICELOST:
		return TCL_LOST;
	case gfx::ERR_DEVICENOTRESET:
		return TCL_NOTRESET;
	default:
		return TCL_FAILED;
	}
}

// Resources are released only on the transition into loss. Once m_bLost is set, this returns true
// without asking the device until ResetAndRestore clears the flag.
bool CBrell3DDirectX8::CheckDeviceLost()
{
	if (m_bLost)
		return true;
	if (!m_pDevice)
		return false;
	const uint32_t level = m_pDevice->TestCooperativeLevel();
	if (level != gfx::ERR_DEVICELOST && level != gfx::ERR_DEVICENOTRESET)
		return false;
	m_bLost = true;
	ReleaseDeviceResources();
	return true;
}

// m_bLost is cleared only after the reset, resource restore and initial state have all run. A
// failed reset keeps it set and returns the raw result.
uint32_t CBrell3DDirectX8::ResetAndRestore()
{
	const uint32_t result = m_pDevice->Reset(m_Params);
	if (gfx::Failed(result))
		return result;
	RestoreDeviceResources();
	SetInitialState();
	m_bLost = false;
	return gfx::OK;
}

bool CBrell3DDirectX8::ResetDevice()
{
	if (!IsInstanceValid()) {
		base::BrellAssert(1, "Assertion failed: '%s'.", "true == this->IsInstanceValid()");
		return false;
	}
	// Resources are released once on the way into the lost state.
	if (!m_bLost) {
		m_bLost = true;
		ReleaseDeviceResources();
	}
	const uint32_t result = ResetAndRestore();
	if (gfx::Failed(result)) {
		const char* message = ResetFailure(result);
		base::BrellAssert(1, "%s", message ? message : gfx::ResultText(result));
		return false;
	}
	return true;
}

int CBrell3DDirectX8::Present(const tagRECT* source, const tagRECT* dest)
{
	if (!m_pDevice)
		return 1;
	base::SGlobal& bl = base::blGlobal;
	if (m_bLost) {
		const uint32_t result = ResetAndRestore();
		if (gfx::Failed(result)) {
			// A result of no known kind is a failure too: the device stays lost.
			const char* message = ResetFailure(result);
			if (message)
				logging.Log(base::LOG_INFO, "%s", message);
			else
				logging.Log(base::LOG_INFO, "CBrell3DDirectX8::Present Device reset failed! %s (0x%08x)",
				            gfx::ResultText(result), result);
			return 0;
		}
		// A successful reset clears ResetAfterRestore, so this frame presents.
		bl.StateFlags &= ~static_cast<uint32_t>(base::SGlobal::ResetAfterRestore);
	}
	// While ResetAfterRestore is set and the device is not lost, the frame is not presented.
	// Instead resources are released and 0 is returned, so the next call resets, clears the flag
	// and presents.
	if (!(bl.StateFlags & base::SGlobal::ResetAfterRestore)) {
		const uint32_t result = m_pDevice->Present(reinterpret_cast<const gfx::SRect*>(source),
		                                           reinterpret_cast<const gfx::SRect*>(dest));
		// Any result other than device lost counts as presented.
		if (result != gfx::ERR_DEVICELOST)
			return 1;
	}
	m_bLost = true;
	ReleaseDeviceResources();
	return 0;
}

int CBrell3DDirectX8::ReleaseAll()
{
	// The buffer manager is deleted before the effects are released and the current buffers are
	// cleared.
	delete m_pBufferManager;
	m_pBufferManager = nullptr;
	ReleaseEffects();
	MakeCurrentIndexBuffer(nullptr);
	MakeCurrentVertexBuffer(nullptr);
	return 1;
}
