// Loading ".v2d" models and their instance slots.
#include "base/tests/AssertWatch.h"
#include "base/InstanceMill.h"
#include "effects/testing/RecordingDevice.h"
#include "effects/vector/VectorObject.h"
#include "engine/gdb/GameRecords.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Loads a model from an in-memory string through LoadBytes. The caller owns the result and must
// call Destroy on it.
C2DVectorObject* Loaded(const std::string& text)
{
	C2DVectorObject* object = Create2DVectorObject();
	object->LoadBytes(text.data(), text.size());
	return object;
}

}  // namespace

TEST(VectorObject, LinesParseAsTheyComeWithMissingFieldsZero)
{
	// One parse case: the text, how many lines it should yield, and the fields of the first line.
	// These are p1's x, p2's x and z, and the colour.
	struct SCase
	{
		const char* text;
		size_t lines;
		float p1x, p2x, p2z;
		uint32_t colour;
	};
	// Fields run p1 x,y,z, p2 x,y,z, a seventh number, then a hex colour. "2,0,0,3" therefore sets
	// p1.x = 2 and p2.x = 3. In "1,2,3,4,5,6,7,…" p2.z is 6, and only the low 32 bits of the
	// colour survive.
	const SCase cases[] = {
	    {"# only a comment\n#another\n", 0, 0, 0, 0, 0},
	    {"0,0,0,1,0,0,0,FFFF0000\n", 1, 0, 1, 0, 0xFFFF0000},
	    {"0,0,0,1,0,0,0,FFFF0000", 1, 0, 1, 0, 0xFFFF0000},         // no line break at the end
	    {"2,0,0,3\n", 1, 2, 3, 0, 0},                              // a short line: the rest is 0
	    {"1,2,3,4,5,6,7,1FFFF00FF\n", 1, 1, 4, 6, 0xFFFF00FF},     // a colour of more than 32 bits
	    {"junk\n", 1, 0, 0, 0, 0},                                  // nothing matches: a zero line
	    {"nan,0,0,1,0,0,0,FF\n1,0,0,inf,0,0,0,FF\n", 0, 0, 0, 0, 0},  // non-finite: dropped
	};
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.text);
		C2DVectorObject* object = Loaded(c.text);
		// ASSERT rather than EXPECT, so Lines()[0] below is only read when the count matched.
		ASSERT_EQ(object->Lines().size(), c.lines);
		if (c.lines) {
			const SLineRecord& r = object->Lines()[0];
			EXPECT_EQ(r.p1[0], c.p1x);
			EXPECT_EQ(r.p2[0], c.p2x);
			EXPECT_EQ(r.p2[2], c.p2z);
			EXPECT_EQ(r.colour, c.colour);
			// Parsed lines always start with no expiry and mode 0, whatever the text held.
			EXPECT_EQ(r.expiry, 0u);
			EXPECT_EQ(r.mode, 0);
		}
		object->Destroy();
	}
}

TEST(VectorObject, LoadsAFileLineByLine)
{
	// Each run rewrites the same temporary file and removes it at the end.
	const std::filesystem::path path = std::filesystem::temp_directory_path() / "kq_vector_model.v2d";
	std::ofstream(path) << "# a red x and a green y\n0,0,0,1,0,0,0,FFFF0000\n0,0,0,0,1,0,0,FF00FF00\n"
	                    << "1,0,0,2,0,0,0,FF" << std::string(400, ' ') << "\n";
	base::CStdFile file(path.c_str());
	C2DVectorObject* object = Create2DVectorObject();
	EXPECT_TRUE(object->Load(&file));
	// The long line is read in two pieces of at most 299 characters; the
	// second matches nothing and is a zero line.
	ASSERT_EQ(object->Lines().size(), 4u);
	// Index 0 is the red line, because the comment line yields nothing. Index 2 is the first piece
	// of the padded line, which still holds all its fields.
	EXPECT_EQ(object->Lines()[2].p2[0], 2.0f);
	// Index 3 is the tail of spaces left after the first piece, so its colour is 0.
	EXPECT_EQ(object->Lines()[3].colour, 0u);
	EXPECT_EQ(object->Lines()[1].colour, 0xFF00FF00u);
	EXPECT_EQ(object->Lines()[1].p2[1], 1.0f);
	object->Destroy();
	std::filesystem::remove(path);
}

TEST(VectorObject, InstanceSlotsAreReused)
{
	C2DVectorObject* object = Create2DVectorObject();
	SVectorInstanceHandle a, b;
	object->CreateInstance(a);
	// The first slot of an empty object is index 0.
	EXPECT_EQ(a.index, 0);
	object->ReleaseInstance(a);
	// Releasing a slot also resets the handle to -1.
	EXPECT_EQ(a.index, -1);
	object->CreateInstance(a);
	// The slot just freed is handed out again before a new one is added.
	EXPECT_EQ(a.index, 0);
	object->CreateInstance(b);
	EXPECT_EQ(b.index, 1);
	EXPECT_EQ(object->InstanceCount(), 2);
	EXPECT_NE(object->GetInstance(b), nullptr);

	// The watch captures assertion reports from here on, so the release above is not counted.
	CAssertWatch watch;
	SVectorInstanceHandle none;
	EXPECT_EQ(object->GetInstance(none), nullptr);
	// The default handle's index prints as 4294967295, that is -1 as an unsigned 32-bit value. The
	// bound [0..2[ reflects the two live slots.
	EXPECT_EQ(watch.Last(), "Index (4294967295) out of bounds ([0..2[).");
	object->ReleaseInstance(none);
	// Both GetInstance and ReleaseInstance report the bad handle, one report each.
	EXPECT_EQ(watch.Raised(), 2u);
	object->Destroy();
}

TEST(VectorObject, TransformReportsOnceAndTheObjectAnswersTypeSeven)
{
	// The flag is static and shared across tests, so it is cleared here. The single report below
	// then belongs to this test.
	C2DVectorObject::TransformReported() = false;
	C2DVectorObject* object = Create2DVectorObject();
	CAssertWatch watch;
	object->Transform(static_cast<S2DVectorInstance*>(nullptr));
	object->Transform(static_cast<S2DVectorInstance*>(nullptr));
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_EQ(watch.Last(), "C2DVectorObject::Transform\n.v2d objects are disabled\nrendering will be skipped");

	uint32_t type = 0;
	C2DVectorObject* self = nullptr;
	object->GetObject(&type, &self);
	EXPECT_EQ(type, 7u);
	EXPECT_EQ(self, object);
	void* out = nullptr;
	// Interface id 1 yields the object itself; any other id writes null.
	object->QueryInterface(1, &out);
	EXPECT_EQ(out, object);
	object->QueryInterface(2, &out);
	EXPECT_EQ(out, nullptr);
	object->QueryInterface(1, nullptr);
	EXPECT_EQ(watch.Last(), "ppInterface is 0.");
	object->Destroy();
}

TEST(VectorObject, AQueuedInstanceDrawsNothingAndABadIndexIsReported)
{
	effectstest::CRecordingDevice device;
	C2DVectorSystem* vectors = new C2DVectorSystem();
	// The object finds the system through the instance mill when its queued instances are
	// rendered.
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, vectors);
	C2DVectorObject* object = Loaded("0,0,0,1,0,0,0,FFFF0000\n");
	SVectorInstanceHandle handle, bad;
	object->CreateInstance(handle);
	object->QueueInstance(handle);
	bad.index = 5;
	object->QueueInstance(bad);
	CAssertWatch watch;
	device.ClearCalls();
	vectors->Render(0);
	EXPECT_TRUE(device.Draws().empty());
	// The bad index is only reported during Render, which is after the watch was created. One
	// instance makes the bound [0..1[.
	EXPECT_EQ(watch.Last(), "Index (5) out of bounds ([0..1[).");
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, nullptr);
	// Once unregistered, only the test's own reference remains, so the single Release below ends
	// the system.
	EXPECT_EQ(vectors->GetRefCnt(), 1);
	vectors->Release();
	object->Destroy();
}

TEST(VectorObject, TheRenderersTypeSevenObjectWorksOnPlacedCopies)
{
	effectstest::CRecordingDevice device;
	C2DVectorSystem* vectors = new C2DVectorSystem();
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, vectors);
	IObjectInterfaceBase* object = Create2DVectorObjectInterface(nullptr);
	ASSERT_NE(object, nullptr);
	base::EFileFormat type = base::FILEFORMAT_UNKNOWN;
	void* self = nullptr;
	object->GetObject(type, &self);
	EXPECT_EQ(type, base::FILEFORMAT_V2D);
	EXPECT_EQ(self, object);
	EXPECT_FALSE(object->IsObjectValid());
	void* basic = nullptr;
	object->QueryInterface(OBJECTINTERFACE_BASE, &basic);
	EXPECT_EQ(basic, object);

	// Each placed copy's InstanceID names its slot; a released slot is reused.
	gdb::T_SGP3DOBJECT a = {}, b = {}, c = {};
	// -1 marks a copy that holds no slot yet.
	a.InstanceID = b.InstanceID = c.InstanceID = -1;
	EXPECT_EQ(object->CreateInstance(&a), 0);
	EXPECT_EQ(object->CreateInstance(&b), 1);
	EXPECT_EQ(b.InstanceID, 1);
	EXPECT_NE(object->GetMatrixPtr(&b, base::MATRIX_READ), nullptr);
	object->DeleteInstance(&a);
	// Slot 0, freed with a, is reused for c.
	EXPECT_EQ(object->CreateInstance(&c), 0);

	// A copy queued by the renderer draws nothing; a bad index is reported.
	CAssertWatch watch;
	object->Render(0.0f, 0.0f, &b);
	device.ClearCalls();
	vectors->Render(0);
	EXPECT_TRUE(device.Draws().empty());
	// b holds a valid slot, so rendering it raises no report.
	EXPECT_FALSE(watch.Contains("out of bounds"));
	gdb::T_SGP3DOBJECT bad = {};
	bad.InstanceID = 9;
	EXPECT_EQ(object->GetMatrixPtr(&bad, base::MATRIX_READ), nullptr);
	EXPECT_EQ(watch.Last(), "Index (9) out of bounds ([0..2[).");

	// The object is destroyed while the system is still registered, and the system is unregistered
	// before it is released.
	object->Destroy();
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, nullptr);
	vectors->Release();
}
