/*
 * Loads one sound file into memory locked by the backend and keeps it as its game-database
 * record's object; Of finds the sample from the record. Load frees any earlier block, fetches the
 * file from the resource group by the record's name, checks the size, reads the file in full, and
 * for IMA ADPCM WAV swaps in the backend's decompressed copy. Content failures go through Refuse,
 * which frees the block and logs subject to the ReportRefusal timer. A missing or unopenable file
 * is logged every time.
 */
#include "sound/SoundSample.h"

#include "base/AppTimer.h"
#include "base/Assert.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/rsc/RscSystem.h"
#include "sound/SoundData.h"
#include "sound/SoundLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

using sound::kLog;
using sound::kWarn;
constexpr const char* kSoundGroup = "Sound";
// vsnprintf truncates longer refusal messages to this many characters and still terminates them.
constexpr int kRefusalChars = 511;

// The record's file name, "" when it has none.
const char* SampleFileNameOf(gdb::PropertyId record)
{
	const sound::T_SNDFILE* file = sound::SoundFile(record);
	// The filename field has a fixed size; it is used only when a terminator lies inside it.
	return file && memchr(file->filename, 0, sizeof file->filename) ? file->filename : "";
}

}  // namespace

CSoundSample::CSoundSample(std::shared_ptr<audio::IAudioBackend> backend, gdb::PropertyId record)
    : m_pBackend(std::move(backend)), m_idRecord(record)
{
}

CSoundSample::~CSoundSample()
{
	Free();
}

CSoundSample* CSoundSample::Of(gdb::PropertyId record)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	// A record whose object is not a sample yields null through dynamic_cast.
	return db && record ? dynamic_cast<CSoundSample*>(db->GetObject(record)) : nullptr;
}

void CSoundSample::Free()
{
	// The block came from the backend's allocator and goes back to it; without a backend the
	// pointer is only dropped.
	if (m_pSample && m_pBackend)
		m_pBackend->MemFreeLock(m_pSample);
	m_pSample = nullptr;
	m_uSize = 0;
}

bool CSoundSample::ReportRefusal()
{
	const uint32_t now = CAppTimer::GetAppTime();
	if (m_bRefusalReported && now - m_uRefusalMs < audio::kRefusalLogIntervalMs)
		return false;
	m_bRefusalReported = true;
	m_uRefusalMs = now;
	return true;
}

void CSoundSample::Refuse(const char* format, ...)
{
	Free();
	// LastFailureQuiet lets callers tell that this failure was already reported recently.
	m_bQuietFailure = !ReportRefusal();
	if (m_bQuietFailure)
		return;
	char line[kRefusalChars + 1];
	va_list args;
	va_start(args, format);
	vsnprintf(line, sizeof line, format, args);
	va_end(args);
	logging.Log(kWarn, "%s", line);
}

bool CSoundSample::Load()
{
	Free();
	// Cleared first, so early failures (no backend, no file, no open) are never quiet.
	m_bQuietFailure = false;
	if (!m_pBackend)
		return false;
	const char* fileName = SampleFileNameOf(m_idRecord);
	logging.Log(kLog, "  loading sample '%s'", sound::NameOf(m_idRecord));
	rsc::CCbsRscSystem* resources = rsc::RegisteredRscSystem();
	// The file is fetched by the record's name, while the messages show its filename field.
	base::IFile* file = resources ? resources->GetFile(kSoundGroup, sound::NameOf(m_idRecord), nullptr) : nullptr;
	if (!file) {
		logging.Log(kWarn, "  could not obtain file \"%s\" from resource group \"Sound\"", fileName);
		return false;
	}
	base::IFileAccessor* accessor = file->GetFileAccessor();
	base::BrellAssert(accessor == nullptr, "Assertion failed: '%s'.", "NULL != pIFileAccessor");
	if (!accessor)
		return false;
	if (!accessor->Open(base::FILEMODE_READ | base::FILEMODE_BINARY)) {
		logging.Log(kWarn, "  could not open file \"%s\"", fileName);
		accessor->Release();
		return false;
	}

	// The size is checked before anything is allocated.
	const int size = file->GetSize();
	// GetSize returns an int; zero, a negative size or one over the cap is refused before any
	// allocation, and the accessor is closed first.
	if (size <= 0 || static_cast<uint64_t>(size) > audio::kMaxSoundFileBytes) {
		accessor->Close();
		accessor->Release();
		Refuse("  cannot load \"%s\": %d bytes (1 to %llu are read)", fileName, size,
		       static_cast<unsigned long long>(audio::kMaxSoundFileBytes));
		return false;
	}
	m_pSample = m_pBackend->MemAllocLock(static_cast<uint64_t>(size));
	base::BrellAssert(m_pSample == nullptr, "Assertion failed: '%s'.", "NULL != this->sample");
	int got = 0;
	// Read may return fewer bytes than asked, so the loop runs until the file is complete or a
	// read returns no bytes.
	while (m_pSample && got < size) {
		const int n = accessor->Read(static_cast<char*>(m_pSample) + got, size - got);
		if (n <= 0)
			break;
		got += n;
	}
	accessor->Close();
	accessor->Release();
	// A failed allocation returns false without a Refuse call.
	if (!m_pSample)
		return false;
	m_uSize = static_cast<uint64_t>(size);
	if (got != size) {
		Refuse("  cannot load \"%s\": read %d of %d bytes", fileName, got, size);
		return false;
	}

	// Files of any other type are kept exactly as read.
	if (m_pBackend->FileType(m_pSample, m_uSize) != audio::EFileType::ImaAdpcmWav)
		return true;
	audio::SWavInfo info{};
	if (!m_pBackend->WavInfo(m_pSample, m_uSize, &info)) {
		// On WavInfo or decompression failure, Refuse also frees the raw block, so the sample ends
		// empty.
		Refuse("  cannot get sound info from \"%s\": %s", fileName, m_pBackend->LastError());
		return false;
	}
	void* decompressed = nullptr;
	uint64_t decompressedSize = 0;
	if (!m_pBackend->DecompressAdpcm(info, &decompressed, &decompressedSize)) {
		Refuse("  cannot decompress \"%s\": %s", fileName, m_pBackend->LastError());
		return false;
	}
	logging.Log(kLog, "  ima/adpcm sample decompressed, old size %d new size %d", static_cast<int>(m_uSize),
	            static_cast<int>(decompressedSize));
	// The compressed block is freed only after decompression succeeded.
	Free();
	m_pSample = decompressed;
	m_uSize = decompressedSize;
	return true;
}
