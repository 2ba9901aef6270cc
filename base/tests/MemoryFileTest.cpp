/*
 * Tests an in-memory file and the accessor it hands out. The accessor is reference-counted and
 * must be opened with a mode before it reads or writes. It starts with 256 bytes of capacity and
 * grows when a write runs past it. It seeks from three origins and reports misuse as assertion
 * texts that CAssertWatch captures. SOpened keeps the file, its accessor and the open result
 * together, so each test releases the accessor when it leaves scope. The last test covers
 * CMemExtension, a text buffer with its own read position and a modified flag.
 */
#include "base/MemoryFile.h"

#include "base/tests/AssertWatch.h"
#include "platform/heapwarden/Heapwarden.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// An accessor of a memory file, opened with the given mode.
struct SOpened
{
	// Opens at once but stores the result instead of asserting it, so a test can check a refused
	// open. The tests use mode 1 (writes refused), 2 (reads refused), 64 (both allowed) and 2|32
	// (every write lands at the end).
	explicit SOpened(int mode)
	{
		// The cast reaches CMemFileAccessor members such as GetCapacity, getDataPtr and
		// attachMemory.
		accessor = static_cast<base::CMemFileAccessor*>(file.GetFileAccessor());
		opened = accessor->Open(mode);
	}
	// The destructor body runs before the members are destroyed, so the accessor is released while
	// its file still exists.
	~SOpened() { accessor->Release(); }

	base::CMemFile file;
	base::CMemFileAccessor* accessor;
	// Holds Open's result; it is false, for example, when the accessor was already open.
	bool opened;
};

}  // namespace

// Pins the fixed answers of a fresh file: the name set through SetFileName never comes back, and
// the file does not compare equal to itself.
TEST(MemoryFile, FileAnswers)
{
	base::CMemFile file;
	EXPECT_EQ(file.GetAttributes(), 3);
	EXPECT_EQ(file.GetDataFormat(), base::FILEFORMAT_UNKNOWN);
	EXPECT_TRUE(file.IsWritable());
	EXPECT_FALSE(file.IsEqual(&file));
	EXPECT_EQ(file.GetSize(), 0);
	file.SetFileName("ignored.xml");
	EXPECT_EQ(file.GetFileName(), nullptr);
	EXPECT_EQ(file.GetMemExtension(), nullptr);
	base::IFileAccessor* a = file.GetFileAccessor();
	// GetFileAccessor hands out one reference, which the Release below gives back.
	EXPECT_EQ(a->GetRefCnt(), 1);
	EXPECT_FALSE(a->IsOpen());
	a->Release();
}

TEST(MemoryFile, GrowsInBlocksAndSeeksFromTheEndBackwards)
{
	SOpened m(2);
	ASSERT_TRUE(m.opened);
	// The capacity is 256 right after opening, before anything is written.
	EXPECT_EQ(m.accessor->GetCapacity(), 256u);
	char data[300];
	for (int i = 0; i < 300; ++i)
		data[i] = static_cast<char>(i);
	EXPECT_EQ(m.accessor->Write(data, 300), 300);
	// 300 bytes do not fit in 256, so the capacity grows to 512.
	EXPECT_EQ(m.accessor->GetCapacity(), 512u);  // rounded up, not doubled
	EXPECT_EQ(m.accessor->GetSize(), 300);
	// A write leaves the position at the end of the content, so Eof holds with nothing left to
	// read.
	EXPECT_TRUE(m.accessor->Eof());
	EXPECT_EQ(memcmp(m.accessor->getDataPtr(), data, 300), 0);

	CAssertWatch watch;
	// Each row gives the origin, the offset, the expected return value, the resulting position and
	// the expected report (null means no report). The rows start from size 300 at position 300.
	// Origin 0 sets the offset itself, origin 1 sets size minus offset, and origin 2 adds the
	// offset to the current position. For example, {1, 100} gives 300 - 100 = 200, and {2, -50}
	// gives 300 - 50 = 250. A target outside 0..300 fails and leaves the position unchanged.
	struct { int origin; int offset; int result; int64_t position; const char* text; } rows[] = {
		{1, 100, 1, 200, nullptr},
		{1, 301, 0, 200, "Seek beyond begin of file."},
		{1, -1, 0, 200, "Seek beyond end of file."},
		{1, 0, 1, 300, nullptr},
		{0, 0, 1, 0, nullptr},
		{0, -1, 0, 0, "Seek beyond begin of file."},
		{0, 301, 0, 0, "Seek beyond end of file."},
		{0, 300, 1, 300, nullptr},
		{2, -50, 1, 250, nullptr},
		{2, 51, 0, 250, "Seek beyond end of file."},
		{2, -251, 0, 250, "Seek beyond begin of file."},
		{3, 0, 0, 250, "Invalid position value."},
	};
	for (const auto& r : rows) {
		// Counts the reports before the row, so a row without text can show that it raised none.
		const uint32_t before = watch.Raised();
		EXPECT_EQ(m.accessor->Seek(static_cast<base::ESeekPosition>(r.origin), r.offset), r.result)
			<< r.origin << " " << r.offset;
		EXPECT_EQ(m.accessor->GetPos(), r.position) << r.origin << " " << r.offset;
		if (r.text)
			EXPECT_EQ(watch.Last(), r.text) << r.origin << " " << r.offset;
		else
			EXPECT_EQ(watch.Raised(), before) << r.origin << " " << r.offset;
	}
	// 0x100000010 keeps only its low 32 bits, 0x10, so the position becomes 16.
	EXPECT_EQ(m.accessor->SetPos(0x100000010ll), 1);  // the low 32 bits
	EXPECT_EQ(m.accessor->GetPos(), 16);

	// Writing inside the content overwrites; writing up to the limit is refused.
	EXPECT_EQ(m.accessor->Write("xy", 2), 2);
	// Writing 2 bytes at position 16, inside the 300 bytes of content, overwrites them and leaves
	// the size unchanged.
	EXPECT_EQ(m.accessor->GetSize(), 300);
	EXPECT_EQ(m.accessor->getDataPtr()[16], 'x');
	// (The data is not read when the write is refused.)
	static const char tiny[1] = {0};
	m.accessor->Seek(base::SEEKPOS_END, 0);
	// From the end, 300 + (kMaxMemFileSize - 300) reaches exactly the maximum, which already
	// counts as too large. Nothing is written and the size stays 300.
	EXPECT_EQ(m.accessor->Write(tiny, static_cast<int>(base::kMaxMemFileSize) - 300), 0);
	EXPECT_EQ(watch.Last(), "File would exceed maximum size.");
	EXPECT_EQ(m.accessor->GetSize(), 300);

	// Closing drops the content: afterwards the size is 0 and the data pointer is null.
	m.accessor->Close();
	EXPECT_FALSE(m.accessor->IsOpen());
	EXPECT_EQ(m.accessor->GetSize(), 0);
	EXPECT_EQ(m.accessor->getDataPtr(), nullptr);
}

TEST(MemoryFile, ModesDecideWhatReadsAndWrites)
{
	// A single watch outlives every block, so Last always shows the newest report.
	CAssertWatch watch;
	char buffer[32];
	{
		// Each block opens its own file, so the modes never interact.
		SOpened writeOnly(2);
		EXPECT_EQ(writeOnly.accessor->Write("hello", 5), 5);
		writeOnly.accessor->Seek(base::SEEKPOS_BEGIN, 0);
		EXPECT_EQ(writeOnly.accessor->Read(buffer, 5), 0);
		EXPECT_EQ(watch.Last(), "Files has been opend write only.");
	}
	{
		SOpened readOnly(1);
		EXPECT_EQ(readOnly.accessor->Write("hello", 5), 0);
		EXPECT_EQ(watch.Last(), "Files has been opened read only.");
		EXPECT_EQ(readOnly.accessor->Read(buffer, 5), 0);  // empty: at its end
		EXPECT_EQ(readOnly.accessor->Read(nullptr, 5), 0);
		EXPECT_EQ(watch.Last(), "pData is 0.");
	}
	{
		SOpened update(64);
		EXPECT_EQ(update.accessor->Write("hello world", 11), 11);
		update.accessor->Seek(base::SEEKPOS_BEGIN, 6);
		// 32 bytes are asked for, but only 11 - 6 = 5 remain after position 6.
		EXPECT_EQ(update.accessor->Read(buffer, 32), 5);
		EXPECT_EQ(std::string(buffer, 5), "world");
		EXPECT_EQ(update.accessor->Read(buffer, 32), 0);
		EXPECT_EQ(update.accessor->Write(nullptr, 3), 0);
		EXPECT_EQ(watch.Last(), "pData is 0.");
		// A write of zero bytes returns 0 even with a valid pointer.
		EXPECT_EQ(update.accessor->Write("z", 0), 0);
	}
	{
		SOpened append(2 | 32);
		EXPECT_EQ(append.accessor->Write("0123456789", 10), 10);
		append.accessor->Seek(base::SEEKPOS_BEGIN, 0);
		// With 32 in the mode, the second write still lands at the end despite the seek to 0, so
		// the size is 10 + 10 = 20.
		EXPECT_EQ(append.accessor->Write("abcdefghij", 10), 10);
		EXPECT_EQ(append.accessor->GetSize(), 20);
	}
	{
		base::CMemFile file;
		// This accessor is never opened, so reads, writes and PutString are all refused.
		base::IFileAccessor* closed = file.GetFileAccessor();
		EXPECT_EQ(closed->Write("x", 1), 0);
		EXPECT_EQ(watch.Last(), "File has not been opened.");
		EXPECT_EQ(closed->Read(buffer, 1), 0);
		EXPECT_EQ(watch.Last(), "File has not been opened.");
		EXPECT_EQ(closed->PutString("x"), 0);
		EXPECT_EQ(watch.Last(), "Hey, erst öffnen, dann putten!");
		EXPECT_TRUE(closed->Open(1));
		// Opening is not repeatable: the second Open on an open accessor fails and is reported.
		EXPECT_FALSE(closed->Open(1));
		EXPECT_EQ(watch.Last(), "File has already been opened.");
		closed->Release();
	}
}

TEST(MemoryFile, StringsLinesAndAdoptedMemory)
{
	CAssertWatch watch;
	SOpened m(1);  // PutString ignores the mode
	// Each PutString appends its text without a terminator and returns 1, so "abc" and "def" give
	// 6 bytes.
	EXPECT_EQ(m.accessor->PutString("abc"), 1);
	EXPECT_EQ(m.accessor->PutString("def"), 1);
	EXPECT_EQ(m.accessor->GetSize(), 6);
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.accessor->getDataPtr()), 6), "abcdef");

	// No line reader: reported, and the program goes on.
	char line[16] = "junk";
	// GetString returns 0 and also empties the buffer: "junk" becomes "".
	EXPECT_EQ(m.accessor->GetString(line, 16), 0);
	EXPECT_EQ(watch.Last(), "Implement me.");
	EXPECT_STREQ(line, "");

	m.accessor->attachMemory(nullptr, 4);
	EXPECT_EQ(watch.Last(), "pMemory must not be 0.");
	// The block comes from memory::MemMemory and is never freed here, because attaching hands it
	// to the accessor. The refused attach below frees its own block instead.
	auto* block = static_cast<char*>(memory::MemMemory.Alloc(4));
	memcpy(block, "wxyz", 4);
	m.accessor->attachMemory(block, 4);  // position 6 is past the new content
	EXPECT_EQ(m.accessor->GetSize(), 4);
	// The old position 6 lies past the 4 attached bytes, so it is pulled back to 4, the end.
	EXPECT_EQ(m.accessor->GetPos(), 4);
	EXPECT_TRUE(m.accessor->Eof());
	char out[8];
	EXPECT_EQ(m.accessor->Read(out, 8), 0);
	m.accessor->Seek(base::SEEKPOS_BEGIN, 1);
	// From position 1, only 4 - 1 = 3 of the 8 requested bytes exist.
	EXPECT_EQ(m.accessor->Read(out, 8), 3);
	EXPECT_EQ(std::string(out, 3), "xyz");

	base::CMemFile file;
	// Built directly and never opened, so the accessor refuses to attach, and the block stays the
	// test's to free.
	base::CMemFileAccessor closed(&file);
	auto* other = static_cast<char*>(memory::MemMemory.Alloc(2));
	closed.attachMemory(other, 2);
	EXPECT_EQ(watch.Last(), "Memfile must have been opened before you can attach memory to it.");
	memory::MemMemory.Free(other);
}

TEST(MemoryFile, ReadFromAnotherAccessor)
{
	CAssertWatch watch;
	SOpened source(64);
	source.accessor->Write("payload!", 8);
	source.accessor->Seek(base::SEEKPOS_BEGIN, 0);

	SOpened target(2);
	// The source holds 8 bytes at position 0. After 4 bytes are copied, the source stands at 4.
	EXPECT_EQ(target.accessor->readFromAccessor(source.accessor, 4), 4u);
	EXPECT_EQ(target.accessor->readFromAccessor(source.accessor, 0), 0u);
	// Only 8 - 4 = 4 bytes remain in the source, so a request for 10 fails as a whole. The target
	// keeps size 4, so nothing was appended.
	EXPECT_EQ(target.accessor->readFromAccessor(source.accessor, 10), 0u);
	EXPECT_EQ(watch.Last(), "Failed to read the given number of bytes (10).");
	EXPECT_EQ(target.accessor->GetSize(), 4);
	EXPECT_EQ(target.accessor->readFromAccessor(nullptr, 3), 0u);
	EXPECT_EQ(watch.Last(), "pAccessor is 0.");

	SOpened readOnly(1);
	source.accessor->Seek(base::SEEKPOS_BEGIN, 0);
	// Reading from the source succeeds, but the read-only target refuses the write, and the report
	// names the write.
	EXPECT_EQ(readOnly.accessor->readFromAccessor(source.accessor, 2), 0u);
	EXPECT_EQ(watch.Last(), "Failed to write the given number of bytes (2).");
}

TEST(MemExtension, TextViewWithReadPosition)
{
	bio::CMemExtension text;
	// modify and unmodified set and clear the flag without touching the content.
	EXPECT_FALSE(text.modified());
	text.modify();
	EXPECT_TRUE(text.modified());
	text.unmodified();
	EXPECT_FALSE(text.modified());

	// A fresh buffer gives an empty string and is already at its end.
	EXPECT_STREQ(text.GetData(), "");
	EXPECT_TRUE(text.Eof());
	text.SetContent("hello");
	text.AddChar('!');
	// "hello" plus '!' gives 6 characters available before any read.
	EXPECT_EQ(text.available(), 6);
	EXPECT_STREQ(text.GetString().c_str(), "hello!");

	char buffer[8];
	EXPECT_EQ(text.Read(buffer, 4), 4);
	EXPECT_EQ(std::string(buffer, 4), "hell");
	// After 4 of 6 characters, only 2 remain.
	EXPECT_EQ(text.Read(buffer, 8), 2);
	EXPECT_TRUE(text.Eof());
	EXPECT_EQ(text.Read(buffer, 8), 0);
	EXPECT_EQ(text.Read(nullptr, 8), 0);
	// offset sets an absolute read position: the next read starts at index 1 ("el"), not 6 + 1.
	text.offset(1);
	EXPECT_EQ(text.Read(buffer, 0), 0);
	EXPECT_EQ(text.Read(buffer, 2), 2);
	EXPECT_EQ(std::string(buffer, 2), "el");
	text.offset(-3);  // outside the content: nothing is read
	EXPECT_EQ(text.Read(buffer, 8), 0);
	text.offset(60);
	EXPECT_EQ(text.Read(buffer, 8), 0);

	// The copy keeps its own content: flushing the original leaves the copy with all 6 characters.
	bio::CMemExtension copy = text;
	EXPECT_STREQ(copy.GetData(), "hello!");
	text.flush();
	EXPECT_EQ(text.available(), 0);
	EXPECT_EQ(copy.available(), 6);
}
