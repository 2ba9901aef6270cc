/*
 * Tests the disk file layer: CStdFile names and data formats, the static path helpers, the mode
 * bits and their fopen text, and CStdFileAccessor opening, reading, writing and seeking. It also
 * covers the line helpers strRead and strWrite, CExtStdFile queries and folder making, and how
 * file objects count references. A fixture makes a temp folder and points the install root at it,
 * so names starting with "$0" land in that folder. The tests check the results through direct
 * streams on slash paths. Failures that raise assertions are caught with CAssertWatch and compared
 * by message.
 */
#include "base/File.h"

#include "base/Global.h"
#include "base/tests/AssertWatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A scratch folder that is also the install root while the test runs.
class FileTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/kq_filetest_XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		dir = pattern;
		// The root is saved here and written back in TearDown, so later tests see the install root
		// they had before.
		savedRoot = base::blGlobal.InstallDirectory0;
		// snprintf cuts a folder path longer than the fixed buffer instead of running past it.
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", dir.c_str());
	}
	void TearDown() override
	{
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", savedRoot.c_str());
		std::error_code error;
		std::filesystem::remove_all(dir, error);
	}
	// Slash path inside the temp folder, for the direct streams only.
	std::string Path(const std::string& name) const { return dir + "/" + name; }
	void WriteBytes(const std::string& name, const std::string& bytes) const
	{
		std::ofstream(Path(name), std::ios::binary) << bytes;
	}
	std::string ReadBytes(const std::string& name) const
	{
		std::ifstream in(Path(name), std::ios::binary);
		std::stringstream s;
		s << in.rdbuf();
		return s.str();
	}

	std::string dir;
	std::string savedRoot;
};

}  // namespace

TEST(FileFormat, ByExtensionWithoutRegardToCase)
{
	// The format comes from the text after the last dot, in any case: "archive.tar.gz" is judged
	// by "gz", and "trailing." by an empty extension.
	struct { const char* name; base::EFileFormat format; } rows[] = {
		{"Grid.XML", base::FILEFORMAT_XML}, {"model.x", base::FILEFORMAT_X}, {"noextension", base::FILEFORMAT_UNKNOWN},
		{"archive.tar.gz", base::FILEFORMAT_UNKNOWN}, {"a.b.tga", base::FILEFORMAT_TGA}, {"p.JPG", base::FILEFORMAT_JPG},
		{"p.bmp", base::FILEFORMAT_BMP}, {"m.gr2", base::FILEFORMAT_GR2}, {"v.V2D", base::FILEFORMAT_V2D},
		{"t.txt", base::FILEFORMAT_TXT}, {"s.wav", base::FILEFORMAT_WAV}, {"s.mp3", base::FILEFORMAT_MP3},
		{"t.dds", base::FILEFORMAT_DDS}, {"b.bld", base::FILEFORMAT_BLD}, {"f.fnc", base::FILEFORMAT_FNC},
		{"trailing.", base::FILEFORMAT_UNKNOWN}, {"", base::FILEFORMAT_UNKNOWN},
	};
	for (const auto& r : rows) {
		base::CStdFile file(r.name);
		EXPECT_EQ(file.GetDataFormat(), r.format) << r.name;
	}
	base::CStdFile file;
	EXPECT_EQ(file.GetDataFormat(), base::FILEFORMAT_UNKNOWN);
	file.SetFileName("x\\y.dds");  // recomputed with the name
	EXPECT_EQ(file.GetDataFormat(), base::FILEFORMAT_DDS);
	EXPECT_EQ(file.GetMagic(), 18u);
}

TEST(FilePaths, NameExtensionAndTitle)
{
	// With a backslash in the path, the name starts after the last backslash even if a slash
	// follows, so "a\\b/c.txt" gives "b/c.txt". With only slashes, it starts after the last slash.
	// The extension is lowered, and the title is the name without its last extension, so "name."
	// keeps its dot.
	struct { const char* path; const char* name; const char* extension; const char* title; } rows[] = {
		{"a\\b/c.txt", "b/c.txt", "txt", "b/c"},
		{"c.txt", "c.txt", "txt", "c"},
		{"x/y/z.Tga", "z.Tga", "tga", "z"},
		{"maps\\Level.Map.XML", "Level.Map.XML", "xml", "Level.Map"},
		{"maps\\name.", "name.", "", "name."},
		{"FILE.TGA", "FILE.TGA", "tga", "FILE"},
		{"plain", "plain", "", "plain"},
		{"f.A_B", "f.A_B", "a_b", "f"},  // only letters are lowered
		{"", "", "", ""},
	};
	char out[base::kMaxPath];
	for (const auto& r : rows) {
		base::CStdFile::GetFileName(r.path, out);
		EXPECT_STREQ(out, r.name) << r.path;
		base::CStdFile::GetFileExtension(r.path, out);
		EXPECT_STREQ(out, r.extension) << r.path;
		base::CStdFile::GetFileTitle(r.path, out);
		EXPECT_STREQ(out, r.title) << r.path;
		base::CStdFile::GetFileTitleA(r.path, out);
		EXPECT_STREQ(out, r.title) << r.path;
	}
	// A path that does not fit a path buffer is refused, not copied past it.
	const std::string longPath = "dir\\" + std::string(300, 'a') + ".txt";
	strcpy(out, "unchanged");
	base::CStdFile::GetFileName(longPath.c_str(), out);
	EXPECT_STREQ(out, "");
	base::CStdFile::GetFileTitle(longPath.c_str(), out);
	EXPECT_STREQ(out, "");
	base::CStdFile::GetFileExtension(longPath.c_str(), out);
	EXPECT_STREQ(out, "");
}

TEST(FileModes, ModeTextAndTheModeOpenedWith)
{
	// The bits are 1 read, 2 write, 8 binary, 16 text, 32 append and 64 plus, while 128 adds no
	// letter. For the fopen mode, append wins over read and write, read with write becomes "r+",
	// and a lone plus becomes "r+". The b and t letters never reach it, and a mode with none of
	// read, write or append gives no fopen mode at all.
	struct { int mode; const char* text; const char* posix; } rows[] = {
		{1, "r", "r"}, {1 | 8, "rb", "r"}, {2, "w", "w"}, {2 | 16, "wt", "w"}, {2 | 32, "wa", "a"},
		{1 | 64, "r+", "r+"}, {2 | 64, "w+", "w+"}, {1 | 2, "rw", "r+"}, {32 | 64, "a+", "a+"},
		{1 | 2 | 8 | 16 | 32 | 64, "rwbta+", "a+"}, {64, "+", "r+"}, {1 | 128, "r", "r"}, {0, "", nullptr},
		{8 | 128, "b", nullptr},
	};
	for (const auto& r : rows) {
		char text[16], posix[4];
		base::CStdFileAccessor::ModeText(r.mode, text);
		EXPECT_STREQ(text, r.text) << r.mode;
		EXPECT_EQ(base::CStdFileAccessor::PosixModeText(r.mode, posix), r.posix != nullptr) << r.mode;
		if (r.posix) {
			EXPECT_STREQ(posix, r.posix) << r.mode;
		}
	}
}

TEST_F(FileTest, OpenReportsFailuresUnlessQuiet)
{
	base::CStdFile missing("$0\\missing.bin");
	base::IFileAccessor* accessor = missing.GetFileAccessor();
	ASSERT_NE(accessor, nullptr);
	EXPECT_EQ(accessor->GetRefCnt(), 1);

	CAssertWatch quiet;
	// Bit 128 keeps a failed open from raising an assertion.
	EXPECT_FALSE(accessor->Open(1 | 8 | 128));
	EXPECT_EQ(quiet.Raised(), 0u);

	CAssertWatch loud;
	EXPECT_FALSE(accessor->Open(1 | 8));
	// The message names the path with "$0" expanded to the temp folder, and the backslash
	// separator is kept.
	EXPECT_EQ(loud.Last(), "error while opening \"" + dir + "\\missing.bin\" : No such file or directory");
	EXPECT_FALSE(accessor->IsOpen());

	// A mode without any access bit opens nothing.
	CAssertWatch noAccess;
	// Binary alone asks for neither read nor write, so the open fails with one assertion.
	EXPECT_FALSE(accessor->Open(8));
	EXPECT_EQ(noAccess.Raised(), 1u);

	base::CStdFile present("$0\\present.bin");
	base::IFileAccessor* writer = present.GetFileAccessor();
	ASSERT_TRUE(writer->Open(2 | 8));
	CAssertWatch twice;
	// Opening an open accessor again fails and leaves the first open in place.
	EXPECT_FALSE(writer->Open(2 | 8));
	EXPECT_EQ(twice.Last(), "File has already been opened.");
	EXPECT_TRUE(writer->IsOpen());
	writer->Release();
	accessor->Release();

	// A path too long for a path buffer is refused before any open.
	base::CStdFile longName(("$0\\" + std::string(300, 'n')).c_str());
	base::IFileAccessor* refused = longName.GetFileAccessor();
	EXPECT_FALSE(refused->Open(2 | 128));
	char buffer[base::kMaxPath];
	// The expanded name would not fit a path buffer, so no real name is given and the buffer is
	// emptied.
	EXPECT_FALSE(static_cast<base::CStdFileAccessor*>(refused)->GetRealFileName(buffer));
	EXPECT_STREQ(buffer, "");
	CAssertWatch nullBuffer;
	EXPECT_FALSE(static_cast<base::CStdFileAccessor*>(refused)->GetRealFileName(nullptr));
	EXPECT_EQ(nullBuffer.Last(), "You are responsibel to set a szBuff[MAX_PATH]");
	refused->Release();
}

TEST_F(FileTest, WriteReadAndSeekWithEachOrigin)
{
	base::CStdFile file("$0\\data.bin");
	// A file not yet on disk reports MISSING, is not writable and has size 0.
	EXPECT_EQ(file.GetAttributes(), base::FILEATTR_MISSING);
	EXPECT_FALSE(file.IsWritable());
	EXPECT_EQ(file.GetSize(), 0);

	base::IFileAccessor* a = file.GetFileAccessor();
	ASSERT_TRUE(a->Open(2 | 8));
	EXPECT_EQ(a->Write("0123456789", 10), 10);
	a->Close();
	EXPECT_EQ(ReadBytes("data.bin"), "0123456789");
	EXPECT_EQ(file.GetAttributes(), base::FILEATTR_READABLE | base::FILEATTR_WRITABLE);
	EXPECT_TRUE(file.IsWritable());
	EXPECT_EQ(file.GetSize(), 10);
	EXPECT_EQ(a->GetSize(), 10);
	EXPECT_EQ(a->GetDataFormat(), base::FILEFORMAT_UNKNOWN);

	ASSERT_TRUE(a->Open(1 | 8));
	char c = 0;
	// Origins 0, 1 and 2 are begin, end and current here, and each adds the offset. From 3, end-4
	// gives 6, then current-2 gives 4 and current+3 gives 7. An unknown origin or a target before
	// 0 is refused with 0, and the position stays at 10.
	struct { int origin; int offset; int result; int64_t position; } rows[] = {
		{0, 3, 1, 3}, {1, -4, 1, 6}, {2, -2, 1, 4}, {2, 3, 1, 7}, {1, 0, 1, 10}, {3, 0, 0, 10}, {-1, 0, 0, 10},
		{0, -1, 0, 10},
	};
	for (const auto& r : rows) {
		EXPECT_EQ(a->Seek(static_cast<base::ESeekPosition>(r.origin), r.offset), r.result) << r.origin << " " << r.offset;
		EXPECT_EQ(a->GetPos(), r.position) << r.origin << " " << r.offset;
	}
	EXPECT_EQ(a->SetPos(6), 1);
	EXPECT_EQ(a->Read(&c, 1), 1);
	EXPECT_EQ(c, '6');
	char rest[16];
	EXPECT_FALSE(a->Eof());
	// Only '7', '8' and '9' remain, so 3 of the 16 bytes asked for arrive. The accessor then
	// reports end of file and a short read.
	EXPECT_EQ(a->Read(rest, 16), 3);
	EXPECT_TRUE(a->Eof());
	EXPECT_TRUE(static_cast<base::CStdFileAccessor*>(a)->HadShortRead());
	// A negative position is refused with 0.
	EXPECT_EQ(a->SetPos(-1), 0);
	a->Release();  // closes

	base::CStdFile same("$0\\data.bin"), other("$0\\other.bin");
	// Equality goes by file name, so a second object on the same path is equal, and a null pointer
	// is not.
	EXPECT_TRUE(file.IsEqual(&same));
	EXPECT_FALSE(file.IsEqual(&other));
	EXPECT_FALSE(file.IsEqual(nullptr));
}

TEST_F(FileTest, LinesCutAtTheBufferAndCarriageReturnsInTextMode)
{
	WriteBytes("lines.txt", "abcdefghij\nabc\ndos\r\nlone\rcr\nlast");
	base::CStdFile file("$0\\lines.txt");
	EXPECT_EQ(file.GetDataFormat(), base::FILEFORMAT_TXT);
	base::IFileAccessor* a = file.GetFileAccessor();

	ASSERT_TRUE(a->Open(1));  // text mode
	char buffer[8];
	// A buffer of 8 holds 7 letters and the zero. A line cut before its line feed returns 0, and
	// the next call goes on where it stopped.
	EXPECT_EQ(a->GetString(buffer, 8), 0);  // seven of ten letters: cut
	EXPECT_STREQ(buffer, "abcdefg");
	EXPECT_EQ(a->GetString(buffer, 8), 1);  // the rest of that line
	EXPECT_STREQ(buffer, "hij\n");
	EXPECT_EQ(a->GetString(buffer, 8), 1);
	EXPECT_STREQ(buffer, "abc\n");
	EXPECT_EQ(a->GetString(buffer, 5), 1);  // CR LF reads as LF and fits
	EXPECT_STREQ(buffer, "dos\n");
	char wide[16];
	EXPECT_EQ(a->GetString(wide, 16), 1);  // a lone CR stays
	EXPECT_STREQ(wide, "lone\rcr\n");
	EXPECT_EQ(a->GetString(wide, 16), 1);  // the last line has no line feed
	EXPECT_STREQ(wide, "last");
	EXPECT_EQ(a->GetString(wide, 16), 0);
	a->Close();

	ASSERT_TRUE(a->Open(1 | 8));  // binary: the bytes as they are
	char all[64];
	// Binary mode gives all 32 bytes. Text mode below gives 31, because the one CR LF pair is read
	// as a single LF while the lone CR stays.
	EXPECT_EQ(a->Read(all, 64), 32);
	a->Close();
	ASSERT_TRUE(a->Open(1));
	EXPECT_EQ(a->Read(all, 64), 31);
	EXPECT_EQ(std::string(all, 31), "abcdefghij\nabc\ndos\nlone\rcr\nlast");
	a->Close();

	// strRead keeps a carriage return, strWrite appends a line feed.
	ASSERT_TRUE(a->Open(1 | 8));
	base::CString line;
	// In binary mode the first read takes "abcdefghij" and the second "abc", each without its line
	// feed.
	for (int k = 0; k < 2; ++k)
		EXPECT_TRUE(base::strRead(a, line));
	EXPECT_STREQ(line.c_str(), "abc");
	EXPECT_TRUE(base::strRead(a, line));
	EXPECT_STREQ(line.c_str(), "dos\r");
	EXPECT_TRUE(base::strRead(a, line));
	// The next line feed ends the fourth line, so the fifth read gets the unterminated "last".
	EXPECT_TRUE(base::strRead(a, line));
	EXPECT_STREQ(line.c_str(), "last");  // the end of the file
	a->Release();

	CAssertWatch watch;
	// A null accessor raises an assertion and reads nothing.
	EXPECT_FALSE(base::strRead(nullptr, line));
	EXPECT_EQ(watch.Last(), "pAccessor is 0.");

	base::CStdFile out("$0\\out.txt");
	base::IFileAccessor* w = out.GetFileAccessor();
	ASSERT_TRUE(w->Open(2));
	EXPECT_TRUE(base::strWrite(w, base::CString("one")));
	EXPECT_EQ(w->PutString("two"), 1);
	w->Release();
	// strWrite added a line feed after "one"; PutString added none after "two".
	EXPECT_EQ(ReadBytes("out.txt"), "one\ntwo");
	base::IFileAccessor* closed = out.GetFileAccessor();
	// An accessor that was never opened cannot be written.
	EXPECT_FALSE(base::strWrite(closed, base::CString("closed")));
	closed->Release();
}

TEST_F(FileTest, QueriesAndFolders)
{
	WriteBytes("five.bin", "12345");
	const std::string folder = dir + "\\sub";
	ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);

	uint32_t size = 0;
	// The optional second argument receives the file's size in bytes.
	EXPECT_TRUE(base::CExtStdFile::IsFile((dir + "\\five.bin").c_str(), &size));
	EXPECT_EQ(size, 5u);
	EXPECT_TRUE(base::CExtStdFile::IsFile((dir + "\\five.bin").c_str()));
	EXPECT_FALSE(base::CExtStdFile::IsFile(folder.c_str(), &size));
	EXPECT_FALSE(base::CExtStdFile::IsFile(folder.c_str()));
	EXPECT_FALSE(base::CExtStdFile::IsFile(static_cast<const char*>(nullptr)));
	EXPECT_FALSE(base::CExtStdFile::IsFile(""));

	EXPECT_TRUE(base::CExtStdFile::IsDir(folder.c_str()));
	// A trailing backslash does not change the answer.
	EXPECT_EQ(base::CExtStdFile::IsDir((folder + "\\").c_str()), base::CExtStdFile::IsDir(folder.c_str()));
	EXPECT_FALSE(base::CExtStdFile::IsDir((dir + "\\five.bin").c_str()));
	EXPECT_FALSE(base::CExtStdFile::IsDir(""));

	// An empty or null path counts as read-only, while an absent file does not.
	EXPECT_TRUE(base::CExtStdFile::IsReadOnly(""));
	EXPECT_TRUE(base::CExtStdFile::IsReadOnly(nullptr));
	EXPECT_FALSE(base::CExtStdFile::IsReadOnly((dir + "\\five.bin").c_str()));
	// With write permission taken away, the same file reads as read-only.
	chmod(Path("five.bin").c_str(), 0444);
	EXPECT_TRUE(base::CExtStdFile::IsReadOnly((dir + "\\five.bin").c_str()));
	EXPECT_FALSE(base::CExtStdFile::IsReadOnly((dir + "\\absent").c_str()));

	// The member forms expand "$0".
	base::CExtStdFile five("$0\\five.bin");
	EXPECT_TRUE(five.IsFile(&size));
	EXPECT_TRUE(five.IsReadOnly());
	EXPECT_FALSE(five.IsDir());

	// The path mixes separators and ends in one. MkDir makes every missing level, as the stat on
	// a/b/c confirms, and succeeds again when the folder already exists.
	base::CExtStdFile deep("$0\\a\\b/c\\");
	EXPECT_FALSE(deep.IsDir());
	EXPECT_TRUE(deep.MkDir());
	EXPECT_TRUE(deep.IsDir());
	struct stat st{};
	EXPECT_EQ(stat(Path("a/b/c").c_str(), &st), 0);
	EXPECT_TRUE(deep.MkDir());  // already there
	base::CExtStdFile blocked("$0\\five.bin\\below");
	// A regular file in the path blocks making a folder below it.
	EXPECT_FALSE(blocked.MkDir());

	// Made from a file: its path, and the caller's reference taken over.
	auto* source = new base::CStdFile("$0\\five.bin");
	base::CExtStdFile taken(source);  // releases source, which deletes it
	// The stored name stays in its "$0" form; only the disk queries expand it.
	EXPECT_STREQ(taken.GetFileName(), "$0\\five.bin");
	EXPECT_TRUE(taken.IsFile());
}

TEST(FileObject, ACopyHasAReferenceCountOfItsOwn)
{
	base::CStdFile original("$0\\x.txt");
	original.AddRef();
	original.AddRef();
	EXPECT_EQ(original.GetRefCnt(), 3);
	auto* copy = new base::CStdFile(original);
	// The copy starts its own count at 1 instead of taking the original's 3, so one Release
	// deletes it.
	EXPECT_EQ(copy->GetRefCnt(), 1);
	EXPECT_STREQ(copy->GetFileName(), "$0\\x.txt");
	EXPECT_EQ(copy->GetDataFormat(), base::FILEFORMAT_TXT);
	EXPECT_TRUE(copy->IsEqual(&original));
	copy->Release();  // deleted at 0, not left at 2

	base::CStdFile assigned;
	assigned.AddRef();
	// Assignment copies the name, but each object keeps its own count: 2 for the target and 3 for
	// the source.
	assigned = original;
	EXPECT_EQ(assigned.GetRefCnt(), 2);
	EXPECT_EQ(original.GetRefCnt(), 3);
	// These Releases undo the AddRefs above and bring both stack objects back to 1, so no count
	// reaches 0 on an object not made with new.
	original.Release();
	original.Release();
	assigned.Release();
}

namespace {

// Counts calls so the test can see that no change is passed on.
class CCountingListener : public base::IFileChangeListener
{
public:
	void OnFileChanged(base::IFile*, unsigned long) override { ++calls; }
	int calls = 0;
};

}  // namespace

TEST(FileObject, ChangeListenersAreNeverRecorded)
{
	base::CStdFile file("$0\\x.txt");
	CCountingListener listener;
	file.AddFileChangeListener(&listener);
	// Adding a listener records nothing, and a change notice reaches no one.
	EXPECT_EQ(file.GetListenerCount(), 0u);
	file.OnFileChanged(5);
	EXPECT_EQ(listener.calls, 0);
	file.RemoveFileChangeListener(&listener);  // absent: nothing
	file.SetObservePeriod(1.0f);               // no ticker: nothing
	// A disk file has no memory extension.
	EXPECT_EQ(file.GetMemExtension(), nullptr);
}
