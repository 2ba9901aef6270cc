/*
 * Packs an item's replicated position and orientation into fixed byte arrays and reads them back.
 * Owned positions keep raw float bits, byte by byte, low byte first. World positions are clamped,
 * split into fixed-point parts and packed high byte first. Orientation fits four 10-bit components
 * into five bytes. Each Write must stay the exact mirror of its Read, since every peer decodes the
 * same bytes.
 */
#include "game/items/ItemPose.h"

#include "base/Logging.h"

#include <cmath>
#include <cstring>

namespace game {
namespace {

// One flag for all axes and items: after the first clamp no later one is logged.
bool g_bPositionClampReported = false;

// The value clamped into [0, top - step]; NaN is 0.
double ClampCoordinate(double v, double top, double step, const char* axis)
{
	// top - step is the largest value the form holds, so a y of 4100 becomes 4096 - 1/4096, and
	// -0.2 becomes 0.
	double clamped = std::isnan(v) ? 0.0 : v;
	if (clamped < 0.0)
		clamped = 0.0;
	else if (clamped > top - step)
		clamped = top - step;
	if (clamped != v && !g_bPositionClampReported) {
		g_bPositionClampReported = true;
		logging.Log(base::LOG_WARN, "NetPosition: %s %f is not representable, clamped to %f (reported once)", axis, v,
		            clamped);
	}
	return clamped;
}

// The horizontal parts of a coordinate: the 24-bit high part and the
// 12-bit low part (4 bits of whole units, 8 of 1/256).
void SplitHorizontal(double v, uint32_t& high, uint32_t& low)
{
	// For 100.5, high is 100 >> 4 = 6, r = 100.5 - 96 = 4.5, and low is 4 * 256 + 128 = 1152.
	// JoinHorizontal gives back 96 + 4 + 0.5.
	const double whole = std::trunc(v);
	high = static_cast<uint32_t>(whole) >> 4;
	const double r = v - 16.0 * high;
	const double rWhole = std::trunc(r);
	low = (static_cast<uint32_t>(rWhole) & 15u) * 256u + static_cast<uint32_t>(std::trunc(256.0 * (r - rWhole)));
	low &= 0xFFFu;
	high &= 0xFFFFFFu;
}

double JoinHorizontal(uint32_t high, uint32_t low)
{
	return 16.0 * high + ((low >> 8) & 15u) + (low & 255u) / 256.0;
}

void PutBE24(int8_t* out, uint32_t v)
{
	out[0] = static_cast<int8_t>((v >> 16) & 0xFF);
	out[1] = static_cast<int8_t>((v >> 8) & 0xFF);
	out[2] = static_cast<int8_t>(v & 0xFF);
}

uint32_t GetBE24(const int8_t* in)
{
	return (static_cast<uint32_t>(static_cast<uint8_t>(in[0])) << 16) |
	       (static_cast<uint32_t>(static_cast<uint8_t>(in[1])) << 8) | static_cast<uint8_t>(in[2]);
}

uint32_t Byte(const int8_t v) { return static_cast<uint8_t>(v); }

uint32_t QuaternionSteps(float q)
{
	float v = std::isnan(q) ? 0.0f : q;
	if (v < -1.0f || v > 1.0f) {
		logging.Log(base::LOG_WARN, "T_NETQUATERNION::Write() %f is out of bounds [%f,%f], %s", v, -1.0, 1.0,
		            "<no info>");
		v = v < -1.0f ? -1.0f : 1.0f;
	}
	// Maps [-1, 1] onto 0..1023: 1 gives 1023, -1 gives 0, and 0 gives 511, which decodes as about
	// -0.001.
	return static_cast<uint32_t>(std::trunc((v + 1.0f) * 0.5f * kNetQuaternionSteps)) & 0x3FFu;
}

}  // namespace

void WriteNetPosition(int8_t (&out)[kNetPositionBytes], double x, double y, double z, bool world)
{
	if (!world) {
		const float f[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
		for (int i = 0; i < 3; ++i) {
			uint32_t bits = 0;
			memcpy(&bits, &f[i], sizeof bits);
			// The float bits are stored low byte first whatever the host's byte order.
			for (int b = 0; b < 4; ++b)
				out[i * 4 + b] = static_cast<int8_t>((bits >> (8 * b)) & 0xFF);
		}
		return;
	}
	x = ClampCoordinate(x, kNetHorizontalRange, kNetHorizontalStep, "x");
	y = ClampCoordinate(y, kNetVerticalRange, kNetVerticalStep, "y");
	z = ClampCoordinate(z, kNetHorizontalRange, kNetHorizontalStep, "z");
	uint32_t xh = 0, xl = 0, zh = 0, zl = 0;
	SplitHorizontal(x, xh, xl);
	SplitHorizontal(z, zh, zl);
	const double yWhole = std::trunc(y);
	// y holds 12 bits of whole units and 12 of 1/4096: 10.5 becomes 10 * 4096 + 2048.
	const uint32_t yv = (static_cast<uint32_t>(yWhole) & 0xFFFu) * 4096u +
	                    (static_cast<uint32_t>(std::trunc(4096.0 * (y - yWhole))) & 0xFFFu);
	PutBE24(out, xh);
	PutBE24(out + 3, zh);
	// The upper 8 bits of each 12-bit low part go in bytes 6 and 7. Their low nibbles share byte
	// 8, x's high and z's low.
	out[6] = static_cast<int8_t>((xl >> 4) & 0xFF);
	out[7] = static_cast<int8_t>((zl >> 4) & 0xFF);
	out[8] = static_cast<int8_t>(((xl & 15u) << 4) | (zl & 15u));
	PutBE24(out + 9, yv);
}

void ReadNetPosition(const int8_t (&in)[kNetPositionBytes], bool world, double out[3])
{
	if (!world) {
		for (int i = 0; i < 3; ++i) {
			uint32_t bits = 0;
			for (int b = 0; b < 4; ++b)
				bits |= Byte(in[i * 4 + b]) << (8 * b);
			float f = 0.0f;
			memcpy(&f, &bits, sizeof f);
			out[i] = f;
		}
		return;
	}
	const uint32_t xl = (Byte(in[6]) << 4) | (Byte(in[8]) >> 4);
	const uint32_t zl = (Byte(in[7]) << 4) | (Byte(in[8]) & 15u);
	const uint32_t yv = GetBE24(in + 9);
	out[0] = JoinHorizontal(GetBE24(in), xl);
	out[1] = ((yv >> 12) & 0xFFFu) + (yv & 0xFFFu) / 4096.0;
	out[2] = JoinHorizontal(GetBE24(in + 3), zl);
}

void WriteNetOrientation(int8_t (&out)[kNetOrientationBytes], const base::SQuaternion& q)
{
	const uint32_t v[4] = {QuaternionSteps(q.x), QuaternionSteps(q.y), QuaternionSteps(q.z), QuaternionSteps(q.w)};
	uint32_t low = 0;
	for (int i = 0; i < 4; ++i) {
		out[i] = static_cast<int8_t>(v[i] >> 2);
		// The top 8 bits of each component fill bytes 0 to 3. Byte 4 gathers the bottom 2 bits of
		// each, x in bits 7 and 6 down to w in bits 1 and 0.
		low |= (v[i] & 3u) << (6 - 2 * i);
	}
	out[4] = static_cast<int8_t>(low);
}

base::SQuaternion ReadNetOrientation(const int8_t (&in)[kNetOrientationBytes])
{
	float c[4];
	for (int i = 0; i < 4; ++i) {
		const uint32_t v = (Byte(in[i]) << 2) | ((Byte(in[4]) >> (6 - 2 * i)) & 3u);
		c[i] = static_cast<float>(v) * (1.0f / kNetQuaternionSteps) * 2.0f - 1.0f;
	}
	return base::SQuaternion(c[0], c[1], c[2], c[3]);
}

}  // namespace game
