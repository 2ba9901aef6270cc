// Reading, seeking and text mode through the three kinds of handles.
#include "PackFixture.h"

#include "bundlo/FileHandles.h"

#include <filesystem>

using namespace bundlo_test;

namespace {

// A pack holding the same content in every mode, and a disk folder with it.
struct SAllKinds
{
	CTempFolder t;
	CBundloContext c;
	explicit SAllKinds(const std::string& content)
	{
		const std::string pack = MakePack(t, "all.pak",
		                                  {{"\\m0", content, 0}, {"\\m1", content, 1}, {"\\m2", content, 2}, {"\\m3", content, 3}});
		t.Write("disk/d", content);
		EXPECT_TRUE(c.AddPackFile(pack.c_str()));
		c.AddSingleFilePath((t.path / "disk").string().append("/").c_str());
	}
};
const char* const kKinds[] = {"m0", "m1", "m2", "m3", "d"};

std::string ReadInPieces(CBundloContext& c, Bundlo::IFileHandle* h, size_t piece)
{
	std::string out;
	std::vector<char> buffer(piece);
	while (int n = c.fread(buffer.data(), 1, piece, h))
		out.append(buffer.data(), n);
	return out;
}

}  // namespace

TEST(FileHandles, ReadsStopAtTheEnd)
{
	SAllKinds k("abcd");
	for (const char* name : kKinds) {
		Bundlo::IFileHandle* h = k.c.open(name, 0);
		ASSERT_NE(h, nullptr) << name;
		char b[10];
		EXPECT_EQ(k.c.getSize(h), 4) << name;
		EXPECT_EQ(k.c.fread(b, 1, 10, h), 4) << name;
		EXPECT_EQ(k.c.fread(b, 1, 10, h), 0) << name;
		EXPECT_NE(k.c.eof(h), 0) << name;
		EXPECT_EQ(k.c.getPos(h), 4) << name;
		// Whole items only: 3 items of 2 bytes from 4 bytes are 2 items.
		ASSERT_EQ(k.c.fseek(h, 0, SEEK_SET), 0) << name;
		EXPECT_EQ(k.c.fread(b, 2, 3, h), 2) << name;
		// Pack handles cannot be written; a disk file can.
		EXPECT_EQ(h->isWritable(), name[0] == 'd') << name;
		k.c.fclose(h);
	}
}

TEST(FileHandles, ScrambledAndCompressedReadBackInAnyPieces)
{
	std::string content(3 * 4096 + 77, 0);
	for (size_t i = 0; i < content.size(); ++i)
		content[i] = char((i * 131) ^ (i >> 5));
	SAllKinds k(content);
	for (const char* name : kKinds) {
		for (size_t piece : {1u, 1000u, 4095u, 4096u, 4097u, 20000u}) {
			Bundlo::IFileHandle* h = k.c.open(name, 0);
			ASSERT_NE(h, nullptr);
			EXPECT_EQ(ReadInPieces(k.c, h, piece), content) << name << " piece " << piece;
			// After a seek into the middle of a chunk.
			ASSERT_EQ(k.c.fseek(h, 4096 + 1000, SEEK_SET), 0);
			EXPECT_EQ(ReadInPieces(k.c, h, piece), content.substr(5096)) << name << " piece " << piece;
			k.c.fclose(h);
		}
	}
}

TEST(FileHandles, SeekOriginsAndLimits)
{
	SAllKinds k(std::string(100, 'x'));
	struct SRow
	{
		int32_t offset;
		int origin;
		int result;  // per kind: stored (m0, m2), compressed (m1, m3), disk
		int64_t pos;
	};
	// Starting at position 10 each time.
	struct { const char* kind; std::vector<SRow> rows; } tables[] = {
		{"stored", {{0, SEEK_END, 0, 99}, {5, SEEK_END, 0, 94}, {100, SEEK_SET, 1, 10}, {99, SEEK_SET, 0, 99},
		            {-1, SEEK_SET, 1, 10}, {5, SEEK_CUR, 0, 15}, {-11, SEEK_CUR, 1, 10}, {90, SEEK_CUR, 1, 10},
		            {100, SEEK_END, 1, 10}, {0, 3, 1, 10}}},
		{"compressed", {{0, SEEK_END, 0, 99}, {100, SEEK_SET, 0, 100}, {101, SEEK_SET, 1, 10}, {-1, SEEK_SET, 1, 10},
		                {90, SEEK_CUR, 0, 100}, {91, SEEK_CUR, 1, 10}, {-10, SEEK_CUR, 0, 0}, {-11, SEEK_CUR, 1, 10},
		                {100, SEEK_END, 1, 10}, {-1, SEEK_END, 1, 10}, {0, 3, 1, 10}}},
		{"disk", {{0, SEEK_END, 0, 100}, {-1, SEEK_SET, 1, 10}, {5, SEEK_CUR, 0, 15}}},
	};
	const std::vector<const char*> kinds[] = {{"m0", "m2"}, {"m1", "m3"}, {"d"}};
	for (int table = 0; table < 3; ++table) {
		for (const char* name : kinds[table]) {
			Bundlo::IFileHandle* h = k.c.open(name, 0);
			ASSERT_NE(h, nullptr);
			for (const SRow& r : tables[table].rows) {
				ASSERT_EQ(k.c.fseek(h, 10, SEEK_SET), 0);
				EXPECT_EQ(k.c.fseek(h, r.offset, r.origin), r.result) << name << " " << r.offset << "/" << r.origin;
				EXPECT_EQ(k.c.getPos(h), r.pos) << name << " " << r.offset << "/" << r.origin;
			}
			// The compressed handle's end is a valid position.
			if (table == 1) {
				ASSERT_EQ(k.c.fseek(h, 100, SEEK_SET), 0);
				EXPECT_NE(k.c.eof(h), 0);
			}
			k.c.fclose(h);
		}
	}
	// Seeking in an empty stored entry is always refused.
	SAllKinds e("");
	Bundlo::IFileHandle* h = e.c.open("m0", 0);
	ASSERT_NE(h, nullptr);
	EXPECT_EQ(e.c.fseek(h, 0, SEEK_SET), 1);
	EXPECT_EQ(e.c.fseek(h, 0, SEEK_END), 1);
	e.c.fclose(h);
}

TEST(FileHandles, TextModeJoinsCrLfAndKeepsLoneCrs)
{
	struct { std::string content; std::string expect; } rows[] = {
		{"one\r\ntwo\r\n", "one\ntwo\n"},
		{"lone\rcr\r\n", "lone\rcr\n"},
		{"ends in cr\r", "ends in cr\r"},
		{"\r\r\n\r", "\r\n\r"},
		{"\r\n", "\n"},
		{"\n\r", "\n\r"},
	};
	for (const auto& r : rows) {
		SAllKinds k(r.content);
		for (const char* name : kKinds) {
			// Pieces of 1, 2 and 3 bytes split the pairs between reads.
			for (size_t piece : {1u, 2u, 3u, 100u}) {
				Bundlo::IFileHandle* h = k.c.open(name, Bundlo::kOpenText);
				ASSERT_NE(h, nullptr);
				EXPECT_EQ(ReadInPieces(k.c, h, piece), r.expect) << name << " piece " << piece;
				k.c.fclose(h);
			}
		}
	}
	// Items of more than one byte are read as they are.
	SAllKinds k("ab\r\ncd\r\n");
	Bundlo::IFileHandle* h = k.c.open("m1", Bundlo::kOpenText);
	char b[8];
	EXPECT_EQ(k.c.fread(b, 4, 2, h), 2);
	EXPECT_EQ(std::string(b, 8), "ab\r\ncd\r\n");
	k.c.fclose(h);
	uint8_t bytes[] = {'a', '\r', '\n', '\r'};
	EXPECT_EQ(Bundlo::ConvertCrLf(bytes, 4), 3u);
	EXPECT_EQ(Bundlo::ConvertCrLf(nullptr, 4), 0u);
}

TEST(FileHandles, AShortReadAdvancesByWhatWasRead)
{
	CTempFolder t;
	const std::string content(100, 's');
	const std::string pack = MakePack(t, "short.pak", {{"\\a", content, 0}, {"\\b", content, 2}});
	CBundloContext c;
	ASSERT_TRUE(c.AddPackFile(pack.c_str()));
	Bundlo::IFileHandle* a = c.open("a", 0);
	ASSERT_NE(a, nullptr);
	// The pack loses the end of entry a after it was opened.
	std::filesystem::resize_file(pack, 16 + 60);
	char b[100];
	EXPECT_EQ(c.fread(b, 1, 100, a), 60);
	EXPECT_EQ(c.getPos(a), 60);
	EXPECT_EQ(c.eof(a), 0);
	EXPECT_EQ(c.fread(b, 1, 100, a), 0);
	c.fclose(a);
}
