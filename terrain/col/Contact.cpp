/*
 * Gives each material its two texts, hands contacts their memory from one pool, and lets a
 * collision list give out its contacts nearest first. IContact's operator new and delete go
 * through AllocContactMemory and FreeContactMemory, which fetch the pool through ContactPool; a
 * list's constructor fetches it too, so it exists before the list's first contact. A list keeps
 * all its contacts in one array in two parts: slots below m_iRemaining hold the contacts not yet
 * taken, and the rest hold the taken ones. Add puts a new contact at the border between the parts,
 * and GetNext moves the nearest untaken contact across it.
 */
#include "terrain/col/Contact.h"

#include "base/Assert.h"
#include "base/InstanceMill.h"
#include "effects/vector/VectorSystem.h"
#include "platform/heapwarden/Heapwarden.h"
#include "render/scene/Brell3D.h"

#include <new>

namespace col {

namespace {

struct SMaterialText
{
	const char* name;
	const char* effectKey;
};

// Indexed by the material value, so the rows must stay in the order of EMaterialType;
// kMaterialTypes sets the length.
constexpr SMaterialText kMaterialTexts[kMaterialTypes] = {
    {"None", "sHitMaterialTypeFX_None"},
    {"Wood", "sHitMaterialTypeFX_Wood"},
    {"Metal", "sHitMaterialTypeFX_Metal"},
    {"Glass", "sHitMaterialTypeFX_Glass"},
    {"Organism", "sHitMaterialTypeFX_Organism"},
    {"Stone", "sHitMaterialTypeFX_Stone"},
    {"Mud", "sHitMaterialTypeFX_Mud"},
    {"Water", "sHitMaterialTypeFX_Water"},
    {"Snow", "sHitMaterialTypeFX_Snow"},
    {"Grass", "sHitMaterialTypeFX_Grass"},
    {"Leafes", "sHitMaterialTypeFX_Leafs"},
    {"NotExisting", "sHitMaterialTypeFX_NotExisting"},
    {"WireMesh", "sHitMaterialTypeFX_WireMesh"},
    {"Concrete", "sHitMaterialTypeFX_Concrete"},
    {"Clay", "sHitMaterialTypeFX_Clay"},
};

// Made on first use and never destroyed: contacts of static lists may be
// freed after every other static object is gone.
memory::CMemoryPool* ContactPool()
{
	static memory::CMemoryPool* s_pPool =
	    new (std::nothrow) memory::CMemoryPool(kContactPoolBlockBytes, kContactElementBytes);
	return s_pPool;
}

}  // namespace

int CCollisionList::s_iLiveLists = 0;
int CCollisionList::s_iContactLimit = -1;

IContact::~IContact() = default;

void* IContact::operator new(std::size_t size) noexcept
{
	// A class larger than kContactElementBytes gets null here, since AllocContactMemory refuses
	// any size above one element.
	return CCollisionList::AllocContactMemory(static_cast<int>(size));
}

void IContact::operator delete(void* block) noexcept { CCollisionList::FreeContactMemory(block); }

const char* IContact::GetMaterialTypeName(int type)
{
	if (type < 0 || type >= kMaterialTypes) {
		base::BrellAssert(1, "IContact::GetMaterialTypeName() InvalidType! Returning NULL!");
		return nullptr;
	}
	return kMaterialTexts[type].name;
}

const char* IContact::GetMaterialTypeODBEffectParameterName(int type)
{
	if (type < 0 || type >= kMaterialTypes) {
		base::BrellAssert(1, "IContact::GetMaterialTypeODBEffectParameterName() InvalidType! Returning NULL!");
		return nullptr;
	}
	return kMaterialTexts[type].effectKey;
}

CCollisionList::CCollisionList()
{
	// Only makes sure the pool exists; the pointer is not kept.
	ContactPool();
	++s_iLiveLists;
}

CCollisionList::~CCollisionList()
{
	--s_iLiveLists;
	// Taken and untaken contacts alike go back to the pool through IContact::operator delete.
	for (IContact* contact : m_Contacts)
		delete contact;
}

void CCollisionList::Add(IContact* contact)
{
	if (!contact) {
		base::BrellAssert(1, "CCollisionList::Add() contact is 0.");
		return;
	}
	contact->m_pCollisionObject = m_pCurrentObject;
	Mgc::Vector3 d;
	contact->m_Position.GetRelativePosition(m_LineStart, d);
	// GetNext chooses by this value, measured from the line start that was set when the contact
	// was added.
	contact->m_fSquaredDistance = d.x * d.x + d.y * d.y + d.z * d.z;
	m_Contacts.Add(contact);
	// The contacts not yet taken are the first ones: a contact added after
	// some were taken trades places with the first taken one.
	const uint32_t added = m_Contacts.GetSize() - 1, first = static_cast<uint32_t>(m_iRemaining);
	// Example: four contacts with one untaken (slot 0); a fifth lands in slot 4, trades places
	// with slot 1, and m_iRemaining goes from 1 to 2.
	if (added != first) {
		m_Contacts[added] = m_Contacts[first];
		m_Contacts[first] = contact;
	}
	++m_iRemaining;
}

IContact* CCollisionList::GetNext()
{
	if (m_iRemaining <= 0) {
		base::BrellAssert(1, "CCollisionList::GetNext() No Element in list! Undefined situation!");
		return nullptr;
	}
	uint32_t nearest = 0;
	float best = FLT_MAX;
	// Only the untaken part, slots 0 to m_iRemaining - 1, is searched; the strict comparison keeps
	// the first slot of equal distances.
	for (uint32_t i = 0; i < static_cast<uint32_t>(m_iRemaining); ++i) {
		if (m_Contacts[i]->m_fSquaredDistance < best) {
			best = m_Contacts[i]->m_fSquaredDistance;
			nearest = i;
		}
	}
	// The taken contact trades places with the last untaken one and the border moves down over it.
	// Example: three untaken with the nearest in slot 0, so slots 0 and 2 swap and m_iRemaining
	// becomes 2.
	const uint32_t last = static_cast<uint32_t>(--m_iRemaining);
	IContact* taken = m_Contacts[nearest];
	m_Contacts[nearest] = m_Contacts[last];
	m_Contacts[last] = taken;
	return taken;
}

void CCollisionList::RenderContacts(float size, uint32_t colour, int duration) const
{
	if (m_Contacts.Empty())
		return;
	void* object = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_2DVECTORSYSTEM, &object, "CCollisionList::RenderContacts");
	auto* vectors = dynamic_cast<C2DVectorSystem*>(static_cast<base::IBComInterface*>(object));
	if (vectors) {
		const Mgc::Vector3 offset =
		    IBrell3D::m_pSingleton ? IBrell3D::m_pSingleton->GetSceneOffset() : base::SVector3D(0.0f, 0.0f, 0.0f);
		for (const IContact* contact : m_Contacts)
			vectors->MarkPoint(contact->m_Position.GetRelativePosition(offset), size, nullptr, colour, duration);
	}
	// The reference from the query is released even when the cast gave no drawing system.
	if (object)
		static_cast<base::IBComInterface*>(object)->Release();
}

void* CCollisionList::AllocContactMemory(int size)
{
	if (size > kContactElementBytes) {
		base::BrellAssert(1, "AllocContactMemory\nsize>MemoryPoolElementSize\n%d>%d", size, kContactElementBytes);
		return nullptr;
	}
	memory::CMemoryPool* pool = ContactPool();
	// A limit of 0 makes every allocation fail while the pool itself still works.
	if (!pool || (s_iContactLimit >= 0 && pool->RecordsInUse() >= s_iContactLimit))
		return nullptr;
	return pool->Alloc();
}

void CCollisionList::FreeContactMemory(void* block)
{
	if (block)
		if (memory::CMemoryPool* pool = ContactPool())
			pool->Free(block);
}

}  // namespace col
