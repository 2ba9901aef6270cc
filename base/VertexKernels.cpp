/*
 * Transforms blocks of four vertices, stored as rows of x, y, z (and normal) components, by a
 * row-vector matrix and writes packed vertices with a constant colour and copied texture floats.
 * kFormats gives each format's source and destination layout. KernelSSE and KernelPortable walk
 * whole blocks in prefetched batches, then copy a last partial block into a zeroed local buffer so
 * only real vertices' bytes are read. The SSE path computes four vertices per instruction and
 * transposes them into rows, while the portable path builds one vertex at a time with WriteVertex.
 * ExtraKernel does the same for blocks that carry extra words per vertex, which are copied
 * unchanged.
 */
#include "base/VertexKernels.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace sse3dnow {

namespace {

[[maybe_unused]] constexpr int kPositionOffset = 0;  // x, y, z rows of four floats
[[maybe_unused]] constexpr int kNormalOffset = 48;  // nx, ny, nz rows
// Texture bytes follow the six 16-byte component rows (48 of positions, 48 of normals); formats
// without normals keep this offset and never read bytes 48-95.
constexpr int kUVOffset = 96;
constexpr int kUV1Stride = 24;       // Pos_Norm_UV0_UV1: per-vertex texture record
constexpr int kUV1Skip = 8;          // unread bytes before its coordinates
constexpr int kCacheLine = 64;

// The values index kFormats, so the enumerator order must match the rows of that table.
enum EFormat
{
	Pos_Color_UV0,
	Pos_Norm_UV0,
	Pos_Norm_UV0_UV1,
};

// blockBytes is the source stride of a full block, vertexBytes the packed output size, normals
// whether rows 3-5 hold normals; the uv fields locate the texture floats copied unchanged.
struct SFormat
{
	int blockBytes;
	int vertexBytes;
	bool normals;
	int uvFloats;      // texture floats per vertex
	int uvOffset;      // of vertex 0 in the block
	int uvStride;      // between vertices
};

// For Pos_Norm_UV0_UV1, vertex k's four texture floats start at 96 + 8 + 24k, so vertex 3 reads
// bytes 176-191, the end of its 192-byte block.
constexpr SFormat kFormats[] = {
	{kBlockBytes_Pos_Color_UV0, kVertexBytes_Pos_Color_UV0, false, 2, kUVOffset, 8},
	{kBlockBytes_Pos_Norm_UV0, kVertexBytes_Pos_Norm_UV0, true, 2, kUVOffset, 8},
	{kBlockBytes_Pos_Norm_UV0_UV1, kVertexBytes_Pos_Norm_UV0_UV1, true, 4, kUVOffset + kUV1Skip, kUV1Stride},
};

// Copies the bytes of the first n vertices of a block into a zeroed block,
// so that a last partial block is never read past its vertices.
void GatherPartialBlock(const uint8_t* src, int n, const SFormat& f, uint8_t* out)
{
	// Zeroing first gives the unused lanes defined values, so a full-block transform can run on
	// the copy.
	std::memset(out, 0, size_t(f.blockBytes));
	int rows = f.normals ? 6 : 3;
	for (int r = 0; r < rows; ++r)
		std::memcpy(out + 16 * r, src + 16 * r, size_t(4 * n));
	// Texture floats are per vertex, so records are copied one at a time; Pos_Norm_UV0 with n = 3
	// copies 8 bytes at 96, 104 and 112.
	for (int k = 0; k < n; ++k)
		std::memcpy(out + f.uvOffset + f.uvStride * k, src + f.uvOffset + f.uvStride * k, size_t(4 * f.uvFloats));
}

// One destination vertex from its transformed components.
void WriteVertex(uint8_t* dst, const SFormat& f, const float* p, const float* n, uint32_t colour, const uint8_t* uv)
{
	std::memcpy(dst, p, 12);
	dst += 12;
	if (f.normals) {
		std::memcpy(dst, n, 12);
		dst += 12;
	}
	std::memcpy(dst, &colour, 4);
	dst += 4;
	// Normal formats pad the colour with four zero bytes: 12+12+4+4+8 = 40 bytes for Pos_Norm_UV0,
	// 48 with four texture floats; without normals 12+4+8 = 24.
	if (f.normals) {
		std::memset(dst, 0, 4);
		dst += 4;
	}
	std::memcpy(dst, uv, size_t(4 * f.uvFloats));
}

// Portable: the same operations in the same order as the SSE lanes.
void TransformBlockPortable(const uint8_t* block, const SFormat& f, const base::_SMatrix& m, uint32_t colour,
                            uint8_t* dst, int n)
{
	float in[6][4];
	// Rows 3-5 are filled, and read, only for normal formats.
	std::memcpy(in, block, size_t(16 * (f.normals ? 6 : 3)));
	for (int k = 0; k < n; ++k) {
		float x = in[0][k], y = in[1][k], z = in[2][k];
		float p[3], nrm[3] = {0, 0, 0};
		for (int j = 0; j < 3; ++j)
			p[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + m.m[3][j];
		if (f.normals) {
			float nx = in[3][k], ny = in[4][k], nz = in[5][k];
			for (int j = 0; j < 3; ++j)
				nrm[j] = nx * m.m[0][j] + ny * m.m[1][j] + nz * m.m[2][j];
		}
		WriteVertex(dst + f.vertexBytes * k, f, p, nrm, colour, block + f.uvOffset + f.uvStride * k);
	}
}

void Prefetch(const uint8_t* p)
{
#if defined(__SSE__)
	// Non-temporal hint: each source byte is read once, so it should not displace other cached
	// data.
	_mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_NTA);
#else
	__builtin_prefetch(p, 0, 0);
#endif
}

// Prefetches the source of a batch: its first bytes, then each 64-byte
// line's bytes 64 and 96 ahead. Prefetches never fault.
void PrefetchBatch(const uint8_t* src, int groups, int sourceVertexSize)
{
	Prefetch(src);
	Prefetch(src + 32);
	// sourceVertexSize * 4 is the block size: 16 blocks of 128 bytes give 16 x 32 x 4 = 2048
	// bytes, 32 lines.
	long bytes = long(groups) * sourceVertexSize * kVerticesPerBlock;
	// Rounded up to whole lines; 200 bytes become 256, four lines.
	bytes = (bytes + kCacheLine - 1) / kCacheLine * kCacheLine;
	for (long off = 0; off < bytes; off += kCacheLine) {
		Prefetch(src + off + 64);
		Prefetch(src + off + 96);
	}
}

#if defined(__SSE__)

// The twelve used matrix entries (rows 0-3, columns 0-2), each in all four lanes, so one multiply
// covers one component of four vertices.
struct SMatrixLanes
{
	__m128 m[4][3];
};

SMatrixLanes Broadcast(const base::_SMatrix& mat)
{
	SMatrixLanes l;
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 3; ++j)
			l.m[i][j] = _mm_set1_ps(mat.m[i][j]);
	return l;
}

// Four vertices of one block into out: AoS rows ready to store.
// out[k][0] = (x, y, z, nx or colour), out[k][1] = (ny, nz, colour, 0).
void TransformBlockSSE(const uint8_t* block, bool normals, const SMatrixLanes& l, __m128 colour,
                       __m128 out[4][2])
{
	const float* s = reinterpret_cast<const float*>(block);
	__m128 x = _mm_loadu_ps(s), y = _mm_loadu_ps(s + 4), z = _mm_loadu_ps(s + 8);
	__m128 p[3];
	for (int j = 0; j < 3; ++j)
		p[j] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, l.m[0][j]), _mm_mul_ps(y, l.m[1][j])),
		                             _mm_mul_ps(z, l.m[2][j])),
		                  l.m[3][j]);
	// Without normals the colour is the fourth transposed row, so vertex k comes out as (x, y, z,
	// colour) and out[k][1] is left unset.
	if (!normals) {
		__m128 r0 = p[0], r1 = p[1], r2 = p[2], r3 = colour;
		_MM_TRANSPOSE4_PS(r0, r1, r2, r3);
		out[0][0] = r0;
		out[1][0] = r1;
		out[2][0] = r2;
		out[3][0] = r3;
		return;
	}
	__m128 nx = _mm_loadu_ps(s + 12), ny = _mm_loadu_ps(s + 16), nz = _mm_loadu_ps(s + 20);
	__m128 n[3];
	for (int j = 0; j < 3; ++j)
		n[j] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, l.m[0][j]), _mm_mul_ps(ny, l.m[1][j])), _mm_mul_ps(nz, l.m[2][j]));
	// Eight values per vertex need two transposes: positions with nx, then ny, nz, colour and a
	// zero pad.
	__m128 a0 = p[0], a1 = p[1], a2 = p[2], a3 = n[0];
	_MM_TRANSPOSE4_PS(a0, a1, a2, a3);
	__m128 b0 = n[1], b1 = n[2], b2 = colour, b3 = _mm_setzero_ps();
	_MM_TRANSPOSE4_PS(b0, b1, b2, b3);
	out[0][0] = a0;
	out[1][0] = a1;
	out[2][0] = a2;
	out[3][0] = a3;
	out[0][1] = b0;
	out[1][1] = b1;
	out[2][1] = b2;
	out[3][1] = b3;
}

template <EFormat F>
void StoreVertex(uint8_t* dst, const uint8_t* block, int k, __m128 row[2], bool stream)
{
	const SFormat& f = kFormats[F];
	const uint8_t* uv = block + f.uvOffset + f.uvStride * k;
	float* d = reinterpret_cast<float*>(dst);
	if constexpr (F == Pos_Color_UV0) {
		_mm_storeu_ps(d, row[0]);
		std::memcpy(dst + 16, uv, 8);
	} else if constexpr (F == Pos_Norm_UV0) {
		_mm_storeu_ps(d, row[0]);
		_mm_storeu_ps(d + 4, row[1]);
		std::memcpy(dst + 32, uv, 8);
	} else {
		// Both texture sets load as one 16-byte row, so a 48-byte vertex is three 16-byte stores.
		__m128 t = _mm_loadu_ps(reinterpret_cast<const float*>(uv));
		if (stream) {
			_mm_stream_ps(d, row[0]);
			_mm_stream_ps(d + 4, row[1]);
			_mm_stream_ps(d + 8, t);
		} else {
			_mm_storeu_ps(d, row[0]);
			_mm_storeu_ps(d + 4, row[1]);
			_mm_storeu_ps(d + 8, t);
		}
	}
}

template <EFormat F>
void KernelSSE(void* source, void* destination, int count, const base::_SMatrix& matrix, int sourceVertexSize,
               unsigned long colourArg, int prefetch)
{
	if (count <= 0)
		return;
	const SFormat& f = kFormats[F];
	const SMatrixLanes lanes = Broadcast(matrix);
	// The colour bits ride in a float lane only to be moved, never computed on, so all 32 bits
	// reach the output unchanged.
	uint32_t colourBits = uint32_t(colourArg);
	float colourFloat;
	std::memcpy(&colourFloat, &colourBits, 4);
	const __m128 colour = _mm_set1_ps(colourFloat);
	const uint8_t* src = static_cast<const uint8_t*>(source);
	uint8_t* dst = static_cast<uint8_t*>(destination);
	// The widest format streams past the cache into write-combined memory;
	// that needs 16-byte alignment, which every vertex keeps (48 bytes).
	const bool stream = F == Pos_Norm_UV0_UV1 && (reinterpret_cast<uintptr_t>(dst) & 15) == 0;

	// count 70 gives 17 full blocks; with prefetch they run as batches of 16 and 1, and 2 vertices
	// go to the partial block.
	int groups = count / kVerticesPerBlock;
	// Without prefetch one batch covers all groups; with zero groups the loop does not run.
	int batch = prefetch ? kPrefetchBatchBlocks : groups;
	__m128 rows[4][2];
	for (int g = 0; g < groups; g += batch) {
		int inBatch = groups - g < batch ? groups - g : batch;
		if (prefetch)
			PrefetchBatch(src, inBatch, sourceVertexSize);
		for (int b = 0; b < inBatch; ++b) {
			TransformBlockSSE(src, f.normals, lanes, colour, rows);
			for (int k = 0; k < kVerticesPerBlock; ++k)
				StoreVertex<F>(dst + f.vertexBytes * k, src, k, rows[k], stream);
			src += f.blockBytes;
			dst += f.vertexBytes * kVerticesPerBlock;
		}
	}
	int rest = count % kVerticesPerBlock;
	if (rest) {
		// Sized for the largest block, so one buffer serves every format.
		alignas(16) uint8_t block[kBlockBytes_Pos_Norm_UV0_UV1];
		GatherPartialBlock(src, rest, f, block);
		TransformBlockSSE(block, f.normals, lanes, colour, rows);
		// Only real vertices are stored; lanes computed from zero padding are dropped.
		for (int k = 0; k < rest; ++k)
			StoreVertex<F>(dst + f.vertexBytes * k, block, k, rows[k], stream);
	}
	// The fence makes the weakly ordered streaming stores visible before any store that follows
	// the call.
	if (stream)
		_mm_sfence();
}

#endif  // __SSE__

template <EFormat F>
void KernelPortable(void* source, void* destination, int count, const base::_SMatrix& matrix,
                    int sourceVertexSize, unsigned long colourArg, int prefetch)
{
	if (count <= 0)
		return;
	const SFormat& f = kFormats[F];
	const uint32_t colour = uint32_t(colourArg);
	const uint8_t* src = static_cast<const uint8_t*>(source);
	uint8_t* dst = static_cast<uint8_t*>(destination);
	int groups = count / kVerticesPerBlock;
	// Same batching and partial-block handling as KernelSSE.
	int batch = prefetch ? kPrefetchBatchBlocks : groups;
	for (int g = 0; g < groups; g += batch) {
		int inBatch = groups - g < batch ? groups - g : batch;
		if (prefetch)
			PrefetchBatch(src, inBatch, sourceVertexSize);
		for (int b = 0; b < inBatch; ++b) {
			TransformBlockPortable(src, f, matrix, colour, dst, kVerticesPerBlock);
			src += f.blockBytes;
			dst += f.vertexBytes * kVerticesPerBlock;
		}
	}
	int rest = count % kVerticesPerBlock;
	if (rest) {
		alignas(16) uint8_t block[kBlockBytes_Pos_Norm_UV0_UV1];
		GatherPartialBlock(src, rest, f, block);
		TransformBlockPortable(block, f, matrix, colour, dst, rest);
	}
}

// --- Blocks with extra words ---

constexpr int kSoABytes = 96;  // positions and normals of a block

// extraWords 2 gives 96 + 4 x 4 x 2 = 128 bytes per block.
int ExtraBlockBytes(int extraWords) { return kSoABytes + kVerticesPerBlock * 4 * extraWords; }

// Position, normal and the extra words of vertex k of a block.
void WriteExtraVertex(uint8_t* dst, const float* p, const float* n, const uint8_t* block, int k, int extraWords)
{
	std::memcpy(dst, p, 12);
	std::memcpy(dst + 12, n, 12);
	// With extraWords 2, vertex 1's words are bytes 104-111 of the block.
	std::memcpy(dst + 24, block + kSoABytes + 4 * extraWords * k, size_t(4 * extraWords));
}

// The positions and normals of the first n vertices of a block, the rest 0.
void GatherSoA(const uint8_t* src, int n, float out[6][4])
{
	// Lanes past n stay zero, so the four-lane math never sees stale values.
	std::memset(out, 0, sizeof(float) * 24);
	for (int r = 0; r < 6; ++r)
		std::memcpy(out[r], src + 16 * r, size_t(4 * n));
}

void ExtraBlockPortable(const float in[6][4], const uint8_t* block, const base::_SMatrix& m, int extraWords,
                        uint8_t* dst, int n)
{
	const int vertexBytes = 24 + 4 * extraWords;
	for (int k = 0; k < n; ++k) {
		const float x = in[0][k], y = in[1][k], z = in[2][k];
		const float nx = in[3][k], ny = in[4][k], nz = in[5][k];
		float p[3], nrm[3];
		for (int j = 0; j < 3; ++j) {
			p[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + m.m[3][j];
			nrm[j] = nx * m.m[0][j] + ny * m.m[1][j] + nz * m.m[2][j];
		}
		WriteExtraVertex(dst + vertexBytes * k, p, nrm, block, k, extraWords);
	}
}

#if defined(__SSE__)
void ExtraBlockSSE(const float in[6][4], const uint8_t* block, const SMatrixLanes& l, int extraWords, uint8_t* dst,
                   int n)
{
	const __m128 x = _mm_loadu_ps(in[0]), y = _mm_loadu_ps(in[1]), z = _mm_loadu_ps(in[2]);
	const __m128 nx = _mm_loadu_ps(in[3]), ny = _mm_loadu_ps(in[4]), nz = _mm_loadu_ps(in[5]);
	// Aligned scratch, because _mm_store_ps needs 16-byte alignment.
	alignas(16) float p[3][4], nrm[3][4];
	for (int j = 0; j < 3; ++j) {
		_mm_store_ps(p[j], _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, l.m[0][j]), _mm_mul_ps(y, l.m[1][j])),
		                                         _mm_mul_ps(z, l.m[2][j])),
		                              l.m[3][j]));
		_mm_store_ps(nrm[j], _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, l.m[0][j]), _mm_mul_ps(ny, l.m[1][j])),
		                                _mm_mul_ps(nz, l.m[2][j])));
	}
	const int vertexBytes = 24 + 4 * extraWords;
	for (int k = 0; k < n; ++k) {
		const float pk[3] = {p[0][k], p[1][k], p[2][k]};
		const float nk[3] = {nrm[0][k], nrm[1][k], nrm[2][k]};
		WriteExtraVertex(dst + vertexBytes * k, pk, nk, block, k, extraWords);
	}
}
#endif

// Runs of at most kPrefetchBatchBlocks blocks, each prefetched first; the
// matrix lives in the caller's frame, so that the kernel is re-entrant.
template <bool Simd>
void ExtraKernel(const void* source, void* destination, int count, const base::_SMatrix& matrix, int sourceVertexSize,
                 int extraWords)
{
	// An out-of-range word count writes nothing at all.
	if (count <= 0 || extraWords < 0 || extraWords > kMaxBlockExtraWords)
		return;
#if defined(__SSE__)
	const SMatrixLanes lanes = Broadcast(matrix);
#endif
	const uint8_t* src = static_cast<const uint8_t*>(source);
	uint8_t* dst = static_cast<uint8_t*>(destination);
	const int blockBytes = ExtraBlockBytes(extraWords);
	const int vertexBytes = 24 + 4 * extraWords;
	for (int done = 0; done < count;) {
		// Blocks still to do, a partial one included: with 70 vertices 18 at first, so the run is
		// 16; then 6 vertices give 2.
		const int blocks = (count - done + kVerticesPerBlock - 1) / kVerticesPerBlock;
		const int run = blocks < kPrefetchBatchBlocks ? blocks : kPrefetchBatchBlocks;
		PrefetchBatch(src, run, sourceVertexSize);
		for (int b = 0; b < run; ++b) {
			// Only the last block can be short: n = 2 for the tail of 70 vertices.
			const int n = count - done < kVerticesPerBlock ? count - done : kVerticesPerBlock;
			float soa[6][4];
			GatherSoA(src, n, soa);
#if defined(__SSE__)
			if constexpr (Simd)
				ExtraBlockSSE(soa, src, lanes, extraWords, dst, n);
			else
#endif
				ExtraBlockPortable(soa, src, matrix, extraWords, dst, n);
			// A partial block still spans a full block of source, so src moves by blockBytes while
			// dst moves only by the vertices written.
			src += blockBytes;
			dst += vertexBytes * n;
			done += n;
		}
	}
}

}  // namespace

#if defined(__SSE__)
// Each entry dereferences the matrix pointer and forwards to the template instance for its format.
void transform_Pos_Color_UV0_SSE(void* s, void* d, int n, base::_SMatrix* m, int vs, unsigned long c, int p)
{
	KernelSSE<Pos_Color_UV0>(s, d, n, *m, vs, c, p);
}

void transform_Pos_Norm_UV0_SSE(void* s, void* d, int n, base::_SMatrix* m, int vs, unsigned long c, int p)
{
	KernelSSE<Pos_Norm_UV0>(s, d, n, *m, vs, c, p);
}

void transform_Pos_Norm_UV0_UV1_SSE(void* s, void* d, int n, base::_SMatrix* m, int vs, unsigned long c, int p)
{
	KernelSSE<Pos_Norm_UV0_UV1>(s, d, n, *m, vs, c, p);
}
#else
// Without SSE the portable kernels stand in.
void transform_Pos_Color_UV0_SSE(void* s, void* d, int n, base::_SMatrix* m, int vs, unsigned long c, int p)
{
	KernelPortable<Pos_Color_UV0>(s, d, n, *m, vs, c, p);
}

void transform_Pos_Norm_UV0_SSE(void* s, void* d, int n, base::_SMatrix* m, int vs, unsigned long c, int p)
{
	KernelPortable<Pos_Norm_UV0>(s, d, n, *m, vs, c, p);
}

void transform_Pos_Norm_UV0_UV1_SSE(void* s, void* d, int n, base::_SMatrix* m, int vs, unsigned long c, int p)
{
	KernelPortable<Pos_Norm_UV0_UV1>(s, d, n, *m, vs, c, p);
}
#endif

void transform_Pos_Color_UV0_Portable(void* s, void* d, int n, base::_SMatrix* m, int vs, unsigned long c, int p)
{
	KernelPortable<Pos_Color_UV0>(s, d, n, *m, vs, c, p);
}

void transform_Pos_Norm_UV0_Portable(void* s, void* d, int n, base::_SMatrix* m, int vs, unsigned long c, int p)
{
	KernelPortable<Pos_Norm_UV0>(s, d, n, *m, vs, c, p);
}

void transform_Pos_Norm_UV0_UV1_Portable(void* s, void* d, int n, base::_SMatrix* m, int vs, unsigned long c,
                                         int p)
{
	KernelPortable<Pos_Norm_UV0_UV1>(s, d, n, *m, vs, c, p);
}

void transform_Pos_Norm_Extra_SSE(const void* source, void* destination, int count, const base::_SMatrix& matrix,
                                  int sourceVertexSize, int extraWords)
{
	ExtraKernel<true>(source, destination, count, matrix, sourceVertexSize, extraWords);
}

void transform_Pos_Norm_Extra_Portable(const void* source, void* destination, int count, const base::_SMatrix& matrix,
                                       int sourceVertexSize, int extraWords)
{
	ExtraKernel<false>(source, destination, count, matrix, sourceVertexSize, extraWords);
}

}  // namespace sse3dnow
