// Vertex channel data: a sparse side table that holds, for any vertex index
// of a mesh, one 3D vector and one 32-bit value (read back as the vertex's
// index in its vertex buffer). The model loader stores marker points in it
// (weapon, exhaust and destruction points of CFrame::ProcessTriangle), frames
// and meshes merge tables into their own, game code reads the points back by
// index. A table grows to at most kMaxChannelVertices slots; a larger index
// is reported and refused. Copies are deep: each table owns its records.
//
// IVertexDataChannels is the per-instance list of numbered tables (sets)
// that a placed copy of a model keeps beside its frames.
//
// Main thread only; the serial counter of the tables is process-wide.
#pragma once

#include "base/Array.h"
#include "base/Vector3D.h"

#include <cstdint>

class CFrame;
class IBrellVertexBuffer;

// One stored vertex: its vector (null until one is set) and its value.
struct _S_VERTEX_CHANNEL_DATA_ITEM
{
	static constexpr int32_t kUnset = -1;

	_S_VERTEX_CHANNEL_DATA_ITEM() = default;
	_S_VERTEX_CHANNEL_DATA_ITEM(const _S_VERTEX_CHANNEL_DATA_ITEM& source);
	_S_VERTEX_CHANNEL_DATA_ITEM& operator=(const _S_VERTEX_CHANNEL_DATA_ITEM&) = delete;
	virtual ~_S_VERTEX_CHANNEL_DATA_ITEM();

	bool HasValue() const { return m_iValue >= 0; }

	base::SVector3D* m_pVector = nullptr;
	int32_t m_iValue = kUnset;
	uint32_t m_uTypeFlags = 1;
};

// The type flag of a vertex meant for the render list.
constexpr uint32_t kVertexChannelRenderItem = 2;
// The most vertex slots a table holds: what a mesh's 16-bit indices reach.
constexpr uint32_t kMaxChannelVertices = 65536;

struct _C_VERTEX_CHANNEL_DATA
{
	static constexpr uint32_t kInitialCapacity = 16;

	_C_VERTEX_CHANNEL_DATA();
	// A new table (with the next serial number) holding copies of the
	// source's records.
	_C_VERTEX_CHANNEL_DATA(const _C_VERTEX_CHANNEL_DATA& source);
	// Every member, the records as copies of their own.
	_C_VERTEX_CHANNEL_DATA& operator=(const _C_VERTEX_CHANNEL_DATA& source);
	virtual ~_C_VERTEX_CHANNEL_DATA();

	// Empties the table: no render list, no records, every number 0.
	void Initialize();
	// Grows the record table with empty slots up to count (it never shrinks)
	// and makes count the vertex count; false, reported, past the limit.
	bool SetVertCount(uint32_t count, bool flag);
	void AssureCapacity(uint32_t count);
	uint32_t GetVertCount() const { return m_uVertCount; }
	uint32_t GetAppends() const { return m_uAppends; }
	uint32_t GetSerialNumber() const { return m_uSerialNumber; }
	void SetChannel(uint32_t channel) { m_uChannel = channel; }
	uint32_t GetChannel() const { return m_uChannel; }
	void SetFrame(CFrame* frame) { m_pFrame = frame; }
	CFrame* GetFrame() const { return m_pFrame; }
	bool HasRenderItems() const { return m_bHasRenderItems != 0; }

	// Grows the table to index + 1 when needed; with a vector or a value
	// the record is made and they are copied into it.
	void Set(uint32_t index, const base::SVector3D* vector, const int32_t* value);
	// Like Set, unless the vector is null or a record with a value already
	// holds exactly the same vector.
	void SetUNIQUE3D(uint32_t index, const base::SVector3D* vector, const int32_t* value);
	// Null outside the vertex count or where nothing is stored.
	_S_VERTEX_CHANNEL_DATA_ITEM* GetDataItem(uint32_t index) const;
	// The vector of a record with a vector and a value; else null.
	base::SVector3D* GetVector(uint32_t index) const;
	// The record's value, -1 when there is none.
	int32_t GetVertexBufferIndex(uint32_t index) const;
	void AddType(uint32_t index, uint32_t flags);

	// The vertices flagged for the render list, once while it is empty.
	void BuildRenderList();
	void ClearRenderList();
	uint32_t GetRenderListSize() const { return m_RenderList.GetSize(); }

	// Every vertex of src with a value (into dst, cleared first with clear);
	// with list dst is logged afterwards.
	static void CombineChannel(_C_VERTEX_CHANNEL_DATA* dst, const _C_VERTEX_CHANNEL_DATA* src, bool clear, bool list);
	// Every vertex of src: with its value when set, else its vector alone.
	// The clear flag keeps dst's records, emptied.
	static void CopyChannel(_C_VERTEX_CHANNEL_DATA* dst, const _C_VERTEX_CHANNEL_DATA* src, bool clear, bool list);
	// Logs the records with a vector and a value (category XFILE).
	void list() const;
	// Writing channel data into vertex buffers is not implemented: the
	// listed vertices are only reported, the buffer stays as it is.
	void ApplyToVertexBuffer(IBrellVertexBuffer* buffer);

	const char* GetName() const { return nullptr; }
	void SetName(const char*) {}
	static void ListInstances() {}

private:
	// Clears the render list; with deleteRecords the records go and the
	// vertex count becomes 0, else each record keeps its slot with no value
	// and a zero vector.
	void Clear(bool deleteRecords);
	void DeleteRecords();
	// Combine (only records with a value; clear drops the records) or copy
	// (vectors of records without one too; clear keeps the records, emptied).
	static void Merge(_C_VERTEX_CHANNEL_DATA* dst, const _C_VERTEX_CHANNEL_DATA* src, bool clear, bool list,
	                  bool withoutValues);
	void CopyRecordsFrom(const _C_VERTEX_CHANNEL_DATA& source);

	uint32_t m_uSerialNumber;
	uint8_t m_bHasRenderItems = 0;
	uint32_t m_uChannel = 0;
	base::TArray<_S_VERTEX_CHANNEL_DATA_ITEM*> m_Records{kInitialCapacity};
	base::TArray<uint32_t> m_RenderList{kInitialCapacity};
	uint32_t m_uVertCount = 0;
	uint32_t m_uAppends = 0;
	CFrame* m_pFrame = nullptr;
};

// Numbered sets of vertex channel data of one placed copy; one set is the
// selected one.
class IVertexDataChannels
{
public:
	virtual ~IVertexDataChannels() = default;
	// The selected set's vector of the channel and its vertex index; null
	// (index -1) when the set has no vertex there.
	virtual base::SVector3D* GetVertexPos(uint32_t channel, int32_t* index) = 0;
	// Copies the position into the channel of the selected set, which gets
	// the index when it has no such channel yet (reported without index).
	virtual void SetVertexPos(uint32_t channel, const base::SVector3D* position, const int32_t* index) = 0;
	virtual void SetVertexPosUnique(uint32_t channel, const base::SVector3D* position, const int32_t* index) = 0;
	virtual int32_t GetVertexIndex(uint32_t channel) = 0;
	// Selects the set, making it (numbered after itself) when missing; null,
	// reported, outside 0..kMaxChannelSets - 1.
	virtual _C_VERTEX_CHANNEL_DATA* SelectChannels(int32_t set) = 0;
	virtual _C_VERTEX_CHANNEL_DATA* GetChannels(int32_t set) = 0;
	virtual _C_VERTEX_CHANNEL_DATA* GetSelectedChannels() = 0;
	virtual void CopyChannels(int32_t to, int32_t from) = 0;
	virtual void Clear() = 0;

	static constexpr int32_t kMaxChannelSets = 64;
};

class CVertexDataChannels final : public IVertexDataChannels
{
public:
	static constexpr uint32_t kInitialCapacity = 1;

	CVertexDataChannels() = default;
	CVertexDataChannels(const CVertexDataChannels&) = delete;
	CVertexDataChannels& operator=(const CVertexDataChannels&) = delete;
	~CVertexDataChannels() override { Clear(); }

	base::SVector3D* GetVertexPos(uint32_t channel, int32_t* index) override;
	void SetVertexPos(uint32_t channel, const base::SVector3D* position, const int32_t* index) override;
	void SetVertexPosUnique(uint32_t channel, const base::SVector3D* position, const int32_t* index) override;
	int32_t GetVertexIndex(uint32_t channel) override;
	_C_VERTEX_CHANNEL_DATA* SelectChannels(int32_t set) override;
	_C_VERTEX_CHANNEL_DATA* GetChannels(int32_t set) override;
	_C_VERTEX_CHANNEL_DATA* GetSelectedChannels() override { return SelectChannels(m_iSelected); }
	void CopyChannels(int32_t to, int32_t from) override;
	void Clear() override;
	uint32_t GetSetCount() const { return m_Sets.GetSize(); }

private:
	base::TArray<_C_VERTEX_CHANNEL_DATA*> m_Sets{kInitialCapacity};
	int32_t m_iSelected = 0;
};
