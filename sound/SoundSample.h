// The bytes of one sound file in sample memory of the audio layer, attached
// to its sound-file record ("sndf") as the record's object. IMA ADPCM files
// are decompressed once when loaded; every channel that plays the file shares
// the one block. A failed load leaves the sample empty, and the next play
// request loads again.
//
// Sound files come from mods: the size is capped before anything is
// allocated, a short read is refused, and a refusal of the file's content is
// reported at most once per file per audio::kRefusalLogIntervalMs.
#pragma once

#include "base/Com.h"
#include "engine/gdb/GdbTypes.h"
#include "platform/sound/Audio.h"

#include <cstdint>
#include <memory>

class CSoundSample : public base::IBCom
{
public:
	CSoundSample(std::shared_ptr<audio::IAudioBackend> backend, gdb::PropertyId record);
	~CSoundSample() override;

	// (Re)loads the file of the record from the resource group "Sound";
	// true when the sample holds data afterwards.
	bool Load();
	void Free();

	const void* GetData() const { return m_pSample; }
	uint64_t GetSize() const { return m_uSize; }
	gdb::PropertyId GetRecord() const { return m_idRecord; }
	// Whether a refusal of the content is to be reported now; notes it.
	bool ReportRefusal();
	// The last Load failed on content whose report was held back.
	bool LastFailureQuiet() const { return m_bQuietFailure; }

	// The sample object of a sound-file record, or null.
	static CSoundSample* Of(gdb::PropertyId record);

private:
	// Frees and logs a refusal of the content, unless one was logged lately.
	void Refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));

	std::shared_ptr<audio::IAudioBackend> m_pBackend;
	void* m_pSample = nullptr;
	uint64_t m_uSize = 0;
	gdb::PropertyId m_idRecord;
	bool m_bRefusalReported = false;
	uint32_t m_uRefusalMs = 0;
	bool m_bQuietFailure = false;
};
