/*
 * Checks the command wire encodings and CCommand: block-length prefixes, multibyte values,
 * big-endian fields and address formatting, then puts and gets in order, cut reads, puts that do
 * not fit, rewrites, loading checks and reads past the end. Wire takes a command's bytes and
 * Loaded reads bytes back as a command from sender 7, so each field can make the round trip
 * through the real encoding.
 */
#include "net/transport/tests/NetTestUtil.h"

#include <cstring>

using nettest::Bytes;
using nettest::CLogWatch;
using nettest::CNetEnvironment;

namespace {

Bytes Wire(const CCommand& c)
{
	return Bytes(c.GetBuffer(), c.GetBuffer() + c.GetLength());
}

CCommand Loaded(const Bytes& bytes)
{
	CCommand c;
	// Sender 7 marks the loaded command, which the copy in FieldsRoundTripInOrder then shows it
	// does not keep.
	EXPECT_TRUE(c.InitFromBuffer(bytes.data(), static_cast<int>(bytes.size()), 7));
	return c;
}

}  // namespace

TEST(CommandWire, BlockLengthPrefixes)
{
	// Values below 255 take one byte; 255 through 65535 take 0xFF and then two big-endian bytes;
	// 65536 cannot be encoded, and a room smaller than the form needed writes nothing.
	struct { uint32_t value; int room; Bytes written; } rows[] = {
		{0, 1, {0x00}},
		{254, 1, {0xFE}},
		{255, 3, {0xFF, 0x00, 0xFF}},
		{65535, 3, {0xFF, 0xFF, 0xFF}},
		{65536, 3, {}},  // cannot be encoded
		{255, 2, {}},    // no room for the long form
		{5, 0, {}},
	};
	for (const auto& r : rows) {
		uint8_t out[3] = {};
		const int n = EncodeBlockLength(r.value, out, r.room);
		EXPECT_EQ(Bytes(out, out + n), r.written) << r.value;
		if (n) {
			uint32_t back = 0;
			EXPECT_EQ(DecodeBlockLength(back, out, n), n);
			EXPECT_EQ(back, r.value);
			// The same bytes less one decode to nothing, so a prefix cut short is never taken for
			// a shorter value.
			EXPECT_EQ(DecodeBlockLength(back, out, n - 1), 0);
		}
	}
}

TEST(CommandWire, MultiByteValues)
{
	// Seven bits per byte, lowest first, with the high bit set while more follow: 300 is 0x12C,
	// whose low bits 0x2C with the high bit give 0xAC and leave 2 for the next byte.
	struct { uint32_t value; Bytes bytes; } rows[] = {
		{0, {0x00}},
		{127, {0x7F}},
		{128, {0x80, 0x01}},
		{300, {0xAC, 0x02}},
		{0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
	};
	for (const auto& r : rows) {
		uint8_t out[kMultiByteMaxBytes];
		const int n = PutMultiByte(r.value, out);
		EXPECT_EQ(Bytes(out, out + n), r.bytes) << r.value;
		EXPECT_EQ(GetMultiByteLength(out, n), n);
		int count = -1;
		EXPECT_EQ(GetMultiByte(out, n, count), r.value);
		EXPECT_EQ(count, n);
		if (n > 1) {  // input that ends before the last group
			EXPECT_EQ(GetMultiByte(out, n - 1, count), 0u);
			EXPECT_EQ(count, 0);
			EXPECT_EQ(GetMultiByteLength(out, n - 1), 0);
		}
	}
}

TEST(CommandWire, AnIllegalMultiByteValueReadsFiveBytesAndConsumesNothing)
{
	CNetEnvironment env;
	CLogWatch log;
	// Every byte has its high bit set: even 0xFFFFFFFF ends within five bytes, so five bytes that
	// all continue form an illegal value.
	const uint8_t bytes[8] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
	int count = -1;
	EXPECT_EQ(GetMultiByte(bytes, 8, count), 5u);
	EXPECT_EQ(count, 0);
	EXPECT_TRUE(log.SawWarning("GetMultiByte: illegal multibyte value"));
	EXPECT_EQ(GetMultiByteLength(bytes, 8), 0);

	// In a command the value reads as 0, the rest of the command is gone.
	CCommand c;
	c.Init(9);
	// A block of length 0 is a single prefix byte, 0, which pop_back removes so that the eight
	// bytes take its place; wire[2] is the low byte of the length, and the new length is 3 + 8 =
	// 11.
	c.PutMem(bytes, 0);
	Bytes wire = Wire(c);
	wire.pop_back();
	wire.insert(wire.end(), bytes, bytes + 8);
	wire[2] = static_cast<uint8_t>(wire.size());
	CCommand loaded = Loaded(wire);
	EXPECT_EQ(loaded.GetMultiByte(), 0u);
	EXPECT_TRUE(loaded.IsMalformed());
	EXPECT_TRUE(loaded.IsAtEnd());
}

TEST(CommandWire, BigEndianAndAddresses)
{
	uint8_t b[4];
	PutBigEndian32(0x01020304u, b);
	EXPECT_EQ(Bytes(b, b + 4), (Bytes{1, 2, 3, 4}));
	EXPECT_EQ(GetBigEndian32(b), 0x01020304u);
	PutBigEndian16(0xBEEF, b);
	EXPECT_EQ(GetBigEndian16(b), 0xBEEF);
	EXPECT_STREQ(FormatIPAddress(0xC0A80001u, 0), "192.168.0.1");
	EXPECT_STREQ(FormatIPAddress(0x7F000001u, 20000), "127.0.0.1:20000");
}

TEST(Command, FieldsRoundTripInOrder)
{
	CCommand c;
	EXPECT_EQ(c.GetLength(), 0);
	EXPECT_EQ(c.GetSender(), -1);
	c.Init(4);
	const uint8_t block254[254] = {1};
	const uint8_t block255[255] = {2};
	c.PutU8(0xAB);
	c.PutU16(0x1234);
	c.PutU32(0xDEADBEEFu);
	c.PutString("name");
	c.PutMem(block254, 254);
	c.PutMem(block255, 255);
	c.PutMultiByte(128);
	// Header 3, u8 1, u16 2, u32 4, "name" with its NUL 5, the 254-byte block with a 1-byte prefix
	// 255, the 255-byte block with a 3-byte prefix 258, and 128 as a multibyte value 2.
	const int length = 3 + 1 + 2 + 4 + 5 + 255 + 258 + 2;
	ASSERT_EQ(c.GetLength(), length);
	// The length field in the header keeps up with each put.
	EXPECT_EQ(GetBigEndian16(c.GetBuffer() + 1), length);
	EXPECT_EQ(c.GetBuffer()[3 + 1 + 2 + 4 + 5], 254);                       // short prefix
	EXPECT_EQ(Bytes(c.GetBuffer() + 3 + 1 + 2 + 4 + 5 + 255, c.GetBuffer() + 3 + 1 + 2 + 4 + 5 + 258),
	          (Bytes{0xFF, 0x00, 0xFF}));                                     // long prefix

	CCommand r = Loaded(Wire(c));
	EXPECT_EQ(r.GetSender(), 7);
	EXPECT_EQ(r.GetId(), 4);
	EXPECT_EQ(r.GetU8(), 0xAB);
	EXPECT_EQ(r.GetU16(), 0x1234);
	EXPECT_EQ(r.GetU32(), 0xDEADBEEFu);
	EXPECT_EQ(r.GetString(), base::CString("name"));
	uint8_t out[300] = {};
	EXPECT_EQ(r.GetMem(out, sizeof out), 254);
	EXPECT_EQ(out[0], 1);
	EXPECT_EQ(r.GetMem(out, sizeof out), 255);
	EXPECT_EQ(out[0], 2);
	EXPECT_EQ(r.GetMultiByte(), 128u);
	EXPECT_TRUE(r.IsAtEnd());
	EXPECT_FALSE(r.IsMalformed());

	// Skips move as the gets do.
	r.ResetRead();
	r.SkipU8();
	r.SkipU16();
	r.SkipU32();
	r.SkipString();
	// Both calls read the block's prefix and skip its bytes, so a GetMem with no destination
	// serves as a skip.
	r.GetMem(nullptr, 0);
	r.GetMem(out, 0);
	r.SkipMultiByte();
	EXPECT_TRUE(r.IsAtEnd());
	EXPECT_FALSE(r.IsMalformed());

	// A copy holds the bytes, not the sender.
	CCommand copy(r);
	EXPECT_EQ(Wire(copy), Wire(c));
	EXPECT_EQ(copy.GetSender(), -1);
	// A copy starts reading after the header.
	EXPECT_EQ(copy.GetReadPos(), 3);
}

TEST(Command, StringsAndBlocksAreCutToTheDestination)
{
	CNetEnvironment env;
	CLogWatch log;
	CCommand c;
	c.Init(1);
	c.PutString("abcdef");
	const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
	c.PutMem(data, 10);
	c.PutU8(0x55);
	char s[4];
	c.ResetRead();
	c.GetString(s, sizeof s);
	EXPECT_STREQ(s, "abc");
	// The string is cut to fit s, but reading moves past all of "abcdef" and its NUL: 3 + 7.
	EXPECT_EQ(c.GetReadPos(), 3 + 7);
	uint8_t small[4] = {};
	// Only four of the ten bytes are copied and a warning is logged, yet all ten are consumed.
	EXPECT_EQ(c.GetMem(small, 4), 4);
	EXPECT_EQ(small[3], 3);
	EXPECT_TRUE(log.SawWarning("Command/GetMem: source length (10) exceeds destination buffer (4), data truncated"));
	EXPECT_EQ(c.GetU8(), 0x55);  // past the whole block
	EXPECT_FALSE(c.IsMalformed());
}

TEST(Command, PutsThatDoNotFitAppendNothing)
{
	CNetEnvironment env;
	CLogWatch log;
	CCommand c;
	// Without Init there is no header, and a put adds nothing.
	c.PutU8(1);  // no header yet
	EXPECT_EQ(c.GetLength(), 0);
	c.Init(2);
	// The string takes kCommandCapacity - 4 characters plus its NUL after the 3 header bytes,
	// which fills the command exactly.
	const std::string big(kCommandCapacity - 3 - 1, 'x');
	c.PutString(big.c_str());
	EXPECT_EQ(c.GetLength(), kCommandCapacity);
	c.PutU8(1);
	c.PutU16(1);
	c.PutU32(1);
	c.PutMem("a", 1);
	c.PutString("");
	c.PutMultiByte(1);
	EXPECT_EQ(c.GetLength(), kCommandCapacity);
	EXPECT_EQ(GetBigEndian16(c.GetBuffer() + 1), kCommandCapacity);
	// Even the one byte of an empty string or of the multibyte 1 would make 1501, so each is
	// refused and logged.
	EXPECT_TRUE(log.SawWarning("PutString: new size 1501 exceeds capacity 1500"));
	EXPECT_TRUE(log.SawWarning("PutMultiByte: new size 1501 exceeds capacity 1500"));
	CCommand d;
	d.Init(2);
	std::vector<uint8_t> block(kBlockLengthLimit, 0);
	d.PutMem(block.data(), static_cast<int>(block.size()));
	// A block of kBlockLengthLimit bytes cannot get a prefix, so nothing is added after the
	// header.
	EXPECT_EQ(d.GetLength(), 3);
}

TEST(Command, SetRewritesInPlaceAndSetMemNeedsTheSameSize)
{
	CNetEnvironment env;
	CLogWatch log;
	CCommand c;
	c.Init(4);
	c.PutU32(1);
	c.PutMem("abc", 3);
	c.PutU8(9);
	const Bytes before = Wire(c);
	c.ResetRead();
	c.SkipU32();
	// A block of another size is not rewritten; the command is left as it was and a warning is
	// logged.
	c.SetMem("xy", 2);
	EXPECT_EQ(Wire(c), before);
	EXPECT_TRUE(log.SawWarning("CCommand/SetMem: len mismatch, current 3 new 2, dropping command"));
	c.ResetRead();
	c.SetU32(0x01020304u);
	c.SetMem("xyz", 3);
	c.SetU8(7);
	c.ResetRead();
	EXPECT_EQ(c.GetU32(), 0x01020304u);
	char s[4] = {};
	EXPECT_EQ(c.GetMem(s, 3), 3);
	EXPECT_EQ(std::string(s, 3), "xyz");
	EXPECT_EQ(c.GetU8(), 7);
	// Setting past the last field marks the command malformed and never grows it.
	c.SetU16(1);  // at the end: changes nothing
	EXPECT_TRUE(c.IsMalformed());
	EXPECT_EQ(c.GetLength(), static_cast<int>(before.size()));
}

TEST(Command, LoadingRejectsWhatCouldNotBeACommand)
{
	CNetEnvironment env;
	struct { Bytes bytes; int available; bool loads; const char* line; } rows[] = {
		{{4, 0, 3}, 3, true, nullptr},                    // no payload
		{{4, 0, 5, 1, 2, 9, 9}, 7, true, nullptr},        // the rest is the next command's
		{{4, 0}, 2, false, "InitFromBuffer: short length 2"},
		{{4, 0, 0}, 3, false, "InitFromBuffer: short length 0"},
		{{4, 0, 1}, 3, false, "InitFromBuffer: short length 1"},
		{{4, 0, 2, 0}, 4, false, "InitFromBuffer: short length 2"},
		{{4, 0, 9, 1}, 4, false, "InitFromBuffer: length 9 exceeds packetsize 4, dropping cmd"},
		{{4, 0x05, 0xDD}, 1501, false, "InitFromBuffer: length 1501 exceeds capacity 1500, dropping cmd"},
	};
	for (const auto& r : rows) {
		net::RejectLog().Reset();
		CLogWatch log;
		Bytes buffer = r.bytes;
		// The buffer is padded with zeros to the byte count the loader is told it may read.
		buffer.resize(static_cast<size_t>(r.available), 0);
		CCommand c;
		EXPECT_EQ(c.InitFromBuffer(buffer.data(), r.available, 3), r.loads) << r.available;
		if (r.loads) {
			EXPECT_EQ(c.GetLength(), GetBigEndian16(buffer.data() + 1));
			EXPECT_EQ(c.GetReadPos(), 3);
		} else {
			EXPECT_EQ(c.GetLength(), 0);
			EXPECT_TRUE(log.SawWarning(r.line)) << r.line << "\n" << log.All();
		}
	}
}

TEST(Command, ReadsPastTheLengthGiveZerosAndMarkTheCommand)
{
	CNetEnvironment env;
	// A command that ends one byte into each field.
	struct { Bytes payload; int field; } rows[] = {
		{{0x01}, 2},        // u16
		{{0x01, 2, 3}, 4},  // u32
		{{'a', 'b'}, 5},    // string without its NUL
		{{0x05, 1, 2}, 6},  // block longer than what is left
		{{0xFF, 0}, 6},     // long block prefix cut short
		{{0x80}, 7},        // multibyte cut short
		{{}, 1},            // u8 at the end
	};
	for (const auto& r : rows) {
		// The length counts the header and the payload, so each field read runs one byte past the
		// command's end.
		Bytes wire{9, 0, static_cast<uint8_t>(3 + r.payload.size())};
		wire.insert(wire.end(), r.payload.begin(), r.payload.end());
		CCommand c = Loaded(wire);
		uint8_t mem[8] = {7, 7};
		char s[8] = "zz";
		uint32_t value = 1;
		switch (r.field) {
		case 1: value = c.GetU8(); break;
		case 2: value = c.GetU16(); break;
		case 4: value = c.GetU32(); break;
		case 5:
			c.GetString(s, sizeof s);
			value = static_cast<uint32_t>(strlen(s));
			break;
		case 6: value = static_cast<uint32_t>(c.GetMem(mem, sizeof mem)); break;
		case 7: value = c.GetMultiByte(); break;
		}
		EXPECT_EQ(value, 0u) << r.field;
		EXPECT_TRUE(c.IsMalformed()) << r.field;
		// A failed read moves the read position to the end, so every later get gives 0 or an empty
		// string and every skip stays put.
		EXPECT_EQ(c.GetReadPos(), c.GetLength()) << r.field;
		EXPECT_EQ(c.GetU32(), 0u);
		EXPECT_EQ(c.GetString(), base::CString(""));
		c.SkipString();
		c.SkipMultiByte();
		c.SkipU32();
		EXPECT_EQ(c.GetReadPos(), c.GetLength()) << r.field;
	}
}

TEST(CommandBuilders, OneBuildingCommandServesEveryBuilder)
{
	CCommand* c = CreateCommand(5);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(Wire(*c), (Bytes{5, 0, 3}));
	// CreateCommand hands back the same object each time, reset to the new id, so a caller must
	// use it before the next builder call.
	EXPECT_EQ(CreateCommand(6), c);
	EXPECT_EQ(c->GetBuffer()[0], 6);
}
