#include "base/FileObserver.h"

#include "base/MemoryFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A disk file that can be observed the way a running observation would.
class CObservedFile : public base::CStdFile
{
public:
	CObservedFile(const char* path, bool* deleted) : base::CStdFile(path), m_pDeleted(deleted) {}
	~CObservedFile() override { *m_pDeleted = true; }
	void StartObserving() { m_pObserver = new bio::CFileObserver(this); }
	bio::CFileObserver* Observer() const { return m_pObserver; }

private:
	bool* m_pDeleted;
};

void SetWriteTime(const std::string& path, time_t seconds)
{
	const timespec times[2] = {{seconds, 0}, {seconds, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST(FileObserver, ReportsARewrittenFileOnce)
{
	char pattern[] = "/tmp/kq_observer_XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::string path = std::string(pattern) + "/watched.txt";
	std::ofstream(path) << "one";
	SetWriteTime(path, 1000000);

	auto* file = new base::CStdFile((std::string(pattern) + "\\watched.txt").c_str());
	bio::CFileObserver observer(file);
	EXPECT_EQ(file->GetRefCnt(), 2);
	EXPECT_EQ(observer.GetInformation().size, 3u);

	observer.OnTick(nullptr);
	EXPECT_FALSE(observer.HasChanged());

	std::ofstream(path) << "two and more";
	SetWriteTime(path, 1000100);
	observer.OnTick(nullptr);
	EXPECT_TRUE(observer.HasChanged());
	EXPECT_EQ(observer.GetInformation().size, 12u);
	observer.OnTick(nullptr);
	EXPECT_FALSE(observer.HasChanged());

	// A file that cannot be read keeps the record and reports no change.
	std::filesystem::remove(path);
	observer.OnTick(nullptr);
	EXPECT_FALSE(observer.HasChanged());
	EXPECT_EQ(observer.GetInformation().size, 12u);

	// Memory files have no path to observe.
	base::CMemFile memory;
	observer.SetFile(&memory);
	EXPECT_EQ(file->GetRefCnt(), 1);
	observer.OnTick(nullptr);
	EXPECT_FALSE(observer.HasChanged());
	observer.SetFile(nullptr);
	EXPECT_EQ(memory.GetRefCnt(), 1);
	file->Release();
	std::filesystem::remove_all(pattern);
}

TEST(FileObserver, TheLastOutsideReleaseDestroysTheObserverFirst)
{
	bool deleted = false;
	auto* file = new CObservedFile("$0\\none.txt", &deleted);
	file->StartObserving();
	EXPECT_EQ(file->GetRefCnt(), 2);  // the caller's and the observer's
	EXPECT_EQ(file->Observer()->GetFile(), file);
	file->AddRef();
	file->Release();  // 3 -> 2: the observer stays
	EXPECT_NE(file->Observer(), nullptr);
	EXPECT_FALSE(deleted);
	file->Release();  // 2: the observer goes, and with its reference the file
	EXPECT_TRUE(deleted);
}
