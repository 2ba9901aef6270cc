// Mounts the input as a pack and reads everything it holds: every folder is
// listed and entered, every file opened in binary and text mode, read whole
// and sought in. Also opens the input for writing and adds to it.
#include "bundlo/BundloContext.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// The input's file, removed when the fuzzer exits.
struct SPackFile
{
	std::string path = "/tmp/bundlo_fuzz_" + std::to_string(getpid()) + ".pak";
	~SPackFile() { remove(path.c_str()); }
};

const std::string& PackPath()
{
	static const SPackFile file;
	return file.path;
}

void Quiet(void*, int, const char*) {}

void ReadFile(CBundloContext& c, const char* name, uint32_t mode)
{
	Bundlo::IFileHandle* h = c.open(name, mode);
	if (!h)
		return;
	char buffer[5000];
	c.getSize(h);
	while (c.fread(buffer, 1, sizeof buffer, h) > 0) {}
	c.fseek(h, 4095, SEEK_SET);
	c.fread(buffer, 3, 2, h);
	c.fseek(h, 0, SEEK_END);
	c.fseek(h, -1, SEEK_CUR);
	c.fread(buffer, 1, 2, h);
	c.eof(h);
	c.getPos(h);
	c.fclose(h);
}

void Walk(CBundloContext& c, const std::string& folder, int depth)
{
	if (depth > 200 || c.ChangeDirectory(folder.c_str()) == 0)
		return;
	FindFileData r{};
	for (uint32_t pos = c.GetFirstFile(&r); pos != 0; pos = c.GetNextFile(pos, &r)) {
		const std::string name = folder + r.name;
		if (r.isFolder) {
			Walk(c, name + "\\", depth + 1);
			c.ChangeDirectory(folder.c_str());
		} else {
			ReadFile(c, name.c_str(), 0);
			ReadFile(c, name.c_str(), Bundlo::kOpenText);
		}
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FILE* f = fopen(PackPath().c_str(), "wb");
	if (!f)
		return 0;
	fwrite(data, 1, size, f);
	fclose(f);
	{
		CBundloContext c;
		c.SetLogSink(&Quiet, nullptr);
		if (c.AddPackFile(PackPath().c_str()))
			Walk(c, "\\", 0);
	}
	{
		CBundloContext w;
		w.SetLogSink(&Quiet, nullptr);
		if (w.OpenWriter(PackPath().c_str(), 0x80)) {
			w.WriterAddDirectory("Added");
			w.WriterChangeDirectory("Added");
			w.WriterAddDeletedFile("gone");
			w.WriterAddFile("self", PackPath().c_str(), 1);
			w.CloseWriter();
			CBundloContext c;
			c.SetLogSink(&Quiet, nullptr);
			if (c.AddPackFile(PackPath().c_str()))
				Walk(c, "\\", 0);
		}
	}
	return 0;
}
