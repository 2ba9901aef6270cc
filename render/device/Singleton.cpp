// The device singleton: the null device for "-nulldevice", else the OpenGL
// device; registered as object 3 while it lives.
#include "base/Assert.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/Global.h"
#include "render/device/NullDevice.h"
#include "render/device/dx8/Brell3DDirectX8.h"

#include <new>

IBrell3DHal* IBrell3DHal::m_pSingleton = nullptr;

bool IBrell3DHal::CreateSingleton(S2DInit* init)
{
	if (m_pSingleton)
		return true;
	if (!init) {
		logging.Log(base::LOG_ERROR, "IBrell3DHal::CreateSingleton without a creation record");
		return false;
	}
	IBrell3DHal* device = nullptr;
	if (base::blGlobal.bNullDevice) {
		auto* null = new (std::nothrow) CNulls3DDirectX8(init);
		if (null && !null->IsCreated()) {
			delete null;
			null = nullptr;
		}
		device = null;
	} else {
		auto* gl = new (std::nothrow) CBrell3DDirectX8(init);
		// A dedicated server goes on without a device; a client cannot.
		if (gl && !gl->IsCreated() && !base::blGlobal.bIsServer) {
			delete gl;
			gl = nullptr;
		}

		device = gl;
	}
	if (!device)
		return false;
	m_pSingleton = device;
	base::InstanceMill.RegisterObject(base::IID_BRELL3DHAL, device);
	// The shared buffer manager is made through the device it serves.
	if (auto* gl = dynamic_cast<CBrell3DDirectX8*>(device))
		gl->CreateBufferManager();
	return true;
}

void IBrell3DHal::DeleteSingleton()
{
	if (!m_pSingleton)
		return;
	base::InstanceMill.RegisterObject(base::IID_BRELL3DHAL, nullptr);
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

IBrell3DHal& IBrell3DHal::GetSingleton() { return *GetSingletonPtr(); }

IBrell3DHal* IBrell3DHal::GetSingletonPtr()
{
	base::BrellAssert(m_pSingleton == nullptr, "Brell3D Singleton object does not exist");
	return m_pSingleton;
}
