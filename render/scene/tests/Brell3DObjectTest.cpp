/*
 * Checks how an IBrell3DObject handle behaves after loading a file type it has no creator for (a
 * TGA). The load is reported, leaves no loaded object and supports none of the probed interfaces.
 * A query with no out pointer is reported too.
 */
#include "render/scene/Brell3DObject.h"

#include "base/tests/AssertWatch.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <gtest/gtest.h>

namespace {

using Brell3DObject = scenetest::SceneTest;

TEST_F(Brell3DObject, AFileWithoutCreatorLeavesAHandleThatAnswersNothing)
{
	base::CStdFile file("Art\\Textures\\wall.tga");
	IBrell3DObject handle;
	CAssertWatch watch;
	EXPECT_EQ(handle.Load(&file, nullptr), 1);
	EXPECT_TRUE(watch.Contains("Unknown ObjectType 1 for file")) << watch.Last();
	EXPECT_EQ(handle.GetObjectType(), base::FILEFORMAT_TGA);
	EXPECT_EQ(handle.GetLoadedObject(), nullptr);
	for (long id : {1L, 2L, 4L, 13L})
		EXPECT_FALSE(handle.IsInterfaceSupported(id)) << id;
	// out starts non-null, so the check shows that QueryInterface clears it.
	void* out = &handle;
	handle.QueryInterface(1, &out);
	EXPECT_EQ(out, nullptr);
	// type and object start at values GetObjectA would not return, so the checks show it writes
	// neither.
	base::EFileFormat type = base::FILEFORMAT_TXT;
	void* object = &handle;
	handle.GetObjectA(type, &object);
	EXPECT_EQ(type, base::FILEFORMAT_TXT);
	EXPECT_EQ(object, &handle);
}

TEST_F(Brell3DObject, QueryWithoutOutPointerIsReportedAndWritesNothing)
{
	IBrell3DObject handle;
	CAssertWatch watch;
	handle.QueryInterface(1, nullptr);
	EXPECT_TRUE(watch.Saw("ppInterface is 0."));
}

}  // namespace
