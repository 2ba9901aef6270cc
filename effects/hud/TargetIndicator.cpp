// The iron sight's target indicator: the aim test, picking and timing the
// target, the highlight and the growing green box.
#include "base/Brell3DMath.h"
#include "effects/hud/IronSight.h"

#include "base/Global.h"
#include "effects/ManagerHelpers.h"
#include "effects/hud/HudMath.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/device/MaterialManager.h"
#include "render/device/Plotter.h"
#include "render/scene/Brell3DObject.h"

#include <cmath>

// Shared by every indicator. Render flips it on each call while a lock is still pending, so the
// growing box is drawn only on every other call.
bool CTargetIndicator::s_bBlink = true;

namespace {

using base::kDegToRad;

// Gives the scene-object record only when the database exists, the id is nonzero, the property
// exists and has the scene-object type, and its data is exactly one record in size. In every other
// case it gives null.
const gdb::T_SGP3DOBJECT* SceneObject(long id)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	const gdb::PropertyId pid = static_cast<gdb::PropertyId>(id);
	if (!db || !id || !db->PropertyExists(pid) || db->GetPropertyFCC(pid) != static_cast<uint32_t>(gdb::fccT_SGP3DOBJECT))
		return nullptr;
	int size = 0;
	const void* data = db->GetPropertyData(pid, &size);
	return data && size == static_cast<int>(sizeof(gdb::T_SGP3DOBJECT)) ? static_cast<const gdb::T_SGP3DOBJECT*>(data)
	                                                                    : nullptr;
}

// The clock on which lock deadlines are set and tested.
uint32_t IndicatorGameTime() { return base::blGlobal.GameTime; }

}  // namespace

CTargetIndicator::CTargetIndicator() = default;

CTargetIndicator::~CTargetIndicator()
{
	if (m_pHighlight)
		m_pHighlight->Release();
	if (m_pVectorObject)
		m_pVectorObject->Release();
}

// The cone is held as the cosine of targetFOV. For example, targetFOV 30 gives about 0.866, and an
// object counts as aimed at only when Aim returns more than that. Init clears the target but
// leaves the old deadline in place.
void CTargetIndicator::Init(int targetFOV, const char* code, const int* box, int lockTime, bool autoLock)
{
	// The vector system is fetched only on the first Init; later calls keep it.
	if (!m_pVectorObject)
		m_pVectors = managers::Registered<IVectorSystem>(base::IID_2DVECTORSYSTEM, "CTargetIndicator", m_pVectorObject);
	if (code) {
		base::IBComInterface* registered = nullptr;
		if (auto* materials =
		        managers::Registered<IBrellMaterialManager>(base::IID_MATERIALMANAGER, "CTargetIndicator", registered)) {
			SMaterialDesc desc = {};
			desc.entryCount = 1;
			// A code shorter than four characters is blank-padded, never
			// read past its end.
			desc.entries[0].effectCode = PostFXFourCC(code);
			desc.diffuse = desc.ambient = kTargetHighlightColour;
			const int32_t id = materials->AddMaterial(&desc, 0, true);
			// The previous highlight is released before it is replaced, so calling Init again does
			// not hold two materials.
			if (m_pHighlight)
				m_pHighlight->Release();
			m_pHighlight = materials->GetMaterial(id);
		}
		// The manager reference that Registered handed back is dropped once the material has been
		// fetched.
		if (registered)
			registered->Release();
	}
	if (box) {
		for (int i = 0; i < 4; ++i)
			m_StartBox[i] = box[i];
	} else {
		// Without a box, the growth starts from the whole screen. With no device the screen size
		// stays 0 x 0.
		uint32_t w = 0, h = 0;
		if (IBrell3DHal::m_pSingleton)
			IBrell3DHal::m_pSingleton->GetScreenSize(&w, &h);
		m_StartBox[0] = m_StartBox[1] = 0;
		m_StartBox[2] = static_cast<int>(w);
		m_StartBox[3] = static_cast<int>(h);
	}
	m_iLockTime = lockTime;
	m_bAutoLock = autoLock;
	m_fCosine = std::cos(static_cast<float>(targetFOV) * kDegToRad);
	m_Target = 0;
}

void CTargetIndicator::SetTarget(long propertyId)
{
	if (propertyId == 0) {
		DropTarget();
		return;
	}
	// Naming the current target again keeps its running deadline. A new id restarts the timer:
	// lockTime 500 at game time 1000 completes at 1500.
	if (propertyId == m_Target)
		return;
	m_Target = propertyId;
	// Started on the clock the lock is tested on.
	m_uLockComplete = static_cast<uint32_t>(m_iLockTime) + IndicatorGameTime();
}

bool CTargetIndicator::IsLocked()
{
	if (!m_Target)
		return false;
	// Without auto lock, any target counts as locked at once.
	if (m_bAutoLock && IndicatorGameTime() < m_uLockComplete)
		return false;
	return true;
}

void CTargetIndicator::DropTarget()
{
	m_Target = 0;
	m_uLockComplete = 0;
}

// Gives the dot product of direction with the offset to the object, divided by the distance. This
// is the cosine of the angle when direction is unit length. For example, with the camera at the
// origin looking along (0,0,1), an object at (0,0,10) gives 1 and one at (10,0,10) gives about
// 0.707. A valid record also leaves its distance in m_fDistance.
float CTargetIndicator::Aim(long propertyId, const base::SVector3D& camera, const base::SVector3D& direction)
{
	const gdb::T_SGP3DOBJECT* record = SceneObject(propertyId);
	if (!record || record->SimulationObjectPtr == 0)
		return 0.0f;
	const float dx = static_cast<float>(record->Position.x) - camera.x;
	const float dy = static_cast<float>(record->Position.y) - camera.y;
	const float dz = static_cast<float>(record->Position.z) - camera.z;
	const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
	m_fDistance = length;
	// An object at the camera position, or a non-finite length, gives 0 instead of a division.
	if (!(length > 0.0f))
		return 0.0f;
	return (dx * direction.x + dy * direction.y + dz * direction.z) / length;
}

void CTargetIndicator::Update(const base::TArray<SVisibleObject>& candidates, const base::SVector3D& camera,
                              const base::SVector3D& direction)
{
	if (m_Target) {
		const float aim = Aim(m_Target, camera, direction);
		// Without auto lock, the target is kept however far off aim it is, and no candidates are
		// searched.
		if (m_bAutoLock && (aim < m_fCosine || m_fDistance > m_fRange)) {
			DropTarget();
			m_fDistance = 0.0f;
		}
	} else if (m_bAutoLock) {
		m_fDistance = 0.0f;
	}
	if (!m_bAutoLock)
		return;
	// Starting from the cone's cosine means only candidates strictly inside the cone can win. On
	// equal aims the earlier candidate stays.
	float best = m_fCosine;
	long winner = 0;
	float winnerDistance = 0.0f;
	for (uint32_t i = 0; i < candidates.GetSize(); ++i) {
		const long id = static_cast<long>(candidates[i].sceneObjectId);
		const float aim = Aim(id, camera, direction);
		if (aim > best && m_fDistance <= m_fRange) {
			best = aim;
			winner = id;
			winnerDistance = m_fDistance;
		}
	}
	if (!winner)
		return;
	// The Aim calls in the loop overwrote m_fDistance, so the winner's own distance is restored
	// here.
	m_fDistance = winnerDistance;
	// Winning again keeps the running deadline; only a change of target restarts it.
	if (winner != m_Target) {
		m_Target = winner;
		m_uLockComplete = static_cast<uint32_t>(m_iLockTime) + IndicatorGameTime();
	}
}

void CTargetIndicator::Outline(int left, int top, int right, int bottom)
{
	if (!m_pVectors)
		return;
	auto line = [&](int x0, int y0, int x1, int y1) {
		m_pVectors->DrawLine(base::tagPOINT2DI{x0, y0}, base::tagPOINT2DI{x1, y1}, kTargetIndicatorColour, -1);
	};
	line(left, top, right, top);
	line(right, bottom, right, top);
	line(right, bottom, left, bottom);
	line(left, top, left, bottom);
}

// Draws nothing and returns false when there is no target or it lies outside the cone or range. A
// missing model interface or device also drops the target. On success box receives the projected
// bounds; it is left untouched otherwise.
bool CTargetIndicator::Render(const base::SVector3D& camera, const base::SVector3D& direction, int box[4])
{
	if (!m_Target)
		return false;
	const float aim = Aim(m_Target, camera, direction);
	if (aim <= m_fCosine || m_fDistance > m_fRange)
		return false;
	const gdb::T_SGP3DOBJECT* record = SceneObject(m_Target);
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	base::IBCom* model = record && db ? db->GetObject(record->MeshID) : nullptr;
	void* object = nullptr;
	if (model)
		model->QueryInterface(OBJECTINTERFACE_BASE, &object);
	auto* base = static_cast<IObjectInterfaceBase*>(object);
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!base || !device) {
		DropTarget();
		return false;
	}
	base::SVector3D lo(0, 0, 0), hi(0, 0, 0);
	base->GetAxisBox(record, lo, hi);
	base::SVector3D corners[8];
	// Bit 0 of i picks x, bit 1 picks y and bit 2 picks z. For example, i = 5 gives (hi.x, lo.y,
	// hi.z).
	for (int i = 0; i < 8; ++i)
		corners[i] = base::SVector3D(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
	tagRECT screen = {};
	device->ProjectPointsBounds(corners, 8, &screen);

	const uint32_t now = IndicatorGameTime();
	// Render goes by the deadline alone, whatever m_bAutoLock says.
	if (m_uLockComplete <= now) {
		if (m_pHighlight) {
			m_pHighlight->Apply(255);
			base->RenderImmediate(0.0f, record, false);
		}
		Outline(screen.left, screen.top, screen.right, screen.bottom);
	} else {
		if (s_bBlink) {
			// f runs from 0 at the start of the lock towards 1 at its end. For example, with
			// lockTime 1000 and 250 left, f is 0.75. A left side moving from 0 towards 200 then
			// lands at 150 + 0.5, truncated to 150.
			const float f = 1.0f - static_cast<float>(m_uLockComplete - now) / static_cast<float>(m_iLockTime);
			auto side = [f](int target, int start) {
				return hud::Truncate(static_cast<float>(target) * f + static_cast<float>(start) * (1.0f - f) + 0.5f);
			};
			Outline(side(screen.left, m_StartBox[0]), side(screen.top, m_StartBox[1]),
			        side(screen.right, m_StartBox[2]), side(screen.bottom, m_StartBox[3]));
		}
		s_bBlink = !s_bBlink;
	}
	box[0] = screen.left;
	box[1] = screen.top;
	box[2] = screen.right;
	box[3] = screen.bottom;
	return true;
}
