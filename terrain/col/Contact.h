// Contacts of line and area tests and the list a test fills.
//
// Every contact lives in one 272-byte element of a process-wide pool, which
// the first list (or the first contact) creates and which is kept for the
// rest of the run; IContact's operator new answers null when the pool gives
// nothing. A contact belongs to the caller of the test that made it until it
// is added to a list; a list deletes every contact it ever held. Main thread
// only.
#pragma once

#include "base/Array.h"
#include "base/WorldCoordinate.h"
#include "terrain/col/CollisionTypes.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>

namespace col {

class ICollisionObject;

constexpr int kContactPoolBlockBytes = 17408;
constexpr int kContactElementBytes = 272;

class IContact
{
public:
	static constexpr uint32_t kTagTerrain = MakeTag("trrn");
	static constexpr uint32_t kTagPhysics = MakeTag("phys");
	static constexpr uint32_t kTagBlanks = MakeTag("    ");

	IContact() = default;
	virtual ~IContact();

	// From the contact pool; null when it gives nothing.
	static void* operator new(std::size_t size) noexcept;
	static void operator delete(void* block) noexcept;

	// The texts of a material; null, reported, outside 0..14.
	static const char* GetMaterialTypeName(int type);
	static const char* GetMaterialTypeODBEffectParameterName(int type);

	uint32_t m_uTag = 0;        // 0 plain, "trrn" the terrain's own, "phys" physics
	uint32_t m_uSubTag = 0;     // "    " in the terrain's own contact
	int32_t m_eMaterial = MATERIAL_UNKNOWN;
	base::CWorldCoordinate m_StartPosition{};  // start of the line that made it
	ICollisionObject* m_pCollisionObject = nullptr;
	base::CWorldCoordinate m_Position{};
	base::SVector3D m_vNormal{0.0f, 0.0f, 0.0f};
	float m_fSquaredDistance = FLT_MAX;  // from the start of the tested line
	int32_t m_iPart = -1;                // the part of the object that was hit
	uint32_t m_uUser = 0;
	// Bone hits of skinned models: the kind of hit, how many bones the line
	// met and the name of the nearest (the part is its bone index).
	int32_t m_iHitKind = 0;
	int32_t m_iHitCount = 0;
	char m_szBoneName[32] = {};
};
static_assert(sizeof(IContact) <= kContactElementBytes);

// A contact made for the physics side.
class CMCContact : public IContact
{
public:
	CMCContact()
	{
		m_uTag = kTagPhysics;
		m_fSquaredDistance = 0.0f;
	}
	void SetCollisionDetecter(ICollisionObject* object) { m_pCollisionObject = object; }
};
static_assert(sizeof(CMCContact) <= kContactElementBytes);

class CCollisionList
{
public:
	CCollisionList();
	~CCollisionList();
	CCollisionList(const CCollisionList&) = delete;
	CCollisionList& operator=(const CCollisionList&) = delete;

	// Takes the contact: it gets the current object and its squared distance
	// from the line start.
	void Add(IContact* contact);
	// 1 while a contact is not yet taken.
	int Collision() const { return m_iRemaining > 0 ? 1 : 0; }
	// The contacts held, taken ones included.
	int GetNumOf() const { return static_cast<int>(m_Contacts.GetSize()); }
	// The nearest contact not yet taken (the earliest on a tie); it stays
	// owned by the list. Null, reported, when none is left.
	IContact* GetNext();
	// Marks every contact held with the vector drawing system, in scene
	// coordinates.
	void RenderContacts(float size, uint32_t colour, int duration) const;

	void SetCurrentObject(ICollisionObject* object) { m_pCurrentObject = object; }
	ICollisionObject* GetCurrentObject() const { return m_pCurrentObject; }
	void SetLineStart(const base::CWorldCoordinate& start) { m_LineStart = start; }
	const base::CWorldCoordinate& GetLineStart() const { return m_LineStart; }

	// One pool element; null, reported, for a size above the element size.
	static void* AllocContactMemory(int size);
	static void FreeContactMemory(void* block);
	// Tests: the pool gives nothing while this many contacts are in use
	// (negative: no limit), as an exhausted pool does.
	static void SetContactLimit(int limit) { s_iContactLimit = limit; }

private:
	int32_t m_iRemaining = 0;
	base::TArray<IContact*> m_Contacts;
	ICollisionObject* m_pCurrentObject = nullptr;
	base::CWorldCoordinate m_LineStart{};

	static int s_iLiveLists;
	static int s_iContactLimit;
};

}  // namespace col
