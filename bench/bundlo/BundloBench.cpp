// Lookup and read speed of the pack file system.
//
// Lookup: 100,000 entries in 10 mounted packs (each pack 5 shared folders of
// 2,000 files), against a std::unordered_map sized for them and a fixed
// 64-bucket chained table, all keyed by the full path without regard to case.
// The three are built once, with the fixture. Each lookup row looks batches
// of the same queries up through its structure and through its partner's,
// alternating which goes first; its time is its own structure's (manual
// time), and its counters give both structures' times per lookup, from
// which the lookup ratios are taken: so ours and the baseline see the same
// cache state and the same moments of the machine. (Rows timed one after
// the other on their own structure followed the run order and the
// neighbours' load: 1.04 to 1.74 times the map in runs minutes apart; two
// rows of one run each, 0.83 to 1.41.)
// Reads: a stored and a compressed entry read whole through a context,
// against read() of the same bytes and zlib's uncompress of the same stream.
#include "bench/BenchDefaults.h"
#include "bench/BenchRatios.h"
#include "bundlo/BundloContext.h"
#include "bundlo/FileSystem.h"
#include "bundlo/PackFormat.h"

#include <benchmark/benchmark.h>

#include <chrono>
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
constexpr size_t kBatch = 256;  // queries a timed batch looks up; kQueries is a multiple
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

// One iteration looks a batch of queries up through two structures, the
// same keys in the same order, and reports the measured one's time: so both
// rows of a pair run through the same cache state and the same neighbours'
// load, batch by batch. Which structure goes first alternates from batch to
// batch. Every query is looked up once by both, untimed, before. Both are
// timed, and their times per lookup are the counters own_ns and partner_ns:
// the ratio rows take both from one row, so that a swing of the machine's
// speed between two rows' runs does not enter them.
template <typename Timed, typename Other>
void TimeLookups(benchmark::State& state, Timed&& timed, Other&& other)
{
	using Clock = std::chrono::steady_clock;
	const SFixture& f = Fixture();
	for (const std::string& query : f.queries) {
		benchmark::DoNotOptimize(timed(query.c_str()));
		benchmark::DoNotOptimize(other(query.c_str()));
	}
	size_t q = 0;
	auto batch = [&](auto&& find) {
		const Clock::time_point start = Clock::now();
		for (size_t i = q; i < q + kBatch; ++i)
			benchmark::DoNotOptimize(find(f.queries[i].c_str()));
		return std::chrono::duration<double>(Clock::now() - start).count();
	};
	bool timedFirst = true;
	double own = 0, partner = 0;
	for (auto _ : state) {
		double t = 0, o = 0;
		if (timedFirst) {
			t = batch(timed);
			o = batch(other);
		} else {
			o = batch(other);
			t = batch(timed);
		}
		state.SetIterationTime(t);
		own += t;
		partner += o;
		q = (q + kBatch) & (kQueries - 1);
		timedFirst = !timedFirst;
	}
	const double lookups = double(state.iterations()) * kBatch;
	state.counters["own_ns"] = own / lookups * 1e9;
	state.counters["partner_ns"] = partner / lookups * 1e9;
	state.SetItemsProcessed(int64_t(state.iterations() * kBatch));
}

Bundlo::SFileEntry* FindInPacks(const char* key)
{
	return Fixture().files.Lookup(key);
}

auto FindInMap(const char* key)
{
	// The query arrives as a C string, as it does for the pack lookup.
	return Fixture().map.find(std::string_view(key));
}

void BM_LookupBundlo(benchmark::State& state) { TimeLookups(state, FindInPacks, FindInMap); }
void BM_LookupSizedUnorderedMap(benchmark::State& state) { TimeLookups(state, FindInMap, FindInPacks); }

void BM_LookupChained64(benchmark::State& state)
{
	const SFixture& f = Fixture();
	auto chained = [&](const char* key) {
		const size_t n = strlen(key);
		const SNode* node = f.buckets[HashNoCase(key, n) % kChainedBuckets];
		while (node && !EqualNoCase(node->key.data(), node->key.size(), key, n))
			node = node->next;
		return node;
	};
	TimeLookups(state, chained, FindInPacks);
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

BENCHMARK(BM_LookupBundlo)->UseManualTime();
BENCHMARK(BM_LookupSizedUnorderedMap)->UseManualTime();
BENCHMARK(BM_LookupChained64)->UseManualTime();
BENCHMARK(BM_ReadStoredBundlo);
BENCHMARK(BM_ReadStoredRaw);
BENCHMARK(BM_ReadCompressedBundlo);
BENCHMARK(BM_ReadCompressedRawUncompress);

int main(int argc, char** argv)
{
	using benchratios::EValue;
	int count = 0;
	std::vector<char*> args =
	    benchdefaults::Args(argc, argv, {"--benchmark_repetitions=5", benchdefaults::kInterleave}, count);
	return benchratios::Main(count, args.data(), "Bundlo / baseline, real time",
	                         {
	                             {"pack lookup / sized unordered_map", "BM_LookupBundlo", "BM_LookupBundlo",
	                              EValue::Counter, "own_ns", 1.1, true, "partner_ns"},
	                             {"pack lookup / 64-bucket chained table", "BM_LookupChained64", "BM_LookupChained64",
	                              EValue::Counter, "partner_ns", 1.0, true, "own_ns"},
	                             {"stored read / open and pread", "BM_ReadStoredBundlo", "BM_ReadStoredRaw",
	                              EValue::RealTime, nullptr, 1.1, true},
	                             {"compressed read / zlib uncompress", "BM_ReadCompressedBundlo",
	                              "BM_ReadCompressedRawUncompress", EValue::RealTime, nullptr, 1.1, true},
	                         });
}
