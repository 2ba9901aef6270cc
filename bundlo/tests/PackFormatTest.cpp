// The pack layout: scramble transform, header forms, both directory layouts,
// entry encodings, and the rejection of malformed packs.
#include "PackFixture.h"

#include "bundlo/BundloLog.h"

using namespace bundlo_test;

TEST(PackScramble, IsABijectionPerIndexWithItsInverse)
{
	// The indexes cover the first index, both sides of the 4096 block boundary and the largest
	// value. 256 distinct outputs per index show that ScrambleByte permutes the byte values.
	for (uint32_t index : {1u, 2u, 255u, 4096u, 4097u, 1u << 20, 0xFFFFFFFFu}) {
		bool seen[256] = {};
		int distinct = 0;
		for (int v = 0; v < 256; ++v) {
			const uint8_t s = Bundlo::ScrambleByte(uint8_t(v), index);
			distinct += !seen[s];
			seen[s] = true;
			EXPECT_EQ(Bundlo::UnscrambleByte(s, index), v) << "index " << index;
		}
		EXPECT_EQ(distinct, 256) << "index " << index;
	}
	// Each byte depends on its value and index only: the index restarts per block.
	Bytes a = {1, 2, 3, 4}, b = {1, 2};
	// Blocks of four and two bytes give the same first two bytes, so a byte's result depends only
	// on its position within its own block. The last check shows the transform changes the byte at
	// all.
	Bundlo::ScramblePackBytes(a.data(), a.size());
	Bundlo::ScramblePackBytes(b.data(), b.size());
	EXPECT_EQ(a[0], b[0]);
	EXPECT_EQ(a[1], b[1]);
	EXPECT_NE(a[0], 1);
}

// An empty plain pack is the 16-byte header pointing at offset 16, then a zero item count. The
// flagged form has a 20-byte header pointing at 20, then the same four zero bytes.
TEST(PackFormat, NewEmptyPacksInBothHeaderForms)
{
	CTempFolder t;
	struct { uint32_t flags; Bytes expect; } rows[] = {
		{0, CBytes().plainHeader(16).be(0, 4).b},
		{0x80, CBytes().flaggedHeader(0x80, 20).be(0, 4).b},
	};
	for (const auto& r : rows) {
		const std::string pack = (t.path / ("empty" + std::to_string(r.flags) + ".pak")).string();
		CBundloContext w;
		ASSERT_EQ(w.OpenWriter(pack.c_str(), r.flags), 1);
		w.CloseWriter();
		// The writer's output must match these bytes exactly, not just mount.
		EXPECT_EQ(CTempFolder::Read(pack), r.expect) << r.flags;
		CBundloContext c;
		EXPECT_TRUE(c.AddPackFile(pack.c_str()));
		EXPECT_TRUE(List(c).empty());
	}
	// The flags of the second form are big-endian at offsets 8 to 11.
	EXPECT_EQ(Bytes(rows[1].expect.begin() + 8, rows[1].expect.begin() + 12), (Bytes{0, 0, 0, 0x80}));
}

TEST(PackFormat, BothLayoutsRoundTripAndDifferOnlyWhereScrambled)
{
	CTempFolder t;
	// A name of 255 characters can be written and opened by its path, but it is too long to be
	// listed.
	const std::string longName(255, 'n');
	const std::string body = "The quick brown fox jumps over the lazy dog. 0123456789";
	const std::string src = t.Write("src.txt", body);
	std::string packs[2];
	for (int scrambled = 0; scrambled < 2; ++scrambled) {
		packs[scrambled] = (t.path / ("p" + std::to_string(scrambled) + ".pak")).string();
		CBundloContext w;
		ASSERT_EQ(w.OpenWriter(packs[scrambled].c_str(), scrambled ? 0x80 : 0), 1);
		// All four modes, 0 to 3, must round-trip the same body in both forms.
		for (uint32_t mode = 0; mode < 4; ++mode)
			ASSERT_EQ(w.WriterAddFile(("m" + std::to_string(mode)).c_str(), src.c_str(), mode), 1);
		ASSERT_EQ(w.WriterAddFile(longName.c_str(), src.c_str(), 0), 1);
		ASSERT_EQ(w.WriterAddDirectory("Sub"), 1);
		ASSERT_EQ(w.WriterChangeDirectory("Sub"), 1);
		ASSERT_EQ(w.WriterAddFile("inner.txt", src.c_str(), 1), 1);
		w.CloseWriter();

		CBundloContext c;
		ASSERT_TRUE(c.AddPackFile(packs[scrambled].c_str()));
		for (uint32_t mode = 0; mode < 4; ++mode)
			EXPECT_EQ(ReadAll(c, ("\\m" + std::to_string(mode)).c_str()), body) << scrambled << mode;
		EXPECT_EQ(ReadAll(c, ("\\" + longName).c_str()), body);
		EXPECT_EQ(ReadAll(c, "\\Sub\\inner.txt"), body);
		// Files sorted by name, then the folders; a name beyond the record's
		// 127 characters is not listed.
		EXPECT_EQ(List(c), (std::vector<std::string>{"m0", "m1", "m2", "m3", "Sub\\"}));
	}
	// The entry data is the same, behind headers of 16 and 20 bytes; only
	// the directories differ.
	const Bytes plain = CTempFolder::Read(packs[0]), scrambled = CTempFolder::Read(packs[1]);
	// Byte 15 is the last byte of the plain header's big-endian directory offset. It is taken as
	// the end of the entry data.
	const size_t dataEnd = plain[15];
	// The flagged header is four bytes longer, so everything after it sits four bytes later.
	ASSERT_EQ(scrambled[19], dataEnd + 4);
	EXPECT_EQ(Bytes(plain.begin() + 16, plain.begin() + dataEnd), Bytes(scrambled.begin() + 20, scrambled.begin() + dataEnd + 4));
	// m0 is stored raw at 16, so m1's entry begins right after its 55 bytes, with the body length
	// as a little-endian size field.
	EXPECT_EQ(Bytes(plain.begin() + 16 + body.size(), plain.begin() + 20 + body.size()),
	          (Bytes{uint8_t(body.size()), 0, 0, 0}));  // the little-endian size of m1
	// The directories that follow the entry data differ between the two layouts.
	EXPECT_NE(Bytes(plain.begin() + dataEnd, plain.end()), Bytes(scrambled.begin() + dataEnd + 4, scrambled.end()));
}

TEST(PackFormat, EntryEncodings)
{
	CTempFolder t;
	std::string big(4097, 0);
	for (size_t i = 0; i < big.size(); ++i)
		big[i] = char(i * 7 + 3);
	const std::string src = t.Write("big.bin", big);
	const std::string empty = t.Write("empty.bin", std::string());
	const std::string pack = (t.path / "enc.pak").string();
	{
		CBundloContext w;
		ASSERT_EQ(w.OpenWriter(pack.c_str(), 0), 1);
		ASSERT_EQ(w.WriterAddFile("big", src.c_str(), 2), 1);
		ASSERT_EQ(w.WriterAddFile("e1", empty.c_str(), 1), 1);
		ASSERT_EQ(w.WriterAddFile("e3", empty.c_str(), 3), 1);
	}
	const Bytes bytes = CTempFolder::Read(pack);
	// A 4097-byte mode-2 entry is two blocks: 4096 bytes with indexes 1..4096, then one byte with index 1.
	for (size_t i = 0; i < 4097; ++i)
		ASSERT_EQ(bytes[16 + i], Bundlo::ScrambleByte(uint8_t(big[i]), uint32_t(i % 4096 + 1))) << i;
	// Empty files in modes 1 and 3 are the four bytes 00 00 00 00.
	EXPECT_EQ(Bytes(bytes.begin() + 16 + 4097, bytes.begin() + 16 + 4097 + 8), Bytes(8, 0));

	CBundloContext c;
	ASSERT_TRUE(c.AddPackFile(pack.c_str()));
	EXPECT_EQ(ReadAll(c, "big"), big);
	for (const char* name : {"e1", "e3"}) {
		Bundlo::IFileHandle* h = c.open(name, 0);
		ASSERT_NE(h, nullptr) << name;
		char b[4];
		// An empty entry opens with size 0, is at its end at once, and reads nothing.
		EXPECT_EQ(c.getSize(h), 0);
		EXPECT_NE(c.eof(h), 0);
		EXPECT_EQ(c.fread(b, 1, 4, h), 0);
		c.fclose(h);
	}
}

TEST(PackFormat, TypeBytesAreListedOpenedAndKeptAsTheySay)
{
	CTempFolder t;
	// Stored entries of one byte each: type 0, type 4 (listed, not opened)
	// and types 2 and 6 (neither listed nor opened).
	CBytes p;
	// The directory starts at 20, behind the four data bytes "abcd" at 16 to 19. The four
	// big-endian-counted items each take one of those bytes, with type bytes 0, 4, 2 and 6.
	p.plainHeader(20).raw("abcd");
	p.be(4, 4).plainFile("t0", 16, 1, 0, 0).plainFile("t1", 17, 1, 0, 4).plainFile("t2", 18, 1, 0, 2);
	p.plainFile("t3", 19, 1, 0, 6);
	const std::string pack = t.Write("types.pak", p.b);
	{
		CBundloContext c;
		ASSERT_TRUE(c.AddPackFile(pack.c_str()));
		EXPECT_EQ(List(c), (std::vector<std::string>{"t0", "t1"}));
		EXPECT_EQ(ReadAll(c, "t0"), "a");
		EXPECT_EQ(ReadAll(c, "t1"), "<none>");
		EXPECT_EQ(ReadAll(c, "t2"), "<none>");
		EXPECT_EQ(ReadAll(c, "t3"), "<none>");
	}
	// Rewriting the pack keeps the type bytes.
	const std::string src = t.Write("x.txt", "x");
	{
		CBundloContext w;
		ASSERT_EQ(w.OpenWriter(pack.c_str(), 0), 1);
		// Opening the existing pack and adding one file makes the writer rewrite the directory,
		// including the three items it cannot open.
		ASSERT_EQ(w.WriterAddFile("new", src.c_str(), 0), 1);
	}
	CBundloContext c;
	ASSERT_TRUE(c.AddPackFile(pack.c_str()));
	// "new" sorts ahead of the old names, and t2 and t3 stay hidden.
	EXPECT_EQ(List(c), (std::vector<std::string>{"new", "t0", "t1"}));
	EXPECT_EQ(ReadAll(c, "t1"), "<none>");
	EXPECT_EQ(ReadAll(c, "new"), "x");
}

namespace {

// Three folders of 100-character names: the third passes the path limit.
Bytes DeepPack()
{
	// Each folder item is a length byte, the name and type 1, followed by its own four-byte child
	// count. The paths grow to 101, 202 and 303 characters. The third folder's item starts at 16 +
	// 4 + 102 + 4 + 102 + 4 = 232, which is the offset the message names.
	const std::string n(100, 'a');
	CBytes p;
	p.plainHeader(16).be(1, 4).plainFolder(n).be(1, 4).plainFolder(n).be(1, 4).plainFolder(n).be(0, 4);
	return p.b;
}

Bytes NamedPack(const std::string& name)
{
	CBytes p;
	// One file of size 0 at offset 16 leaves only the name to fail. Its item starts at 20, behind
	// the header and the count.
	p.plainHeader(16).be(1, 4).plainFile(name, 16, 0, 0);
	return p.b;
}

}  // namespace

TEST(PackFormat, MalformedPacksAreRejectedWholeWithAClearMessage)
{
	CTempFolder t;
	// For the "truncated directory" row, the header and count end at 20, item "a" takes 23 bytes
	// up to 42, and the length byte 5 sits at 43. The name is then cut short at 44. For "entry
	// past the directory", five bytes from 16 run past the data area that ends at 20.
	const std::string inFolder = " in folder '\\' at offset 20";
	struct SRow
	{
		const char* what;
		Bytes bytes;
		std::string reason;  // empty: not a pack, no message
	} rows[] = {
		{"too short for a magic", Bytes{'B', 'R', 'E'}, ""},
		{"unknown magic", CBytes().raw("NOTAPACK").be(16, 8).be(0, 4).b, ""},
		{"truncated header", CBytes().raw("BRELLPAK").be(0, 4).b, "header truncated at offset 8"},
		{"truncated flagged header", CBytes().flaggedHeader(0x80, 20).b, ""},  // set below
		{"directory offset past the end", CBytes().plainHeader(1000).be(0, 4).b,
		 "directory offset 1000 outside the file of 20 bytes at offset 8"},
		{"directory offset inside the header", CBytes().plainHeader(3).be(0, 4).b,
		 "directory offset 3 outside the file of 20 bytes at offset 8"},
		{"empty directory", CBytes().plainHeader(16).b, "directory truncated at offset 16"},
		{"truncated directory", CBytes().plainHeader(16).be(2, 4).plainFile("a", 16, 0, 0).u8(5).raw("ab").b,
		 "directory truncated at offset 44"},
		{"count too large", CBytes().plainHeader(16).be(0x7FFFFFFF, 4).plainFile("a", 16, 0, 0).b,
		 "item count larger than the directory can hold at offset 16"},
		{"entry past the directory", CBytes().plainHeader(20).raw("abcd").be(1, 4).plainFile("a", 16, 5, 0).b,
		 "entry data outside the entry data area for '\\a' at offset 24"},
		{"entry inside the header", CBytes().plainHeader(20).raw("abcd").be(1, 4).plainFile("a", 2, 4, 0).b,
		 "entry data outside the entry data area for '\\a' at offset 24"},
		{"offset + size overflows", CBytes().plainHeader(20).raw("abcd").be(1, 4).plainFile("a", ~0ull - 1, 4, 0).b,
		 "entry data outside the entry data area for '\\a' at offset 24"},
		{"empty name", NamedPack(""), "empty name" + inFolder},
		{"name .", NamedPack("."), "name \".\", \"..\" or with \\, / or NUL" + inFolder},
		{"name ..", NamedPack(".."), "name \".\", \"..\" or with \\, / or NUL" + inFolder},
		{"name with \\", NamedPack("a\\b"), "name \".\", \"..\" or with \\, / or NUL" + inFolder},
		{"name with /", NamedPack("a/b"), "name \".\", \"..\" or with \\, / or NUL" + inFolder},
		{"name with NUL", NamedPack(std::string("a\0b", 3)), "name \".\", \"..\" or with \\, / or NUL" + inFolder},
		{"nesting deeper than the path limit", DeepPack(),
		 "folder nested deeper than the 255-character path limit '\\" + std::string(100, 'a') + "\\" +
		     std::string(100, 'a') + "\\" + std::string(100, 'a') + "' at offset 232"},
		{"scrambled counts too large", CBytes().flaggedHeader(0x80, 20).scrambledCounts(0, 1000).b,
		 "item counts larger than the directory can hold at offset 20"},
		{"scrambled directory truncated",
		 CBytes().flaggedHeader(0x80, 20).scrambledCounts(0, 1).scrambledName("abcdef", 0).raw(Bytes(15, 0)).b,
		 "directory truncated at offset 37"},
		{"scrambled root of 4 bytes that are not an empty root", CBytes().flaggedHeader(0x80, 20).be(1, 4).b,
		 "directory truncated at offset 20"},
	};
	// The header must be cut after the builder has produced it, so this row is finished here
	// rather than in the list.
	rows[3].bytes.resize(15);  // magic, flags and half the offset
	rows[3].reason = "header truncated at offset 8";

	int n = 0;
	for (const SRow& r : rows) {
		const std::string pack = t.Write("bad" + std::to_string(n++) + ".pak", r.bytes);
		CBundloContext c;
		CLogCapture log;
		log.Attach(c);
		// A good pack first: a rejected pack must leave it as it was.
		const std::string good = t.Write("good" + std::to_string(n) + ".pak", CBytes().plainHeader(16).be(0, 4).b);
		ASSERT_TRUE(c.AddPackFile(good.c_str()));
		EXPECT_FALSE(c.AddPackFile(pack.c_str())) << r.what;
		// An empty listing and a missing "a" show that nothing of the rejected pack was mounted.
		EXPECT_TRUE(List(c).empty()) << r.what;
		EXPECT_EQ(ReadAll(c, "a"), "<none>") << r.what;
		// A file too short for a magic, or with an unknown magic, is not a pack at all, so it is
		// refused without a message.
		if (r.reason.empty()) {
			EXPECT_TRUE(log.lines.empty()) << r.what;
			continue;
		}
		ASSERT_EQ(log.lines.size(), 1u) << r.what;
		// Rejections are logged at severity 1, with the pack path and the reason ending in a
		// period.
		EXPECT_EQ(log.lines[0], "1 Bundlo::CPackSource::mount() [sorrel]: Rejected pack '" + pack + "': " + r.reason + ".")
			<< r.what;
		// The writer refuses such a pack as well and leaves it untouched.
		CBundloContext w;
		w.SetLogSink(&CLogCapture::Sink, &log);
		// OpenWriter answers 0, and the rejected pack's bytes are compared to prove it was not
		// rewritten.
		EXPECT_EQ(w.OpenWriter(pack.c_str(), 0), 0) << r.what;
		EXPECT_EQ(CTempFolder::Read(pack), r.bytes) << r.what;
	}
}

TEST(PackFormat, CorruptEntriesMountButFailToOpenWithAMessage)
{
	CTempFolder t;
	const Bytes good = CompressedEntry("hello hello hello hello");
	Bytes garbage = good;
	// Index 6 lies two bytes into the zlib stream, behind the four-byte size field.
	garbage[6] ^= 0x55;
	std::string noisy(1000, 0);
	for (size_t i = 0; i < noisy.size(); ++i)
		noisy[i] = char(i * i * 7 + (i >> 3));
	Bytes shortStream = CompressedEntry(noisy);
	shortStream.resize(shortStream.size() / 2);
	Bytes longer = CompressedEntry("hello hello hello hello");
	// Byte 0 is the low byte of the little-endian size field. The real content is 23 bytes, so
	// declaring 3 overflows the output and declaring 30 makes the stream end early.
	longer[0] = 3;  // declares fewer bytes than the stream holds
	Bytes fewer = CompressedEntry("hello hello hello hello");
	fewer[0] = 30;  // declares more bytes than the stream holds
	// The ratio row declares 10321 bytes for a 10-byte stream, one more than 10 × 1032. Mode 3
	// with 0xFFFFFFFF shows the same check for the other compressed mode.
	struct SRow
	{
		const char* what;
		Bytes data;
		uint32_t mode;
		std::string message;
	} rows[] = {
		{"unknown mode", Bytes{'x'}, 7, "Bundlo::CPackSource::open() [sorrel]: Entry '\\a' of pack '%s' has the unknown mode 0x00000007."},
		{"stored size below 4", Bytes{1, 0}, 1,
		 "Bundlo::CHandleOfCompressedFile::_fopen() [sorrel]: Corrupt entry 'a': stored size 2 cannot hold its size field."},
		{"zero-length stream", Bytes{10, 0, 0, 0}, 1, "Bundlo::CHandleOfCompressedFile::_fopen() [sorrel]: Uncompress: corrupt data."},
		{"absurd declared size", CBytes().le(0xFFFFFFFF, 4).raw("0123456789").b, 3,
		 "Bundlo::CHandleOfCompressedFile::_fopen() [sorrel]: Corrupt entry 'a': declared size 4294967295 is absurd for a stream of 10 bytes."},
		{"declared size beyond the ratio", CBytes().le(10 * 1032 + 1, 4).raw("0123456789").b, 1,
		 "Bundlo::CHandleOfCompressedFile::_fopen() [sorrel]: Corrupt entry 'a': declared size 10321 is absurd for a stream of 10 bytes."},
		{"corrupt stream", garbage, 1, "Bundlo::CHandleOfCompressedFile::_fopen() [sorrel]: Uncompress: corrupt data."},
		{"truncated stream", shortStream, 1, "Bundlo::CHandleOfCompressedFile::_fopen() [sorrel]: Uncompress: corrupt data."},
		{"stream longer than declared", longer, 1, "Bundlo::CHandleOfCompressedFile::_fopen() [sorrel]: Uncompress: output buffer is too small."},
		{"stream shorter than declared", fewer, 1, "Bundlo::CHandleOfCompressedFile::_fopen() [sorrel]: Uncompress: corrupt data."},
	};
	int n = 0;
	for (const SRow& r : rows) {
		CBytes p;
		// The directory sits right behind the entry data at 16, so its offset is 16 plus the data
		// length. It holds one file "a" covering exactly that data.
		p.plainHeader(16 + r.data.size()).raw(r.data).be(1, 4).plainFile("a", 16, r.data.size(), r.mode);
		const std::string pack = t.Write("corrupt" + std::to_string(n++) + ".pak", p.b);
		CBundloContext c;
		CLogCapture log;
		log.Attach(c);
		ASSERT_TRUE(c.AddPackFile(pack.c_str())) << r.what;
		EXPECT_EQ(List(c), std::vector<std::string>{"a"}) << r.what;
		// Mounting succeeds and "a" is listed; only opening fails, and it fails each time.
		EXPECT_EQ(c.open("a", 0), nullptr) << r.what;
		EXPECT_EQ(c.open("a", 0), nullptr) << r.what;
		// Reported once: the second open falls within the interval.
		std::string expect = "1 " + r.message;
		// The unknown-mode message names the pack, whose path is only known here.
		if (const size_t at = expect.find("%s"); at != std::string::npos)
			expect.replace(at, 2, pack);
		EXPECT_EQ(log.lines, std::vector<std::string>{expect}) << r.what;
	}
}

TEST(PackFormat, RejectionsAreReportedOncePerSourceAndInterval)
{
	// The value is static so that the lambda, which captures nothing, can read and observe each
	// change.
	static uint32_t now = 0;
	Bundlo::CBundloLog log;
	CLogCapture capture;
	log.SetSink(&CLogCapture::Sink, &capture);
	log.SetClock([] { return now; });
	log.Rejection("a.pak", "first a");
	log.Rejection("a.pak", "second a");
	log.Rejection("b.pak", "first b");
	// One millisecond short of the interval, "third a" is still suppressed. "b.pak" was reported
	// independently because each source has its own interval.
	now += Bundlo::kRejectionIntervalMs - 1;
	log.Rejection("a.pak", "third a");
	// At exactly kRejectionIntervalMs after the first report, "fourth a" is let through.
	now += 1;
	log.Rejection("a.pak", "fourth a");
	// Plain messages are not throttled and carry severity 2 for kSeverityError.
	log.Message(Bundlo::kSeverityError, "plain %d", 1);
	log.Message(Bundlo::kSeverityError, "plain %d", 2);
	EXPECT_EQ(capture.lines, (std::vector<std::string>{"1 first a", "1 first b", "1 fourth a", "2 plain 1", "2 plain 2"}));
}
