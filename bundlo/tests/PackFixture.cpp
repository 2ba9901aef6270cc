/*
 * Test helpers that build pack bytes and packs on disk, then read them back through a
 * CBundloContext. CTempFolder owns a fresh folder under the system temp directory, writes source
 * files into it and deletes it when destroyed. ReadAll and List turn a context's open file and
 * listing into plain strings. MakePack drives the writer from a list of absolute paths and creates
 * each folder on the way.
 */
#include "PackFixture.h"

#include <zlib.h>

namespace bundlo_test {

Bytes CompressedEntry(const std::string& content, bool scramble)
{
	CBytes out;
	// The four-byte little-endian uncompressed size comes first. Empty content stops here, so its
	// entry is just 00 00 00 00.
	out.le(content.size(), 4);
	if (content.empty())
		return out.b;
	// compressBound gives the worst-case length. compress lowers n to the real length, and the
	// resize keeps that length.
	uLongf n = compressBound(content.size());
	Bytes stream(n);
	compress(stream.data(), &n, reinterpret_cast<const Bytef*>(content.data()), content.size());
	stream.resize(n);
	// Only the zlib stream is scrambled; the size field stays readable.
	if (scramble)
		Bundlo::ScramblePackBytes(stream.data(), stream.size());
	return out.raw(stream).b;
}

CTempFolder::CTempFolder()
{
	static int counter = 0;
	// The process id and the counter keep each folder distinct across processes and within one.
	// remove_all clears anything left from an earlier run.
	path = fs::temp_directory_path() /
	       ("bundlo_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
	fs::remove_all(path);
	fs::create_directories(path);
}

CTempFolder::~CTempFolder() { fs::remove_all(path); }

std::string CTempFolder::Write(const std::string& name, const Bytes& bytes) const
{
	const fs::path file = path / name;
	fs::create_directories(file.parent_path());
	std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
	return file.string();
}

std::string CTempFolder::Write(const std::string& name, const std::string& text) const
{
	return Write(name, Bytes(text.begin(), text.end()));
}

Bytes CTempFolder::Read(const std::string& file)
{
	std::ifstream in(file, std::ios::binary);
	return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadAll(CBundloContext& c, const char* name, uint32_t mode)
{
	Bundlo::IFileHandle* h = c.open(name, mode);
	if (!h)
		return "<none>";
	std::string out;
	char buffer[1000];
	while (int n = c.fread(buffer, 1, sizeof buffer, h))
		out.append(buffer, n);
	c.fclose(h);
	return out;
}

std::vector<std::string> List(CBundloContext& c)
{
	std::vector<std::string> names;
	FindFileData r{};
	for (uint32_t pos = c.GetFirstFile(&r); pos != 0; pos = c.GetNextFile(pos, &r))
		names.push_back(std::string(r.name) + (r.isFolder ? "\\" : ""));
	return names;
}

}  // namespace bundlo_test

namespace bundlo_test {

std::string MakePack(const CTempFolder& t, const std::string& name, const std::vector<SPackFile>& files, uint32_t flags)
{
	const std::string pack = (t.path / name).string();
	fs::create_directories(fs::path(pack).parent_path());
	CBundloContext w;
	EXPECT_EQ(w.OpenWriter(pack.c_str(), flags), 1) << pack;
	int n = 0;
	for (const SPackFile& f : files) {
		EXPECT_EQ(w.WriterChangeDirectory("\\"), 1);
		// Paths are absolute, so starting at 1 skips the leading backslash. For
		// "\Content\Sub\deep.txt" the loop adds and enters Content, then Sub, and leaves the leaf
		// "deep.txt".
		size_t start = 1;
		for (size_t sep; (sep = f.path.find('\\', start)) != std::string::npos; start = sep + 1) {
			const std::string folder = f.path.substr(start, sep - start);
			EXPECT_EQ(w.WriterAddDirectory(folder.c_str()), 1);
			EXPECT_EQ(w.WriterChangeDirectory(folder.c_str()), 1);
		}
		const std::string leaf = f.path.substr(start);
		if (f.content == kDeleted) {
			EXPECT_EQ(w.WriterAddDeletedFile(leaf.c_str()), 1);
			continue;
		}
		// Each source file gets a name unique within this call, prefixed by the pack name.
		const std::string src = t.Write("src/" + name + "." + std::to_string(n++), f.content);
		EXPECT_EQ(w.WriterAddFile(leaf.c_str(), src.c_str(), f.mode), 1) << f.path;
	}
	w.CloseWriter();
	return pack;
}

}  // namespace bundlo_test
