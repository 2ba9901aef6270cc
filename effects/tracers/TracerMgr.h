// Shot tracers: CTracerMgr (a counted singleton) flies short streaks from a
// start point along a direction until they have covered their distance, each
// at its own speed, and draws every one as two textured quads in the shape of
// a narrow V-shaped fin whose colour fades from the leading to the trailing
// end, all in one batch of the scene's billboard renderer. The look comes from
// the object-database record "Tracer\Settings" and is read again when that
// record changes.
//
// The statics and the virtual operations are called from game plug-ins loaded
// at run time, so their order is an interface. The per-frame work runs on
// game-database event 3 of the switch property "TracerSystem" in
// "\SceneGraph\Scene\Terrain". Settings come from mods: values that are not
// finite keep their defaults; a tracer with a zero or non-finite direction,
// distance or speed is refused (id 0). Records are reused first in, first
// out; ids never. Main thread only, no locks; failures are reported through
// the engine's assertion.
#pragma once

#include "base/Matrix.h"
#include "base/Vector3D.h"
#include "engine/gdb/GdbTypes.h"
#include "engine/odb/ObjectDataBase.h"

#include <cstdint>
#include <deque>
#include <list>

namespace gdb {
class IGameDataBase;
}
namespace base {
class IBComInterface;
}

constexpr gdb::EGDB_DATATYPEFCC fccT_TRACERCONFIG = gdb::MakeFCC("trae");
constexpr const char* kTracerSettingsKey = "Tracer\\Settings";

class CTracerMgr : public IODBKeyListener
{
public:
	struct STracerDesc
	{
		base::SVector3D position;   // scene coordinates
		base::SVector3D direction;  // not normalised: its length scales the speed
		float distance;
		float speed;  // units per second
	};

	struct STracer
	{
		base::SVector3D position;
		base::SVector3D direction;
		base::_SMatrix rotation;  // the model's +z onto the flight direction
		float remaining;
		float speed;
		uint32_t id;
	};

	struct STemplateVertex
	{
		float x, y, z;
		uint32_t colour;
		float u, v;
	};

	struct SSettings
	{
		uint32_t startColour = 0xFFFFFFFFu;
		uint32_t endColour = 0xFFFFFFFFu;
		float startDistance = 0.1f;
		float velocityVariation = 0.0f;
		float width = 0.002f;
		float length = 0.4f;
	};

	// The first call makes the manager; every call counts.
	static void createSingleton();
	// Counts down; the last call destroys the manager.
	static void deleteSingleton();
	static CTracerMgr& getSingleton();
	static CTracerMgr* getSingletonPtr();
	static CTracerMgr* m_pSingleton;

	virtual void setup();
	virtual unsigned long addTracer(STracerDesc& desc);
	virtual void update(float elapsed);
	virtual void setRenderState(bool on);
	// Record 0 looks "Tracer\Settings" up.
	virtual void ReadFile(long record);
	virtual void OnObjectChanged(long record) { ReadFile(record); }

	// The object database's change notice of the settings record.
	void OnKeyReloaded(long handle) override { OnObjectChanged(handle); }

	// For tests.
	const std::list<STracer*>& GetTracers() const { return m_Tracers; }
	size_t GetFreeRecords() const { return m_Free.size(); }
	const SSettings& GetSettings() const { return m_Settings; }
	const STemplateVertex* GetTemplate() const { return m_Template; }
	bool GetRenderState() const { return m_bRender; }
	gdb::PropertyId GetSwitchProperty() const { return m_idSwitch; }
	int32_t GetMaterial() const { return m_iMaterial; }

	virtual ~CTracerMgr();

private:
	CTracerMgr();
	CTracerMgr(const CTracerMgr&) = delete;
	CTracerMgr& operator=(const CTracerMgr&) = delete;

	static void OnSwitchEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void OnConsole(const char* arguments, void* context);
	void BuildTemplate();
	void StopListening();

	uint32_t m_uLastId = 0;
	std::list<STracer*> m_Tracers;
	std::deque<STracer*> m_Free;
	bool m_bRender = true;
	gdb::PropertyId m_idSwitch = 0;
	STemplateVertex m_Template[6] = {};
	int32_t m_iMaterial = -1;
	SSettings m_Settings;
	int m_iHandler = -1;
	gdb::IGameDataBase* m_pHandlerDatabase = nullptr;
	base::IBComInterface* m_pConsole = nullptr;
	IObjectDataBase* m_pListenedDatabase = nullptr;
};
