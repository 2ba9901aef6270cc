// Vertex kernels, SSE against portable, over the renderer's typical batch
// sizes. Arguments: vertex count; prefetch on (the renderer passes 1).
#include "base/VertexKernels.h"
#include "bench/BenchDefaults.h"
#include "bench/BenchRatios.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace sse3dnow;

namespace {

// Kernel is the transform under test, BlockBytes is the source size of each block of four
// vertices, and VertexBytes is the output size of one vertex.
template <TransformKernel Kernel, int BlockBytes, int VertexBytes>
void BM_Kernel(benchmark::State& state)
{
	const int count = int(state.range(0));
	// Rounds up to whole blocks: a count of 65 gives 17 blocks. The registered counts (64, 1024
	// and 16384) are all multiples of 4.
	const int blocks = (count + 3) / 4;
	void* src = nullptr;
	void* dst = nullptr;
	if (posix_memalign(&src, 64, size_t(blocks) * BlockBytes) || posix_memalign(&dst, 64, size_t(count) * VertexBytes)) {
		state.SkipWithError("no memory");
		return;
	}
	float* f = static_cast<float*>(src);
	// i % 97 runs from 0 to 96, so the values range over -12 to 12 in steps of 0.25 and stay
	// finite.
	for (size_t i = 0; i < size_t(blocks) * BlockBytes / 4; ++i)
		f[i] = float(i % 97) * 0.25f - 12.0f;
	// The last row holds the translation (10, 20, 30).
	base::_SMatrix m = {{{0.8f, 0.1f, -0.6f, 0}, {0.2f, 0.9f, 0.3f, 0}, {0.6f, -0.3f, 0.7f, 0}, {10, 20, 30, 1}}};
	for (auto _ : state) {
		// BlockBytes / 4 is the block size in floats, and the final 1 turns prefetch on, as the
		// renderer does.
		Kernel(src, dst, count, &m, BlockBytes / 4, 0xFFFFFFFFul, 1);
		benchmark::DoNotOptimize(dst);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * count);
	std::free(src);
	std::free(dst);
}

// Registers the SSE kernel and its portable twin at 64, 1024 and 16384 vertices, under names such
// as transform_Pos_Color_UV0_SSE/64 that the ratio rows match.
#define KQ_KERNEL_BENCH(name, block, vertex)                                                     \
	BENCHMARK(BM_Kernel<transform_##name##_SSE, block, vertex>)                                  \
		->Name("transform_" #name "_SSE")->Arg(64)->Arg(1024)->Arg(16384);                        \
	BENCHMARK(BM_Kernel<transform_##name##_Portable, block, vertex>)                             \
		->Name("transform_" #name "_Portable")->Arg(64)->Arg(1024)->Arg(16384)

KQ_KERNEL_BENCH(Pos_Color_UV0, kBlockBytes_Pos_Color_UV0, kVertexBytes_Pos_Color_UV0);
KQ_KERNEL_BENCH(Pos_Norm_UV0, kBlockBytes_Pos_Norm_UV0, kVertexBytes_Pos_Norm_UV0);
KQ_KERNEL_BENCH(Pos_Norm_UV0_UV1, kBlockBytes_Pos_Norm_UV0_UV1, kVertexBytes_Pos_Norm_UV0_UV1);

// Each SSE kernel against its portable twin at each batch size: the SSE one
// is there to be faster.
#define KQ_KERNEL_RATIO(name, count)                                                          \
	{#name ", " #count " vertices", "transform_" #name "_SSE/" #count,                          \
	 "transform_" #name "_Portable/" #count, benchratios::EValue::CpuTime, nullptr, 1.0, true}
#define KQ_KERNEL_RATIOS(name) KQ_KERNEL_RATIO(name, 64), KQ_KERNEL_RATIO(name, 1024), KQ_KERNEL_RATIO(name, 16384)

}  // namespace

int main(int argc, char** argv)
{
	int count = 0;
	// Adds the interleaving flag unless one is given; count receives the new argument count.
	std::vector<char*> args = benchdefaults::Args(argc, argv, {benchdefaults::kInterleave}, count);
	return benchratios::Main(count, args.data(), "Vertex kernels, SSE / portable, processor time",
	                         {KQ_KERNEL_RATIOS(Pos_Color_UV0), KQ_KERNEL_RATIOS(Pos_Norm_UV0),
	                          KQ_KERNEL_RATIOS(Pos_Norm_UV0_UV1)});
}
