/*
 * Keeps a bounded sequence of timestamped position and orientation records, oldest first, and
 * derives duration and rate from the stamps at both ends. Stamps come from an installable clock,
 * falling back to MCMilliseconds, unless AddRecord is given a time in seconds. The state word is a
 * set of flags: Play and Record only set theirs, and Stop clears them. Render draws the records as
 * a scaled, offset polyline through the renderer kept as the universe object's user data.
 */
#include "OdeExtension/MCRecorder.h"

#include "OdeExtension/CMCUniverse.h"
#include "OdeExtension/MCOutput.h"
#include "OdeExtension/MCRecorderClock.h"
#include "OdeExtension/MCReport.h"

#include <cmath>
#include <cstring>

namespace {

// A step backwards shorter than this counts as no time.
constexpr uint32_t kBackwardsLimit = 0x7fffffffu;

// When set, replaces MCMilliseconds for every recorder's stamps.
TMCRecorderClock s_Clock = nullptr;

// Seconds as milliseconds, truncated; what no 32-bit stamp holds is cut.
uint32_t ToMilliseconds(float seconds)
{
	const double ms = static_cast<double>(seconds) * 1000.0;
	// Non-positive and NaN seconds give 0; e.g. 1.5 s gives 1500, and 0.0004 s truncates to 0.
	if (!(ms > 0))
		return 0;
	return ms >= 4294967295.0 ? 0xffffffffu : static_cast<uint32_t>(ms);
}

}  // namespace

void MCSetRecorderClock(TMCRecorderClock clock)
{
	s_Clock = clock;
}

uint32_t MCRecorderMilliseconds()
{
	return s_Clock ? s_Clock() : MCMilliseconds();
}

void CMCRecordEntry::SetPosition(const float* position)
{
	if (position)
		memcpy(m_Data.position, position, 3 * sizeof(float));
}

void CMCRecordEntry::SetOrientation(const float* orientation)
{
	if (orientation)
		memcpy(m_Data.orientation, orientation, sizeof m_Data.orientation);
}

CMCRecorder::CMCRecorder() = default;

CMCRecorder::CMCRecorder(const CMCRecorder& other) = default;

CMCRecorder& CMCRecorder::operator=(const CMCRecorder& other) = default;

CMCRecorder::~CMCRecorder() = default;

uint32_t CMCRecorder::CalcDeltaTime(const uint32_t& from, const uint32_t& to)
{
	if (from <= to)
		return to - from;
	// A larger backwards gap is read as the unsigned counter wrapping: from 0xfffffff0 to 0x10,
	// the subtraction below wraps to 32.
	if (from - to < kBackwardsLimit)
		return 0;
	return to - from;
}

IMCRecord* CMCRecorder::AddRecord(const float* position, const float* orientation, const float* time)
{
	// Counts every call, including records later dropped, for the total in the recording info.
	++m_Total;
	CMCRecordEntry& entry = m_Records.emplace_back();
	entry.GetRecordData()->timeMs = time ? ToMilliseconds(*time) : MCRecorderMilliseconds();
	entry.SetPosition(position);
	entry.SetOrientation(orientation);
	IMCRecord* added = &entry;
	// Only one record is added per call, so at most the single oldest is dropped here.
	if (m_Records.size() > m_MaxRecords) {
		// With a maximum of 0 the new record is the oldest.
		if (&m_Records.front() == &entry)
			added = nullptr;
		m_Records.pop_front();
	}
	return added;
}

CMCRecordEntry* CMCRecorder::EntryAt(unsigned index)
{
	// Walks from the front, so lookup takes time linear in the index; index 0 is the oldest
	// record.
	if (index >= m_Records.size())
		return nullptr;
	auto it = m_Records.begin();
	for (unsigned i = 0; i < index; ++i)
		++it;
	return &*it;
}

IMCRecord::SRecordData* CMCRecorder::GetRecordData(unsigned index)
{
	CMCRecordEntry* entry = EntryAt(index);
	return entry ? entry->GetRecordData() : nullptr;
}

IMCRecord::STransformationRecordData* CMCRecorder::GetTransformationRecordData(unsigned index)
{
	CMCRecordEntry* entry = EntryAt(index);
	return entry ? entry->GetTransformationRecordData() : nullptr;
}

unsigned CMCRecorder::GetMaxRecordCount() const
{
	return m_MaxRecords;
}

unsigned CMCRecorder::GetRecordCount() const
{
	return static_cast<unsigned>(m_Records.size());
}

void CMCRecorder::GetRecordingInfo(SRecordingInfo& info)
{
	info.count = GetRecordCount();
	info.durationMs = 0;
	// With fewer than two records the duration is 0, and the average, rate and total fields are
	// left as they were.
	if (m_Records.size() < 2)
		return;
	info.durationMs = CalcDeltaTime(m_Records.front().GetRecordData()->timeMs, m_Records.back().GetRecordData()->timeMs);
	// Divides by the record count, not the gap count: three stamps from 1000 to 1400 give 400 ms,
	// an average of 133 and a rate of about 7.52 per second.
	info.averageMs = info.durationMs / info.count;
	info.rate = info.averageMs ? 1000.0f / static_cast<float>(info.averageMs) : 0;
	info.total = m_Total;
}

void CMCRecorder::Play(float)
{
	m_State |= kPlaying;
}

void CMCRecorder::Record()
{
	m_State |= kRecording;
}

void CMCRecorder::Stop()
{
	// Play and Record only add their bits, so both can be set together until Stop clears them and
	// sets kStopped.
	m_State = (m_State | kStopped) & ~(kRecording | kPlaying);
}

uint32_t CMCRecorder::GetState() const
{
	return m_State;
}

void CMCRecorder::SetMaxRecordCount(unsigned count)
{
	m_MaxRecords = count;
}

void CMCRecorder::Render(const float* offset, const uint32_t& colour, bool markPoints,
                         const IMCRecordGraph::SMCRecordGraphOptions* options)
{
	IMCUniverse* universe = MCUniverseIfMade();
	CMCObject* object = universe ? universe->GetObject() : nullptr;
	auto* renderer = object ? static_cast<IMCRenderer*>(object->GetUserData()) : nullptr;
	if (!renderer || m_Records.empty())
		return;
	static const float kUnit[3] = {1, 1, 1};
	static const float kNone[3] = {0, 0, 0};
	// Positions are scaled per axis first and then offset: p*s+o.
	const float* s = options ? options->scale : kUnit;
	const float* o = offset ? offset : kNone;
	auto pointOf = [&](CMCRecordEntry& entry, float out[3]) {
		const float* p = entry.GetPosition();
		for (int i = 0; i < 3; ++i)
			out[i] = p[i] * s[i] + o[i];
	};
	// Each record is marked if asked and joined to the next one, so n records draw n-1 lines.
	for (auto it = m_Records.begin(); it != m_Records.end(); ++it) {
		float from[3];
		pointOf(*it, from);
		if (markPoints)
			renderer->MarkPoint(from, kPointMarkSize, colour);
		auto next = std::next(it);
		if (next == m_Records.end())
			break;
		float to[3];
		pointOf(*next, to);
		renderer->DrawLine(from, to, colour);
	}
}
