// The shared library exports only the names of its interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// The dynamic names a library defines.
std::set<std::string> Exported(const std::string& library)
{
	const std::string command = "nm -D --defined-only -P '" + library + "' 2>&1";
	std::set<std::string> names;
	FILE* pipe = popen(command.c_str(), "r");
	if (!pipe)
		return names;
	char line[1024];
	while (fgets(line, sizeof line, pipe)) {
		char name[512];
		if (sscanf(line, "%511s", name) == 1)
			names.insert(name);
	}
	EXPECT_EQ(pclose(pipe), 0) << command;
	return names;
}

}  // namespace

TEST(MotionCoreLibrary, ExportsOnlyItsInterface)
{
	const std::set<std::string> names = Exported(MOTIONCORE_LIBRARY);
	const std::set<std::string> expected = {
	    "_Z13GetMCUniversev",
	    "dGeomTriMeshSetContactCallback",
	    "dGeomTriMeshGetContactCallback",
	    "dGeomTriMeshSetCombineSphereContacts",
	    "dGeomTriMeshGetMeshData",
	    "dGeomTriMeshDataBuildNoAlloc",
	    "dGeomTriMeshDataGetVertCount",
	    "dGeomTriMeshDataGetFaceCount",
	    "MCCollide",
	    "MCGeomGetAABB",
	    "MCSpaceCollide2",
	    "MCTriMeshDestroy",
	    "MCTriMeshDataDestroy",
	};
	EXPECT_EQ(names, expected);

	// None of them is a name the Open Dynamics Engine defines itself.
	const std::set<std::string> ode = Exported(MOTIONCORE_ODE);
	ASSERT_FALSE(ode.empty());
	for (const std::string& name : names)
		EXPECT_EQ(ode.count(name), 0u) << name;
}
