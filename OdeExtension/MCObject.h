// The object base every MotionCore object starts with, and the interface ids.
//
// An object carries its interfaces as parts of itself; callers hold interface
// pointers, never object pointers. A main interface begins with GetObject,
// Delete and QueryInterface(id); the small interfaces have only their own
// operations.
#pragma once

#include <cstdint>

// Ids for QueryInterface.
enum EMCInterfaceId : int
{
	MCIID_OBJECT = 0,
	MCIID_COMMANDTARGET = 1,
	MCIID_RIGIDBODY = 2,
	MCIID_SURFACE = 3,
	MCIID_RESET = 4,
	MCIID_GEOMETRY = 6,
	MCIID_RIGIDBODY2 = 7,
	MCIID_WORLD = 8,
	MCIID_BODY = 9,
	MCIID_SIMPLEBODY = 10,
	MCIID_BODYCONTROLS = 11,
	MCIID_FIGURE = 12,
	MCIID_VEHICLE = 13,
	MCIID_DRIVETRAIN = 14,
	MCIID_WHEELEDVEHICLE = 15,
	MCIID_WHEELDRIVE = 16,
	MCIID_WHEEL = 17,
	MCIID_FLYER = 18,
	MCIID_ROPE = 19,
	MCIID_PARTFACTORY = 20,
	MCIID_COMPOSITE22 = 22,
	MCIID_COMPOSITE23 = 23,
	MCIID_FLYER2 = 24,
};

class CMCObject
{
public:
	CMCObject() = default;
	CMCObject(const CMCObject&) = delete;
	CMCObject& operator=(const CMCObject&) = delete;

	virtual void Touch() {}
	// The word is the host's: the universe's holds the host's IMCRenderer
	// (store that pointer itself, not the object implementing it).
	virtual void SetUserData(void* data) { m_pUserData = data; }
	virtual void* GetUserData() const { return m_pUserData; }

protected:
	// Objects are destroyed by their owner or through Delete of an interface.
	virtual ~CMCObject() = default;

	void* m_pUserData = nullptr;
};

// The object part of the small objects that answer interfaces by id (the
// rigid body's): a geometry's owner is one.
class IMCUnknown
{
public:
	virtual CMCObject* GetObject() = 0;
	virtual void Delete() = 0;
	virtual void* QueryInterface(int id) = 0;

protected:
	~IMCUnknown() = default;
};

// Id 4 of worlds and bodies.
class IMCReset
{
public:
	virtual void Reset() = 0;

protected:
	~IMCReset() = default;
};
