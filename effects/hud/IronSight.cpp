// The iron sight's definitions and zoom: loading "IronSights\<name>", the
// coordinate mapping, the reticle records, the zoom state with its events and
// post-effects.
#include "effects/hud/IronSight.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "effects/ManagerHelpers.h"
#include "effects/hud/HudMath.h"
#include "render/device/Brell3DHal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

using base::kDegToRad;
using base::kTwoPi;

// The object database may be absent; every helper below then yields zero, so a definition read
// without it has zero counts, sizes and positions.
IObjectDataBase* IronSightOdb() { return CObjectDataBase::m_pSingleton; }

int ReadInt(long key, const char* name) { return IronSightOdb() ? IronSightOdb()->QueryIntValue(key, name, nullptr) : 0; }
float ReadFloat(long key, const char* name) { return IronSightOdb() ? IronSightOdb()->QueryFloatValue(key, name, nullptr) : 0.0f; }

// A zero parent key gives a zero subkey without asking the database, so a missing section or
// element reads as zeros further down.
long SubKey(long key, const char* name) { return key && IronSightOdb() ? IronSightOdb()->OpenSubKey(key, name) : 0; }

int Clamped(int value, int high) { return std::clamp(value, 0, high); }

}  // namespace

// --- Construction ---

CIronSight::CIronSight(float defaultFOV)
    : m_fCurrentFOV(defaultFOV), m_fDefaultFOV(defaultFOV), m_fMinFOV(defaultFOV), m_fMaxFOV(defaultFOV),
      m_Batches(kIronSightBatchCapacity)
{
	// Each quad takes four vertices and two triangles, so the batcher holds 2048 quads: 8192
	// vertices and 4096 triangles.
	m_pQuads = new TQuadList<SScreenVertex>(kIronSightQuads * 4, kIronSightQuads * 2, kScreenVertexFormat);
	m_pEvents = managers::FetchEventSystem("CIronSight");
	// Without the event system the event ids stay kNoEvent, and SetZoom then sends no events.
	if (!m_pEvents) {
		base::BrellAssert(1, "CIronSight::CIronSight(const float defaultFOV) [vessik]: Failed to obtain pointer to Event System.");
		return;
	}
	const char* names[2] = {kZoomIronSightEvent, kUnzoomIronSightEvent};
	events::event_id* ids[2] = {&m_ZoomEvent, &m_UnzoomEvent};
	for (int i = 0; i < 2; ++i) {
		*ids[i] = m_pEvents->getEventIDByName(names[i], true);
		if (*ids[i] == events::kNoEvent)
			base::BrellAssert(1, "CIronSight::CIronSight(const float defaultFOV) [vessik]: Failed to register event named %s.",
			                  names[i]);
	}
}

// The listener is removed only while the database it joined is still the current singleton; a
// replaced database is not touched.
CIronSight::~CIronSight()
{
	// The object database would otherwise call a listener that is gone at
	// the next re-read of the definition file.
	if (m_pListenedDatabase && CObjectDataBase::m_pSingleton == m_pListenedDatabase)
		m_pListenedDatabase->RemoveKeyListener(this);
	delete m_pIndicator;
	delete m_pQuads;
	if (m_pSolidBuffer)
		m_pSolidBuffer->Release();
	if (m_pLineBuffer)
		m_pLineBuffer->Release();
	if (m_pMaterial)
		m_pMaterial->Release();
	if (m_pEvents)
		m_pEvents->Release();
}

// Creates only what is still missing, so repeated loads reuse the buffers and material. It returns
// false only when there is no device; a failed creation still returns true.
bool CIronSight::CreateBuffers()
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		return false;
	const SVertexBufferDesc lines = {kScreenVertexFormat, kIronSightLineVertices, RU_WRITEONLY, TP_MANAGED, 0};
	const SVertexBufferDesc solid = {kScreenVertexFormat, kIronSightSolidVertices, RU_WRITEONLY, TP_MANAGED, 0};
	if (!m_pLineBuffer)
		device->CreateVertexBuffer(&lines, &m_pLineBuffer);
	if (!m_pSolidBuffer)
		device->CreateVertexBuffer(&solid, &m_pSolidBuffer);
	if (!m_pMaterial) {
		SMaterialDesc desc = {};
		desc.entryCount = 1;
		desc.entries[0].effectCode = MakeFourCC("mask");
		device->CreateMaterial(&desc, &m_pMaterial);
	}
	return true;
}

// --- Definitions ---

bool CIronSight::LoadDefinition(const char* name)
{
	base::CString path(kIronSightRootKey);
	path += "\\";
	path += name ? name : "";
	CreateBuffers();
	// The old indicator goes before the key is opened, so a failed load leaves no indicator while
	// the reticle, mask and name of the previous definition stay.
	delete m_pIndicator;
	m_pIndicator = nullptr;
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	const long key = odb ? odb->OpenKey(path.c_str()) : 0;
	if (!key)
		return false;
	// Switching databases first leaves the old one, but only if it is still the singleton, so the
	// destructor later removes the listener from the right place.
	if (m_pListenedDatabase != odb) {
		if (m_pListenedDatabase && CObjectDataBase::m_pSingleton == m_pListenedDatabase)
			m_pListenedDatabase->RemoveKeyListener(this);
		m_pListenedDatabase = odb;
	}
	odb->AddKeyListener(key, this);
	// m_Key must be set before InitFromODB, which reads every section through it; the name is
	// stored only after a successful read.
	m_Key = key;
	InitFromODB();
	m_Name = name ? name : "";
	return true;
}

void CIronSight::OnObjectChanged(long keyHandle)
{
	// Only a reload of the loaded definition's key re-reads it; a zero handle is ignored even
	// before any load.
	if (keyHandle && keyHandle == m_Key)
		InitFromODB();
}

void CIronSight::MapPoint(float x, float y, float& outX, float& outY) const
{
	// Normalised coordinates to pixels. With square coordinates at 1920 x 1080, (0.5, 0.5) gives
	// 0.5 * 1080 + 420 = 960 and 0.5 * 1080 + 0 = 540, the screen centre.
	outX = x * m_fScaleX + m_fOffsetX;
	outY = y * m_fScaleY + m_fOffsetY;
}

uint32_t CIronSight::ParseColour(const char* text)
{
	if (!text)
		return kIronSightBlack;
	float values[4] = {};
	const char* p = text;
	// Reads up to four numbers in the order r g b a and stops at the first text that is not a
	// number; "1 0.5 0" leaves alpha at 0.
	for (int i = 0; i < 4; ++i) {
		char* end = nullptr;
		const float v = strtof(p, &end);
		if (end == p)
			break;
		values[i] = v;
		p = end;
	}
	// Alpha, the fourth number read, comes first in the packing call.
	return PackPostFXColour(values[3], values[0], values[1], values[2]);
}

uint32_t CIronSight::ReadColour(long key, const char* name) const
{
	// With no database the text is null and the colour is kIronSightBlack.
	return ParseColour(IronSightOdb() ? IronSightOdb()->QueryStringValue(key, name, static_cast<const char*>(nullptr)) : nullptr);
}

void CIronSight::InitFromODB()
{
	base::BrellAssert(m_Key == 0, "CIronSight:InitFromODB() failed, handle invalid !");
	logging.Log(0, "CIronsight::InitFromODB(%d)", static_cast<int>(m_Key));
	// The solid vertex count restarts at 0 so the solid buffer is refilled from its start, and the
	// overflow flags are cleared so each load reports an overflow once.
	m_Batches.Clear();
	m_iSolidVertices = 0;
	m_bSolidOverflowReported = false;
	m_bLineOverflowReported = false;

	const int w = base::osGlobal.WindowWidth, h = base::osGlobal.WindowHeight;
	if (ReadInt(m_Key, "iQuadCoords") == 1) {
		// Square coordinates centre an H x H area: the integer halves are subtracted before
		// conversion, so 1920 x 1080 gives an offset of 960 - 540 = 420 and a scale of 1080 on
		// both axes.
		m_fOffsetX = static_cast<float>(w / 2 - h / 2);
		m_fScaleX = m_fScaleY = static_cast<float>(h);
	} else {
		m_fOffsetX = 0.0f;
		m_fScaleX = static_cast<float>(w);
		m_fScaleY = static_cast<float>(h);
	}
	m_fOffsetY = 0.0f;

	if (const long zoom = SubKey(m_Key, "Zoom"))
		LoadZoom(zoom);
	else
		ResetZoom();

	if (const long mask = SubKey(m_Key, "Mask")) {
		LoadMask(mask);
	} else {
		m_bMask = false;
		m_uMaskColour = kIronSightBlack;
		logging.Log(0, "CIronSight(): init from odb, no mask-section found");
		logging.Log(0, "CIronSight(): mask was cleared");
	}

	if (const long reticle = SubKey(m_Key, "Reticle")) {
		LoadReticle(reticle);
		logging.Log(0, "reticle consist of %d quad(s)", static_cast<int>(m_Rects.size()));
	} else {
		logging.Log(0, "CIronSight(): no reticle section, clearing reticle.");
		ClearReticle();
	}

	if (const long indicator = SubKey(m_Key, "TargetIndicator")) {
		logging.Log(0, "CIronSight(): load target indicator!");
		LoadTargetIndicator(indicator);
	}
}

void CIronSight::ClearMask()
{
	m_bMask = false;
	m_uMaskColour = kIronSightBlack;
	logging.Log(0, "CIronSight(): mask was cleared");
}

void CIronSight::ClearReticle()
{
	m_Rects.clear();
	m_Lines.clear();
	m_Scales.clear();
	m_Circles.clear();
	m_Digits.clear();
	m_bReticle = false;
}

void CIronSight::LoadReticle(long key)
{
	// Clearing first means no record from the previous load survives the resizes below.
	if (m_bReticle)
		ClearReticle();
	char name[32];
	// Counts are held to 0..kIronSightMaxElements, so a negative count gives no elements.
	auto count = [&](const char* countName) { return Clamped(ReadInt(key, countName), kIronSightMaxElements); };
	auto element = [&](const char* format, int i) {
		// The name buffer holds 32 characters, enough for "Digits" followed by any int.
		snprintf(name, sizeof name, format, i);
		return SubKey(key, name);
	};
	auto fallback = [](uint32_t colour) { return colour ? colour : kIronSightBlack; };

	m_Rects.resize(static_cast<size_t>(count("iNumRects")));
	for (size_t i = 0; i < m_Rects.size(); ++i) {
		const long k = element("Rect%d", static_cast<int>(i));
		// Sizes scale by the axis they lie on and are at least one pixel.
		const float w = std::max(ReadFloat(k, "fWidth") * m_fScaleX, 1.0f);
		const float h = std::max(ReadFloat(k, "fHeight") * m_fScaleY, 1.0f);
		float x, y;
		MapPoint(ReadFloat(k, "fX"), ReadFloat(k, "fY"), x, y);
		SIronSightRect& r = m_Rects[i];
		// (x, y) is the top centre: the rectangle spans x - w/2 to x + w/2 and y to y + h. With w
		// 10 and h 4 at (100, 50) the corners are (95,50), (105,50), (105,54) and (95,54).
		const float corners[4][2] = {{x - w / 2, y}, {x + w / 2, y}, {x + w / 2, y + h}, {x - w / 2, y + h}};
		const int degrees = ReadInt(k, "iR");
		base::_SMatrix rotation;
		if (degrees != 0)
			base::CBrell3DMath::SetRotateZMatrix(rotation, static_cast<float>(degrees) * kDegToRad);
		// Corners turn about the top centre: moved to the origin, rotated by iR degrees, moved
		// back. With iR 0 no matrix is built and the corners stay as they are.
		for (int c = 0; c < 4; ++c) {
			base::SVector3D p(corners[c][0] - x, corners[c][1] - y, 0.0f);
			if (degrees != 0)
				base::CBrell3DMath::VectorMatrixMultiply(p, rotation);
			r.corners[c][0] = p.x + x;
			r.corners[c][1] = p.y + y;
		}
		r.colour = fallback(ReadColour(k, "sColor"));
	}

	m_Lines.resize(static_cast<size_t>(count("iNumLines")));
	for (size_t i = 0; i < m_Lines.size(); ++i) {
		const long k = element("Line%d", static_cast<int>(i));
		SIronSightLine& l = m_Lines[i];
		MapPoint(ReadFloat(k, "fX0"), ReadFloat(k, "fY0"), l.x0, l.y0);
		MapPoint(ReadFloat(k, "fX1"), ReadFloat(k, "fY1"), l.x1, l.y1);
		l.colour = fallback(ReadColour(k, "sColor"));
	}

	m_Scales.resize(static_cast<size_t>(count("iNumScales")));
	for (size_t i = 0; i < m_Scales.size(); ++i) {
		const long k = element("Scale%d", static_cast<int>(i));
		SIronSightScale& s = m_Scales[i];
		s.vertical = ReadInt(k, "iVertical") == 1;
		MapPoint(ReadFloat(k, "fX"), ReadFloat(k, "fY"), s.x, s.y);
		s.bars = Clamped(ReadInt(k, "iNumBars"), kIronSightMaxSteps);
		s.subBars = Clamped(ReadInt(k, "iSubBars"), kIronSightMaxSteps);
		// A vertical scale runs along y, so its grid spacing scales with the height and its bar
		// lengths with the width; a horizontal scale the reverse.
		const float along = s.vertical ? m_fScaleY : m_fScaleX;
		const float across = s.vertical ? m_fScaleX : m_fScaleY;
		s.gridSize = ReadFloat(k, "fGridSize") * along;
		s.barHeight = ReadFloat(k, "fBarHeight") * across;
		s.subBarHeight = ReadFloat(k, "fSubBarHeight") * across;
		s.subBarOffset = ReadFloat(k, "fSubBarOff") * across;
		s.barColour = ReadColour(k, "sBarColor");
		s.subBarColour = ReadColour(k, "sSubBarColor");
		// A sub-bar colour that packs to 0 takes the bar colour.
		if (s.subBarColour == 0)
			s.subBarColour = s.barColour;
	}

	m_Circles.resize(static_cast<size_t>(count("iNumCircles")));
	for (size_t i = 0; i < m_Circles.size(); ++i) {
		const long k = element("Circle%d", static_cast<int>(i));
		SIronSightCircle& c = m_Circles[i];
		MapPoint(ReadFloat(k, "fX"), ReadFloat(k, "fY"), c.x, c.y);
		// Radius and border scale with the x axis only, so square coordinates keep circles round.
		c.radius = ReadFloat(k, "fRadius") * m_fScaleX;
		c.border = ReadFloat(k, "fBorder") * m_fScaleX;
		c.solid = ReadInt(k, "iSolid") == 1;
		// The stored step count is four times the clamped value: iSteps 16 gives 64 segments, and
		// at most 4096.
		c.steps = Clamped(ReadInt(k, "iSteps"), kIronSightMaxSteps) * 4;
		c.from = static_cast<float>(ReadInt(k, "iFrom")) * kDegToRad;
		const int to = ReadInt(k, "iTo");
		// iTo 0 means a full turn, so a circle with neither iFrom nor iTo is closed.
		c.to = to == 0 ? kTwoPi : static_cast<float>(to) * kDegToRad;
		c.colour = fallback(ReadColour(k, "sColor"));
		// Solid circles are written once into the solid buffer here; the other reticle elements
		// are kept as records.
		if (c.solid)
			BuildSolidCircle(c);
	}

	m_Digits.resize(static_cast<size_t>(count("iNumDigits")));
	for (size_t i = 0; i < m_Digits.size(); ++i) {
		const long k = element("Digits%d", static_cast<int>(i));
		SIronSightDigits& d = m_Digits[i];
		MapPoint(ReadFloat(k, "fX"), ReadFloat(k, "fY"), d.x, d.y);
		d.vSize = ReadFloat(k, "fVSize") * m_fScaleY;
		// The horizontal size also scales with the height, and 0 means the vertical size, which
		// keeps digits in proportion.
		d.hSize = ReadFloat(k, "fHSize") * m_fScaleY;
		if (d.hSize == 0.0f)
			d.hSize = d.vSize;
		d.stride = ReadFloat(k, "fStride") * m_fScaleX;
		d.text = "";
		// The text stays empty when there is no database or no "sDigits" value.
		if (IronSightOdb())
			IronSightOdb()->QueryStringValue(k, "sDigits", d.text);
		d.colour = ReadColour(k, "sColor");
	}
	m_bReticle = true;
}

void CIronSight::Clear()
{
	m_Name = "";
	if (m_bMask)
		ClearMask();
	if (m_bReticle)
		ClearReticle();
	// SetZoom(false) runs while the zoom post-effect index is still known, so it restores the
	// default field of view, sends the unzoom event and switches the general post-effect back on
	// before ResetZoom forgets the index.
	if (m_bHasZoom) {
		SetZoom(false);
		ResetZoom();
	}
}

bool CIronSight::IsDefinition(const char* name)
{
	// A sight with no loaded definition matches no name; names compare without regard to case.
	if (m_Name.empty() || !name)
		return false;
	return strcasecmp(m_Name.c_str(), name) == 0;
}

const char* CIronSight::GetDefinitionName()
{
	return m_Name.empty() ? nullptr : m_Name.c_str();
}

bool CIronSight::HasOverlay()
{
	// Scales and digits alone do not count as an overlay.
	return m_bMask || !m_Circles.empty() || !m_Lines.empty() || !m_Rects.empty();
}

void CIronSight::GetRotation(float* x, float* y)
{
	if (x)
		*x = m_fRotX * kDegToRad;
	if (y)
		*y = m_fRotY * kDegToRad;
}

// --- Zoom ---

void CIronSight::SwitchPostFX(int index, bool on)
{
	IPostFX* fx = m_pScene ? m_pScene->GetPostFX() : nullptr;
	// A negative index means no loaded post-effect and is skipped.
	if (fx && index >= 0)
		fx->SetFXActive(index, on);
}

void CIronSight::LoadZoom(long key)
{
	if (m_bHasZoom)
		ResetZoom();
	m_fMinFOV = static_cast<float>(ReadInt(key, "iMinFOV"));
	m_fMaxFOV = static_cast<float>(ReadInt(key, "iMaxFOV"));
	m_fFOVStep = static_cast<float>(ReadInt(key, "iFOVStep"));
	m_fRotateScale = ReadFloat(key, "fRotateScale");
	m_fRotX = static_cast<float>(ReadInt(key, "iRotX"));
	m_fRotY = static_cast<float>(ReadInt(key, "iRotY"));
	// The widest zoom never exceeds the default view: with default 50 and iMaxFOV 60 the maximum
	// becomes 50.
	if (!(m_fMaxFOV < m_fDefaultFOV))
		m_fMaxFOV = m_fDefaultFOV;
	base::CString name;
	if (IronSightOdb() && IronSightOdb()->QueryStringValue(key, "sPostFX", name)) {
		IPostFX* fx = m_pScene ? m_pScene->GetPostFX() : nullptr;
		// Without a post-effect manager the index is -1 and no zoom post-effect is switched.
		m_iZoomPostFX = fx ? fx->FindOrLoadFX(name.c_str()) : -1;
	}
	m_bHasZoom = true;
}

void CIronSight::ResetZoom()
{
	m_bHasZoom = false;
	m_fMinFOV = m_fMaxFOV = m_fDefaultFOV;
	m_fFOVStep = 0.0f;
	m_fRotX = m_fRotY = 0.0f;
	if (m_iZoomPostFX != -1) {
		SwitchPostFX(m_iZoomPostFX, false);
		m_iZoomPostFX = -1;
	}
}

void CIronSight::SetZoom(bool on)
{
	m_bZoomActive = on;
	// Unzooming also drops the indicator's target, and the zoom level restarts at 0 in both
	// directions.
	if (!on && m_pIndicator)
		m_pIndicator->DropTarget();
	m_iZoomLevel = 0;
	events::event_id event = m_ZoomEvent;
	if (!on) {
		event = m_UnzoomEvent;
		if (m_pScene && m_pScene->GetCurrentFOV() != m_fDefaultFOV)
			m_pScene->SetCurrentFOV(m_fDefaultFOV);
	} else if (m_pScene) {
		// Zooming in starts at the maximum, the widest zoomed view.
		m_pScene->SetCurrentFOV(m_fMaxFOV);
	}
	if (m_pEvents && event != events::kNoEvent)
		m_pEvents->sendEvent(event, nullptr);
	// While zoomed, the zoom post-effect replaces the general one; unzooming swaps them back.
	if (m_iZoomPostFX != -1) {
		if (m_iPostFX != -1)
			SwitchPostFX(m_iPostFX, !on);
		SwitchPostFX(m_iZoomPostFX, on);
	}
	// The stored field of view is read back from the scene, so it matches whatever the scene
	// accepted.
	m_fCurrentFOV = m_pScene ? m_pScene->GetCurrentFOV() : m_fDefaultFOV;
}

void CIronSight::ZoomIn()
{
	const float before = m_fCurrentFOV;
	// Steps toward the minimum: at 40 with step 10 and minimum 35 it becomes 35 and the level
	// rises; a second call leaves 35 and the level unchanged.
	m_fCurrentFOV = std::max(m_fCurrentFOV - m_fFOVStep, m_fMinFOV);
	if (m_pScene)
		m_pScene->SetCurrentFOV(m_fCurrentFOV);
	// The first step in from the unzoomed state turns the zoom post-effect on but sends no event.
	if (!m_bZoomActive) {
		m_bZoomActive = true;
		if (m_iZoomPostFX != -1) {
			if (m_iPostFX != -1)
				SwitchPostFX(m_iPostFX, false);
			SwitchPostFX(m_iZoomPostFX, true);
		}
	}
	if (m_fCurrentFOV != before)
		++m_iZoomLevel;
}

void CIronSight::ZoomOut()
{
	const float before = m_fCurrentFOV;
	// Zooming out never leaves the zoomed state; only SetZoom(false) does.
	m_fCurrentFOV = std::min(m_fCurrentFOV + m_fFOVStep, m_fMaxFOV);
	if (m_pScene)
		m_pScene->SetCurrentFOV(m_fCurrentFOV);
	if (m_fCurrentFOV != before)
		--m_iZoomLevel;
}

float CIronSight::GetZoomFactor()
{
	const float current = m_pScene ? m_pScene->GetCurrentFOV() : m_fCurrentFOV;
	// With default 50 and current 25 the factor is 2; a field of view of 0 gives 1.
	return current != 0.0f ? m_fDefaultFOV / current : 1.0f;
}

bool CIronSight::IsZoomed()
{
	const float current = m_pScene ? m_pScene->GetCurrentFOV() : m_fCurrentFOV;
	return current != m_fDefaultFOV;
}

bool CIronSight::StartPostFX(const char* name)
{
	StopPostFX();
	IPostFX* fx = m_pScene ? m_pScene->GetPostFX() : nullptr;
	const int index = fx && name ? fx->FindOrLoadFX(name) : -1;
	if (index != -1) {
		m_iPostFX = index;
		m_PostFXName = name;
		// While the zoom post-effect is active the new one is only recorded; SetZoom(false)
		// switches it on later.
		if (!(m_iZoomPostFX != -1 && fx->IsActive(m_iZoomPostFX)))
			fx->SetFXActive(index, true);
	}
	return true;
}

bool CIronSight::StopPostFX()
{
	if (m_iPostFX != -1) {
		SwitchPostFX(m_iPostFX, false);
		m_iPostFX = -1;
		m_PostFXName = "";
	}
	return true;
}

void CIronSight::LoadTargetIndicator(long key)
{
	base::CString code;
	// The box is the central fraction fWidth x fHeight of the mapped area: fWidth 0.5 at scale
	// 1920 and offset 0 gives a margin of 0.25 and the span 480 to 1440.
	const bool hasCode = IronSightOdb() && IronSightOdb()->QueryStringValue(key, "sFCC", code) != nullptr;
	const int fov = ReadInt(key, "iTargetFOV");
	int lockTime = ReadInt(key, "iLockOnTime");
	if (lockTime == 0)
		lockTime = kTargetDefaultLockTime;
	const float fw = ReadFloat(key, "fWidth"), fh = ReadFloat(key, "fHeight");
	const bool autoLock = IronSightOdb() && IronSightOdb()->QueryBoolValue(key, "bAutoLock", nullptr);
	int box[4] = {};
	const bool hasBox = fw != 0.0f && fh != 0.0f;
	if (hasBox) {
		const float mx = (1.0f - fw) * 0.5f, my = (1.0f - fh) * 0.5f;
		box[0] = hud::Truncate(mx * m_fScaleX + m_fOffsetX);
		box[1] = hud::Truncate(my * m_fScaleY + m_fOffsetY);
		box[2] = hud::Truncate((1.0f - mx) * m_fScaleX + m_fOffsetX);
		box[3] = hud::Truncate((1.0f - my) * m_fScaleY + m_fOffsetY);
	}
	// Without "iTargetFOV" no indicator is made, whatever the other values.
	if (fov == 0)
		return;
	delete m_pIndicator;
	m_pIndicator = new CTargetIndicator();
	m_pIndicator->Init(fov, hasCode ? code.c_str() : nullptr, hasBox ? box : nullptr, lockTime, autoLock);
}
