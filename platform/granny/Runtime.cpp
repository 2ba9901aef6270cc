// The allocator hooks, the log callback and the maths of transforms.
#include "platform/granny/GrannyInternal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace granny {
namespace {

// malloc serves small alignments, and a zero size asks for one byte. aligned_alloc needs a size
// that is a multiple of the alignment, so size 40 at alignment 32 becomes 64.
void* DefaultAllocate(const char*, int, size_t alignment, size_t size)
{
	if (alignment < alignof(std::max_align_t))
		return std::malloc(size ? size : 1);
	return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void DefaultDeallocate(const char*, int, void* memory)
{
	std::free(memory);
}

// Process-wide hooks that detail::Allocate and Log read on every call.
allocate_callback g_Allocate = DefaultAllocate;
deallocate_callback g_Deallocate = DefaultDeallocate;
log_callback g_Log{nullptr, nullptr};

// Messages longer than this are cut.
constexpr size_t kMaxMessage = 1024;

}  // namespace

// A null hook restores the default. Blocks already allocated keep the deallocator they recorded,
// so switching hooks later is allowed.
void SetAllocator(allocate_callback allocate, deallocate_callback deallocate)
{
	g_Allocate = allocate ? allocate : DefaultAllocate;
	g_Deallocate = deallocate ? deallocate : DefaultDeallocate;
}

void GetAllocator(allocate_callback& allocate, deallocate_callback& deallocate)
{
	allocate = g_Allocate;
	deallocate = g_Deallocate;
}

// A callback whose Function is null turns logging off.
void SetLogCallback(const log_callback& callback)
{
	g_Log = callback;
}

void GetLogCallback(log_callback& callback)
{
	callback = g_Log;
}

// These are the sizes the layout walks in ConvertSingleObject and TransformFile add up.
size_t GetMemberSize(const data_type_definition& member)
{
	size_t width = member.ArrayWidth > 0 ? size_t(member.ArrayWidth) : 1;
	switch (member.Type)
	{
	case Real32Member:
	case Int32Member:
		return 4 * width;
	case UInt8Member:
	case NormalUInt8Member:
		return width;
	case StringMember:
		// A string is one pointer whatever its array width.
		return sizeof(const char*);
	case EndMember:
		break;
	}
	return 0;
}

namespace detail {

// Each block starts with a header that names the hook it came from, so that
// a block is returned to its own allocator whatever hooks are installed by
// the time it is freed.
struct SBlockHeader
{
	// The pointer the allocation hook returned, which the deallocator must receive.
	void* Base;
	deallocate_callback Deallocate;
};
// The header lives in the last bytes of a prefix at least this large. The prefix also keeps every
// block 16-aligned when the hook honours the alignment.
constexpr size_t kHeaderRoom = 16;
static_assert(sizeof(SBlockHeader) <= kHeaderRoom);

void* Allocate(size_t size, size_t alignment)
{
	// Example: size 100 at alignment 8 uses a prefix of 16 and asks the hook for 116 bytes.
	const size_t align = alignment > kHeaderRoom ? alignment : kHeaderRoom;
	// Rejects sizes for which adding the prefix would overflow size_t.
	if (size > SIZE_MAX - align)
		return nullptr;
	uint8_t* base = static_cast<uint8_t*>(g_Allocate(__FILE__, __LINE__, align, size + align));
	if (!base)
		return nullptr;
	// base is aligned to align, and so is base + align.
	uint8_t* block = base + align;
	SBlockHeader header{base, g_Deallocate};
	// memcpy makes no demand on the alignment of the spot just before the block.
	std::memcpy(block - sizeof header, &header, sizeof header);
	return block;
}

void Deallocate(void* memory)
{
	if (!memory)
		return;
	SBlockHeader header;
	// memory must have come from Allocate, because the header is read from just before it.
	std::memcpy(&header, static_cast<uint8_t*>(memory) - sizeof header, sizeof header);
	header.Deallocate(__FILE__, __LINE__, header.Base);
}

// Nothing is formatted when no callback is set.
void Log(log_message_type type, const char* format, ...)
{
	if (!g_Log.Function)
		return;
	char text[kMaxMessage];
	va_list args;
	va_start(args, format);
	// vsnprintf cuts long messages and always terminates the buffer.
	std::vsnprintf(text, sizeof text, format, args);
	va_end(args);
	g_Log.Function(type, text, g_Log.UserData);
}

// Cuts text to size - 1 characters and always terminates it, so size must be at least 1. A null
// text gives an empty string.
void CopyName(char* dest, size_t size, const char* text)
{
	size_t n = text ? std::strlen(text) : 0;
	if (n >= size)
		n = size - 1;
	if (n)
		std::memcpy(dest, text, n);
	dest[n] = 0;
}

void Identity4x4(float m[16])
{
	// Indices 0, 5, 10 and 15 form the diagonal.
	for (int i = 0; i < 16; ++i)
		m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// A row-major product. With row vectors, a point is mapped by a and then by b.
void Multiply4x4(const float a[16], const float b[16], float out[16])
{
	// The product goes to a temporary first, so out may alias a or b.
	float r[16];
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
			               a[i * 4 + 3] * b[3 * 4 + j];
	std::memcpy(out, r, sizeof r);
}

bool Invert4x4(const float m[16], float out[16])
{
	// Works in double precision to limit rounding in the cofactor expansion.
	double inv[16], a[16];
	for (int i = 0; i < 16; ++i)
		a[i] = m[i];
	inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
	inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
	inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
	inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
	inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
	inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
	inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
	inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
	inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
	inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
	inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
	inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
	inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
	inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
	inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
	inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
	// The determinant is expanded along the first row.
	double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
	// A singular or non-finite matrix returns false and leaves out untouched.
	if (det == 0 || !std::isfinite(det))
		return false;
	for (int i = 0; i < 16; ++i)
		out[i] = float(inv[i] / det);
	return true;
}

// The rotation of a unit quaternion as the rows of a row-vector matrix:
// row i is the image of axis i.
static void QuatToRows(const float q[4], float r[3][3])
{
	// Quaternions store w last.
	float x = q[0], y = q[1], z = q[2], w = q[3];
	r[0][0] = 1 - 2 * (y * y + z * z);
	r[0][1] = 2 * (x * y + z * w);
	r[0][2] = 2 * (x * z - y * w);
	r[1][0] = 2 * (x * y - z * w);
	r[1][1] = 1 - 2 * (x * x + z * z);
	r[1][2] = 2 * (y * z + x * w);
	r[2][0] = 2 * (x * z + y * w);
	r[2][1] = 2 * (y * z - x * w);
	r[2][2] = 1 - 2 * (x * x + y * y);
}

// Row i is the rotated axis i scaled by Scale[i], and the position fills the last row. A point is
// therefore scaled, rotated and then translated.
void TransformToMatrix(const transform& t, float out[16])
{
	float r[3][3];
	QuatToRows(t.Orientation, r);
	for (int i = 0; i < 3; ++i)
	{
		for (int j = 0; j < 3; ++j)
			out[i * 4 + j] = r[i][j] * t.Scale[i];
		out[i * 4 + 3] = 0;
	}
	out[12] = t.Position[0];
	out[13] = t.Position[1];
	out[14] = t.Position[2];
	out[15] = 1;
}

// Takes the row lengths as scales and assumes orthogonal rows, so shear is lost. A zero, NaN or
// infinite row returns false.
bool MatrixToTransform(const float m[16], transform& out)
{
	float rows[3][3];
	for (int i = 0; i < 3; ++i)
	{
		float len = std::sqrt(m[i * 4] * m[i * 4] + m[i * 4 + 1] * m[i * 4 + 1] + m[i * 4 + 2] * m[i * 4 + 2]);
		// This also rejects the zero rows a degenerate matrix would give.
		if (!(len > 0) || !std::isfinite(len))
			return false;
		out.Scale[i] = len;
		for (int j = 0; j < 3; ++j)
			rows[i][j] = m[i * 4 + j] / len;
	}
	// A mirror keeps its sign in the first scale.
	float det = rows[0][0] * (rows[1][1] * rows[2][2] - rows[1][2] * rows[2][1]) -
	            rows[0][1] * (rows[1][0] * rows[2][2] - rows[1][2] * rows[2][0]) +
	            rows[0][2] * (rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0]);
	// A negative determinant means a mirror. Negating row 0 leaves a proper rotation.
	if (det < 0)
	{
		out.Scale[0] = -out.Scale[0];
		for (int j = 0; j < 3; ++j)
			rows[0][j] = -rows[0][j];
	}
	// rows[i][j] = R[j][i] of the column-vector rotation R.
	auto R = [&](int i, int j) { return rows[j][i]; };
	float trace = R(0, 0) + R(1, 1) + R(2, 2);
	float* q = out.Orientation;
	// Each branch divides by the largest of the four possible terms, which keeps s well away from
	// zero.
	if (trace > 0)
	{
		float s = std::sqrt(trace + 1.0f) * 2;
		q[3] = 0.25f * s;
		q[0] = (R(2, 1) - R(1, 2)) / s;
		q[1] = (R(0, 2) - R(2, 0)) / s;
		q[2] = (R(1, 0) - R(0, 1)) / s;
	}
	else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2))
	{
		float s = std::sqrt(1.0f + R(0, 0) - R(1, 1) - R(2, 2)) * 2;
		q[3] = (R(2, 1) - R(1, 2)) / s;
		q[0] = 0.25f * s;
		q[1] = (R(0, 1) + R(1, 0)) / s;
		q[2] = (R(0, 2) + R(2, 0)) / s;
	}
	else if (R(1, 1) > R(2, 2))
	{
		float s = std::sqrt(1.0f + R(1, 1) - R(0, 0) - R(2, 2)) * 2;
		q[3] = (R(0, 2) - R(2, 0)) / s;
		q[0] = (R(0, 1) + R(1, 0)) / s;
		q[1] = 0.25f * s;
		q[2] = (R(1, 2) + R(2, 1)) / s;
	}
	else
	{
		float s = std::sqrt(1.0f + R(2, 2) - R(0, 0) - R(1, 1)) * 2;
		q[3] = (R(1, 0) - R(0, 1)) / s;
		q[0] = (R(0, 2) + R(2, 0)) / s;
		q[1] = (R(1, 2) + R(2, 1)) / s;
		q[2] = 0.25f * s;
	}
	// Normalising removes the rounding left by the extraction.
	QuatNormalize(q);
	out.Position[0] = m[12];
	out.Position[1] = m[13];
	out.Position[2] = m[14];
	return true;
}

void QuatMultiply(const float a[4], const float b[4], float out[4])
{
	float r[4];
	// A Hamilton product with w last. The temporary lets out alias a or b.
	r[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
	r[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
	r[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
	r[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
	std::memcpy(out, r, sizeof r);
}

void QuatNormalize(float q[4])
{
	float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
	// A zero, NaN or infinite length resets q to the identity rotation.
	if (!(len > 0) || !std::isfinite(len))
	{
		q[0] = q[1] = q[2] = 0;
		q[3] = 1;
		return;
	}
	for (int i = 0; i < 4; ++i)
		q[i] /= len;
}

void Slerp(const float a[4], const float b[4], float s, float out[4])
{
	float c[4] = {b[0], b[1], b[2], b[3]};
	float d = a[0] * c[0] + a[1] * c[1] + a[2] * c[2] + a[3] * c[3];
	// Flipping b when the dot product is negative takes the shorter arc.
	if (d < 0)
	{
		d = -d;
		for (float& v : c)
			v = -v;
	}
	float wa, wb;
	// For nearly equal quaternions, sin(theta) is tiny, so a normalised linear blend is used
	// instead.
	if (d > 0.9995f)
	{
		wa = 1 - s;
		wb = s;
	}
	else
	{
		float theta = std::acos(d);
		float sinTheta = std::sin(theta);
		wa = std::sin((1 - s) * theta) / sinTheta;
		wb = std::sin(s * theta) / sinTheta;
	}
	for (int i = 0; i < 4; ++i)
		out[i] = wa * a[i] + wb * c[i];
	QuatNormalize(out);
}

void IdentityTransform(transform& t)
{
	// Zero position, identity rotation with w last, and unit scale.
	t = transform{{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
}

}  // namespace detail

void BuildCompositeTransform4x4(const transform& t, float out4x4[16])
{
	// The same matrix the world pose is built from.
	detail::TransformToMatrix(t, out4x4);
}

}  // namespace granny
