// The object registry and factory: the global base::InstanceMill.
//
// Engine components find one another by a small interface id. A component is
// either created by CreateInstance and registered by the start-up, or
// registers itself; BComQueryInterface hands a registered component out with
// one reference added, which the caller releases. The table holds no
// references of its own. Five singletons that are not kept in the table are
// reached through the typed getters, which add no reference.
//
// CreateInstance knows no component itself: it calls the creator set for the
// id. The creators belong to the subsystems that own the components; the
// engine sets them all at start-up (engine/startup/Creators.cpp), as it
// defines the typed getters, so that this library needs nothing above it.
//
// The registry has no lock: it belongs to the main thread.
#pragma once

#include "base/Com.h"

namespace gdb {
class IGameDataBase;
}
class IScriptSystem;
class IMCUniverse;
class IIndicatorRenderer;
class IBrell3DHal;

namespace base {

// The registry's ids and the component each stands for.
enum EINTERFACEID : unsigned int
{
	IID_MSGSYS = 0,
	IID_NETWORKSERVICE = 1,          // the server's or the client's, by blGlobal.bIsServer
	IID_RSCSYSTEM = 2,
	IID_BRELL3DHAL = 3,
	IID_IMAGEHELPER = 4,
	IID_INPUT = 5,
	IID_2DVECTORSYSTEM = 6,
	IID_GAMELOGICPARSER = 7,
	IID_NONE8 = 8,
	IID_SOUNDSYSTEM = 9,             // the silent one in the server process
	IID_TEXTUREMANAGER = 10,
	IID_GAMECONSOLE = 11,
	IID_KILLMESSAGECONSOLE = 12,
	IID_XMLPARSER = 13,
	IID_MATERIALMANAGER = 14,
	IID_GRANNYANIMATIONMANAGER = 15,
	IID_RENDERERMANAGER16 = 16,
	IID_RENDERERMANAGER17 = 17,
	IID_TERRAINMODIFIER = 18,
	IID_TERRAINMODIFICATIONFACTORY = 19,
	IID_TERRAININSTANCEMILL = 20,
	IID_COLLISIONINSTANCEMILL = 21,
	IID_SURFACEMANAGER = 22,
	IID_CHAT = 23,                   // the chat server in the server process
	IID_2DAPP = 24,
	IID_NONE25 = 25,
	IID_GAMEDATABASE = 26,
	IID_ITEMMGR = 27,
	IID_OBJECTDATABASE = 28,
	IID_ENVIRONMENT = 29,
	IID_EVENTSYSTEM = 30,
	IID_UNUSED31 = 31,
};

constexpr unsigned int kInterfaceSlots = 32;

class IInstanceMill
{
public:
	virtual void RegisterObject(EINTERFACEID id, IBComInterface* object) = 0;
	virtual int CreateInstance(EINTERFACEID id, void** out, void* parameter) = 0;
	virtual int BComQueryInterface(EINTERFACEID id, void** out, const char* requester) = 0;
	virtual gdb::IGameDataBase* getGameDatabase() const = 0;
	virtual IScriptSystem* getScriptSystem() const = 0;
	virtual IMCUniverse* getMCUniverse() const = 0;
	virtual IIndicatorRenderer* getIndicatorRenderer() const = 0;
	virtual IBrell3DHal* getBrell3DHal() const = 0;

protected:
	~IInstanceMill() = default;
};

class CInstanceMill : public IInstanceMill
{
public:
	// Makes the component of an id with its initial reference; null when it
	// cannot be made.
	using TCreator = IBComInterface* (*)();

	CInstanceMill() = default;
	CInstanceMill(const CInstanceMill&) = default;
	CInstanceMill& operator=(const CInstanceMill&) = default;

	// Sets the creator of id (null: none) for every registry of the process.
	static void SetCreator(EINTERFACEID id, TCreator create);

	// Stores object under id (null unregisters); takes no reference.
	void RegisterObject(EINTERFACEID id, IBComInterface* object) override;
	// Creates the component for id into *out with its initial reference;
	// the caller registers it. An id without a creator (or whose creator
	// fails) gives null and the assert "Unknown ID". Always 0.
	int CreateInstance(EINTERFACEID id, void** out, void* parameter) override;
	// *out = the registered object with one reference added; 1 on success.
	int BComQueryInterface(EINTERFACEID id, void** out, const char* requester) override;
	gdb::IGameDataBase* getGameDatabase() const override;
	IScriptSystem* getScriptSystem() const override;
	IMCUniverse* getMCUniverse() const override;
	IIndicatorRenderer* getIndicatorRenderer() const override;
	IBrell3DHal* getBrell3DHal() const override;
	virtual bool BComInterfaceExists(EINTERFACEID id);

private:
	IBComInterface* m_pObjects[kInterfaceSlots] = {};
	static TCreator s_Creators[kInterfaceSlots];
};

extern CInstanceMill InstanceMill;

// The component registered under id as a T, with one reference for the
// caller to release; null, with no reference kept and nothing reported, when
// none is registered or it is no T. reference, when given, receives the
// registry's pointer of the component (null with it).
template <class T>
T* QueryRegistered(EINTERFACEID id, const char* requester, IBComInterface** reference = nullptr)
{
	if (reference)
		*reference = nullptr;
	if (!InstanceMill.BComInterfaceExists(id))
		return nullptr;
	void* object = nullptr;
	InstanceMill.BComQueryInterface(id, &object, requester);
	auto* registered = static_cast<IBComInterface*>(object);
	T* typed = dynamic_cast<T*>(registered);
	if (!typed && registered)
		registered->Release();
	if (typed && reference)
		*reference = registered;
	return typed;
}

}  // namespace base
