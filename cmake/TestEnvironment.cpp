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
	}
};

const STestEnvironment g_TestEnvironment;

}  // namespace
