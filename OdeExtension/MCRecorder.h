// The recorder: a bounded, time-stamped trail of transformations (position
// and orientation) that game code tracks, with its sampling density and a
// line-graph drawing for debugging. Exported; the control smoother keeps one
// for its history.
//
// - The records are kept oldest first; adding past the maximum count drops
//   the oldest one (one per addition, so a lowered maximum shrinks the trail
//   one record at a time).
// - Time stamps are milliseconds of a 32-bit clock that may wrap.
// - The trail is drawn through the renderer in the universe's user data.
#pragma once

#include "OdeExtension/MCExport.h"

#include <cstdint>
#include <list>

class IMCRecord
{
public:
	struct SRecordData
	{
		uint32_t timeMs;
		uint32_t word;
	};
	// The whole record; its head is the SRecordData.
	struct STransformationRecordData
	{
		SRecordData head;
		float position[4];
		float orientation[4];  // w first
		uint32_t word;
	};

	virtual SRecordData* GetRecordData() = 0;
	virtual STransformationRecordData* GetTransformationRecordData() = 0;
	virtual const float* GetPosition() = 0;
	virtual const float* GetOrientation() = 0;
	virtual void SetPosition(const float* position) = 0;
	virtual void SetOrientation(const float* orientation) = 0;
	virtual ~IMCRecord() = default;
};

class IMCRecordGraph
{
public:
	struct SMCRecordGraphOptions
	{
		float scale[3];  // per component; (1, 1, 1) without options
	};
};

class IMCRecorder
{
public:
	struct SRecordingInfo
	{
		uint32_t count;
		uint32_t durationMs;  // first to last record
		uint32_t averageMs;   // duration / count
		float rate;           // 1000 / average; 0 for an average of 0
		uint32_t total;       // records added since construction
	};

	// time in seconds, or null for the millisecond clock. Null when the
	// maximum count is 0 (the record goes at once).
	virtual IMCRecord* AddRecord(const float* position, const float* orientation, const float* time) = 0;
	// Counted from the oldest; null at or past the count.
	virtual IMCRecord::SRecordData* GetRecordData(unsigned index) = 0;
	virtual IMCRecord::STransformationRecordData* GetTransformationRecordData(unsigned index) = 0;
	virtual unsigned GetMaxRecordCount() const = 0;
	virtual unsigned GetRecordCount() const = 0;
	// With fewer than two records only count and duration are written.
	virtual void GetRecordingInfo(SRecordingInfo& info) = 0;
	virtual void Play(float ignored) = 0;
	virtual void Record() = 0;
	// offset may be null; the points are the positions scaled by the options.
	virtual void Render(const float* offset, const uint32_t& colour, bool markPoints,
	                    const IMCRecordGraph::SMCRecordGraphOptions* options) = 0;
	// Takes effect at the next AddRecord.
	virtual void SetMaxRecordCount(unsigned count) = 0;
	virtual void Stop() = 0;

protected:
	~IMCRecorder() = default;
};

// One record of a recorder.
class CMCRecordEntry : public IMCRecord
{
public:
	CMCRecordEntry() = default;

	SRecordData* GetRecordData() override { return &m_Data.head; }
	STransformationRecordData* GetTransformationRecordData() override { return &m_Data; }
	const float* GetPosition() override { return m_Data.position; }
	const float* GetOrientation() override { return m_Data.orientation; }
	void SetPosition(const float* position) override;
	void SetOrientation(const float* orientation) override;

private:
	STransformationRecordData m_Data = {};
};

class MC_API CMCRecorder : public IMCRecorder
{
public:
	// State bits: the caller's last request.
	static constexpr uint32_t kRecording = 1;
	static constexpr uint32_t kPlaying = 2;
	static constexpr uint32_t kStopped = 4;
	static constexpr unsigned kDefaultMaxRecords = 48;
	static constexpr float kPointMarkSize = 0.05f;

	CMCRecorder();
	CMCRecorder(const CMCRecorder& other);
	CMCRecorder& operator=(const CMCRecorder& other);

	IMCRecord* AddRecord(const float* position, const float* orientation, const float* time) override;
	IMCRecord::SRecordData* GetRecordData(unsigned index) override;
	IMCRecord::STransformationRecordData* GetTransformationRecordData(unsigned index) override;
	unsigned GetMaxRecordCount() const override;
	unsigned GetRecordCount() const override;
	void GetRecordingInfo(SRecordingInfo& info) override;
	void Play(float ignored) override;
	void Record() override;
	void Render(const float* offset, const uint32_t& colour, bool markPoints,
	            const IMCRecordGraph::SMCRecordGraphOptions* options) override;
	void SetMaxRecordCount(unsigned count) override;
	void Stop() override;
	virtual ~CMCRecorder();

	uint32_t GetState() const;
	// Milliseconds from from to to: 0 for a small step backwards, the wrapped
	// difference when the clock went round.
	static uint32_t CalcDeltaTime(const uint32_t& from, const uint32_t& to);

private:
	MC_LOCAL CMCRecordEntry* EntryAt(unsigned index);

	uint32_t m_State = 0;
	std::list<CMCRecordEntry> m_Records;
	uint32_t m_Total = 0;
	uint32_t m_MaxRecords = kDefaultMaxRecords;
};
