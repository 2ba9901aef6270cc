// Helpers of the Bundlo tests: a temporary folder, packs assembled from
// bytes, and a log sink that keeps the messages.
#pragma once

#include "bundlo/BundloContext.h"
#include "bundlo/PackFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace bundlo_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Bytes of a pack, written field by field.
struct CBytes
{
	Bytes b;
	CBytes& u8(uint8_t v) { b.push_back(v); return *this; }
	CBytes& be(uint64_t v, int n) { for (int i = n; i-- > 0;) b.push_back(uint8_t(v >> (8 * i))); return *this; }
	CBytes& le(uint64_t v, int n) { for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i))); return *this; }
	CBytes& raw(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
	CBytes& raw(const Bytes& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
	// A plain header of the first form.
	CBytes& plainHeader(uint64_t dirOffset) { return raw("BRELLPAK").be(dirOffset, 8); }
	CBytes& flaggedHeader(uint32_t flags, uint64_t dirOffset)
	{
		raw(Bytes(Bundlo::kMagicFlagged, Bundlo::kMagicFlagged + 8));
		return be(flags, 4).be(dirOffset, 8);
	}
	// Plain-layout items.
	CBytes& plainFolder(const std::string& name) { return u8(uint8_t(name.size())).raw(name).u8(1); }
	CBytes& plainFile(const std::string& name, uint64_t offset, uint64_t size, uint32_t mode, uint8_t type = 0)
	{
		return u8(uint8_t(name.size())).raw(name).u8(type).be(offset, 8).be(size, 8).be(mode, 4);
	}
	// Scrambled-layout pieces.
	CBytes& scrambled(Bytes block)
	{
		Bundlo::ScramblePackBytes(block.data(), block.size());
		return raw(block);
	}
	CBytes& scrambledCounts(uint32_t folders, uint32_t files)
	{
		CBytes c;
		c.le(folders, 4).le(files, 4);
		return scrambled(c.b);
	}
	CBytes& scrambledName(const std::string& name, uint8_t type)
	{
		Bytes n(name.begin(), name.end());
		n.push_back(0);
		u8(uint8_t(name.size()));
		scrambled(n);
		return u8(type);
	}
	CBytes& scrambledRecord(uint64_t offset, uint64_t size, uint32_t mode)
	{
		CBytes r;
		r.le(offset, 8).le(size, 8).le(mode, 4);
		return scrambled(r.b);
	}
	size_t size() const { return b.size(); }
};

// A stored mode-1 entry's bytes: size field and zlib stream.
Bytes CompressedEntry(const std::string& content, bool scramble = false);

class CTempFolder
{
public:
	CTempFolder();
	~CTempFolder();
	fs::path path;
	std::string Write(const std::string& name, const Bytes& bytes) const;
	std::string Write(const std::string& name, const std::string& text) const;
	static Bytes Read(const std::string& file);
};

// Keeps every message a context reports.
struct CLogCapture
{
	std::vector<std::string> lines;
	static void Sink(void* user, int severity, const char* text)
	{
		static_cast<CLogCapture*>(user)->lines.push_back(std::to_string(severity) + " " + text);
	}
	void Attach(CBundloContext& c) { c.SetLogSink(&Sink, this); }
};

// Reads a whole file of a context into a string.
std::string ReadAll(CBundloContext& c, const char* name, uint32_t mode = 0);
// The names of a listing of the current folder, folders with a trailing "\".
std::vector<std::string> List(CBundloContext& c);

}  // namespace bundlo_test

namespace bundlo_test {

// One file of a pack made by MakePack: an absolute engine path ("\A\b.txt"),
// its content, its mode; kDeleted as content adds a deleted marker.
struct SPackFile
{
	std::string path;
	std::string content;
	uint32_t mode = 0;
};
inline const std::string kDeleted = "<deleted>";
// Writes (or extends) a pack through the writer; answers its path.
std::string MakePack(const CTempFolder& t, const std::string& name, const std::vector<SPackFile>& files,
                     uint32_t flags = 0);

}  // namespace bundlo_test
