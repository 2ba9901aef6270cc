// The file observer: a tick listener that notices that a disk file was
// rewritten and tells the file's change listeners.
//
// On each tick it reads the file's information again and reports a change
// when the last-write time moved forward. It holds one reference on the file
// it observes. Nothing in the engine starts an observation
// (IFile::AddFileChangeListener records nothing), so no change is delivered.
#pragma once

#include "base/File.h"
#include "base/Ticker.h"

#include <cstdint>

namespace bio {

// What the check compares: the operating system's information of a file.
struct SFileInformation
{
	uint32_t attributes;
	int64_t creationTime;   // nanoseconds
	int64_t lastAccessTime;
	int64_t lastWriteTime;
	uint64_t volume;
	uint64_t size;
	uint64_t links;
	uint64_t index;
};

class CFileObserver : public machine::ITickListener
{
public:
	CFileObserver();
	explicit CFileObserver(base::IFile* file);
	virtual ~CFileObserver();

	void OnTick(machine::_TTicker* ticker) override;
	void OnStep(float) override {}

	void SetFile(base::IFile* file);
	base::IFile* GetFile() const { return m_pFile; }
	bool HasChanged() const { return m_bChanged; }
	const SFileInformation& GetInformation() const { return m_Information; }

	CFileObserver(const CFileObserver&) = delete;
	CFileObserver& operator=(const CFileObserver&) = delete;

private:
	// Reads the information of the file's disk path; false when it cannot.
	bool ReadInformation(SFileInformation& out) const;
	// Sets and returns the changed flag.
	bool CheckChanged();

	base::IFile* m_pFile = nullptr;
	SFileInformation m_Information{};
	bool m_bChanged = false;
};

}  // namespace bio
