/*
 * Tests CBitStream over buffers the caller owns. Bits are written and read starting from the top
 * bit of each byte, position and size count bits, reads stop at the attached size, and
 * simple_memcmp compares without moving the position.
 */
#include "base/BitStream.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(BitStream, BitsAreNumberedFromTheTopOfEachByte)
{
	uint8_t buffer[2] = {0, 0};
	base::CBitStream stream;
	// The size is given in bits. A non-const buffer makes the stream writable; the const buffer in
	// the next test makes it read-only.
	stream.attachBuffer(static_cast<void*>(buffer), 16);
	EXPECT_FALSE(stream.isReadOnly());
	const uint8_t oneZeroOne = 0xA0;  // bits 0..2 = 1, 0, 1
	unsigned total = 0;
	// The optional counter is added to, not overwritten: 100 + 8 gives 108 below.
	EXPECT_EQ(stream.writeBits(&oneZeroOne, 3, &total), 3u);
	EXPECT_EQ(buffer[0], 0xA0);
	EXPECT_EQ(total, 3u);
	EXPECT_EQ(stream.getPositionInBits(), 3u);

	// Across the byte boundary, from bit 0 of the source.
	const uint8_t ones[2] = {0xFF, 0xFF};
	EXPECT_EQ(stream.writeBits(ones, 7, &total), 7u);
	// Bits 3..9 are now set. Byte 0 becomes 1011 1111 (0xBF) and byte 1 gets its top two bits,
	// 0xC0.
	EXPECT_EQ(buffer[0], 0xBF);
	EXPECT_EQ(buffer[1], 0xC0);
	EXPECT_EQ(total, 10u);
	// Writing clears as well as sets.
	stream.setPositionInBits(1);
	const uint8_t zero = 0;
	stream.writeBits(&zero, 2);
	// Clearing bits 1 and 2 turns 1011 1111 into 1001 1111 (0x9F).
	EXPECT_EQ(buffer[0], 0x9F);

	stream.setPositionInBits(0);
	uint8_t out[2] = {0x55, 0x55};
	EXPECT_EQ(stream.readBits(out, 10), 10u);
	EXPECT_EQ(out[0], 0x9F);
	EXPECT_EQ(out[1] & 0xC0, 0xC0);
	// Only the top two bits of out[1] are written; the low six bits of 0x55 stay 01 0101 (0x15).
	EXPECT_EQ(out[1] & 0x3F, 0x15);  // bits past the count are left alone
}

TEST(BitStream, TheStreamEndsAtItsSize)
{
	const uint8_t source = 0xC3;
	base::CBitStream stream;
	stream.attachBuffer(static_cast<const void*>(&source), 8);
	EXPECT_TRUE(stream.isReadOnly());
	uint8_t out[2] = {};
	unsigned total = 100;
	// Twelve bits are asked for but only 8 exist, so 8 are read and the stream reaches its end.
	EXPECT_EQ(stream.readBits(out, 12, &total), 8u);
	EXPECT_EQ(out[0], 0xC3);
	EXPECT_EQ(total, 108u);
	EXPECT_TRUE(stream.eof());
	EXPECT_EQ(stream.readBits(out, 1), 0u);

	EXPECT_TRUE(stream.setPositionInBits(8));
	// The position may equal the size but not exceed it, and a refused move keeps the old
	// position.
	EXPECT_FALSE(stream.setPositionInBits(9));
	EXPECT_EQ(stream.getPositionInBits(), 8u);
	EXPECT_EQ(stream.getSizeInBits(), 8u);

	base::CBitStream copy;
	copy = stream;
	EXPECT_EQ(copy.getPositionInBits(), 8u);
	EXPECT_TRUE(copy.isReadOnly());

	stream.detachBuffer();
	EXPECT_EQ(stream.getSizeInBits(), 0u);
	EXPECT_EQ(stream.getPositionInBits(), 0u);
	EXPECT_EQ(stream.readBits(out, 4), 0u);
	// A null buffer is not attached, so the size stays 0.
	stream.attachBuffer(static_cast<void*>(nullptr), 64);
	EXPECT_EQ(stream.getSizeInBits(), 0u);
}

TEST(BitStream, CompareWithoutMoving)
{
	const uint8_t data[2] = {0xB4, 0x80};
	base::CBitStream stream;
	stream.attachBuffer(static_cast<const void*>(data), 12);
	stream.setPositionInBits(2);
	const uint8_t match[2] = {0xD2, 0x00};  // bits 2..11 of data: 1101 0010 00
	const uint8_t differ[2] = {0xD3, 0x00};
	struct { const void* with; unsigned count; int result; } rows[] = {
		{match, 8, 0}, {differ, 8, 1}, {differ, 7, 0}, {match, 10, 0}, {match, 11, 1}, {nullptr, 1, 1},
	};
	// 0xD2 and 0xD3 differ only in the 8th compared bit, so 7 bits still match. Eleven bits reach
	// past the 10 left after position 2 and report a difference, as does a null source.
	for (const auto& r : rows)
		EXPECT_EQ(stream.simple_memcmp(r.with, r.count), r.result) << r.count;
	EXPECT_EQ(stream.getPositionInBits(), 2u);

	base::CBitStream empty;
	// With no buffer attached, a null comparison gives 0 but comparing against real data gives 1.
	EXPECT_EQ(empty.simple_memcmp(nullptr, 3), 0);
	EXPECT_EQ(empty.simple_memcmp(match, 1), 1);
}
