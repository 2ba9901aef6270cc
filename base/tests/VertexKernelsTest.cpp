/*
 * Checks the vertex transform kernels, each paired as an SSE form and a form named 3DNOW, against
 * each other and against plain row-vector matrix math. Sources hold vertices in blocks of four:
 * component row r of a block is four floats at byte 16 * r, and each vertex's UVs sit at uvOffset
 * + uvStride * (v % 4). Kernels write packed vertices of vertexBytes: position, an optional
 * normal, colour, a zero word when there are normals, then the UVs. Sentinel bytes after the
 * output reveal writes past count, and exactly sized sources reveal reads past them.
 */
#include "base/VertexKernels.h"

#include "base/Brell3DMath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace sse3dnow;
using base::_SMatrix;

namespace {

constexpr uint8_t kSentinel = 0xCD;
constexpr unsigned long kColour = 0xFF336699ul;

// One kernel pair with both layouts: bytes per four-vertex source block, bytes per output vertex,
// and where each vertex's UV floats sit in its block.
struct SKernel
{
	const char* name;
	TransformKernel sse;
	TransformKernel portable;
	int blockBytes;
	int vertexBytes;
	bool normals;
	int uvFloats;
	int uvOffset;
	int uvStride;
};

// Output sizes follow ReadVertex: 12 + 4 + 8 = 24 without normals, 12 + 12 + 4 + 4 + 8 = 40 with
// them, and 48 with four UV floats; the last layout's block ends exactly at 104 + 24 * 3 + 16 =
// 192.
const SKernel kKernels[] = {
	{"Pos_Color_UV0", transform_Pos_Color_UV0_SSE, transform_Pos_Color_UV0_3DNOW, 128, 24, false, 2, 96, 8},
	{"Pos_Norm_UV0", transform_Pos_Norm_UV0_SSE, transform_Pos_Norm_UV0_3DNOW, 128, 40, true, 2, 96, 8},
	{"Pos_Norm_UV0_UV1", transform_Pos_Norm_UV0_UV1_SSE, transform_Pos_Norm_UV0_UV1_3DNOW, 192, 48, true, 4, 104, 24},
};

// The bytes a source of count vertices needs: whole blocks, and in a last
// partial block only up to the last byte of its last vertex.
size_t SourceBytes(const SKernel& k, int count)
{
	// E.g. Pos_Color_UV0 with 7 vertices: one whole block of 128, plus 96 + 8 * 2 + 8 = 120 for
	// the three left over, 248 bytes.
	int full = count / 4, rest = count % 4;
	size_t bytes = size_t(full) * size_t(k.blockBytes);
	if (rest)
		bytes += size_t(k.uvOffset + k.uvStride * (rest - 1) + 4 * k.uvFloats);
	return bytes;
}

float& Component(uint8_t* src, const SKernel& k, int v, int row)
{
	// Block v / 4, the row at 16 * row bytes, then float v % 4 of that row.
	return reinterpret_cast<float*>(src + (v / 4) * k.blockBytes + 16 * row)[v % 4];
}

float* UV(uint8_t* src, const SKernel& k, int v)
{
	return reinterpret_cast<float*>(src + (v / 4) * k.blockBytes + k.uvOffset + k.uvStride * (v % 4));
}

// A heap block of exactly the needed size (the sanitizer build catches any
// read past it), filled with the vertices' values.
uint8_t* MakeSource(const SKernel& k, int count)
{
	size_t bytes = SourceBytes(k, count);
	// At least one byte is requested so that count 0 does not ask malloc for zero; the zero fill
	// covers the gaps the loop leaves.
	uint8_t* src = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
	std::memset(src, 0, bytes);
	for (int v = 0; v < count; ++v) {
		for (int r = 0; r < (k.normals ? 6 : 3); ++r)
			Component(src, k, v, r) = float(v * 7 + r) * 0.37f - 3.0f;
		for (int t = 0; t < k.uvFloats; ++t)
			UV(src, k, v)[t] = float(v) + 0.125f * float(t + 1);
	}
	return src;
}

_SMatrix TestMatrix()
{
	_SMatrix m;
	// A rotation scaled by 1.5 plus a translation, so dropping the scale or the translation row,
	// or swapping rows with columns, changes the results.
	base::CBrell3DMath::CreateRotationMatrix(m, base::SVector3D(0.3f, -1.2f, 2.2f));
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			m.m[i][j] *= 1.5f;
	m.m[3][0] = 10;
	m.m[3][1] = -20;
	m.m[3][2] = 30.5f;
	return m;
}

// One output vertex; zero is the word after the colour in layouts with normals.
struct SOut
{
	float p[3], n[3], uv[4];
	uint32_t colour, zero;
};

SOut ReadVertex(const uint8_t* d, const SKernel& k)
{
	SOut o{};
	std::memcpy(o.p, d, 12);
	d += 12;
	if (k.normals) {
		std::memcpy(o.n, d, 12);
		d += 12;
	}
	std::memcpy(&o.colour, d, 4);
	d += 4;
	if (k.normals) {
		std::memcpy(&o.zero, d, 4);
		d += 4;
	}
	std::memcpy(o.uv, d, size_t(4 * k.uvFloats));
	return o;
}

// Runs a kernel into a 16-byte aligned buffer with sentinel bytes after the
// vertices it should write.
std::vector<uint8_t> RunKernel(TransformKernel kernel, const SKernel& k, uint8_t* src, int count, _SMatrix m, int prefetch)
{
	// 64 sentinel bytes follow the count * vertexBytes the kernel may write, and the whole buffer,
	// tail included, is copied out for checking.
	size_t bytes = size_t(count) * size_t(k.vertexBytes);
	size_t total = bytes + 64;
	void* raw = nullptr;
	EXPECT_EQ(posix_memalign(&raw, 16, total), 0);
	std::memset(raw, kSentinel, total);
	// m is this function's copy, so the kernel gets a pointer to it; the fifth argument is
	// blockBytes / 4, e.g. 32 for 128-byte blocks.
	kernel(src, raw, count, &m, k.blockBytes / 4, kColour, prefetch);
	std::vector<uint8_t> out(static_cast<uint8_t*>(raw), static_cast<uint8_t*>(raw) + total);
	std::free(raw);
	return out;
}

}  // namespace

TEST(VertexKernels, SseAndPortableAgreeAndMatchTheMatrix)
{
	const _SMatrix m = TestMatrix();
	// The counts cover no vertices, a partial block, exactly one block, a block plus one, a block
	// plus three, and many blocks.
	const int counts[] = {0, 1, 4, 5, 7, 70};
	for (const SKernel& k : kKernels) {
		for (int count : counts) {
			for (int prefetch : {0, 1}) {
				SCOPED_TRACE(testing::Message() << k.name << " count " << count << " prefetch " << prefetch);
				uint8_t* src = MakeSource(k, count);
				std::vector<uint8_t> a = RunKernel(k.sse, k, src, count, m, prefetch);
				std::vector<uint8_t> b = RunKernel(k.portable, k, src, count, m, prefetch);
				EXPECT_EQ(a, b);  // bit for bit
				size_t bytes = size_t(count) * size_t(k.vertexBytes);
				for (size_t i = bytes; i < a.size(); ++i)
					ASSERT_EQ(a[i], kSentinel) << "written past count at " << i;
				for (int v = 0; v < count; ++v) {
					SOut o = ReadVertex(a.data() + size_t(v) * size_t(k.vertexBytes), k);
					float x = Component(src, k, v, 0), y = Component(src, k, v, 1), z = Component(src, k, v, 2);
					for (int j = 0; j < 3; ++j)
						EXPECT_NEAR(o.p[j], x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + m.m[3][j], 1e-4f);
					if (k.normals) {
						float nx = Component(src, k, v, 3), ny = Component(src, k, v, 4), nz = Component(src, k, v, 5);
						for (int j = 0; j < 3; ++j)
							EXPECT_NEAR(o.n[j], nx * m.m[0][j] + ny * m.m[1][j] + nz * m.m[2][j], 1e-4f);
						EXPECT_EQ(o.zero, 0u);
					}
					EXPECT_EQ(o.colour, uint32_t(kColour));
					for (int t = 0; t < k.uvFloats; ++t)
						EXPECT_EQ(o.uv[t], UV(src, k, v)[t]);
				}
				std::free(src);
			}
		}
	}
}

TEST(VertexKernels, IdentityAndTranslation)
{
	_SMatrix id;
	base::CBrell3DMath::SetIdentityMatrix(id);
	_SMatrix move = id;
	move.m[3][0] = 1;
	move.m[3][1] = 2;
	move.m[3][2] = 3;
	for (const SKernel& k : kKernels) {
		SCOPED_TRACE(k.name);
		uint8_t* src = MakeSource(k, 5);
		for (TransformKernel kernel : {k.sse, k.portable}) {
			std::vector<uint8_t> same = RunKernel(kernel, k, src, 5, id, 1);
			std::vector<uint8_t> moved = RunKernel(kernel, k, src, 5, move, 1);
			for (int v = 0; v < 5; ++v) {
				SOut a = ReadVertex(same.data() + v * k.vertexBytes, k);
				SOut b = ReadVertex(moved.data() + v * k.vertexBytes, k);
				for (int j = 0; j < 3; ++j) {
					EXPECT_EQ(a.p[j], Component(src, k, v, j));
					// The identity reproduces the source exactly, and the translation adds 1, 2, 3
					// to x, y, z as a single float addition.
					EXPECT_EQ(b.p[j], Component(src, k, v, j) + float(j + 1));
					if (k.normals) {
						EXPECT_EQ(a.n[j], Component(src, k, v, 3 + j));
						EXPECT_EQ(b.n[j], a.n[j]);  // normals do not move
					}
				}
			}
		}
		std::free(src);
	}
}

TEST(VertexKernels, UnalignedDestinationOfStreamingKernel)
{
	// The two-UV kernel writes 4 bytes past the start of a plain buffer and must give the same
	// bytes as the aligned run; 48 is blockBytes / 4 as RunKernel passes it.
	const SKernel& k = kKernels[2];
	uint8_t* src = MakeSource(k, 5);
	_SMatrix m = TestMatrix();
	std::vector<uint8_t> aligned = RunKernel(k.sse, k, src, 5, m, 0);
	std::vector<uint8_t> buf(5 * 48 + 8);
	k.sse(src, buf.data() + 4, 5, &m, 48, kColour, 0);
	EXPECT_EQ(0, std::memcmp(buf.data() + 4, aligned.data(), 5 * 48));
	std::free(src);
}
