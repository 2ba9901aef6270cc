/*
 * Detects rewrites of a file's copy on disk by calling stat on its real path on every tick.
 * SetFile takes a reference on the file and records a baseline. OnTick calls CheckChanged, which
 * re-reads the information and makes it the new baseline; when the last-write time moved forward,
 * OnTick logs and calls the file's OnFileChanged with the application time. A file with no
 * standard disk accessor, or a path that stat cannot read, never reports a change.
 */
#include "base/FileObserver.h"

#include "base/AppTimer.h"
#include "base/Logging.h"
#include "platform/os/Os.h"

#include <string>
#include <sys/stat.h>

namespace bio {

namespace {

int64_t Nanoseconds(const timespec& t)
{
	// Seconds and nanoseconds become one count; e.g. 2 s and 500 ns give 2000000500.
	return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

CFileObserver::CFileObserver() = default;

CFileObserver::CFileObserver(base::IFile* file)
{
	SetFile(file);
}

CFileObserver::~CFileObserver()
{
	if (m_pFile)
		m_pFile->Release();
}

bool CFileObserver::ReadInformation(SFileInformation& out) const
{
	if (!m_pFile)
		return false;
	base::IFileAccessor* accessor = m_pFile->GetFileAccessor();
	if (!accessor)
		return false;
	// Only disk files have a path to observe.
	char path[base::kMaxPath];
	auto* disk = dynamic_cast<base::CStdFileAccessor*>(accessor);
	const bool named = disk && disk->GetRealFileName(path);
	accessor->Release();
	if (!named)
		return false;
	const std::string posix = os::ToPosixPath(path);
	struct stat st{};
	if (posix.empty() || stat(posix.c_str(), &st) != 0)
		return false;
	out.attributes = st.st_mode;
	out.creationTime = Nanoseconds(st.st_ctim);
	out.lastAccessTime = Nanoseconds(st.st_atim);
	out.lastWriteTime = Nanoseconds(st.st_mtim);
	out.volume = st.st_dev;
	out.size = static_cast<uint64_t>(st.st_size);
	out.links = st.st_nlink;
	out.index = st.st_ino;
	return true;
}

void CFileObserver::SetFile(base::IFile* file)
{
	// Passing the same file again leaves its reference count and baseline untouched.
	if (file == m_pFile)
		return;
	if (m_pFile)
		m_pFile->Release();
	m_pFile = file;
	m_Information = {};
	if (m_pFile) {
		ReadInformation(m_Information);
		m_pFile->AddRef();
	}
}

bool CFileObserver::CheckChanged()
{
	SFileInformation now{};
	if (!m_pFile || !ReadInformation(now)) {
		m_bChanged = false;
		return false;
	}
	// Only a later write time counts, but an earlier one still becomes the new baseline.
	const bool changed = m_Information.lastWriteTime < now.lastWriteTime;
	m_Information = now;
	m_bChanged = changed;
	return changed;
}

void CFileObserver::OnTick(machine::_TTicker*)
{
	if (CheckChanged() && m_pFile) {
		logging.Log(base::LOG_INFO, "CFileObserver::OnTick() changed '%s'....",
		            m_pFile->GetFileName() ? m_pFile->GetFileName() : "");
		m_pFile->OnFileChanged(CAppTimer::GetAppTime());
	}
}

}  // namespace bio
