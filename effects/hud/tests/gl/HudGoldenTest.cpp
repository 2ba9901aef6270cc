// The iron sight and the reticle drawn on the OpenGL device with the content
// effect "mask" (the effects' drawing settings: one llvmpipe thread, golden
// images within 2 per channel): a scope mask of one hole and a binocular
// mask of two (distance 1.2) with lines, scales, circles and digits, on the
// 64 x 48 back buffer; the reticle's pins and a target marker on the
// terrain in a 640 x 480 target, the size they are made for.
#include "effects/hud/Reticle.h"
#include "effects/hud/tests/HudTest.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/device/tests/GoldenImage.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/Contact.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace hudtest;

namespace {

// The terrain under every ray, where the test puts it.
class CTerrainObject : public col::CCollisionObject
{
public:
	// The object carries the terrain tag, so a contact on it counts as terrain.
	CTerrainObject() : CCollisionObject(0, 0) { m_uTypeTag = kTagTerrain; }
	void GetSplashDamageImpactPositions(const base::CWorldCoordinate&, base::CWorldCoordinate*, int& count) override
	{
		// Splash damage finds no impact positions here.
		count = 0;
	}
	void AddToCollisionMesh(col::CCollisionMesh*, const col::IContact*, const base::CWorldCoordinate&, float,
	                        const base::SVector3D&, col::ECollisionMeshLOD) override
	{
	}
};

// Answers every line query with a single contact at hit on the terrain object, whatever the end
// point, mode, stop condition or filters.
class CTerrainGrid : public ICollisionGrid
{
public:
	int GridLine(col::CCollisionList& list, const base::CWorldCoordinate& from, const base::CWorldCoordinate&,
	             col::EGridLineMode, col::ECollisionLOD, col::EStopCondition, int, const long*, unsigned char,
	             unsigned long, unsigned long) override
	{
		// The contact goes to the list through Add. hit is read when the query runs, so the test
		// sets it before rendering.
		auto* contact = new col::IContact();
		contact->m_Position.FromPosition(hit);
		list.SetLineStart(from);
		list.SetCurrentObject(&terrain);
		list.Add(contact);
		// Returns the count of contacts found, which is always 1.
		return 1;
	}
	CTerrainObject terrain;
	// Starts at the origin. The marker test moves it to the point the pointer aims at.
	base::SVector3D hit{0, 0, 0};
};

class HudGolden : public CHudTest
{
protected:
	// Set before SetUp runs, so these tests draw on the device that devicetest::Device() returns.
	HudGolden() { m_bRecordingDevice = false; }

	void SetUp() override
	{
		d = devicetest::Device();
		ASSERT_NE(d, nullptr);
		ASSERT_TRUE(d->ResetDevice());
		// Every content effect file must be added, or the golden images would be drawn without
		// their effects.
		ASSERT_EQ(devicetest::AddContentEffects(), devicetest::ContentEffectFiles());
		CHudTest::SetUp();
		// The display is sized to the back buffer so that BeginFrame's quads and the sights cover
		// it exactly.
		SetDisplay(static_cast<int>(devicetest::kWidth), static_cast<int>(devicetest::kHeight));
		IBrellSurface* back = d->GetBackBuffer();
		IBrellSurface* depth = d->GetDepthStencilSurface();
		d->SetRenderTarget(back, depth);
		// The references that GetBackBuffer and GetDepthStencilSurface hand out are released once
		// the surfaces are bound.
		back->Release();
		depth->Release();
	}
	void TearDown() override
	{
		// A failed assertion can leave a scene begun, so it is ended before anything is released.
		if (d->IsInScene())
			d->EndScene();
		CReticle::Shutdown();
		CHudTest::TearDown();
		// Only the surfaces UseTarget made are set, so the pointers stay null for tests drawing on
		// the back buffer.
		if (m_pTarget)
			m_pTarget->Release();
		if (m_pTexture)
			m_pTexture->Release();
		if (m_pDepth)
			m_pDepth->Release();
		d->ReleaseAll();
		d->BeginScene();
		d->EndScene();
	}
	// Draws into a render target of the size from now on.
	void UseTarget(uint32_t width, uint32_t height)
	{
		IBrellSurface* back = d->GetBackBuffer();
		SSurfaceInfo info = {};
		back->GetDesc(&info);
		back->Release();
		// The texture takes the back buffer's format, one level and render-target use, so Matches
		// can read 4 bytes per pixel the same way.
		const STextureDesc desc = {info.format, TP_DEFAULT, width, height, 1, RU_RENDERTARGET, "hud target"};
		ASSERT_TRUE(d->CreateTexture(&desc, &m_pTexture));
		m_pTarget = m_pTexture->GetSurfaceLevel(0);
		const SDepthSurfaceDesc depth = {width, height, 0};
		d->CreateDepthStencilSurface(&depth, &m_pDepth);
		d->SetRenderTarget(m_pTarget, m_pDepth);
		// Matches reads back this width and height.
		m_uWidth = width;
		m_uHeight = height;
		SetDisplay(static_cast<int>(width), static_cast<int>(height));
	}
	// A view of sky over a field with a tree line, the frame begun.
	void BeginFrame()
	{
		// For 640 x 480 this gives sky over rows 0 to 299 and the field below, a dark patch at
		// (80, 210) of 160 x 90, and a brown one at (400, 240) of 128 x 60. The scene is left
		// begun for the sight to draw into.
		const int w = base::osGlobal.WindowWidth, h = base::osGlobal.WindowHeight;
		d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
		d->BeginScene();
		d->Draw2DQuad(0, 0, w, h * 5 / 8, nullptr, 0xFF6890C8u, true);
		d->Draw2DQuad(0, h * 5 / 8, w, h - h * 5 / 8, nullptr, 0xFF5C7A3Au, true);
		d->Draw2DQuad(w / 8, h * 7 / 16, w / 4, h * 3 / 16, nullptr, 0xFF2E4A24u, true);
		d->Draw2DQuad(w * 5 / 8, h / 2, w / 5, h / 8, nullptr, 0xFF8A7450u, true);
	}
	::testing::AssertionResult Matches(const char* name)
	{
		// Drawing must be finished before the pixels are read.
		if (d->IsInScene())
			d->EndScene();
		if (!m_pTarget)
			return devicetest::MatchesGolden(name);
		std::vector<uint32_t> pixels(static_cast<size_t>(m_uWidth) * m_uHeight);
		SGfxRect r = {};
		m_pTarget->LockRect(&r, nullptr, LF_READONLY);
		if (!r.bits)
			return ::testing::AssertionFailure() << "the target cannot be read";
		// The pitch can exceed the width times 4, so each row is copied on its own.
		for (uint32_t y = 0; y < m_uHeight; ++y)
			memcpy(&pixels[y * m_uWidth], static_cast<const char*>(r.bits) + static_cast<size_t>(y) * r.pitch,
			       m_uWidth * 4);
		m_pTarget->UnlockRect();
		const char* source = getenv("KQ_SOURCE_DIR");
		// Without KQ_SOURCE_DIR the golden folder is looked up under the current directory.
		const std::string path = std::string(source ? source : ".") + "/" KQ_GOLDEN_FOLDER "/" + name + ".png";
		return golden::Compare(pixels, m_uWidth, m_uHeight, path, name);
	}

	CBrell3DDirectX8* d = nullptr;

private:
	IBrellTexture* m_pTexture = nullptr;
	IBrellSurface* m_pTarget = nullptr;
	IBrellSurface* m_pDepth = nullptr;
	uint32_t m_uWidth = 0, m_uHeight = 0;
};

// The scale, cross lines, range circle and digits both masks carry.
const char* const kReticle =
    "<Reticle iNumLines='2' iNumScales='1' iNumCircles='2' iNumDigits='1' iNumRects='1'>"
    "<Line0 fX0='0.3' fY0='0.5' fX1='0.7' fY1='0.5' sColor='0 0 0 1'/>"
    "<Line1 fX0='0.5' fY0='0.5' fX1='0.5' fY1='0.8' sColor='0 0 0 1'/>"
    "<Scale0 fX='0.5' fY='0.56' iNumBars='4' iSubBars='2' fGridSize='0.04' fBarHeight='0.06' fSubBarHeight='0.03' "
    "sBarColor='1 0.9 0.2 1' sSubBarColor='1 0.4 0.1 1'/>"
    "<Circle0 fX='0.5' fY='0.5' fRadius='0.08' iSteps='4' sColor='0.9 0.1 0.1 1'/>"
    "<Circle1 fX='0.5' fY='0.5' fRadius='0.02' iSolid='1' iSteps='2' sColor='1 0.1 0.1 0.8'/>"
    "<Digits0 fX='0.56' fY='0.22' fHSize='0.06' fVSize='0.08' fStride='0.05' sDigits='12:4' sColor='0.2 1 0.3 1'/>"
    "<Rect0 fX='0.5' fY='0.82' fWidth='0.04' fHeight='0.08' iR='45' sColor='0.1 0.1 0.1 0.9'/>"
    "</Reticle>";

}  // namespace

// A mask with distance 0 has one hole. The test asserts that zoom took effect before drawing.
TEST_F(HudGolden, AScopeMaskWithLinesScalesAndDigits)
{
	LoadSights(std::string("<scope iQuadCoords='1'><Zoom iMinFOV='10' iMaxFOV='25' iFOVStep='5'/>"
	                       "<Mask iSteps='8' fRadius='0.9' fSquash='0.15' fDistance='0' sColor='0.02 0.02 0.02 1'/>") +
	           kReticle + "</scope>");
	ASSERT_TRUE(Sight().LoadDefinition("scope"));
	Sight().SetZoom(true);
	ASSERT_TRUE(Sight().IsZoomed());
	BeginFrame();
	Sight().Render();
	EXPECT_TRUE(Matches("scope_mask"));
}

TEST_F(HudGolden, ABinocularMaskOfTwoHoles)
{
	LoadSights(std::string("<binocular><Zoom iMinFOV='20' iMaxFOV='40' iFOVStep='5'/>"
	                       "<Mask iSteps='10' fRadius='0.55' fSquash='0' fDistance='1.2' sColor='0 0 0 1'/>") +
	           kReticle + "</binocular>");
	ASSERT_TRUE(Sight().LoadDefinition("binocular"));
	Sight().SetZoom(true);
	BeginFrame();
	Sight().Render();
	EXPECT_TRUE(Matches("binocular_mask"));
}

TEST_F(HudGolden, TheReticleAndATargetMarker)
{
	UseTarget(640, 480);
	CTerrainGrid grid;
	ICollisionGrid* saved = ICollisionGrid::m_pSingleton;
	// The reticle's ray queries reach this grid through the singleton, which is restored at the
	// end.
	ICollisionGrid::m_pSingleton = &grid;
	base::_SMatrix identity = {};
	identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1.0f;
	d->SetTransform(TT_VIEW, &identity);
	d->SetTransform(TT_PROJECTION, &identity);
	CReticle::Setup();
	const gdb::PropertyId id = CReticle::Create(db->CreateFolderBranch("\\SceneGraph"));
	ASSERT_NE(id, 0u);
	CReticle* reticle = CReticle::GetCurrent();
	ASSERT_NE(reticle, nullptr);
	reticle->SetEnabled(true);
	// Pins of 2 x 10, a tenth of the way out.
	auto* r = static_cast<T_RETICLE*>(db->Lock(id, nullptr, nullptr, 0));
	r->size = 0.1f;
	r->pinwidth = 2;
	r->pinheight = 10;
	r->targetmarker_valid = r->targetmarker_enabled = 1;
	r->targetpointer_pos = {0.45f, -0.35f, 0.0f};
	r->targetpointer_dir = {0.0f, 0.0f, 1.0f};
	db->Unlock(id);
	// The pointer's start plus 5 along its direction: (0.45, -0.35, 0) + 5 x (0, 0, 1).
	grid.hit = base::SVector3D(0.45f, -0.35f, 5.0f);
	BeginFrame();
	reticle->Render();
	EXPECT_TRUE(Matches("reticle_marker"));
	ICollisionGrid::m_pSingleton = saved;
}
