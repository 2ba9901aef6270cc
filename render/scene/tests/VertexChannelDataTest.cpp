// Vertex channel data: sparse records, merging against copying, deep copies,
// the limit, and the per-copy sets of IVertexDataChannels.
#include "base/tests/AssertWatch.h"
#include "render/scene/VertexChannelData.h"

#include <gtest/gtest.h>

namespace {

const base::SVector3D kA(1, 2, 3), kB(4, 5, 6);

TEST(VertexChannelData, SetGrowsTheTableAndMakesRecordsOnlyForData)
{
	_C_VERTEX_CHANNEL_DATA t;
	t.Set(5, nullptr, nullptr);
	EXPECT_EQ(t.GetVertCount(), 6u);
	EXPECT_EQ(t.GetDataItem(5), nullptr);
	EXPECT_EQ(t.GetVector(5), nullptr);
	EXPECT_EQ(t.GetVertexBufferIndex(5), -1);

	const int32_t seven = 7;
	t.Set(2, &kA, nullptr);  // a vector without a value is not visible
	EXPECT_NE(t.GetDataItem(2), nullptr);
	EXPECT_EQ(t.GetVector(2), nullptr);
	t.Set(2, nullptr, &seven);
	ASSERT_NE(t.GetVector(2), nullptr);
	EXPECT_EQ(*t.GetVector(2), kA);
	EXPECT_EQ(t.GetVertexBufferIndex(2), 7);
	EXPECT_EQ(t.GetVector(6), nullptr);  // outside the count

	// SetUNIQUE3D stores nothing when another record holds the same vector.
	t.SetUNIQUE3D(4, &kA, &seven);
	EXPECT_EQ(t.GetDataItem(4), nullptr);
	t.SetUNIQUE3D(4, &kB, &seven);
	EXPECT_EQ(*t.GetVector(4), kB);
	t.SetUNIQUE3D(3, nullptr, &seven);
	EXPECT_EQ(t.GetDataItem(3), nullptr);

	// Render items.
	t.AddType(4, kVertexChannelRenderItem);
	EXPECT_TRUE(t.HasRenderItems());
	t.BuildRenderList();
	EXPECT_EQ(t.GetRenderListSize(), 1u);
	t.ClearRenderList();
	EXPECT_FALSE(t.HasRenderItems());

	// Past the limit: reported, the table as it was.
	CAssertWatch watch;
	t.Set(kMaxChannelVertices, &kA, &seven);
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_EQ(t.GetVertCount(), 6u);
}

TEST(VertexChannelData, CombineTakesValuedRecordsCopyTakesVectorsToo)
{
	_C_VERTEX_CHANNEL_DATA src;
	const int32_t value = 3;
	src.Set(1, &kA, &value);
	src.Set(4, &kB, nullptr);  // value -1

	_C_VERTEX_CHANNEL_DATA combined, copied;
	_C_VERTEX_CHANNEL_DATA::CombineChannel(&combined, &src, false, true);
	_C_VERTEX_CHANNEL_DATA::CopyChannel(&copied, &src, false, false);
	EXPECT_EQ(combined.GetVertCount(), 2u);
	EXPECT_EQ(*combined.GetVector(1), kA);
	EXPECT_EQ(combined.GetDataItem(4), nullptr);
	EXPECT_EQ(copied.GetVertCount(), 5u);
	ASSERT_NE(copied.GetDataItem(4), nullptr);
	EXPECT_EQ(*copied.GetDataItem(4)->m_pVector, kB);
	EXPECT_EQ(copied.GetVertexBufferIndex(4), -1);
	EXPECT_EQ(combined.GetAppends(), 1u);

	// Copy's clear keeps the records, emptied; combine's clear drops them.
	_C_VERTEX_CHANNEL_DATA empty;
	_C_VERTEX_CHANNEL_DATA::CopyChannel(&copied, &empty, true, false);
	EXPECT_EQ(copied.GetVertCount(), 5u);
	EXPECT_EQ(copied.GetVector(1), nullptr);
	EXPECT_EQ(copied.GetDataItem(1)->m_pVector->x, 0.0f);
	_C_VERTEX_CHANNEL_DATA::CombineChannel(&combined, &empty, true, false);
	EXPECT_EQ(combined.GetVertCount(), 0u);
	_C_VERTEX_CHANNEL_DATA::CombineChannel(nullptr, &src, true, false);  // nothing
}

TEST(VertexChannelData, CopiesAndAssignmentsOwnTheirRecords)
{
	auto* source = new _C_VERTEX_CHANNEL_DATA();
	const int32_t value = 9;
	source->Set(3, &kA, &value);
	_C_VERTEX_CHANNEL_DATA copy(*source);
	_C_VERTEX_CHANNEL_DATA assigned;
	assigned.Set(8, &kB, &value);  // replaced by the assignment
	assigned = *source;
	EXPECT_NE(copy.GetSerialNumber(), source->GetSerialNumber());
	EXPECT_NE(copy.GetDataItem(3), source->GetDataItem(3));
	EXPECT_NE(assigned.GetDataItem(3), source->GetDataItem(3));
	delete source;  // under ASan: a shared record would be used after free below
	EXPECT_EQ(*copy.GetVector(3), kA);
	EXPECT_EQ(*assigned.GetVector(3), kA);
	EXPECT_EQ(assigned.GetVertCount(), 4u);
	_C_VERTEX_CHANNEL_DATA& alias = assigned;
	assigned = alias;
	EXPECT_EQ(*assigned.GetVector(3), kA);
}

TEST(VertexChannelData, SetsOfACopyAreMadeOnSelection)
{
	CVertexDataChannels channels;
	int32_t index = 0;
	EXPECT_EQ(channels.GetVertexPos(2, &index), nullptr);
	EXPECT_EQ(index, -1);
	ASSERT_NE(channels.SelectChannels(1), nullptr);
	EXPECT_EQ(channels.GetSetCount(), 2u);
	EXPECT_EQ(channels.GetChannels(0), nullptr);  // an empty place
	const int32_t five = 5;
	channels.SetVertexPos(2, &kA, &five);
	EXPECT_EQ(*channels.GetVertexPos(2, &index), kA);
	EXPECT_EQ(index, 5);
	channels.SetVertexPos(2, &kB, nullptr);  // the record exists: the position changes
	EXPECT_EQ(*channels.GetVertexPos(2, nullptr), kB);
	channels.CopyChannels(0, 1);
	EXPECT_EQ(*channels.GetChannels(0)->GetVector(2), kB);
	CAssertWatch watch;
	EXPECT_EQ(channels.SelectChannels(-1), nullptr);
	EXPECT_EQ(channels.SelectChannels(IVertexDataChannels::kMaxChannelSets), nullptr);
	EXPECT_EQ(watch.Raised(), 2u);
}

}  // namespace
