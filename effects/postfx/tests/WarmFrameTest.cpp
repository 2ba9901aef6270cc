// A warm frame of the post-effects allocates nothing: the engine allocator's
// counters (which every operator new of the program goes through, except in
// sanitizer builds) stay while overlay effects with timers and moving
// coordinates are stepped and drawn and scene objects are offered, on the
// null device. (Redirecting into a target takes surfaces from the device,
// which hands out a new surface object for each request.)
#include "effects/postfx/tests/PostFXTest.h"
#include "platform/heapwarden/Heapwarden.h"
#include "platform/window/Window.h"
#include "render/device/NullDevice.h"

#include <gtest/gtest.h>

using namespace postfxtest;

namespace {

class WarmFrame : public CPostFXTest
{
protected:
	WarmFrame() { m_bRecordingDevice = false; }
	void SetUp() override
	{
		win::Startup(win::EBackEnd::Fake);
		S2DInit init = {320, 240, 32, 1, 0, 0, "null"};
		m_pDevice = new CNulls3DDirectX8(&init);
		m_pSaved = IBrell3DHal::m_pSingleton;
		IBrell3DHal::m_pSingleton = m_pDevice;
		CPostFXTest::SetUp();
	}
	void TearDown() override
	{
		CPostFXTest::TearDown();
		IBrell3DHal::m_pSingleton = m_pSaved;
		m_pDevice->Release();
	}
	void Frame(CPostFX& m, gdb::T_SGP3DOBJECT* object)
	{
		base::blGlobal.GameTimeLogic += 64;
		base::blGlobal.GameTime += 16;
		m.Update();
		m.ClearVisibleObjects();
		m.BeginBackBufferTargets();
		for (int i = 0; i < 20; ++i)
			m.AddVisibleObject(Visible(object, 1.0f));
		m.RenderVisibleObjects();
		m.EndBackBufferTargets();
		m.RenderOverlayQuads();
	}

	CNulls3DDirectX8* m_pDevice = nullptr;
	IBrell3DHal* m_pSaved = nullptr;
};

}  // namespace

TEST_F(WarmFrame, StepsAndQuadsAllocateNothing)
{
	CPostFX& m = Load(
	    "<pan iFXPass='2'><Material vColor='1 1 1' fAlpha='1'/><UVMove sUVMoveType='pan'/>"
	    "<Quad fWidth='1' fHeight='1' iWidthSegments='16' iHeightSegments='12' iNumQuads='2' iFirstSolid='1'/>"
	    "<Timer iDuration='1000' fFadeIn='1' bAffectAlpha='1'/></pan>"
	    "<wobble iFXPass='2'><Material/><UVMove sUVMoveType='random' fUVMoveMax='0.1'/>"
	    "<Quad fWidth='0.5' fHeight='0.5' iWidthSegments='8' iHeightSegments='8' iNumQuads='3'/>"
	    "<LightDesc/><Target iWidth='16' iHeight='16' bRenderVisibleObjectList='1'/></wobble>");
	m.SetFXActive(m.FindOrLoadFX("pan"), true);
	m.SetFXActive(m.FindOrLoadFX("wobble"), true);
	gdb::T_SGP3DOBJECT* object = SceneObject("object");
	Frame(m, object);  // the visible list grows once
	Frame(m, object);
	Drawn().clear();
	const uint32_t before = memory::MemMemory.MemoryStatus().dwAllocations;
	Frame(m, object);
	EXPECT_EQ(memory::MemMemory.MemoryStatus().dwAllocations, before);
	EXPECT_EQ(m.GetVisibleObjects().GetSize(), 20u);
}
