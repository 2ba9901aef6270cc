// Linked into every test program: the environment every test runs in, set
// before main so that it holds for the libraries' first calls too.
#include <cstdlib>

namespace {

struct STestEnvironment
{
	STestEnvironment()
	{
		// OpenAL Soft mixes on its null driver: no test reaches a sound card.
		setenv("ALSOFT_DRIVERS", "null", 1);
		// The source tree, where the tests find their files, however the
		// program was started; a value already set wins.
		setenv("KQ_SOURCE_DIR", KQ_TEST_SOURCE_DIR, 0);
	}
};

const STestEnvironment g_TestEnvironment;

}  // namespace
