// The cost of calling into a script: CallFunction with a value format and
// ResultToInt, as the network code calls "OnSynchStep" every step, against
// PyObject_CallFunction on the function held by the caller; and the text
// call ExecPythonString("Run(%ld,%ld)") of every rendered frame.
#include "base/File.h"
#include "bench/BenchDefaults.h"
#include "bench/BenchRatios.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "script/ScriptInternal.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kSource =
	"def OnSynchStep(step, peer):\n"
	"    return step + peer\n"
	"def Run(gameTime, frameTime):\n"
	"    pass\n";

struct SScene
{
	SScene()
	{
		char pattern[] = "/tmp/script_bench_XXXXXX";
		root = mkdtemp(pattern) ? pattern : "/tmp";
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", root.c_str());
		fs::create_directories(root / "Bin" / "python");
		std::ofstream(root / "Bin" / "python" / "Bootstrap.py") << "def Init(server):\n    pass\ndef Free():\n    pass\n";
		std::ofstream(root / "Bin" / "python" / "Bench.py") << kSource;
		IScriptSystem::CreateSingleton();
		IScriptSystem::m_pSingleton->Init();
		base::CStdFile* file = new base::CStdFile((root / "Bin" / "python" / "Bench.py").c_str());
		script = IScriptSystem::m_pSingleton->CreateScript(file);
		file->Release();
		if (!script)
			abort();
		held = PyObject_GetAttrString(PyImport_AddModule("Bench"), "OnSynchStep");
		if (!held)
			abort();
	}
	fs::path root;
	CScript* script = nullptr;
	PyObject* held = nullptr;
};

SScene& Scene()
{
	static SScene* scene = new SScene();
	return *scene;
}

void BM_CallFunction(benchmark::State& state)
{
	SScene& s = Scene();
	int32_t step = 0;
	int64_t sum = 0;
	for (auto _ : state)
		sum += s.script->ResultToInt(s.script->CallFunction("OnSynchStep", "li", step++, 2));
	benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CallFunction);

void BM_HeldFunctionCall(benchmark::State& state)
{
	SScene& s = Scene();
	long step = 0;
	int64_t sum = 0;
	for (auto _ : state) {
		PyObject* result = PyObject_CallFunction(s.held, "li", step++, 2);
		sum += PyLong_AsLong(result);
		Py_DECREF(result);
	}
	benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_HeldFunctionCall);

void BM_ExecPythonString(benchmark::State& state)
{
	SScene& s = Scene();
	long frame = 0;
	for (auto _ : state)
		s.script->ExecPythonString("Run(%ld,%ld)", frame++, 16L);
}
BENCHMARK(BM_ExecPythonString);

}  // namespace

// The text call has no baseline; the function call is compared with the
// held call, repetition by repetition, the repetitions interleaved.
int main(int argc, char** argv)
{
	int count = 0;
	std::vector<char*> args = benchdefaults::Args(argc, argv, {benchdefaults::kInterleave}, count);
	return benchratios::Main(count, args.data(), "Script call / the interpreter's own call, processor time",
	                         {{"CallFunction and ResultToInt / PyObject_CallFunction", "BM_CallFunction",
	                           "BM_HeldFunctionCall", benchratios::EValue::CpuTime, nullptr, 1.1, true}});
}
