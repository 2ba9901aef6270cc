/*
 * Pairs a property id with the object the database had attached to it when Init ran, keeping that
 * pointer rather than fetching it again. AccessIBCom returns the kept pointer and only reports
 * when the id is unset, the object was missing, or the property or its object is gone. IsValid
 * asks the live database instead.
 */
#include "engine/gdb/XGDBIBCom.h"

#include "engine/App.h"
#include "engine/gdb/GameDataBase.h"

void CXGDBIBCom::Init(gdb::PropertyId id)
{
	m_Id = id;
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	m_pObject = database ? database->GetObject(id) : nullptr;
	// BrellAssert reports when its first argument is true: here a zero id, and below a non-zero id
	// with no object.
	app.BrellAssert(id == 0, "CXGDBIBCom::Init() Constructing with invalid PropertyId!");
	app.BrellAssert(id != 0 && !m_pObject, "CXGDBIBCom::Init() No IBCom object there!");
}

void CXGDBIBCom::Invalidate()
{
	m_Id = 0;
	m_pObject = nullptr;
}

base::IBCom* CXGDBIBCom::AccessIBCom() const
{
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	const unsigned id = static_cast<unsigned>(m_Id);
	if (m_Id == 0) {
		app.BrellAssert(1, "CXGDBIBCom::AccessIBCom() Accessing with not initialized PropertyId!");
		return m_pObject;
	}
	app.BrellAssert(!m_pObject, "CXGDBIBCom::AccessIBCom() No IBCom object was there! PropertyId: %x", id);
	const bool exists = database && database->PropertyExists(m_Id);
	app.BrellAssert(!exists, "CXGDBIBCom::AccessIBCom() Property was destroyed! PropertyId: %x", id);
	// Checked only when the property exists, so database is non-null here.
	app.BrellAssert(exists && !database->GetObject(m_Id),
	                "CXGDBIBCom::AccessIBCom() No Object attached to this Property! PropertyId: %x", id);
	return m_pObject;
}

bool CXGDBIBCom::IsValid() const
{
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	return m_Id != 0 && database && database->PropertyExists(m_Id) && database->GetObject(m_Id);
}
