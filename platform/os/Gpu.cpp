/*
 * Picks a display adapter's PCI vendor and device ids from a DRM class folder. It collects the
 * numbered "cardN" entries, reads each card's hexadecimal sysfs attributes, and keeps the boot VGA
 * card, else the lowest-numbered card whose ids could be read. MaxSimultaneousTextures is never
 * set here and stays 0.
 */
#include "platform/os/Gpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace os {

namespace {

constexpr uint32_t kMaxPciId = 0xFFFF;
constexpr size_t kAttributeChars = 31;

// A sysfs attribute such as "0x10de\n" as a number; false when unreadable.
bool ReadHexAttribute(const std::string& path, uint32_t& value)
{
	FILE* f = fopen(path.c_str(), "r");
	if (!f)
		return false;
	char text[kAttributeChars + 1] = {};
	// At most kAttributeChars bytes are read, so text[n] always falls inside the buffer.
	const size_t n = fread(text, 1, kAttributeChars, f);
	fclose(f);
	text[n] = 0;
	char* end = nullptr;
	const unsigned long v = strtoul(text, &end, 16);
	// A value with no digits, or one above the 16-bit PCI id range, counts as unreadable.
	if (end == text || v > kMaxPciId)
		return false;
	while (*end == '\n' || *end == ' ')
		++end;
	// Only trailing newlines and spaces may follow the number; "0x10de x" is rejected.
	if (*end)
		return false;
	value = static_cast<uint32_t>(v);
	return true;
}

// "card" followed by digits only: connectors ("card0-HDMI-A-1") are not cards.
bool CardNumber(const char* name, unsigned& number)
{
	// The 12-character cap allows at most 8 digits, so the strtoul result always fits in unsigned.
	if (strncmp(name, "card", 4) != 0 || !name[4] || strlen(name) > 12)
		return false;
	for (const char* p = name + 4; *p; ++p)
		if (*p < '0' || *p > '9')
			return false;
	number = static_cast<unsigned>(strtoul(name + 4, nullptr, 10));
	return true;
}

}  // namespace

SDisplayAdapter QueryDisplayAdapter(const char* drmFolder)
{
	SDisplayAdapter result;
	if (!drmFolder)
		return result;
	DIR* dir = opendir(drmFolder);
	if (!dir)
		return result;
	std::vector<unsigned> cards;
	while (dirent* e = readdir(dir)) {
		unsigned n;
		if (CardNumber(e->d_name, n))
			cards.push_back(n);
	}
	closedir(dir);

	bool found = false;
	unsigned bestNumber = 0;
	bool bestPrimary = false;
	for (unsigned n : cards) {
		const std::string device = std::string(drmFolder) + "/card" + std::to_string(n) + "/device/";
		uint32_t vendor = 0, id = 0, bootVga = 0;
		// A card whose vendor or device id cannot be read is never chosen.
		if (!ReadHexAttribute(device + "vendor", vendor) || !ReadHexAttribute(device + "device", id))
			continue;
		const bool primary = ReadHexAttribute(device + "boot_vga", bootVga) && bootVga == 1;
		// A boot VGA card beats any other; among cards alike in that, the lower number wins. With
		// card0 not primary and card1 primary, card1 is chosen.
		const bool better = !found || (primary && !bestPrimary) || (primary == bestPrimary && n < bestNumber);
		if (better) {
			found = true;
			bestNumber = n;
			bestPrimary = primary;
			result.VendorId = vendor;
			result.DeviceId = id;
		}
	}
	return result;
}

}  // namespace os
