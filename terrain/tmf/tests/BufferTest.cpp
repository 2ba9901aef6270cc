// Byte buffers and the registry of modification producers.
#include "base/tests/AssertWatch.h"
#include "terrain/tests/TerrainWorld.h"
#include "terrain/tmf/Buffer.h"
#include "terrain/tmf/TerrainModificationFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// This exposes the allocated size, which CBuffer keeps protected, so the test can check that the
// growing buffer allocates exactly what it holds.
class CInspectedBuffer : public tmf::CGrowingBuffer
{
public:
	CInspectedBuffer() : CGrowingBuffer(false) {}
	uint32_t Capacity() const { return GetBufferSize(); }
};

}  // namespace

TEST(TmfBuffer, SeeksAndReadsStayWithinTheBytesInUse)
{
	// Each byte holds its own index, so a read value shows where it came from.
	uint8_t memory[100] = {};
	for (int i = 0; i < 100; ++i)
		memory[i] = uint8_t(i);
	tmf::CBuffer buffer(memory, 100, 40, true);
	EXPECT_EQ(buffer.GetSize(), 40u);
	// Each row sets a start position with BUFFER_SEEK_SET and gives where the seek should land.
	// All results clamp at 0 or at the 40 bytes in use.
	struct SRow
	{
		uint32_t from;
		tmf::EBufferSeekMode mode;
		uint32_t offset;
		uint32_t to;
	} rows[] = {
	    {0, tmf::BUFFER_SEEK_SET, 50, 40},      {35, tmf::BUFFER_SEEK_FORWARD, 10, 40},
	    {35, tmf::BUFFER_SEEK_BACKWARD, 50, 0}, {10, tmf::BUFFER_SEEK_FORWARD, 5, 15},
	    {10, tmf::BUFFER_SEEK_BACKWARD, 4, 6},  {10, tmf::BUFFER_SEEK_SET, 39, 39},
	};
	for (const SRow& row : rows) {
		buffer.Seek(tmf::BUFFER_SEEK_SET, row.from);
		EXPECT_EQ(buffer.Seek(row.mode, row.offset), row.to) << row.from << " " << row.mode << " " << row.offset;
	}
	CAssertWatch watch;
	// 7 is not a mode, so Seek reports it and leaves the position.
	buffer.Seek(static_cast<tmf::EBufferSeekMode>(7), 3);
	EXPECT_EQ(watch.Last(), "Unknown seek mode.");

	// Ten bytes with five left: refused, nothing copied.
	buffer.Seek(tmf::BUFFER_SEEK_SET, 35);
	// Only the first two bytes are marked; out[0] staying 0xEE shows the refused read copied
	// nothing.
	uint8_t out[10] = {0xEE, 0xEE};
	watch.Reset();
	EXPECT_FALSE(buffer.Read(out, 10));
	EXPECT_EQ(watch.Texts(), std::vector<std::string>{"Read beyond buffer."});
	EXPECT_EQ(out[0], 0xEE);
	EXPECT_EQ(buffer.GetReadPosition(), 35u);
	EXPECT_TRUE(buffer.Read(out, 5));
	// Bytes 35 to 39 were read, so the last one holds 39.
	EXPECT_EQ(out[4], 39);
	// Nothing at the end: reported, and true.
	watch.Reset();
	EXPECT_TRUE(buffer.Read(out, 0));
	// At the end, an empty read triggers both reports yet still succeeds.
	EXPECT_EQ(watch.Texts(), (std::vector<std::string>{"size is 0.", "Eof."}));
	EXPECT_TRUE(buffer.Eof());
}

TEST(TmfBuffer, AppendsUpToTheCapacityAndRefusesReadOnly)
{
	uint8_t memory[100] = {};
	const std::vector<uint8_t> data(61, 7);
	// With 40 bytes in use of 100, 60 bytes are free.
	tmf::CBuffer buffer(memory, 100, 40, false);
	CAssertWatch watch;
	EXPECT_FALSE(buffer.Append(data.data(), 61));
	EXPECT_EQ(watch.Texts(), std::vector<std::string>{"Buffer is full."});
	EXPECT_EQ(buffer.GetSize(), 40u);
	// Byte 40 is still 0, which shows the refused append wrote nothing.
	EXPECT_EQ(memory[40], 0);
	EXPECT_TRUE(buffer.Append(data.data(), 60));
	EXPECT_EQ(buffer.GetSize(), 100u);
	EXPECT_EQ(memory[99], 7);

	tmf::CBuffer readOnly(memory, 100, 10, true);
	watch.Reset();
	EXPECT_FALSE(readOnly.Append(data.data(), 1));
	EXPECT_EQ(watch.Last(), "You cannot append data to this buffer because its read-only.");
	EXPECT_EQ(readOnly.GetSize(), 10u);

	// Set-up checks leave the buffer as it was.
	struct SRow
	{
		void* memory;
		uint32_t size;
		uint32_t used;
		const char* says;
	} rows[] = {
	    {nullptr, 10, 0, "CBuffer::setup() [sorrel]: pBuffer is 0."},
	    {memory, 0, 0,
	     "CBuffer::setup() [sorrel]: This buffer implements a non-growing buffer. A size of 0 is therefore not valid."},
	    {memory, 10, 11, "CBuffer::setup() [sorrel]: bytesUsed > bufferSize."},
	};
	for (const SRow& row : rows) {
		watch.Reset();
		// After each refusal the size stays 10, which shows setup changed nothing.
		EXPECT_FALSE(readOnly.setup(row.memory, row.size, row.used, false)) << row.says;
		EXPECT_EQ(watch.Last(), row.says);
		EXPECT_EQ(readOnly.GetSize(), 10u);
	}
	// reset drops the memory and goes back to read-only, like a default buffer.
	readOnly.reset();
	EXPECT_EQ(readOnly.GetSize(), 0u);
	EXPECT_TRUE(readOnly.IsReadOnly());
}

TEST(TmfBuffer, GrowingBufferGrowsToExactlyWhatItHolds)
{
	CInspectedBuffer buffer;
	const uint8_t data[20] = {1, 2, 3};
	for (uint32_t n : {10u, 20u, 5u})
		EXPECT_TRUE(buffer.Append(data, n));
	EXPECT_EQ(buffer.GetSize(), 35u);
	// The capacity equals the bytes in use, which shows each growth allocated exactly.
	EXPECT_EQ(buffer.Capacity(), 35u);
	uint8_t out[35];
	EXPECT_TRUE(buffer.Read(out, 35));
	EXPECT_EQ(out[10], 1);
	EXPECT_EQ(out[32], 3);

	tmf::CGrowingBuffer readOnly(true);
	CAssertWatch watch;
	EXPECT_FALSE(readOnly.Append(data, 3));
	EXPECT_EQ(watch.Last(), "You cannot append data to this buffer because its read-only.");
}

TEST(TmfFactory, OneProducerPerTypeAndReportsForTheRest)
{
	int released = 0;
	tmf::CTerrainModificationFactory factory;
	// Both producers share one counter, so each Release, by the test or by the factory, adds one.
	auto* first = new CCraterProducer(3, &released);
	auto* second = new CCraterProducer(3, &released);
	EXPECT_TRUE(factory.RegisterModificationProducer(first));
	EXPECT_FALSE(factory.RegisterModificationProducer(second));
	// The refused producer is still the test's to release.
	second->Release();  // the factory did not take it
	EXPECT_EQ(released, 1);
	EXPECT_TRUE(factory.CanHandleTerrainDataType(3, teg::kDataTypeElevation));
	tmf::IModification* made = factory.CreateModification(3);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->GetType(), CCraterModification::kType);
	made->free();

	CAssertWatch watch;
	// Types 4 and 9 are empty. For 255, CanHandleTerrainDataType uses the message that includes
	// the value.
	EXPECT_EQ(factory.CreateModification(4), nullptr);
	EXPECT_FALSE(factory.CanHandleTerrainDataType(0xFF, teg::kDataTypeElevation));
	EXPECT_TRUE(factory.UnRegisterModificationProducer(9));
	EXPECT_FALSE(factory.RegisterModificationProducer(nullptr));
	// The messages follow the calls in order: CreateModification(4),
	// CanHandleTerrainDataType(0xFF), UnRegisterModificationProducer(9), then the null
	// registration.
	EXPECT_EQ(watch.Texts(), (std::vector<std::string>{"Invalid type value.", "Invalid type value FF.",
	                                                   "Invalid type value.", "pProducer is 0."}));
	EXPECT_TRUE(factory.UnRegisterModificationProducer(3));
	EXPECT_EQ(released, 2);
	// The factory releases what it holds when it goes.
	{
		tmf::CTerrainModificationFactory holder;
		// Type 200 is free, and the factory's destructor at the end of the block releases the
		// producer.
		holder.RegisterModificationProducer(new CCraterProducer(200, &released));
	}
	EXPECT_EQ(released, 3);
}
