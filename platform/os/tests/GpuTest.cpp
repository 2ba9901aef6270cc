#include "platform/os/Gpu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct SCard
{
	const char* name;
	const char* vendor;  // null: no such attribute
	const char* device;
	const char* bootVga;
};

fs::path MakeDrmFolder(const std::vector<SCard>& cards)
{
	const fs::path root = fs::temp_directory_path() / ("drm_test_" + std::to_string(getpid()));
	fs::remove_all(root);
	fs::create_directories(root);
	for (const SCard& c : cards) {
		const fs::path device = root / c.name / "device";
		fs::create_directories(device);
		if (c.vendor)
			std::ofstream(device / "vendor") << c.vendor;
		if (c.device)
			std::ofstream(device / "device") << c.device;
		if (c.bootVga)
			std::ofstream(device / "boot_vga") << c.bootVga;
	}
	return root;
}

}  // namespace

TEST(Gpu, AdapterIdsFromTheDrmFolder)
{
	struct { std::vector<SCard> cards; uint32_t vendor, device; } rows[] = {
		{{{"card0", "0x10de\n", "0x0322\n", nullptr}}, 0x10DE, 0x0322},
		// the lowest-numbered card with ids; connectors are not cards
		{{{"card1", "0x1002\n", "0x6798\n", nullptr}, {"card10", "0x8086\n", "0x1234\n", nullptr},
		  {"card0-HDMI-A-1", "0x9999\n", "0x9999\n", nullptr}}, 0x1002, 0x6798},
		// the card the firmware booted with comes first
		{{{"card0", "0x8086\n", "0x3e92\n", "0\n"}, {"card1", "0x10de\n", "0x1c82\n", "1\n"}}, 0x10DE, 0x1C82},
		// a card without PCI ids (a virtual display) is skipped
		{{{"card0", nullptr, nullptr, nullptr}, {"card1", "0x1af4\n", "0x1050\n", nullptr}}, 0x1AF4, 0x1050},
		// unreadable values give 0
		{{{"card0", "garbage", "0x1\n", nullptr}}, 0, 0},
		{{{"card0", "0x123456\n", "0x1\n", nullptr}}, 0, 0},
		{{}, 0, 0},
	};
	for (const auto& r : rows) {
		const fs::path root = MakeDrmFolder(r.cards);
		const os::SDisplayAdapter a = os::QueryDisplayAdapter(root.c_str());
		EXPECT_EQ(a.VendorId, r.vendor);
		EXPECT_EQ(a.DeviceId, r.device);
		EXPECT_EQ(a.MaxSimultaneousTextures, 0u);  // the DRM folder does not tell
		fs::remove_all(root);
	}
	const os::SDisplayAdapter none = os::QueryDisplayAdapter("/nonexistent/drm");
	EXPECT_EQ(none.VendorId, 0u);
	EXPECT_EQ(none.DeviceId, 0u);
	os::QueryDisplayAdapter();  // the real folder, whatever it holds
}
