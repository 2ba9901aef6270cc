// An impact handed to a collision object, and what a game object offers the
// collision code about damage.
#pragma once

#include "base/Vector3D.h"
#include "base/WorldCoordinate.h"
#include "engine/gdb/GdbTypes.h"

#include <cstdint>

namespace col {

class IContact;

struct SImpact
{
	enum EImpactType : int32_t
	{
		IMPACT_UNDEFINED = 0,
		IMPACT_SPLASH = 1,
		IMPACT_DIRECT = 2,
		IMPACT_PHYSIC = 3,  // a moving object's physical impact
	};

	EImpactType m_eType = IMPACT_UNDEFINED;
	float m_fEnergy = 0.0f;
	uint32_t m_uReserved0 = 0;
	uint32_t m_uReserved1 = 0;
	IContact* m_pContact = nullptr;  // where it hit; may be null
	gdb::PropertyId m_OriginA = 0;
	gdb::PropertyId m_OriginB = 0;
	gdb::PropertyId m_OriginItem = 0;
	base::CWorldCoordinate m_Position{};
	float m_fRadius = 0.0f;
	uint32_t m_uReserved2 = 0;
	base::SVector3D m_vPosition{0.0f, 0.0f, 0.0f};
	float m_fRadius2 = 0.0f;
};

// Interface id 2 of a game object's base::IBCom::QueryInterface (items
// answer it).
class IDestructable
{
public:
	static constexpr unsigned kInterfaceId = 2;

	virtual void ApplyDamage(SImpact& impact) = 0;
	virtual float GetImpactEnergy(SImpact::EImpactType type) const = 0;
	virtual float GetResistance(const SImpact* impact) const = 0;

protected:
	~IDestructable() = default;
};

}  // namespace col
