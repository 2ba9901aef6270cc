// Vertex transform kernels: read vertices from block-interleaved source
// (four vertices per block, structure of arrays), transform positions (and
// normals) by a row-vector matrix and write ready-to-draw vertices (array of
// structures), typically into a locked dynamic vertex buffer.
//
// Each kernel exists as an SSE variant and a portable variant with
// bit-identical results; the portable one also stands behind the _3DNOW
// names, since no current processor has 3DNow!. The renderer picks the SSE
// variant when base::osGlobal.bSSE is set.
//
// Source blocks (float components; offsets in bytes):
//   0-15 x, 16-31 y, 32-47 z of vertices 0-3; 48-95 nx, ny, nz (normal
//   formats only); Pos_Color_UV0 and Pos_Norm_UV0: u, v of vertex k at
//   96 + 8k (block 128 bytes); Pos_Norm_UV0_UV1: vertex k at 96 + 24k, 8
//   bytes not read, then u, v of the first and of the second set (block 192).
// Only the bytes of vertices below count are read, also in a last partial
// block. sourceVertexSize (block size / 4) only sets the prefetch stride.
//
// Destinations: Pos_Color_UV0 x, y, z, colour, u, v (24 bytes);
// Pos_Norm_UV0 x, y, z, nx, ny, nz, colour, 0, u, v (40 bytes);
// Pos_Norm_UV0_UV1 the same with two texture sets (48 bytes), written with
// streaming stores when the destination is 16-byte aligned.
//
// The kernels keep no state and may run on several threads at once.
#pragma once

#include "base/Matrix.h"

namespace sse3dnow {

constexpr int kVerticesPerBlock = 4;
constexpr int kBlockBytes_Pos_Color_UV0 = 128;
constexpr int kBlockBytes_Pos_Norm_UV0 = 128;
constexpr int kBlockBytes_Pos_Norm_UV0_UV1 = 192;
constexpr int kVertexBytes_Pos_Color_UV0 = 24;
constexpr int kVertexBytes_Pos_Norm_UV0 = 40;
constexpr int kVertexBytes_Pos_Norm_UV0_UV1 = 48;
constexpr int kPrefetchBatchBlocks = 16;  // 64 vertices

using TransformKernel = void (*)(void* source, void* destination, int count, base::_SMatrix* matrix,
                                 int sourceVertexSize, unsigned long colour, int prefetch);

void transform_Pos_Color_UV0_SSE(void* source, void* destination, int count, base::_SMatrix* matrix,
                                 int sourceVertexSize, unsigned long colour, int prefetch);
void transform_Pos_Norm_UV0_SSE(void* source, void* destination, int count, base::_SMatrix* matrix,
                                int sourceVertexSize, unsigned long colour, int prefetch);
void transform_Pos_Norm_UV0_UV1_SSE(void* source, void* destination, int count, base::_SMatrix* matrix,
                                    int sourceVertexSize, unsigned long colour, int prefetch);

void transform_Pos_Color_UV0_Portable(void* source, void* destination, int count, base::_SMatrix* matrix,
                                      int sourceVertexSize, unsigned long colour, int prefetch);
void transform_Pos_Norm_UV0_Portable(void* source, void* destination, int count, base::_SMatrix* matrix,
                                     int sourceVertexSize, unsigned long colour, int prefetch);
void transform_Pos_Norm_UV0_UV1_Portable(void* source, void* destination, int count, base::_SMatrix* matrix,
                                         int sourceVertexSize, unsigned long colour, int prefetch);

// Blocks of four vertices with extraWords 32-bit words per vertex after the
// twelve position and twelve normal floats (vertex k's words at 96 + 4 *
// extraWords * k) into packed vertices of position, normal and the words
// copied as they are. At most kMaxBlockExtraWords words; more are refused.
// sourceVertexSize sizes the prefetch only.
constexpr int kMaxBlockExtraWords = 64;
using BlockKernel = void (*)(const void* source, void* destination, int count, const base::_SMatrix& matrix,
                             int sourceVertexSize, int extraWords);
void transform_Pos_Norm_Extra_SSE(const void* source, void* destination, int count, const base::_SMatrix& matrix,
                                  int sourceVertexSize, int extraWords);
void transform_Pos_Norm_Extra_Portable(const void* source, void* destination, int count, const base::_SMatrix& matrix,
                                       int sourceVertexSize, int extraWords);

inline constexpr TransformKernel transform_Pos_Color_UV0_3DNOW = transform_Pos_Color_UV0_Portable;
inline constexpr TransformKernel transform_Pos_Norm_UV0_3DNOW = transform_Pos_Norm_UV0_Portable;
inline constexpr TransformKernel transform_Pos_Norm_UV0_UV1_3DNOW = transform_Pos_Norm_UV0_UV1_Portable;

}  // namespace sse3dnow
