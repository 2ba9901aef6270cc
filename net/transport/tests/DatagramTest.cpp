/*
 * Checks the datagram wire format from both ends: the XOR checksum kept in the first two bytes,
 * the reader's walk over ack and data blocks with the error it stops on for each malformed shape,
 * the writer's size limits, and the inflation of compressed payloads. Datagrams are built with the
 * nettest helpers, and the reader's output is compared against what was put in.
 */
#include "net/transport/tests/NetTestUtil.h"

#include <zlib.h>

using nettest::AckBlock;
using nettest::Bytes;
using nettest::Concat;
using nettest::DataBlock;
using nettest::Datagram;

TEST(DatagramFormat, Checksum)
{
	// Each row skips the first two bytes, where the sum is stored, and XORs the rest as
	// little-endian 16-bit words; an odd last byte counts alone as a low byte, as the 0x7E row
	// shows.
	struct { Bytes datagram; uint16_t sum; } rows[] = {
		{{0, 0, 1, 2, 3, 4, 5}, 0x0607},  // 0x0201 ^ 0x0403 ^ 0x0005
		{{0, 0}, 0},
		{{0xAA, 0xBB, 0x7E}, 0x7E},
		{{0xAA, 0xBB, 0x34, 0x12}, 0x1234},
	};
	for (const auto& r : rows)
		EXPECT_EQ(DatagramChecksum(r.datagram.data(), static_cast<int>(r.datagram.size())), r.sum);
	// Datagram() puts the body's sum in front of it, low byte first, so 0x0607 is stored as 07 06.
	const Bytes d = Datagram({1, 2, 3, 4, 5});
	EXPECT_EQ(d[0], 0x07);  // little-endian
	EXPECT_EQ(d[1], 0x06);

	// Longer datagrams take the eight-bytes-at-a-time path: the same sum as
	// word by word, for every length and tail.
	Bytes big(kDatagramBytes);
	for (size_t i = 0; i < big.size(); ++i)
		big[i] = static_cast<uint8_t>(i * 131 + 7);
	// Lengths put the part after the two checksum bytes at a multiple of eight (10, 18), one past
	// it (11, 19) or one short of it (17), up to the full datagram.
	for (int size : {10, 11, 17, 18, 19, 25, 41, 999, kDatagramBytes - 1, kDatagramBytes}) {
		uint16_t expected = 0;
		// The reference sum is built word by word; at an odd size the last byte is paired with
		// zero.
		for (int i = kChecksumBytes; i < size; i += 2)
			expected ^= static_cast<uint16_t>(big[i] | (i + 1 < size ? big[i + 1] << 8 : 0));
		EXPECT_EQ(DatagramChecksum(big.data(), size), expected) << size;
	}
}

TEST(DatagramFormat, ReaderTakesWellFormedBlocks)
{
	// Ack (count 9: 2 bitmap bytes, 7 bytes with the type byte... plus base
	// and count), unreliable, then ack again.
	const Bytes ack = AckBlock(10, 9, {0x40, 0x80});
	// The type byte and seven more, ending in the two bitmap bytes that nine entries need.
	ASSERT_EQ(ack.size(), 1u + 7u);
	const Bytes d = Datagram(Concat({ack, DataBlock(BLOCK_UNRELIABLE, 7, {1, 2}), AckBlock(3, 0, {})}));
	CDatagramReader reader(d.data(), static_cast<int>(d.size()));
	SDatagramBlock b{};
	ASSERT_TRUE(reader.Next(b));
	EXPECT_EQ(b.type, BLOCK_ACK);
	EXPECT_EQ(b.base, 10u);
	EXPECT_EQ(b.count, 9);
	// The bitmap is read high bit first: 0x40 marks entry 1, 0x80 in the second byte marks entry
	// 8, and entry 0 is clear.
	EXPECT_TRUE(b.AckBit(1));
	EXPECT_FALSE(b.AckBit(0));
	EXPECT_TRUE(b.AckBit(8));
	ASSERT_TRUE(reader.Next(b));
	EXPECT_EQ(b.type, BLOCK_UNRELIABLE);
	EXPECT_EQ(b.id, 7u);
	EXPECT_EQ(b.length, 2);
	EXPECT_EQ(b.payload[1], 2);
	ASSERT_TRUE(reader.Next(b));
	EXPECT_EQ(b.base, 3u);
	EXPECT_FALSE(reader.Next(b));
	EXPECT_EQ(reader.Error(), DATAGRAM_OK);
	EXPECT_TRUE(DatagramHoldsData(d.data(), static_cast<int>(d.size())));
}

TEST(DatagramFormat, ReaderRejectsWhatDoesNotFit)
{
	const Bytes reliable = DataBlock(BLOCK_RELIABLE, 1, {9, 9});
	// Every row expects DatagramHoldsData to be false, even the empty body and the lone ack, which
	// carry no data block. A reliable block must end exactly where the datagram ends, so one byte
	// more or one less gives its own error.
	struct { Bytes body; EDatagramError error; } rows[] = {
		{{}, DATAGRAM_OK},
		{AckBlock(1, 0, {}), DATAGRAM_OK},
		{{BLOCK_ACK, 0, 0, 0}, DATAGRAM_WRONG_ACK},
		{AckBlock(1, 9, {0xFF}), DATAGRAM_WRONG_ACK},                  // bitmap cut short
		{Concat({reliable, {0}}), DATAGRAM_WRONG_RELIABLE_END},        // one byte more
		{Bytes(reliable.begin(), reliable.end() - 1), DATAGRAM_WRONG_RELIABLE_END},
		{{BLOCK_RELIABLE, 0, 0, 0}, DATAGRAM_WRONG_RELIABLE},
		{{BLOCK_RELIABLE, 0, 0, 0, 1, 0}, DATAGRAM_WRONG_RELIABLE},     // length 0
		{{BLOCK_RELIABLE, 0, 0, 0, 1, 0x80}, DATAGRAM_WRONG_RELIABLE},  // length field cut short
		{{BLOCK_RELIABLE, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1}, DATAGRAM_WRONG_RELIABLE},
		{{BLOCK_UNRELIABLE, 0, 0, 0, 1, 5, 1}, DATAGRAM_WRONG_UNRELIABLE},
		{{BLOCK_UNRELIABLE, 0, 0}, DATAGRAM_WRONG_UNRELIABLE},
		{{BLOCK_UNRELIABLE, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1}, DATAGRAM_WRONG_UNRELIABLE},
		{{0x83, 1, 2}, DATAGRAM_UNKNOWN_BLOCK},
		{{0x7F}, DATAGRAM_UNKNOWN_BLOCK},
	};
	for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
		const Bytes d = Datagram(rows[i].body);
		CDatagramReader reader(d.data(), static_cast<int>(d.size()));
		SDatagramBlock b{};
		// The reader is run until it stops; the error it stops with is what the row checks.
		while (reader.Next(b)) {
		}
		EXPECT_EQ(reader.Error(), rows[i].error) << "row " << i;
		EXPECT_FALSE(DatagramHoldsData(d.data(), static_cast<int>(d.size()))) << "row " << i;
	}
	// A datagram whose byte 2 is 0x83 is connected; one of 3 whose byte 2 is
	// 3 is an empty unconnected one.
	const Bytes odd = Datagram({0x83});
	EXPECT_FALSE(IsUnconnectedDatagram(odd.data(), 3));
	const Bytes empty = Datagram({3});
	EXPECT_TRUE(IsUnconnectedDatagram(empty.data(), 3));
}

TEST(DatagramFormat, WriterKeepsToTheDatagramSize)
{
	CDatagramWriter w;
	EXPECT_FALSE(w.HasBlocks());
	Bytes payload(kMaxDataPayload, 0x5A);
	EXPECT_TRUE(w.FitsData(kMaxDataPayload));
	EXPECT_FALSE(w.FitsData(kMaxDataPayload + 1));
	ASSERT_TRUE(w.AddData(BLOCK_RELIABLE, 0x01020304, payload.data(), kMaxDataPayload));
	w.Finish();
	// Two checksum bytes, a type byte, a four-byte id and a two-byte length for a payload this
	// long, then the payload.
	EXPECT_EQ(w.Size(), 2 + 1 + 4 + 2 + kMaxDataPayload);
	EXPECT_LE(w.Size(), kDatagramBytes);
	CDatagramReader reader(w.Data(), w.Size());
	SDatagramBlock b{};
	ASSERT_TRUE(reader.Next(b));
	EXPECT_EQ(b.id, 0x01020304u);
	EXPECT_EQ(b.length, kMaxDataPayload);
	// After Finish the first two bytes hold the sum, low byte first, matching DatagramChecksum.
	EXPECT_EQ(DatagramChecksum(w.Data(), w.Size()), static_cast<uint16_t>(w.Data()[0] | w.Data()[1] << 8));

	CDatagramWriter u;
	// An unconnected payload may fill the datagram except for kBroadcastOverhead bytes; one byte
	// more is refused.
	EXPECT_TRUE(u.SetUnconnected(payload.data(), kDatagramBytes - kBroadcastOverhead));
	EXPECT_FALSE(u.SetUnconnected(payload.data(), kDatagramBytes - kBroadcastOverhead + 1));
	const uint8_t ack[kAckBlockMaxBytes] = {BLOCK_ACK};
	CDatagramWriter full;
	full.AddData(BLOCK_UNRELIABLE, 0, payload.data(), kMaxDataPayload);
	// A datagram already holding a maximum data payload has no room left for a maximum-size ack
	// block.
	EXPECT_FALSE(full.AddAck(ack, kAckBlockMaxBytes));
}

TEST(DatagramFormat, CompressedPayloadsInflateIntoOneDatagram)
{
	Bytes plain(1000, 'a');
	// compress reads size as the buffer's capacity and overwrites it with the packed length.
	uLongf size = 2800;
	Bytes packed(size);
	ASSERT_EQ(compress(packed.data(), &size, plain.data(), plain.size()), Z_OK);
	uint8_t out[kDatagramBytes];
	int length = 0;
	EXPECT_EQ(InflatePayload(packed.data(), static_cast<int>(size), out, length), Z_OK);
	EXPECT_EQ(length, 1000);
	// More than a datagram's worth is refused.
	Bytes huge(5000, 'b');
	// The first call left the packed length in size, so it is set back to the capacity.
	size = 2800;
	ASSERT_EQ(compress(packed.data(), &size, huge.data(), huge.size()), Z_OK);
	// A failed inflate leaves length at 0.
	EXPECT_NE(InflatePayload(packed.data(), static_cast<int>(size), out, length), Z_OK);
	EXPECT_EQ(length, 0);
	// These plain bytes are not a zlib stream, so inflating them fails.
	EXPECT_NE(InflatePayload(plain.data(), 10, out, length), Z_OK);
}
