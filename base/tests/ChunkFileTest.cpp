/*
 * Tests CChunkFile's layout against exact bytes on disk. Each chunk is a 16-byte header of four
 * little-endian 32-bit words (id, total length, marker, data length) followed by its data. A
 * fixture gives each test a fresh temp folder and a CStdFile on it. Open wraps a new accessor in a
 * chunk file for reading (mode 1) or writing (mode 2). The tests cover round trips, header and
 * string lengths that do not fit, and a chunk file with no accessor.
 */
#include "base/ChunkFile.h"

#include "base/Global.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string LE32(uint32_t v)
{
	// Lowest byte first: LE32(0x01020304) gives the bytes 04 03 02 01.
	std::string s(4, '\0');
	for (int i = 0; i < 4; ++i)
		s[i] = static_cast<char>(v >> (8 * i));
	return s;
}

// The second word counts the whole chunk including this 16-byte header; the fourth counts only the
// data after it. The marker defaults to the value the writing test expects CChunkFile to put
// there.
std::string Header(uint32_t id, uint32_t total, uint32_t dataLength, uint32_t marker = 0x12345678)
{
	return LE32(id) + LE32(total) + LE32(marker) + LE32(dataLength);
}

class ChunkFileTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/kq_chunktest_XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		dir = pattern;
		path = dir + "/chunks.bin";
		// The file layer gets the same file under a backslash-separated name, while the stream
		// helpers use the slash path.
		file.SetFileName((dir + "\\chunks.bin").c_str());
	}
	void TearDown() override
	{
		std::error_code error;
		std::filesystem::remove_all(dir, error);
	}
	void WriteBytes(const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }
	std::string ReadBytes() const
	{
		std::ifstream in(path, std::ios::binary);
		std::stringstream s;
		s << in.rdbuf();
		return s.str();
	}
	// A chunk file over a fresh accessor of the file.
	base::CChunkFile* Open(int mode)
	{
		base::IFileAccessor* accessor = file.GetFileAccessor();
		auto* chunks = new base::CChunkFile(accessor, mode);
		accessor->Release();  // the chunk file holds its own reference
		return chunks;
	}

	std::string dir, path;
	base::CStdFile file;
};

}  // namespace

TEST_F(ChunkFileTest, AChunkIsWrittenAndReadBackByteForByte)
{
	base::CChunkFile* out = Open(2);
	out->CreateChunk(7);
	out->WriteInt32(5);
	out->WriteAString("abc");
	out->CloseChunk();
	out->CreateChunk(9);
	EXPECT_EQ(out->Write("\x01\x02", 2), 2);
	out->CloseChunk();
	out->CreateChunk(0xABCD);  // an empty chunk at the end
	out->CloseChunk();
	delete out;

	// The first chunk's data is 4 bytes of int, 4 bytes of string length and 3 letters, 11 in all,
	// so its total is 16 + 11 = 27. The string carries no terminating zero.
	const std::string first = Header(7, 27, 11) + LE32(5) + LE32(3) + "abc";
	const std::string expected = first + Header(9, 18, 2) + "\x01\x02" + Header(0xABCD, 16, 0);
	EXPECT_EQ(ReadBytes(), expected);
	EXPECT_EQ(first.size(), 27u);

	base::CChunkFile* in = Open(1);
	unsigned long id = 0, length = 0;
	ASSERT_EQ(in->Next(&id, &length), 1);
	EXPECT_EQ(id, 7u);
	EXPECT_EQ(length, 11u);
	EXPECT_EQ(in->ReadInt32(), 5);
	char text[8];
	EXPECT_TRUE(in->ReadAString(text, sizeof text));
	EXPECT_STREQ(text, "abc");
	ASSERT_EQ(in->Next(&id, &length), 1);  // from the chunk start, whatever was read
	EXPECT_EQ(id, 9u);
	EXPECT_EQ(length, 2u);
	char raw[2];
	EXPECT_EQ(in->Read(raw, 2), 2);
	EXPECT_EQ(memcmp(raw, "\x01\x02", 2), 0);
	ASSERT_EQ(in->Next(&id, &length), 1);
	EXPECT_EQ(id, 0xABCDu);
	EXPECT_EQ(length, 0u);
	// After the last chunk Next reports 0.
	EXPECT_EQ(in->Next(&id, &length), 0);
	delete in;
}

TEST_F(ChunkFileTest, LengthsFromTheFileAreChecked)
{
	// Each row is a file whose first header must be rejected. "sizes disagree" fails because 16 +
	// 8 is 24, not 40. The last row passes once and then meets the end of the file, which is
	// exactly 16 bytes long.
	struct
	{
		const char* what;
		std::string bytes;
		int firstNext;
	} rows[] = {
		{"size 0 would stand still", Header(1, 0, 0), 0},
		{"sizes disagree", Header(1, 40, 8) + std::string(24, 'x'), 0},
		{"chunk past the end of the file", Header(1, 116, 100) + "short", 0},
		{"header cut", Header(1, 16, 0).substr(0, 10), 0},
		{"empty file", "", 0},
		{"wrong marker only", Header(1, 16, 0, 0xDEADBEEF), 1},  // the marker is not checked
	};
	for (const auto& r : rows) {
		WriteBytes(r.bytes);
		base::CChunkFile* in = Open(1);
		unsigned long id = 0, length = 0;
		EXPECT_EQ(in->Next(&id, &length), r.firstNext) << r.what;
		// A rejected header is not skipped over: the following Next reports 0 too.
		EXPECT_EQ(in->Next(&id, &length), 0) << r.what;
		delete in;
	}

	// A string length past the chunk's data or the caller's buffer.
	WriteBytes(Header(2, 16 + 4 + 3, 7) + LE32(1000) + "abc" + Header(3, 16 + 4 + 5, 9) + LE32(5) + "hello");
	base::CChunkFile* in = Open(1);
	unsigned long id = 0, length = 0;
	ASSERT_EQ(in->Next(&id, &length), 1);
	char text[64] = "junk";
	// The length word says 1000 but only 3 data bytes follow it, so the read fails and leaves an
	// empty string in the buffer.
	EXPECT_FALSE(in->ReadAString(text, sizeof text));
	EXPECT_STREQ(text, "");
	ASSERT_EQ(in->Next(&id, &length), 1);  // the next chunk is still found
	EXPECT_EQ(id, 3u);
	char small[5];
	EXPECT_FALSE(in->ReadAString(small, sizeof small));  // needs 6 bytes
	EXPECT_STREQ(small, "");
	// A null buffer is refused outright.
	EXPECT_FALSE(in->ReadAString(nullptr, 8));
	delete in;

	WriteBytes(Header(4, 16 + 4, 4) + LE32(5) + "hello");  // the length runs past the chunk
	in = Open(1);
	ASSERT_EQ(in->Next(&id, &length), 1);
	// Data length 4 holds only the length word, so the 5 letters lie outside the chunk even though
	// the file has them.
	EXPECT_FALSE(in->ReadAString(text, sizeof text));
	delete in;
}

TEST_F(ChunkFileTest, WithoutAnAccessorNothingHappens)
{
	// With a null accessor every read and write call shown answers 0 or false.
	base::CChunkFile none(nullptr, 1);
	unsigned long id = 0, length = 0;
	EXPECT_EQ(none.Next(&id, &length), 0);
	none.CreateChunk(1);
	EXPECT_EQ(none.WriteInt32(3), 0);
	EXPECT_EQ(none.ReadInt32(), 0);
	char text[4];
	EXPECT_FALSE(none.ReadAString(text, sizeof text));
}
