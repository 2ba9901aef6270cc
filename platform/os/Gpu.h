// The display adapter as the first-run configuration needs it: vendor id,
// device id and the number of texture stages it can blend at once.
//
// Until the 3D device layer answers this, the ids come from the kernel's DRM
// class folder (the primary card, else the lowest-numbered one with readable
// PCI ids). That folder says nothing about texture stages, so their count is
// 0 here. Anything that cannot be read is 0; nothing here fails.
#pragma once

#include <cstdint>

namespace os {

constexpr const char* kDrmClassFolder = "/sys/class/drm";

struct SDisplayAdapter
{
	uint32_t VendorId = 0;
	uint32_t DeviceId = 0;
	uint32_t MaxSimultaneousTextures = 0;
};

// drmFolder is a POSIX path; tests pass a folder of their own.
SDisplayAdapter QueryDisplayAdapter(const char* drmFolder = kDrmClassFolder);

}  // namespace os
