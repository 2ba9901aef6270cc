// Lookup and read speed of the pack file system.
//
// Lookup: 100,000 entries in 10 mounted packs (each pack 5 shared folders of
// 2,000 files), against a std::unordered_map sized for them and a fixed
// 64-bucket chained table, all keyed by the full path without regard to case.
// The three are built once, with the fixture, and each lookup benchmark first
// looks every query up once untimed: so each is timed on its own structure
// warm, whatever ran before it. (A reference built inside its own benchmark
// was timed warm from its construction, while the packs were cold after
// another benchmark's construction unless they ran first: the ratio then
// followed the run order.)
// Reads: a stored and a compressed entry read whole through a context,
// against read() of the same bytes and zlib's uncompress of the same stream.
#include "bundlo/BundloContext.h"
#include "bundlo/FileSystem.h"
#include "bundlo/PackFormat.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using Bundlo::EqualNoCase;
using Bundlo::HashNoCase;

constexpr int kPacks = 10;
constexpr int kFoldersPerPack = 5;
constexpr int kFilesPerFolder = 2000;
constexpr int kQueries = 1 << 14;
const char* const kFolders[kFoldersPerPack] = {"Objects", "Textures", "Sounds", "Menu", "Levels"};

// Transparent, so that a query is looked up without building a string.
struct SCaseHash
{
	using is_transparent = void;
	size_t operator()(std::string_view s) const { return HashNoCase(s.data(), s.size()); }
};
struct SCaseEqual
{
	using is_transparent = void;
	bool operator()(std::string_view a, std::string_view b) const { return EqualNoCase(a.data(), a.size(), b.data(), b.size()); }
};

struct SNode
{
	std::string key;
	int value;
	SNode* next;
};

constexpr uint32_t kChainedBuckets = 64;

struct SFixture
{
	fs::path folder;
	Bundlo::CFileSystem files;
	std::vector<std::string> names;    // every full path
	std::vector<std::string> queries;  // random picks of them
	std::string readPack;
	uint64_t storedOffset = 0, storedSize = 0, compressedOffset = 0, compressedSize = 0;
	std::vector<uint8_t> compressedStream;
	uint32_t plainSize = 0;
	// The references, keyed like the packs.
	std::unordered_map<std::string, int, SCaseHash, SCaseEqual> map;
	std::vector<SNode> nodes;
	SNode* buckets[kChainedBuckets] = {};

	SFixture()
	{
		folder = fs::temp_directory_path() / ("bundlo_bench_" + std::to_string(getpid()));
		fs::create_directories(folder);
		for (int p = 0; p < kPacks; ++p)
			files.AddPackFile(WriteLookupPack(p).c_str());
		std::mt19937 random(7);
		for (int q = 0; q < kQueries; ++q)
			queries.push_back(names[random() % names.size()]);
		map.reserve(names.size());
		for (size_t i = 0; i < names.size(); ++i)
			map.emplace(names[i], int(i));
		nodes.resize(names.size());
		for (size_t i = 0; i < names.size(); ++i) {
			const uint32_t b = HashNoCase(names[i].data(), names[i].size()) % kChainedBuckets;
			nodes[i] = SNode{names[i], int(i), buckets[b]};
			buckets[b] = &nodes[i];
		}
		WriteReadPack();
	}
	~SFixture() { fs::remove_all(folder); }

	// A pack whose entries all point at one byte of data; the directory is
	// written straight from a tree.
	std::string WriteLookupPack(int p)
	{
		Bundlo::SFolderNode* root = Bundlo::SFolderNode::NewRoot("", false);
		Bundlo::SFolderNode* content = root->AddFolder("Content", 7);
		for (const char* f : kFolders) {
			Bundlo::SFolderNode* sub = content->AddFolder(f, strlen(f));
			for (int i = 0; i < kFilesPerFolder; ++i) {
				auto* e = new Bundlo::SFileEntry;
				e->m_sName = ("file_" + std::to_string(p) + "_" + std::to_string(i) + ".dat").c_str();
				e->m_nOffset = 16;
				e->m_nStoredSize = 1;
				sub->AppendFile(e);
				names.push_back(std::string("\\Content\\") + f + "\\" + e->m_sName.c_str());
			}
		}
		Bundlo::TPoolVector<uint8_t> dir;
		Bundlo::WritePackDirectory(root, false, dir);
		delete root;
		std::vector<uint8_t> bytes(Bundlo::kMagicPlain, Bundlo::kMagicPlain + 8);
		for (int i = 7; i >= 0; --i)
			bytes.push_back(uint8_t(17ull >> (8 * i)));
		bytes.push_back('x');
		bytes.insert(bytes.end(), dir.begin(), dir.end());
		const std::string path = (folder / ("lookup" + std::to_string(p) + ".pak")).string();
		FILE* f = fopen(path.c_str(), "wb");
		fwrite(bytes.data(), 1, bytes.size(), f);
		fclose(f);
		return path;
	}

	// One stored and one compressed entry of 1 MiB of text-like bytes.
	void WriteReadPack()
	{
		std::string text;
		std::mt19937 random(11);
		const char* words[] = {"mesh ", "texture ", "sound ", "vehicle ", "<node a=\"1\"/>\n", "0.25 ", "soldier "};
		while (text.size() < (1u << 20))
			text += words[random() % 7];
		text.resize(1u << 20);
		plainSize = uint32_t(text.size());
		const std::string src = (folder / "source.txt").string();
		FILE* f = fopen(src.c_str(), "wb");
		fwrite(text.data(), 1, text.size(), f);
		fclose(f);
		readPack = (folder / "read.pak").string();
		CBundloContext w;
		w.OpenWriter(readPack.c_str(), 0);
		w.WriterAddFile("stored.txt", src.c_str(), 0);
		w.WriterAddFile("compressed.txt", src.c_str(), 1);
		w.CloseWriter();
		storedOffset = 16;
		storedSize = text.size();
		compressedOffset = storedOffset + storedSize + 4;
		compressedSize = fs::file_size(readPack);  // cut below to the stream
		std::vector<uint8_t> all(compressedSize);
		f = fopen(readPack.c_str(), "rb");
		fread(all.data(), 1, all.size(), f);
		fclose(f);
		CBundloContext c;
		c.AddPackFile(readPack.c_str());
		FindFileData r{};
		for (uint32_t pos = c.GetFirstFile(&r); pos; pos = c.GetNextFile(pos, &r))
			if (strcmp(r.name, "compressed.txt") == 0)
				compressedSize = r.storedSize - 4;
		compressedStream.assign(all.begin() + long(compressedOffset), all.begin() + long(compressedOffset + compressedSize));
	}
};

SFixture& Fixture()
{
	static SFixture fixture;
	return fixture;
}

// Every query once, untimed, then the timed lookups of the same sequence.
template <typename Find>
void TimeLookups(benchmark::State& state, Find&& find)
{
	const SFixture& f = Fixture();
	for (const std::string& query : f.queries)
		benchmark::DoNotOptimize(find(query.c_str()));
	size_t q = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(find(f.queries[q].c_str()));
		q = (q + 1) & (kQueries - 1);
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_LookupBundlo(benchmark::State& state)
{
	SFixture& f = Fixture();
	TimeLookups(state, [&](const char* key) { return f.files.Lookup(key); });
}

void BM_LookupSizedUnorderedMap(benchmark::State& state)
{
	SFixture& f = Fixture();
	// The query arrives as a C string, as it does for the pack lookup.
	TimeLookups(state, [&](const char* key) { return f.map.find(std::string_view(key)); });
}

void BM_LookupChained64(benchmark::State& state)
{
	SFixture& f = Fixture();
	TimeLookups(state, [&](const char* key) {
		const size_t n = strlen(key);
		const SNode* node = f.buckets[HashNoCase(key, n) % kChainedBuckets];
		while (node && !EqualNoCase(node->key.data(), node->key.size(), key, n))
			node = node->next;
		return node;
	});
}

void ReadThroughContext(benchmark::State& state, const char* name, uint64_t bytes)
{
	SFixture& f = Fixture();
	CBundloContext c;
	c.AddPackFile(f.readPack.c_str());
	std::vector<char> buffer(f.plainSize);
	for (auto _ : state) {
		Bundlo::IFileHandle* h = c.open(name, 0);
		benchmark::DoNotOptimize(c.fread(buffer.data(), 1, buffer.size(), h));
		c.fclose(h);
	}
	state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void BM_ReadStoredBundlo(benchmark::State& state) { ReadThroughContext(state, "stored.txt", Fixture().storedSize); }
void BM_ReadCompressedBundlo(benchmark::State& state) { ReadThroughContext(state, "compressed.txt", Fixture().plainSize); }

void BM_ReadStoredRaw(benchmark::State& state)
{
	SFixture& f = Fixture();
	std::vector<char> buffer(f.storedSize);
	for (auto _ : state) {
		const int fd = ::open(f.readPack.c_str(), O_RDONLY);
		benchmark::DoNotOptimize(pread(fd, buffer.data(), buffer.size(), off_t(f.storedOffset)));
		::close(fd);
	}
	state.SetBytesProcessed(int64_t(state.iterations() * f.storedSize));
}

void BM_ReadCompressedRawUncompress(benchmark::State& state)
{
	SFixture& f = Fixture();
	std::vector<uint8_t> out(f.plainSize);
	for (auto _ : state) {
		uLongf n = out.size();
		benchmark::DoNotOptimize(uncompress(out.data(), &n, f.compressedStream.data(), f.compressedStream.size()));
	}
	state.SetBytesProcessed(int64_t(state.iterations() * f.plainSize));
}

}  // namespace

BENCHMARK(BM_LookupBundlo);
BENCHMARK(BM_LookupSizedUnorderedMap);
BENCHMARK(BM_LookupChained64);
BENCHMARK(BM_ReadStoredBundlo);
BENCHMARK(BM_ReadStoredRaw);
BENCHMARK(BM_ReadCompressedBundlo);
BENCHMARK(BM_ReadCompressedRawUncompress);
BENCHMARK_MAIN();
