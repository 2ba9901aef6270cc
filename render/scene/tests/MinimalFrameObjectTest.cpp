// A .x object whose definition asks for a minimal frame: what it forwards to
// the minimal frame, what it refuses, the draw modulo and the static mesh
// pool.
#include "render/scene/ObjectXFile.h"

#include "base/tests/AssertWatch.h"
#include "render/scene/MinimalFrame.h"
#include "render/scene/StaticMeshPool.h"
#include "render/scene/tests/XFileFixtures.h"
#include "render/scene/tests/XObjectFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace xfixture;
using xobject::THandle;


class MinimalFrameObject : public xobject::XObject
{
protected:
	void SetUp() override
	{
		XObject::SetUp();
		MeshInfo("<MeshInfo><_prop bMinimalFrame=\"TRUE\" fResistance=\"1\"/><_tree fResistance=\"1\"/></MeshInfo>");
		prop = Load("prop.x", Frame("Body", kQuad));
		x = X(prop);
		// Unit scale, so the copy's matrix is just the translation written below.
		record.Scale = {1, 1, 1};
		x->CreateInstance(&record);
		*x->GetMatrixPtr(&record, base::MATRIX_WRITE) = scenetest::Translation(5, 0, 0);
		// Transform runs after the matrix is written, so the minimal frame's transposed matrix
		// holds the translation checked later.
		x->Transform(&record);
	}
	// The model goes before the renderer and its material manager.
	void TearDown() override
	{
		prop.reset();
		XObject::TearDown();
	}

	THandle prop;
	CObjectXFile* x = nullptr;
	gdb::T_SGP3DOBJECT record = {};
};

TEST_F(MinimalFrameObject, TheDefinitionMakesAMinimalFrameThatServesTheCopies)
{
	ASSERT_TRUE(x->IsMinimalFrame());
	ASSERT_NE(x->GetMinimalFrame(), nullptr);
	EXPECT_FALSE(x->UsesAnimation());
	EXPECT_FALSE(x->CanUseImpostor());
	// The meshed frame, then the root with the object's collision box.
	ASSERT_EQ(x->GetMinimalFrame()->GetMeshCount(), 2);
	EXPECT_NE(x->GetMinimalFrame()->GetMesh(0), nullptr);
	EXPECT_EQ(x->GetFirstOrientedBoundingCollisionBox(), x->GetRootFrame()->GetCollisionOBBox());
	// A copy's object matrix is the minimal frame's matrix for its InstanceID, and part 0 resolves
	// to the same pointer, as there is one matrix per copy.
	EXPECT_EQ(x->GetMatrixPtr(&record, base::MATRIX_READ), x->GetMinimalFrame()->GetMatrixPtr(record.InstanceID));
	EXPECT_EQ(x->GetPartMatrix(&record, 0, base::MATRIX_READ), x->GetMatrixPtr(&record, base::MATRIX_READ));
	// Transposed, the x translation of 5 sits in row 0, column 3.
	EXPECT_EQ(x->GetMinimalFrame()->GetTransposedMatrixPtr(record.InstanceID)->m[0][3], 5.0f);
	EXPECT_EQ(x->GetFrame(nullptr), x->GetMinimalFrame()->GetFrame(nullptr));

	// Each call names a feature that needs a frame tree; each must raise an assert carrying the
	// given message.
	struct
	{
		const char* message;
		void (*call)(CObjectXFile*, gdb::T_SGP3DOBJECT&);
	} refused[] = {
	    {"SetTexMatrix\nm_bUseMinimalFrame==TRUE", [](CObjectXFile* o, gdb::T_SGP3DOBJECT& r) {
		     o->SetTexMatrix(nullptr, r.InstanceID, nullptr, true);
	     }},
	    {"GetCombinedMatrix not allowed for CMinimalFrame",
	     [](CObjectXFile* o, gdb::T_SGP3DOBJECT& r) { o->GetCombinedMatrix("Body", r.InstanceID); }},
	    {"ReplaceTexture not allowed for CMinimalFrame",
	     [](CObjectXFile* o, gdb::T_SGP3DOBJECT& r) { o->ReplaceTexture(r.InstanceID, "a", "b"); }},
	    {"GetCustomVertexData not allowed for CMinimalFrame",
	     [](CObjectXFile* o, gdb::T_SGP3DOBJECT& r) { o->GetCustomVertexData(r.InstanceID, nullptr); }},
	    {"GetFrameAnimator not allowed for CMinimalFrame",
	     [](CObjectXFile* o, gdb::T_SGP3DOBJECT& r) { o->GetFrameAnimator(r.InstanceID); }},
	};
	for (const auto& row : refused) {
		// A fresh watch per row, so one row's message cannot satisfy another row.
		CAssertWatch watch;
		row.call(x, record);
		EXPECT_TRUE(watch.Contains(row.message)) << row.message << ": " << watch.Last();
	}

	// A frame-tree model of the same database keeps its tree.
	THandle tree = Load("tree.x", Frame("Body", kQuad));
	EXPECT_FALSE(X(tree)->IsMinimalFrame());
	EXPECT_TRUE(X(tree)->UsesAnimation());
}

TEST_F(MinimalFrameObject, OnlyEveryModuloThRequestDraws)
{
	// RenderTree set so Render queues meshes; with a modulo of 3, six requests queue two.
	config.RenderTree = 1;
	config.MinimalFrameModulo = 3;
	config.MinVertices = 32;  // the quad goes to the pre-transformed list
	int drawn = 0;
	for (int i = 0; i < 6; ++i) {
		x->Render(10, 10, &record);
		drawn += Queued();
	}
	EXPECT_EQ(drawn, 2);
	config.MinimalFrameModulo = 0;  // counts as 1
	x->Render(10, 10, &record);
	EXPECT_EQ(Queued(), 1);
	// With RenderTree 0 the request queues nothing.
	config.RenderTree = 0;
	x->Render(10, 10, &record);
	EXPECT_EQ(Queued(), 0);
	// Another damage level shows nothing.
	config.RenderTree = 1;
	x->SetDamageLevel(record.InstanceID, 1);
	x->Render(10, 10, &record);
	EXPECT_EQ(Queued(), 0);
}

TEST_F(MinimalFrameObject, ACopyIsPooledOnceAndStaysPooled)
{
	ASSERT_NE(IStaticMeshPool::createSingleton(), nullptr);
	const uint32_t before = IStaticMesh::MinimalFrames;
	uint32_t handle = 0;
	x->AllocStaticMesh(&handle, &record, 10);
	EXPECT_EQ(handle, 0u);  // minimal frames may not enter the pool yet
	// With minFrame 1 the copy enters the pool, taking one page and raising the MinimalFrames
	// count by one.
	config.MeshPool.minFrame = 1;
	x->AllocStaticMesh(&handle, &record, 10);
	ASSERT_NE(handle, 0u);
	EXPECT_EQ(IStaticMesh::MinimalFrames, before + 1);
	EXPECT_EQ(IStaticMeshPool::Instance()->GetActivePageCount(), 1u);
	// Once pooled, the unchanged copy reports no frame change on each of three frames.
	for (int frame = 0; frame < 3; ++frame)
		EXPECT_FALSE(x->HasFrameChanged(&record, 10)) << frame;
	// Freeing zeroes the handle and returns both the counter and the active page count to their
	// earlier values.
	x->FreeStaticMesh(&handle);
	EXPECT_EQ(handle, 0u);
	EXPECT_EQ(IStaticMesh::MinimalFrames, before);
	EXPECT_EQ(IStaticMeshPool::Instance()->GetActivePageCount(), 0u);
	IStaticMeshPool::deleteSingleton();
}

}  // namespace
