// CXGDBIBCom: a property id paired with the component object attached to the
// property, for code that keeps such objects by property. It holds no
// reference; IsValid tells whether the property (and an object) still exist.
#pragma once

#include "base/Com.h"
#include "engine/gdb/GdbTypes.h"

class CXGDBIBCom
{
public:
	CXGDBIBCom() = default;
	explicit CXGDBIBCom(gdb::PropertyId id) { Init(id); }

	void Init(gdb::PropertyId id);
	void Invalidate();
	gdb::PropertyId GetID() const { return m_Id; }
	CXGDBIBCom& operator=(const CXGDBIBCom& other) = default;
	base::IBCom* AccessIBCom() const;
	bool IsValid() const;

private:
	gdb::PropertyId m_Id = 0;
	base::IBCom* m_pObject = nullptr;
};
